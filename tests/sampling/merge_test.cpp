#include "sampling_fixture.h"

#include "sampling/merge.h"
#include "sampling/process_record.h"
#include "sampling/sample.h"
#include "sampling/settings.h"
#include "sampling/sort_orders.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using samplingtest::listed;
using samplingtest::recordOf;
using samplingtest::setList;
using samplingtest::setSample;

// What every merge leaves: no marker in a valid record, cpu, pin order.
void expectMergedList() {
    // ASC_CPUPIN gives -1 only when its first argument goes strictly before its second, so a
    // record may not go before its predecessor, while two equal places would pass.
    for (int16_t i = 0; i < listCount; ++i) {
        EXPECT_NE(processList[i].busy, NOT_SEEN) << i;
        EXPECT_NE(processList[i].cpu, VANISHED_CPU) << i;
        if (i > 0) {
            EXPECT_NE(ASC_CPUPIN(processList[i], processList[i - 1]), -1) << i;
        }
    }
}

struct BusyCase {
    const char *label;
    int64_t before, after;
    int32_t cycleTime;
    int64_t cpuDelta;
    int32_t busy;
};

TEST(MergeTest, ComputesBusyFromTheGrowthOfCpuTime) {
    const BusyCase cases[] = {
        {"2.5 s of 5 s: 50.00 %", 1'000'000, 3'500'000, 500, 2'500'000, 5000},
        {"no growth", 7, 7, 500, 0, 0},
        {"a negative growth counts as none", 3'500'000, 1'000'000, 500, 0, 0},
        {"exactly 200.00 % is a figure like any other", 0, 10'000'000, 500, 10'000'000, 20000},
        {"three processors through the interval", 0, 15'000'000, 500, 15'000'000, 30000},
        {"truncated", 0, 999, 500, 999, 1},
        {"below one hundredth of a percent", 0, 499, 500, 499, 0},
        {"without an interval no division", 0, 2'500'000, 0, 2'500'000, 0},
        {"held at the largest figure", 0, INT64_MAX, 1, INT64_MAX, INT32_MAX},
        {"a difference beyond 64 bits", INT64_MIN, INT64_MAX, 100, INT64_MAX, INT32_MAX},
    };
    for (const BusyCase &c : cases) {
        SCOPED_TRACE(c.label);
        cycleTime = c.cycleTime;
        // Both records keep the same reading time, so the nominal interval in cycleTime is the
        // divisor. The second process does not change; it is there to show that the figures land
        // in the right record.
        setList({recordOf(1, 10, 77, c.before), recordOf(1, 11, 78, 0)});
        // Without a stale figure here, the cases that expect 0 would also pass if the merge never
        // wrote busy.
        processList[0].busy = 1234;  // last interval's figure
        setSample({recordOf(1, 10, 77, c.after), recordOf(1, 11, 78, 0)});
        MERGEPROCS();
        ASSERT_EQ(listCount, 2);
        EXPECT_EQ(processList[0].cpuDelta, c.cpuDelta);
        EXPECT_EQ(processList[0].busy, c.busy);
        EXPECT_EQ(processList[0].cpuTime, c.after);
        expectMergedList();
    }
}

// Busy is the growth over the time between the process's two readings; a
// platform that tells no such time leaves the nominal interval.
TEST(MergeTest, DividesByTheTimeBetweenTheTwoReadings) {
    // The divisor is readAfter - readBefore when that is a positive 64-bit number. In the first
    // case it is 5,050,000, and 2,500,000 * 10,000 / 5,050,000 gives 4950 after truncation, where
    // the nominal interval would have given 5000.
    const struct {
        const char *label;
        int64_t readBefore, readAfter;
        int64_t cpuDelta;
        int32_t busy;
    } cases[] = {
        {"the interval and 50 ms of passes", 1'000'000, 6'050'000, 2'500'000, 4950},
        {"a whole processor over the time that passed", 7, 5'060'007, 5'060'000, 10000},
        {"readings exactly the interval apart", 0, 5'000'000, 2'500'000, 5000},
        {"a shorter time than the interval", 0, 4'000'000, 2'500'000, 6250},
        {"no time between them: the interval", 3'000'000, 3'000'000, 2'500'000, 5000},
        {"a clock that went back: the interval", 3'000'000, 1'000'000, 2'500'000, 5000},
        {"a difference beyond 64 bits: the interval", INT64_MIN, INT64_MAX, 2'500'000, 5000},
        {"held at the largest figure", 0, 1, INT64_MAX / 2, INT32_MAX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        cycleTime = 500;
        ProcessRecord before = recordOf(1, 10, 77, 1'000);
        before.cpuTimeReadAt = c.readBefore;
        // The sum must stay within 64 bits, which is why the largest growth in the table is
        // INT64_MAX / 2 and not INT64_MAX.
        ProcessRecord after = recordOf(1, 10, 77, 1'000 + c.cpuDelta);
        after.cpuTimeReadAt = c.readAfter;
        setList({before});
        setSample({after});
        MERGEPROCS();
        ASSERT_EQ(listCount, 1);
        EXPECT_EQ(processList[0].cpuDelta, c.cpuDelta);
        EXPECT_EQ(processList[0].busy, c.busy);
        EXPECT_EQ(processList[0].cpuTimeReadAt, c.readAfter);
    }
}

// A known process keeps the fields of the sample it was first seen in, but
// for where it ran last and what it runs now: its processor, its name and
// its program file come from every sample.
TEST(MergeTest, KeepsTheFieldsOfTheFirstSampleButTheProcessorNameAndProgram) {
    cycleTime = 500;
    ProcessRecord first = recordOf(4, 20, 5, 100, "$FIRST");
    first.priA = 150;
    first.startTime = 42;
    first.programFile = {5, "first"};
    setList({first, recordOf(5, 1, 6, 0, "$OTHER")});
    // Only the handle, serial 5, ties this record to the first one: processor, PIN and name all
    // differ. A merge that matched by place or by name would take it for a new process.
    ProcessRecord later = recordOf(7, 21, 5, 200, "$LATER");
    later.priA = 199;
    later.startTime = 43;
    later.programFile = {5, "later"};
    setSample({later, recordOf(5, 1, 6, 0, "$OTHER")});
    MERGEPROCS();
    ASSERT_EQ(listCount, 2);
    expectMergedList();
    // The process was first in the list on processor 4. On processor 7 it goes behind the one on
    // processor 5, hence index 1.
    const ProcessRecord &moved = processList[1];
    EXPECT_EQ(moved.cpu, 7);
    EXPECT_EQ(moved.pin, 20);
    EXPECT_EQ(moved.priA, 150);
    EXPECT_EQ(moved.startTime, 42);
    EXPECT_EQ(samplingtest::nameOf(moved), "$LATER");
    EXPECT_EQ(std::string(moved.programFile.text, 5), "later");
    EXPECT_EQ(moved.cpuTime, 200);
}

TEST(MergeTest, TheFirstMergeOfARunTakesTheWholeSampleIn) {
    cycleTime = 0;
    setList({});
    // Out of cpu, pin order on purpose: the merge puts the list in order.
    std::vector<ProcessRecord> sample;
    for (int i = 0; i < MAX_LISTED; ++i)
        sample.push_back(recordOf(static_cast<int16_t>(15 - i % 16), 9000 - i, i + 1, i));
    setSample(sample);
    MERGEPROCS();
    ASSERT_EQ(listCount, MAX_LISTED);
    expectMergedList();
    for (const ProcessRecord &record : listed()) {
        EXPECT_EQ(record.busy, 0);
        EXPECT_EQ(record.cpuDelta, 0);
    }
    EXPECT_EQ(processList[0].cpu, 0);

    // A first sample of 9000: the list holds 8999, the last one in sample
    // order waits for a later pass.
    setList({});
    sample.push_back(recordOf(0, 1, 100'000, 0));
    setSample(sample);
    MERGEPROCS();
    ASSERT_EQ(listCount, MAX_LISTED);
    EXPECT_NE(processList[0].pin, 1);

    // A first sample that holds a process twice: the later reading folds
    // into the earlier one, also when it comes after the list is full.
    for (const int before : {1, MAX_LISTED}) {
        SCOPED_TRACE(before);
        cycleTime = 500;
        setList({});
        sample.clear();
        for (int i = 0; i < before; ++i)
            sample.push_back(recordOf(1, 10 + i, static_cast<uint32_t>(i + 1), 1'000'000));
        sample.push_back(recordOf(2, 10, 1, 3'500'000));
        setSample(sample);
        MERGEPROCS();
        ASSERT_EQ(listCount, before);
        expectMergedList();
        const ProcessRecord &moved = processList[listCount - 1];  // behind processor 1's
        EXPECT_EQ(moved.pin, 10);
        EXPECT_EQ(moved.cpu, 2);
        EXPECT_EQ(moved.cpuDelta, 2'500'000);
        EXPECT_EQ(moved.busy, 5000);
    }
}

TEST(MergeTest, AProcessThatEndsIsDroppedAndANewOneOnItsPinIsAppended) {
    cycleTime = 500;
    setList({recordOf(0, 5, 1, 100), recordOf(0, 6, 2, 100), recordOf(1, 5, 3, 100)});
    for (int32_t i = 0; i < listCount; ++i) processList[i].busy = 700;
    // On processor 0, PIN 5 passes from handle 1 to handle 4, so its 900,000 is not growth. PIN 6
    // grows by 600,000, and 600,000 / 500 = 1200. The third process does not grow, and its old 700
    // must give way to 0.
    setSample({recordOf(0, 5, 4, 900'000), recordOf(0, 6, 2, 600'100), recordOf(1, 5, 3, 100)});
    MERGEPROCS();
    ASSERT_EQ(listCount, 3);
    expectMergedList();
    const ProcessRecord &newcomer = processList[0];
    EXPECT_EQ(newcomer.handle.words[0], 4);
    EXPECT_EQ(newcomer.busy, 0) << "a new process shows 0 for its first interval";
    EXPECT_EQ(newcomer.cpuDelta, 0);
    EXPECT_EQ(newcomer.cpuTime, 900'000);
    EXPECT_EQ(processList[1].busy, 1200);
    EXPECT_EQ(processList[2].busy, 0);
}

TEST(MergeTest, AnEmptySampleEmptiesTheList) {
    setList({recordOf(0, 5, 1), recordOf(3, 2, 2)});
    setSample({});
    MERGEPROCS();
    EXPECT_EQ(listCount, 0);
    // This pass starts from a list that is already empty, with nothing in the sample either.
    MERGEPROCS();
    EXPECT_EQ(listCount, 0);
}

TEST(MergeTest, ANewProcessWaitsWhileTheListIsFull) {
    cycleTime = 100;
    std::vector<ProcessRecord> known;
    for (int i = 0; i < MAX_LISTED; ++i)
        known.push_back(recordOf(static_cast<int16_t>(i % 16), 100 + i / 16, i + 1, 0));
    setList(known);
    std::vector<ProcessRecord> sample = known;
    sample.push_back(recordOf(15, 1, 50'000, 0));
    setSample(sample);
    MERGEPROCS();
    ASSERT_EQ(listCount, MAX_LISTED);
    // A comparison result of 2 means that the two handles are the same.
    for (const ProcessRecord &record : listed())
        EXPECT_NE(PROCESSHANDLE_COMPARE_(record.handle, sample.back().handle), 2);

    // One process ends. Until the sweep its record still takes room, so the
    // newcomer is taken in by the pass after.
    auto newcomerListed = [&] {
        // The lambda holds the sample by reference, and the newcomer must stay its last record for
        // this to look for the right handle. Erasing the sixth record below keeps it there.
        for (const ProcessRecord &record : listed())
            if (PROCESSHANDLE_COMPARE_(record.handle, sample.back().handle) == 2) return true;
        return false;
    };
    sample.erase(sample.begin() + 5);
    setSample(sample);
    MERGEPROCS();
    EXPECT_EQ(listCount, MAX_LISTED - 1);
    EXPECT_FALSE(newcomerListed());
    MERGEPROCS();
    EXPECT_EQ(listCount, MAX_LISTED);
    EXPECT_TRUE(newcomerListed());
    expectMergedList();
}

// The whole pass through the simulated system: the busy figure of a process
// that uses three processors, and of one at exactly 200.00 %, over the
// 5-second measurement.
TEST(MergeTest, MeasuresBusyOverTheIntervalOfASimulatedSystem) {
    samplingtest::installSimulated(
        "process cpu=0 pin=1 busy=300\n"
        "process cpu=0 pin=2 busy=200\n"
        "process cpu=1 pin=7 busy=50 cputime=3\n"
        "process cpu=2 pin=9 until=2\n"
        "process cpu=2 pin=9 from=3 busy=100\n");
    cycleTime = 500;
    setList({});
    // The first pass only brings the processes into the list, with busy 0. It takes a second
    // reading, 5 seconds later, to have a growth to divide.
    SAMPLE();
    MERGEPROCS();
    ASSERT_EQ(listCount, 4);
    DELAY(500);
    SAMPLE();
    MERGEPROCS();
    expectMergedList();
    ASSERT_EQ(listCount, 4);
    EXPECT_EQ(processList[0].busy, 30000);
    EXPECT_EQ(processList[1].busy, 20000);
    EXPECT_EQ(processList[2].busy, 5000);
    EXPECT_EQ(processList[2].cpuDelta, 2'500'000);
    EXPECT_EQ(processList[3].pin, 9);
    EXPECT_EQ(processList[3].busy, 0) << "the process on the ended one's PIN is new";
    // It started at second 3 and used one whole processor until second 5. The 2 seconds are its
    // cpu time, but not a growth between two readings.
    EXPECT_EQ(processList[3].cpuTime, 2'000'000);
}

}  // namespace
