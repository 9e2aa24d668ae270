#include "lib/kvtlib.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct MatchCase {
    std::string_view string;
    std::string_view pattern;
    int16_t folded;  // result without exactCase
    int16_t exact;   // result with exactCase 1
};

const MatchCase MATCHES[] = {
    // empty strings and patterns
    {"", "", 2, 2},
    {"", "*", 2, 2},
    {"", "**", 2, 2},
    {"", "A", 0, 0},
    {"", "?", 0, 0},
    {"A", "", 0, 0},
    // '?' is exactly one byte
    {"X", "?", 2, 2},
    {"XY", "?", 0, 0},
    {"XY", "??", 2, 2},
    // a star inside the pattern
    {"AB", "A*B", 2, 2},
    {"AXB", "A*B", 2, 2},
    {"AXYZB", "A*B", 2, 2},
    {"A", "A*B", 0, 0},
    {"BA", "A*B", 0, 0},
    {"ABB", "A*B", 2, 2},
    {"ABC", "*", 2, 2},
    {"ABC", "*C", 2, 2},
    {"ABC", "A*", 2, 2},
    {"ABC", "*B*", 2, 2},
    {"ABC", "*X*", 0, 0},
    {"AXBXC", "A*B*C", 2, 2},
    {"AXCXB", "A*B*C", 0, 0},
    {"ABCD", "?*?", 2, 2},
    {"A", "?*?", 0, 0},
    // whole matches only
    {"CPUBUSY", "CPU", 0, 0},
    {"CPU", "CPUBUSY", 0, 0},
    // case folding of letters only
    {"-help", "-HELP", 2, 0},
    {"Cycle", "CYCLE", 2, 0},
    {"cpubusy", "CpUbUsY", 2, 0},
    {"@", "`", 0, 0},
    {"`", "@", 0, 0},
    {"[", "{", 0, 0},
    {"{", "[", 0, 0},
    {"\xC1", "\xE1", 0, 0},  // bytes above 127 never fold
    {"\xE9", "\xE9", 2, 2},
    // wildcards in the string are ordinary bytes
    {"*", "*", 2, 2},
    {"*", "?", 2, 2},
    {"*", "A", 0, 0},
    {"?", "A", 0, 0},
    {"?", "?", 2, 2},
    {"A?", "A?", 2, 2},
    {"?A", "AA", 0, 0},
};

TEST(StringMatch, TableOfStringsAndPatterns) {
    for (const MatchCase &c : MATCHES) {
        SCOPED_TRACE(std::string(c.string) + " against " + std::string(c.pattern));
        const auto n = static_cast<int16_t>(c.string.size());
        const auto m = static_cast<int16_t>(c.pattern.size());
        EXPECT_EQ(STRINGMATCH(c.string.data(), n, c.pattern.data(), m), c.folded);
        EXPECT_EQ(STRINGMATCH(c.string.data(), n, c.pattern.data(), m, int16_t{0}), c.folded);
        EXPECT_EQ(STRINGMATCH(c.string.data(), n, c.pattern.data(), m, int16_t{1}), c.exact);
        EXPECT_EQ(STRINGMATCH(c.string.data(), n, c.pattern.data(), m, int16_t{-1}), c.exact);
    }
}

TEST(StringMatch, ChecksItsParametersInOrder) {
    const char *text = "BY";
    EXPECT_EQ(STRINGMATCH(nullptr, 2, text, 2), -1);
    EXPECT_EQ(STRINGMATCH(nullptr, -5, nullptr, -5), -1);
    EXPECT_EQ(STRINGMATCH(text, 2, nullptr, 2), -2);
    EXPECT_EQ(STRINGMATCH(text, -1, nullptr, -1), -2);
    EXPECT_EQ(STRINGMATCH(text, -1, text, -1), -3);
    EXPECT_EQ(STRINGMATCH(text, -1, text, 2), -3);
    EXPECT_EQ(STRINGMATCH(text, 2, text, -1), -4);
}

TEST(StringMatch, LengthsSelectTheBytesCompared) {
    // The help test matches "-H" as the first two bytes of "-HELP".
    EXPECT_EQ(STRINGMATCH("-h", 2, "-HELP", 2), 2);
    EXPECT_EQ(STRINGMATCH("-he", 3, "-HELP", 2), 0);
    // Bytes past the given lengths are never looked at, NULs included.
    const char string[] = {'b', 'y', '\0', 'X'};
    EXPECT_EQ(STRINGMATCH(string, 2, "BYE", 2), 2);
    EXPECT_EQ(STRINGMATCH(string, 4, "BY\0X", 4), 2);
}

TEST(StringMatch, ManyStarsStillEnd) {
    // Each star tries every split of what is left; with a mismatch at the
    // end every split fails. This must finish, and give no match.
    const std::string string(40, 'A');
    const std::string pattern = "*A*A*A*B";
    EXPECT_EQ(STRINGMATCH(string.data(), 40, pattern.data(),
                          static_cast<int16_t>(pattern.size())), 0);
    EXPECT_EQ(STRINGMATCH(string.data(), 40, "*A*A*A*", 7), 2);
}

}  // namespace

namespace {

// The shell's wildcards, each case as fnmatch(3) without flags answers it
// (checked against it too).
const struct {
    std::string_view string;
    std::string_view pattern;
    bool matches;
} SHELL_MATCHES[] = {
    {"nginx", "nginx", true},
    {"nginx", "NGINX", false},  // exact bytes
    {"nginx", "ngin?", true},
    {"nginx", "n*x", true},
    {"nginx", "*", true},
    {"", "*", true},
    {"", "?", false},
    {"php-fpm7.4", "php-fpm*", true},
    {"a.b.c", "*.*.c", true},
    {"abcabcabd", "*abd", true},
    {"abcabcabc", "*abd", false},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
    {"nginx1", "nginx[12]", true},
    {"nginx3", "nginx[12]", false},
    {"nginx3", "nginx[!12]", true},
    {"nginx3", "nginx[^12]", true},
    {"nginx1", "nginx[!12]", false},
    {"w5", "w[0-9]", true},
    {"wa", "w[0-9]", false},
    {"w-", "w[a-]", true},
    {"w]", "w[]a]", true},
    {"wa", "w[]a]", true},
    {"w]", "w[!]a]", false},
    {"wb", "w[!]a]", true},
    {"w[", "w[", true},      // no ']' closes it: an ordinary byte
    {"w[a", "w[a", true},
    {"w*", "w\\*", true},
    {"wx", "w\\*", false},
    {"w?", "w\\?", true},
    {"w[", "w\\[", true},
    {"w\\", "w\\\\", true},
    {"w]", "w[\\]]", true},
    {"$KRN1", "$KRN?", true},
    {"\xE9t\xE9", "?t?", true},
};

TEST(WildcardMatch, TableOfStringsAndPatternsAsTheShellMatches) {
    for (const auto &c : SHELL_MATCHES) {
        const std::string string(c.string), pattern(c.pattern);
        SCOPED_TRACE(string + " against " + pattern);
        EXPECT_EQ(WILDCARDMATCH(string.data(), static_cast<int16_t>(string.size()), pattern.data(),
                                static_cast<int16_t>(pattern.size())),
                  c.matches ? MATCH_FOUND : MATCH_NONE);
        EXPECT_EQ(::fnmatch(pattern.c_str(), string.c_str(), 0) == 0, c.matches);
    }
    EXPECT_EQ(WILDCARDMATCH(nullptr, 0, "*", 1), MATCH_NO_STRING);
    EXPECT_EQ(WILDCARDMATCH("a", 1, nullptr, 0), MATCH_NO_PATTERN);
    EXPECT_EQ(WILDCARDMATCH("a", -1, "*", 1), MATCH_BAD_STRING_LENGTH);
    EXPECT_EQ(WILDCARDMATCH("a", 1, "*", -1), MATCH_BAD_PATTERN_LENGTH);
}

}  // namespace
