// The snapshot's reading of one process: its stat line and CPU clock, and
// for a process met for the first time its program file, owner and
// control group.
#include "platform/host/process_snapshot.h"

#include "platform/common/calendar.h"
#include "platform/host/host_handle.h"
#include "platform/host/host_priorities.h"
#include "platform/host/program_path.h"
#include "platform/host/snapshot_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {

namespace {

// Program files of the processes whose executable has no path to show.
constexpr std::string_view KERNEL_THREAD_PROGRAM = "[kernel]";
constexpr std::string_view ZOMBIE_PROGRAM = "<defunct>";

// A command line's first word: up to its first NUL (the end of the first
// argument) or blank (a process that wrote its own command line as one text).
std::string_view firstWord(std::string_view commandLine) {
    size_t end = 0;
    while (end < commandLine.size() && commandLine[end] != '\0' && commandLine[end] != ' ') ++end;
    return commandLine.substr(0, end);
}

ssize_t readFromStart(int fd, char *buffer, size_t capacity) {
    ssize_t got;
    do {
        got = ::pread(fd, buffer, capacity, 0);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

// The kernel lists /proc in ascending PID order, and the previous table is
// in that order too: the walk of the one follows the walk of the other, and
// only a PID out of order is searched for.
SnapshotEntry *ProcessSnapshot::knownEntry(Table &previous, int32_t pid) {
    SnapshotEntry *const entries = previous.entries;
    if (previousAt_ > 0 && previousAt_ <= previous.count && entries[previousAt_ - 1].pid >= pid)
        return entryOf(entries, previous.count, pid);
    while (previousAt_ < previous.count && entries[previousAt_].pid < pid) ++previousAt_;
    if (previousAt_ < previous.count && entries[previousAt_].pid == pid)
        return &entries[previousAt_++];
    return nullptr;
}

int ProcessSnapshot::openStat(ProcessPath &path) {
    const int fd = ::openat(directory_.fd(), path.of("stat"), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        readError_ = errno;
        // A process that has ended, or that this user may not see, is no
        // loss; one that exists and could not be read is.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) lostError_ = errno;
    }
    return fd;
}

// The CPU clock of the process that pid names now, and when it was read:
// the middle of the call. A call that a preemption stretched is made again
// (a few times at most), so that the time is known to some tens of
// microseconds: a process's busy over 5 seconds is then off by no more than
// a thousandth of a point.
bool ProcessSnapshot::readClock(int32_t pid, int64_t &cpuTime, int64_t &readAt) const {
    if (!cpuClocksReadable_) return false;
    constexpr int64_t SHARPEST_MICROS = 100;
    constexpr int TRIES = 3;
    int64_t window = INT64_MAX;
    for (int attempt = 0; attempt < TRIES && window > SHARPEST_MICROS; ++attempt) {
        timespec used{};
        const int64_t before = monotonicMicros();
        if (::clock_gettime(processCpuClock(pid), &used) != 0) return window != INT64_MAX;
        const int64_t after = monotonicMicros();
        if (after - before >= window) continue;
        window = after - before;
        cpuTime = microsOf(used);
        readAt = before + window / 2;
    }
    return true;
}

void ProcessSnapshot::keepOrClose(int fd, SnapshotEntry &entry) const {
    if (fd < keptBelow_) {
        entry.statFd = fd;
        return;
    }
    ::close(fd);
    entry.statFd = -1;
}

// The CPU clock is read by PID between the opening of the stat file and its
// read. An open /proc file stays with its process, so a read that succeeds
// shows that this process lived on past the clock's reading, when its PID
// could name no other: the clock was its own.
bool ProcessSnapshot::readProcess(int32_t pid, std::string_view digits, Table &previous,
                                  SnapshotEntry &entry) {
    ProcessPath path(digits);
    SnapshotEntry *known = knownEntry(previous, pid);
    ClockReading clock;
    ssize_t got = -1;
    const int fd = readStatLine(pid, path, known, clock, got);
    if (fd < 0) return false;
    bool seenBefore = false;
    StatFields stat;
    const bool taken = got > 0 && static_cast<size_t>(got) < sizeof statText_ &&
                       parseStat(std::string_view(statText_, static_cast<size_t>(got)), stat) &&
                       takeEntry(pid, fd, path, known, stat, clock.read, entry, seenBefore);
    if (!taken) {
        ::close(fd);
        return false;
    }
    setReading(entry, stat, clock);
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

int ProcessSnapshot::readStatLine(int32_t pid, ProcessPath &path, SnapshotEntry *known,
                                  ClockReading &clock, ssize_t &got) {
    int fd = -1;
    if (known != nullptr && known->statFd >= 0) {
        fd = known->statFd;
        known->statFd = -1;  // the fresh entry takes it over, or it closes
        clock.read = readClock(pid, clock.cpuTime, clock.readAt);
        got = readFromStart(fd, statText_, sizeof statText_);
        if (got <= 0) {
            ::close(fd);  // that process has ended; the PID may be another's now
            fd = -1;
        }
    }
    if (fd < 0) {
        fd = openStat(path);
        if (fd < 0) return -1;
        clock.read = readClock(pid, clock.cpuTime, clock.readAt);
        got = readFromStart(fd, statText_, sizeof statText_);
    }
    return fd;
}

bool ProcessSnapshot::takeEntry(int32_t pid, int fd, ProcessPath &path, SnapshotEntry *known,
                                const StatFields &stat, bool clocked, SnapshotEntry &entry,
                                bool &seenBefore) {
    const ProcessHandle handle = hostHandle(pid, stat.startTicks);
    if (known != nullptr && sameHandle(known->handle, handle)) {
        entry = *known;
        seenBefore = true;
        // A process that has run another program (one first seen between
        // its fork and its exec) or renamed itself since: its name and
        // program file are read again. The stat line is read anyway, so a
        // process that did neither costs nothing more.
        const StoredText &name = entry.processName;
        if (stat.command != std::string_view(name.bytes, static_cast<size_t>(name.length))) {
            store(entry.processName, stat.command);
            readProgramFile(path, stat, entry.programFile);
        }
        if (!entry.groupRead) readGroupIfAsked(path, entry);
        return true;
    }
    entry.pid = pid;
    entry.handle = handle;
    entry.cpuFromTicks = !clocked;
    if (!readFirstTime(fd, path, stat, entry)) return false;
    ++newInLastPass_;
    return true;
}

void ProcessSnapshot::setReading(SnapshotEntry &entry, const StatFields &stat,
                                 const ClockReading &clock) const {
    // The kernel names no processor beyond its possible ones; one that did
    // would still be listed, on the last.
    entry.cpu = static_cast<int16_t>(
        std::min<uint32_t>(stat.processor, static_cast<uint32_t>(processors_ - 1)));
    entry.priority = currentPriority(stat.nice, stat.policy, stat.rtPriority);
    // A process keeps the source of its first reading, so that its growth
    // compares like with like: the clock, or where that could not be read
    // for it, the coarser ticks of the same stat line.
    if (clock.read && !entry.cpuFromTicks) {
        entry.cpuTime = clock.cpuTime;
        entry.cpuTimeReadAt = clock.readAt;
    } else {
        entry.cpuFromTicks = true;
        entry.cpuTime = microsOfTicks(stat.userTicks + stat.systemTicks);
        entry.cpuTimeReadAt = monotonicMicros();
    }
}

// The program file where the kernel tells it: the executable's path; for a
// kernel thread "[kernel]"; for a zombie "<defunct>"; for a process whose
// executable this user may not read, its command line's first word.
void ProcessSnapshot::readProgramFile(ProcessPath &path, const StatFields &stat,
                                      StoredText &programFile) {
    programFile.length = 0;
    if ((stat.flags & KERNEL_THREAD_FLAG) != 0) {
        store(programFile, KERNEL_THREAD_PROGRAM);
        return;
    }
    const ssize_t length =
        ::readlinkat(directory_.fd(), path.of("exe"), linkText_, sizeof linkText_);
    if (length > 0 && static_cast<size_t>(length) < sizeof linkText_) {
        programFile.length = static_cast<int16_t>(cutProgramPath(
            std::string_view(linkText_, static_cast<size_t>(length)), programFile.bytes));
        return;
    }
    if (stat.state == 'Z' || stat.state == 'X') {
        store(programFile, ZOMBIE_PROGRAM);
        return;
    }
    const ssize_t got = readKernelFile(directory_.fd(), path.of("cmdline"), linkText_,
                                       sizeof linkText_);
    if (got <= 0) return;
    const std::string_view word = firstWord(std::string_view(linkText_, static_cast<size_t>(got)));
    programFile.length = static_cast<int16_t>(cutProgramPath(word, programFile.bytes));
}

void ProcessSnapshot::readGroupIfAsked(ProcessPath &path, SnapshotEntry &entry) {
    entry.groupRead = groupsRead_;
    entry.cgroupNumber = 0;
    if (groupsRead_) readGroup(path, entry);
}

void ProcessSnapshot::readGroup(ProcessPath &path, SnapshotEntry &entry) {
    // A group that cannot be read (the process has just ended) is none.
    const ssize_t got =
        readKernelFile(directory_.fd(), path.of("cgroup"), cgroupText_, sizeof cgroupText_);
    entry.cgroupNumber =
        got > 0 ? cgroups_.numberOf(cgroupPathIn(std::string_view(cgroupText_, static_cast<size_t>(got))))
                : 0;
}

// The owner of /proc/PID is the process's effective uid (the user that ps
// and top show), and so is the owner of its files, which the open stat file
// gives for an fstat; except that the files of a process that may not be
// dumped (one that changed its credentials) belong to root. A stat file of
// root's therefore cannot tell, and only then is the directory asked, which
// always can (it costs three times the fstat, for the path it looks up).
// Processes next to each other in the walk mostly share their owner (the
// workers of one server, the children of one parent): after a process of
// root's the directory is asked first, and alone. A kernel thread is
// root's and costs no call. -1 when the process ended meanwhile.
int64_t ProcessSnapshot::ownerOf(int statFd, ProcessPath &path, const StatFields &stat) {
    if ((stat.flags & KERNEL_THREAD_FLAG) != 0) return 0;
    struct stat file {};
    const bool fileFirst = !lastOwnerWasRoot_;
    if (fileFirst && ::fstat(statFd, &file) != 0) return -1;
    if ((!fileFirst || file.st_uid == 0) &&
        ::fstatat(directory_.fd(), path.directory(), &file, 0) != 0)
        return -1;
    lastOwnerWasRoot_ = file.st_uid == 0;
    return file.st_uid;
}

bool ProcessSnapshot::readFirstTime(int statFd, ProcessPath &path, const StatFields &stat,
                                    SnapshotEntry &entry) {
    const int64_t uid = ownerOf(statFd, path, stat);
    if (uid < 0) return false;
    const ShortText &owner = owners_.of(static_cast<uid_t>(uid));
    store(entry.ownerName, std::string_view(owner.bytes, static_cast<size_t>(owner.length)));

    entry.cgroupId = 0;
    readGroupIfAsked(path, entry);
    readProgramFile(path, stat, entry.programFile);
    store(entry.processName, stat.command);
    entry.creationTime = bootTime_ + microsOfTicks(stat.startTicks);
    entry.initialPriority = priorityOfNice(stat.nice);
    return true;
}

}  // namespace platform::host
