// The host's process table where it is not what it seems: a /proc whose
// PIDs belong to another namespace than the program's, and a /proc that
// cannot be read at all.
#include "../support/program_run.h"
#include "../support/report_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The listing's row of pid, empty when there is none.
std::string rowOf(const std::string &report, pid_t pid) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 65 && isRowOf(line, pid))
            return line;
    return {};
}

// The CPU Time of a host start-time row (DD:hh:mm:ss.ffffff in columns 46 to 63)
// in microseconds.
int64_t cpuTimeOf(const std::string &row) {
    const std::string text = row.substr(46, 18);
    const auto number = [&](size_t at, size_t length) {
        return std::strtoll(text.substr(at, length).c_str(), nullptr, 10);
    };
    return (((number(0, 2) * 24 + number(3, 2)) * 60 + number(6, 2)) * 60 + number(9, 2)) *
               1'000'000 +
           number(12, 6);
}

int64_t totalOf(const std::string &report) {
    const std::string key = "Total number of processes: ";
    const size_t at = report.rfind(key);
    return at == std::string::npos ? -1 : std::strtoll(report.c_str() + at + key.size(), nullptr, 10);
}

// The PINs of the listing's rows.
std::set<pid_t> pinsListed(const std::string &report) {
    std::set<pid_t> pins;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 65 && line[3] == ',' && std::isdigit(static_cast<unsigned char>(line[4])))
            pins.insert(static_cast<pid_t>(std::strtol(line.c_str() + 4, nullptr, 10)));
    return pins;
}

// Every process of /proc now, with its start time (the stat line's 22nd
// field, in clock ticks since boot): the same PID and start time later is
// the same process, which lived all the while.
std::map<pid_t, std::string> livingProcesses() {
    std::map<pid_t, std::string> living;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        for (int number = 3; number <= 22 && fields >> field; ++number) {
        }
        living[static_cast<pid_t>(std::stol(name))] = field;
    }
    return living;
}

// The state letter of /proc/PID/stat; 0 when it cannot be read.
char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// A child that burns a third of a second of its processor time and then
// sleeps until it is ended, so that its CPU time stays as it is.
class SettledChild {
public:
    SettledChild() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpriority(PRIO_PROCESS, 0, 19);  // the processors stay with the tests beside it
            timespec used{};
            do ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            while (used.tv_sec == 0 && used.tv_nsec < 333'000'000);
            [[maybe_unused]] const ssize_t written = ::write(ready[1], "r", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(ready[0], &byte, 1);
        ::close(ready[0]);
        // Asleep is in its pause, which it never leaves: its CPU time is
        // final. (A loaded machine may keep it from getting there for long.)
        for (char state = stateOf(pid_); state != 'S' && state != 0; state = stateOf(pid_))
            ::usleep(1'000);
    }
    ~SettledChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // Its CPU clock, read from here.
    int64_t cpuMicros() const {
        clockid_t clock = 0;
        timespec used{};
        if (::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
            return -1;
        return int64_t{used.tv_sec} * 1'000'000 + used.tv_nsec / 1000;
    }

private:
    pid_t pid_ = -1;
};

// A new PID namespace that keeps this one's /proc: every PID that /proc
// lists names another process, or none, in the program's own namespace.
TEST(ProcessTable, ANamespaceThatDoesNotMatchProcListsEveryProcessWithItsOwnTime) {
    std::vector<std::string> wrapper{"/usr/bin/unshare", "--pid", "--fork"};
    if (::geteuid() != 0) wrapper.insert(wrapper.begin() + 1, "-r");  // in a user namespace
    if (::access(wrapper[0].c_str(), X_OK) != 0) GTEST_SKIP() << "no unshare";
    Launch probe;
    probe.wrapper = wrapper;
    probe.arguments = {"-help"};
    if (const ProgramRun run = runMirador(probe); run.exitStatus != 0)
        GTEST_SKIP() << "a new PID namespace may not be made here: " << run.err;

    const SettledChild child;
    const int64_t own = child.cpuMicros();
    ASSERT_GT(own, 300'000);
    const ProgramRun plain = runMirador({});
    Launch namespaced;
    namespaced.wrapper = wrapper;
    const std::map<pid_t, std::string> before = livingProcesses();
    const ProgramRun inside = runMirador(namespaced);
    const std::map<pid_t, std::string> after = livingProcesses();
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    ASSERT_EQ(inside.exitStatus, 0) << inside.err;

    // Where the PIDs are the program's own, the CPU clock: exact.
    const std::string plainRow = rowOf(plain.out, child.pid());
    ASSERT_FALSE(plainRow.empty()) << plain.out;
    EXPECT_EQ(cpuTimeOf(plainRow), own) << plainRow;
    // Where they are not, the kernel's ticks of the same stat line: the
    // child's own figure, to a tick (and the tick the kernel may round by).
    const std::string insideRow = rowOf(inside.out, child.pid());
    ASSERT_FALSE(insideRow.empty()) << inside.out;
    const int64_t tick = 1'000'000 / ::sysconf(_SC_CLK_TCK);
    EXPECT_NEAR(double(cpuTimeOf(insideRow)), double(own), double(2 * tick)) << insideRow;
    EXPECT_FALSE(rowOf(inside.out, ::getpid()).empty());
    // Not one process is dropped for it: every one that lived from before
    // the run to after it (the same PID and start time) is listed; others
    // come and go meanwhile.
    const std::set<pid_t> listed = pinsListed(inside.out);
    std::vector<pid_t> dropped;
    for (const auto &[pid, started] : before)
        if (const auto later = after.find(pid); later != after.end() && later->second == started)
            if (listed.count(pid) == 0) dropped.push_back(pid);
    EXPECT_TRUE(dropped.empty()) << dropped.size() << " not listed, the first PID " << dropped[0];
    EXPECT_EQ(totalOf(inside.out), static_cast<int64_t>(listed.size()));
}

TEST(ProcessTable, AProcThatCannotBeReadIsAnAbnormalStopThatSaysSo) {
    // With the three standard files and /proc open, no descriptor is left
    // for a process's files. (A sanitizer's own checks need descriptors too.)
#if !defined(__SANITIZE_ADDRESS__)
    Launch starved;
    starved.openFileLimit = 4;
    const ProgramRun run = runMirador(starved);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Can't read the process table: /proc: Too many open files\n");
    EXPECT_EQ(run.out.find("Total number of processes"), std::string::npos) << run.out;
#endif

    // A limit that leaves room for the program's own files still works:
    // the stat files that a later pass would keep open give way first.
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{}, std::vector<std::string>{"BY", "CPUBUSY"}}) {
        Launch launch(command);
        launch.openFileLimit = 8;
        const ProgramRun run = runMirador(launch);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_GT(totalOf(run.out), 1) << run.out;
    }
}

}  // namespace
