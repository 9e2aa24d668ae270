#include "sampling/cpu_pin_order.h"

#include "sampling/radix_sort.h"
#include "sampling/comparisons.h"

#include <cstring>
#include <utility>

namespace {

// Key: cpu (16 bits, unsigned) | pin (32 bits, unsigned).
constexpr int PIN_SHIFT = 0;
constexpr int CPU_SHIFT = PIN_SHIFT + 32;
constexpr int KEY_END = CPU_SHIFT + 16;
static_assert(KEY_END <= 64, "the key fits 64 bits");
static_assert(KEY_END % RADIX_DIGIT_BITS == 0, "the key is whole digits");

int32_t madeFor = 0;
uint64_t *orderKeys = nullptr;
uint64_t *scratchKeys = nullptr;
int32_t *orderPositions = nullptr;  // orderPositions[k]: the record of orderKeys[k]
int32_t *scratchPositions = nullptr;
ProcessRecord *scratchRecords = nullptr;  // the records in their new order

template <typename T>
T *tableOf(int32_t count) {
    return static_cast<T *>(TABLESPACE_ALLOCATE_(int64_t{count} * int64_t{sizeof(T)}));
}

uint64_t keyOf(const ProcessRecord &record) {
    return uint64_t{static_cast<uint16_t>(record.cpu)} << CPU_SHIFT |
           uint64_t{static_cast<uint32_t>(record.pin)} << PIN_SHIFT;
}

// A digit that all keys share (the high bytes of small PINs, of cpu) needs
// no pass.
void sortKeys(int32_t count) {
    const int32_t *sorted =
        radixSort<KEY_END / RADIX_DIGIT_BITS>(
            orderKeys, scratchKeys, orderPositions, scratchPositions, count,
            [](uint64_t key, int digit) {
                return static_cast<unsigned>(key >> (digit * RADIX_DIGIT_BITS)) %
                       RADIX_DIGIT_VALUES;
            });
    if (sorted != orderPositions)
        std::memcpy(orderPositions, sorted, sizeof(int32_t) * static_cast<size_t>(count));
}

}  // namespace

bool makeCpuPinOrderTables(int32_t capacity) {
    if (capacity <= madeFor) return true;
    uint64_t *const keys = tableOf<uint64_t>(capacity);
    uint64_t *const scratch = tableOf<uint64_t>(capacity);
    int32_t *const positions = tableOf<int32_t>(capacity);
    int32_t *const scratchPlaces = tableOf<int32_t>(capacity);
    ProcessRecord *const placed = tableOf<ProcessRecord>(capacity);
    if (keys == nullptr || scratch == nullptr || positions == nullptr || scratchPlaces == nullptr ||
        placed == nullptr)
        return false;
    scratchRecords = placed;
    orderKeys = keys;
    scratchKeys = scratch;
    orderPositions = positions;
    scratchPositions = scratchPlaces;
    madeFor = capacity;
    return true;
}

void restoreCpuPinOrder(ProcessRecord *records, int32_t count) {
    if (count < 2) return;
    for (int32_t i = 0; i < count; ++i) {
        orderKeys[i] = keyOf(records[i]);
        orderPositions[i] = i;
    }
    sortKeys(count);
    placeRecords(records, orderPositions, count);
}

bool inCpuPinOrder(const ProcessRecord *records, int32_t count) {
    for (int32_t i = 1; i < count; ++i)
        if (ASC_CPUPIN(records[i], records[i - 1]) == -1) return false;
    return true;
}

void placeRecords(ProcessRecord *records, const int32_t *positions, int32_t count) {
    // The records are gathered in their new order into the scratch table
    // and copied back whole: the reads are far apart, but known ahead, so
    // they are started some records early; the writes go in order.
    constexpr int32_t AHEAD = 8;
    for (int32_t k = 0; k < count; ++k) {
        if (k + AHEAD < count) {
            const char *next = reinterpret_cast<const char *>(&records[positions[k + AHEAD]]);
            for (size_t line = 0; line < sizeof(ProcessRecord); line += 64)
                __builtin_prefetch(next + line);
        }
        scratchRecords[k] = records[positions[k]];
    }
    std::memcpy(static_cast<void *>(records), scratchRecords,
                sizeof(ProcessRecord) * static_cast<size_t>(count));
}
