/*
 * Shortens a program path to the attribute's width by keeping its end.
 */
#include "platform/host/program_path.h"

#include <cstring>

namespace platform::host {

size_t cutProgramPath(std::string_view path, char *out) {
    if (path.size() <= PROGRAM_PATH_BYTES) {
        std::memcpy(out, path.data(), path.size());
        return path.size();
    }
    constexpr std::string_view ELLIPSIS = "...";
    std::string_view tail = path.substr(path.size() - (PROGRAM_PATH_BYTES - ELLIPSIS.size()));
    const size_t slash = tail.find('/');
    // In a 46-byte path the tail starts at byte 13; with its first slash at 8, 25 bytes remain, 28
    // with the dots.
    if (slash != std::string_view::npos) tail.remove_prefix(slash);
    std::memcpy(out, ELLIPSIS.data(), ELLIPSIS.size());
    std::memcpy(out + ELLIPSIS.size(), tail.data(), tail.size());
    return ELLIPSIS.size() + tail.size();
}

}  // namespace platform::host
