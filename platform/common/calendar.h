// Civil dates and Julian timestamps, in the proleptic Gregorian calendar.
// A Julian timestamp counts microseconds from the beginning of 1 January
// 4713 B.C. in the Julian calendar (24 November 4714 B.C. in the proleptic
// Gregorian one), GMT.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int64_t MICROS_PER_SECOND = 1'000'000;
inline constexpr int64_t MICROS_PER_DAY = 86'400 * MICROS_PER_SECOND;
// The Julian timestamp of 1970-01-01 00:00:00 GMT.
inline constexpr int64_t JULIAN_UNIX_EPOCH = 210'866'803'200 * MICROS_PER_SECOND;

// Days from 1970-01-01 to the given date (negative before it).
constexpr int64_t daysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    int64_t year;
    int month;
    int day;
};

constexpr CivilDate civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// A Julian timestamp as a civil date and the microseconds of its day.
struct CivilTime {
    CivilDate date;
    int64_t microsOfDay;
};

constexpr CivilTime civilTimeOf(int64_t julian) {
    const int64_t sinceEpoch = julian - JULIAN_UNIX_EPOCH;
    int64_t days = sinceEpoch / MICROS_PER_DAY;
    int64_t ofDay = sinceEpoch % MICROS_PER_DAY;
    if (ofDay < 0) {
        ofDay += MICROS_PER_DAY;
        --days;
    }
    return {civilFromDays(days), ofDay};
}

// Julian timestamp of a civil date and time (in whatever zone it is given).
constexpr int64_t julianFromCivil(int64_t year, int month, int day, int hour, int minute,
                                  int second, int64_t micros = 0) {
    return JULIAN_UNIX_EPOCH + daysFromCivil(year, month, day) * MICROS_PER_DAY +
           ((hour * 60 + minute) * 60 + second) * MICROS_PER_SECOND + micros;
}

// The whole second that a Julian timestamp falls in, before the epoch too.
constexpr int64_t floorToSecond(int64_t julian) {
    return julian - ((julian % MICROS_PER_SECOND) + MICROS_PER_SECOND) % MICROS_PER_SECOND;
}

static_assert(julianFromCivil(1970, 1, 1, 0, 0, 0) == JULIAN_UNIX_EPOCH);
static_assert(floorToSecond(-1) == -MICROS_PER_SECOND && floorToSecond(MICROS_PER_SECOND + 1) == MICROS_PER_SECOND);
static_assert(civilFromDays(daysFromCivil(2001, 8, 14)).day == 14);
static_assert(civilTimeOf(julianFromCivil(1969, 12, 31, 23, 59, 59, 5)).date.day == 31);
static_assert(civilTimeOf(julianFromCivil(1969, 12, 31, 23, 59, 59, 5)).microsOfDay ==
              86'399 * MICROS_PER_SECOND + 5);

}  // namespace platform
