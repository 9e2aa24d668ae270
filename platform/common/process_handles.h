// Process handles are compared by their bytes: each backend makes a handle
// that no other process, earlier or later, ever has, and the all-zero
// handle is no process. The program compares them with
// PROCESSHANDLE_COMPARE_, the backends with sameHandle: the same rule.
#pragma once

#include "platform/procedures.h"

#include <cstring>

namespace platform {

inline bool sameHandle(const ProcessHandle &a, const ProcessHandle &b) {
    return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

inline bool isNoProcess(const ProcessHandle &handle) { return sameHandle(handle, ProcessHandle{}); }

}  // namespace platform
