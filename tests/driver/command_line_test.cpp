// The command line of the launcher.
#include "platform/common/command_line.h"

#include <gtest/gtest.h>

namespace {

using platform::readCommandLine;

platform::CommandLine read(std::vector<std::string_view> words) { return readCommandLine(words); }

TEST(CommandLine, OutNameInEveryForm) {
    for (std::vector<std::string_view> words :
         {std::vector<std::string_view>{"/OUT /tmp/a b/", "BY"}, {"/OUT", "/tmp/a b/", "BY"},
          {"/OUT", "/tmp/a b", "/", "BY"}, {"/out", "/tmp/a b/", "BY"}, {"--out", "/tmp/a b", "BY"},
          {"--out=/tmp/a b", "BY"}}) {
        const platform::CommandLine line = read(words);
        SCOPED_TRACE(std::string(words[0]));
        EXPECT_EQ(line.error, "");
        EXPECT_TRUE(line.outGiven);
        EXPECT_EQ(line.outName, "/tmp/a b");
        EXPECT_EQ(line.parameterText, "BY");
    }
}

TEST(CommandLine, ParameterTextIsEverythingFromTheFirstOtherWord) {
    const platform::CommandLine line = read({"--system", "s.sys", "by", "cpubusy", "--out", "x"});
    EXPECT_TRUE(line.simulated);
    EXPECT_EQ(line.systemFile, "s.sys");
    EXPECT_FALSE(line.outGiven);
    EXPECT_EQ(line.parameterText, "by cpubusy --out x");
    EXPECT_EQ(read({"--", "--out", "x"}).parameterText, "--out x");
    EXPECT_EQ(read({}).parameterText, "");
    EXPECT_EQ(read({"-help"}).parameterText, "-help");
}

TEST(CommandLine, OptionsThatCannotBeUsed) {
    for (std::vector<std::string_view> words :
         {std::vector<std::string_view>{"--out"}, {"--system"}, {"--out="}, {"/OUT"},
          {"/OUT", "/"}, {"/OUT", "name"}, {"/OUT  /"}, {"--system", ""}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        EXPECT_NE(read(words).error, "");
    }
}

}  // namespace
