// A recording of this machine replays as the run that made it: the same
// report, byte for byte, with children whose part is known: one that burns
// a processor, one that sleeps, one that ends and one that starts between
// the two passes of a measurement.
#include "live_run.h"
#include "tests/support/program_run.h"
#include "tests/support/report_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/sched.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The state letter of /proc/PID/stat; 0 where it cannot be read.
char stateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : 0;
}

// A child that has the PID wanted where the test may choose it (a
// privileged test, the PID free), and any other PID where it may not.
pid_t forkWithPid(pid_t wanted) {
    if (wanted > 0) {
        clone_args args{};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<uintptr_t>(&wanted);
        args.set_tid_size = 1;
        const long pid = ::syscall(SYS_clone3, &args, sizeof args);
        if (pid >= 0) return static_cast<pid_t>(pid);
    }
    return ::fork();
}

// A child of the test, named so that a failure shows which one it is. It
// has its name when the constructor returns: a pass made before the child
// renamed itself would record the test's name. A sleeping child is asleep
// by then too: the few instructions between its naming and its sleep, run
// late on a loaded machine, would be CPU time used in the interval.
class Child {
public:
    enum Kind { burning, sleeping, spawning };

    Child(const char *name, Kind kind, pid_t wanted = 0) {
        int named[2];
        if (::pipe2(named, O_CLOEXEC) != 0) return;
        pid_ = forkWithPid(wanted);
        if (pid_ != 0) {
            ::close(named[1]);
            char byte;
            while (::read(named[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::close(named[0]);
            if (kind == sleeping) waitUntilAsleep();
            return;
        }
        ::prctl(PR_SET_NAME, name);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        (void)!::write(named[1], "n", 1);
        ::close(named[1]);
        if (kind == sleeping)
            for (;;) ::pause();
        // Short-lived children, one after the other: processes that come
        // and go between the passes of a cycle.
        if (kind == spawning)
            for (;;) {
                const pid_t child = ::fork();
                if (child == 0) {
                    ::usleep(300'000);
                    ::_exit(0);
                }
                if (child > 0) ::waitpid(child, nullptr, 0);
                ::usleep(200'000);
            }
        // The lowest priority: the processors stay with the tests beside it.
        ::setpriority(PRIO_PROCESS, 0, 19);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    ~Child() { end(); }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }

private:
    // Nothing but the pause puts it to sleep after it is named.
    void waitUntilAsleep() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (stateOf(pid_) != 'S' && std::chrono::steady_clock::now() < deadline)
            ::usleep(1'000);
    }

    pid_t pid_ = -1;
};

// The recorded run's report as a replay must show it: a '"', which a system
// file cannot carry, shows as '?'.
std::string asReplayed(std::string report) {
    std::replace(report.begin(), report.end(), '"', '?');
    return report;
}

// The process lines of the recording whose PIN is pid: two where the PIN of
// a process that went between the passes was taken by one that came.
std::vector<std::string> processLines(const std::string &file, pid_t pid) {
    std::istringstream in(file);
    const std::string field = " pin=" + std::to_string(pid) + " ";
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("process ") && line.find(field) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// The process line of the recording whose PIN is pid and whose name is name.
std::string processLine(const std::string &file, pid_t pid, const std::string &name) {
    for (const std::string &line : processLines(file, pid))
        if (line.find(" name=" + name + " ") != std::string::npos) return line;
    return {};
}

// Whether the recording holds a line of the process with this PIN and name
// that ends with suffix, each line of the PIN shown where it does not.
::testing::AssertionResult hasLineEnding(const std::string &file, pid_t pid,
                                         const std::string &name, const std::string &suffix) {
    const std::vector<std::string> lines = processLines(file, pid);
    for (const std::string &line : lines)
        if (line.find(" name=" + name + " ") != std::string::npos && line.ends_with(suffix))
            return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "no line of " << name << " (PIN " << pid << ") ends with '" << suffix << "'";
    for (const std::string &line : lines) failure << "\n" << line;
    return failure;
}

bool hasRow(const std::string &report, pid_t pid) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (isRowOf(line, pid))
            return true;
    return false;
}

void expectSameLines(const std::string &replayed, const std::string &recorded) {
    std::istringstream a(replayed), b(asReplayed(recorded));
    std::string left, right;
    for (int line = 1; std::getline(b, right); ++line) {
        ASSERT_TRUE(static_cast<bool>(std::getline(a, left))) << "line " << line << " missing";
        ASSERT_EQ(left, right) << "line " << line;
    }
    EXPECT_FALSE(static_cast<bool>(std::getline(a, left))) << "an extra line: " << left;
}

TEST(HostRoundTrip, AListingReplaysRowForRow) {
    const std::string dir = temporaryDirectory();
    const std::string path = dir + "/listing.sys";
    Child burner("rec-burner", Child::burning), sleeper("rec-sleeper", Child::sleeping);

    const ProgramRun recorded = runMirador({"--record", path});
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    EXPECT_EQ(recorded.err, "");
    const std::string file = readFile(path);
    EXPECT_NE(processLine(file, burner.pid(), "rec-burner"), "");
    EXPECT_NE(processLine(file, sleeper.pid(), "rec-sleeper"), "");

    const ProgramRun replayed = runMirador({"--system", path});
    ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
    EXPECT_TRUE(hasRow(replayed.out, burner.pid()));
    EXPECT_TRUE(hasRow(replayed.out, sleeper.pid()));
    expectSameLines(replayed.out, recorded.out);
}

TEST(HostRoundTrip, AMeasurementReplaysRowForRowWithItsBusyFigures) {
    const std::string dir = temporaryDirectory();
    const std::string path = dir + "/measurement.sys";
    Child burner("rec-burner", Child::burning), sleeper("rec-sleeper", Child::sleeping);
    Child ending("rec-ending", Child::sleeping);

    LiveRun live(Launch({"--record", path, "BY", "CPUBUSY"}));
    // The first pass is made; the interval has begun.
    ASSERT_TRUE(live.waitFor("stay tuned!\n", 120));
    const pid_t ended = ending.pid();
    ending.end();
    // Where it can, it takes the PID of the one that ended: the recording
    // then holds two processes of one PIN, and the replay shows only the
    // one that lives.
    Child starting("rec-starting", Child::sleeping, ended);
    const ProgramRun recorded = live.finish();
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    EXPECT_EQ(recorded.err, "");

    const std::string file = readFile(path);
    EXPECT_NE(file.find("\n# Two passes 5 seconds apart"), std::string::npos) << file;
    const std::string burnerLine = processLine(file, burner.pid(), "rec-burner");
    EXPECT_NE(burnerLine.find(" busy="), std::string::npos) << file;
    const std::string sleeperLine = processLine(file, sleeper.pid(), "rec-sleeper");
    EXPECT_NE(sleeperLine, "") << file;
    EXPECT_EQ(sleeperLine.find(" busy="), std::string::npos) << sleeperLine;
    EXPECT_TRUE(hasLineEnding(file, ended, "rec-ending", " until=5"));
    EXPECT_TRUE(hasLineEnding(file, starting.pid(), "rec-starting", " from=5"));
    if (starting.pid() == ended) {
        EXPECT_EQ(processLines(file, ended).size(), 2u);
    }

    const ProgramRun replayed = runMirador({"--system", path, "BY", "CPUBUSY"});
    ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
    // Only processes that were busy are rows of a measurement: the burner is.
    EXPECT_TRUE(hasRow(recorded.out, burner.pid()));
    expectSameLines(replayed.out, recorded.out);
}

// A cycle recorded on this machine, stopped as a service manager stops it,
// replays every report, and every JSON line, of the recorded run.
TEST(HostRoundTrip, ACycleReplaysEveryReportAndEveryJsonLine) {
    const std::string dir = temporaryDirectory();
    Child burner("rec-burner", Child::burning), sleeper("rec-sleeper", Child::sleeping);
    Child spawner("rec-spawner", Child::spawning);
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "text");
        const std::string recording = dir + (json ? "/json.sys" : "/text.sys");
        auto words = [&](const std::string &out) {
            std::vector<std::string> w = {"--out", out, "BY", "CPUBUSY", "CYCLE", "1"};
            if (json) w.insert(w.begin(), {"--format", "json"});
            return w;
        };
        // One report a line of its own in JSON, a footer a report in text.
        const std::string reportEnd = json ? "\n" : "Total number of processes: ";
        std::vector<std::string> recordWords = words(dir + "/recorded.out");
        recordWords.insert(recordWords.begin(), {"--record", recording});
        LiveRun live{Launch(recordWords)};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (occurrences(readFile(dir + "/recorded.out"), reportEnd) < 4 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(100'000);
        ::kill(live.pid(), SIGTERM);
        const ProgramRun stopped = live.finish();
        EXPECT_EQ(stopped.signal, SIGTERM) << stopped.err;
        const std::string written = readFile(dir + "/recorded.out");
        const std::string recorded = json ? written : asReplayed(written);
        ASSERT_GE(occurrences(recorded, reportEnd), 4u);
        const std::string file = readFile(recording);
        EXPECT_NE(file.find("\ng "), std::string::npos) << "no process went";
        EXPECT_NE(file.find("\nr "), std::string::npos) << "no reading";

        std::vector<std::string> replayWords = words(dir + "/replayed.out");
        replayWords.insert(replayWords.begin(), {"--system", recording});
        const ProgramRun replay = runMirador(Launch(replayWords));
        ASSERT_EQ(replay.exitStatus, 0) << replay.err;
        EXPECT_EQ(replay.err, "");
        const std::string replayed = readFile(dir + "/replayed.out");
        // A stop that came between a pass's block and its report leaves the
        // replay one report more.
        size_t differ = 0;
        while (differ < recorded.size() && differ < replayed.size() &&
               recorded[differ] == replayed[differ])
            ++differ;
        ASSERT_TRUE(replayed.starts_with(recorded))
            << "from byte " << differ << ": " << replayed.substr(differ, 300) << "\n----\n"
            << recorded.substr(differ, 300);
        EXPECT_LE(occurrences(replayed.substr(recorded.size()), reportEnd), 1u);
        if (!json) {
            EXPECT_TRUE(hasRow(recorded, burner.pid()));
        }
        ::unlink((dir + "/recorded.out").c_str());
        ::unlink((dir + "/replayed.out").c_str());
    }
}

}  // namespace
