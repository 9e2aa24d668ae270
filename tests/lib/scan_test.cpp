/*
 * Runs a table of texts through EXTSCANUNTIL and EXTSCANWHILE, checking the offset where each scan
 * stops and the end flag it sets. Each row is scanned again without the flag argument and must
 * give the same address. A second test chains the two scans over a writable buffer.
 */
#include "lib/kvtlib.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct ScanCase {
    const char *name;
    std::string_view text;  // the NUL after it ends the scan
    char byte;
    bool until;             // EXTSCANUNTIL, else EXTSCANWHILE
    int stopsAt;            // offset of the byte the scan returns
    // -1 when the scan stopped at the NUL, even if the NUL was the byte sought; 0 when it stopped
    // earlier.
    int16_t endFlag;
};

const ScanCase SCANS[] = {
    {"until finds the first equal byte", "ab cd ef", ' ', true, 2, 0},
    {"until of a missing byte stops at the NUL", "abcdef", 'x', true, 6, -1},
    {"until on an empty text", "", 'x', true, 0, -1},
    {"until for the NUL reports the end", "abc", '\0', true, 3, -1},
    {"until compares bytes above 127", "ab\xE9z", '\xE9', true, 2, 0},
    {"while skips a run", "   BY", ' ', false, 3, 0},
    {"while stops at once on another byte", "BY  ", ' ', false, 0, 0},
    {"while over only skipped bytes ends at the NUL", "    ", ' ', false, 4, -1},
    {"while started on a NUL", "", ' ', false, 0, -1},
    {"while for the NUL still stops at the NUL", "", '\0', false, 0, -1},
};

TEST(Scan, StopsWhereItShouldAndReportsTheEnd) {
    for (const ScanCase &c : SCANS) {
        SCOPED_TRACE(c.name);
        const std::string text(c.text);  // keeps its NUL
        // 99 is neither expected value, so a scan that leaves the flag unset fails.
        int16_t endFlag = 99;
        const char *stop = c.until ? EXTSCANUNTIL(text.c_str(), c.byte, &endFlag)
                                   : EXTSCANWHILE(text.c_str(), c.byte, &endFlag);
        EXPECT_EQ(stop - text.c_str(), c.stopsAt);
        EXPECT_EQ(endFlag, c.endFlag);
        const char *withoutFlag = c.until ? EXTSCANUNTIL(text.c_str(), c.byte)
                                          : EXTSCANWHILE(text.c_str(), c.byte);
        EXPECT_EQ(withoutFlag, stop);
    }
}

TEST(Scan, WritableTextGivesWritableAddress) {
    char text[] = "  BY CPUBUSY";
    // Assigning to char * compiles only if a writable argument gives a non-const result. Two
    // blanks are skipped to offset 2, then BY ends at the blank at offset 4.
    char *start = EXTSCANWHILE(text, ' ');
    char *end = EXTSCANUNTIL(start, ' ');
    EXPECT_EQ(start, text + 2);
    EXPECT_EQ(end, text + 4);
}

}  // namespace
