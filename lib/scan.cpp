/*
 * Both scans share one loop and differ only in the test that stops it. Bytes are compared as
 * unsigned char on both sides, so values above 0x7F match however plain char is signed.
 */
#include "lib/kvtlib.h"

namespace {

// Walks the text until stop(byte) holds or the NUL is reached.
template <typename StopAt>
const char *scan(const char *text, int16_t *endFlag, StopAt stop) {
    if (endFlag != nullptr) *endFlag = 0;
    for (;; ++text) {
        const auto byte = static_cast<unsigned char>(*text);
        // Tested before stop, since a NUL also differs from a nonzero skipped byte.
        if (byte == 0) {
            if (endFlag != nullptr) *endFlag = -1;
            return text;
        }
        if (stop(byte)) return text;
    }
}

}  // namespace

const char *EXTSCANUNTIL(const char *text, char sought, int16_t *endFlag) {
    const auto target = static_cast<unsigned char>(sought);
    return scan(text, endFlag, [target](unsigned char byte) { return byte == target; });
}

const char *EXTSCANWHILE(const char *text, char skipped, int16_t *endFlag) {
    const auto skip = static_cast<unsigned char>(skipped);
    return scan(text, endFlag, [skip](unsigned char byte) { return byte != skip; });
}
