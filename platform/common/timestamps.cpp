// The clock and the calendar: Julian timestamps, their conversion between
// Greenwich mean time and local civil time, and their breakdown.
#include "platform/common/calendar.h"
#include "platform/common/file_table.h"
#include "platform/system.h"

namespace {

using platform::MICROS_PER_DAY;
using platform::MICROS_PER_SECOND;

constexpr int16_t CONVERT_BAD_DIRECTION = -1;
constexpr int64_t MICROS_PER_HUNDREDTH = 10'000;
// Julian day number of 1970-01-01 (the day that begins at JULIAN_UNIX_EPOCH).
constexpr int64_t UNIX_EPOCH_DAY_NUMBER = 2'440'588;
// Dates are given with four-digit years.
constexpr int64_t LAST_YEAR = 9999;

int64_t floorDivide(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return quotient - (value % divisor < 0 ? 1 : 0);
}

}  // namespace

int64_t JULIANTIMESTAMP(Optional<int16_t>) { return platform::activeSystem().now(); }

int64_t CONVERTTIMESTAMP(int64_t timestamp, Optional<int16_t> direction, Optional<int16_t>,
                         int16_t *error) {
    platform::System &system = platform::activeSystem();
    const int16_t way = direction.value_or(GMT_TO_LCT);
    if (error != nullptr) *error = FERR_OK;
    if (way == GMT_TO_LCT) return timestamp + system.localOffset(timestamp);
    if (way == LCT_TO_GMT) {
        // The offset is known for a GMT instant; the second step takes the
        // offset in force at the first guess, which settles the instants
        // next to a change of the offset.
        const int64_t guess = timestamp - system.localOffset(timestamp);
        return timestamp - system.localOffset(guess);
    }
    if (error != nullptr) *error = CONVERT_BAD_DIRECTION;
    return timestamp;
}

int32_t INTERPRETTIMESTAMP(int64_t julianTimestamp, int16_t dateAndTime[8]) {
    // Julian timestamps begin in 4713 B.C.; a negative one, or one past the
    // four-digit years, is no date.
    auto noDate = [&] {
        for (int i = 0; i < 8; ++i) dateAndTime[i] = 0;
        return -1;
    };
    if (julianTimestamp < 0) return noDate();
    const int64_t sinceEpoch = julianTimestamp - platform::JULIAN_UNIX_EPOCH;
    const int64_t days = floorDivide(sinceEpoch, MICROS_PER_DAY);
    const int64_t ofDay = sinceEpoch - days * MICROS_PER_DAY;
    const platform::CivilDate date = platform::civilFromDays(days);
    if (date.year > LAST_YEAR) return noDate();
    const int64_t seconds = ofDay / MICROS_PER_SECOND;
    const int64_t micros = ofDay % MICROS_PER_SECOND;
    dateAndTime[0] = static_cast<int16_t>(date.year);
    dateAndTime[1] = static_cast<int16_t>(date.month);
    dateAndTime[2] = static_cast<int16_t>(date.day);
    dateAndTime[3] = static_cast<int16_t>(seconds / 3600);
    dateAndTime[4] = static_cast<int16_t>(seconds / 60 % 60);
    dateAndTime[5] = static_cast<int16_t>(seconds % 60);
    dateAndTime[6] = static_cast<int16_t>(micros / 1000);
    dateAndTime[7] = static_cast<int16_t>(micros % 1000);
    return static_cast<int32_t>(days + UNIX_EPOCH_DAY_NUMBER);
}

// A negative interval gives every part with the sign of the interval.
int32_t INTERPRETINTERVAL(int64_t microseconds, int16_t *hours, int16_t *minutes,
                          int16_t *seconds, int16_t *milliseconds, int16_t *microsecondsPart) {
    const int64_t days = microseconds / MICROS_PER_DAY;
    const int64_t rest = microseconds % MICROS_PER_DAY;
    const int64_t wholeSeconds = rest / MICROS_PER_SECOND;
    const int64_t micros = rest % MICROS_PER_SECOND;
    if (hours != nullptr) *hours = static_cast<int16_t>(wholeSeconds / 3600);
    if (minutes != nullptr) *minutes = static_cast<int16_t>(wholeSeconds / 60 % 60);
    if (seconds != nullptr) *seconds = static_cast<int16_t>(wholeSeconds % 60);
    if (milliseconds != nullptr) *milliseconds = static_cast<int16_t>(micros / 1000);
    if (microsecondsPart != nullptr) *microsecondsPart = static_cast<int16_t>(micros % 1000);
    return static_cast<int32_t>(days);  // at most 106,751,991 days fit an int64_t
}

// A negative delay is no delay: time never runs backwards.
void DELAY(int32_t hundredths) {
    // What was written reaches the kernel before the wait, so that a run
    // killed while it waits leaves it in its files.
    platform::flushAllFiles();
    platform::activeSystem().delay(hundredths > 0 ? hundredths * MICROS_PER_HUNDREDTH : 0);
}
