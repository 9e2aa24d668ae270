#include "platform/host/host_clock.h"

#include "platform/common/calendar.h"

#include <cerrno>
#include <ctime>

namespace platform::host {

HostClock::HostClock() { ::tzset(); }

int64_t HostClock::now() const {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME, &time);
    return JULIAN_UNIX_EPOCH + int64_t{time.tv_sec} * MICROS_PER_SECOND + time.tv_nsec / 1000;
}

int64_t HostClock::localOffset(int64_t gmtTimestamp) const {
    // Whole seconds since 1970, rounded down also before it.
    const int64_t sinceEpoch = gmtTimestamp - JULIAN_UNIX_EPOCH;
    int64_t seconds = sinceEpoch / MICROS_PER_SECOND;
    if (sinceEpoch % MICROS_PER_SECOND < 0) --seconds;
    // A listing asks for the start of every process, and processes started
    // together (at boot, by one parent) share their second: the time zone
    // is read once, so the offset of a second stays what it was.
    if (known_ && seconds == knownSecond_) return knownOffset_;
    const auto instant = static_cast<time_t>(seconds);
    tm local{};
    if (::localtime_r(&instant, &local) == nullptr) return 0;
    known_ = true;
    knownSecond_ = seconds;
    knownOffset_ = int64_t{local.tm_gmtoff} * MICROS_PER_SECOND;
    return knownOffset_;
}

void HostClock::delay(int64_t microseconds) const {
    if (microseconds <= 0) return;
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    // With tv_nsec at 700000000, a delay of 2500000 gives 1200000000 here: 3 seconds are added and
    // 200000000 stay.
    const int64_t nanoseconds = deadline.tv_nsec + microseconds % MICROS_PER_SECOND * 1000;
    deadline.tv_sec += static_cast<time_t>(microseconds / MICROS_PER_SECOND + nanoseconds / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    // The deadline is absolute, so sleeping again after a signal does not lengthen the wait.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace platform::host
