// The command grammar and every ending of the program, through the real
// binary on a simulated system: exact output and exit status.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The raw string keeps backslashes and dollar signs as written. All three processes have a busy
// rate above 0, and the node name, the os level and the terminal's name come back in the tests'
// expected texts, so change them together.
const char *const SYSTEM = R"(# A tiny node for the command tests.
node \TESTS
os L 7
clock "2001-08-14 12:00:00" +02:00
terminal $TERM
break 12
process cpu=0 pin=5 name=$KRN1 program=\TESTS.$SYSTEM.SYS01.OSIMAGE cputime=51.203117 busy=2
process cpu=3 pin=245 name=$WEB01 program=\TESTS.$DATA1.TOOLS.PROGB busy=12.34 pri=149
process cpu=3 pin=246 busy=50
)";

// The members are initialised in the order they are declared, so dir has to stay ahead of the two
// paths built from it.
struct Fixture : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";
    std::string out = dir + "/out.txt";

    void SetUp() override { writeFile(system, SYSTEM); }

    // A run whose OUT is a text file; returns the run with the file's text.
    ProgramRun toFile(const std::vector<std::string> &parameters) {
        std::vector<std::string> arguments{"--system", system, "--out", out};
        arguments.insert(arguments.end(), parameters.begin(), parameters.end());
        ProgramRun run = runMirador(arguments);
        // The file's text replaces whatever the run wrote on standard output. The file is then
        // removed because the program appends to an existing OUT: without that, a second run in
        // the same test would return both texts.
        run.out = readFile(out);
        ::unlink(out.c_str());
        return run;
    }

    // A run whose OUT is the simulated terminal: its bytes are on stdout.
    ProgramRun toTerminal(const std::vector<std::string> &parameters) {
        std::vector<std::string> arguments{"--system", system, "--out", "$TERM"};
        arguments.insert(arguments.end(), parameters.begin(), parameters.end());
        return runMirador(arguments);
    }
};

using Command = Fixture;

// Cuts off all that precedes the help's heading, banner included. Without the heading the result
// is empty, which the count of 37 lines then catches.
std::string helpOf(const ProgramRun &run) {
    const size_t at = run.out.find("Mirador displays system processes sorted by:");
    return at == std::string::npos ? std::string() : run.out.substr(at);
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
int lines(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_F(Command, HelpShowsBannerAndTheThirtySevenHelpLines) {
    for (const char *word : {"-H", "-h", "-help", "-HELP", "-HeLp"}) {
        SCOPED_TRACE(word);
        const ProgramRun run = toFile({word, "ignored", "tokens"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        ASSERT_EQ(lines(run.out), 2 + 37);
        const std::string first = run.out.substr(0, run.out.find('\n'));
        EXPECT_EQ(first.size(), 63u + 6u);  // node name \TESTS
        // The expected tail has 24 characters, which with the 45 before it make the 69 checked
        // above. The os level 7 is shown with two digits, as L07.
        EXPECT_EQ(first.substr(45), " \\TESTS, running NSK L07");
        EXPECT_EQ(lines(helpOf(run)), 37);
    }
}

TEST_F(Command, WrongFirstTokenGivesIllegalCommandAndTheHelpWithoutBanner) {
    // The reference is the help of a good run with its banner cut off, so the exact comparison
    // below also fails if a banner appears.
    const std::string help = helpOf(toFile({"-HELP"}));
    // The words are near misses on both sides: -HE and B are too short, -HELPX and BYE too long.
    // Only the first list spells out its type; the bare braces after it take that type.
    for (std::vector<std::string> parameters :
         {std::vector<std::string>{"-HE"}, {"-HELPX"}, {"XYZ"}, {"BYE", "CPUBUSY"}, {"B"}}) {
        SCOPED_TRACE(parameters[0]);
        const ProgramRun run = toFile(parameters);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "");
        // This message has a small c in "command", while a bad key after BY gives "Illegal
        // Command". The exact comparison keeps the two endings apart.
        EXPECT_EQ(run.out, "Illegal command\n" + help);
    }
}

TEST_F(Command, BadKeyOrExtraTokenGivesIllegalCommandAlone) {
    // The cases are a missing key, an unknown one, a shortened one, and a token too many after a
    // complete key. CYCLES is such an extra token, and only its list ends in "5", which is how the
    // check of the error text picks it out.
    for (std::vector<std::string> parameters :
         {std::vector<std::string>{"BY"}, {"BY", "FOO"}, {"BY", "CPU"}, {"by", "procname", "X"},
          {"BY", "STARTTIME", "X"}, {"BY", "CPUTIME", "X"}, {"BY", "CPUBUSY", "CYCLES", "5"}}) {
        // Nearly every list starts with the same word, so the trace prints the whole list to tell
        // which case failed.
        SCOPED_TRACE(::testing::PrintToString(parameters));
        const ProgramRun run = toFile(parameters);
        EXPECT_EQ(run.exitStatus, 2);
        // A typo of a keyword alone gets a hint beside the OUT file's text.
        EXPECT_EQ(run.err, parameters.back() == "5" ? "mirador: 'CYCLES' is no keyword; did you mean "
                                                      "CYCLE? (mirador -help lists them)\n"
                                                    : "");
        EXPECT_EQ(run.out, "Illegal Command\n");
    }
}

TEST_F(Command, CycleNeedsATerminalBeforeItsNumberIsLookedAt) {
    // A missing number, one above the limit, a valid one and 0 all end alike here, with status 1.
    // On a terminal the first two give status 2 and a message about the number, so this shows
    // which check comes first.
    for (std::vector<std::string> parameters :
         {std::vector<std::string>{"BY", "CPUBUSY", "CYCLE"}, {"BY", "CPUBUSY", "CYCLE", "301"},
          {"BY", "CPUTIME", "CYCLE", "5"}, {"BY", "CPUBUSY", "CYCLE", "0"}}) {
        SCOPED_TRACE(::testing::PrintToString(parameters));
        const ProgramRun run = toFile(parameters);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "OUT is not a terminal\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(Command, BadCycleNumberOnATerminal) {
    // The last value does not fit in 32 bits; it has to be refused like 301 and not wrap round
    // into the permitted range.
    for (const char *number : {"", "301", "-1", "X5", "99999999999"}) {
        SCOPED_TRACE(number);
        std::vector<std::string> parameters{"BY", "CPUBUSY", "CYCLE"};
        // The empty string stands for no number at all: the token is left out, not passed as an
        // empty argument.
        if (*number) parameters.push_back(number);
        const ProgramRun run = toTerminal(parameters);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "");
        // Lines to the terminal end in \r\n, where the OUT file gets a bare \n.
        EXPECT_EQ(run.out, "Illegal CYCLE time (0 .. 300)\r\n");
    }
}

TEST_F(Command, CycleLimitsAndExtraTokens) {
    // 300 is the highest number accepted; 301 is among the refused ones above.
    const ProgramRun longest = toTerminal({"BY", "CPUBUSY", "CYCLE", "300"});
    EXPECT_EQ(longest.exitStatus, 0);
    EXPECT_NE(longest.out.find("(300 s)"), std::string::npos);

    // A token after the cycle number is ignored, unlike one after BY PROCNAME, and the keywords
    // may be in small letters. Both runs must give the same bytes.
    const ProgramRun extra = toTerminal({"by", "cpubusy", "cycle", "5", "EXTRA"});
    const ProgramRun plain = toTerminal({"BY", "CPUBUSY", "CYCLE", "5"});
    EXPECT_EQ(extra.exitStatus, 0);
    EXPECT_EQ(extra.out, plain.out);
    EXPECT_NE(plain.out.find("(5 s)"), std::string::npos);
    // "5X" is read as 5: the conversion stops at the first non-digit.
    EXPECT_EQ(toTerminal({"BY", "CPUBUSY", "CYCLE", "5X"}).out, plain.out);
}

TEST_F(Command, CycleZeroOnATerminalIsAOneShotRun) {
    const ProgramRun busy = toTerminal({"BY", "CPUBUSY", "CYCLE", "0"});
    EXPECT_EQ(busy.exitStatus, 0);
    EXPECT_NE(busy.out.find("Collecting data for 5 seconds; stay tuned!\r\n"), std::string::npos);
    // Escape (0x1b) starts a terminal's control sequences, so output without one is plain lines.
    EXPECT_EQ(busy.out.find('\x1b'), std::string::npos);  // not the cycle screen

    const ProgramRun time = toTerminal({"BY", "CPUTIME", "CYCLE", "0"});
    EXPECT_EQ(time.exitStatus, 0);
    EXPECT_NE(time.out.find("Start Time"), std::string::npos);
    EXPECT_EQ(time.out.find('\x1b'), std::string::npos);
}

TEST_F(Command, OneShotMeasurementToAFile) {
    const ProgramRun run = toFile({"BY", "CPUBUSY"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("Collecting data for 5 seconds; stay tuned!\n"), std::string::npos);
    // All three processes of SYSTEM count, with rates of 2, 12.34 and 50.
    EXPECT_NE(run.out.find("Processes with busy rate >0 (displayed): 3"), std::string::npos);
}

TEST_F(Command, NoOutFile) {
    // Even a request for help fails without an OUT. "BY CPUBUSY" is passed as one argument with a
    // space in it.
    for (const char *parameter : {"", "-HELP", "BY CPUBUSY"}) {
        SCOPED_TRACE(parameter);
        Launch closed{{"--system", system, parameter}};
        // There is no --out here, so with standard output closed the run has nowhere to write its
        // report.
        closed.closeStandardOutput = true;
        const ProgramRun run = runMirador(closed);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "OUT file has to be supplied!\n");
    }
}

TEST_F(Command, OutFileThatCannotBeOpenedSaysWhichAndWhy) {
    // A regular file, so that a path below it fails with "Not a directory".
    writeFile(dir + "/plain", "");
    const struct {
        std::string name;
        const char *reason;
    } cases[] = {{dir + "/missing/x.txt", "No such file or directory"},
                 {dir, "Is a directory"},
                 {dir + "/plain/x.txt", "Not a directory"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each path is tried in both forms of the option. The slash added in the /OUT form closes
        // the option and is no part of the name, so the message must quote the path without it.
        for (const std::vector<std::string> &form :
             {std::vector<std::string>{"--out", c.name}, {"/OUT", c.name + "/"}}) {
            std::vector<std::string> arguments{"--system", system};
            arguments.insert(arguments.end(), form.begin(), form.end());
            const ProgramRun run = runMirador(arguments);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.err,
                      "Can't open OUT file\nmirador: OUT file " + quotedName(c.name) + ": " + c.reason + "\n");
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST_F(Command, CommandLineOptionsThatCannotBeUsed) {
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"--out"}, {"--system"}, {"--system", dir + "/none.sys"},
          {"/OUT"}, {"--out="}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ProgramRun run = runMirador(arguments);
        EXPECT_EQ(run.exitStatus, 2);
        // The causes differ from case to case, so only the presence of a message is checked, not
        // its text.
        EXPECT_NE(run.err, "");
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(Command, EveryFormOfTheOutOption) {
    const std::string expected = toFile({"BY", "PROCNAME"}).out;
    // An empty reference would let a form that writes nothing pass.
    ASSERT_NE(expected, "");
    for (std::vector<std::string> form :
         {std::vector<std::string>{"/OUT " + out + "/"}, {"/OUT", out + "/"}, {"/OUT", out, "/"},
          {"/out", out + "/"}, {"--out=" + out}}) {
        SCOPED_TRACE(::testing::PrintToString(form));
        std::vector<std::string> arguments{"--system", system};
        arguments.insert(arguments.end(), form.begin(), form.end());
        arguments.insert(arguments.end(), {"BY", "PROCNAME"});
        const ProgramRun run = runMirador(arguments);
        EXPECT_EQ(run.exitStatus, 0);
        // The file must go before the next form runs, or that run would append to it and no longer
        // match.
        EXPECT_EQ(readFile(out), expected);
        ::unlink(out.c_str());
    }
}

TEST_F(Command, ParameterTextLongerThanTheStartupMessageIsCut) {
    // What is left of the long token still counts as an extra one after PROCNAME, so the ending is
    // the usual one for a bad command.
    const ProgramRun run = toFile({"BY", "PROCNAME", std::string(2000, 'X')});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "Illegal Command\n");
    std::vector<std::string> many(60, "BY");
    EXPECT_EQ(toFile(many).out, "Illegal Command\n");
}

TEST_F(Command, AnOutFileIsCreatedThenAppendedTo) {
    ASSERT_EQ(runMirador({"--system", system, "--out", out, "BY", "FOO"}).exitStatus, 2);
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the file's mode must be 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    ASSERT_EQ(runMirador({"--system", system, "--out", out, "BY", "FOO"}).exitStatus, 2);
    // One line from each run: the second run kept the first one's text.
    EXPECT_EQ(readFile(out), "Illegal Command\nIllegal Command\n");
}

}  // namespace
