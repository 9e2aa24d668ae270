// The program file of a host process as the bytes of the attribute hold it.
//
// A path of at most 36 bytes is kept whole. A longer one keeps its most
// telling end: "..." followed by the last 33 bytes of the path, beginning at
// the first '/' within those 33 bytes when there is one, so that the shown
// part starts with a whole directory or file name:
//   /opt/vendor/toolchain/bin/x86_64-linux-gnu-gcc  ->  ".../bin/x86_64-linux-gnu-gcc"
// A last name longer than 33 bytes shows its last 33 bytes after "...".
#pragma once

#include "platform/procedures.h"

#include <cstddef>
#include <string_view>

namespace platform::host {

inline constexpr size_t PROGRAM_PATH_BYTES = ATTRIBUTE_TEXT_BYTES;

// Writes the shown form of path into out (room for PROGRAM_PATH_BYTES);
// returns its length.
size_t cutProgramPath(std::string_view path, char *out);

}  // namespace platform::host
