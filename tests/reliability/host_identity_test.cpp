// What a host process is now, not what it was when first seen: a process
// that runs another program, one that moves to another processor, and a
// name that begins with a backslash, which on Linux is the name's own
// first character and no node.
#include "../record/live_run.h"
#include "../support/program_run.h"
#include "../support/report_text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The burning children yield to every other test running meanwhile.
constexpr int LOWEST_PRIORITY = 19;
// A cycle of one second shows a change within a few screens; the machine
// may be loaded, so the bound is generous.
constexpr int SECONDS_TO_SEE = 30;

std::string commandOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string executableOf(pid_t pid) {
    char path[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// A child of this test that ends with it; prepare runs in it first, and
// act after the byte that go() sends.
class Child {
public:
    Child(void (*prepare)(), void (*act)()) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setpriority(PRIO_PROCESS, 0, LOWEST_PRIORITY);
            if (prepare != nullptr) prepare();
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            // Busy until told, so that every interval lists it.
            for (pollfd wait{go[0], POLLIN, 0}; ::poll(&wait, 1, 0) == 0;) {
            }
            act();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) pid_ = -1;
        ::close(ready[0]);
        go_ = go[1];
    }
    ~Child() {
        ::close(go_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }
    void go() const {
        const char byte = 1;
        if (::write(go_, &byte, 1) != 1) ADD_FAILURE() << "the child did not take the byte";
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
};

[[noreturn]] void burnForever() {
    volatile unsigned spin = 0;
    for (;;) spin = spin + 1;
}

void runBusyShell() {
    ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char *>(nullptr));
}

// One JSON line an interval, of the processes that used a processor.
LiveRun busyLog() { return LiveRun(Launch{{"--format", "json", "by", "cpubusy", "cycle", "1"}}); }

ProgramRun stop(LiveRun &run) {
    ::kill(run.pid(), SIGTERM);
    return run.finish();
}

std::string processStart(int cpu, pid_t pid) {
    return "{\"cpu\":" + std::to_string(cpu) + ",\"pin\":" + std::to_string(pid) + ",";
}

std::string nameAndProgram(pid_t pid, const std::string &name, const std::string &program) {
    return ",\"pin\":" + std::to_string(pid) + ",\"name\":\"" + name + "\",\"program\":\"" +
           program + "\"";
}

// A child seen first as this test's copy, which then runs the shell: the
// intervals after show the shell's name and program.
TEST(HostIdentity, AProcessThatRunsAnotherProgramIsShownAsThatProgram) {
    const Child child(nullptr, runBusyShell);
    ASSERT_GT(child.pid(), 0);
    const std::string before = commandOf(child.pid());
    LiveRun run = busyLog();
    const std::string firstSeen = ",\"pin\":" + std::to_string(child.pid()) + ",\"name\":\"" + before + "\"";
    ASSERT_TRUE(run.waitFor(firstSeen, SECONDS_TO_SEE)) << "the child, as first seen";

    child.go();
    for (int tries = 0; tries < 5000 && commandOf(child.pid()) != "sh"; ++tries) ::usleep(1000);
    ASSERT_EQ(commandOf(child.pid()), "sh");
    const std::string shell = executableOf(child.pid());
    EXPECT_TRUE(run.waitFor(nameAndProgram(child.pid(), "sh", shell), SECONDS_TO_SEE))
        << "the child after its exec, as " << shell;
    stop(run);
}

// Two processors this test may use, or fewer when it has only one.
std::vector<int> twoProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> found;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return found;
    for (int cpu = 0; cpu < CPU_SETSIZE && found.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) found.push_back(cpu);
    return found;
}

bool pinTo(pid_t pid, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::sched_setaffinity(pid, sizeof one, &one) == 0;
}

int firstProcessor = -1;
void onTheFirstProcessor() {
    if (!pinTo(0, firstProcessor)) ::_exit(1);
}

TEST(HostIdentity, AProcessThatMovesIsShownOnTheProcessorItLastRanOn) {
    const std::vector<int> processors = twoProcessors();
    if (processors.size() < 2) GTEST_SKIP() << "this test may use only one processor";
    firstProcessor = processors[0];
    const Child child(onTheFirstProcessor, burnForever);
    ASSERT_GT(child.pid(), 0);
    LiveRun run = busyLog();
    ASSERT_TRUE(run.waitFor(processStart(processors[0], child.pid()), SECONDS_TO_SEE))
        << "the child on processor " << processors[0];

    ASSERT_TRUE(pinTo(child.pid(), processors[1]));
    EXPECT_TRUE(run.waitFor(processStart(processors[1], child.pid()), SECONDS_TO_SEE))
        << "the child moved to processor " << processors[1];
    stop(run);
}

const char *ownName = "";
void named() { ::prctl(PR_SET_NAME, ownName); }

// On Linux a command may call itself "\foo": no name of the host carries a
// node, so the Name column shows each one whole.
TEST(HostIdentity, ANameThatBeginsWithABackslashIsShownWhole) {
    for (const char *name : {"\\foo", "\\a.$b", "\\"}) {
        SCOPED_TRACE(name);
        ownName = name;
        const Child child(named, [] { ::pause(); });
        ASSERT_GT(child.pid(), 0);
        child.go();
        const ProgramRun run = runMirador({});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<std::string> rows = rowsOf(run.out, child.pid());
        ASSERT_EQ(rows.size(), 1u) << run.out;
        const std::string pin = std::to_string(child.pid());
        const std::string afterPin = rows[0].substr(rows[0].find("," + pin) + 1 + pin.size());
        EXPECT_EQ(afterPin.substr(afterPin.find_first_not_of(' '), std::string(name).size()),
                  name)
            << rows[0];
    }
}

}  // namespace
