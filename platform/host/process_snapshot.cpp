#include "platform/host/process_snapshot.h"

#include "platform/common/calendar.h"
#include "platform/host/host_handle.h"
#include "platform/host/host_priorities.h"
#include "platform/host/program_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr clockid_t CPU_CLOCK_SCHED = 2;  // the kernel's all-threads run-time clock
// Descriptors left for the rest of the program (files, timers, Break).
constexpr rlim_t RESERVED_DESCRIPTORS = 64;

int64_t microsOf(const timespec &time) {
    return int64_t{time.tv_sec} * MICROS_PER_SECOND + time.tv_nsec / 1000;
}

// The Julian timestamp of the boot: the wall clock minus the time since boot
// (suspended time included, as the kernel counts process start times). The
// boot-time read sits between two wall-clock reads, whose mean is used.
int64_t measureBootTime() {
    timespec before{}, sinceBoot{}, after{};
    ::clock_gettime(CLOCK_REALTIME, &before);
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    ::clock_gettime(CLOCK_REALTIME, &after);
    const int64_t wall = microsOf(before) + (microsOf(after) - microsOf(before)) / 2;
    return JULIAN_UNIX_EPOCH + wall - microsOf(sinceBoot);
}

void store(StoredText &text, std::string_view bytes) {
    const size_t length = std::min(bytes.size(), sizeof text.bytes);
    text.length = static_cast<int16_t>(length);
    std::memcpy(text.bytes, bytes.data(), length);
}

SnapshotEntry *entryOf(SnapshotEntry *entries, int32_t count, int32_t pid) {
    SnapshotEntry *end = entries + count;
    SnapshotEntry *found = std::lower_bound(
        entries, end, pid, [](const SnapshotEntry &entry, int32_t key) { return entry.pid < key; });
    return found != end && found->pid == pid ? found : nullptr;
}

// Raises the soft limit on open files towards what the kept stat files
// need, and returns the descriptor number below which they may be kept.
int descriptorsForStatFiles(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    const rlim_t needed = wanted + RESERVED_DESCRIPTORS;
    if (limit.rlim_cur < needed && limit.rlim_cur != RLIM_INFINITY) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    const rlim_t usable = std::min(limit.rlim_cur, needed);
    return usable > RESERVED_DESCRIPTORS ? static_cast<int>(usable - RESERVED_DESCRIPTORS) : 0;
}

ssize_t readFromStart(int fd, char *buffer, size_t capacity) {
    ssize_t got;
    do {
        got = ::pread(fd, buffer, capacity, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

clockid_t processCpuClock(int32_t pid) {
    return static_cast<clockid_t>((~static_cast<uint32_t>(pid) << 3) |
                                  static_cast<uint32_t>(CPU_CLOCK_SCHED));
}

ProcessSnapshot::ProcessSnapshot() {
    // Only the counts are set: the tables are touched as processes fill them.
    tables_[0].count = tables_[1].count = 0;
    bootTime_ = measureBootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks > 0) ticksPerSecond_ = ticks;
    timespec own{};
    cpuClocksReadable_ = ::clock_gettime(processCpuClock(::getpid()), &own) == 0;
    keptBelow_ = descriptorsForStatFiles(CAPACITY);
}

ProcessSnapshot::~ProcessSnapshot() {
    closeDescriptors(tables_[0]);
    closeDescriptors(tables_[1]);
}

void ProcessSnapshot::closeDescriptors(Table &table) {
    for (int32_t i = 0; i < table.count; ++i) {
        if (table.entries[i].statFd >= 0) ::close(table.entries[i].statFd);
        table.entries[i].statFd = -1;
    }
}

int64_t ProcessSnapshot::microsOfTicks(uint64_t ticks) const {
    const auto perSecond = static_cast<uint64_t>(ticksPerSecond_);
    return static_cast<int64_t>(ticks / perSecond * MICROS_PER_SECOND +
                                ticks % perSecond * MICROS_PER_SECOND / perSecond);
}

void ProcessSnapshot::take() {
    Table &previous = tables_[current_];
    Table &fresh = tables_[1 - current_];
    fresh.count = 0;
    newInLastPass_ = 0;
    if (directory_.rewind()) {
        int32_t pid = 0;
        std::string_view digits;
        while (fresh.count < CAPACITY && directory_.next(pid, digits))
            if (readProcess(pid, digits, previous, fresh.entries[fresh.count])) ++fresh.count;
    }
    // What the fresh table did not take over belongs to processes that are gone.
    closeDescriptors(previous);
    sortAndBucket(fresh);
    current_ = 1 - current_;
}

// Reads the stat line: through the kept descriptor of the known process of
// this PID while that process lives, else from a newly opened file. fd is
// then the open stat file (or -1 after a failure).
ssize_t ProcessSnapshot::readStat(ProcessPath &path, SnapshotEntry *known, int &fd) {
    if (known != nullptr && known->statFd >= 0) {
        fd = known->statFd;
        known->statFd = -1;  // the fresh entry takes it over, or it closes
        const ssize_t got = readFromStart(fd, statText_, sizeof statText_);
        if (got > 0) return got;
        ::close(fd);  // that process has ended; the PID may be another's now
    }
    fd = ::openat(directory_.fd(), path.of("stat"), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    const ssize_t got = readFromStart(fd, statText_, sizeof statText_);
    if (got <= 0) {
        ::close(fd);
        fd = -1;
    }
    return got;
}

void ProcessSnapshot::keepOrClose(int fd, SnapshotEntry &entry) const {
    if (fd < keptBelow_) {
        entry.statFd = fd;
        return;
    }
    ::close(fd);
    entry.statFd = -1;
}

bool ProcessSnapshot::readProcess(int32_t pid, std::string_view digits, Table &previous,
                                  SnapshotEntry &entry) {
    ProcessPath path(digits);
    SnapshotEntry *known = entryOf(previous.entries, previous.count, pid);
    int fd = -1;
    const ssize_t got = readStat(path, known, fd);
    if (got <= 0) return false;

    bool taken = false;
    bool seenBefore = false;
    StatFields stat;
    if (static_cast<size_t>(got) < sizeof statText_ &&
        parseStat(std::string_view(statText_, static_cast<size_t>(got)), stat)) {
        const ProcessHandle handle = hostHandle(pid, stat.startTicks);
        if (known != nullptr && sameHandle(known->handle, handle)) {
            entry = *known;
            taken = seenBefore = true;
        } else {
            entry.pid = pid;
            entry.handle = handle;
            taken = readFirstTime(path, stat, entry);
            if (taken) ++newInLastPass_;
        }
        if (taken) {
            entry.cpu = static_cast<int16_t>(stat.processor % PROCESSORS);
            entry.priority = currentPriority(stat.nice, stat.policy, stat.rtPriority);
            taken = readCpuTime(pid, stat, entry.cpuTime);
        }
    }
    if (!taken) {
        ::close(fd);
        return false;
    }
    if (seenBefore) {
        keepOrClose(fd, entry);
    } else {
        // A process met for the first time may be in the only pass of the
        // run (a listing): its stat file is kept open only once a second
        // pass has found it, so that a listing costs no more descriptors
        // and kernel buffers than it reads.
        ::close(fd);
        entry.statFd = -1;
    }
    return true;
}

bool ProcessSnapshot::readFirstTime(ProcessPath &path, const StatFields &stat,
                                    SnapshotEntry &entry) {
    // A kernel thread has no program file; a process whose link cannot be
    // read (another user's, or one that has just ended) shows none either.
    entry.programFile.length = 0;
    if ((stat.flags & KERNEL_THREAD_FLAG) == 0) {
        const ssize_t length =
            ::readlinkat(directory_.fd(), path.of("exe"), linkText_, sizeof linkText_);
        if (length > 0 && static_cast<size_t>(length) < sizeof linkText_)
            entry.programFile.length = static_cast<int16_t>(cutProgramPath(
                std::string_view(linkText_, static_cast<size_t>(length)), entry.programFile.bytes));
    }

    // The owner of /proc/PID is the process's effective uid (the user that
    // ps and top show), and one stat of it costs far less than the kernel
    // takes to write /proc/PID/status.
    struct stat directory {};
    if (::fstatat(directory_.fd(), path.directory(), &directory, 0) != 0) return false;
    const ShortText &owner = owners_.of(directory.st_uid);
    store(entry.ownerName, std::string_view(owner.bytes, static_cast<size_t>(owner.length)));

    store(entry.processName, stat.command);
    entry.creationTime = bootTime_ + microsOfTicks(stat.startTicks);
    entry.initialPriority = priorityOfNice(stat.nice);
    return true;
}

bool ProcessSnapshot::readCpuTime(int32_t pid, const StatFields &stat, int64_t &cpuTime) const {
    if (cpuClocksReadable_) {
        timespec used{};
        if (::clock_gettime(processCpuClock(pid), &used) == 0) {
            cpuTime = microsOf(used);
            return true;
        }
        if (errno == EINVAL) return false;  // the process has ended
    }
    // Where the clock cannot be read, the coarser ticks of the stat line.
    cpuTime = microsOfTicks(stat.userTicks + stat.systemTicks);
    return true;
}

void ProcessSnapshot::sortAndBucket(Table &table) {
    SnapshotEntry *const begin = table.entries;
    SnapshotEntry *const end = begin + table.count;
    // The kernel lists /proc in ascending PID order; sort only if it did not.
    const auto byPid = [](const SnapshotEntry &a, const SnapshotEntry &b) { return a.pid < b.pid; };
    if (!std::is_sorted(begin, end, byPid)) std::sort(begin, end, byPid);

    int32_t counts[PROCESSORS] = {};
    for (const SnapshotEntry *entry = begin; entry != end; ++entry) ++counts[entry->cpu];
    bucketStart_[0] = 0;
    for (int16_t cpu = 0; cpu < PROCESSORS; ++cpu)
        bucketStart_[cpu + 1] = bucketStart_[cpu] + counts[cpu];
    int32_t next[PROCESSORS];
    std::copy(bucketStart_, bucketStart_ + PROCESSORS, next);
    for (int32_t i = 0; i < table.count; ++i)
        byProcessor_[next[begin[i].cpu]++] = static_cast<uint16_t>(i);
}

const SnapshotEntry *ProcessSnapshot::find(int16_t cpu, int32_t pin, int32_t &nextPin) const {
    nextPin = -1;
    if (cpu < 0 || cpu >= PROCESSORS) return nullptr;
    const SnapshotEntry *entries = tables_[current_].entries;
    const uint16_t *first = byProcessor_ + bucketStart_[cpu];
    const uint16_t *last = byProcessor_ + bucketStart_[cpu + 1];
    const uint16_t *found = std::lower_bound(
        first, last, pin, [entries](uint16_t index, int32_t key) { return entries[index].pid < key; });
    if (found == last) return nullptr;
    if (found + 1 != last) nextPin = entries[found[1]].pid;
    return &entries[*found];
}

}  // namespace platform::host
