/*
 * Writes numbers, times and offsets as plain characters into a buffer the caller provides, with no
 * terminating zero. The pieces are chained: each helper returns the place after its last byte,
 * where the next one goes on, and the size functions return the distance from the start.
 */
#include "platform/sim/system_format.h"

#include <algorithm>
#include <charconv>

namespace platform::sim {

namespace {

char *number(char *out, int64_t value) {
    return std::to_chars(out, out + 24, value).ptr;
}

}  // namespace

// The width is a least, not a cut: 7 at width 2 gives 07, while 12345 at width 4 keeps its five
// digits.
char *zeroFilled(char *out, int64_t value, int width) {
    char digits[24];
    const char *end = number(digits, value);
    for (auto length = end - digits; length < width; ++length) *out++ = '0';
    return std::copy(static_cast<const char *>(digits), end, out);
}

void zeroFilled(std::string &out, int64_t value, int width) {
    char digits[48];
    out.append(digits, static_cast<size_t>(zeroFilled(digits, value, std::min(width, 24)) - digits));
}

// The clamp keeps the year to four digits, so the result takes 19 bytes, or 26 with a fraction.
size_t formatCivilTime(char *out, int64_t julian, bool withFraction) {
    const auto [date, ofDay] = civilTimeOf(std::clamp(julian, FIRST_DATE, LAST_DATE));
    const int64_t seconds = ofDay / MICROS_PER_SECOND;
    char *at = zeroFilled(out, date.year, 4);
    *at++ = '-';
    at = zeroFilled(at, date.month, 2);
    *at++ = '-';
    at = zeroFilled(at, date.day, 2);
    *at++ = ' ';
    at = zeroFilled(at, seconds / 3600, 2);
    *at++ = ':';
    at = zeroFilled(at, seconds / 60 % 60, 2);
    *at++ = ':';
    at = zeroFilled(at, seconds % 60, 2);
    const int64_t micros = ofDay % MICROS_PER_SECOND;
    if (withFraction && micros != 0) {
        *at++ = '.';
        at = zeroFilled(at, micros, 6);
    }
    return static_cast<size_t>(at - out);
}

size_t formatOffset(char *out, int64_t micros) {
    // The division drops part minutes before the sign is chosen, so minus 30 seconds gives +00:00.
    const int64_t minutes = std::clamp<int64_t>(micros / (60 * MICROS_PER_SECOND),
                                                -MAX_OFFSET_MINUTES, MAX_OFFSET_MINUTES);
    const int64_t magnitude = minutes < 0 ? -minutes : minutes;
    char *at = out;
    *at++ = minutes < 0 ? '-' : '+';
    at = zeroFilled(at, magnitude / 60, 2);
    *at++ = ':';
    at = zeroFilled(at, magnitude % 60, 2);
    return static_cast<size_t>(at - out);
}

size_t formatDecimal(char *out, int64_t value, int decimals) {
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    char *at = number(out, value / scale);
    int64_t fraction = value % scale;
    // Must return here on 0, as the loop below would never end: 0 % 10 is always 0.
    if (fraction == 0) return static_cast<size_t>(at - out);
    while (fraction % 10 == 0) {
        fraction /= 10;
        --decimals;
    }
    *at++ = '.';
    // The width left keeps the zeros after the point: 1,050,000 with 6 decimals strips to fraction
    // 5 and width 2, giving 1.05.
    at = zeroFilled(at, fraction, decimals);
    return static_cast<size_t>(at - out);
}

}  // namespace platform::sim
