// The program's own priority on the host: it raises itself only when it
// runs as it was given, at nice 0 under the normal policy, and keeps a nice
// or a policy that whoever started it chose.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sched.h>
#include <unistd.h>

namespace {

struct Scheduling {
    int nice = 0;
    int policy = -1;
};

// Fields 19 (nice) and 41 (policy) of /proc/PID/stat.
Scheduling schedulingOf(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    Scheduling scheduling;
    for (int number = 3; fields >> field; ++number) {
        if (number == 19) scheduling.nice = std::stoi(field);
        if (number == 41) scheduling.policy = std::stoi(field);
    }
    return scheduling;
}

// Reads the pipe until text has come (or it closes, or a minute passes).
bool readUntil(int fd, const std::string &text, std::string &seen) {
    char buffer[4096];
    for (int waits = 0; seen.find(text) == std::string::npos && waits < 600; ++waits) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return false;
        seen.append(buffer, static_cast<size_t>(got));
    }
    return seen.find(text) != std::string::npos;
}

TEST(OwnPriority, RaisedOnlyFromNiceZeroUnderTheNormalPolicy) {
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const int ourPolicy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    const bool mayRaise = ::geteuid() == 0 && ours == 0 && ourPolicy == SCHED_OTHER;
    const struct {
        std::vector<std::string> wrapper;
        int nice;
        int policy;
    } cases[] = {
        {{}, mayRaise ? -20 : ours, ourPolicy},
        {{"/usr/bin/nice", "-n", "10"}, std::min(ours + 10, 19), ourPolicy},
        {{"/usr/bin/chrt", "--batch", "0"}, ours, SCHED_BATCH},
    };
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    ASSERT_GE(devNull, 0);
    // A measurement has set its priority when it says that it collects.
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.wrapper));
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        Launch launch({"by", "cpubusy"});
        launch.wrapper = c.wrapper;
        const pid_t pid = startMirador(launch, devNull, out[1], devNull);
        ::close(out[1]);
        std::string seen;
        const bool collecting = readUntil(out[0], "stay tuned!", seen);
        const Scheduling scheduling = schedulingOf(pid);
        ::kill(pid, SIGTERM);
        ::close(out[0]);
        waitForEnd(pid, 60);
        ASSERT_TRUE(collecting) << seen;
        EXPECT_EQ(scheduling.nice, c.nice);
        EXPECT_EQ(scheduling.policy, c.policy);
    }
    ::close(devNull);
}

}  // namespace
