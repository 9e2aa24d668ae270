// The floor of a first pass on this machine: for every process, exactly the
// kernel files and calls that Mirador's host backend makes the first time it
// meets the process, and nothing else. It prints nothing; its cost as a
// whole process is what a listing cannot go below.
//
//   floor          what a text listing reads: the directory of /proc; per
//                  process: the stat file opened, the monotonic clock and
//                  the process's CPU clock read, the stat line read; the
//                  owner (none for a kernel thread; after a process of
//                  root's a stat of /proc/PID, else an fstat of the open
//                  file and, where that is root's, the stat of /proc/PID);
//                  the link of the executable (not for kernel threads)
//                  and, where it cannot be read and the process is no
//                  zombie, its command line; the user name of each
//                  distinct owner, once
//   floor group    the same and each process's control group
//                  (/proc/PID/cgroup), as a run reads whose output or
//                  recording shows it (JSON, metrics, --record)
//   floor stat     the directory of /proc and every stat line, no more: the
//                  least that any process lister reads
//
// Reads are made as the backend makes them: relative to one open /proc, one
// read(2) into a fixed buffer, no stdio, no allocation.
//
// It mirrors the host backend's first meeting with a process:
// ProcessSnapshot::readProcess and readFirstTime with readProgramFile
// (platform/host/process_snapshot.cpp), readKernelFile and the directory
// scan (platform/host/proc_reader.cpp), and the owner names
// (platform/host/owner_names.cpp). A change to those reads changes this
// file too: tests/floor runs both and fails when their calls differ.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t KERNEL_THREAD_FLAG = 0x00200000;
constexpr int FLAGS_FIELD = 9;

alignas(8) char directoryEntries[32768];
bool lastOwnerWasRoot = false;  // the owner of the last user process read
char statText[4096];
char linkText[4096];
char cgroupText[16384];

// The kernel's clock id of the CPU clock of a whole process.
clockid_t processCpuClock(int32_t pid) {
    constexpr uint32_t CPU_CLOCK_SCHED = 2;
    return static_cast<clockid_t>((~static_cast<uint32_t>(pid) << 3) | CPU_CLOCK_SCHED);
}

bool allDigits(const char *name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

ssize_t readKernelFile(int directory, const char *path, char *buffer, size_t capacity) {
    const int fd = ::openat(directory, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    ssize_t got;
    do {
        got = ::read(fd, buffer, capacity);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got;
}

// Field 3 (the state) and field 9 (the flags) of a stat line, counted
// after the command's closing parenthesis.
void stateAndFlags(const char *text, size_t length, char &state, uint64_t &flags) {
    state = '?';
    flags = 0;
    const char *close = static_cast<const char *>(::memrchr(text, ')', length));
    if (close == nullptr) return;
    const char *end = text + length;
    const char *at = close + 2;  // field 3
    if (at < end) state = *at;
    for (int field = 3; field < FLAGS_FIELD && at < end; ++at)
        if (*at == ' ') ++field;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) flags = flags * 10 + uint64_t(*at - '0');
}

// The user name of each owner, looked up once, as the backend does.
uid_t knownOwners[64];
int knownOwnerCount = 0;

void lookUpOwner(uid_t uid) {
    uid_t *const known = knownOwners;
    int &used = knownOwnerCount;
    for (int i = 0; i < used; ++i)
        if (known[i] == uid) return;
    if (used < 64) known[used++] = uid;
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    ::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found);
}

enum class Reads { stat, listing, group };

void readProcess(int proc, const char *digits, Reads reads) {
    char path[48];
    const size_t base = ::strnlen(digits, 16);
    std::memcpy(path, digits, base);
    std::memcpy(path + base, "/stat", 6);
    if (reads == Reads::stat) {
        readKernelFile(proc, path, statText, sizeof statText);
        return;
    }
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    int32_t pid = 0;
    for (const char *c = digits; *c != '\0'; ++c) pid = pid * 10 + (*c - '0');
    timespec now{}, used{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    ::clock_gettime(processCpuClock(pid), &used);
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    ssize_t got;
    do {
        got = ::pread(fd, statText, sizeof statText, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        ::close(fd);
        return;
    }

    char state = '?';
    uint64_t flags = 0;
    stateAndFlags(statText, static_cast<size_t>(got), state, flags);
    const bool kernelThread = (flags & KERNEL_THREAD_FLAG) != 0;
    // The owner as the backend asks it: none for a kernel thread; after a
    // process of root's the folder alone, else the open file and, where
    // that is root's, the folder.
    struct stat file {};
    path[base] = '\0';
    if (!kernelThread) {
        const bool fileFirst = !lastOwnerWasRoot;
        bool owned = !fileFirst || ::fstat(fd, &file) == 0;
        if (owned && (!fileFirst || file.st_uid == 0))
            owned = ::fstatat(proc, path, &file, 0) == 0;
        if (!owned) {
            ::close(fd);
            return;
        }
        lastOwnerWasRoot = file.st_uid == 0;
    }
    ::close(fd);
    lookUpOwner(file.st_uid);
    if (reads == Reads::group) {
        std::memcpy(path + base, "/cgroup", 8);
        readKernelFile(proc, path, cgroupText, sizeof cgroupText);
    }
    if (kernelThread) return;
    std::memcpy(path + base, "/exe", 5);
    if (::readlinkat(proc, path, linkText, sizeof linkText) > 0 || state == 'Z' || state == 'X')
        return;
    std::memcpy(path + base, "/cmdline", 9);
    readKernelFile(proc, path, linkText, sizeof linkText);
}

}  // namespace

int main(int argc, char **argv) {
    // A run starts afresh (the test of this file makes several in one process).
    lastOwnerWasRoot = false;
    knownOwnerCount = 0;
    const char *mode = argc > 1 ? argv[1] : "";
    const Reads reads = std::strcmp(mode, "stat") == 0    ? Reads::stat
                        : std::strcmp(mode, "group") == 0 ? Reads::group
                                                          : Reads::listing;
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 1;
    for (;;) {
        const ssize_t got = ::getdents64(proc, directoryEntries, sizeof directoryEntries);
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(directoryEntries + at);
            at += entry->d_reclen;
            if (allDigits(entry->d_name)) readProcess(proc, entry->d_name, reads);
        }
    }
    ::close(proc);
    return 0;
}
