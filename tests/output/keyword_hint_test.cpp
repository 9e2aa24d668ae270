// The hint after a word that is no keyword: the nearest keyword, only when
// the word looks like a typo of it.
#include "output/keyword_hint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::string_view KEYS[] = {"PROCNAME", "CPUTIME", "STARTTIME", "CPUBUSY"};

// The call's result is the hint's length, so only that many bytes of the buffer are copied; 0
// gives the empty string, which the tests below read as no hint.
std::string hintFor(std::string_view word, std::span<const std::string_view> keywords = KEYS) {
    char out[KEYWORD_HINT_MOST];
    return std::string(out, static_cast<size_t>(keywordHint(word, keywords, out)));
}

TEST(KeywordHint, NamesTheNearestKeywordOfATypo) {
    EXPECT_EQ(hintFor("cpubsy"),
              "mirador: 'cpubsy' is no keyword; did you mean CPUBUSY? (mirador -help lists them)");
    // Each word is one slip away from its keyword: a letter too many (CPUBUSYY), one missing
    // (cputim) or two neighbours swapped (cpuubsy), in either case.
    const struct {
        std::string_view word;
        std::string_view meant;
    } typos[] = {
        {"CPUBUSYY", "CPUBUSY"}, {"cpuubsy", "CPUBUSY"}, {"cputmie", "CPUTIME"},
        {"cputim", "CPUTIME"},   {"prcname", "PROCNAME"}, {"startime", "STARTTIME"},
        {"strattime", "STARTTIME"}, {"PROCNAM", "PROCNAME"}, {"cpubuys", "CPUBUSY"},
    };
    for (const auto &typo : typos) {
        SCOPED_TRACE(std::string(typo.word));
        EXPECT_NE(hintFor(typo.word).find("did you mean " + std::string(typo.meant) + "?"),
                  std::string::npos);
    }
    constexpr std::string_view CYCLE[] = {"CYCLE"};
    EXPECT_NE(hintFor("cylce", CYCLE).find("'cylce'"), std::string::npos);
    EXPECT_NE(hintFor("cycl", CYCLE).find("CYCLE?"), std::string::npos);
}

TEST(KeywordHint, NoneForAWordThatIsNoTypo) {
    constexpr std::string_view CYCLE[] = {"CYCLE"};
    using namespace std::string_view_literals;
    // The keyword itself in lower case gets no hint, nor does a mere piece of one: "busy" is three
    // letters short of CPUBUSY.
    for (const std::string_view word :
         {""sv, "CPU"sv, "FOO"sv, "BY"sv, "X"sv, "cpubusy"sv, "busy"sv, "cputimecputime"sv})
        EXPECT_EQ(hintFor(word), "") << word;
    // Two edits are too many for CYCLE: "cyclic" changes one letter and adds another, "cyclee5"
    // adds two.
    for (const std::string_view word : {"cy", "cyclic", "5", "cyclee5"})
        EXPECT_EQ(hintFor(word, CYCLE), "") << word;
}

TEST(KeywordHint, AControlByteOfTheWordIsShownAsAQuestionMark) {
    // The literal is split because \x1b would otherwise take the b of "busy" as a further
    // hexadecimal digit.
    EXPECT_EQ(hintFor("cpu\x1b" "busy"),
              "mirador: 'cpu?busy' is no keyword; did you mean CPUBUSY? (mirador -help lists them)");
}

}  // namespace
