// The stable sort under the report's orders: keys sorted a digit at a time,
// the least significant first, each carrying its record's position, so that
// the records themselves move once, after the last pass.
#pragma once

#include <cstdint>
#include <utility>

constexpr int RADIX_DIGIT_BITS = 8;
constexpr int RADIX_DIGIT_VALUES = 1 << RADIX_DIGIT_BITS;

// Sorts keys[0, count) and positions with them, through scratch tables of
// the same size; digitOf(key, d) is digit d of a key (0 the least
// significant, below RADIX_DIGIT_VALUES), of digits in all. A digit that
// every key shares needs no pass. Returns the table that holds the sorted
// positions: positions or scratchPositions.
template <typename Key, typename DigitOf>
int32_t *radixSort(Key *keys, Key *scratchKeys, int32_t *positions, int32_t *scratchPositions,
                   int32_t count, int digits, DigitOf digitOf) {
    Key *from = keys;
    Key *to = scratchKeys;
    int32_t *fromPositions = positions;
    int32_t *toPositions = scratchPositions;
    for (int digit = 0; digit < digits; ++digit) {
        int32_t starts[RADIX_DIGIT_VALUES] = {};
        for (int32_t i = 0; i < count; ++i) ++starts[digitOf(from[i], digit)];
        if (starts[digitOf(from[0], digit)] == count) continue;
        int32_t next = 0;
        for (int32_t &start : starts) next += std::exchange(start, next);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t at = starts[digitOf(from[i], digit)]++;
            to[at] = from[i];
            toPositions[at] = fromPositions[i];
        }
        std::swap(from, to);
        std::swap(fromPositions, toPositions);
    }
    return fromPositions;
}
