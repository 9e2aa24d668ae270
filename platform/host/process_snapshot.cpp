#include "platform/host/process_snapshot.h"

#include "platform/common/calendar.h"
#include "platform/host/host_handle.h"
#include "platform/host/host_priorities.h"
#include "platform/host/program_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr clockid_t CPU_CLOCK_SCHED = 2;  // the kernel's all-threads run-time clock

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

const SnapshotEntry *entryOf(const SnapshotEntry *entries, int32_t count, int32_t pid) {
    const SnapshotEntry *end = entries + count;
    const SnapshotEntry *found = std::lower_bound(
        entries, end, pid, [](const SnapshotEntry &entry, int32_t key) { return entry.pid < key; });
    return found != end && found->pid == pid ? found : nullptr;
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
}

int64_t ProcessSnapshot::microsOfTicks(uint64_t ticks) const {
    const auto perSecond = static_cast<uint64_t>(ticksPerSecond_);
    return static_cast<int64_t>(ticks / perSecond * MICROS_PER_SECOND +
                                ticks % perSecond * MICROS_PER_SECOND / perSecond);
}

void ProcessSnapshot::take() {
    const Table &previous = tables_[current_];
    Table &fresh = tables_[1 - current_];
    fresh.count = 0;
    newInLastPass_ = 0;
    if (directory_.rewind()) {
        int32_t pid = 0;
        std::string_view digits;
        while (fresh.count < CAPACITY && directory_.next(pid, digits))
            if (readProcess(pid, digits, previous, fresh.entries[fresh.count])) ++fresh.count;
    }
    sortAndBucket(fresh);
    current_ = 1 - current_;
}

bool ProcessSnapshot::readProcess(int32_t pid, std::string_view digits, const Table &previous,
                                  SnapshotEntry &entry) {
    ProcessPath path(digits);
    const ssize_t got = readKernelFile(directory_.fd(), path.of("stat"), statText_,
                                       sizeof statText_);
    if (got <= 0 || static_cast<size_t>(got) >= sizeof statText_) return false;
    StatFields stat;
    if (!parseStat(std::string_view(statText_, static_cast<size_t>(got)), stat)) return false;

    const ProcessHandle handle = hostHandle(pid, stat.startTicks);
    const SnapshotEntry *known = entryOf(previous.entries, previous.count, pid);
    if (known != nullptr && sameHandle(known->handle, handle)) {
        entry = *known;
    } else {
        entry.pid = pid;
        entry.handle = handle;
        if (!readFirstTime(path, stat, entry)) return false;
        ++newInLastPass_;
    }
    entry.cpu = static_cast<int16_t>(stat.processor % PROCESSORS);
    entry.priority = currentPriority(stat.nice, stat.policy, stat.rtPriority);
    return readCpuTime(pid, stat, entry.cpuTime);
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

    const ssize_t got = readKernelFile(directory_.fd(), path.of("status"), statusText_,
                                       sizeof statusText_);
    uint32_t uid = 0;
    if (got <= 0 || !parseRealUid(std::string_view(statusText_, static_cast<size_t>(got)), uid))
        return false;
    const ShortText &owner = owners_.of(uid);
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
