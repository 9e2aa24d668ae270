// Passes over this machine's real processes.
#include "host_pass.h"
#include "platform/host/host_priorities.h"
#include "platform/host/host_system.h"
#include "platform/host/process_snapshot.h"
#include "platform/host/program_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::ProcessFacts;
using platform::System;

// Counts the processor time of every thread of this process, in microseconds. The division drops
// what is left below one: 1 s and 2,999 ns give 1,000,002.
int64_t ownCpuMicros() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    // The braces widen tv_sec to 64 bits before the multiplication, so the product is never formed
    // in a narrower type.
    return int64_t{used.tv_sec} * 1'000'000 + used.tv_nsec / 1000;
}

// Uses the same unit as cpuTimeReadAt, so the two compare directly.
int64_t monotonicMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// Gives an empty string when the file can't be opened, as for a PID that has gone. Callers compare
// the result and need no check of their own.
std::string commandOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// EXPECT rather than ASSERT, because ASSERT can only return from a void function. Without a match
// the caller gets a placeholder with empty facts, so its own checks go on instead of indexing an
// empty vector. With duplicates the check fails and the first is returned.
SeenProcess theOne(const std::vector<SeenProcess> &pass, pid_t pid) {
    const std::vector<SeenProcess> found = withPin(pass, pid);
    EXPECT_EQ(found.size(), 1u) << "PID " << pid;
    return found.empty() ? SeenProcess{-1, {}, {}} : found[0];
}

TEST(HostPass, FindsThisProcessWithItsNameOwnerAndGrowingCpuTime) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    // The readings nest around the pass: the monotonic clock outermost, the processor clock
    // inside. Whatever the pass reads from either clock must lie between the two readings of that
    // clock, so moving one of them inside the pass would break the bounds checked below.
    const int64_t readableFrom = monotonicMicros();
    const int64_t before = ownCpuMicros();
    const std::vector<SeenProcess> first = onePass(*system);
    const int64_t after = ownCpuMicros();
    const int64_t readableUntil = monotonicMicros();

    const ProcessFacts own = theOne(first, ::getpid()).facts;
    // The kernel writes at most 16 bytes here, terminator included.
    char name[17] = {};
    ::prctl(PR_GET_NAME, name);
    EXPECT_EQ(textOf(own.processName), name);
    EXPECT_EQ(textOf(own.ownerName), ::getpwuid(::geteuid())->pw_name);
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    // The expected path goes through the same cut as the shown one, so the check also holds when
    // the tests are built in a deep directory.
    char shown[platform::host::PROGRAM_PATH_BYTES];
    EXPECT_EQ(textOf(own.programFile),
              std::string(shown, platform::host::cutProgramPath(exe, shown)));
    // Read from the process's own clock while the pass ran.
    EXPECT_GE(own.cpuTime, before);
    EXPECT_LE(own.cpuTime, after);
    // And when it was read, on the monotonic clock.
    EXPECT_GE(own.cpuTimeReadAt, readableFrom);
    EXPECT_LE(own.cpuTimeReadAt, readableUntil);
    EXPECT_LE(own.creationTime, system->now());
    EXPECT_EQ(own.initialPriority, platform::host::priorityOfNice(::getpriority(PRIO_PROCESS, 0)));

    // Burn 50 ms of processor time, and the next pass shows it.
    while (ownCpuMicros() < after + 50'000) {
    }
    // The burn is counted from after, which is no less than own.cpuTime. With after at 7,000 the
    // loop ends at 57,000 or later, so the difference from the first pass is at least 50,000.
    const ProcessFacts later = theOne(onePass(*system), ::getpid()).facts;
    EXPECT_GE(later.cpuTime - own.cpuTime, 50'000);
    EXPECT_EQ(std::memcmp(&later.handle, &own.handle, sizeof own.handle), 0);
}

TEST(HostPass, ReturnsEveryProcessOnceInAscendingPinsPerProcessor) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    // Both rounds use one system, so the second runs where a pass has already been made.
    for (int round = 0; round < 2; ++round) {
        const std::vector<SeenProcess> pass = onePass(*system);
        // The set spans all processors, so a process listed under two of them is caught. The order
        // is checked per processor only, through the map.
        std::set<int32_t> pins;
        std::map<int16_t, int32_t> lastPinOf;
        for (const SeenProcess &process : pass) {
            EXPECT_TRUE(pins.insert(process.facts.pin).second) << "twice: " << process.facts.pin;
            // A processor not met yet compares with -1. If processor 0 gives 5 and 9 and processor
            // 1 then gives 7, that is in order. The count comes first because operator[] would
            // insert a 0 for an absent key.
            EXPECT_GT(process.facts.pin, lastPinOf.count(process.cpu) ? lastPinOf[process.cpu] : -1);
            lastPinOf[process.cpu] = process.facts.pin;
            EXPECT_NE(process.facts.handle.words[0], 0);
        }
        // PID 1 exists in every PID namespace, which makes it a process that a full pass must
        // contain.
        EXPECT_EQ(pins.count(1), 1u);
        EXPECT_GT(pass.size(), 10u);
    }
}

constexpr uid_t NOBODY = 65534;

// Where this test may, the child works as another user.
void asNobody() {
    // Only the effective user changes. The real and saved IDs stay 0.
    if (::geteuid() == 0) [[maybe_unused]] const int changed = ::setresuid(0, NOBODY, 0);
}

TEST(HostPass, AChildIsFoundWhileItLivesAndThenGone) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    // The parent's own user stays as it is, since the hook runs in the child. This value therefore
    // tells which user the child ended up with.
    const bool privileged = ::geteuid() == 0;
    const pid_t child = startChild(asNobody);
    const ProcessFacts seen = theOne(onePass(*system), child).facts;
    // A forked child that runs no other program keeps its parent's command name.
    EXPECT_EQ(textOf(seen.processName), commandOf(::getpid()));
    // Its owner is the user it works as.
    const passwd *owner = ::getpwuid(privileged ? NOBODY : ::geteuid());
    // A user without a passwd entry is expected as its number in text, such as "65534".
    EXPECT_EQ(textOf(seen.ownerName),
              owner != nullptr ? owner->pw_name : std::to_string(privileged ? NOBODY : ::geteuid()));
    endChild(child);
    // The same system has already seen the child, so this also shows that a known process is
    // dropped once it ends.
    EXPECT_TRUE(withPin(onePass(*system), child).empty());
}

TEST(HostPass, ChildStartTimeIsWhenItWasForked) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    const int64_t before = system->now();
    const pid_t child = startChild();
    const int64_t after = system->now();
    const ProcessFacts seen = theOne(onePass(*system), child).facts;
    endChild(child);
    // Start times are kept in clock ticks of 10 ms: at most one tick early.
    EXPECT_GE(seen.creationTime, before - 10'000 - 2'000);
    // The 2,000 microseconds are slack on both sides, in addition to the tick. A fork between
    // 5,000,000 and 5,000,400 may show a start from 4,988,000 to 5,002,400.
    EXPECT_LE(seen.creationTime, after + 2'000);
}

void renameOnSignal(int) { ::prctl(PR_SET_NAME, "renamed"); }

// Runs in the child. Without a handler, SIGUSR1 would end the child instead of renaming it.
void atNiceTen() {
    ::setpriority(PRIO_PROCESS, 0, 10);
    ::signal(SIGUSR1, renameOnSignal);
}

TEST(HostPass, PrioritiesFollowNiceAndAKnownProcessKeepsItsFirstPriorityButNotItsName) {
    const std::unique_ptr<System> system = platform::makeHostSystem();
    const pid_t plain = startChild();
    const pid_t nice10 = startChild(atNiceTen);
    const std::vector<SeenProcess> first = onePass(*system);
    const ProcessFacts plainFacts = theOne(first, plain).facts;
    const ProcessFacts niceFacts = theOne(first, nice10).facts;
    // Read from the kernel rather than taken as nice 0, because the child inherits whatever nice
    // value the tests run at.
    const int16_t plainPriority =
        platform::host::priorityOfNice(::getpriority(PRIO_PROCESS, static_cast<id_t>(plain)));
    EXPECT_EQ(plainFacts.priority, plainPriority);
    EXPECT_EQ(plainFacts.initialPriority, plainPriority);
    // Each nice step lowers the priority by 2 from 150 at nice 0: nice 10 gives 130, and nice 15
    // gives the 120 expected further down.
    EXPECT_EQ(niceFacts.priority, 130);
    EXPECT_EQ(niceFacts.initialPriority, 130);

    // Reniced and renamed after it was first seen: the current priority and
    // the name are read again, the first priority is kept.
    ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(nice10), 15), 0);
    ::kill(nice10, SIGUSR1);
    // The signal is handled at some moment after kill returns, so the new name is awaited for
    // 1,000 tries of at least 1 ms. Passing earlier could still read the old name.
    for (int tries = 0; tries < 1000 && commandOf(nice10) != "renamed"; ++tries) ::usleep(1000);
    ASSERT_EQ(commandOf(nice10), "renamed");
    const ProcessFacts later = theOne(onePass(*system), nice10).facts;
    EXPECT_EQ(later.priority, 120);
    EXPECT_EQ(later.initialPriority, 130);
    EXPECT_EQ(textOf(later.processName), "renamed");
    // PR_SET_NAME changes the command name only. The executable behind the process stays the same.
    EXPECT_EQ(textOf(later.programFile), textOf(niceFacts.programFile));

    // Real time ranks above every nice value, where this user may set it.
    sched_param realTime{};
    realTime.sched_priority = 10;
    // Without the right to set real time the call fails and this part is skipped, not failed.
    if (::sched_setscheduler(plain, SCHED_FIFO, &realTime) == 0) {
        const ProcessFacts fifo = theOne(onePass(*system), plain).facts;
        EXPECT_EQ(fifo.priority, 205);
        EXPECT_EQ(fifo.initialPriority, plainPriority);
    }
    endChild(plain);
    endChild(nice10);
}

void withHostileName() { ::prctl(PR_SET_NAME, "\x1b[2J\a\r\xff\x9b" "x"); }

TEST(HostPass, AnUnprintableNameIsTheKernelsBytesAndLeavesThePlatformPrintable) {
    // The procedure called below takes no system as an argument, so one is installed for the whole
    // process. It outlives this test.
    platform::installSystem(platform::makeHostSystem());
    const pid_t child = startChild(withHostileName);
    const ProcessFacts seen = theOne(onePass(platform::activeSystem()), child).facts;
    EXPECT_EQ(textOf(seen.processName), "\x1b[2J\a\r\xff\x9b" "x");

    // The same process through the procedure the program calls.
    const int16_t attributes[] = {ATTR_PIN, ATTR_PROCESS_NAME};
    int16_t values[98] = {};
    int16_t length = 0, detail = 0;
    int16_t result = GETINFO_OK;
    int32_t pin = 0;
    std::string shown;
    for (int16_t cpu = 0; cpu < PROCESSOR_GETCOUNT_() && shown.empty(); ++cpu) {
        // The loop has no step of its own: the call moves pin on through the pointer, and -1 ends
        // the processor's list. An error also ends it, and the search goes on with the next
        // processor.
        for (pin = 0; pin != -1;) {
            result = PROCESS_GETINFOLIST_(cpu, &pin, nullptr, 0, nullptr, attributes, 2, values,
                                          98, &length, &detail, {}, nullptr, 0, nullptr, 0, {});
            if (result != GETINFO_OK) break;
            int32_t found = 0;
            std::memcpy(&found, values, sizeof found);
            if (found != child) continue;
            int16_t count = 0;
            // The values lie in the order of the attributes: the 32-bit PIN in words 0 and 1, the
            // name's length in bytes in word 2, and the name itself from word 3.
            std::memcpy(&count, values + 2, sizeof count);
            shown.assign(reinterpret_cast<const char *>(values + 3), static_cast<size_t>(count));
            break;
        }
    }
    endChild(child);
    EXPECT_EQ(shown, "?[2J????x");
}

TEST(HostPass, ALongProgramPathKeepsItsEnd) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() /
        ("mirador-host-" + std::to_string(::getpid())) / "a-directory-with-a-long-name" / "bin";
    std::filesystem::create_directories(directory);
    const std::filesystem::path program = directory / "sleeper";
    std::filesystem::copy_file("/bin/sleep", program,
                               std::filesystem::copy_options::overwrite_existing);

    // The pipe closes on a successful exec: then the child runs the copy.
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    // Forked here rather than by startChild, because the child must exec the copy for its program
    // file to have the long path.
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), "sleeper", "60", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(started[1]);
    char byte;
    // A read of 0 means that no write end is left open. The parent's own end has to be closed
    // first, or this read would wait forever.
    ASSERT_EQ(::read(started[0], &byte, 1), 0);
    ::close(started[0]);

    const std::unique_ptr<System> system = platform::makeHostSystem();
    const ProcessFacts seen = theOne(onePass(*system), child).facts;
    endChild(child);
    // Two levels above "bin" is the directory named after this PID, so everything created here
    // goes. It must wait until after the pass: Linux adds " (deleted)" to the link of a running
    // program whose file was removed.
    std::filesystem::remove_all(directory.parent_path().parent_path());
    // The last 33 bytes begin inside the long directory name: the shown part
    // starts at the next '/'.
    EXPECT_EQ(textOf(seen.programFile), ".../bin/sleeper");
}

std::set<int32_t> pinsOf(const platform::host::ProcessSnapshot &snapshot) {
    std::set<int32_t> pins;
    for (int16_t cpu = 0; cpu < snapshot.processors(); ++cpu) {
        int32_t next = 0;
        // find sets next to the PIN to continue from, or -1 after the last. A null entry ends this
        // processor only.
        for (int32_t pin = 0; pin != -1; pin = next) {
            const platform::host::SnapshotEntry *entry = snapshot.find(cpu, pin, next);
            if (entry == nullptr) break;
            pins.insert(entry->pid);
        }
    }
    return pins;
}

TEST(HostPass, SnapshotReadsWholeOnlyTheProcessesItDidNotKnow) {
    platform::host::ProcessSnapshot snapshot;
    snapshot.take();
    // Nothing was known before the first pass, so every process counts as new.
    EXPECT_EQ(snapshot.newInLastPass(), snapshot.size());
    const std::set<int32_t> first = pinsOf(snapshot);
    const pid_t child = startChild();
    snapshot.take();
    const std::set<int32_t> second = pinsOf(snapshot);
    endChild(child);
    EXPECT_EQ(second.count(child), 1u);
    size_t unknown = 0;
    // Counted from the two sets instead of expecting exactly 1, since other processes on this
    // machine may start between the passes.
    for (const int32_t pin : second) unknown += first.count(pin) == 0;
    EXPECT_EQ(static_cast<size_t>(snapshot.newInLastPass()), unknown);
}

// The PIDs whose stat files this process holds open.
std::multiset<pid_t> openStatFiles() {
    // A multiset, so that a stat file held open twice counts twice.
    std::multiset<pid_t> pids;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor that closes during the walk gives an error and an empty target, which the
        // scan below doesn't match.
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        int pid = 0;
        char tail[8] = {};
        // The width of 7 fits tail with its terminator. "/proc/12/stat" matches, while
        // "/proc/12/statm" and "/proc/12/status" scan as well but fail the exact comparison.
        if (std::sscanf(target.c_str(), "/proc/%d/%7s", &pid, tail) == 2 &&
            std::string(tail) == "stat")
            pids.insert(pid);
    }
    return pids;
}

TEST(HostPass, KeptStatFilesCloseWhenTheirProcessesEnd) {
    // A system that an earlier test installed may hold stat files of its
    // own: only what this snapshot adds is counted.
    const size_t othersOpen = openStatFiles().size();
    {
        // Lives in a block of its own, so that the count after the block shows that its destructor
        // closes what it still holds.
        platform::host::ProcessSnapshot snapshot;
        std::vector<pid_t> children;
        for (int i = 0; i < 40; ++i) children.push_back(startChild());
        // Met once, as by a listing: nothing is kept open.
        snapshot.take();
        std::multiset<pid_t> open = openStatFiles();
        for (const pid_t child : children) EXPECT_EQ(open.count(child), 0u) << child;
        // Met again: kept for the passes that follow.
        snapshot.take();
        open = openStatFiles();
        for (const pid_t child : children) EXPECT_EQ(open.count(child), 1u) << child;

        for (const pid_t child : children) endChild(child);
        snapshot.take();
        open = openStatFiles();
        for (const pid_t child : children) EXPECT_EQ(open.count(child), 0u) << child;
        // At most one open file for each process in the snapshot, besides those that were open
        // before.
        EXPECT_LE(open.size(), othersOpen + static_cast<size_t>(snapshot.size()));
    }
    EXPECT_EQ(openStatFiles().size(), othersOpen);
}

// A process at nice 0 under SCHED_OTHER takes the nice of the priority it
// asks for; one started at another nice keeps it, whatever it asks for.
TEST(HostPass, OwnPriorityBecomesNiceFromNiceZeroOnly) {
    errno = 0;
    const int ours = ::getpriority(PRIO_PROCESS, 0);
    // From nice 0 the result is (150 - priority) / 2, rounded up and held within -20 to 19: 131
    // gives 9.5 and so 10, 129 gives 10.5 and so 11, 0 would give 75 and becomes 19, and 199 would
    // give -24.5 and becomes -20. The last two rows start at another nice value and keep it.
    const struct {
        int startNice;  // the child's nice before it asks (at least ours)
        int16_t priority;
        int nice;  // what it has after
    } cases[] = {{0, 150, 0}, {0, 130, 10}, {0, 131, 10}, {0, 129, 11}, {0, 112, 19},
                 {0, 0, 19},  {0, 199, -20}, {10, 199, 10}, {5, 112, 5}};
    for (const auto &c : cases) {
        // Starting below the nice value of the tests would take privileges. Run at nice 5, only
        // the rows that start at 10 and 5 remain.
        if (c.startNice < ours) continue;
        SCOPED_TRACE(::testing::Message() << "nice " << c.startNice << ", priority " << c.priority);
        // In a child, so that this process keeps its own nice value.
        const pid_t child = ::fork();
        // The child reports by exit status, since a failed check in it wouldn't reach the parent's
        // results: 0 is as expected, 1 a wrong outcome, 2 a start value that couldn't be set.
        // _exit keeps it from running the parent's exit handlers.
        if (child == 0) {
            if (::setpriority(PRIO_PROCESS, 0, c.startNice) != 0) ::_exit(2);
            const std::unique_ptr<System> system = platform::makeHostSystem();
            // Two outcomes pass: success with exactly the expected nice value, or FERR_SECURITY
            // where the nice value had to fall and has stayed as it was. For priority 199 from
            // nice 0, an unprivileged child passes with the error and nice still 0.
            const int16_t error = system->setOwnPriority(c.priority);
            const int now = ::getpriority(PRIO_PROCESS, 0);
            // Raising nice is always allowed; lowering it only to privileged users.
            if (error == FERR_OK) ::_exit(now == c.nice ? 0 : 1);
            ::_exit(c.nice < c.startNice && error == FERR_SECURITY && now == c.startNice ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status, so this is checked apart from the status.
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
