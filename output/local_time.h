// A GMT Julian timestamp as the local civil time of the system's clock, for
// the pages that show times of day.
#pragma once

#include <cstdint>

struct LocalTime {
    int16_t year, month, day, hour, minute, second;
    int64_t offsetMinutes;  // local time less GMT
};

LocalTime localTimeOf(int64_t gmt);
