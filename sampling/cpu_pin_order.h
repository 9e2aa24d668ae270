// Puts records into cpu, pin order (the order of ASC_CPUPIN) in time linear
// in their number.
//
// A comparison sort of thousands of records spends its time on unpredictable
// branches and on memory far apart; the merge does this once per pass. So
// each record's cpu, pin and position are packed into one 64-bit key whose
// numeric order is ASC_CPUPIN's, the keys are put in order by a radix sort
// of their cpu and pin bytes, and the records are then moved into place
// once, cycle by cycle. The sort is stable: records of equal cpu and pin
// keep their order. Fixed tables; nothing is allocated.
#pragma once

#include "sampling/process_record.h"

#include <cstdint>

void restoreCpuPinOrder(ProcessRecord *records, int16_t count);
