/*
 * Checks the product name, the two-line banner and the help text byte for byte. The banner and
 * help run inside textOutput, which returns what they wrote as one string, and linesOf cuts that
 * string into lines to compare. PRODUCT is the shared expected text: the name test cuts and pads
 * it, and the banner test builds its first lines from it. Each banner case installs its system
 * before printing, since the expected node and version come from that system.
 */
#include "output/banner.h"
#include "output/help.h"

#include "output_fixture.h"

#include <string>
#include <vector>

namespace output_test {
namespace {

const std::string PRODUCT = "Mirador - process monitor for every processor";

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Holds only if the text is empty or ends in a line feed: "a\nb" would leave start at 2 with a
    // size of 3.
    EXPECT_EQ(start, text.size());
    return lines;
}

TEST(ProductName, GivesAtMostFortyFiveBytesAndBlanksTheRest) {
    for (int16_t requested : {1, 10, 44, 45, 46, 80}) {
        SCOPED_TRACE(requested);
        char destination[90];
        // The filler shows any write past the requested length, because the byte after it must
        // still be '#'.
        std::fill(std::begin(destination), std::end(destination), '#');
        int16_t length = -1;
        GETPRODUCTNAME(destination, requested, &length);
        const size_t produced = std::min<size_t>(requested, 45);
        EXPECT_EQ(length, static_cast<int16_t>(produced));
        // For 46 requested bytes this is the 45 of the name, one blank and the untouched '#'; for
        // 10 it is "Mirador - " and '#'.
        const std::string expected =
            PRODUCT.substr(0, produced) + std::string(requested - produced, ' ') + "#";
        EXPECT_EQ(std::string(destination, requested + 1), expected);
    }
    char destination[80];
    GETPRODUCTNAME(destination, 80);  // the length is optional
    EXPECT_EQ(std::string(destination, 45), PRODUCT);
}

using BannerTest = OutputTest;

TEST_F(BannerTest, NamesTheProductTheNodeAndTheSystemVersion) {
    const struct {
        std::string system;
        std::string first;
    } cases[] = {
        {"node \\PROD1\nos L 1\n", PRODUCT + " \\PROD1, running NSK L01"},
        {"os H 12\n", PRODUCT + " \\SIM, running NSK H12"},
        {"node \\ABCDEFG\nos A 0\n", PRODUCT + " \\ABCDEFG, running NSK A00"},
        {"node \\Z9\nos Z 99\n", PRODUCT + " \\Z9, running NSK Z99"},
    };
    const std::string notice = "One line per process, by CPU busy, CPU time, name or age";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        installSystem(c.system);
        const auto lines = linesOf(textOutput([] { PRINTBANNER(); }));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.first);
        // The node starts at column 46, after the 45-byte name and a blank, so the comma's
        // position gives its length: 52 - 46 = 6 for \PROD1.
        const size_t node = c.first.find(',') - 46;
        // 63 is 46 plus the 17 bytes of ", running NSK L01".
        EXPECT_EQ(lines[0].size(), 63 + node);
        EXPECT_EQ(lines[1], notice);
        EXPECT_EQ(lines[1].size(), 56u);
        EXPECT_EQ(textOutput([] { T4260G06_MIRADOR103_14AUG2001(); }),
                  textOutput([] { PRINTBANNER(); }));
    }
}

using HelpTest = OutputTest;

TEST_F(HelpTest, ThirtySevenLinesOfExactLength) {
    const size_t lengths[37] = {44, 16, 16, 15, 13, 0,  18, 40, 57, 57, 44, 45, 0,
                                6,  26, 62, 47, 66, 57, 50, 50, 60, 65, 59, 4,  0,
                                20, 46, 14, 0,  21, 51, 47, 0,  29, 55, 23};
    const auto lines = linesOf(textOutput([] { PRINTHELP(); }));
    ASSERT_EQ(lines.size(), 37u);
    for (size_t i = 0; i < 37; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(lines[i].size(), lengths[i]);
        // back() on an empty string is undefined, and the expected lengths include empty lines.
        if (!lines[i].empty()) {
            EXPECT_NE(lines[i].back(), ' ');
        }
    }
    // The lines whose blanks are easiest to get wrong.
    EXPECT_EQ(lines[8], "  [run] MIRADOR                [BY CPUBUSY [CYCLE <sec>]]");
    EXPECT_EQ(lines[14], "  <file>          OUT file");
    EXPECT_EQ(lines[15], "  -H[ELP]         causes CASTELLO to display help information.");
    EXPECT_EQ(lines[17], "                  In case no CYCLE time is given, one cycle with a");
    EXPECT_EQ(lines[22], "  CYCLE <seconds> causes CASTELLO to check <user> processes every");
    EXPECT_EQ(lines[23], "                  num <seconds>; valid values are: 0 .. 300");
    EXPECT_EQ(lines[26], "   MIRADOR/OUT quib/");
    EXPECT_EQ(lines[36], "values, every 5 seconds");
}

TEST_F(HelpTest, NothingWithoutOutFile) {
    ::testing::internal::CaptureStdout();
    PRINTBANNER();
    PRINTHELP();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace output_test
