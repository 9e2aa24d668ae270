#include "sampling/busy.h"

#include <cstdint>

int64_t cpuTimeGrowth(int64_t before, int64_t after) {
    int64_t growth = 0;
    // Times far apart may not have a difference that fits: the larger one
    // still grew, by more than can be told.
    if (__builtin_sub_overflow(after, before, &growth)) return after > before ? INT64_MAX : 0;
    return growth < 0 ? 0 : growth;
}

int32_t busyBetweenReadings(int64_t cpuDelta, int64_t readBefore, int64_t readAfter,
                            int32_t cycleTime) {
    int64_t elapsed = 0;
    if (__builtin_sub_overflow(readAfter, readBefore, &elapsed) || elapsed <= 0)
        return busyOver(cpuDelta, cycleTime);
    if (cpuDelta <= 0) return 0;
    constexpr int64_t HUNDREDTHS_OF_A_PERCENT = 10'000;
    const __int128 busy = static_cast<__int128>(cpuDelta) * HUNDREDTHS_OF_A_PERCENT / elapsed;
    return busy > INT32_MAX ? INT32_MAX : static_cast<int32_t>(busy);
}

// Microseconds over hundredths of a second give hundredths of a percent.
int32_t busyOver(int64_t cpuDelta, int32_t cycleTime) {
    if (cycleTime <= 0 || cpuDelta <= 0) return 0;
    const int64_t busy = cpuDelta / cycleTime;
    return busy > INT32_MAX ? INT32_MAX : static_cast<int32_t>(busy);
}
