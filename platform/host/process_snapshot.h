// One consistent view of every process of this machine, taken once per pass
// and bucketed by processor, and the cache that keeps a pass cheap.
//
// A process belongs to the processor it last ran on, its real number;
// within a processor the processes are in ascending PID order. Only a
// process all of whose reads succeeded is taken: one that ends while it is
// being read is left out, never half-read.
//
// A new process costs a read of /proc/PID/stat, of /proc/PID/cgroup (its
// control group, where the run asks for it: readGroups), of the link /proc/PID/exe (program file), a stat of its
// open stat file or of /proc/PID (its owner: the effective uid; see
// ownerOf) and a read of its CPU clock.
//
// The cache: a process already seen in the previous pass (the same handle,
// so the same PID and start time) is not read again for what cannot change
// or is kept as first seen: program file, owner, control group, name, start
// time and first priority. Such a process costs one read of its stat line
// (processor, nice, policy, start time for the handle, command name) and one
// read of its CPU clock; only where the command name differs from the one
// kept (the process ran another program or renamed itself) are its name and
// program file read again.
// The previous pass's table is the cache: two tables of the node's capacity
// take turns, each sorted by PID; they are made at the first pass, their
// pages given as processes fill them, so nothing is allocated in a pass
// and the memory used grows with the processes, not with the capacity.
//
// The stat file of a known process stays open and is read again from its
// start each pass, which costs half of opening it anew. It is kept from the
// second pass that finds the process on: a process met once is read as any
// file is, so that a listing, which makes one pass, holds no descriptors and
// no kernel buffers it will not read again. An open /proc file
// stays with its process: once the process has ended, a read fails, also
// when a new process has taken the PID. Descriptors are kept while enough
// are left for everything else (the soft limit on open files is raised to
// the hard one, as far as the table needs); beyond that a process's stat
// file is opened for each read.
#pragma once

#include "platform/procedures.h"
#include "platform/host/cgroup_names.h"
#include "platform/host/owner_names.h"
#include "platform/host/proc_reader.h"
#include "platform/host/task_iterator.h"

#include <cstdint>
#include <ctime>
#include <string_view>

namespace platform::host {

// A string attribute as the snapshot keeps it (a plain record, so that the
// big tables are not written before they are used).
struct StoredText {
    int16_t length;
    char bytes[ATTRIBUTE_TEXT_BYTES];
};

struct SnapshotEntry {
    int32_t pid;
    int32_t statFd;        // its open stat file, -1 when none is kept
    int16_t cpu;
    int16_t priority;
    int16_t initialPriority;
    bool cpuFromTicks;     // cpuTime is the stat line's ticks, not the clock
    int64_t cpuTime;       // microseconds, all threads
    int64_t cpuTimeReadAt; // when cpuTime was read: CLOCK_MONOTONIC, microseconds
    int64_t creationTime;  // Julian timestamp, GMT
    ProcessHandle handle;
    StoredText programFile;
    StoredText ownerName;
    StoredText processName;
    int32_t cgroupNumber;  // attribute 231: a number of cgroups()
    bool groupRead;        // whether cgroupNumber was read (else it is 0)
    uint64_t cgroupId;     // the kernel's id of that group, where the iterator read it; else 0
};

// Keeps at most ATTRIBUTE_TEXT_BYTES of bytes.
void store(StoredText &text, std::string_view bytes);
// The entry of pid in entries sorted by PID, null when there is none.
SnapshotEntry *entryOf(SnapshotEntry *entries, int32_t count, int32_t pid);

// The kernel's clock id of the CPU clock of process pid: what
// clock_getcpuclockid returns, without the extra system call it makes to
// check that the process exists (the read of the clock finds that out).
clockid_t processCpuClock(int32_t pid);

// The kernel's possible processors (those it could ever bring online): the
// highest number plus one, held to 1 .. MAX_PROCESSORS.
int16_t possibleProcessors();

// Reads the kernel's list of processors ("0-14", "0-3,8-11"): the highest
// number plus one, 0 when the text is no such list.
int32_t processorsInList(std::string_view list);

// The most processes this kernel can hold at once: its pid_max, held to
// 1 .. MAX_CAPACITY (the kernel's own default where it cannot be read).
int32_t kernelProcessCapacity();

class ProcessSnapshot {
public:
    // The tables' bytes for each process of the capacity.
    static constexpr int64_t BYTES_PER_PROCESS = 2 * sizeof(SnapshotEntry) + sizeof(int32_t);

    // processors: the count of the machine; root: the kernel's process
    // files (another directory holds a test's own); capacity: the node's
    // (0: PROCESS_GETCAPACITY_). A pass holds one process more, so that
    // the program, whose table holds the capacity, meets one too many on a
    // machine that runs more and stops saying so, as on a simulated node.
    explicit ProcessSnapshot(int16_t processors = possibleProcessors(),
                             const char *root = "/proc", int32_t capacity = 0);
    ~ProcessSnapshot();
    ProcessSnapshot(const ProcessSnapshot &) = delete;
    ProcessSnapshot &operator=(const ProcessSnapshot &) = delete;

    // Reads every process anew. A full table keeps what it holds. False
    // when not one process could be read, or /proc's listing broke off:
    // then readError() tells why (an errno value; 0 when the directory
    // lists no process at all).
    bool take();
    int readError() const { return readError_; }
    // Makes the tables for the node's capacity once (take does it too);
    // false where they cannot be made. Made before anything else takes
    // the memory that the capacity was worked out to leave for them.
    bool makeTables();

    // The process of processor cpu with the smallest PID at or after pin,
    // null when there is none; nextPin is the PID after it, -1 after the
    // last one.
    const SnapshotEntry *find(int16_t cpu, int32_t pin, int32_t &nextPin) const;

    // From the next pass on, the processes that the task iterator returns
    // are read from its records (the same figures), the others through
    // /proc as before; null: /proc only. The iterator outlives its use.
    void readThrough(TaskIterator *tasks);
    // Whether the passes read the processes' control groups: a read of its
    // own for each new process, which a run whose output does not show the
    // group is spared. A known process not read so far is read once asked.
    void readGroups(bool read) { groupsRead_ = read; }
    // Whether /proc's PIDs are this process's, as the iterator's must be.
    bool procPidsAreOurs() const { return pidsAreOurs_; }

    int32_t size() const { return tables_[current_].count; }
    int32_t capacity() const { return capacity_; }
    int16_t processors() const { return processors_; }
    // How many processes of the last pass were read whole (not known before).
    int32_t newInLastPass() const { return newInLastPass_; }
    // The control groups that the entries' numbers name.
    const CgroupNames &cgroups() const { return cgroups_; }

private:
    struct Table {
        int32_t count = 0;
        SnapshotEntry *entries = nullptr;
    };

    // The CPU clock as read for a process, where it could be.
    struct ClockReading {
        bool read = false;
        int64_t cpuTime = 0;
        int64_t readAt = 0;
    };
    // The steps of readProcess: the stat line (through the file kept open
    // from the last pass, or a fresh open; the open file or -1), the entry
    // it is (known or met for the first time), and the pass's reading.
    int readStatLine(int32_t pid, ProcessPath &path, SnapshotEntry *known, ClockReading &clock,
                     ssize_t &got);
    bool takeEntry(int32_t pid, int fd, ProcessPath &path, SnapshotEntry *known,
                   const StatFields &stat, bool clocked, SnapshotEntry &entry, bool &seenBefore);
    void setReading(SnapshotEntry &entry, const StatFields &stat, const ClockReading &clock) const;
    bool readProcess(int32_t pid, std::string_view digits, Table &previous,
                     SnapshotEntry &entry);
    SnapshotEntry *knownEntry(Table &previous, int32_t pid);
    int openStat(ProcessPath &path);
    bool readClock(int32_t pid, int64_t &cpuTime, int64_t &readAt) const;
    void keepOrClose(int fd, SnapshotEntry &entry) const;
    static void closeDescriptors(Table &table);
    int64_t ownerOf(int statFd, ProcessPath &path, const StatFields &stat);
    bool readFirstTime(int statFd, ProcessPath &path, const StatFields &stat,
                       SnapshotEntry &entry);
    void readProgramFile(ProcessPath &path, const StatFields &stat, StoredText &programFile);
    void readGroup(ProcessPath &path, SnapshotEntry &entry);
    void readGroupIfAsked(ProcessPath &path, SnapshotEntry &entry);
    void readGroupOf(const task_record &record, ProcessPath &path, SnapshotEntry &entry);
    uint64_t groupIdOf(const task_record &record) const;
    bool readRecord(const task_record &record, std::string_view programPath, int32_t pid,
                    std::string_view digits, Table &previous, SnapshotEntry &entry);
    void noteKnown(const Table &previous, const Table &fresh);
    bool takeIterated(Table &previous, Table &fresh);
    void walkDirectory(Table &previous, Table &fresh, bool iterated);
    int64_t procLinks() const;
    void measureProcLinks(int64_t before, int32_t listed);
    void sortAndBucket(Table &table);
    int64_t microsOfTicks(uint64_t ticks) const;
    int64_t rows() const { return int64_t{capacity_} + 1; }

    Table tables_[2];
    int32_t capacity_ = 0;
    bool made_ = false;
    int current_ = 0;
    int32_t previousAt_ = 0;  // where the walk of the previous table has come to
    int32_t newInLastPass_ = 0;
    int readError_ = 0;
    int lostError_ = 0;  // why a process that exists could not be read, 0 when none was
    int16_t processors_;
    int32_t *byProcessor_ = nullptr;  // entry indices, by processor then PID
    mutable int32_t lastFound_ = -1;  // the index of byProcessor_ that find gave last
    // Bucket p is [start[p], start[p + 1]); next is the sort's scratch.
    // Only the machine's processors' part is used (and cleared when made):
    // the whole would be 128 KB to write at every start.
    int32_t bucketStart_[MAX_PROCESSORS + 1];
    int32_t bucketNext_[MAX_PROCESSORS];

    ProcessDirectory directory_;
    OwnerNames owners_;
    CgroupNames cgroups_;
    int64_t bootTime_ = 0;         // Julian timestamp of the boot
    int64_t ticksPerSecond_ = 100;
    int keptBelow_ = 0;  // stat files are kept open on descriptors below this
    bool cpuClocksReadable_ = false;
    bool pidsAreOurs_ = false;
    bool groupsRead_ = true;
    bool unifiedGroups_ = true;  // the report's group is the unified hierarchy's, not cpu's
    TaskIterator *tasks_ = nullptr;
    // /proc's link count less its processes (the kernel counts every
    // process in it), as a whole walk of its directory measured; -1 before.
    int64_t linksBesideProcesses_ = -1;
    bool lastOwnerWasRoot_ = false;  // the owner of the last user process read whole
    char statText_[4096];
    char linkText_[4096];
    char cgroupText_[16384];  // a line for each hierarchy of the old kind, and the unified one
};

}  // namespace platform::host
