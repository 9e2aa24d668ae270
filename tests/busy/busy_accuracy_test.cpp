// The busy figure of a real process is the share of one processor that the
// process itself measured over the same interval: children burn a known
// share (all of a processor, and about half of one by burning and sleeping
// in turns), each keeps a log of its own CPU clock against the monotonic
// clock, and `mirador BY CPUBUSY` must agree with each log within 0.5
// percentage points, whether the host is read through /proc or through the
// task iterator.
//
// The program reads each child's CPU clock once in its first pass, before
// it writes "Collecting data ...", and once in its second pass, at least 5
// seconds later and before its report; its figure is the growth between
// the two readings over the time between them. Those readings are bounded
// from here: the first lies between the program's start and the arrival of
// "Collecting data ...", the second at least 5 seconds after the first and
// before the arrival of the report. The child's log tells the least and the
// most share of a processor it can have had over every such pair of
// instants, and the figure shown must lie within them. Nothing here is
// timed: a slow machine gives the children other shares, and the program
// must still see the same shares as they do.
#include "../support/program_run.h"
#include "../support/report_text.h"
#include "clock_step.h"
#include "platform/host/task_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <utility>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int64_t TURN_NS = 10'000'000;  // one turn of burning and sleeping
constexpr int32_t LOG_CAPACITY = 8192;  // two entries a turn: 40 s of turns

struct ClockReading {
    int64_t wallNs;  // CLOCK_MONOTONIC
    int64_t cpuNs;   // the child's own CPU clock, all its threads
};

// Written by one child, read by the test once the child has ended.
struct ClockLog {
    std::atomic<int32_t> count;
    ClockReading readings[LOG_CAPACITY];
};

int64_t nanosOf(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void note(ClockLog &log) {
    const int32_t at = log.count.load(std::memory_order_relaxed);
    if (at >= LOG_CAPACITY) return;
    log.readings[at] = {nanosOf(CLOCK_MONOTONIC), nanosOf(CLOCK_PROCESS_CPUTIME_ID)};
    log.count.store(at + 1, std::memory_order_release);
}

// A child's life: in every turn it burns percent of the turn by its own
// CPU clock and sleeps to the turn's end, noting its clocks after each.
// Noting both ends of a burn makes the log exact between entries: the CPU
// clock grows at most as fast as the wall clock while burning and not at
// all while asleep.
[[noreturn]] void burn(int percent, ClockLog &log) {
    const int64_t burnNs = TURN_NS * percent / 100;
    int64_t turnEnd = nanosOf(CLOCK_MONOTONIC);
    note(log);
    for (;;) {
        const int64_t cpuAtStart = nanosOf(CLOCK_PROCESS_CPUTIME_ID);
        while (nanosOf(CLOCK_PROCESS_CPUTIME_ID) - cpuAtStart < burnNs) {
        }
        note(log);
        if (percent >= 100) continue;
        turnEnd += TURN_NS;
        const int64_t now = nanosOf(CLOCK_MONOTONIC);
        if (turnEnd < now) turnEnd = now;  // behind: the next turn starts now
        const timespec until{static_cast<time_t>(turnEnd / 1'000'000'000),
                             static_cast<long>(turnEnd % 1'000'000'000)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        note(log);
    }
}

struct Child {
    int percent;
    pid_t pid = -1;
    ClockLog *log = nullptr;

    // The least and the most CPU time the child can have had at wallNs, by
    // the log's entries around it: between theirs, and growing no faster
    // than the wall clock. False outside the log.
    bool cpuNsBounds(int64_t wallNs, double &least, double &most) const {
        const int32_t count = log->count.load(std::memory_order_acquire);
        const ClockReading *const first = log->readings, *const last = first + count;
        const ClockReading *after = std::lower_bound(
            first, last, wallNs, [](const ClockReading &r, int64_t t) { return r.wallNs < t; });
        if (after == last || after == first) return false;
        const ClockReading &a = after[-1], &b = *after;
        least = std::max<double>(double(a.cpuNs), double(b.cpuNs) - double(b.wallNs - wallNs));
        most = std::min<double>(double(b.cpuNs), double(a.cpuNs) + double(wallNs - a.wallNs));
        return true;
    }

    // The least and the most percent of one processor that the child can
    // have used over [a, b], for every a in [earliestStart, latestStart] and
    // b in [a + length, latestEnd], on a grid of the given step.
    std::pair<double, double> sharesOver(int64_t earliestStart, int64_t latestStart,
                                         int64_t length, int64_t latestEnd, int64_t step) const {
        double least = INFINITY, most = -INFINITY;
        for (int64_t a = earliestStart; a <= latestStart + step; a += step)
            for (int64_t b = std::min(a, latestStart) + length; b <= latestEnd + step; b += step) {
                const int64_t from = std::min(a, latestStart), to = std::min(b, latestEnd);
                double fromLeast = 0, fromMost = 0, toLeast = 0, toMost = 0;
                if (!cpuNsBounds(from, fromLeast, fromMost) || !cpuNsBounds(to, toLeast, toMost))
                    continue;
                const double span = double(to - from);
                least = std::min(least, 100.0 * (toLeast - fromMost) / span);
                most = std::max(most, 100.0 * (toMost - fromLeast) / span);
            }
        return {least, most};
    }
};

void start(Child &child) {
    void *memory =
        ::mmap(nullptr, sizeof(ClockLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    child.log = new (memory) ClockLog{};
    child.pid = ::fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) burn(child.percent, *child.log);
}

void end(Child &child) {
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
}

// The program's output, and when its measuring interval began and ended as
// seen from here: the arrival of "Collecting data ..." and of the report.
struct Measurement {
    std::string out;
    int exitStatus = -1;
    int64_t startNs = 0;  // just before it was started
    int64_t collectingNs = 0;
    int64_t reportNs = 0;
};

// How the program is run: the source of the host's snapshot (--snapshot),
// and as which user.
struct Source {
    std::string snapshot;
    bool unprivileged;  // as nobody, without the capabilities to load the iterator
};

void PrintTo(const Source &source, std::ostream *out) {
    *out << "--snapshot " << source.snapshot << (source.unprivileged ? " as nobody" : "");
}

Measurement measureBusy(const Source &source) {
    Measurement run;
    run.startNs = nanosOf(CLOCK_MONOTONIC);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string binary = source.unprivileged ? reachableByOtherUsers(MIRADOR_BINARY) : MIRADOR_BINARY;
    std::vector<std::string> words;
    if (source.unprivileged)
        words = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    words.insert(words.end(), {binary, "--snapshot", source.snapshot, "BY", "CPUBUSY"});
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    const std::string collecting = "Collecting data for 5 seconds; stay tuned!\n";
    char buffer[65536];
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        const int64_t arrived = nanosOf(CLOCK_MONOTONIC);
        run.out.append(buffer, static_cast<size_t>(got));
        const size_t line = run.out.find(collecting);
        if (run.collectingNs == 0 && line != std::string::npos) run.collectingNs = arrived;
        if (run.reportNs == 0 && line != std::string::npos &&
            run.out.size() > line + collecting.size())
            run.reportNs = arrived;
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// % CPU of the report's row of pid, NAN when it has none.
double reportedBusy(const std::string &report, pid_t pid) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 52 && isRowOf(line, pid))
            return std::stod(line.substr(46, 7));  // the host's columns
    return NAN;
}

// The figure shown for child agrees, within tolerance percentage points,
// with its own shares over the instants where the program can have read it.
void expectAsMeasured(const Measurement &run, const Child &child, double tolerance) {
    constexpr int64_t INTERVAL_NS = 5'000'000'000;
    constexpr int64_t STEP_NS = 2'000'000;
    const double shown = reportedBusy(run.out, child.pid);
    const auto [least, most] =
        child.sharesOver(run.startNs, run.collectingNs, INTERVAL_NS, run.reportNs, STEP_NS);
    EXPECT_GE(shown, least - tolerance) << "child burning " << child.percent << " %: own shares "
                                        << least << " to " << most << "\n" << run.out;
    EXPECT_LE(shown, most + tolerance) << "child burning " << child.percent << " %: own shares "
                                       << least << " to " << most << "\n" << run.out;
}

// The same measurement through either source of the host's snapshot, and
// as a user for whom auto falls back to /proc.
class BusyAccuracy : public ::testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        platform::host::TaskIterator tasks;
        if (GetParam().snapshot == "bpf" && !tasks.load())
            GTEST_SKIP() << "no task iterator: " << tasks.why();
        if (GetParam().unprivileged && (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0))
            GTEST_SKIP() << "another user needs root and setpriv";
    }
};

INSTANTIATE_TEST_SUITE_P(Snapshot, BusyAccuracy,
                         ::testing::Values(Source{"proc", false}, Source{"bpf", false},
                                           Source{"auto", true}),
                         [](const ::testing::TestParamInfo<Source> &info) {
                             return info.param.snapshot + (info.param.unprivileged ? "_unprivileged" : "");
                         });

TEST_P(BusyAccuracy, EachChildAsItMeasuredItself) {
    std::vector<Child> children{{100}, {50}};
    for (Child &child : children) start(child);
    // Let each child settle into its turns before the measurement.
    ::usleep(300'000);
    const Measurement run = measureBusy(GetParam());
    ::usleep(50'000);  // the logs cover the end of the interval
    for (Child &child : children) end(child);

    ASSERT_EQ(run.exitStatus, 0) << run.out;
    ASSERT_NE(run.collectingNs, 0) << run.out;
    ASSERT_NE(run.reportNs, 0) << run.out;
    for (const Child &child : children) expectAsMeasured(run, child, 0.5);
    for (Child &child : children) ::munmap(child.log, sizeof(ClockLog));
}

// Children that sleep until they are killed; each also ends with this process.
std::vector<pid_t> startIdle(int count) {
    std::vector<pid_t> pids;
    const pid_t parent = ::getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            for (;;) ::pause();
        }
        pids.push_back(pid);
    }
    return pids;
}

void endIdle(const std::vector<pid_t> &pids) {
    for (const pid_t pid : pids) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids) ::waitpid(pid, nullptr, 0);
}

// A process that burns one processor is shown at no more than 100.00 % (and
// the kernel's step of its clock over the interval), also when a pass takes
// long, and as it measured itself.
TEST_P(BusyAccuracy, ABurningChildAmongThreeThousandIdleOnes) {
    const std::vector<pid_t> idle = startIdle(3000);
    if (idle.size() < 3000u) {
        endIdle(idle);
        GTEST_SKIP() << "this user may not start 3000 more processes here";
    }
    std::vector<Child> children{{100}};
    for (Child &child : children) start(child);
    ::usleep(300'000);
    const int64_t step = busytest::cpuClockStepMicros(children[0].pid);
    const Measurement run = measureBusy(GetParam());
    ::usleep(50'000);
    for (Child &child : children) end(child);
    endIdle(idle);

    // The table full in either pass: other work of the machine may start
    // processes meanwhile.
    if (run.exitStatus == 1 && run.reportNs == 0)
        GTEST_SKIP() << "with 3000 more, this machine has more processes than the program holds";
    ASSERT_EQ(run.exitStatus, 0) << run.out;
    ASSERT_NE(run.reportNs, 0) << run.out;
    const Child &child = children[0];
    EXPECT_LE(reportedBusy(run.out, child.pid), busytest::mostShownForOneProcessor(step, 5'000'000))
        << "clock step " << step << " us\n" << run.out;
    expectAsMeasured(run, child, 0.3);
    ::munmap(child.log, sizeof(ClockLog));
}

}  // namespace
