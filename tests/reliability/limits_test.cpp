// The program at the limits of its tables and of its startup message, on
// simulated systems. (The CYCLE numbers 300, 301, -1, 5X and 99999999999 are
// among the command tests of tests/e2e.)
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

struct Fixture : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";
    std::string out = dir + "/out.txt";

    void TearDown() override { std::filesystem::remove_all(dir); }

    ProgramRun listing(const std::string &text) {
        writeFile(system, text);
        ::unlink(out.c_str());
        ProgramRun run = runMirador({{"--system", system, "--out", out}});
        run.out = readFile(out);
        return run;
    }

    ProgramRun onTerminal(const std::string &text, const std::vector<std::string> &parameters) {
        writeFile(system, "terminal $T\n" + text);
        std::vector<std::string> arguments{"--system", system, "--out", "$T"};
        arguments.insert(arguments.end(), parameters.begin(), parameters.end());
        return runMirador({arguments});
    }
};

using Limits = Fixture;

size_t lineCount(const std::string &text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool hasRow(const std::string &report, const std::string &start) {
    return report.find("\n" + start) != std::string::npos;
}

TEST_F(Limits, ProcessCounts) {
    // cpu=* deals the processes out in turn: with 9000 the last one sampled
    // is $P8992, PIN 562 of processor 15.
    struct Case {
        int processes;
        int exitStatus;
        size_t listed;
    };
    for (const Case c : {Case{8999, 0, 8999}, Case{9000, 0, 8999}, Case{9001, 1, 0},
                         Case{100000, 1, 0}}) {
        SCOPED_TRACE(c.processes);
        const ProgramRun run =
            listing("processes " + std::to_string(c.processes) + " cpu=* pin=1 name=$P\n");
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        if (c.exitStatus != 0) {
            EXPECT_EQ(run.err, "Number of 9000 processes exceeded\n");
            EXPECT_EQ(run.out, "");
            continue;
        }
        EXPECT_EQ(run.err, "");
        // Header, headings, the rows and the footer, every line whole.
        EXPECT_EQ(lineCount(run.out), 3 + c.listed);
        EXPECT_EQ(run.out.back(), '\n');
        EXPECT_NE(run.out.find("\nTotal number of processes: " + std::to_string(c.listed) + "\n"),
                  std::string::npos);
        EXPECT_TRUE(hasRow(run.out, " 15,561 $P8976"));
        EXPECT_EQ(hasRow(run.out, " 15,562 $P8992"), c.processes == 8999);
    }
}

// A node's capacity sizes the tables: a pass may hold that many processes,
// one more stops the program with the text that names it, and the list
// holds one fewer than the table, as at the default of 9000.
TEST_F(Limits, TheCapacityOfTheNode) {
    struct Case {
        const char *label;
        std::string text;
        int exitStatus;
        int listed;
        const char *stop;
    };
    const std::string oneMore = "process cpu=0 pin=0\n";
    const Case cases[] = {
        {"the least capacity", "capacity 1\nprocess cpu=0 pin=5\n", 0, 0, ""},
        {"one past the least", "capacity 1\nprocess cpu=0 pin=5\n" + oneMore, 1, 0,
         "Number of 1 processes exceeded\n"},
        {"100000 of 100000", "capacity 100000\nprocesses 100000 cpu=* pin=1 name=$P\n", 0,
         99999, ""},
        {"one past 100000",
         "capacity 100000\nprocesses 100000 cpu=* pin=1 name=$P\n" + oneMore, 1, 0,
         "Number of 100000 processes exceeded\n"},
        {"the largest capacity", "capacity 4194304\nprocesses 100000 cpu=* pin=1 name=$P\n",
         0, 100000, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const ProgramRun run = listing(c.text);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(run.err, c.stop);
        if (c.exitStatus != 0) {
            EXPECT_EQ(run.out, "");
            continue;
        }
        EXPECT_EQ(lineCount(run.out), 3u + static_cast<size_t>(c.listed));
        EXPECT_NE(run.out.find("\nTotal number of processes: " + std::to_string(c.listed) + "\n"),
                  std::string::npos);
    }
}

// The list full, and a new process arriving: it stays out, without a word,
// until a process has gone and the next pass finds room.
TEST_F(Limits, AFullListWithANewProcessArriving) {
    const ProgramRun run = onTerminal("break 6.5\n"
                                 "processes 8998 cpu=* pin=1 name=$P busy=1\n"
                                 "process cpu=15 pin=9999 name=$OLD busy=1 until=3.5\n"
                                 "process cpu=0 pin=9999 name=$NEW busy=50 from=1.5\n",
                                 {"BY", "CPUBUSY", "CYCLE", "1"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0) << run.err;

    // ESC H ESC I clears the terminal, then each screen follows an ESC H.
    std::vector<std::string> screens;
    const size_t cleared = run.out.find("\x1bH\x1bI");
    ASSERT_NE(cleared, std::string::npos);
    for (size_t at = run.out.find("\x1bH", cleared + 4); at != std::string::npos;) {
        const size_t next = run.out.find("\x1bH", at + 2);
        screens.push_back(run.out.substr(at, next - at));
        at = next;
    }
    // Each footer's two counts, as "total/busy".
    std::vector<std::string> counts;
    const std::string total = "\x1boTotal number of processes: ";
    const std::string busy = "; Processes with busy rate >0 (displayed): ";
    for (const std::string &screen : screens) {
        const size_t at = screen.find(total);
        const size_t middle = screen.find(busy, at);
        const size_t end = screen.find("\r\n", middle);
        if (at == std::string::npos || middle == std::string::npos || end == std::string::npos)
            continue;
        counts.push_back(screen.substr(at + total.size(), middle - at - total.size()) + "/" +
                         screen.substr(middle + busy.size(), end - middle - busy.size()));
    }
    // At 0 s the first screen; $NEW exists from 1.5 s, $OLD ends at 3.5 s,
    // so the pass at 4 s still finds the list full and the one at 5 s takes
    // $NEW in, whose busy the pass at 6 s gives.
    EXPECT_EQ(counts, (std::vector<std::string>{"8999/0", "8999/8999", "8999/8999", "8999/8999",
                                                "8998/8998", "8999/8998", "8999/8999"}));
    ASSERT_EQ(screens.size(), 7u);
    for (size_t s = 0; s + 1 < screens.size(); ++s)
        EXPECT_EQ(screens[s].find("$NEW"), std::string::npos) << "screen " << s + 1;
    EXPECT_NE(screens[6].find("\r\n  0,9999$NEW    00:00:00:02.250000  50.00"), std::string::npos)
        << screens[6];
}

// Only tokens 1 to 4 make the command: more than the table holds, or a text
// longer than the startup message holds, change nothing.
TEST_F(Limits, TokensAndTextBeyondWhatTheMessageHolds) {
    const std::string text = "break 3\nprocess cpu=0 pin=5 name=$A busy=10\n";
    const std::vector<std::string> command{"BY", "CPUBUSY", "CYCLE", "1"};
    const ProgramRun plain = onTerminal(text, command);
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    ASSERT_NE(plain.out.find("$A"), std::string::npos);

    std::vector<std::string> tokens51 = command;
    for (int k = 5; k <= 51; ++k) tokens51.push_back("T" + std::to_string(k));
    std::vector<std::string> longText = command;
    longText.push_back(std::string(5000, 'X'));
    for (const auto &parameters : {tokens51, longText}) {
        SCOPED_TRACE(parameters.size());
        const ProgramRun run = onTerminal(text, parameters);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, plain.out);
    }
}

}  // namespace
