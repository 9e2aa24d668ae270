#include "lib/kvtlib.h"

namespace {

constexpr unsigned char CASE_BIT = 0x20;

// The state that every level of the recursive match shares: the strings and
// the case rule of one STRINGMATCH call.
struct Matcher {
    const unsigned char *string;
    const unsigned char *pattern;
    bool foldLetters;

    bool agree(unsigned char p, unsigned char s) const {
        if (p == '?' || p == s) return true;
        if (!foldLetters) return false;
        const unsigned char upperP = p & ~CASE_BIT;
        const unsigned char upperS = s & ~CASE_BIT;
        const int difference = p > s ? p - s : s - p;
        return upperP >= 'A' && upperP <= 'Z' && upperS >= 'A' && upperS <= 'Z' &&
               difference == CASE_BIT;
    }

    // Compares the first n bytes of the string with the first m bytes of the
    // pattern, from their ends towards their starts. A trailing star first
    // stands for nothing and then takes one more byte of the string at a
    // time, so the recursion is one level deep per star, plus one.
    bool MATCH(int16_t n, int16_t m) const {
        for (;;) {
            if (m == 0) return n == 0;
            if (pattern[m - 1] == '*') {
                if (MATCH(n, static_cast<int16_t>(m - 1))) return true;
                if (n == 0) return false;
                --n;
                continue;
            }
            if (n == 0) return false;
            if (!agree(pattern[m - 1], string[n - 1])) return false;
            --n;
            --m;
        }
    }
};

}  // namespace

int16_t STRINGMATCH(const char *string, int16_t length, const char *pattern,
                    int16_t patternLength, Optional<int16_t> exactCase) {
    if (string == nullptr) return MATCH_NO_STRING;
    if (pattern == nullptr) return MATCH_NO_PATTERN;
    if (length < 0) return MATCH_BAD_STRING_LENGTH;
    if (patternLength < 0) return MATCH_BAD_PATTERN_LENGTH;
    const Matcher matcher{reinterpret_cast<const unsigned char *>(string),
                          reinterpret_cast<const unsigned char *>(pattern),
                          !exactCase.has_value() || *exactCase == 0};
    return matcher.MATCH(length, patternLength) ? MATCH_FOUND : MATCH_NONE;
}
