/*
 * Sorts process records by a number taken from each, without comparing records by that number. A
 * key function turns the record into an unsigned 128-bit key, the radix sort orders keys and
 * positions in tables kept here, and the records are then placed by the sorted positions.
 * makeReportOrderTables must have succeeded for at least as many records as sortByOrderKey is
 * given, because the sort fills the shared tables without checking their size.
 */
#include "sampling/report_order.h"

#include "sampling/cpu_pin_order.h"
#include "sampling/radix_sort.h"

#include <cstring>
#include <utility>

namespace {

constexpr int KEY_BYTES = 16;

int32_t madeFor = 0;
OrderKey *keys = nullptr;
OrderKey *scratchKeys = nullptr;
int32_t *positions = nullptr;
int32_t *scratchPositions = nullptr;

template <typename T>
T *tableOf(int32_t count) {
    return static_cast<T *>(TABLESPACE_ALLOCATE_(int64_t{count} * int64_t{sizeof(T)}));
}

// A signed number as an unsigned one of the same order, and its reverse.
uint64_t ascending(int64_t value) { return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63); }
// The complement reverses the order: 9 ends in hex F6 and 5 in FA, so 9 comes first.
uint64_t descending(int64_t value) { return ~ascending(value); }

// Bytes 0 to 7 come from low and 8 to 15 from high, so high decides first.
unsigned digitOf(const OrderKey &key, int byte) {
    const uint64_t word = byte < 8 ? key.low : key.high;
    return static_cast<unsigned>(word >> (byte % 8 * RADIX_DIGIT_BITS)) % RADIX_DIGIT_VALUES;
}

}  // namespace

OrderKey busyOrderKey(const ProcessRecord &record) {
    // The busiest first; among equal busy, the most CPU time first.
    return {descending(record.busy), descending(record.cpuTime)};
}

OrderKey cpuTimeOrderKey(const ProcessRecord &record) { return {0, descending(record.cpuTime)}; }

OrderKey startTimeOrderKey(const ProcessRecord &record) {
    return {0, ascending(record.startTime)};
}

// The new tables replace the old only when all four were made; after a failure the old ones and
// madeFor still agree.
bool makeReportOrderTables(int32_t capacity) {
    if (capacity <= madeFor) return true;
    OrderKey *const madeKeys = tableOf<OrderKey>(capacity);
    OrderKey *const madeScratch = tableOf<OrderKey>(capacity);
    int32_t *const madePositions = tableOf<int32_t>(capacity);
    int32_t *const madeScratchPositions = tableOf<int32_t>(capacity);
    if (madeKeys == nullptr || madeScratch == nullptr || madePositions == nullptr ||
        madeScratchPositions == nullptr)
        return false;
    keys = madeKeys;
    scratchKeys = madeScratch;
    positions = madePositions;
    scratchPositions = madeScratchPositions;
    madeFor = capacity;
    return true;
}

void sortByOrderKey(ProcessRecord *records, int32_t count, OrderKeyOf keyOf) {
    if (count < 2) return;
    // The radix sort is stable, so equal keys keep the order they have here.
    if (!inCpuPinOrder(records, count)) restoreCpuPinOrder(records, count);
    for (int32_t i = 0; i < count; ++i) {
        keys[i] = keyOf(records[i]);
        positions[i] = i;
    }
    // A byte that every key shares (the high bytes of times, a busy that is
    // 0) needs no pass.
    int32_t *const sorted = radixSort<KEY_BYTES>(
        keys, scratchKeys, positions, scratchPositions, count,
        [](const OrderKey &key, int byte) { return digitOf(key, byte); });
    // sorted[i] is the present index of the record that belongs at i.
    placeRecords(records, sorted, count);
}
