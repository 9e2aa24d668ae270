// File names: the internal form that the startup message carries, and the
// alias through which an OUT name of any length reaches the file layer.
#include "platform/system.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform {

namespace {

// The path behind OUT_NAME_ALIAS.
std::string outPath;
bool outIsStandardOutput = false;

}  // namespace

void registerOutName(const std::string &path) {
    outPath = path;
    outIsStandardOutput = false;
}

void registerOutStandardOutput() {
    outPath.clear();
    outIsStandardOutput = true;
}

FileName resolveFileName(std::string_view externalName) {
    if (externalName == OUT_NAME_ALIAS) return FileName{outPath, outIsStandardOutput};
    return FileName{externalName, false};
}

}  // namespace platform

// The internal form is the external name padded with blanks to 24 bytes.
int16_t OLDFILENAME_TO_FILENAME_(const char *internalName, char *name, int16_t maxLength,
                                 int16_t &length) {
    int16_t used = INTERNAL_NAME_BYTES;
    while (used > 0 && internalName[used - 1] == ' ') --used;
    length = 0;
    if (used == 0) return FERR_ILLEGAL_NAME;
    if (used > maxLength) return FERR_BOUNDS;
    std::memcpy(name, internalName, static_cast<size_t>(used));
    length = used;
    return FERR_OK;
}
