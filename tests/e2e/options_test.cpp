// The options of the command line through the real binary: --help,
// --version, and the options it refuses.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

TEST(Options, HelpPrintsTheOptionsThenTheHelpTextOnStandardOutput) {
    const ProgramRun run = runMirador({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    for (const char *option : {"--system FILE", "--out NAME", "/OUT NAME/", "--format text|json|openmetrics", "--top N",
                               "--record FILE", "--force", "--help", "--version"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(run.out.find("\n  " + std::string(option)), std::string::npos);
    }
    const size_t help = run.out.find("\nMirador displays system processes sorted by:\n");
    ASSERT_NE(help, std::string::npos);
    EXPECT_TRUE(run.out.ends_with("values, every 5 seconds\n"));
    EXPECT_EQ(std::count(run.out.begin() + help + 1, run.out.end(), '\n'), 37);

    // The same among other options, and on a simulated system: nothing else runs.
    const ProgramRun withOptions =
        runMirador({"--system", "/nonexistent.sys", "--out", "/nonexistent/x", "--help"});
    EXPECT_EQ(withOptions.exitStatus, 0);
    EXPECT_EQ(withOptions.out, run.out);
}

TEST(Options, VersionIsOneLineWithTheVersionOfTheBuildAndTheManualPage) {
    const ProgramRun run = runMirador({"--version"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string("mirador ") + MIRADOR_VERSION + "\n");

    std::ifstream manual(MIRADOR_MANUAL_PAGE);
    std::string heading;
    std::getline(manual, heading);
    // The page in the source tree is the one man -l reads and the one
    // installed: a new version goes into its first line too.
    EXPECT_NE(heading.find(std::string("\"Mirador ") + MIRADOR_VERSION + "\""), std::string::npos)
        << "mirador.1's first line does not carry version " << MIRADOR_VERSION << ": " << heading;
}

TEST(Options, RefusedBeforeTheParameterTextWithExitTwo) {
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--bogus", "by", "cpubusy"}, "mirador: unknown option '--bogus'"},
        {{"--out", "/tmp/x", "--Help"}, "mirador: unknown option '--Help'"},
        {{"--format", "xml"}, "mirador: --format takes text, json or openmetrics, not 'xml'"},
        {{"--top", "5", "by", "cpubusy"}, "mirador: --top is only for --format openmetrics"},
        {{"--format"}, "mirador: --format needs a value"},
        {{"--record"}, "mirador: --record needs a value"},
        {{"--force", "by", "cpubusy"}, "mirador: --force is only for --record"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ProgramRun run = runMirador(c.arguments);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
        EXPECT_NE(run.err.find("\nusage: mirador "), std::string::npos);
    }
}

}  // namespace
