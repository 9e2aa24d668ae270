// A process of the snapshot read from the task iterator's record: the same
// entry, with the same cache, as its reading through /proc would give
// (process_snapshot.cpp). The record holds what the stat line, the owner of
// /proc/PID and the CPU clock hold; the program file comes with the record
// of a process that the host has not seen, or else from /proc's link; the
// control group's id is in the record, and its path is read from /proc once
// an id.
#include "platform/host/process_snapshot.h"

#include "platform/common/calendar.h"
#include "platform/host/host_handle.h"
#include "platform/host/host_priorities.h"
#include "platform/host/program_path.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace platform::host {

namespace {

constexpr uint64_t NANOS_PER_SECOND = 1'000'000'000;

}  // namespace

void ProcessSnapshot::readThrough(TaskIterator *tasks) {
    tasks_ = tasks;
    if (tasks_ == nullptr) return;
    // Which hierarchy's group the report shows is the same for every
    // process of the host: this process's groups tell.
    const ssize_t got =
        readKernelFile(directory_.fd(), "self/cgroup", cgroupText_, sizeof cgroupText_);
    unifiedGroups_ =
        got <= 0 || unifiedPathIn(std::string_view(cgroupText_, static_cast<size_t>(got)));
    const Table &table = tables_[current_];
    for (int32_t i = 0; i < table.count; ++i) tasks_->setKnown(table.entries[i].pid, true);
}

uint64_t ProcessSnapshot::groupIdOf(const task_record &record) const {
    return unifiedGroups_ ? record.unifiedGroupId : record.cpuGroupId;
}

// A group's path is read from /proc once for its id: by the first process
// met in it, and again only once the name has been forgotten. A process
// that moves to another group is seen by its id.
void ProcessSnapshot::readGroupOf(const task_record &record, ProcessPath &path,
                                  SnapshotEntry &entry) {
    entry.cgroupId = groupIdOf(record);
    const int32_t number = groupsRead_ ? cgroups_.numberOfId(entry.cgroupId) : 0;
    if (number != 0) {
        entry.cgroupNumber = number;
        entry.groupRead = true;
        return;
    }
    readGroupIfAsked(path, entry);
    if (entry.groupRead) cgroups_.noteId(entry.cgroupId, entry.cgroupNumber);
}

namespace {

// The decimal digits of a PID, as /proc's directory names it.
std::string_view digitsOf(int32_t pid, char (&text)[12]) {
    char *end = text + sizeof text;
    char *at = end;
    auto value = static_cast<uint32_t>(pid);
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return std::string_view(at, static_cast<size_t>(end - at));
}

}  // namespace

int64_t ProcessSnapshot::procLinks() const {
    struct stat root {};
    return ::fstat(directory_.fd(), &root) == 0 ? static_cast<int64_t>(root.st_nlink) : -1;
}

// A walk of the whole directory between two equal link counts tells what
// the count holds beside the processes (a link for each of /proc's own
// directories), which stays the same from then on.
void ProcessSnapshot::measureProcLinks(int64_t before, int32_t listed) {
    if (before < 0 || listed < 0 || procLinks() != before) return;
    linksBesideProcesses_ = before - listed;
}

// In the initial PID namespace the iterator visits every process of the
// kernel but the first on kernels whose iterator begins after it: that one
// is then read through /proc on its own. The kernel's count of processes
// (in /proc's link count, read after the iterator) tells whether it
// returned them all; where it did not (processes came or went meanwhile),
// /proc's listing gives the set: false then, nothing read.
bool ProcessSnapshot::takeIterated(Table &previous, Table &fresh) {
    constexpr int32_t FIRST_PID = 1;
    const int64_t returned = tasks_->processesReturned();
    if (linksBesideProcesses_ < 0 || returned < 0) return false;
    const bool firstReturned = tasks_->firstPid() == FIRST_PID;
    if (procLinks() - linksBesideProcesses_ != returned + (firstReturned ? 0 : 1)) return false;
    char text[12];
    if (!firstReturned && readProcess(FIRST_PID, digitsOf(FIRST_PID, text), previous,
                                      fresh.entries[fresh.count]))
        ++fresh.count;
    std::string_view programPath;
    const task_record *record = nullptr;
    while (fresh.count < rows() && (record = tasks_->nextRecord(programPath)) != nullptr) {
        if (record->tgid <= 0) continue;
        const std::string_view digits = digitsOf(record->tgid, text);
        if (readRecord(*record, programPath, record->tgid, digits, previous,
                       fresh.entries[fresh.count]))
            ++fresh.count;
    }
    return true;
}

void ProcessSnapshot::noteKnown(const Table &previous, const Table &fresh) {
    for (int32_t i = 0; i < previous.count; ++i) tasks_->setKnown(previous.entries[i].pid, false);
    for (int32_t i = 0; i < fresh.count; ++i) tasks_->setKnown(fresh.entries[i].pid, true);
}

bool ProcessSnapshot::readRecord(const task_record &record, std::string_view programPath,
                                 int32_t pid, std::string_view digits, Table &previous,
                                 SnapshotEntry &entry) {
    // The stat line's start time is in clock ticks: the handle and the
    // start time are made from the same ticks as there.
    const uint64_t startTicks =
        record.startBootNs / (NANOS_PER_SECOND / static_cast<uint64_t>(ticksPerSecond_));
    const ProcessHandle handle = hostHandle(pid, startTicks);
    SnapshotEntry *known = knownEntry(previous, pid);
    const bool seenBefore = known != nullptr && sameHandle(known->handle, handle);
    // A name the record does not hold, and a process whose CPU time has
    // been the stat line's ticks from its first reading, are read as before.
    if (record.nameStatus != TASK_NAME_EXACT || (seenBefore && known->cpuFromTicks))
        return readProcess(pid, digits, previous, entry);

    const std::string_view name(record.name, ::strnlen(record.name, sizeof record.name));
    StatFields stat;
    stat.flags = record.flags;
    stat.state = record.state != 0 ? static_cast<char>(record.state) : 'S';
    ProcessPath path(digits);
    if (seenBefore) {
        entry = *known;
        known->statFd = -1;  // the fresh entry takes it over
        // As through /proc: a process that has run another program or
        // renamed itself since has its name and program file read again
        // (the program file is not in the record of a known process).
        const StoredText &shown = entry.processName;
        if (name != std::string_view(shown.bytes, static_cast<size_t>(shown.length))) {
            store(entry.processName, name);
            readProgramFile(path, stat, entry.programFile);
        }
        if (groupsRead_ && (!entry.groupRead || groupIdOf(record) != entry.cgroupId))
            readGroupOf(record, path, entry);
    } else {
        entry.pid = pid;
        entry.statFd = -1;
        entry.handle = handle;
        entry.cpuFromTicks = false;
        const ShortText &owner = owners_.of(record.euid);
        store(entry.ownerName, std::string_view(owner.bytes, static_cast<size_t>(owner.length)));
        readGroupOf(record, path, entry);
        if (record.pathStatus == TASK_PATH_FOUND) {
            entry.programFile.length =
                static_cast<int16_t>(cutProgramPath(programPath, entry.programFile.bytes));
        } else {
            readProgramFile(path, stat, entry.programFile);
        }
        store(entry.processName, name);
        entry.creationTime = bootTime_ + microsOfTicks(startTicks);
        entry.initialPriority = priorityOfNice(record.nice);
        ++newInLastPass_;
    }
    entry.cpu = static_cast<int16_t>(
        std::min<uint32_t>(record.cpu, static_cast<uint32_t>(processors_ - 1)));
    entry.priority = currentPriority(record.nice, record.policy, record.rtPriority);
    entry.cpuTime = static_cast<int64_t>(record.runtimeNs / 1000);
    entry.cpuTimeReadAt = static_cast<int64_t>(record.readAtNs / 1000);
    return true;
}

}  // namespace platform::host
