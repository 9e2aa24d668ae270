/*
 * Checks two number conversions, DNUMOUT from value to text and DNUMIN from text to value, against
 * tables of literal cases. Each table row holds the arguments and the expected outcome, and one
 * loop runs every row through the same assertions. The refusals of unusable bases and widths have
 * tests of their own. No backend is installed here, and no state passes from one test to another.
 */
#include "platform/procedures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// An empty width or flags stands for an omitted argument. In the rows, flags 1 pads with blanks
// and omitted flags pad with zeros, so -42 in width 5 gives "  -42" or "-0042".
struct NumberOut {
    int32_t value;
    int16_t base;
    Optional<int16_t> width;
    Optional<int16_t> flags;
    const char *text;
};

TEST(DnumoutTest, WritesExactlyTheTextOfEachForm) {
    const NumberOut cases[] = {
        {0, 10, {}, {}, "0"},
        {9000, 10, {}, {}, "9000"},
        {-42, 10, {}, {}, "-42"},
        {INT32_MAX, 10, {}, {}, "2147483647"},
        {INT32_MIN, 10, {}, {}, "-2147483648"},
        {5, 2, {}, {}, "101"},
        {255, 16, {}, {}, "FF"},
        {4194304, 10, {}, {}, "4194304"},
        // Zn: leading zeros, exactly n characters.
        {5, 10, 2, {}, "05"},
        {0, 10, 6, {}, "000000"},
        {123456, 10, 6, {}, "123456"},
        {-42, 10, 5, {}, "-0042"},
        // Bn: leading blanks; a zero shows one digit.
        {0, 10, 3, 1, "  0"},
        {42, 10, 3, 1, " 42"},
        {-42, 10, 5, 1, "  -42"},
        // A value wider than its field keeps its lowest digits.
        {123, 10, 2, {}, "23"},
        {123, 10, 2, 1, "23"},
        {1234, 10, 2, {}, "34"},
        {123456, 10, 4, 1, "3456"},
        {-12345, 10, 3, {}, "345"},
    };
    for (const NumberOut &c : cases) {
        char buffer[40];
        std::memset(buffer, '#', sizeof buffer);
        // The field starts one byte into the '#' fill, so a stray write on either side of the text
        // shows up. The buffer must stay longer than the longest expected text plus these two
        // guard bytes.
        char *const field = buffer + 1;
        const int16_t written = DNUMOUT(field, c.value, c.base, c.width, c.flags);
        EXPECT_EQ(std::string(field, static_cast<size_t>(written)), c.text) << c.value;
        EXPECT_EQ(field[written], '#') << "wrote past its text: " << c.value;
        EXPECT_EQ(buffer[0], '#') << "wrote before its text: " << c.value;
    }
}

TEST(DnumoutTest, WritesNothingForAnUnusableBaseOrWidth) {
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(DNUMOUT(buffer, 7, 1), 0);
    EXPECT_EQ(DNUMOUT(buffer, 7, 37), 0);
    EXPECT_EQ(DNUMOUT(buffer, 7, 10, 0), 0);
    EXPECT_EQ(DNUMOUT(buffer, 7, 10, -3), 0);
    EXPECT_EQ(std::string(buffer, 4), "####");
}

// The count in used includes a sign and leading zeros: "-1" uses 2, "007" uses 3.
struct NumberIn {
    const char *text;
    int16_t base;
    bool valid;
    int32_t value;
    int used;  // characters read
};

TEST(DnuminTest, ReadsASignedNumberUpToTheFirstCharacterNotOfIt) {
    const NumberIn cases[] = {
        {"5", 10, true, 5, 1},
        {"300", 10, true, 300, 3},
        {"5X", 10, true, 5, 1},
        {"12 34", 10, true, 12, 2},
        {"-1", 10, true, -1, 2},
        {"+7", 10, true, 7, 2},
        {"007", 10, true, 7, 3},
        {"2147483647", 10, true, INT32_MAX, 10},
        {"-2147483648", 10, true, INT32_MIN, 11},
        {"ff", 16, true, 255, 2},
        {"19", 8, true, 1, 1},
        // No digit: nothing is read.
        {"", 10, false, 0, 0},
        {"X5", 10, false, 0, 0},
        {"-", 10, false, 0, 0},
        {"+ 5", 10, false, 0, 0},
        {" 5", 10, false, 0, 0},
        // Beyond 32 bits: the digits are read, the value refused.
        {"2147483648", 10, false, 0, 10},
        {"-2147483649", 10, false, 0, 11},
        {"99999999999999999999999", 10, false, 0, 23},
    };
    for (const NumberIn &c : cases) {
        // No row expects 12345, so a valid row fails if DNUMIN leaves value unset.
        int32_t value = 12345;
        int16_t status = 0;
        const char *end = DNUMIN(c.text, value, c.base, &status);
        EXPECT_EQ(status == 0, c.valid) << '"' << c.text << '"';
        // The returned pointer is checked for refused texts too: it stays at the start when there
        // is no digit, but passes all 10 digits of "2147483648".
        EXPECT_EQ(end - c.text, c.used) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(DnuminTest, RefusesAnUnusableBase) {
    int32_t value = 0;
    int16_t status = 0;
    DNUMIN("5", value, 0, &status);
    EXPECT_NE(status, 0);
    DNUMIN("5", value, 40, &status);
    EXPECT_NE(status, 0);
}

}  // namespace
