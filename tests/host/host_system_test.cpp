// The host system as a whole: one view per pass, churn, clock, node, DEBUG.
#include "host_pass.h"
#include "platform/common/calendar.h"
#include "platform/host/host_system.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::ProcessFacts;
using platform::System;

// Runs a System made by makeHostSystem against the live machine and compares its answers with what
// the kernel says through calls such as clock_gettime, uname and fork. Processes are listed
// through nextProcess, directly or by onePass: the pin argument is the cursor, starting at 0 for
// each processor and reaching -1 when that processor has no more. Every test makes a System of its
// own. TZ and standard error belong to the whole test process, so a test that changes them has to
// put them back.
TEST(HostSystem, APassIsAnsweredFromTheViewTakenAtItsStart) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    std::vector<int32_t> seen;
    pid_t child = -1;
    for (int16_t cpu = 0; cpu < system->processorCount(); ++cpu) {
        for (int32_t pin = 0; pin != -1;) {
            ProcessFacts facts;
            int16_t detail = 0;
            // Another result ends this processor's listing only; the outer loop goes on with the
            // next one.
            if (system->nextProcess(cpu, pin, facts, detail) != GETINFO_OK) break;
            seen.push_back(facts.pin);
            if (child == -1) child = startChild();  // starts once the pass has begun
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), child), 0);
    // The child is still alive, so a new pass has to show it. That proves it was missing above
    // because of the view's age and not because it cannot be listed.
    EXPECT_EQ(withPin(onePass(*system), child).size(), 1u);
    endChild(child);

    ProcessFacts facts;
    int16_t detail = 0;
    int32_t pin = 0;
    // Valid processors run from 0 to processorCount() - 1: the first number past the end and a
    // negative one are both refused.
    EXPECT_EQ(system->nextProcess(system->processorCount(), pin, facts, detail),
              GETINFO_UNAVAILABLE);
    EXPECT_EQ(system->nextProcess(-1, pin, facts, detail), GETINFO_UNAVAILABLE);
}

// Starts and ends short-lived children until it is killed.
pid_t startChurn() {
    const pid_t churn = ::fork();
    // The child stays in this branch, so only the parent returns. The death signal ends the churn
    // when the test dies before it reaches endChild.
    if (churn == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) {
            const pid_t brief = ::fork();
            if (brief == 0) ::_exit(0);
            // Each brief child is reaped before the next fork, so one churn has at most one at a
            // time. After a failed fork there is nothing to wait for and the loop tries again.
            if (brief > 0) ::waitpid(brief, nullptr, 0);
        }
    }
    return churn;
}

// The churn starts processes all through the passes, so a process's start
// is bounded by the end of the pass that found it, not by any fixed time
// after the test began: on a loaded machine the passes may take minutes.
// The start is whole ticks after a boot time measured to the microsecond;
// a second covers that and any step of the clock.
TEST(HostSystem, PassesUnderChurnHoldEachProcessOnceAndWhole) {
    constexpr int64_t START_LEEWAY = 1'000'000;
    const std::unique_ptr<System> system = platform::makeHostSystem();
    const pid_t churns[] = {startChurn(), startChurn()};
    int wrong = 0, twice = 0;
    std::string firstWrong;
    for (int pass = 0; pass < 40; ++pass) {
        std::set<int32_t> pins;
        const std::vector<SeenProcess> seen = onePass(*system);
        const int64_t passEnd = system->now();
        for (const SeenProcess &process : seen) {
            const ProcessFacts &facts = process.facts;
            int32_t handlePid = 0;
            // The handle carries the PID in the four bytes from words[2] on. It must agree with
            // the pin, or the entry mixes two processes.
            std::memcpy(&handlePid, &facts.handle.words[2], sizeof handlePid);
            if (!pins.insert(facts.pin).second) ++twice;
            // A process may end while it is being read. It must then be left out, not returned
            // with an empty name or owner or an impossible time.
            if (handlePid != facts.pin || facts.processName.length == 0 ||
                facts.ownerName.length == 0 || facts.creationTime > passEnd + START_LEEWAY ||
                facts.creationTime < platform::JULIAN_UNIX_EPOCH || facts.cpuTime < 0) {
                // Every bad entry is counted, but only the first is described, to keep the failure
                // message short.
                if (wrong++ == 0)
                    firstWrong = "PID " + std::to_string(facts.pin) + " (handle " +
                                 std::to_string(handlePid) + ") '" + textOf(facts.processName) +
                                 "' of '" + textOf(facts.ownerName) + "', started " +
                                 std::to_string(facts.creationTime - passEnd) +
                                 " us after its pass, CPU time " + std::to_string(facts.cpuTime);
            }
        }
    }
    for (const pid_t churn : churns) endChild(churn);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(wrong, 0) << "the first: " << firstWrong;
}

// Sets TZ for the life of one system, then puts it back.
class ZoneOf {
public:
    explicit ZoneOf(const char *zone) {
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        const char *before = std::getenv("TZ");
        if (before != nullptr) saved_ = before, hadZone_ = true;
        ::setenv("TZ", zone, 1);
    }
    ~ZoneOf() {
        if (hadZone_)
            ::setenv("TZ", saved_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string saved_;
    // Tells a TZ that was not set from one set to an empty string, so that the destructor can
    // restore either.
    bool hadZone_ = false;
};

TEST(HostSystem, TheClockIsTheHostsInItsTimeZone) {
    using platform::julianFromCivil;
    constexpr int64_t HOUR = 3'600'000'000;
    const struct {
        const char *zone;
        int64_t instant, offset;
    } cases[] = {
        {"UTC0", julianFromCivil(2024, 7, 1, 12, 0, 0), 0},
        {"XST-02:30", julianFromCivil(2024, 7, 1, 12, 0, 0), 2 * HOUR + HOUR / 2},
        {"XST+05", julianFromCivil(2024, 1, 1, 0, 0, 0), -5 * HOUR},
        // Daylight saving time as of the instant asked about.
        {"CET-1CEST,M3.5.0,M10.5.0/3", julianFromCivil(2024, 1, 15, 12, 0, 0), HOUR},
        {"CET-1CEST,M3.5.0,M10.5.0/3", julianFromCivil(2024, 7, 15, 12, 0, 0), 2 * HOUR},
        // Before 1970, not on a whole second.
        {"XST-02:30", julianFromCivil(1960, 1, 15, 12, 0, 0, 500'000), 2 * HOUR + HOUR / 2},
    };
    for (const auto &c : cases) {
        const ZoneOf zone(c.zone);
        const std::unique_ptr<System> system = platform::makeHostSystem();
        EXPECT_EQ(system->localOffset(c.instant), c.offset) << c.zone;
    }
    {
        // One system asked in turn about the seconds on both sides of a
        // change (02:00 CET, 01:00 GMT): each has its own offset, also
        // when the second asked before was the other one.
        const ZoneOf zone("CET-1CEST,M3.5.0,M10.5.0/3");
        const std::unique_ptr<System> system = platform::makeHostSystem();
        const int64_t change = julianFromCivil(2024, 3, 31, 1, 0, 0);
        const struct {
            int64_t instant, offset;
        } asked[] = {
            {change - 1, HOUR},          {change - 500'000, HOUR}, {change, 2 * HOUR},
            {change + 999'999, 2 * HOUR}, {change - 1, HOUR},       {change - 1'000'001, HOUR},
            {change, 2 * HOUR},
        };
        for (const auto &a : asked)
            EXPECT_EQ(system->localOffset(a.instant), a.offset) << a.instant - change;
    }

    const std::unique_ptr<System> system = platform::makeHostSystem();
    // The clock the program reads, before and after; time() would read the
    // kernel's coarse clock, which may trail it by a tick.
    const auto julianNow = [] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        return platform::JULIAN_UNIX_EPOCH + int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
    };
    const int64_t earliest = julianNow();
    const int64_t now = system->now();
    const int64_t latest = julianNow();
    EXPECT_GE(now, earliest);
    EXPECT_LE(now, latest);

    timespec before{}, after{};
    ::clock_gettime(CLOCK_MONOTONIC, &before);
    system->delay(30'000);
    ::clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE((after.tv_sec - before.tv_sec) * 1'000'000 + (after.tv_nsec - before.tv_nsec) / 1000,
              30'000);
}

TEST(HostSystem, NodeAndVersionAreThisMachines) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    const std::string node = system->nodeName();
    ASSERT_GE(node.size(), 2u);
    EXPECT_LE(node.size(), 8u);
    EXPECT_EQ(node[0], '\\');
    utsname machine{};
    ASSERT_EQ(::uname(&machine), 0);
    const int major = std::atoi(machine.release);
    // Release "6.8" gives major 6, so the letter is 'F' (70) and the part above the low byte must
    // be 80. Majors above 26 stay at 'Z'.
    EXPECT_EQ((system->osVersion() >> 8) - 10, 'A' + std::min(major, 26) - 1);
}

TEST(HostSystem, DebugWithoutADebuggerWritesOneLineAndReturns) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    system->debug();
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(ends[1]);
    char text[256] = {};
    // Standard error is restored and ends[1] closed by now, so no write end is left: had debug()
    // written nothing, this would return 0 instead of waiting forever.
    const ssize_t got = ::read(ends[0], text, sizeof text - 1);
    ::close(ends[0]);
    // Must stop the test here: a got of -1 would become a huge length, and back() needs a line
    // that is not empty.
    ASSERT_GT(got, 0);
    const std::string line(text, static_cast<size_t>(got));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.back(), '\n');
}

}  // namespace
