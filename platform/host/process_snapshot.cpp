#include "platform/host/process_snapshot.h"

#include "platform/common/calendar.h"
#include "platform/common/table_space.h"
#include "platform/host/host_handle.h"
#include "platform/host/host_priorities.h"
#include "platform/host/program_path.h"
#include "platform/host/snapshot_clock.h"
#include "platform/system.h"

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

int32_t kernelProcessCapacity() {
    constexpr int32_t KERNEL_DEFAULT = 32768;
    char text[32];
    const ssize_t got = readKernelFile(AT_FDCWD, "/proc/sys/kernel/pid_max", text, sizeof text);
    int64_t value = 0;
    bool digits = false;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9' && value <= MAX_CAPACITY; ++i) {
        value = value * 10 + (text[i] - '0');
        digits = true;
    }
    if (!digits) return KERNEL_DEFAULT;
    return static_cast<int32_t>(std::clamp<int64_t>(value, 1, MAX_CAPACITY));
}

ProcessSnapshot::ProcessSnapshot(int16_t processors, const char *root, int32_t capacity)
    : capacity_(capacity),
      processors_(std::clamp<int16_t>(processors, 1, MAX_PROCESSORS)),
      directory_(root) {
    std::fill(bucketStart_, bucketStart_ + processors_ + 1, 0);
    std::fill(bucketNext_, bucketNext_ + processors_, 0);
    bootTime_ = measureBootTime();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks > 0) ticksPerSecond_ = ticks;
    timespec own{};
    pidsAreOurs_ = pidsAreOurs(directory_.fd());
    cpuClocksReadable_ = ::clock_gettime(processCpuClock(::getpid()), &own) == 0 && pidsAreOurs_;
}

ProcessSnapshot::~ProcessSnapshot() {
    closeDescriptors(tables_[0]);
    closeDescriptors(tables_[1]);
    const int64_t entryBytes = rows() * int64_t{sizeof(SnapshotEntry)};
    releaseTableSpace(tables_[0].entries, entryBytes);
    releaseTableSpace(tables_[1].entries, entryBytes);
    releaseTableSpace(byProcessor_, rows() * int64_t{sizeof(int32_t)});
}

// The tables are made at the first pass, for the node's capacity: it is
// the platform's to know only once a backend is chosen. A snapshot read
// without one (a tool's or a test's own look at the host) holds every
// process that the kernel can, not the default capacity of a node.
bool ProcessSnapshot::makeTables() {
    if (made_) return tables_[0].entries != nullptr;
    made_ = true;
    if (capacity_ <= 0)
        capacity_ = systemInstalled() ? PROCESS_GETCAPACITY_()
                                      : capacityThatFits(kernelProcessCapacity(), BYTES_PER_PROCESS);
    const int64_t entryBytes = rows() * int64_t{sizeof(SnapshotEntry)};
    tables_[0].entries = static_cast<SnapshotEntry *>(TABLESPACE_ALLOCATE_(entryBytes));
    tables_[1].entries = static_cast<SnapshotEntry *>(TABLESPACE_ALLOCATE_(entryBytes));
    byProcessor_ = static_cast<int32_t *>(
        TABLESPACE_ALLOCATE_(rows() * int64_t{sizeof(int32_t)}));
    if (tables_[0].entries == nullptr || tables_[1].entries == nullptr ||
        byProcessor_ == nullptr) {
        releaseTableSpace(tables_[0].entries, entryBytes);
        releaseTableSpace(tables_[1].entries, entryBytes);
        releaseTableSpace(byProcessor_, rows() * int64_t{sizeof(int32_t)});
        tables_[0].entries = tables_[1].entries = nullptr;
        byProcessor_ = nullptr;
        return false;
    }
    keptBelow_ = descriptorsForStatFiles(static_cast<rlim_t>(capacity_));
    return true;
}

void ProcessSnapshot::closeDescriptors(Table &table) {
    if (table.entries == nullptr) return;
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

bool ProcessSnapshot::take() {
    Table &previous = tables_[current_];
    Table &fresh = tables_[1 - current_];
    fresh.count = 0;
    newInLastPass_ = 0;
    readError_ = 0;
    lostError_ = 0;
    previousAt_ = 0;
    if (!makeTables()) {
        readError_ = ENOMEM;
        return false;
    }
    // The program may still hold the groups of the previous pass's
    // processes; every other name can go.
    if (cgroups_.crowded()) {
        cgroups_.beginSweep();
        for (int32_t i = 0; i < previous.count; ++i) cgroups_.keep(previous.entries[i].cgroupNumber);
        cgroups_.endSweep();
    }
    // The iterator's own set of processes where it can be trusted to be
    // whole; else /proc's, and what the iterator did not return is read
    // through /proc.
    if (tasks_ != nullptr) tasks_->readGroups(groupsRead_);
    const bool iterated = tasks_ != nullptr && tasks_->read();
    if (!iterated || !takeIterated(previous, fresh)) walkDirectory(previous, fresh, iterated);
    // A walk that the kernel broke off, or a process that could not be
    // opened for want of descriptors or memory, would leave processes out
    // without a word: the pass fails instead.
    if (lostError_ != 0) {
        readError_ = lostError_;
        closeDescriptors(fresh);
        fresh.count = 0;
    }
    if (tasks_ != nullptr) noteKnown(previous, fresh);
    // What the fresh table did not take over belongs to processes that are gone.
    closeDescriptors(previous);
    sortAndBucket(fresh);
    current_ = 1 - current_;
    // This process itself is always there to be read: none at all means
    // that the table could not be read.
    return fresh.count > 0;
}

void ProcessSnapshot::walkDirectory(Table &previous, Table &fresh, bool iterated) {
    if (!directory_.rewind()) {
        readError_ = directory_.fd() < 0 ? directory_.openError() : errno;
        return;
    }
    int32_t pid = 0, listed = 0;
    std::string_view digits;
    const int64_t linksBefore = tasks_ != nullptr ? procLinks() : -1;
    while (fresh.count < rows() && directory_.next(pid, digits)) {
        ++listed;
        SnapshotEntry &entry = fresh.entries[fresh.count];
        std::string_view programPath;
        const task_record *record = iterated ? tasks_->recordOf(pid, programPath) : nullptr;
        if (record != nullptr ? readRecord(*record, programPath, pid, digits, previous, entry)
                              : readProcess(pid, digits, previous, entry))
            ++fresh.count;
    }
    if (directory_.walkError() != 0) lostError_ = directory_.walkError();
    if (tasks_ != nullptr && lostError_ == 0)
        measureProcLinks(linksBefore, fresh.count < rows() ? listed : -1);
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
        byProcessor_[next[begin[i].cpu]++] = i;
}

const SnapshotEntry *ProcessSnapshot::find(int16_t cpu, int32_t pin, int32_t &nextPin) const {
    nextPin = -1;
    if (cpu < 0 || cpu >= processors_) return nullptr;
    const SnapshotEntry *entries = tables_[current_].entries;
    const int32_t *first = byProcessor_ + bucketStart_[cpu];
    const int32_t *last = byProcessor_ + bucketStart_[cpu + 1];
    // A scan asks for the PID after the one it was given last: that is the
    // next index of the bucket, and only another PIN is searched for.
    const int32_t after = lastFound_ + 1;
    const int32_t *found = nullptr;
    if (after > bucketStart_[cpu] && after < bucketStart_[cpu + 1] &&
        entries[byProcessor_[after]].pid == pin && entries[byProcessor_[after - 1]].pid < pin)
        found = byProcessor_ + after;
    else
        found = std::lower_bound(first, last, pin, [entries](int32_t index, int32_t key) {
            return entries[index].pid < key;
        });
    lastFound_ = static_cast<int32_t>(found - byProcessor_);
    if (found == last) return nullptr;
    if (found + 1 != last) nextPin = entries[found[1]].pid;
    return &entries[*found];
}

}  // namespace platform::host
