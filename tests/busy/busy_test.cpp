// CPU busy figures of real processes, measured by the program on this
// machine. These tests need the processors to themselves, so they run alone.
#include "../support/program_run.h"
#include "../support/report_text.h"
#include "clock_step.h"

#include <gtest/gtest.h>

#include <cctype>
#include <signal.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that burns one processor until killed, or sleeps until killed.
pid_t startChild(bool burn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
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

TEST(Busy, BusyMeasurementShowsABurningChildAndNotAnIdleOne) {
    const pid_t burner = startChild(true);
    const pid_t sleeper = startChild(false);
    const int64_t step = busytest::cpuClockStepMicros(burner);
    const ProgramRun run = runMirador({"BY", "CPUBUSY"});
    endChild(burner);
    endChild(sleeper);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("Collecting data for 5 seconds; stay tuned!\n"), std::string::npos);
    const std::vector<std::string> rows = rowsOf(run.out, burner);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    // How much of a processor the burner gets depends on what else runs;
    // one thread can never use more than all of one, as far as the kernel's
    // steps of its clock let it be read (the figures as the burner measures
    // them itself are in busy_accuracy_test).
    const double busy = std::stod(rows[0].substr(46, 7));  // the host's % CPU
    EXPECT_GT(busy, 0.00) << rows[0];
    EXPECT_LE(busy, busytest::mostShownForOneProcessor(step, 5'000'000))
        << rows[0] << "\nclock step " << step << " us";
    EXPECT_TRUE(rowsOf(run.out, sleeper).empty()) << run.out;
}

}  // namespace
