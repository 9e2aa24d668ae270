#include "sampling/cpu_pin_order.h"

#include <cstring>
#include <utility>

namespace {

// Key: cpu (16 bits, unsigned) | pin (32 bits, unsigned) | position (14 bits).
constexpr int POSITION_BITS = 14;
constexpr int PIN_SHIFT = POSITION_BITS;
constexpr int CPU_SHIFT = PIN_SHIFT + 32;
constexpr int KEY_END = CPU_SHIFT + 16;
constexpr uint64_t POSITION_MASK = (uint64_t{1} << POSITION_BITS) - 1;
static_assert(MAX_PROCESSES <= POSITION_MASK + 1, "every position fits its field");
static_assert(KEY_END <= 64, "the key fits 64 bits");

constexpr int DIGIT_BITS = 8;
constexpr int DIGIT_VALUES = 1 << DIGIT_BITS;

uint64_t orderKeys[MAX_PROCESSES];
uint64_t scratchKeys[MAX_PROCESSES];

uint64_t keyOf(const ProcessRecord &record, int16_t position) {
    return uint64_t{static_cast<uint16_t>(record.cpu)} << CPU_SHIFT |
           uint64_t{static_cast<uint32_t>(record.pin)} << PIN_SHIFT |
           static_cast<uint64_t>(position);
}

int16_t positionIn(uint64_t key) { return static_cast<int16_t>(key & POSITION_MASK); }

// Least significant digit first, each pass stable. A digit that all keys
// share (the high bytes of small PINs, of cpu) needs no pass.
void sortKeys(int16_t count) {
    uint64_t *from = orderKeys;
    uint64_t *to = scratchKeys;
    for (int shift = POSITION_BITS; shift < KEY_END; shift += DIGIT_BITS) {
        int32_t starts[DIGIT_VALUES] = {};
        for (int16_t i = 0; i < count; ++i) ++starts[(from[i] >> shift) % DIGIT_VALUES];
        if (starts[(from[0] >> shift) % DIGIT_VALUES] == count) continue;
        int32_t next = 0;
        for (int32_t &start : starts) next += std::exchange(start, next);
        for (int16_t i = 0; i < count; ++i)
            to[starts[(from[i] >> shift) % DIGIT_VALUES]++] = from[i];
        std::swap(from, to);
    }
    if (from != orderKeys)
        std::memcpy(orderKeys, from, sizeof(uint64_t) * static_cast<size_t>(count));
}

}  // namespace

void restoreCpuPinOrder(ProcessRecord *records, int16_t count) {
    if (count < 2) return;
    for (int16_t i = 0; i < count; ++i) orderKeys[i] = keyOf(records[i], i);
    sortKeys(count);

    // orderKeys[k] now names the record that belongs at k. Each cycle of
    // that permutation is closed with one record held aside: the others of
    // the cycle move once each into the place that their predecessor left.
    // A key that has been served is made to name its own position.
    for (int16_t start = 0; start < count; ++start) {
        if (positionIn(orderKeys[start]) == start) continue;
        const ProcessRecord held = records[start];
        int16_t target = start;
        for (int16_t source; (source = positionIn(orderKeys[target])) != start; target = source) {
            records[target] = records[source];
            orderKeys[target] = static_cast<uint64_t>(target);
        }
        records[target] = held;
        orderKeys[target] = static_cast<uint64_t>(target);
    }
}
