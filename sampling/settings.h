// The run's settings, chosen by the main procedure from the command and read
// by the merge, the sort and the report.
#pragma once

#include "platform/procedures.h"

#include <cstdint>

inline constexpr int16_t FLAG_SET = -1;
inline constexpr int16_t FLAG_CLEAR = 0;

// Measuring interval in hundredths of a second; 0 = no interval.
extern int32_t cycleTime;

// What a one-shot measurement measured, where the system said (a replay);
// range is 1 for a measurement over a recorded range.
extern MeasuredSpan measuredSpan;

// Sort keys: -1 when chosen, 0 otherwise.
extern int16_t byCpuTime;
extern int16_t byCpuBusy;
extern int16_t byStartTime;
extern int16_t byProcName;
