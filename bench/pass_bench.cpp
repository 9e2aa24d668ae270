// One whole pass of cycle mode (sample, merge, sort, report) over a
// simulated system of 100, 1000, 8999 and 100000 processes, the report going to
// /dev/null. Each pass follows one second of simulated time, so every
// process has used processor time since the last one: all of them are
// listed, busiest first, and the report writes one line per process.
//
// The figure to compare is per_process (time of a pass / processes): a pass
// that grows linearly has the same figure at every size.
#include "lib/line_buffer.h"
#include "output/out_file.h"
#include "output/report.h"
#include "platform/procedures.h"
#include "platform/host/host_files.h"
#include "platform/sim/sim_system.h"
#include "platform/system.h"
#include "sampling/merge.h"
#include "sampling/process_record.h"
#include "sampling/sample.h"
#include "sampling/settings.h"
#include "sampling/sort_orders.h"
#include "tests/support/run_state.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

constexpr int32_t ONE_SECOND = 100;  // hundredths
constexpr int DEFAULT_CAPACITY = 9000;  // of a node whose file does not say

// Four groups of processes with different loads, so that the sort by busy
// has work to do; each group takes its own range of PINs on every
// processor.
std::string systemText(int count) {
    constexpr int GROUPS = 4;
    const char *const busy[GROUPS] = {"0.25", "3.5", "12.75", "61"};
    std::string text = "node \\BENCH\nclock \"2001-08-14 12:00:00\"\n";
    // A node that holds them all (the list holds one fewer than the table).
    if (count >= DEFAULT_CAPACITY) text += "capacity " + std::to_string(count + 1) + "\n";
    // Each group's PINs on a processor stay below the next group's.
    const int spacing = count / GROUPS / 16 < 1000 ? 1000 : 10000;
    for (int group = 0; group < GROUPS; ++group) {
        const int members = count / GROUPS + (group < count % GROUPS ? 1 : 0);
        if (members == 0) continue;
        text += "processes " + std::to_string(members) + " cpu=* pin=" +
                std::to_string(spacing + spacing * group) + " name=$G" + std::to_string(group) +
                "P program=\\BENCH.$SYSTEM.SYSTEM.PROG" + std::to_string(group) +
                " cputime=" + std::to_string(100 + group) + ".5 busy=" + busy[group] +
                " start=\"2001-08-0" + std::to_string(group + 1) + " 08:00:00\"\n";
    }
    return text;
}

// Installs the system and opens /dev/null as the OUT file, then makes the
// first pass of a run. Stops the benchmark on failure.
bool startRun(benchmark::State &state, int count) {
    std::string error;
    auto system = platform::makeSimulatedSystemFromText(systemText(count), "bench.sys", error,
                                                           platform::hostFiles());
    if (!system) {
        state.SkipWithError(error.c_str());
        return false;
    }
    platform::installSystem(std::move(system));

    platform::registerOutName("/dev/null");
    char outName[INTERNAL_NAME_BYTES];
    std::memset(outName, ' ', sizeof outName);
    std::memcpy(outName, "=OUT", 4);
    if (OPENOUTFILE(outName, outFile) != FERR_OK || outFile < 0) {
        state.SkipWithError("cannot open /dev/null as the OUT file");
        return false;
    }

    resetRunState();
    byCpuBusy = FLAG_SET;
    cycleTime = ONE_SECOND;
    SAMPLE();
    MERGEPROCS();
    SORTPROCS();
    return true;
}

void BM_Pass(benchmark::State &state) {
    const auto count = static_cast<int>(state.range(0));
    if (!startRun(state, count)) return;
    int32_t listed = 0;
    for (auto _ : state) {
        DELAY(ONE_SECOND);  // simulated time: no real wait
        SAMPLE();
        MERGEPROCS();
        SORTPROCS();
        DISPLAYPROCS();
        listed = listCount;
    }
    if (listed != count) state.SkipWithError("the pass did not list every process");
    state.counters["per_process"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                        benchmark::Counter::kInvert);
    platform::closeAllFiles();
    resetRunState();
}

BENCHMARK(BM_Pass)->Arg(100)->Arg(1000)->Arg(8999)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
