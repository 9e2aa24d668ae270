/*
 * Turns the text of a value into an int64_t by a strict match of the whole text, with no blanks
 * skipped; times and offsets come out in microseconds. parseDecimal uses parseInteger for its
 * whole part, and parseCivilTimeWithOffset cuts off the offset for parseOffset and gives the rest
 * to parseCivilTime. The form is checked before the range of a time or offset, so outOfRange means
 * that the text was at least well formed. Outputs may be written even on failure, so callers
 * should use them only after ok.
 */
#include "platform/sim/sim_values.h"

#include "platform/common/calendar.h"

#include <cstdint>

namespace platform::sim {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exactly count digits at text[at...], as a number.
bool fixedDigits(std::string_view text, size_t at, size_t count, int &value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, as it indexes the table; parseCivilTime tests that first.
int daysInMonth(int year, int month) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

}  // namespace

ValueStatus parseInteger(std::string_view text, int64_t minimum, int64_t maximum,
                         int64_t &value) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // Catches a lone '-' as well as empty text. A leading '+' fails in the loop, as it is not a
    // digit.
    if (text.empty()) return ValueStatus::malformed;
    // A number beyond int64_t is held at its largest, which is beyond any
    // range: every digit counts up to there (a recording's read times and
    // bases run to 19 digits).
    int64_t magnitude = 0;
    for (char c : text) {
        if (!isDigit(c)) return ValueStatus::malformed;
        const int digit = c - '0';
        // The test comes before the multiplication, so nothing overflows: after 922337203685477580
        // a digit 7 still fits and gives INT64_MAX, while an 8 is held there.
        magnitude = magnitude > (INT64_MAX - digit) / 10 ? INT64_MAX : magnitude * 10 + digit;
    }
    value = negative ? -magnitude : magnitude;
    return value < minimum || value > maximum ? ValueStatus::outOfRange : ValueStatus::ok;
}

// With 6 decimals, "2.5" gives 2 * 1000000 + 500000 = 2500000. Both ".5" and "2." are malformed.
// The caller picks maximumWhole and decimals so that the scaled result fits int64_t.
ValueStatus parseDecimal(std::string_view text, int decimals, int64_t maximumWhole,
                         int64_t &value) {
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (point != std::string_view::npos && fraction.empty()) return ValueStatus::malformed;

    int64_t wholeValue = 0;
    // The sign is refused here because parseInteger would read "-0" as 0, and "-0.5" would then
    // pass as 0.5.
    if (whole.empty() || whole.front() == '-') return ValueStatus::malformed;
    const ValueStatus wholeStatus = parseInteger(whole, 0, maximumWhole, wholeValue);
    if (wholeStatus != ValueStatus::ok) return wholeStatus;

    int64_t fractionValue = 0;
    int digits = 0;
    for (char c : fraction) {
        if (!isDigit(c)) return ValueStatus::malformed;
        fractionValue = fractionValue * 10 + (c - '0');
        if (++digits > decimals) return ValueStatus::tooManyDecimals;
    }
    // Pads the fraction to full width: "5" with 6 decimals becomes 500000.
    for (; digits < decimals; ++digits) fractionValue *= 10;

    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    value = wholeValue * scale + fractionValue;
    return ValueStatus::ok;
}

ValueStatus parseCivilTime(std::string_view text, bool withFraction, int64_t &julian) {
    int year, month, day, hour, minute, second;
    // The length test comes first because the positions after it are read without further checks.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || !fixedDigits(text, 0, 4, year) ||
        !fixedDigits(text, 5, 2, month) || !fixedDigits(text, 8, 2, day) ||
        !fixedDigits(text, 11, 2, hour) || !fixedDigits(text, 14, 2, minute) ||
        !fixedDigits(text, 17, 2, second))
        return ValueStatus::malformed;

    int64_t micros = 0;
    if (text.size() > 19) {
        if (!withFraction || text[19] != '.') return ValueStatus::malformed;
        const std::string_view fraction = text.substr(20);
        if (fraction.empty()) return ValueStatus::malformed;
        if (fraction.size() > 6) return ValueStatus::tooManyDecimals;
        for (char c : fraction) {
            if (!isDigit(c)) return ValueStatus::malformed;
            micros = micros * 10 + (c - '0');
        }
        for (size_t i = fraction.size(); i < 6; ++i) micros *= 10;
    }

    // The month is tested before daysInMonth uses it as an index. A leap second, written as 60, is
    // refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 59)
        return ValueStatus::outOfRange;
    julian = julianFromCivil(year, month, day, hour, minute, second, micros);
    return ValueStatus::ok;
}

ValueStatus parseOffset(std::string_view text, int64_t &micros) {
    int hours, minutes;
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':' ||
        !fixedDigits(text, 1, 2, hours) || !fixedDigits(text, 4, 2, minutes))
        return ValueStatus::malformed;
    if (hours > 23 || minutes > 59) return ValueStatus::outOfRange;
    // Widened to 64 bits before multiplying, since even one hour is 3600000000 microseconds. The
    // sign is applied last so that it covers the minutes too: "-05:30" gives -19800000000.
    micros = (int64_t{hours} * 60 + minutes) * 60 * MICROS_PER_SECOND;
    if (text[0] == '-') micros = -micros;
    return ValueStatus::ok;
}

ValueStatus parseCivilTimeWithOffset(std::string_view text, int64_t &julian, bool &ownOffset,
                                     int64_t &offset) {
    constexpr size_t OFFSET_BYTES = 6;
    // The length test also keeps the subtraction from wrapping on short text. Without an offset,
    // the offset argument is left untouched.
    ownOffset = text.size() >= 19 + OFFSET_BYTES &&
                (text[text.size() - OFFSET_BYTES] == '+' || text[text.size() - OFFSET_BYTES] == '-');
    if (ownOffset) {
        const ValueStatus status = parseOffset(text.substr(text.size() - OFFSET_BYTES), offset);
        if (status != ValueStatus::ok) return status;
        text.remove_suffix(OFFSET_BYTES);
    }
    // julian stays in the zone in which the time was written; the offset is handed back beside it,
    // not applied.
    return parseCivilTime(text, true, julian);
}

}  // namespace platform::sim
