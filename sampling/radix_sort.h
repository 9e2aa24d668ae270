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
// significant, below RADIX_DIGIT_VALUES), of DIGITS in all. A digit that
// every key shares needs no pass. Returns the table that holds the sorted
// positions: positions or scratchPositions.
//
// Every digit's counts are taken in one reading of the keys before the
// first pass: a pass then only moves keys, and a digit that every key
// shares costs nothing at all. digitOf is inlined (a lambda, not a pointer
// to a function): it is asked for every key and digit of every pass.
template <int DIGITS, typename Key, typename DigitOf>
int32_t *radixSort(Key *keys, Key *scratchKeys, int32_t *positions, int32_t *scratchPositions,
                   int32_t count, DigitOf digitOf) {
    if (count < 2) return positions;
    int32_t starts[DIGITS][RADIX_DIGIT_VALUES] = {};
    for (int32_t i = 0; i < count; ++i)
        for (int digit = 0; digit < DIGITS; ++digit) ++starts[digit][digitOf(keys[i], digit)];
    Key *from = keys;
    Key *to = scratchKeys;
    int32_t *fromPositions = positions;
    int32_t *toPositions = scratchPositions;
    for (int digit = 0; digit < DIGITS; ++digit) {
        int32_t *const start = starts[digit];
        // A pass keeps the keys, only their order changes: any key tells
        // whether all share this digit.
        if (start[digitOf(keys[0], digit)] == count) continue;
        int32_t next = 0;
        for (int value = 0; value < RADIX_DIGIT_VALUES; ++value)
            next += std::exchange(start[value], next);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t at = start[digitOf(from[i], digit)]++;
            to[at] = from[i];
            toPositions[at] = fromPositions[i];
        }
        std::swap(from, to);
        std::swap(fromPositions, toPositions);
    }
    return fromPositions;
}
