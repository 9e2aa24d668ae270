// The real clock: Julian timestamps of the wall clock, the host's time zone
// (TZ honoured), and waits that sleep in the kernel.
#pragma once

#include <cstdint>

namespace platform::host {

class HostClock {
public:
    HostClock();  // reads the time zone once

    int64_t now() const;  // Julian timestamp, GMT
    // Local civil time minus GMT at that instant, in microseconds.
    int64_t localOffset(int64_t gmtTimestamp) const;
    // Sleeps until the given time has passed on the monotonic clock, also
    // when a signal interrupts the sleep.
    void delay(int64_t microseconds) const;

private:
    // The second last converted and its offset.
    mutable bool known_ = false;
    mutable int64_t knownSecond_ = 0;
    mutable int64_t knownOffset_ = 0;
};

}  // namespace platform::host
