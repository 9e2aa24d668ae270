// The numeric report orders (by busy, by CPU time, by start time) in time
// linear in the number of records.
//
// A comparison sort costs a comparison for each record and each doubling of
// their number, and every comparison reads two records far apart in
// memory: on a node of a hundred thousand processes the sort became most of
// a pass. These orders are orders of numbers, so each record's key is made
// one number of up to 128 bits whose ascending order is the key's, and the
// keys are put in order by a stable radix sort of their bytes; the records,
// in cpu, pin order beforehand, then move into place once. Records whose
// key is equal stay in cpu, pin order, as the report's order wants them:
// the result is the comparison sort's, record for record. Its tables are
// made once for the capacity; nothing is allocated in a pass.
#pragma once

#include "sampling/process_record.h"

#include <cstdint>

struct OrderKey {
    uint64_t high;
    uint64_t low;
};
using OrderKeyOf = OrderKey (*)(const ProcessRecord &);

// The keys of ASC_CPUBUSY, ASC_CPUTIME and ASC_STARTTIME.
OrderKey busyOrderKey(const ProcessRecord &record);
OrderKey cpuTimeOrderKey(const ProcessRecord &record);
OrderKey startTimeOrderKey(const ProcessRecord &record);

// A key, a position and the sort's scratch copy of both.
inline constexpr int64_t REPORT_ORDER_BYTES_PER_PROCESS = 2 * (16 + 4);

// Makes the tables for up to capacity records. False when there is no room.
bool makeReportOrderTables(int32_t capacity);

// Puts records 0 .. count - 1 into ascending order of keyOf, equal keys in
// cpu, pin order.
void sortByOrderKey(ProcessRecord *records, int32_t count, OrderKeyOf keyOf);
