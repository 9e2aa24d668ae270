// What a recording holds: the node and its clock, and every process that
// the run's first two passes saw, with the values that a system file gives
// a simulated process. Filled by the recording backend at the stop; written
// out by writeSystemFile.
#pragma once

#include "platform/record/system_header.h"
#include "platform/sim/sim_model.h"
#include "platform/system.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::record {

inline constexpr int16_t DEFAULT_PRIORITY = 150;

struct RecordedProcess {
    int32_t cpu = 0;
    int32_t pin = 0;
    ShortText name;  // as the platform returned it; empty: unnamed
    ShortText program;
    int16_t priority = DEFAULT_PRIORITY;         // attribute 42
    int16_t initialPriority = DEFAULT_PRIORITY;  // attribute 43
    int64_t startLocal = 0;  // Julian timestamp in local civil time
    int64_t startOffset = 0; // the local offset at the start, microseconds
    int64_t cpuTime = 0;     // microseconds, at `from`
    int64_t busy = 0;        // ten-thousandths of a percent of one processor
    int64_t from = 0;        // microseconds of the replay's time
    int64_t until = -1;      // -1: never
    std::string cgroup;      // the control group's name; empty: none
};

struct RecordedRun : SystemHeader {
    std::vector<std::string> comments;  // each becomes a line "# ..."
    int64_t breakTime = -1;             // microseconds of the replay's time; -1: none
    std::vector<RecordedProcess> processes;
};

inline std::string_view textOf(const ShortText &text) {
    return {text.bytes, static_cast<size_t>(text.length)};
}

// The system-file text of run. Values the format cannot carry are made to
// fit: a '"' or a byte outside printable ASCII in a name (or a control
// group's) becomes '?', a
// value beyond a field's range is held at its end. fitted (when given)
// counts the names, program names and control groups that were changed.
std::string writeSystemFile(const RecordedRun &run, int *fitted = nullptr);

}  // namespace platform::record
