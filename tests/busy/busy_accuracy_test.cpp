// The busy figure of a real process is the share of one processor that the
// process itself measured over the same interval: children burn a known
// share (all of a processor, and about half of one by burning and sleeping
// in turns), each keeps a log of its own CPU clock against the monotonic
// clock, and `mirador BY CPUBUSY` must agree with each log within 0.5
// percentage points.
//
// The program samples once before it writes "Collecting data ..." and once
// 5 seconds later, just before its report: the interval is taken from the
// arrival of that line to the arrival of the report, and each child's CPU
// time over it is read from the child's log. Nothing here is timed: a slow
// machine gives the children other shares, and the program must still see
// the same shares as they do.
#include <gtest/gtest.h>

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
#include <sys/mman.h>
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

    // The child's CPU time at a monotonic instant, between two entries of
    // its log; NAN outside the log.
    double cpuNsAt(int64_t wallNs) const {
        const int32_t count = log->count.load(std::memory_order_acquire);
        for (int32_t i = 1; i < count; ++i) {
            const ClockReading &a = log->readings[i - 1], &b = log->readings[i];
            if (wallNs < a.wallNs || wallNs > b.wallNs) continue;
            const double part =
                b.wallNs == a.wallNs ? 0.0 : double(wallNs - a.wallNs) / double(b.wallNs - a.wallNs);
            return double(a.cpuNs) + part * double(b.cpuNs - a.cpuNs);
        }
        return NAN;
    }

    // Percent of one processor over [from, to].
    double shareOver(int64_t from, int64_t to) const {
        return 100.0 * (cpuNsAt(to) - cpuNsAt(from)) / double(to - from);
    }

    double shareOverLife() const {
        const int32_t count = log->count.load(std::memory_order_acquire);
        return shareOver(log->readings[0].wallNs, log->readings[count - 1].wallNs);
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
    int64_t collectingNs = 0;
    int64_t reportNs = 0;
};

Measurement measureBusy() {
    Measurement run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char binary[] = MIRADOR_BINARY;
    char by[] = "BY", key[] = "CPUBUSY";
    char *argv[] = {binary, by, key, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, binary, &actions, nullptr, argv, environ);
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
    const std::string field = "," + std::to_string(pid);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 40 && line.compare(3, field.size(), field) == 0 &&
            !std::isdigit(static_cast<unsigned char>(line[3 + field.size()])))
            return std::stod(line.substr(34, 7));
    return NAN;
}

TEST(BusyAccuracy, EachChildAsItMeasuredItself) {
    std::vector<Child> children{{100}, {50}};
    for (Child &child : children) start(child);
    // Let each child settle into its turns before the measurement.
    ::usleep(300'000);
    const Measurement run = measureBusy();
    ::usleep(50'000);  // the logs cover the end of the interval
    for (Child &child : children) end(child);

    ASSERT_EQ(run.exitStatus, 0) << run.out;
    ASSERT_NE(run.collectingNs, 0) << run.out;
    ASSERT_NE(run.reportNs, 0) << run.out;
    for (const Child &child : children) {
        const double own = child.shareOver(run.collectingNs, run.reportNs);
        const double shown = reportedBusy(run.out, child.pid);
        EXPECT_NEAR(shown, own, 0.5)
            << "child burning " << child.percent << " % (over its life "
            << child.shareOverLife() << " %), interval "
            << double(run.reportNs - run.collectingNs) / 1e9 << " s\n" << run.out;
    }
    for (Child &child : children) ::munmap(child.log, sizeof(ClockLog));
}

}  // namespace
