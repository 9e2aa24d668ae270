// Reading the values of a system file: whole numbers, numbers with a fixed
// number of decimals, civil times and zone offsets. Nothing here allocates.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::sim {

enum class ValueStatus {
    ok,
    malformed,        // not written as the value's form asks
    outOfRange,       // well formed, but beyond the allowed values
    tooManyDecimals,  // more decimals than the value can hold
};

// A decimal whole number, with a leading '-' when negative.
ValueStatus parseInteger(std::string_view text, int64_t minimum, int64_t maximum,
                         int64_t &value);

// Digits, optionally followed by a point and 1 to decimals digits. value is
// the number times 10^decimals; the whole part may not exceed maximumWhole.
ValueStatus parseDecimal(std::string_view text, int decimals, int64_t maximumWhole,
                         int64_t &value);

// "YYYY-MM-DD hh:mm:ss", with ".f" to ".ffffff" after it when withFraction,
// as a Julian timestamp of the same zone (no offset applied).
ValueStatus parseCivilTime(std::string_view text, bool withFraction, int64_t &julian);

// "+hh:mm" or "-hh:mm" (hh up to 23) in microseconds.
ValueStatus parseOffset(std::string_view text, int64_t &micros);

// A civil time with a fraction, as parseCivilTime, that may end in an
// offset ("2001-08-14 12:00:00.5+02:00"); ownOffset says whether it did.
ValueStatus parseCivilTimeWithOffset(std::string_view text, int64_t &julian, bool &ownOffset,
                                     int64_t &offset);

}  // namespace platform::sim
