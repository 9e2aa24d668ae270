// One sort of 8999 records into each report order, and the merge's return
// to cpu, pin order, against a heap sort under ASC_CPUPIN.
#include "sampling/cpu_pin_order.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_orders.h"
#include "tests/support/run_state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

// The tables of a node that holds 9000 processes (no system is installed).
constexpr int PROCESSES = 9000;
constexpr int LISTED = PROCESSES - 1;
// The unsorted master copy. The benchmarks sort processList in place, so each iteration copies
// this back first and every one sorts the same input.
ProcessRecord shuffled[PROCESSES];

// 8999 processes in no particular order, with keys of realistic spread:
// names that share prefixes, busy figures with many ties at 0.
void prepare() {
    // The benchmark library may call a benchmark function several times to settle its iteration
    // count; the records are built once and shared by all the cases.
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    makeProcessTables();
    // A fixed seed gives the same records in every run, so figures from two runs can be compared.
    std::mt19937 random(9000);
    for (int n = 0; n < LISTED; ++n) {
        ProcessRecord &record = shuffled[n];
        record = ProcessRecord{};
        record.cpu = static_cast<int16_t>(random() % 16);
        record.pin = static_cast<int32_t>(random() % 4194304);
        // Widened before the multiplication: a draw near 2^32 times 1000 is about 4.3e12, beyond
        // 32 bits.
        record.cpuTime = static_cast<int64_t>(random()) * 1000;
        record.startTime = 211'000'000'000'000'000LL + static_cast<int64_t>(random());
        // Roughly two records in three stay at 0, about 6000 ties among 8999.
        record.busy = random() % 3 == 0 ? static_cast<int32_t>(random() % 10000) : 0;
        std::memset(record.processName.text, ' ', NAME_BYTES);
        // 8999 records draw from 5000 numbers, so some names are bound to repeat.
        const auto number = static_cast<unsigned>(random() % 5000);
        record.processName.length = static_cast<int16_t>(
            std::snprintf(record.processName.text, NAME_BYTES, "$P%u", number));
        // snprintf ends the name with a NUL, which would break the blank padding: for "$P42" the
        // length is 4 and text[4] becomes a blank again.
        record.processName.text[record.processName.length] = ' ';
        // Cpu and pin may coincide between records; the handle word, 1 to 8999, differs in each.
        record.handle.words[0] = static_cast<uint16_t>(n + 1);
    }
}

void restoreList() {
    std::memcpy(processList, shuffled, sizeof(ProcessRecord) * LISTED);
    listCount = LISTED;
}

void sortBy(benchmark::State &state, int16_t &flag) {
    prepare();
    resetRunState();
    flag = FLAG_SET;
    for (auto _ : state) {
        // The copy stays outside the measured time. Without it, every iteration after the first
        // would sort a list already in order.
        state.PauseTiming();
        restoreList();
        state.ResumeTiming();
        SORTPROCS();
        benchmark::DoNotOptimize(processList[0]);
    }
    resetRunState();
}

void BM_SortByProcName(benchmark::State &state) { sortBy(state, byProcName); }
void BM_SortByCpuTime(benchmark::State &state) { sortBy(state, byCpuTime); }
void BM_SortByStartTime(benchmark::State &state) { sortBy(state, byStartTime); }
void BM_SortByCpuBusy(benchmark::State &state) { sortBy(state, byCpuBusy); }

void BM_CpuPinOrderOfTheMerge(benchmark::State &state) {
    prepare();
    for (auto _ : state) {
        state.PauseTiming();
        restoreList();
        state.ResumeTiming();
        restoreCpuPinOrder(processList, listCount);
        benchmark::DoNotOptimize(processList[0]);
    }
}

// The baseline for BM_CpuPinOrderOfTheMerge: the same records brought into cpu, pin order by the
// general heap sort.
void BM_CpuPinHeapSort(benchmark::State &state) {
    prepare();
    for (auto _ : state) {
        state.PauseTiming();
        restoreList();
        state.ResumeTiming();
        HEAPSORTX_(processList, listCount, RECORD_WORDS, compareAs<ProcessRecord, ASC_CPUPIN>,
                   sortPointers);
        benchmark::DoNotOptimize(processList[0]);
    }
}

}  // namespace

BENCHMARK(BM_SortByProcName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortByCpuTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortByStartTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortByCpuBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuPinOrderOfTheMerge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CpuPinHeapSort)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
