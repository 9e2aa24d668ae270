// The process handle of a host process: a tag word, the PID and the start
// time in clock ticks after boot. A later process that reuses a PID starts
// later, so it never gets the handle of an earlier one; and the tag keeps
// every handle apart from the all-zero "no process".
#pragma once

#include "platform/procedures.h"
#include "platform/common/process_handles.h"

#include <cstdint>
#include <cstring>

namespace platform::host {

inline constexpr uint16_t HOST_HANDLE_TAG = 0x4C58;

inline ProcessHandle hostHandle(int32_t pid, uint64_t startTicks) {
    ProcessHandle handle{};
    handle.words[0] = HOST_HANDLE_TAG;
    std::memcpy(&handle.words[2], &pid, sizeof pid);
    std::memcpy(&handle.words[4], &startTicks, sizeof startTicks);
    return handle;
}

}  // namespace platform::host
