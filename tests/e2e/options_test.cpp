// The options of the command line through the real binary: --help,
// --version, and the options it refuses.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

namespace {

// Command lines in every order, through the binary on a small simulated
// system: where an option stands changes nothing, "--" ends the options,
// and the parameter text's own words keep their meaning.
TEST(Options, StandAnywhereBeforeTheDashes) {
    const std::string dir = temporaryDirectory();
    const std::string system = dir + "/node.sys";
    const std::string file = dir + "/out.txt";
    writeFile(system, "node \\TESTS\nterminal $TERM\nbreak 12\nprocess cpu=0 pin=5 name=$KRN1\n");
    const std::string listing = "  0,5   $KRN1  14Aug01 12:00:00  00:00:00:00.000000  \n";
    const struct {
        std::vector<std::string> arguments;  // "SYS" and "FILE" stand for the paths above
        int status;
        std::string out;  // a piece of what the OUT file (FILE, else standard output) holds
        std::string err;  // how standard error begins
    } cases[] = {
        {{"--system", "SYS", "--out", "FILE", "by", "procname"}, 0, listing, ""},
        {{"by", "--system", "SYS", "procname", "--out", "FILE"}, 0, listing, ""},
        {{"by", "procname", "--system=SYS", "/OUT", "FILE/"}, 0, listing, ""},
        {{"by", "cpubusy", "cycle", "5", "--out", "$TERM", "--system", "SYS"}, 0, "\x1bH\x1bI", ""},
        {{"by", "cpubusy", "cycle", "5", "--system", "SYS"}, 1, "", "OUT is not a terminal\n"},
        {{"-HELP", "--system", "SYS", "--out", "FILE"}, 0, "Mirador displays", ""},
        {{"--system", "SYS", "by", "--", "--out", "FILE"}, 2, "Illegal Command\n", ""},
        {{"--system", "SYS", "--", "--help"}, 2, "Illegal command\nMirador displays", ""},
        {{"--system", "SYS", "by", "procname", "--help"}, 0, "usage: mirador", ""},
        {{"--system", "SYS", "by", "procname", "--bogus"}, 2, "", "mirador: unknown option '--bogus'\n"},
        {{"by", "--bogus", "--", "procname"}, 2, "", "mirador: unknown option '--bogus'\n"},
        {{"--system", "SYS", "by", "procname", "--out"}, 2, "", "mirador: --out needs a value\n"},
        // A typo of a keyword: "Illegal Command" on the OUT file as ever, and
        // a hint beside it; a word that is no typo gets none.
        {{"--system", "SYS", "by", "cpubsy"}, 2, "Illegal Command\n",
         "mirador: 'cpubsy' is no keyword; did you mean CPUBUSY? (mirador -help lists them)\n"},
        {{"--system", "SYS", "BY", "CPUTIME", "cylce", "5"}, 2, "Illegal Command\n",
         "mirador: 'cylce' is no keyword; did you mean CYCLE? (mirador -help lists them)\n"},
        {{"--system", "SYS", "by", "foo"}, 2, "Illegal Command\n", ""},
        {{"--system", "SYS", "by", "procname", "cycle"}, 2, "Illegal Command\n", ""},
        {{"--system", "SYS", "bye", "cpubusy"}, 2, "Illegal command\nMirador displays", ""},
        {{"--system", "SYS", "by", "cpubusy", "cycle", "301", "--out", "$TERM"}, 2,
         "Illegal CYCLE time (0 .. 300)", ""},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string &word : arguments) {
            if (word.find("SYS") != std::string::npos) word.replace(word.find("SYS"), 3, system);
            if (word.find("FILE") != std::string::npos) word.replace(word.find("FILE"), 4, file);
        }
        SCOPED_TRACE(::testing::PrintToString(arguments));
        ProgramRun run = runMirador(arguments);
        const bool toFile = std::find(arguments.begin(), arguments.end(), file) != arguments.end() ||
                            std::find(arguments.begin(), arguments.end(), file + "/") != arguments.end();
        if (toFile && c.status != 2) run.out = readFile(file);
        ::unlink(file.c_str());
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_TRUE(run.err.starts_with(c.err)) << run.err;
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        }
    }
}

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
        {{"--format", "xml"}, "mirador: --format takes text, json, openmetrics, prometheus or html, not 'xml'"},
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
