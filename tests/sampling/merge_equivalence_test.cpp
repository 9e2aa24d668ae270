// The indexed merge must leave exactly the list that the plain scan leaves,
// pass after pass, while processes start, end, move between processors,
// reuse PINs and are put into report order between the merges.
#include "sampling_fixture.h"

#include "sampling/merge.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_orders.h"
#include "tests/support/plain_scan_merge.h"
#include "tests/support/run_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Living {
    uint32_t serial;  // the handle
    int16_t cpu;
    int32_t pin;
    int64_t cpuTime;
};

class Population {
public:
    explicit Population(uint32_t seed) : random_(seed) {}

    // Processes end, new ones start (some on a PIN that just ended), the
    // living ones use processor time (now and then a clock goes back) and
    // sometimes move to another processor.
    void step(int target) {
        std::vector<int32_t> freed;
        std::vector<Living> next;
        for (const Living &p : living_) {
            if (chance(8)) {
                freed.push_back(p.pin);
                continue;
            }
            Living q = p;
            q.cpuTime += chance(20) ? -static_cast<int64_t>(below(1000))
                                    : static_cast<int64_t>(below(3'000'000));
            if (chance(10)) q.cpu = static_cast<int16_t>(below(16));
            next.push_back(q);
        }
        living_ = next;
        while (static_cast<int>(living_.size()) < target) {
            int32_t pin;
            if (!freed.empty() && chance(2)) {
                pin = freed.back();
                freed.pop_back();
            } else {
                // PINs of every width, so that every byte of them counts.
                pin = static_cast<int32_t>(chance(4) ? random_() : below(5000));
            }
            if (pinInUse(pin)) continue;
            living_.push_back({++serial_, static_cast<int16_t>(below(16)), pin,
                               static_cast<int64_t>(below(1'000'000))});
        }
    }

    // The sample: in the platform's order, now and then shuffled, and now
    // and then with one process twice.
    void sample() {
        std::vector<ProcessRecord> records;
        for (const Living &p : living_)
            records.push_back(samplingtest::recordOf(p.cpu, p.pin, p.serial, p.cpuTime));
        std::sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
            return ASC_CPUPIN(a, b) == -1;
        });
        if (chance(5)) std::shuffle(records.begin(), records.end(), random_);
        if (!records.empty() && chance(5)) records.push_back(records[below(records.size())]);
        if (records.size() > MAX_PROCESSES) records.resize(MAX_PROCESSES);
        samplingtest::setSample(records);
    }

    bool chance(uint32_t oneIn) { return random_() % oneIn == 0; }
    uint32_t below(size_t bound) { return static_cast<uint32_t>(random_() % bound); }

private:
    bool pinInUse(int32_t pin) const {
        return std::any_of(living_.begin(), living_.end(),
                           [pin](const Living &p) { return p.pin == pin; });
    }

    std::mt19937 random_;
    std::vector<Living> living_;
    uint32_t serial_ = 0;
};

ProcessRecord listBefore[MAX_PROCESSES];
ProcessRecord plainList[MAX_PROCESSES];

// Merges the sample both ways from the same list and compares the results
// record by record; leaves the indexed result in the list.
void mergeBothWays() {
    const int16_t countBefore = listCount;
    std::copy(processList, processList + countBefore, listBefore);
    plainScanMerge();
    const int16_t plainCount = listCount;
    std::copy(processList, processList + plainCount, plainList);

    std::copy(listBefore, listBefore + countBefore, processList);
    listCount = countBefore;
    MERGEPROCS();
    ASSERT_EQ(listCount, plainCount);
    for (int16_t i = 0; i < listCount; ++i)
        ASSERT_EQ(std::memcmp(&processList[i], &plainList[i], sizeof(ProcessRecord)), 0)
            << "record " << i << " of " << listCount;
}

// Between merges the report puts the list into the order of a sort key.
void sortForAReport(Population &population) {
    byProcName = byCpuTime = byStartTime = byCpuBusy = FLAG_CLEAR;  // then one chosen
    switch (population.below(4)) {
        case 0: byCpuBusy = FLAG_SET; break;
        case 1: byCpuTime = FLAG_SET; break;
        case 2: byProcName = FLAG_SET; break;
        default: break;  // no key: the list stays in cpu, pin order
    }
    SORTPROCS();
}

void runSequence(uint32_t seed, int passes, int smallest, int largest) {
    SCOPED_TRACE(seed);
    Population population(seed);
    resetRunState();
    cycleTime = static_cast<int32_t>(100 * (1 + seed % 5));
    for (int pass = 0; pass < passes; ++pass) {
        SCOPED_TRACE(pass);
        population.step(smallest + static_cast<int>(population.below(largest - smallest + 1)));
        population.sample();
        mergeBothWays();
        if (testing::Test::HasFatalFailure()) return;
        sortForAReport(population);
    }
    resetRunState();
}

TEST(MergeEquivalenceTest, TheIndexFindsWhatThePlainScanFinds) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        runSequence(seed, 12, 0, 200);
        if (HasFatalFailure()) return;
    }
}

// Near the list's limit, where new processes are left out and taken in
// later. The plain scan is slow here: a few passes only.
TEST(MergeEquivalenceTest, TheIndexFindsWhatThePlainScanFindsAtTheLimit) {
    for (uint32_t seed = 1000; seed <= 1002; ++seed) {
        runSequence(seed, 4, MAX_LISTED - 40, MAX_PROCESSES + 200);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
