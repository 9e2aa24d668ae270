#include "platform/sim/sim_process_scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace platform::sim {

namespace {

bool carriesProcess(int16_t code) {
    return code == GETINFO_OK || code == GETINFO_TRUNCATED || code == GETINFO_PARTIAL;
}

// A failure the caller does not retry ends the scan of the processor.
bool endsScan(int16_t code) {
    return carriesProcess(code) || code == GETINFO_NO_MORE || code == GETINFO_UNAVAILABLE;
}

// cputime + busy / 100 x (t - from) seconds, exactly, truncated to the
// microsecond. busy counts ten-thousandths of a percent, so busy / 10^6 is
// the share of one processor.
int64_t cpuTimeAt(const Process &process, int64_t t) {
    const __int128 used =
        static_cast<__int128>(process.busy) * (t - process.from) / 1'000'000 +
        process.cpuTimeAtFrom;
    constexpr int64_t MOST = std::numeric_limits<int64_t>::max();
    return used > MOST ? MOST : static_cast<int64_t>(used);
}

// Tells apart every process of the file: serial numbers are unique and
// start at 1, so no handle is all zeros.
ProcessHandle handleOf(const Process &process) {
    ProcessHandle handle{};
    handle.words[0] = static_cast<uint16_t>(process.cpu);
    handle.words[1] = static_cast<uint16_t>(static_cast<uint32_t>(process.pin) >> 16);
    handle.words[2] = static_cast<uint16_t>(process.pin & 0xffff);
    handle.words[3] = static_cast<uint16_t>(process.serial >> 16);
    handle.words[4] = static_cast<uint16_t>(process.serial & 0xffff);
    return handle;
}

}  // namespace

ProcessScan::ProcessScan(const SystemModel &model)
    : model_(model),
      results_(static_cast<size_t>(model.processors)),
      cursors_(static_cast<size_t>(model.processors)) {
    for (const ScriptedResult &result : model.results)
        results_[static_cast<size_t>(result.cpu)].push_back(&result);
    for (auto &list : results_)
        std::stable_sort(list.begin(), list.end(),
                         [](const ScriptedResult *a, const ScriptedResult *b) {
                             return a->call < b->call;
                         });
}

int16_t ProcessScan::next(int16_t cpu, int32_t &pin, int64_t t, ProcessFacts &facts,
                          int16_t &detail) {
    const int16_t result = answer(cpu, pin, t, facts, detail);
    passRule_.answered(result);
    return result;
}

int16_t ProcessScan::answer(int16_t cpu, int32_t &pin, int64_t t, ProcessFacts &facts,
                            int16_t &detail) {
    detail = 0;
    if (cpu < 0 || cpu >= model_.processors) return GETINFO_UNAVAILABLE;
    countCall(cpu, pin);

    const ScriptedResult *scripted = scriptedAnswer(cpu);
    if (scripted != nullptr && !carriesProcess(scripted->code)) {
        // Nothing is returned and the PIN variable stays, so that the
        // caller's retry asks for the same process.
        retryExpected_ = !endsScan(scripted->code);
        retryCpu_ = cpu;
        retryPin_ = pin;
        detail = scripted->detail;
        return scripted->code;
    }

    const Process *found = livingProcessFrom(cpu, pin, t);
    if (found != nullptr) describe(*found, t, facts);
    if (scripted != nullptr) {
        // A scripted answer that should carry a process when there is none
        // left to carry: an empty answer (no process: all-zero handle, no
        // strings) that ends the scan.
        if (found == nullptr) {
            facts = ProcessFacts{};
            pin = -1;
        }
        detail = scripted->detail;
        return scripted->code;
    }
    return found != nullptr ? GETINFO_OK : GETINFO_NO_MORE;
}

void ProcessScan::countCall(int16_t cpu, int32_t pin) {
    const bool retry = retryExpected_ && cpu == retryCpu_ && pin == retryPin_;
    retryExpected_ = false;
    const bool firstCall = lastCpu_ < 0;
    if (passRule_.begins(cpu, pin)) ++pass_;
    if (!retry && (firstCall || pin == 0 || cpu != lastCpu_)) {
        call_ = 0;
    }
    if (call_ < std::numeric_limits<int32_t>::max()) ++call_;
    lastCpu_ = cpu;
}

const ScriptedResult *ProcessScan::scriptedAnswer(int16_t cpu) const {
    const auto &list = results_[static_cast<size_t>(cpu)];
    auto at = std::lower_bound(list.begin(), list.end(), call_,
                               [](const ScriptedResult *r, int32_t call) { return r->call < call; });
    for (; at != list.end() && (*at)->call == call_; ++at)
        if ((*at)->passes == 0 || pass_ <= (*at)->passes) return *at;
    return nullptr;
}

// The living process with the smallest PIN at or after pin; moves pin on to
// the next living one, or to -1 after the last. Leaves pin as it is and
// returns null when there is none (also for a negative pin: nothing comes
// after the end of a scan).
const Process *ProcessScan::livingProcessFrom(int16_t cpu, int32_t &pin, int64_t t) {
    if (pin < 0) return nullptr;
    const std::vector<Process> &list = model_.processes[static_cast<size_t>(cpu)];
    Cursor &cursor = cursors_[static_cast<size_t>(cpu)];

    // Processes before the cursor's index that share its PIN ended before
    // the time it was set, and time does not go back: starting there is
    // the same as searching.
    size_t at = cursor.pin == pin
                    ? cursor.index
                    : static_cast<size_t>(
                          std::lower_bound(list.begin(), list.end(), pin,
                                           [](const Process &p, int32_t key) { return p.pin < key; }) -
                          list.begin());
    while (at < list.size() && !list[at].livesAt(t)) ++at;
    if (at == list.size()) return nullptr;

    size_t after = at + 1;
    while (after < list.size() && !list[after].livesAt(t)) ++after;
    pin = after < list.size() ? list[after].pin : -1;
    cursor = {pin, after};
    return &list[at];
}

void ProcessScan::describe(const Process &process, int64_t t, ProcessFacts &facts) const {
    facts.pin = process.pin;
    facts.priority = process.priority;
    facts.initialPriority = process.initialPriority;
    facts.cpuTime = cpuTimeAt(process, t);
    // Virtual time moves only with the waits: the readings of two passes
    // lie exactly the interval apart.
    facts.cpuTimeReadAt = t;
    facts.creationTime = process.creationTime;
    facts.handle = handleOf(process);

    const ProcessNames &names = model_.names[static_cast<size_t>(process.namesIndex)];
    facts.programFile.assign(names.program);
    facts.ownerName.assign(names.owner);
    facts.cgroupNumber = names.cgroup;
    if (!names.numbered) {
        facts.processName.assign(names.name);
        return;
    }
    char name[MAX_NAME_BYTES + 12];
    std::memcpy(name, names.name.data(), names.name.size());
    char *end = std::to_chars(name + names.name.size(), name + sizeof name, process.number).ptr;
    facts.processName.assign(std::string_view(name, static_cast<size_t>(end - name)));
}

}  // namespace platform::sim
