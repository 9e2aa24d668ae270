// One merge of 9000 sampled processes into a list of 8999 known ones: the
// indexed merge against the plain scan. The list comes in the order a
// report left it (busiest first), as in cycle mode, so both merges must
// sort it back into cpu, pin order; the "Ordered" cases start from the
// cpu, pin order that a listing without a sort key keeps.
#include "sampling/merge.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_orders.h"
#include "tests/support/plain_scan_merge.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// The tables of a node that holds 9000 processes (no system is installed).
constexpr int PROCESSES = 9000;
constexpr int LISTED = PROCESSES - 1;
ProcessRecord knownList[PROCESSES];

ProcessRecord processNumber(int n) {
    ProcessRecord record{};
    record.cpu = static_cast<int16_t>(n % 16);
    record.pin = 100 + n / 16;
    record.cpuTime = 1'000'000 + 7919LL * n;
    record.startTime = 211'000'000'000'000'000LL + n;
    record.handle.words[0] = static_cast<uint16_t>(n);
    record.handle.words[1] = static_cast<uint16_t>(n >> 16);
    record.handle.words[9] = 0x5A5A;
    std::memset(record.processName.text, ' ', NAME_BYTES);
    return record;
}

// A sample of 9000 processes in the platform's order (processor by
// processor, by PIN), of which the first 8999 are already known.
void prepareSample() {
    makeProcessTables();
    int32_t count = 0;
    for (int cpu = 0; cpu < 16; ++cpu)
        for (int n = cpu; n < PROCESSES; n += 16) {
            sampleTable[count] = processNumber(n);
            sampleTable[count].cpuTime += 250'000 * (n % 7);
            ++count;
        }
    sampleCount = count;
}

// The 8999 processes known from the last pass (all but the newest), in the
// order of the last report or in cpu, pin order.
void prepareKnownList(bool reportOrder) {
    for (int n = 0; n < LISTED; ++n) {
        processList[n] = processNumber(n);
        processList[n].busy = (n * 37) % 5000;
    }
    const SortCompare order = reportOrder ? compareAs<ProcessRecord, ASC_CPUBUSY>
                                          : compareAs<ProcessRecord, ASC_CPUPIN>;
    HEAPSORTX_(processList, LISTED, RECORD_WORDS, order, sortPointers);
    std::memcpy(knownList, processList, sizeof(ProcessRecord) * LISTED);
}

template <void (*Merge)()>
void mergeOf9000(benchmark::State &state, bool reportOrder) {
    cycleTime = 500;
    prepareSample();
    prepareKnownList(reportOrder);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(processList, knownList, sizeof(ProcessRecord) * LISTED);
        listCount = LISTED;
        state.ResumeTiming();
        Merge();
        benchmark::DoNotOptimize(processList[0]);
    }
    if (listCount != LISTED) state.SkipWithError("the merge lost processes");
}

void BM_IndexedMerge(benchmark::State &state) { mergeOf9000<MERGEPROCS>(state, true); }
void BM_PlainScanMerge(benchmark::State &state) { mergeOf9000<plainScanMerge>(state, true); }
void BM_IndexedMergeOrdered(benchmark::State &state) { mergeOf9000<MERGEPROCS>(state, false); }
void BM_PlainScanMergeOrdered(benchmark::State &state) {
    mergeOf9000<plainScanMerge>(state, false);
}

}  // namespace

BENCHMARK(BM_IndexedMerge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScanMerge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexedMergeOrdered)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScanMergeOrdered)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
