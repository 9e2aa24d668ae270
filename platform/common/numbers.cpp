// Decimal (or other base) text to and from 32-bit integers.
#include "platform/procedures.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int16_t MIN_BASE = 2;
constexpr int16_t MAX_BASE = 36;
constexpr int16_t DECIMAL = 10;
constexpr int16_t BLANK_FILL = 1;  // DNUMOUT flags: blanks instead of zeros

// DNUMIN status values.
constexpr int16_t NUMBER_READ = 0;
constexpr int16_t NO_DIGIT = 1;
constexpr int16_t OUT_OF_RANGE = 2;
constexpr int16_t BAD_BASE = 3;

constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool baseIsValid(int16_t base) { return base >= MIN_BASE && base <= MAX_BASE; }

// The decimal digits of 0 to 99, two a number.
constexpr struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
} DIGIT_PAIRS;

// Writes the digits of magnitude from the lowest up, leftwards from
// buffer[at], while there is room (at > 0); returns where the last one
// went. Every report row writes a dozen numbers: decimal ones are divided
// by a constant (a multiplication), two digits at a time.
int16_t placeDigits(char *buffer, int16_t at, uint32_t magnitude, int16_t base) {
    if (base == DECIMAL) {
        for (; magnitude >= 100 && at >= 2; magnitude /= 100) {
            at = static_cast<int16_t>(at - 2);
            std::memcpy(buffer + at, DIGIT_PAIRS.text + magnitude % 100 * 2, 2);
        }
        // The pairs may have filled the room (a field narrower than the
        // value): what is left over is cut.
        for (; at > 0; magnitude /= 10) {
            buffer[--at] = static_cast<char>('0' + magnitude % 10);
            if (magnitude < 10) break;
        }
        return at;
    }
    const auto radix = static_cast<uint32_t>(base);
    do {
        buffer[--at] = DIGITS[magnitude % radix];
        magnitude /= radix;
    } while (magnitude != 0 && at > 0);
    return at;
}

// The value of one digit character, or 36 (no digit of any base).
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    return MAX_BASE;
}

}  // namespace

int16_t DNUMOUT(char *buffer, int32_t value, int16_t base, Optional<int16_t> width,
                Optional<int16_t> flags) {
    if (buffer == nullptr || !baseIsValid(base)) return 0;

    // The magnitude of INT32_MIN does not fit int32_t; it does fit uint32_t.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    const bool negative = value < 0;

    if (!width) {
        // Placed at the end of a buffer wide enough for base 2, then moved.
        constexpr int16_t MOST_DIGITS = 32;
        char digits[MOST_DIGITS];
        const int16_t first = placeDigits(digits, MOST_DIGITS, magnitude, base);
        int16_t at = 0;
        if (negative) buffer[at++] = '-';
        const auto count = static_cast<int16_t>(MOST_DIGITS - first);
        std::memcpy(buffer + at, digits + first, static_cast<size_t>(count));
        return static_cast<int16_t>(at + count);
    }

    // A fixed width is filled exactly, from the right: digits, then the fill
    // (zeros go between the sign and the digits, blanks before the sign).
    // A value wider than the field keeps its lowest digits.
    const int16_t fieldWidth = *width;
    if (fieldWidth <= 0) return 0;
    const bool blanks = flags.value_or(0) == BLANK_FILL;
    int16_t at = placeDigits(buffer, fieldWidth, magnitude, base);
    if (blanks) {
        if (negative && at > 0) buffer[--at] = '-';
        while (at > 0) buffer[--at] = ' ';
    } else {
        const int16_t signAt = negative ? 1 : 0;
        while (at > signAt) buffer[--at] = '0';
        if (negative && at > 0) buffer[--at] = '-';
    }
    return fieldWidth;
}

// The flags parameter has no effect: only a plain, optionally signed number
// is read. Nothing is skipped before it.
const char *DNUMIN(const char *text, int32_t &value, int16_t base, int16_t *status,
                   Optional<int16_t>) {
    auto finish = [&](int16_t code, const char *end) {
        if (status != nullptr) *status = code;
        return end;
    };
    value = 0;
    if (text == nullptr) return finish(NO_DIGIT, text);
    if (!baseIsValid(base)) return finish(BAD_BASE, text);

    const char *at = text;
    const bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    if (digitValue(*at) >= base) return finish(NO_DIGIT, text);

    // Accumulated as a magnitude; the negative range is one larger.
    const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
    uint64_t magnitude = 0;
    bool tooLarge = false;
    for (int digit; (digit = digitValue(*at)) < base; ++at) {
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (magnitude > limit) {
            tooLarge = true;
            magnitude = limit;  // keeps the sum small however many digits follow
        }
    }
    if (tooLarge) return finish(OUT_OF_RANGE, at);
    const auto signedValue = static_cast<int64_t>(magnitude);
    value = static_cast<int32_t>(negative ? -signedValue : signedValue);
    return finish(NUMBER_READ, at);
}
