// Time: Julian timestamps, their conversions and parts, and waiting.
#pragma once

#include "platform/procedures/optional.h"

#include <cstdint>

// Current Greenwich mean time as a Julian timestamp: microseconds counted
// from the beginning of 1 January 4713 B.C. (the Julian calendar's day 0),
// so that 1970-01-01 00:00 GMT is 210866803200000000.
int64_t JULIANTIMESTAMP(Optional<int16_t> type = {});

enum : int16_t { GMT_TO_LCT = 0, LCT_TO_GMT = 2 };

// Converts a Julian timestamp; the default direction is GMT to local civil
// time. *error (when given) is 0 on success.
int64_t CONVERTTIMESTAMP(int64_t timestamp, Optional<int16_t> direction = {},
                         Optional<int16_t> node = {}, int16_t *error = nullptr);

// Breaks a Julian timestamp into year, month, day, hour, minute, second,
// millisecond, microsecond. Returns the Julian day number.
int32_t INTERPRETTIMESTAMP(int64_t julianTimestamp, int16_t dateAndTime[8]);

// Breaks an interval of microseconds down; the result is the day count.
int32_t INTERPRETINTERVAL(int64_t microseconds, int16_t *hours, int16_t *minutes,
                          int16_t *seconds, int16_t *milliseconds, int16_t *microsecondsPart);

// Waits the given number of hundredths of a second.
void DELAY(int32_t hundredths);
