#include "sampling/busy.h"

#include <cstdint>

int64_t cpuTimeGrowth(int64_t before, int64_t after) {
    int64_t growth = 0;
    // Times far apart may not have a difference that fits: the larger one
    // still grew, by more than can be told.
    if (__builtin_sub_overflow(after, before, &growth)) return after > before ? INT64_MAX : 0;
    return growth < 0 ? 0 : growth;
}

// Microseconds over hundredths of a second give hundredths of a percent.
int32_t busyOver(int64_t cpuDelta, int32_t cycleTime) {
    if (cycleTime <= 0 || cpuDelta <= 0) return 0;
    const int64_t busy = cpuDelta / cycleTime;
    return busy > INT32_MAX ? INT32_MAX : static_cast<int32_t>(busy);
}
