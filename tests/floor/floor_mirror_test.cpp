// bench/floor reads, for every process, what the host backend reads the
// first time it meets it: this keeps the two in step. Both run in this
// program with the kernel calls that name a process's files or clock
// noted (the link wraps them), on processes whose kind the test knows:
// itself, a sleeping child, a zombie, the first process and a kernel
// thread when one is visible. For each, the calls must be the same, in
// the same order, and each owner's name is looked up once.
#include "platform/host/host_system.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int floorMain(int argc, char **argv);  // bench/floor.cpp, built in with its main renamed

namespace {

struct Calls {
    std::map<int, std::vector<std::string>> byPid;  // the calls that named each process
    std::map<int, int> statFiles;                   // open descriptor -> its process
    std::map<uid_t, int> ownerLookups;
};

bool noting = false;
Calls noted;

// The PID of a path relative to /proc ("123/stat" -> 123), or -1.
int pidOf(const char *path, std::string &rest) {
    if (path == nullptr || *path < '0' || *path > '9') return -1;
    int pid = 0;
    for (; *path >= '0' && *path <= '9'; ++path) pid = pid * 10 + (*path - '0');
    rest = *path == '/' ? path + 1 : "";
    return *path == '\0' || *path == '/' ? pid : -1;
}

void note(int pid, const std::string &call) {
    if (noting && pid > 0) noted.byPid[pid].push_back(call);
}

}  // namespace

extern "C" {
int __real_openat(int directory, const char *path, int flags, ...);
ssize_t __real_readlinkat(int directory, const char *path, char *buffer, size_t size);
int __real_fstatat(int directory, const char *path, struct stat *buffer, int flags);
int __real_fstat(int fd, struct stat *buffer);
int __real_close(int fd);
int __real_clock_gettime(clockid_t clock, timespec *time);
int __real_getpwuid_r(uid_t uid, passwd *entry, char *buffer, size_t size, passwd **found);

int __wrap_openat(int directory, const char *path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    const int fd = __real_openat(directory, path, flags, mode);
    std::string file;
    const int pid = pidOf(path, file);
    note(pid, "open " + file);
    if (noting && pid > 0 && fd >= 0 && file == "stat") noted.statFiles[fd] = pid;
    return fd;
}
ssize_t __wrap_readlinkat(int directory, const char *path, char *buffer, size_t size) {
    std::string file;
    note(pidOf(path, file), "readlink " + file);
    return __real_readlinkat(directory, path, buffer, size);
}
int __wrap_fstatat(int directory, const char *path, struct stat *buffer, int flags) {
    std::string file;
    note(pidOf(path, file), "stat " + file);
    return __real_fstatat(directory, path, buffer, flags);
}
int __wrap_fstat(int fd, struct stat *buffer) {
    const auto open = noted.statFiles.find(fd);
    if (open != noted.statFiles.end()) note(open->second, "fstat stat");
    return __real_fstat(fd, buffer);
}
int __wrap_close(int fd) {
    if (noting) noted.statFiles.erase(fd);
    return __real_close(fd);
}
int __wrap_clock_gettime(clockid_t clock, timespec *time) {
    // A process's CPU clock: (~pid << 3) | 2. A reading that a preemption
    // stretched is made again at once; that is timing, not another read, so
    // a repeated reading is noted once.
    if (clock < 0 && (clock & 7) == 2) {
        const int pid = static_cast<int>(~(clock >> 3));
        const auto calls = noted.byPid.find(pid);
        if (calls == noted.byPid.end() || calls->second.empty() ||
            calls->second.back() != "cpu clock")
            note(pid, "cpu clock");
    }
    return __real_clock_gettime(clock, time);
}
int __wrap_getpwuid_r(uid_t uid, passwd *entry, char *buffer, size_t size, passwd **found) {
    if (noting) ++noted.ownerLookups[uid];
    return __real_getpwuid_r(uid, entry, buffer, size, found);
}
}

namespace {

Calls noteWhile(void (*run)()) {
    noted = Calls{};
    noting = true;
    run();
    noting = false;
    return noted;
}

// Made before the calls are noted: what it asks once at its start (whether
// CPU clocks can be read) is no read of a process.
std::unique_ptr<platform::System> hostBackend;

// The two kinds of run: one whose output shows the control group, and a
// text listing, which does not ask for it; each with the floor's mode of
// the same reads.
struct Mode {
    const char *name;
    bool groupAsked;
    const char *floorMode;  // null: none
};
constexpr Mode MODES[] = {{"a text listing", false, nullptr},
                          {"a run that shows the group", true, "group"}};
const Mode *mode = &MODES[0];

void backendFirstPass() {
    auto &system = hostBackend;
    int32_t pin = 0;
    platform::ProcessFacts facts;
    int16_t detail = 0;
    platform::FactsAsked asked;
    asked.cgroup = mode->groupAsked;
    system->askFor(asked);
    system->nextProcess(0, pin, facts, detail);  // the pass's snapshot reads every process
}

void floorRun() {
    char name[] = "floor";
    char modeName[16] = {};
    if (mode->floorMode != nullptr) std::strncpy(modeName, mode->floorMode, sizeof modeName - 1);
    char *argv[] = {name, mode->floorMode != nullptr ? modeName : nullptr, nullptr};
    floorMain(mode->floorMode != nullptr ? 2 : 1, argv);
}

// A kernel thread of this machine's /proc, or -1 where none is visible.
int kernelThread() {
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr) return -1;
    int found = -1;
    while (const dirent *entry = ::readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        char path[64], line[1024] = {};
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        FILE *stat = std::fopen(path, "r");
        if (stat == nullptr) continue;
        const size_t got = std::fread(line, 1, sizeof line - 1, stat);
        std::fclose(stat);
        const char *close = std::strrchr(line, ')');
        if (got == 0 || close == nullptr) continue;
        unsigned long flags = 0;
        if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %lu", &flags) == 1 &&
            (flags & 0x00200000) != 0) {
            found = pid;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

void expectTheSameReads() {
    const pid_t sleeping = ::fork();
    if (sleeping == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) ::pause();
    }
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    siginfo_t exited{};
    ::waitid(P_PID, static_cast<id_t>(zombie), &exited, WEXITED | WNOWAIT);

    std::map<std::string, int> kinds = {
        {"this process", ::getpid()}, {"a sleeping child", sleeping}, {"a zombie", zombie},
        {"the first process", 1}};
    if (const int thread = kernelThread(); thread > 0) kinds["a kernel thread"] = thread;

    // Which calls tell a process's owner depends on the owner of the
    // process read before it, and processes that other work starts and
    // ends between the two runs change that neighbour: a pair of runs in
    // which every kind agrees is looked for, a few times. A reader that
    // does not mirror the backend differs in every pair.
    Calls backend, floor;
    const auto agree = [&] {
        for (const auto &[kind, pid] : kinds) {
            const auto read = backend.byPid.find(pid), mirrored = floor.byPid.find(pid);
            if (read == backend.byPid.end()) continue;
            if (mirrored == floor.byPid.end() || mirrored->second != read->second) return false;
        }
        return true;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        hostBackend = platform::makeHostSystem();
        backend = noteWhile(backendFirstPass);
        hostBackend.reset();
        floor = noteWhile(floorRun);
        if (agree()) break;
    }
    for (const auto &[kind, pid] : kinds) {
        SCOPED_TRACE(kind + " (PID " + std::to_string(pid) + ")");
        const auto read = backend.byPid.find(pid);
        if (read == backend.byPid.end()) continue;  // not in this /proc (a namespace)
        const auto mirrored = floor.byPid.find(pid);
        ASSERT_NE(mirrored, floor.byPid.end());
        EXPECT_EQ(mirrored->second, read->second);
    }
    for (const auto &[uid, times] : floor.ownerLookups) EXPECT_EQ(times, 1) << "uid " << uid;
    for (const auto &[uid, times] : backend.ownerLookups) EXPECT_LE(times, 1) << "uid " << uid;

    ::kill(sleeping, SIGKILL);
    ::waitpid(sleeping, nullptr, 0);
    ::waitpid(zombie, nullptr, 0);
}

TEST(Floor, ReadsWhatTheBackendReadsOfEveryKindOfProcess) {
    for (const Mode &each : MODES) {
        SCOPED_TRACE(each.name);
        mode = &each;
        expectTheSameReads();
    }
}

}  // namespace
