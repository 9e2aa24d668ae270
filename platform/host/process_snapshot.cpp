#include "platform/host/process_snapshot.h"

#include "platform/common/calendar.h"
#include "platform/host/host_handle.h"
#include "platform/host/host_priorities.h"
#include "platform/host/program_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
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

// True when the PIDs that root lists are the PIDs of this process's own
// namespace, so that a CPU clock asked for by such a PID is that process's.
// The status of /proc/self lists the PID in every namespace from that of
// root down to this process's own: one entry when they are the same one.
// A root that does not list this process at all is another namespace's.
bool pidsAreOurs(int rootFd) {
    char status[4096];
    const ssize_t got = readKernelFile(rootFd, "self/status", status, sizeof status);
    if (got <= 0) return false;
    const std::string_view text(status, static_cast<size_t>(got));
    constexpr std::string_view KEY = "\nNSpid:";
    const size_t at = text.find(KEY);
    if (at == std::string_view::npos) {
        // A kernel without namespace lines: /proc/self names this process
        // by the PID of root.
        char link[16];
        const ssize_t length = ::readlinkat(rootFd, "self", link, sizeof link - 1);
        if (length <= 0) return false;
        link[length] = '\0';
        return std::string_view(link) == std::to_string(::getpid());
    }
    const size_t end = std::min(text.find('\n', at + 1), text.size());
    int numbers = 0;
    bool inNumber = false;
    for (size_t i = at + KEY.size(); i < end; ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (digit && !inNumber) ++numbers;
        inNumber = digit;
    }
    return numbers == 1;
}

}  // namespace

int32_t processorsInList(std::string_view list) {
    int32_t highest = -1;
    int64_t value = -1;
    for (const char c : list) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > INT32_MAX - 1) return 0;
            continue;
        }
        if (c != '-' && c != ',' && c != '\n') return 0;
        if (value < 0) return 0;
        highest = std::max(highest, static_cast<int32_t>(value));
        value = -1;
        if (c == '\n') break;
    }
    if (value >= 0) highest = std::max(highest, static_cast<int32_t>(value));
    return highest + 1;
}

int16_t possibleProcessors() {
    char list[4096];
    const ssize_t got =
        readKernelFile(AT_FDCWD, "/sys/devices/system/cpu/possible", list, sizeof list);
    int64_t count = got > 0 ? processorsInList(std::string_view(list, static_cast<size_t>(got))) : 0;
    if (count <= 0) count = ::sysconf(_SC_NPROCESSORS_CONF);
    return static_cast<int16_t>(std::clamp<int64_t>(count, 1, MAX_PROCESSORS));
}

clockid_t processCpuClock(int32_t pid) {
    return static_cast<clockid_t>((~static_cast<uint32_t>(pid) << 3) |
                                  static_cast<uint32_t>(CPU_CLOCK_SCHED));
}

ProcessSnapshot::ProcessSnapshot(int16_t processors, const char *root)
    : processors_(std::clamp<int16_t>(processors, 1, MAX_PROCESSORS)), directory_(root) {
    // Only the counts are set: the tables are touched as processes fill them.
    tables_[0].count = tables_[1].count = 0;
    bootTime_ = measureBootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks > 0) ticksPerSecond_ = ticks;
    timespec own{};
    cpuClocksReadable_ = ::clock_gettime(processCpuClock(::getpid()), &own) == 0 &&
                         pidsAreOurs(directory_.fd());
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
            // The kernel names no processor beyond its possible ones; one
            // that did would still be listed, on the last.
            entry.cpu = static_cast<int16_t>(
                std::min<uint32_t>(stat.processor, static_cast<uint32_t>(processors_ - 1)));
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

    int32_t *const next = bucketNext_;
    std::fill(next, next + processors_, 0);
    for (const SnapshotEntry *entry = begin; entry != end; ++entry) ++next[entry->cpu];
    bucketStart_[0] = 0;
    for (int16_t cpu = 0; cpu < processors_; ++cpu)
        bucketStart_[cpu + 1] = bucketStart_[cpu] + next[cpu];
    std::copy(bucketStart_, bucketStart_ + processors_, next);
    for (int32_t i = 0; i < table.count; ++i)
        byProcessor_[next[begin[i].cpu]++] = static_cast<uint16_t>(i);
}

const SnapshotEntry *ProcessSnapshot::find(int16_t cpu, int32_t pin, int32_t &nextPin) const {
    nextPin = -1;
    if (cpu < 0 || cpu >= processors_) return nullptr;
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
