// STRINGMATCH on any string and pattern, checked against a plain matcher,
// and WILDCARDMATCH on the same, checked against the C library's fnmatch.
//
// Input: byte 0 chooses the case rule (bit 0: exactCase given, bit 1: and
// nonzero), byte 1 the string's length; the string follows, and the rest is
// the pattern.
//
// The matcher tries every split of the string among the stars, so its work
// is exponential in their number by design: up to C(n + k, k) splits of an
// n-byte string among k stars, each costing at most n + m steps. Inputs
// whose bound exceeds WORK_BOUND are skipped, which keeps every run within a
// few milliseconds under the sanitizers: many stars on short strings (10
// stars on 7 bytes, 5 on 16) or few on long ones (2 on 120, 1 on 255). The
// program's own keywords are at most 9 bytes long and hold no star.
#include "fuzz_targets.h"

#include "lib/kvtlib.h"

#include <algorithm>
#include <fnmatch.h>
#include <string>
#include <vector>

namespace {

constexpr double WORK_BOUND = 1 << 20;

double workBound(size_t n, size_t stars, size_t m) {
    double splits = 1;  // C(n + stars, stars), computed without overflow
    for (size_t i = 1; i <= stars && splits <= WORK_BOUND; ++i)
        splits = splits * static_cast<double>(n + i) / static_cast<double>(i);
    return splits * static_cast<double>(n + m + 1);
}

bool isLetter(uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

bool agree(uint8_t p, uint8_t s, bool foldLetters) {
    if (p == '?' || p == s) return true;
    return foldLetters && isLetter(p) && isLetter(s) && (p | 0x20) == (s | 0x20);
}

// matches[i][j]: the first i bytes of the string match the first j bytes of
// the pattern.
bool plainMatch(const uint8_t *string, size_t n, const uint8_t *pattern, size_t m,
                bool foldLetters) {
    std::vector<std::vector<char>> matches(n + 1, std::vector<char>(m + 1, 0));
    matches[0][0] = 1;
    for (size_t j = 1; j <= m; ++j) matches[0][j] = pattern[j - 1] == '*' && matches[0][j - 1];
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            matches[i][j] = pattern[j - 1] == '*'
                                ? matches[i][j - 1] || matches[i - 1][j]
                                : agree(pattern[j - 1], string[i - 1], foldLetters) &&
                                      matches[i - 1][j - 1];
    return matches[n][m] != 0;
}

// WILDCARDMATCH against the C library's fnmatch, where both read the
// pattern alike: no NUL, none of fnmatch's named classes ("[:alpha:]",
// "[=a=]", "[.a.]"), and every '[' closed by a later ']' (an unclosed one is
// an ordinary byte here, and fnmatch reads some of them otherwise).
std::string shellMatchAgrees(const std::vector<uint8_t> &string, const std::vector<uint8_t> &pattern) {
    const std::string s(string.begin(), string.end()), p(pattern.begin(), pattern.end());
    if (s.find('\0') != std::string::npos || p.find('\0') != std::string::npos) return {};
    for (const char *named : {"[:", "[=", "[."})
        if (p.find(named) != std::string::npos) return {};
    const size_t lastOpen = p.rfind('[');
    if (lastOpen != std::string::npos && p.find(']', lastOpen + 1) == std::string::npos) return {};
    const bool found = WILDCARDMATCH(s.data(), static_cast<int16_t>(s.size()), p.data(),
                                     static_cast<int16_t>(p.size())) == MATCH_FOUND;
    if (found != (::fnmatch(p.c_str(), s.c_str(), 0) == 0))
        return std::string("WILDCARDMATCH gave ") + (found ? "a match" : "no match") +
               ", fnmatch the other";
    return {};
}

}  // namespace

std::string fuzzStringMatch(const uint8_t *data, size_t size) {
    if (size < 2) return {};
    const uint8_t mode = data[0];
    const size_t n = std::min<size_t>(data[1], size - 2);
    // Exactly the input's bytes, so that a read past either end is seen.
    const std::vector<uint8_t> string(data + 2, data + 2 + n);
    const std::vector<uint8_t> pattern(data + 2 + n, data + size);
    const size_t m = pattern.size();
    if (m > INT16_MAX) return {};
    if (workBound(n, static_cast<size_t>(std::count(pattern.begin(), pattern.end(), '*')), m) >
        WORK_BOUND)
        return {};

    Optional<int16_t> exactCase;
    if (mode & 1) exactCase = static_cast<int16_t>((mode & 2) ? mode >> 2 | 1 : 0);
    const bool foldLetters = !exactCase.has_value() || *exactCase == 0;

    // A non-null address even for an empty piece: null means absent.
    static const char EMPTY = 0;
    const char *s = n ? reinterpret_cast<const char *>(string.data()) : &EMPTY;
    const char *p = m ? reinterpret_cast<const char *>(pattern.data()) : &EMPTY;
    const int16_t result = STRINGMATCH(s, static_cast<int16_t>(n), p, static_cast<int16_t>(m),
                                       exactCase);
    const bool expected = plainMatch(string.data(), n, pattern.data(), m, foldLetters);
    if (result != (expected ? MATCH_FOUND : MATCH_NONE))
        return "STRINGMATCH gave " + std::to_string(result) + ", the plain matcher " +
               (expected ? "a match" : "no match");
    return shellMatchAgrees(string, pattern);
}
