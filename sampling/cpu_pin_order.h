// Puts records into cpu, pin order (the order of ASC_CPUPIN) in time linear
// in their number.
//
// A comparison sort of thousands of records spends its time on unpredictable
// branches and on memory far apart; the merge does this once per pass. So
// each record's cpu and pin are packed into one 64-bit key whose numeric
// order is ASC_CPUPIN's, the keys (with each record's position beside them)
// are put in order by a radix sort of their bytes, and the records are
// then moved into place once, along the cycles of the permutation. The sort
// is stable: records of equal cpu and pin keep their order. Its tables are
// made once for the capacity; nothing is allocated in a pass.
#pragma once

#include "sampling/process_record.h"

#include <cstdint>

// A key and a position, and the sort's scratch copy of both.
inline constexpr int64_t CPU_PIN_ORDER_BYTES_PER_PROCESS = 2 * (8 + 4);

// Makes the tables for up to capacity records. False when there is no room.
bool makeCpuPinOrderTables(int32_t capacity);

void restoreCpuPinOrder(ProcessRecord *records, int32_t count);

// True when records 0 .. count - 1 already are in cpu, pin order.
bool inCpuPinOrder(const ProcessRecord *records, int32_t count);

// Moves each record to its place: positions[k] names the record that
// belongs at k. The positions are used up: each ends as its own index.
void placeRecords(ProcessRecord *records, int32_t *positions, int32_t count);
