// The clocks that the process snapshot reads by: a timespec in
// microseconds, and the monotonic clock at which a CPU time was read.
#pragma once

#include "platform/common/calendar.h"

#include <cstdint>
#include <ctime>

namespace platform::host {

inline int64_t microsOf(const timespec &time) {
    return int64_t{time.tv_sec} * MICROS_PER_SECOND + time.tv_nsec / 1000;
}

inline int64_t monotonicMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return microsOf(now);
}

}  // namespace platform::host
