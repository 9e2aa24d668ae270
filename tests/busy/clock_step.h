// How finely this process can read another's CPU clock.
//
// The kernel brings the CPU time of a process that is running on another
// processor up to date at each scheduler tick (and when it leaves the
// processor), not at every reading: from outside, a burning process's clock
// moves in steps of one tick (4 ms at 250 Hz). Each of the program's two
// readings of it can therefore lag by up to one step, and a process that
// burns one processor may be shown at up to one step over the interval above
// 100.00. The tests take that bound from the clock itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/types.h>

namespace busytest {

// The largest step, in microseconds, of pid's CPU clock as read from here
// while pid burns, watched for about 100 ms.
inline int64_t cpuClockStepMicros(pid_t pid) {
    const clockid_t clock = static_cast<clockid_t>((~static_cast<clockid_t>(pid) << 3) | 2);
    auto nanos = [](clockid_t which) {
        timespec now{};
        ::clock_gettime(which, &now);
        return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    };
    const int64_t until = nanos(CLOCK_MONOTONIC) + 100'000'000;
    int64_t previous = nanos(clock), largest = 0;
    while (nanos(CLOCK_MONOTONIC) < until) {
        const int64_t reading = nanos(clock);
        if (reading - previous > largest) largest = reading - previous;
        previous = reading;
    }
    return (largest + 999) / 1000;
}

// The most that a process burning one processor can be shown at over an
// interval of intervalMicros, with each reading lagging by up to stepMicros.
inline double mostShownForOneProcessor(int64_t stepMicros, int64_t intervalMicros) {
    return 100.00 + 100.0 * static_cast<double>(stepMicros) / static_cast<double>(intervalMicros);
}

}  // namespace busytest
