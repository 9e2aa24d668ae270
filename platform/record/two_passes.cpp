// A one-shot run's recording: the processes of its first two passes made
// into the system file that shows the same report. The replay's time is
// virtual: the second pass comes exactly the interval after the first. The
// values are chosen so that the replay's readings are those of the recorded
// run: each process's busy, over the time between its two readings as the
// program divides by it, is kept to four decimals, truncated, so that the
// hundredths the program keeps are the recorded ones; its cputime is set so
// that the replay's second reading is the recorded second reading. Its
// start time is written as local civil time as the report showed it.
#include "platform/record/two_passes.h"

#include "platform/common/calendar.h"
#include "platform/common/process_handles.h"
#include "platform/sim/sim_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace platform::record {

std::string localTimeText(int64_t julianLocal, int64_t offset) {
    const auto [date, ofDay] = civilTimeOf(julianLocal);
    const int64_t seconds = ofDay / MICROS_PER_SECOND;
    const int64_t minutes = (offset < 0 ? -offset : offset) / (60 * MICROS_PER_SECOND);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02lld:%02lld:%02lld %c%02lld:%02lld",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), offset < 0 ? '-' : '+',
                  static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
    return buffer;
}

namespace {

constexpr int64_t BUSY_SCALE = 1'000'000;  // ten-thousandths of a percent of one processor
using sim::MAX_BUSY;

bool handleBefore(const ProcessHandle &a, const ProcessHandle &b) {
    return std::memcmp(&a, &b, sizeof a) < 0;
}

// Share of one processor in ten-thousandths of a percent, truncated: its
// hundredths are those of the program's own figure over the same interval.
int64_t busyOver(int64_t growth, int64_t interval) {
    if (interval <= 0 || growth <= 0) return 0;
    const __int128 busy = static_cast<__int128>(growth) * BUSY_SCALE / interval;
    return busy > MAX_BUSY ? MAX_BUSY : static_cast<int64_t>(busy);
}

// What the simulated system adds to a process's CPU time over elapsed
// microseconds at the given busy.
int64_t growthAt(int64_t busy, int64_t elapsed) {
    return static_cast<int64_t>(static_cast<__int128>(busy) * elapsed / BUSY_SCALE);
}

std::string secondsText(int64_t micros) {
    const int64_t seconds = (micros + MICROS_PER_SECOND / 2) / MICROS_PER_SECOND;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

RecordedProcess recorded(const SeenProcess &seen, System &inner) {
    RecordedProcess process;
    process.cpu = seen.cpu;
    process.pin = seen.pin;
    process.name = seen.name;
    process.program = seen.program;
    process.priority = seen.priority;
    process.initialPriority = seen.initialPriority;
    process.startOffset = inner.localOffset(seen.creationTime);
    process.startLocal = seen.creationTime + process.startOffset;
    process.cpuTime = seen.cpuTime;
    return process;
}

std::vector<std::string> comments(const TwoPasses &p, System &inner, const std::string &source,
                                  const std::string &command, const RecordedRun &run,
                                  int64_t interval) {
    std::vector<std::string> lines;
    const int64_t when = p.firstPassTime + inner.localOffset(p.firstPassTime);
    lines.push_back("Recording of " + run.node + " made by mirador at " +
                    localTimeText(when, inner.localOffset(p.firstPassTime)) + " on " +
                    source + ".");
    lines.push_back("Command: " + command);
    if (p.passes == 1) {
        lines.push_back(p.cycleInterval > 0
                            ? "A cycle run stopped before its first interval ended: one pass, "
                              "with each process's CPU time as read and no busy figures."
                            : "One pass: each process with its CPU time as read.");
    } else {
        lines.push_back(
            "Two passes " + secondsText(interval) +
            " apart: busy is each process's share of one processor between them, to four "
            "decimals; cputime is its CPU time at the first, set so that the second reads "
            "what the recorded run read; from= and until= mark the processes that came or "
            "went between the passes.");
    }
    if (p.passes > RECORDED_PASSES || (p.passes == RECORDED_PASSES && p.cycleInterval > 0)) {
        const int64_t ran = inner.now() - p.firstPassTime;
        lines.push_back("A cycle run that ran " + secondsText(ran) + " in " +
                        std::to_string(p.passes) +
                        " passes: only its first interval is recorded. What the later "
                        "passes saw is left out; a replay repeats the first interval.");
    }
    lines.push_back("Not recorded: the owner of each process, system messages, and "
                    "processors that did not answer.");
    return lines;
}

}  // namespace

RecordedRun recordedRunOf(const TwoPasses &p, System &inner, const std::string &source,
                          const std::string &command) {
    RecordedRun run;
    static_cast<SystemHeader &>(run) = nodeHeaderOf(inner, p.highestCpu);

    const int64_t header = p.reportTimeKnown ? p.reportTime : p.firstPassTime;
    const int64_t headerVirtual = p.reportTimeKnown ? p.reportVirtualTime : p.passVirtualTime[0];
    run.clockOffset = inner.localOffset(header);
    run.clockLocal = floorToSecond(header + run.clockOffset - headerVirtual);

    const bool interval = p.passes >= 2;
    const int64_t first = p.passVirtualTime[0];
    const int64_t second = interval ? p.passVirtualTime[1] : first;
    const std::vector<SeenProcess> &before = p.seen[0];
    const std::vector<SeenProcess> &after = p.seen[1];
    std::vector<uint32_t> byHandle(interval ? after.size() : 0);
    std::iota(byHandle.begin(), byHandle.end(), 0u);
    std::sort(byHandle.begin(), byHandle.end(), [&](uint32_t a, uint32_t b) {
        return handleBefore(after[a].handle, after[b].handle);
    });
    std::vector<bool> matched(byHandle.size(), false);

    run.processes.reserve(before.size() + after.size());
    for (const SeenProcess &seen : before) {
        RecordedProcess process = recorded(seen, inner);
        process.cgroup = p.cgroups[0][static_cast<size_t>(&seen - before.data())];
        if (interval) {
            const auto at = std::lower_bound(
                byHandle.begin(), byHandle.end(), seen.handle,
                [&](uint32_t i, const ProcessHandle &h) { return handleBefore(after[i].handle, h); });
            if (at != byHandle.end() && sameHandle(after[*at].handle, seen.handle)) {
                matched[static_cast<size_t>(at - byHandle.begin())] = true;
                // The program divides by the time between the two
                // readings where the backend tells it, and so does
                // the recording.
                const SeenProcess &later = after[*at];
                // The report shows where it ran last and what it is
                // now; a process of the replay never moves.
                process.cpu = later.cpu;
                process.name = later.name;
                process.program = later.program;
                const int64_t read = later.cpuTime;
                const int64_t between = later.cpuTimeReadAt - seen.cpuTimeReadAt;
                process.busy =
                    busyOver(read - seen.cpuTime, between > 0 ? between : second - first);
                process.cpuTime = std::max<int64_t>(0, read - growthAt(process.busy, second));
            } else {
                process.until = second;
            }
        }
        run.processes.push_back(std::move(process));
    }
    for (size_t k = 0; k < byHandle.size(); ++k) {
        if (matched[k]) continue;
        RecordedProcess process = recorded(after[byHandle[k]], inner);
        process.cgroup = p.cgroups[1][byHandle[k]];
        process.from = second;
        run.processes.push_back(std::move(process));
    }
    // A pass returns each processor's processes in PIN order, so only
    // processes that came between the passes need a sort.
    const auto order = [](const RecordedProcess &a, const RecordedProcess &b) {
        if (a.cpu != b.cpu) return a.cpu < b.cpu;
        if (a.pin != b.pin) return a.pin < b.pin;
        return a.from < b.from;
    };
    if (!std::is_sorted(run.processes.begin(), run.processes.end(), order))
        std::stable_sort(run.processes.begin(), run.processes.end(), order);
    run.terminals = p.terminals;
    run.breakTime = p.breakTime;
    run.comments = comments(p, inner, source, command, run, second - first);
    return run;
}

}  // namespace platform::record
