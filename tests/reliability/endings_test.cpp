// Endings that come from outside the command: a sampling limit in the middle
// of a measurement, a stop signal while the program waits. Each leaves a text
// OUT file with every line written so far, whole, and a terminal as it was.
#include "../support/idle_children.h"
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *COLLECTING = "Collecting data for 5 seconds; stay tuned!\n";

struct Fixture : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string out = dir + "/out.txt";
    void TearDown() override { std::filesystem::remove_all(dir); }
};

using Endings = Fixture;

std::string firstLines(const std::string &text, size_t count) {
    size_t end = 0;
    for (size_t i = 0; i < count && end != std::string::npos; ++i) {
        end = text.find('\n', end);
        if (end != std::string::npos) ++end;
    }
    return text.substr(0, end);
}

TEST_F(Endings, ASamplingLimitInTheMiddleOfAMeasurementKeepsWhatWasWritten) {
    // The table is full at the first sample; one more process has come when
    // the second is taken, 5 seconds later.
    const std::string full = dir + "/full.sys";
    writeFile(full, "processes 9000 cpu=* pin=1 name=$P\n");
    const std::string more = dir + "/more.sys";
    writeFile(more, "processes 9000 cpu=* pin=1 name=$P\nprocess cpu=0 pin=0 from=1\n");

    ASSERT_EQ(runMirador({{"--system", full, "--out", out, "BY", "CPUBUSY"}}).exitStatus, 0);
    const std::string measured = readFile(out);
    ::unlink(out.c_str());
    const std::string beforeTheWait = firstLines(measured, 3);
    ASSERT_EQ(beforeTheWait.substr(beforeTheWait.size() - std::strlen(COLLECTING)), COLLECTING);

    const ProgramRun run = runMirador({{"--system", more, "--out", out, "BY", "CPUBUSY"}});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Number of 9000 processes exceeded\n");
    EXPECT_EQ(readFile(out), beforeTheWait);
}

// The number of the system call pid is in, -1 when it is in none.
long systemCallOf(pid_t pid) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/syscall");
    return text.empty() || text.rfind("running", 0) == 0 ? -1 : std::atol(text.c_str());
}

// Whether pid comes to wait in one of the system calls within seconds, and
// stays there for 20 looks 10 ms apart (a call that only took its time on a
// loaded machine is left again by then).
bool waitsWithin(pid_t pid, std::initializer_list<long> calls, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int looks = 0; looks < 20;) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        const long call = systemCallOf(pid);
        const bool waiting = std::find(calls.begin(), calls.end(), call) != calls.end();
        looks = waiting ? looks + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool sleepsWithin(pid_t pid, int seconds) {
    return waitsWithin(pid, {SYS_clock_nanosleep}, seconds);
}

// SIGKILL reaches no handler: the lines are in the file because they were
// handed to the kernel before the wait.
TEST_F(Endings, AStopSignalDuringTheHostMeasurementKeepsTheLinesWritten) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        for (const bool named : {true, false}) {
            SCOPED_TRACE(testing::Message() << strsignal(signal) << (named ? ", --out" : ", >"));
            ::unlink(out.c_str());
            int errPipe[2];
            ASSERT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
            const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            const int file =
                named ? devNull : ::open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            std::vector<std::string> arguments{"BY", "CPUBUSY"};
            if (named) arguments.insert(arguments.begin(), {"--out", out});
            const pid_t pid = startMirador(Launch(arguments), devNull, file, errPipe[1]);
            ::close(devNull);
            if (!named) ::close(file);
            ::close(errPipe[1]);
            // The banner and the notice are written; the program sleeps 5 seconds.
            const bool slept = sleepsWithin(pid, 10);
            ::kill(pid, signal);
            const ProgramRun ended = waitForEnd(pid, 30);
            char err[256];
            const ssize_t errBytes = ::read(errPipe[0], err, sizeof err);
            ::close(errPipe[0]);

            ASSERT_TRUE(slept) << "the measurement never began its wait";
            ASSERT_TRUE(ended.ended);
            EXPECT_EQ(ended.signal, signal);
            EXPECT_EQ(errBytes, 0);
            const std::string written = readFile(out);
            EXPECT_EQ(written, firstLines(written, 3));
            EXPECT_EQ(written.rfind(COLLECTING), written.size() - std::strlen(COLLECTING))
                << written;
        }
    }
}

TEST(TerminalEndings, AStopSignalDuringCycleModeLeavesTheTerminalAsItWas) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TerminalRun terminal({{"BY", "CPUBUSY", "CYCLE", "1"}});
        ASSERT_TRUE(terminal.waitFor("Total number of processes", 2, 30));
        terminal.signal(signal);
        const ProgramRun ended = terminal.finish(30);
        ASSERT_TRUE(ended.ended);
        EXPECT_EQ(ended.signal, signal);
        EXPECT_EQ(ended.err, "");
        const termios before = terminal.modesAtStart(), after = terminal.modes();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "terminal modes changed";
        // Reverse video is switched off again, and the shell's prompt will
        // start on a line of its own.
        const std::string &out = ended.out;
        const size_t reverse = out.rfind("\x1b[7m");
        ASSERT_NE(reverse, std::string::npos);
        EXPECT_NE(out.find("\x1b[0m", reverse), std::string::npos);
        EXPECT_EQ(out.back(), '\n');
    }
}

// Only cycle mode takes Ctrl-C as Break; during a measurement it ends the
// program as SIGINT does, and the terminal is left as it was found.
TEST(TerminalEndings, CtrlCDuringAMeasurementEndsTheProgram) {
    Launch launch({"BY", "CPUBUSY"});
    launch.environment = {"TERM=xterm"};
    TerminalRun terminal(launch);
    ASSERT_TRUE(terminal.waitFor("stay tuned!", 1, 30));
    terminal.type('\x03');
    const ProgramRun ended = terminal.finish(30);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.signal, SIGINT);
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(ended.out.find("Total number of processes"), std::string::npos);
    const termios before = terminal.modesAtStart(), after = terminal.modes();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "terminal modes changed";
    EXPECT_EQ(ended.out.back(), '\n');
}

// A terminal that takes nothing more (nobody reads it, or Ctrl-S held it
// from the start) must not keep any ending from completing. The program
// waits for it in a write or a poll; a listing of the host or a simulated
// cycle run waits nowhere else.
#ifdef SYS_poll
constexpr std::initializer_list<long> TERMINAL_WAITS = {SYS_write, SYS_poll, SYS_ppoll};
#else
constexpr std::initializer_list<long> TERMINAL_WAITS = {SYS_write, SYS_ppoll};
#endif

TEST(TerminalEndings, AStopSignalEndsTheProgramWhenTheTerminalTakesNothing) {
    const std::string dir = temporaryDirectory();
    const std::string system = dir + "/node.sys";
    writeFile(system, "processes 200 cpu=* pin=10 name=$P busy=1\n");
    const struct {
        const char *name;
        Launch launch;
        bool held;
    } cases[] = {
        {"a cycle run nobody reads", Launch({"--system", system, "BY", "CPUTIME", "CYCLE", "1"}),
         false},
        {"a listing held from the start", Launch(), true},
    };
    for (const auto &c : cases) {
        for (const int signal : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << strsignal(signal));
            Launch launch = c.launch;
            launch.terminalLines = 60;
            launch.terminalHeld = c.held;
            TerminalRun terminal(launch);
            ASSERT_TRUE(waitsWithin(terminal.pid(), TERMINAL_WAITS, 30));
            terminal.signal(signal);
            const ProgramRun ended = terminal.finish(10, false);
            ASSERT_TRUE(ended.ended) << "the program did not end";
            EXPECT_EQ(ended.signal, signal);
            EXPECT_EQ(ended.err, "");
            const termios before = terminal.modesAtStart(), after = terminal.modes();
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "terminal modes changed";
        }
    }
    std::filesystem::remove_all(dir);
}

// Break on a terminal that takes nothing more: the screen being written is
// given up and the program stops as at Break.
TEST(TerminalEndings, BreakEndsACycleRunWhenTheTerminalTakesNothing) {
#ifndef SYS_poll
    GTEST_SKIP() << "the wait on the terminal cannot be told from the cycle's own wait here";
#else
    // Screens of about 100 rows: the first fits in what the terminal holds
    // (Ctrl-C is Break only after it), the next ones fill it.
    std::optional<IdleChildren> idle(std::in_place, 100);
    Launch launch({"BY", "CPUTIME", "CYCLE", "1"});
    launch.terminalLines = 100;
    TerminalRun terminal(launch);
    const bool blocked = waitsWithin(terminal.pid(), {SYS_write, SYS_poll}, 60);
    terminal.type('\x03');
    const ProgramRun ended = terminal.finish(10, false);
    idle.reset();
    ASSERT_TRUE(blocked) << "the terminal never stopped taking the screens";
    ASSERT_TRUE(ended.ended) << "the program did not end";
    EXPECT_EQ(ended.exitStatus, 0);
    EXPECT_EQ(ended.err, "");
#endif
}

}  // namespace
