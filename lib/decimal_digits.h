// The decimal digits of a number, for the report writers, which build their
// text in buffers of their own.
#pragma once

#include <cstdint>

// Decimal digits of value, most significant first, into digits; returns
// their count.
inline int decimalDigits(uint64_t value, char (&digits)[20]) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
    return count;
}

// The size of a signed number, without its sign: the most negative one too,
// which has no positive counterpart of its own type.
inline uint64_t magnitude(int64_t value) {
    return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}
