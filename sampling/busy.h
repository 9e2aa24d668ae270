// The CPU-busy arithmetic of the merge.
#pragma once

#include <cstdint>

// Processor time used between two samples, in microseconds: never negative
// (a clock that went back counts as no use).
int64_t cpuTimeGrowth(int64_t before, int64_t after);

// Share of one processor, in hundredths of a percent (10000 = 100.00 %), of
// cpuDelta microseconds over an interval of cycleTime hundredths of a
// second. 0 when there is no interval; held at INT32_MAX, never cut.
int32_t busyOver(int64_t cpuDelta, int32_t cycleTime);

// The same share over the time that passed between the two readings of the
// process's CPU time (readBefore and readAfter, microseconds): the interval
// and whatever the passes took besides. Where no time passed between them
// as the platform tells it, the share over the nominal interval of
// cycleTime hundredths.
int32_t busyBetweenReadings(int64_t cpuDelta, int64_t readBefore, int64_t readAfter,
                            int32_t cycleTime);
