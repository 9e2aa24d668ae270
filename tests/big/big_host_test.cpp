// This machine with more processes than the design's tables held (9000): a
// listing shows every one of them once, and its footer counts its rows.
#include "../support/program_run.h"
#include "../support/report_text.h"
#include "platform/host/process_snapshot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <set>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int DESIGN_CAPACITY = 9000;
// Processes beyond 9000 in all, so that the listing is past the old limit
// even when some of the machine's own end meanwhile.
constexpr int MARGIN = 200;
// A process for each child's own stack: enough for the few calls it makes.
constexpr size_t CHILD_STACK = 16 * 1024;

int processCount() {
    int count = 0;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) return -1;
    while (const dirent *entry = ::readdir(proc))
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') ++count;
    ::closedir(proc);
    return count;
}

long pidMax() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long value = 0;
    in >> value;
    return value;
}

// A child that shares this process's memory (so that thousands of them cost
// a kernel task each and no copy of the test) and waits to be killed. It
// makes raw system calls only, on a stack of its own.
__attribute__((no_sanitize("address", "undefined"))) int idle(void *) {
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    for (;;) ::syscall(SYS_pause);
    return 0;
}

// Many idle children, killed and reaped when the object goes.
class ManyIdleChildren {
public:
    explicit ManyIdleChildren(int count) : bytes_(static_cast<size_t>(count) * CHILD_STACK) {
        void *stacks = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (stacks == MAP_FAILED) return;
        stacks_ = static_cast<char *>(stacks);
        for (int i = 0; i < count; ++i) {
            char *top = stacks_ + static_cast<size_t>(i + 1) * CHILD_STACK;
            const pid_t pid = ::clone(idle, top, CLONE_VM | SIGCHLD, nullptr);
            if (pid < 0) break;
            pids_.push_back(pid);
        }
    }
    ~ManyIdleChildren() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
        if (stacks_ != nullptr) ::munmap(stacks_, bytes_);
    }
    ManyIdleChildren(const ManyIdleChildren &) = delete;
    ManyIdleChildren &operator=(const ManyIdleChildren &) = delete;

    const std::vector<pid_t> &pids() const { return pids_; }

private:
    size_t bytes_;
    char *stacks_ = nullptr;
    std::vector<pid_t> pids_;
};

// The number after "Total number of processes: ", -1 without a footer.
long footerCount(const std::string &report) {
    constexpr std::string_view TOTAL = "Total number of processes: ";
    const size_t at = report.rfind(TOTAL);
    if (at == std::string::npos) return -1;
    return std::strtol(report.c_str() + at + TOTAL.size(), nullptr, 10);
}

// The PIN of a row: the digits after the comma that follows the processor.
pid_t pinOf(const std::string &row) {
    const size_t comma = row.find(',');
    if (comma == std::string::npos) return -1;
    return static_cast<pid_t>(std::strtol(row.c_str() + comma + 1, nullptr, 10));
}

TEST(BigHost, EveryProcessOfMoreThanNineThousandIsListedOnce) {
    const int already = processCount();
    ASSERT_GT(already, 0);
    const int wanted = std::max(0, DESIGN_CAPACITY + MARGIN - already);
    // Room for them and for everyone else's work on this machine.
    if (pidMax() < 2L * (already + wanted))
        GTEST_SKIP() << "pid_max " << pidMax() << " is too small for " << already + wanted
                     << " processes";
    rlimit processes{};
    if (::getrlimit(RLIMIT_NPROC, &processes) == 0 && ::geteuid() != 0 &&
        processes.rlim_cur != RLIM_INFINITY && processes.rlim_cur < rlim_t(already + wanted))
        GTEST_SKIP() << "this user may not start " << wanted << " processes";

    const ManyIdleChildren children(wanted);
    if (static_cast<int>(children.pids().size()) < wanted)
        GTEST_SKIP() << "only " << children.pids().size() << " of " << wanted
                     << " children could be started";

    const ProgramRun run = runMirador({});
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // Every row after the title and the headings, up to the footer.
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 3u);
    std::map<pid_t, int> rowsOfPin;
    for (size_t k = 2; k + 1 < lines.size(); ++k) ++rowsOfPin[pinOf(lines[k])];
    const long total = footerCount(run.out);
    EXPECT_EQ(total, static_cast<long>(lines.size()) - 3);
    EXPECT_GT(total, DESIGN_CAPACITY);
    for (const pid_t pid : children.pids()) {
        const auto found = rowsOfPin.find(pid);
        ASSERT_NE(found, rowsOfPin.end()) << "PID " << pid << " is not listed";
        EXPECT_EQ(found->second, 1) << "PID " << pid;
    }

    // A snapshot of the host taken on its own, with no backend installed
    // (as a test of the host's takes it), holds them all too.
    platform::host::ProcessSnapshot snapshot;
    ASSERT_TRUE(snapshot.take());
    std::set<pid_t> taken;
    for (int16_t cpu = 0; cpu < snapshot.processors(); ++cpu) {
        int32_t next = 0;
        for (int32_t pin = 0; pin != -1; pin = next) {
            const platform::host::SnapshotEntry *entry = snapshot.find(cpu, pin, next);
            if (entry == nullptr) break;
            taken.insert(entry->pid);
        }
    }
    for (const pid_t pid : children.pids()) ASSERT_EQ(taken.count(pid), 1u) << "PID " << pid;
}

}  // namespace
