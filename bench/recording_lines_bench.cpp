// The lines the recorders write: a cycle recording's process (p), change
// (c) and reading (r) lines, which a pass writes for every process that
// came, changed or used a processor, and a one-shot recording's system
// file of a node of 3000 processes. Each case appends to a block that
// keeps its memory, as the recorder's does.
#include "platform/record/recorded_run.h"
#include "platform/record/recording_format.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using platform::record::IntervalProcess;

constexpr int PROCESSES = 3000;
constexpr int64_t START = 211'000'000'000'000'000LL;

// The fields follow from n alone, so every run formats the same data. Processes are dealt out over
// 16 processors: n = 17 gets id 18, cpu 1 and pin 101. Ids start at 1.
IntervalProcess processNumber(int n) {
    IntervalProcess p;
    p.id = static_cast<uint32_t>(n + 1);
    p.cpu = n % 16;
    p.pin = 100 + n / 16;
    // Every third process has an empty name, so the lines are made both with and without one: n =
    // 3 has none, n = 4 is $WORK4.
    p.name.assign(n % 3 == 0 ? "" : "$WORK" + std::to_string(n));
    p.program.assign("/usr/lib/systemd/systemd-journald");
    p.owner.assign("SUPER.OPERATOR");
    p.priority = 150;
    p.initialPriority = n % 5 == 0 ? 140 : 150;
    p.creationTime = START + 7919LL * n;
    p.cpuTime = 1'000'000 + 104'729LL * n;
    // Stays above the 4'000'000 that readingLines subtracts, so the differences there run from
    // 1'000'000 to 1'002'999.
    p.readAt = 5'000'000 + n;
    return p;
}

// Built on the first call and then shared by all the cases, so a case that needs other values must
// change a copy.
const std::vector<IntervalProcess> &processes() {
    static const std::vector<IntervalProcess> all = [] {
        std::vector<IntervalProcess> list;
        for (int n = 0; n < PROCESSES; ++n) list.push_back(processNumber(n));
        return list;
    }();
    return all;
}

void processLines(benchmark::State &state) {
    std::string block;
    // Room for about 349 bytes a line (1'048'576 / 3000). Clearing the block in each pass keeps
    // this memory, so the time is that of formatting and not of allocation.
    block.reserve(1 << 20);
    for (auto _ : state) {
        block.clear();
        // Odd ids pass a value as the last argument and even ids pass none, so both forms are
        // timed in equal number.
        for (const IntervalProcess &p : processes())
            platform::record::appendProcessLine(block, p, 4'000'000, 0, "/system.slice/cron.service",
                                                p.id % 2 ? std::optional<int64_t>(-250) : std::nullopt);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * PROCESSES);
}
BENCHMARK(processLines);

void changeLines(benchmark::State &state) {
    std::string block;
    block.reserve(1 << 20);
    for (auto _ : state) {
        block.clear();
        for (const IntervalProcess &p : processes()) {
            IntervalProcess moved = p;
            // The remainder wraps processor 15 to 0, so the processor differs for every process,
            // and it is the only field that does.
            moved.cpu = (p.cpu + 1) % 16;
            platform::record::appendChangeLine(block, p, moved, 4'000'000, std::nullopt);
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * PROCESSES);
}
BENCHMARK(changeLines);

void readingLines(benchmark::State &state) {
    std::string block;
    block.reserve(1 << 20);
    for (auto _ : state) {
        block.clear();
        for (const IntervalProcess &p : processes())
            platform::record::appendReadingLine(block, p.id, p.cpuTime, p.readAt - 4'000'000,
                                                std::nullopt);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * PROCESSES);
}
BENCHMARK(readingLines);

void systemFile(benchmark::State &state) {
    // Filled before the timed loop, so only the writing of the file is measured.
    platform::record::RecordedRun run;
    run.node = "\\BENCH";
    for (const IntervalProcess &p : processes()) {
        platform::record::RecordedProcess r;
        r.cpu = p.cpu;
        r.pin = p.pin;
        r.name = p.name;
        r.program = p.program;
        r.initialPriority = p.initialPriority;
        r.startLocal = p.creationTime;
        r.cpuTime = p.cpuTime;
        // Ids 7, 14 and so on are busy, 428 of the 3000; the others have zero.
        r.busy = p.id % 7 == 0 ? 12'345 : 0;
        r.cgroup = "/system.slice/cron.service";
        run.processes.push_back(r);
    }
    for (auto _ : state) benchmark::DoNotOptimize(platform::record::writeSystemFile(run));
    state.SetItemsProcessed(state.iterations() * PROCESSES);
}
BENCHMARK(systemFile);

}  // namespace

BENCHMARK_MAIN();
