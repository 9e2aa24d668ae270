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

// A pattern of the shell's wildcards, matched from its start: each unit
// (a byte, '?', a bracket expression, a byte quoted by '\') stands for one
// byte of the string, and a star for any run of them. When a unit fails,
// the latest star takes one more byte and the match goes on after it; an
// earlier star never needs to, since the latest one can take whatever it
// would have. The work is at most the product of the two lengths.
struct ShellPattern {
    const unsigned char *pattern;
    int16_t length;

    // Whether byte c matches the bracket expression that begins at at, and
    // where it ends (after its ']'); false with end at at when no ']' closes
    // it, and the '[' is then an ordinary byte.
    bool inBrackets(int16_t at, unsigned char c, int16_t &end) const {
        int16_t i = static_cast<int16_t>(at + 1);
        const bool negated = i < length && (pattern[i] == '!' || pattern[i] == '^');
        if (negated) ++i;
        bool found = false;
        for (bool first = true; i < length; first = false) {
            if (pattern[i] == ']' && !first) {
                end = static_cast<int16_t>(i + 1);
                return found != negated;
            }
            unsigned char low = pattern[i];
            if (low == '\\' && i + 1 < length) low = pattern[++i];
            unsigned char high = low;
            if (i + 2 < length && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
                i = static_cast<int16_t>(i + 2);
                high = pattern[i];
                if (high == '\\' && i + 1 < length) high = pattern[++i];
            }
            found = found || (c >= low && c <= high);
            ++i;
        }
        end = at;
        return false;
    }

    // Whether byte c matches the unit at at; next is where the unit ends.
    bool unitMatches(int16_t at, unsigned char c, int16_t &next) const {
        const unsigned char p = pattern[at];
        next = static_cast<int16_t>(at + 1);
        if (p == '?') return true;
        // A '\\' that ends the pattern quotes nothing: no byte matches it.
        if (p == '\\') return next < length && pattern[next++] == c;
        if (p == '[') {
            int16_t end = at;
            const bool in = inBrackets(at, c, end);
            if (end != at) {
                next = end;
                return in;
            }
        }
        return p == c;
    }

    bool MATCH(const unsigned char *string, int16_t n) const {
        int16_t s = 0, p = 0;
        int16_t afterStar = -1, starTook = 0;  // the latest star: the unit after it, where it began
        while (s < n) {
            int16_t next = 0;
            if (p < length && pattern[p] == '*') {
                afterStar = ++p;
                starTook = s;
            } else if (p < length && unitMatches(p, string[s], next)) {
                p = next;
                ++s;
            } else if (afterStar >= 0) {
                p = afterStar;
                s = ++starTook;
            } else {
                return false;
            }
        }
        while (p < length && pattern[p] == '*') ++p;
        return p == length;
    }
};

}  // namespace

int16_t WILDCARDMATCH(const char *string, int16_t length, const char *pattern,
                      int16_t patternLength) {
    if (string == nullptr) return MATCH_NO_STRING;
    if (pattern == nullptr) return MATCH_NO_PATTERN;
    if (length < 0) return MATCH_BAD_STRING_LENGTH;
    if (patternLength < 0) return MATCH_BAD_PATTERN_LENGTH;
    const ShellPattern shell{reinterpret_cast<const unsigned char *>(pattern), patternLength};
    return shell.MATCH(reinterpret_cast<const unsigned char *>(string), length) ? MATCH_FOUND
                                                                                : MATCH_NONE;
}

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
