// The host backend: the real processes, clock, files, timers and Break key
// of this Linux machine.
#include "platform/host/host_system.h"

#include "platform/common/pass_rule.h"
#include "platform/common/file_errors.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_files.h"
#include "platform/host/host_node.h"
#include "platform/host/host_priorities.h"
#include "platform/host/host_receive.h"
#include "platform/host/host_signals.h"
#include "platform/host/owner_names.h"
#include "platform/host/proc_reader.h"
#include "platform/host/process_count.h"
#include "platform/host/process_snapshot.h"
#include "platform/host/task_iterator.h"
#include "platform/system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sched.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {

namespace {

void copyText(ShortText &to, const host::StoredText &from) {
    to.assign(std::string_view(from.bytes, static_cast<size_t>(from.length)));
}

// Without the process table there is nothing true to report: an empty
// listing would say that no process runs.
[[noreturn]] void stopUnreadable(int error) {
    std::string text = "Can't read the process table: /proc";
    text += error != 0 ? std::string(": ") + std::strerror(error) : " lists no process";
    PROCESS_STOP_(nullptr, {}, 1, text.data(), static_cast<int16_t>(text.size()));
}

bool debuggerAttached() {
    char status[4096];
    const ssize_t got = host::readKernelFile(AT_FDCWD, "/proc/self/status", status, sizeof status);
    if (got <= 0) return false;
    const std::string_view text(status, static_cast<size_t>(got));
    constexpr std::string_view KEY = "\nTracerPid:";
    size_t at = text.find(KEY);
    if (at == std::string_view::npos) return false;
    for (at += KEY.size(); at < text.size() && text[at] != '\n'; ++at)
        if (text[at] >= '1' && text[at] <= '9') return true;
    return false;
}

class HostSystem final : public System {
public:
    // The big tables of the snapshot are left untouched here: memory is
    // taken as processes fill them.
    explicit HostSystem(SnapshotSource source) : source_(source) { host::installStopSignals(); }

    // Reads the processes through the task iterator from the next pass on.
    // False, with why, where it cannot be loaded.
    bool startIterator(std::string &why) {
        iteratorTried_ = true;
        if (!snapshot_.procPidsAreOurs()) {
            why = "/proc lists the PIDs of another namespace than this process's";
            return false;
        }
        if (!iterator_.load()) {
            why = iterator_.why();
            return false;
        }
        snapshot_.readThrough(&iterator_);
        return true;
    }

    // A pass over all processors begins with a call for PIN 0 on a
    // processor not above the one of the previous call; it takes the one
    // snapshot from which every call of the pass is answered.
    void askFor(const FactsAsked &asked) override { snapshot_.readGroups(asked.cgroup); }

    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &detail) override {
        detail = 0;
        if (cpu < 0 || cpu >= snapshot_.processors()) return GETINFO_UNAVAILABLE;
        // The host's answers are never asked again.
        if (passRule_.begins(cpu, pin)) {
            // The tables first: under a limit on memory the capacity leaves
            // room for them, not for the iterator too, which gives way to
            // /proc where it cannot load.
            snapshot_.makeTables();
            if (source_ == SnapshotSource::automatic && !iteratorTried_ && iteratorPays()) {
                std::string why;
                startIterator(why);  // where it cannot load, /proc serves as before
            }
            if (!snapshot_.take()) stopUnreadable(snapshot_.readError());
            snapshotTaken_ = true;
        }
        if (pin < 0) return GETINFO_NO_MORE;
        int32_t nextPin = -1;
        const host::SnapshotEntry *entry = snapshot_.find(cpu, pin, nextPin);
        if (entry == nullptr) return GETINFO_NO_MORE;
        facts.pin = entry->pid;
        facts.priority = entry->priority;
        facts.initialPriority = entry->initialPriority;
        facts.cpuTime = entry->cpuTime;
        facts.cpuTimeReadAt = entry->cpuTimeReadAt;
        facts.creationTime = entry->creationTime;
        facts.handle = entry->handle;
        facts.cgroupNumber = entry->cgroupNumber;
        copyText(facts.programFile, entry->programFile);
        copyText(facts.ownerName, entry->ownerName);
        copyText(facts.processName, entry->processName);
        pin = nextPin;
        return GETINFO_OK;
    }

    int16_t processorCount() override { return snapshot_.processors(); }
    int16_t cgroupName(int32_t number, std::string_view &name) override {
        return snapshot_.cgroups().nameOf(number, name) ? int16_t{FERR_OK} : int16_t{FERR_NO_SUCH_FILE};
    }
    bool ownerOfUser(std::string_view user, std::string &owner) override {
        ShortText name;
        if (!host::ownerNameOfUser(user, name)) return false;
        owner.assign(name.bytes, static_cast<size_t>(name.length));
        return true;
    }
    int32_t processCapacity() override { return host::kernelProcessCapacity(); }
    int64_t tableBytesPerProcess() override { return host::ProcessSnapshot::BYTES_PER_PROCESS; }
    bool namesHaveNodes() override { return false; }
    // PIDs of up to seven digits and command names of up to 15 bytes.
    int16_t reportLayout() override { return REPORT_LAYOUT_HOST; }

    int16_t setOwnPriority(int16_t priority) override {
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, 0);
        if (nice == -1 && errno != 0) return fileErrorOf(errno);
        const int policy = ::sched_getscheduler(0);
        if (policy < 0) return fileErrorOf(errno);
        // Reset-on-fork is a flag of the policy, not another one.
        const uint32_t plainPolicy = static_cast<uint32_t>(policy) & ~uint32_t{SCHED_RESET_ON_FORK};
        if (!host::takesOwnPriority(nice, plainPolicy)) return FERR_OK;
        if (::setpriority(PRIO_PROCESS, 0, host::niceOfPriority(priority)) != 0)
            return fileErrorOf(errno);
        return FERR_OK;
    }

    int64_t now() override { return clock_.now(); }
    int64_t localOffset(int64_t gmtTimestamp) override { return clock_.localOffset(gmtTimestamp); }
    void delay(int64_t microseconds) override { clock_.delay(microseconds); }

    std::string nodeName() override {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
        return host::nodeNameOf(name);
    }

    uint16_t osVersion() override {
        utsname system{};
        return host::osVersionOf(::uname(&system) == 0 ? system.release : "");
    }

    int16_t lookup(const FileName &name, FileTypeInfo &info) override {
        return hostLookup(name, info);
    }
    int16_t openEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) override {
        return hostOpenEdit(name, mayCreate, file);
    }
    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override {
        return hostOpenFile(name, nowait, file);
    }

    Receive &receive() override { return receive_; }
    // A run that arms a timer is a cycle run: it makes a pass an interval.
    int16_t armTimer(int64_t microseconds, int32_t &tag) override {
        cycleRun_ = true;
        return receive_.armTimer(microseconds, tag);
    }

    void debug() override {
        if (debuggerAttached()) {
            std::raise(SIGTRAP);
            return;
        }
        constexpr std::string_view NOTE = "mirador: DEBUG: no debugger attached; continuing\n";
        writeError(NOTE);
    }

private:
    // Loading the iterator costs 27 to 40 ms of processor time once; a
    // process then costs about 6 us in a listing instead of 23 through
    // /proc. It pays in a cycle run from its second pass on, and in a
    // listing from about 2300 processes: 2500 leaves room for the spread
    // of the loading's cost.
    static constexpr int32_t ONE_SHOT_PROCESSES = 2500;
    bool iteratorPays() const {
        return cycleRun_ || (!snapshotTaken_ && host::atLeastProcesses(ONE_SHOT_PROCESSES));
    }

    SnapshotSource source_;
    bool iteratorTried_ = false;
    bool cycleRun_ = false;
    host::TaskIterator iterator_;  // outlives snapshot_, which reads through it
    host::ProcessSnapshot snapshot_;
    bool snapshotTaken_ = false;
    PassRule passRule_;
    host::HostClock clock_;
    host::HostReceive receive_;
};

}  // namespace

std::unique_ptr<System> makeHostSystem() {
    return std::make_unique<HostSystem>(SnapshotSource::proc);
}

std::unique_ptr<System> makeHostSystem(SnapshotSource source, std::string &error) {
    auto system = std::make_unique<HostSystem>(source);
    if (source == SnapshotSource::bpf && !system->startIterator(error)) return nullptr;
    return system;
}

}  // namespace platform
