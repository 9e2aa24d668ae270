// Process handles are compared by their bytes: each backend makes a handle
// that no other process, earlier or later, ever has.
#include "platform/procedures.h"

#include <cstring>

int16_t PROCESSHANDLE_COMPARE_(const ProcessHandle &first, const ProcessHandle &second) {
    return std::memcmp(first.words, second.words, sizeof first.words) == 0 ? 2 : 0;
}
