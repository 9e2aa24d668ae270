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
    if (keys == nullptr || scratch == nullptr || positions == nullptr || scratchPlaces == nullptr)
        return false;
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

void placeRecords(ProcessRecord *records, int32_t *positions, int32_t count) {
    // The records move in place, along the cycles of the permutation: the
    // first record of a cycle is held aside, each place of the cycle takes
    // the record that belongs there (a read far away, a write where the
    // last read was), and the last place takes the held one. A place that
    // is filled is marked as its own position. Each record is copied once,
    // and no table of records is needed beside the list. The reads are far
    // apart but known ahead, along the positions: they are started some
    // records early.
    constexpr int AHEAD = 4;
    for (int32_t start = 0; start < count; ++start) {
        if (positions[start] == start) continue;
        int32_t ahead = start;
        for (int i = 0; i < AHEAD; ++i) ahead = positions[ahead];
        const ProcessRecord held = records[start];
        int32_t to = start;
        for (int32_t from = positions[to]; from != start; from = positions[to]) {
            const char *later = reinterpret_cast<const char *>(&records[ahead]);
            for (size_t line = 0; line < sizeof(ProcessRecord); line += 64)
                __builtin_prefetch(later + line);
            ahead = positions[ahead];
            records[to] = records[from];
            positions[to] = to;
            to = from;
        }
        records[to] = held;
        positions[to] = to;
    }
}
