// The program on this machine's real processes and terminal.
#include "../support/program_run.h"
#include "../support/report_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Host, OneShotListingToAPipeHoldsThisProcess) {
    const ProgramRun run = runMirador({});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Mirador (103) - T4260G06", 0), 0u);
    EXPECT_NE(run.out.find("CPU PIN     Name               Start Time          CPU Time           Program File Name"),
              std::string::npos);
    // The test waits for the run to end, so its own process exists throughout and must have
    // exactly one row.
    EXPECT_EQ(rowsOf(run.out, ::getpid()).size(), 1u) << run.out;
    EXPECT_NE(run.out.find("Total number of processes: "), std::string::npos);
}

// A mistyped command is no success: a script's `mirador by cpubsy || ...`
// sees it, while the message stays where the report would have gone.
TEST(Host, ACommandErrorExitsWithTwo) {
    const ProgramRun typo = runMirador({"by", "cpubsy"});
    EXPECT_EQ(typo.exitStatus, 2);
    EXPECT_EQ(typo.out, "Illegal Command\n");
    EXPECT_EQ(typo.err, "mirador: 'cpubsy' is no keyword; did you mean CPUBUSY? (mirador -help "
                        "lists them)\n");
    EXPECT_EQ(runMirador({"-help"}).exitStatus, 0);
}

TEST(Host, OneShotListingToATextFileIsCreatedThenAppendedTo) {
    const std::string dir = temporaryDirectory();
    const std::string report = dir + "/report.txt";
    // The file is named without a directory below, so the working directory decides where it
    // lands; the change lasts for the rest of this test process.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const ProgramRun first = runMirador({"/OUT", "report.txt/"});
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(first.out, "");
    const std::string once = readFile(report);
    EXPECT_EQ(rowsOf(once, ::getpid()).size(), 1u);
    // Here the option and the file name come as one argument, where the first run passed two; both
    // forms must reach the same file.
    const ProgramRun second = runMirador({"/OUT report.txt/"});
    EXPECT_EQ(second.exitStatus, 0);
    const std::string twice = readFile(report);
    // The first run's text must still be there byte for byte at the start, which a rewritten file
    // would fail because the second listing differs in its times; the two rows below are one from
    // each run.
    EXPECT_EQ(twice.substr(0, once.size()), once);
    EXPECT_EQ(rowsOf(twice, ::getpid()).size(), 2u);
}

TEST(Host, OneShotListingToTheTerminal) {
    TerminalRun terminal({});
    const ProgramRun run = terminal.finish(20);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("Mirador (103) - T4260G06"), std::string::npos);
    EXPECT_NE(run.out.find("Total number of processes: "), std::string::npos);
    // On a terminal a line erases the rest of its row.
    EXPECT_NE(run.out.find("\x1b[K"), std::string::npos);
    std::string text;
    for (size_t i = 0; i < run.out.size(); ++i) {
        // Adding 2 here and 1 in the loop's step passes over the three bytes of the sequence,
        // leaving plain lines for rowsOf.
        if (run.out.compare(i, 3, "\x1b[K") == 0) i += 2;
        else if (run.out[i] != '\r') text += run.out[i];
    }
    EXPECT_EQ(rowsOf(text, ::getpid()).size(), 1u) << text;
}

// The '?' stays when the process cannot be read, so a check for 'S' fails instead of passing by
// accident.
struct ProcessState {
    char state = '?';
    unsigned long ticks = 0;
};

ProcessState stateOf(pid_t pid) {
    ProcessState result;
    FILE *stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) return result;
    char line[2048] = {};
    std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    // The command name stands in parentheses and may itself hold blanks or a ')', so fields are
    // counted from the last one; the state letter follows two characters on.
    const char *after = std::strrchr(line, ')');
    if (after == nullptr) return result;
    unsigned long utime = 0, stime = 0;
    // The state is field 3 of the line; the ten skipped fields are 4 to 13, which leaves user and
    // system time, 14 and 15, in clock ticks.
    std::sscanf(after + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &result.state,
                &utime, &stime);
    result.ticks = utime + stime;
    return result;
}

TEST(Host, CycleModeOnARealTerminalEndsAtBreak) {
    TerminalRun terminal({{"BY", "CPUBUSY", "CYCLE", "2"}});
    const termios before = terminal.modes();
    ASSERT_TRUE(terminal.waitFor("Total number of processes", 1, 10)) << terminal.received();
    // Between screens the program sleeps in the kernel.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The two samples come about 300 and 1000 ms after the first footer, inside the 2-second
    // cycle, so no new screen should be drawn between them.
    const ProcessState waiting1 = stateOf(terminal.pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const ProcessState waiting2 = stateOf(terminal.pid());
    // Two more screens, then Break.
    terminal.waitFor("Total number of processes", 3, 10);
    // Read before Break is typed, so the comparison at the end is about the modes during the
    // cycle, not those after the program has ended.
    const termios after = terminal.modes();
    // Byte 3 is Ctrl-C, which must end the run as a normal exit: status 0 and no signal.
    terminal.type(3);
    const ProgramRun run = terminal.finish(20);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.err, "");
    // ESC H ESC I before the first screen, then a screen per time signal.
    EXPECT_NE(run.out.find("\x1b[H\x1b[J"), std::string::npos);
    const size_t screens = [&] {
        size_t n = 0;
        for (size_t at = run.out.find("Total number of processes"); at != std::string::npos;
             at = run.out.find("Total number of processes", at + 1))
            ++n;
        return n;
    }();
    EXPECT_GE(screens, 3u);
    EXPECT_EQ(waiting1.state, 'S');
    EXPECT_EQ(waiting2.state, 'S');
    // Equal ticks show that the program waits without polling; CPU use that does not reach another
    // clock tick goes unnoticed.
    EXPECT_EQ(waiting1.ticks, waiting2.ticks) << "CPU time grew while waiting";
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "terminal modes changed";
}

}  // namespace
