// The program on this machine's real processes and terminal.
#include "program_run.h"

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

std::string pinField(pid_t pid) { return "," + std::to_string(pid); }

// The report's rows whose PIN is pid.
std::vector<std::string> rowsOf(const std::string &report, pid_t pid) {
    std::vector<std::string> rows;
    std::istringstream in(report);
    const std::string field = pinField(pid);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > 8 && line.compare(3, field.size(), field) == 0 &&
            !std::isdigit(static_cast<unsigned char>(line[3 + field.size()])))
            rows.push_back(line);
    }
    return rows;
}

// A child that burns one processor until killed, or sleeps until killed.
pid_t startChild(bool burn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (burn) {
            volatile unsigned long spins = 0;
            for (;;) spins = spins + 1;
        }
        for (;;) ::pause();
    }
    return pid;
}

void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

double processorSeconds(pid_t pid) {
    clockid_t clock;
    timespec now{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0) return -1;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(Host, OneShotListingToAPipeHoldsThisProcess) {
    const ProgramRun run = runMirador({});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("Mirador (103) - T4260G06", 0), 0u);
    EXPECT_NE(run.out.find("CPU PIN  Name     Start Time          CPU Time           Program File Name"),
              std::string::npos);
    EXPECT_EQ(rowsOf(run.out, ::getpid()).size(), 1u) << run.out;
    EXPECT_NE(run.out.find("Total number of processes: "), std::string::npos);
}

TEST(Host, OneShotListingToATextFileIsCreatedThenAppendedTo) {
    const std::string dir = temporaryDirectory();
    const std::string report = dir + "/report.txt";
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const ProgramRun first = runMirador({"/OUT", "report.txt/"});
    EXPECT_EQ(first.exitStatus, 0);
    EXPECT_EQ(first.out, "");
    const std::string once = readFile(report);
    EXPECT_EQ(rowsOf(once, ::getpid()).size(), 1u);
    const ProgramRun second = runMirador({"/OUT report.txt/"});
    EXPECT_EQ(second.exitStatus, 0);
    const std::string twice = readFile(report);
    EXPECT_EQ(twice.substr(0, once.size()), once);
    EXPECT_EQ(rowsOf(twice, ::getpid()).size(), 2u);
}

TEST(Host, OneShotListingToTheTerminal) {
    const ProgramRun run = runOnTerminal({}, [](TerminalSession &) {});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("Mirador (103) - T4260G06"), std::string::npos);
    EXPECT_NE(run.out.find("Total number of processes: "), std::string::npos);
    // On a terminal a line erases the rest of its row.
    EXPECT_NE(run.out.find("\x1b[K"), std::string::npos);
}

TEST(Host, BusyMeasurementShowsABurningChildAndNotAnIdleOne) {
    const pid_t burner = startChild(true);
    const pid_t sleeper = startChild(false);
    const ProgramRun run = runMirador({"BY", "CPUBUSY"});
    endChild(burner);
    endChild(sleeper);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("Collecting data for 5 seconds; stay tuned!\n"), std::string::npos);
    const std::vector<std::string> rows = rowsOf(run.out, burner);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    const double busy = std::stod(rows[0].substr(34, 7));
    EXPECT_GE(busy, 95.00) << rows[0];
    EXPECT_LE(busy, 100.99) << rows[0];
    EXPECT_TRUE(rowsOf(run.out, sleeper).empty()) << run.out;
}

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
    const char *after = std::strrchr(line, ')');
    if (after == nullptr) return result;
    unsigned long utime = 0, stime = 0;
    std::sscanf(after + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &result.state,
                &utime, &stime);
    result.ticks = utime + stime;
    return result;
}

TEST(Host, CycleModeOnARealTerminalEndsAtBreak) {
    termios before{}, after{};
    ProcessState waiting1, waiting2;
    const ProgramRun run = runOnTerminal({"BY", "CPUBUSY", "CYCLE", "2"}, [&](TerminalSession &s) {
        ::tcgetattr(s.master, &before);
        ASSERT_TRUE(s.waitFor("Total number of processes", 10000)) << s.received;
        // Between screens the program sleeps in the kernel.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        waiting1 = stateOf(s.pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        waiting2 = stateOf(s.pid);
        // Two more screens, then Break.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s.count("Total number of processes") < 3 &&
               std::chrono::steady_clock::now() < deadline)
            s.waitFor(std::string(1, '\0'), 100);
        ::tcgetattr(s.master, &after);
        const char interrupt = 3;
        ASSERT_EQ(::write(s.master, &interrupt, 1), 1);
    });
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
    EXPECT_EQ(waiting1.ticks, waiting2.ticks) << "CPU time grew while waiting";
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "terminal modes changed";
}

TEST(Host, ExactBusyOfAHalfBusyChild) {
    // A child that burns and sleeps in short turns, about half of one
    // processor; compared with what it measured of itself.
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(5)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = processorSeconds(child);
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun run = runMirador({"BY", "CPUBUSY"});
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double used = processorSeconds(child) - before;
    endChild(child);
    const std::vector<std::string> rows = rowsOf(run.out, child);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    const double busy = std::stod(rows[0].substr(34, 7));
    // The measurement covers 5 of the elapsed seconds; the child's own share
    // over the whole run bounds what the report may say.
    const double share = 100.0 * used / elapsed;
    EXPECT_NEAR(busy, share, 5.0) << rows[0];
    EXPECT_GT(busy, 20.0);
    EXPECT_LT(busy, 80.0);
}

}  // namespace
