// The command line of the launcher.
#include "platform/common/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

using platform::readCommandLine;

// Checks how readCommandLine splits the launcher's words into options and the parameter text that
// is left over. The tests call it through read, so that a case can be written as a braced list of
// words. Many are tables of such lists, with the words put in the trace to tell which case failed.
// An accepted line has an empty error, and a refused one has a message there. The last tests cover
// the filters and hold the usage and help texts against the parser's own option names.
platform::CommandLine read(std::vector<std::string_view> words) { return readCommandLine(words); }

TEST(CommandLine, OutNameInEveryForm) {
    // The slash form may come as one word, as two, or with its closing slash as a word of its own,
    // and in either case; the blank inside the name must survive each split.
    for (std::vector<std::string_view> words :
         {std::vector<std::string_view>{"/OUT /tmp/a b/", "BY"}, {"/OUT", "/tmp/a b/", "BY"},
          {"/OUT", "/tmp/a b", "/", "BY"}, {"/out", "/tmp/a b/", "BY"}, {"--out", "/tmp/a b", "BY"},
          {"--out=/tmp/a b", "BY"}}) {
        const platform::CommandLine line = read(words);
        SCOPED_TRACE(std::string(words[0]));
        EXPECT_EQ(line.error, "");
        EXPECT_TRUE(line.outGiven);
        // The closing slash ends the name and is not part of it: "/tmp/a b/" gives "/tmp/a b". The
        // --out forms have no such terminator.
        EXPECT_EQ(line.outName, "/tmp/a b");
        EXPECT_EQ(line.parameterText, "BY");
    }
}

TEST(CommandLine, OptionsStandAnywhereBeforeTheDashes) {
    const struct {
        std::vector<std::string_view> words;
        std::string outName;  // empty: no OUT option
        // What remains once the options and their values are taken out, joined by single blanks:
        // by, --out, x, cpubusy gives "by cpubusy". The first bare -- is dropped and ends the
        // options, so a second one stays in the text. Words with a single dash, such as -x, are
        // text as well.
        std::string parameterText;
    } cases[] = {
        {{"--out", "x", "by", "cpubusy"}, "x", "by cpubusy"},
        {{"by", "--out", "x", "cpubusy"}, "x", "by cpubusy"},
        {{"by", "cpubusy", "cycle", "5", "--out", "x"}, "x", "by cpubusy cycle 5"},
        {{"by", "cpubusy", "--out=x"}, "x", "by cpubusy"},
        {{"by", "/OUT", "x/", "procname"}, "x", "by procname"},
        {{"-help", "/OUT x/"}, "x", "-help"},
        {{"by", "--", "--out", "x"}, "", "by --out x"},
        {{"--", "--help", "/OUT", "x/"}, "", "--help /OUT x/"},
        {{"--", "a", "--", "b"}, "", "a -- b"},
        {{"-x", "-HELP", "/", "-"}, "", "-x -HELP / -"},
        {{}, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const platform::CommandLine line = read(c.words);
        EXPECT_EQ(line.error, "");
        // An empty outName can stand for "no option" in this table because an empty name, as in
        // "--out=", is itself refused.
        EXPECT_EQ(line.outGiven, !c.outName.empty());
        EXPECT_EQ(line.outName, c.outName);
        EXPECT_EQ(line.parameterText, c.parameterText);
    }
    // Naming a system file is what selects the simulated backend; neither the option nor its value
    // may leak into the parameter text.
    const platform::CommandLine line = read({"by", "--system", "s.sys", "cpubusy"});
    EXPECT_EQ(line.backend, platform::Backend::simulated);
    EXPECT_EQ(line.systemFile, "s.sys");
    EXPECT_EQ(line.parameterText, "by cpubusy");
    EXPECT_TRUE(read({"by", "cpubusy", "--help"}).showHelp);
    EXPECT_EQ(read({"by", "cpubusy", "--bogus"}).error, "unknown option '--bogus'");
}

TEST(CommandLine, FormatRecordHelpAndVersion) {
    const platform::CommandLine defaults = read({"by", "cpubusy"});
    EXPECT_EQ(defaults.format, platform::ReportFormat::text);
    EXPECT_FALSE(defaults.recordGiven || defaults.forceRecord || defaults.showHelp ||
                 defaults.showVersion);

    // Here --force comes before the --record it depends on, so the pair can't be judged until all
    // the words are read. Without --record it is refused, as OptionsThatCannotBeUsed shows.
    const platform::CommandLine line =
        read({"--format", "json", "--force", "--record", "r.sys", "--out", "o", "by"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.format, platform::ReportFormat::json);
    EXPECT_TRUE(line.recordGiven);
    EXPECT_EQ(line.recordFile, "r.sys");
    EXPECT_TRUE(line.forceRecord);
    EXPECT_EQ(line.parameterText, "by");

    EXPECT_EQ(read({"--format=text"}).format, platform::ReportFormat::text);
    EXPECT_EQ(read({"--record=r.sys"}).recordFile, "r.sys");
    EXPECT_TRUE(read({"--help"}).showHelp);
    EXPECT_TRUE(read({"--system", "s", "--version"}).showVersion);
    EXPECT_EQ(read({"--", "--bogus"}).parameterText, "--bogus");
}

TEST(CommandLine, TopBoundsTheRowsOfAnExpositionOnly) {
    // The number of rows when openmetrics is chosen without --top.
    EXPECT_EQ(read({"--format", "openmetrics"}).top, 20);
    const struct {
        std::vector<std::string_view> words;
        int32_t top;
    } cases[] = {
        {{"--format", "openmetrics", "--top", "5"}, 5},
        {{"--top=0", "--format=openmetrics"}, 0},  // the order of the options is free
        {{"--format", "openmetrics", "--top", "1000000"}, 1'000'000},
    };
    // Both ends of the range, 0 and 1000000, are accepted.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const platform::CommandLine line = read(c.words);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.format, platform::ReportFormat::openmetrics);
        EXPECT_EQ(line.top, c.top);
    }
    // Refused in turn: --top with the default text format and with json, one past the upper bound,
    // a number too large even for 64 bits, which must not wrap into the range, trailing letters, a
    // plus sign, and a missing value.
    for (std::vector<std::string_view> words :
         {std::vector<std::string_view>{"--top", "5"}, {"--format", "json", "--top", "5"},
          {"--format", "openmetrics", "--top", "1000001"},
          {"--format", "openmetrics", "--top", "99999999999999999999"},
          {"--format", "openmetrics", "--top", "5x"}, {"--format", "openmetrics", "--top", "+5"},
          {"--format", "openmetrics", "--top"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        EXPECT_NE(read(words).error, "");
    }
}

TEST(CommandLine, SnapshotSourceByName) {
    EXPECT_EQ(read({"by", "cpubusy"}).snapshot, platform::SnapshotSource::automatic);
    // The last case shows that a snapshot source is accepted beside --system, although that
    // selects the simulated backend.
    for (const auto &[words, source] :
         std::vector<std::pair<std::vector<std::string_view>, platform::SnapshotSource>>{
             {{"--snapshot", "auto"}, platform::SnapshotSource::automatic},
             {{"--snapshot", "bpf", "by"}, platform::SnapshotSource::bpf},
             {{"--snapshot=proc"}, platform::SnapshotSource::proc},
             {{"--system", "s.sys", "--snapshot", "bpf"}, platform::SnapshotSource::bpf}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const platform::CommandLine line = read(words);
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.snapshot, source);
    }
    // The value is matched in its exact case, unlike /OUT, which may also be written /out.
    EXPECT_EQ(read({"--snapshot", "BPF"}).error, "--snapshot takes auto, bpf or proc, not 'BPF'");
    EXPECT_NE(read({"--snapshot"}).error, "");
}

TEST(CommandLine, RefusalsNameTheWordQuotedSafely) {
    EXPECT_EQ(read({"--bogus", "by"}).error, "unknown option '--bogus'");
    EXPECT_EQ(read({"--format", "xml"}).error,
              "--format takes text, json, openmetrics, prometheus or html, not 'xml'");
    // The word after --top is taken as its value even when it begins with a dash, so the message
    // is about the number and not about an unknown option.
    EXPECT_EQ(read({"--top", "-1", "--format", "openmetrics"}).error,
              "--top takes a number of rows, 0 to 1000000, not '-1'");
    // The escape and bell bytes each become one '?', so a refusal shown on a terminal can't send
    // it control sequences.
    EXPECT_EQ(read({"--x\x1b]0;t\a"}).error, "unknown option '--x?]0;t?'");
    const std::string longWord = "--" + std::string(1000, 'a');
    // The quoted piece is cut to 40 characters, and the dashes count: 2 dashes and 38 letters of
    // the 1002 characters, then "...".
    EXPECT_EQ(read({longWord}).error, "unknown option '--" + std::string(38, 'a') + "...'");
}

TEST(CommandLine, OptionsThatCannotBeUsed) {
    // Covers missing and empty values, /OUT names that are blank or lack the closing slash, and
    // --force without --record. Flags such as --help take no value, and long option names must
    // match whole and in exact case. "--force=yes" comes with a --record so that the value is the
    // one thing wrong.
    for (std::vector<std::string_view> words :
         {std::vector<std::string_view>{"--out"}, {"--system"}, {"--out="}, {"/OUT"},
          {"/OUT", "/"}, {"/OUT", "name"}, {"/OUT  /"}, {"--system", ""}, {"--format"},
          {"--format", "JSON"}, {"--format="}, {"--record"}, {"--record="}, {"--force"},
          {"--force", "by"}, {"--help=x"}, {"--force=yes", "--record", "r"}, {"--outx", "f"}, {"--SYSTEM", "s"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        EXPECT_NE(read(words).error, "");
    }
}

TEST(CommandLine, ARefusalQuotesAShortPrintablePiece) {
    // The /OUT refusal follows the same rules as that for an unknown option: control bytes as '?',
    // and at most 40 characters quoted.
    EXPECT_EQ(read({"/OUT", "\x1b]0;x\x07name"}).error, "/OUT '?]0;x?name' needs its closing '/'");
    EXPECT_EQ(read({"/OUT", std::string(5000, 'n')}).error,
              "/OUT '" + std::string(40, 'n') + "...' needs its closing '/'");
}

}  // namespace

namespace {

// Each filter option keeps its values, in order, and the footer's text says
// them as they were given (odd bytes as '?', a value with a blank quoted).
TEST(CommandLine, FiltersKeepTheirValuesAndHowTheyWereGiven) {
    const platform::CommandLine line =
        read({"--user", "www-data", "by", "--pid", "3,1", "--name=my prog", "--cgroup", "/a/b//",
              "--pid=2", "--cgroup", "/", "--name", "a\x01*"});
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.parameterText, "by");
    EXPECT_EQ(line.filter.users, std::vector<std::string>{"www-data"});
    // Values of a repeated option are appended in the order given, neither sorted nor replaced:
    // "3,1" and then "2" gives 3, 1, 2.
    EXPECT_EQ(line.filter.pins, (std::vector<int32_t>{3, 1, 2}));
    // The pattern used for matching keeps its raw byte; the '?' appears in asGiven alone.
    EXPECT_EQ(line.filter.patterns, (std::vector<std::string>{"my prog", "a\x01*"}));
    // Trailing slashes are stripped, "/a/b//" to "/a/b", but the root stays "/" and doesn't become
    // empty.
    EXPECT_EQ(line.filter.cgroups, (std::vector<std::string>{"/a/b", "/"}));
    // The joined forms are written out with a blank, "--pid=2" as "--pid 2", while the cgroup
    // keeps the slashes that its stored value lost.
    EXPECT_EQ(line.filter.asGiven,
              "--user www-data --pid 3,1 --name 'my prog' --cgroup /a/b// --pid 2 --cgroup / "
              "--name a?*");
    EXPECT_FALSE(read({"by", "cpubusy"}).filter.given());
}

// The usage names every option of the parser once and nothing else, and the
// options' help begins one line with each.
TEST(CommandLine, TheUsageAndTheHelpShowEveryOptionOnce) {
    const std::string usage = platform::COMMAND_LINE_USAGE;
    const std::string help = platform::COMMAND_LINE_OPTIONS_HELP;
    const std::vector<std::string_view> names = platform::commandLineOptionNames();
    // The cast is needed because isalnum is undefined for a negative char.
    const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    for (const std::string_view name : names) {
        SCOPED_TRACE(std::string(name));
        int inUsage = 0;
        // A hit counts when no name character touches it on either side, so "--out" would not be
        // found inside "--outx". The tests for the start and the end of the text come first and
        // keep the index within it.
        for (size_t at = 0; (at = usage.find(name, at)) != std::string::npos; at += name.size())
            if ((at == 0 || !isNamePart(usage[at - 1])) &&
                (at + name.size() == usage.size() || !isNamePart(usage[at + name.size()])))
                ++inUsage;
        EXPECT_EQ(inUsage, 1);
        int helpLines = 0;
        // The 3 is the length of the newline and two blanks searched for, so the index is the
        // character just after the name. At the very end of the text that is the string's
        // terminating null, which is no name part, and the line still counts.
        for (size_t at = 0; (at = help.find("\n  " + std::string(name), at)) != std::string::npos; ++at)
            if (!isNamePart(help[at + 3 + name.size()])) ++helpLines;
        EXPECT_EQ(helpLines, 1);
    }
    // Every word of the usage that begins with -- is an option of the parser.
    for (size_t at = 0; (at = usage.find("--", at)) != std::string::npos;) {
        size_t end = at + 2;
        while (end < usage.size() && isNamePart(usage[end])) ++end;
        const std::string_view word(usage.data() + at, end - at);
        EXPECT_NE(std::find(names.begin(), names.end(), word), names.end()) << word;
        // Going on from the word's end keeps dashes inside it from being taken for another option.
        at = end;
    }
}

}  // namespace
