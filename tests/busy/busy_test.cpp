// CPU busy figures of real processes, measured by the program on this
// machine. These tests need the processors to themselves, so they run alone.
#include "../e2e/program_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

// The report's rows whose PIN is pid.
std::vector<std::string> rowsOf(const std::string &report, pid_t pid) {
    std::vector<std::string> rows;
    std::istringstream in(report);
    const std::string field = "," + std::to_string(pid);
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

TEST(Busy, BusyMeasurementShowsABurningChildAndNotAnIdleOne) {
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

TEST(Busy, ExactBusyOfAHalfBusyChild) {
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
