// The host read through the task iterator shows what /proc shows: the
// iterator's record of this process, and passes with the same processes,
// each once, with the same facts, while thousands of processes and threads
// come and go.
#include "../support/idle_children.h"
#include "host_pass.h"
#include "platform/host/host_system.h"
#include "platform/host/task_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::SnapshotSource;

// A process's CPU time as read at two moments may differ by what it ran
// since the kernel last brought its clock up to date: at most one
// scheduler tick, 10 ms at the kernel's lowest rate of 100 Hz.
constexpr int64_t CLOCK_STEP_MICROS = 10'000;

// A child that keeps starting processes that start a thread and end. It
// yields to the tests running meanwhile, at a priority it takes before it
// tells ready, so that no pass sees it change.
void churn(int ready) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpriority(PRIO_PROCESS, 0, 19);
    [[maybe_unused]] const ssize_t told = ::write(ready, "r", 1);
    ::close(ready);
    for (;;) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            pthread_t thread;
            if (::pthread_create(&thread, nullptr, burnAndEnd, nullptr) == 0)
                ::pthread_join(thread, nullptr);
            ::_exit(0);
        }
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
}

std::map<int32_t, SeenProcess> byPin(const std::vector<SeenProcess> &pass) {
    std::map<int32_t, SeenProcess> processes;
    for (const SeenProcess &process : pass)
        EXPECT_TRUE(processes.emplace(process.facts.pin, process).second)
            << "PIN " << process.facts.pin << " twice in one pass";
    return processes;
}

// A workqueue worker's name ends in the work it ran last ("-events"),
// which changes between any two readings: the rest of it does not.
std::string stableName(const SeenProcess &process) {
    const std::string name = textOf(process.facts.processName);
    if (name.rfind("kworker/", 0) != 0) return name;
    return name.substr(0, name.find_first_of("+-", 8));
}

bool sameProcess(const SeenProcess &a, const SeenProcess &b) {
    return std::equal(std::begin(a.facts.handle.words), std::end(a.facts.handle.words),
                      std::begin(b.facts.handle.words));
}

using HandleKey = std::vector<uint16_t>;
HandleKey keyOf(const SeenProcess &process) {
    return {std::begin(process.facts.handle.words), std::end(process.facts.handle.words)};
}

// What the iterated system keeps from its first sighting of a process (its
// program file, owner and first priority) is compared with /proc's reading
// just before that sighting: the origin, none where /proc had not seen the
// process yet.
using Origins = std::map<HandleKey, std::optional<SeenProcess>>;

void noteOrigins(const std::map<int32_t, SeenProcess> &before,
                 const std::map<int32_t, SeenProcess> &iterated, Origins &origins) {
    for (const auto &[pin, seen] : iterated) {
        if (origins.count(keyOf(seen)) != 0) continue;
        const auto first = before.find(pin);
        origins[keyOf(seen)] = first != before.end() && sameProcess(first->second, seen)
                                   ? std::optional<SeenProcess>(first->second)
                                   : std::nullopt;
    }
}

bool sameStableFacts(const SeenProcess &a, const SeenProcess &b) {
    return stableName(a) == stableName(b) &&
           textOf(a.facts.programFile) == textOf(b.facts.programFile) &&
           textOf(a.facts.ownerName) == textOf(b.facts.ownerName);
}

// Every process that lived through the three passes is in the iterated
// one, with the facts of /proc's passes around it. Each /proc pass is read
// whole by a system of its own, so that it shows what /proc held then.
void expectSameAsProc(const std::map<int32_t, SeenProcess> &before,
                      const std::map<int32_t, SeenProcess> &iterated,
                      const std::map<int32_t, SeenProcess> &after, const Origins &origins,
                      const std::vector<pid_t> &idle, int64_t settledBefore) {
    int compared = 0, settled = 0;
    int64_t bootTimesApart = 0;
    // Other tests may run more processes than the table holds (the systems
    // here are no installed backend, whose capacity is the default): a
    // full pass holds the PIDs up to its last, as /proc lists them.
    const int32_t lastPin = iterated.size() >= static_cast<size_t>(platform::DEFAULT_CAPACITY)
                                ? iterated.rbegin()->first
                                : INT32_MAX;
    for (const auto &[pin, first] : before) {
        if (pin > lastPin) break;
        const auto last = after.find(pin);
        if (last == after.end() || !sameProcess(first, last->second)) continue;
        const auto found = iterated.find(pin);
        ASSERT_NE(found, iterated.end()) << "PIN " << pin << " (" << textOf(first.facts.processName)
                                         << ") is missing from the iterated pass";
        const SeenProcess &seen = found->second;
        SCOPED_TRACE("PIN " + std::to_string(pin) + " " + textOf(first.facts.processName));
        EXPECT_TRUE(sameProcess(seen, first));
        // The iterated system keeps what it saw first; a process may exec,
        // change its user or renice itself at any time (a shell that runs
        // its command late, another test's mirador at its start): compared
        // where /proc showed the same before that first sighting and after
        // this pass.
        const SeenProcess &then = last->second;
        // The group is the iterator's id turned into /proc's path once an
        // id: the same as /proc's own reading of the process.
        if (then.cgroup == first.cgroup) {
            EXPECT_EQ(seen.cgroup, first.cgroup);
        }
        const auto origin = origins.find(keyOf(seen));
        const bool known = origin != origins.end() && origin->second.has_value();
        if (first.facts.creationTime < settledBefore && known &&
            sameStableFacts(*origin->second, then)) {
            EXPECT_EQ(stableName(seen), stableName(then));
            EXPECT_EQ(textOf(seen.facts.programFile), textOf(then.facts.programFile));
            EXPECT_EQ(textOf(seen.facts.ownerName), textOf(then.facts.ownerName));
            ++settled;
        }
        if (known && origin->second->facts.initialPriority == then.facts.initialPriority) {
            EXPECT_EQ(seen.facts.initialPriority, then.facts.initialPriority);
        }
        // The start times are the same ticks after the boot, whose time
        // each system measured for itself, to some microseconds: the
        // difference is that of the two boot times, the same for all.
        if (compared == 0) bootTimesApart = seen.facts.creationTime - first.facts.creationTime;
        EXPECT_EQ(seen.facts.creationTime - first.facts.creationTime, bootTimesApart);
        // The priority of the moment, where /proc showed the same around it.
        if (first.facts.priority == then.facts.priority) {
            EXPECT_EQ(seen.facts.priority, first.facts.priority);
        }
        // Read on the same clock, between the two readings of /proc.
        EXPECT_GE(seen.facts.cpuTimeReadAt, first.facts.cpuTimeReadAt);
        EXPECT_LE(seen.facts.cpuTimeReadAt, last->second.facts.cpuTimeReadAt);
        EXPECT_GE(seen.facts.cpuTime, first.facts.cpuTime - CLOCK_STEP_MICROS);
        EXPECT_LE(seen.facts.cpuTime, last->second.facts.cpuTime + CLOCK_STEP_MICROS);
        ++compared;
    }
    // A sleeping process stays on the processor it last ran on.
    for (const pid_t pid : idle) {
        if (pid > lastPin) continue;
        const auto found = iterated.find(pid), first = before.find(pid);
        ASSERT_NE(found, iterated.end()) << "child " << pid;
        ASSERT_NE(first, before.end()) << "child " << pid;
        EXPECT_EQ(found->second.cpu, first->second.cpu) << "child " << pid;
    }
    EXPECT_GT(settled, static_cast<int>(idle.size()));
    EXPECT_LT(std::abs(bootTimesApart), CLOCK_STEP_MICROS);
}

// The record of this process, which the iterated passes below are made of:
// its name, its program file (asked for while it is not known), its growing
// runtime on the monotonic clock.
TEST(TaskIterator, ReturnsThisProcessWithItsProgramUntilItIsKnown) {
    platform::host::TaskIterator tasks;
    if (!tasks.load()) GTEST_SKIP() << "no task iterator here: " << tasks.why();
    char program[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
    timespec before{};
    ::clock_gettime(CLOCK_MONOTONIC, &before);
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "known" : "not known");
        tasks.setKnown(::getpid(), known);
        ASSERT_TRUE(tasks.read());
        std::string_view path;
        const task_record *record = tasks.recordOf(::getpid(), path);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->tgid, ::getpid());
        EXPECT_EQ(std::string(record->name), "test_host");
        EXPECT_EQ(record->pathStatus, known ? TASK_PATH_NOT_ASKED : TASK_PATH_FOUND);
        EXPECT_EQ(path, known ? "" : program);
        EXPECT_GT(record->runtimeNs, 0u);
        EXPECT_GE(static_cast<int64_t>(record->readAtNs),
                  int64_t{before.tv_sec} * 1'000'000'000 + before.tv_nsec);
    }
}

TEST(TaskIterator, AnIteratedPassShowsWhatProcShowsWhileProcessesComeAndGo) {
    std::string why;
    const std::unique_ptr<platform::System> iterated =
        platform::makeHostSystem(SnapshotSource::bpf, why);
    if (!iterated) GTEST_SKIP() << "no task iterator here: " << why;

    const IdleChildren idle(2000);
    std::vector<pid_t> threaded;
    for (int i = 0; i < 10; ++i) threaded.push_back(startChild(threadedChild));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t churner = ::fork();
    if (churner == 0) churn(ready[1]);
    ::close(ready[1]);
    char told = 0;
    ASSERT_EQ(::read(ready[0], &told, 1), 1);
    ::close(ready[0]);

    // Passes of a cycle run: the first reads every process whole, the
    // later ones take what they know from the previous pass.
    Origins origins;
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE("pass " + std::to_string(pass + 1));
        const int64_t settledBefore = iterated->now() - 1'000'000;
        const auto before = byPin(onePass(*platform::makeHostSystem()));
        const auto seen = byPin(onePass(*iterated));
        const auto after = byPin(onePass(*platform::makeHostSystem()));
        noteOrigins(before, seen, origins);
        expectSameAsProc(before, seen, after, origins, threaded, settledBefore);
        ::usleep(100'000);
    }
    ::kill(churner, SIGKILL);
    ::waitpid(churner, nullptr, 0);
    for (const pid_t pid : threaded) endChild(pid);
}

}  // namespace
