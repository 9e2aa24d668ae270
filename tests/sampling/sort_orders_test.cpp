/*
 * Checks the order of records at three levels: the comparison functions on single pairs, SORTPROCS
 * on four records under different flags, and SORTPROCS on random lists against a heap sort with
 * the key's own comparison. The flags byProcName, byCpuTime, byStartTime and byCpuBusy are globals
 * that choose the key, and SORTPROCS sorts processList in place. A test therefore sets the flags
 * and fills the list before each sort, and calls resetRunState at its end so that no flag stays
 * set for the next test.
 */
#include "sampling_fixture.h"

#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_keys.h"
#include "sampling/sort_orders.h"
#include "tests/support/run_state.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using samplingtest::nameOf;
using samplingtest::recordOf;

// The helpers give their records the same processor, PIN and handle, so that a comparison can
// differ only by the key under test.
ProcessRecord named(const char *name) { return recordOf(0, 1, 1, 0, name); }
ProcessRecord withCpuTime(int64_t cpuTime) { return recordOf(0, 1, 1, cpuTime); }
ProcessRecord withBusy(int32_t busy, int64_t cpuTime) {
    ProcessRecord record = recordOf(0, 1, 1, cpuTime);
    record.busy = busy;
    return record;
}
ProcessRecord startedAt(int64_t startTime) {
    ProcessRecord record = recordOf(0, 1, 1);
    record.startTime = startTime;
    return record;
}

using Compare = int16_t (*)(const ProcessRecord &, const ProcessRecord &);

struct OrderCase {
    const char *label;
    Compare compare;
    ProcessRecord first, second;  // first goes first, or the two are equal
    bool equal;
};

TEST(SortOrdersTest, EachComparisonPutsItsKeyInOrderAndTreatsTiesAsEqual) {
    // Some pairs catch a key read in the wrong width or sign. INT32_MIN taken as unsigned is
    // 2,147,483,648 and goes after 5. The low 16 bits of 4194304 are all zero, so a comparison of
    // those bits alone would put it before 65535.
    const OrderCase cases[] = {
        {"name: character order", ASC_PROCNAME, named("$A"), named("$B"), false},
        {"name: before a longer one that begins with it", ASC_PROCNAME, named("$AB"),
         named("$ABC"), false},
        {"name: unnamed before named", ASC_PROCNAME, named(""), named("$A"), false},
        {"name: two unnamed are equal", ASC_PROCNAME, named(""), named(""), true},
        {"name: equal names", ASC_PROCNAME, named("$X1"), named("$X1"), true},
        {"cpu time: the largest first", ASC_CPUTIME, withCpuTime(5'000'000), withCpuTime(4), false},
        {"cpu time: 64-bit, signed", ASC_CPUTIME, withCpuTime(int64_t{1} << 40), withCpuTime(-1),
         false},
        {"cpu time: equal", ASC_CPUTIME, withCpuTime(9), withCpuTime(9), true},
        {"busy: the busiest first", ASC_CPUBUSY, withBusy(30000, 1), withBusy(1250, 99), false},
        {"busy: above 0 before 0", ASC_CPUBUSY, withBusy(1, 0), withBusy(0, 1'000'000), false},
        {"busy: equal busy, the larger cpu time first", ASC_CPUBUSY, withBusy(1250, 8),
         withBusy(1250, 7), false},
        {"busy: both keys equal", ASC_CPUBUSY, withBusy(1250, 8), withBusy(1250, 8), true},
        {"cpu, pin: cpu first", ASC_CPUPIN, recordOf(1, 900, 1), recordOf(2, 1, 1), false},
        {"cpu, pin: then pin", ASC_CPUPIN, recordOf(3, 4, 1), recordOf(3, 5, 1), false},
        {"cpu, pin: pins are unsigned", ASC_CPUPIN, recordOf(3, 5, 1),
         recordOf(3, INT32_MIN, 1), false},
        {"cpu, pin: a pin of more than 16 bits", ASC_CPUPIN, recordOf(3, 65535, 1),
         recordOf(3, 4194304, 1), false},
        {"cpu, pin: vanished records last", ASC_CPUPIN, recordOf(15, 99999, 1),
         recordOf(VANISHED_CPU, 0, 1), false},
        {"cpu, pin: equal", ASC_CPUPIN, recordOf(3, 5, 1), recordOf(3, 5, 2), true},
        {"start: the oldest first", ASC_STARTTIME, startedAt(100), startedAt(101), false},
        {"start: equal", ASC_STARTTIME, startedAt(100), startedAt(100), true},
    };
    for (const OrderCase &c : cases) {
        // A comparison answers only whether its first argument goes strictly before the second: -1
        // for yes, 0 for no. A tie and a reversed pair both give 0, so it takes both directions to
        // tell them apart.
        EXPECT_EQ(c.compare(c.first, c.second), c.equal ? 0 : -1) << c.label;
        EXPECT_EQ(c.compare(c.second, c.first), 0) << c.label;
    }
}

// Four records, each key giving another order.
std::vector<ProcessRecord> fourProcesses() {
    // The list order is D, C, A, B. By name it becomes A, B, C, D, by cpu time D, A, B, C, by
    // start time B, A, D, C. By busy C and A come first, then D before B, since both have busy 0
    // and D has the larger cpu time, 400 against 200.
    std::vector<ProcessRecord> records = {
        recordOf(0, 1, 1, 400, "$D"), recordOf(0, 2, 2, 100, "$C"),
        recordOf(1, 1, 3, 300, "$A"), recordOf(2, 1, 4, 200, "$B")};
    const int64_t starts[] = {30, 40, 20, 10};
    const int32_t busy[] = {0, 500, 100, 0};
    for (size_t i = 0; i < records.size(); ++i) {
        records[i].startTime = starts[i];
        records[i].busy = busy[i];
    }
    return records;
}

std::string namesInListOrder() {
    std::string names;
    for (const ProcessRecord &record : samplingtest::listed()) names += nameOf(record);
    return names;
}

// The flags stand in the order in which SORTPROCS heeds them: a row with several set expects the
// order of the leftmost.
struct FlagsCase {
    int16_t procName, cpuTime, startTime, cpuBusy;
    const char *order;
};

TEST(SortOrdersTest, SortprocsFollowsTheFirstFlagThatIsSet) {
    const FlagsCase cases[] = {
        {0, 0, 0, 0, "$D$C$A$B"},  // no flag: the merge's order stays
        {-1, 0, 0, 0, "$A$B$C$D"},
        {0, -1, 0, 0, "$D$A$B$C"},
        {0, 0, -1, 0, "$B$A$D$C"},
        {0, 0, 0, -1, "$C$A$D$B"},  // busy first; busy 0 by cpu time
        {-1, -1, -1, -1, "$A$B$C$D"},
        {0, -1, -1, -1, "$D$A$B$C"},
        {0, 0, -1, -1, "$B$A$D$C"},
        {0, 0, 0, 1, "$C$A$D$B"},  // any value but 0 is set
    };
    for (const FlagsCase &c : cases) {
        byProcName = c.procName;
        byCpuTime = c.cpuTime;
        byStartTime = c.startTime;
        byCpuBusy = c.cpuBusy;
        // The list is filled anew for each row, because the sort before it has changed the order.
        samplingtest::setList(fourProcesses());
        SORTPROCS();
        EXPECT_EQ(namesInListOrder(), c.order)
            << c.procName << c.cpuTime << c.startTime << c.cpuBusy;
    }
    resetRunState();
}

// The numeric orders are sorted by their keys as numbers: record for record
// the order of the heap sort under the key's comparison with its ties by
// cpu, then pin, from a list in the merge's order or in any other.
TEST(SortOrdersTest, ANumericOrderIsTheComparisonsOrderRecordForRecord) {
    // The fixed seed makes a failure come back with the same records.
    std::mt19937 random(2121);
    for (const SortKey &key : SORT_KEYS) {
        // A key without an orderKey is not sorted as a number and has no place in this comparison.
        if (key.orderKey == nullptr) continue;
        SCOPED_TRACE(std::string(key.keyword));
        for (const int count : {2, 3, 100, 5000}) {
            // A spread of 3 leaves only the keys -1, 0 and 1 for the times, so that long lists are
            // full of ties and the order by cpu and pin decides. The wide spread makes ties rare.
            for (const int64_t spread : {int64_t{3}, int64_t{1} << 40}) {
                std::vector<ProcessRecord> records;
                // The factor 7919 and the modulus 100003 have no common divisor, so the PINs
                // differ for every i used here, yet do not rise with i: 12 gives 95028 and 13
                // gives 2944.
                for (int i = 0; i < count; ++i) {
                    // No two live processes share a processor and PIN.
                    ProcessRecord record = recordOf(static_cast<int16_t>(random() % 16),
                                                    static_cast<int32_t>(i * 7919 % 100003),
                                                    static_cast<uint32_t>(i + 1),
                                                    static_cast<int64_t>(random() % spread) - 1);
                    record.busy = static_cast<int32_t>(random() % (spread > 3 ? 40000 : 3));
                    record.startTime = static_cast<int64_t>(random() % spread) - spread / 2;
                    records.push_back(record);
                }
                for (const bool merged : {true, false}) {
                    std::vector<ProcessRecord> compared = records;
                    if (merged) {
                        HEAPSORTX_(compared.data(), count, RECORD_WORDS,
                                   compareAs<ProcessRecord, ASC_CPUPIN>);
                        records = compared;
                    }
                    // This is the expected order, built without SORTPROCS.
                    HEAPSORTX_(compared.data(), count, RECORD_WORDS, key.compare);
                    // Clearing all flags first leaves the key under test as the only one set;
                    // otherwise one from the round before could take precedence.
                    resetRunState();
                    *key.flag = FLAG_SET;
                    samplingtest::setList(records);
                    SORTPROCS();
                    const std::vector<ProcessRecord> sorted = samplingtest::listed();
                    // The serials go up to 5000 and fit into the first word of the handle, so that
                    // word alone identifies a record.
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ(sorted[static_cast<size_t>(i)].handle.words[0],
                                  compared[static_cast<size_t>(i)].handle.words[0])
                            << "at " << i << " of " << count << (merged ? ", merged" : "");
                }
            }
        }
    }
    resetRunState();
}

TEST(SortOrdersTest, FewerThanTwoRecordsAreNotSorted) {
    resetRunState();
    byProcName = FLAG_SET;
    samplingtest::setList(fourProcesses());
    // All four records stay in the table while the count says 1. Once the count is 4 again, the
    // unchanged order shows that the sort did not touch records beyond the count.
    listCount = 1;
    SORTPROCS();
    listCount = 4;
    EXPECT_EQ(namesInListOrder(), "$D$C$A$B");
    listCount = 0;
    SORTPROCS();
    EXPECT_EQ(listCount, 0);
    resetRunState();
}

}  // namespace
