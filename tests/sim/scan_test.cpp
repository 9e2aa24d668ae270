// The process scan: order, lifetimes, handles, scripted results, CPU time.
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace platform;
using namespace simtest;

namespace {

// Walks the simulated process list and checks what it reports as the clock moves. The tests load a
// small system text, advance time with delay(), and read through scan() for the answers of one
// processor, pass() for a trace over several, sample() for the facts, or nextProcess() directly.
// The PIN cursor carries a scan from call to call and becomes -1 with the last process. A trace
// entry reads processor:code, then /detail and :PIN where the answer has them, so 0:7/1:2 is
// processor 0, code 7, detail 1, PIN 2. Handles are compared as raw bytes.
std::string handleBytes(const ProcessHandle &handle) {
    return std::string(reinterpret_cast<const char *>(&handle), sizeof handle);
}

TEST(ProcessScan, AscendingPinsThenMinusOneAndFiveOnAnEmptyProcessor) {
    auto system = load(
        "process cpu=0 pin=30\nprocess cpu=2 pin=8\nprocess cpu=0 pin=4\nprocess cpu=0 pin=17\n");
    ASSERT_NE(system, nullptr);
    const std::vector<Answer> answers = scan(*system, 0);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].pin, 4);
    // The cursor already holds the next existing PIN, not 4 + 1, so the caller learns of the end
    // together with the last process and needs no extra call.
    EXPECT_EQ(answers[0].pinAfter, 17);
    EXPECT_EQ(answers[1].pinAfter, 30);
    EXPECT_EQ(answers[2].pinAfter, -1);
    EXPECT_EQ(pass(*system, 4), "0:0:4 0:0:17 0:0:30 1:5 2:0:8 3:5");

    // A cursor between PINs finds the next one; nothing follows the end.
    int32_t pin = 18;
    ProcessFacts facts;
    int16_t detail = 0;
    EXPECT_EQ(system->nextProcess(0, pin, facts, detail), GETINFO_OK);
    EXPECT_EQ(facts.pin, 30);
    // Past the last PIN the cursor stays as it was.
    pin = 31;
    EXPECT_EQ(system->nextProcess(0, pin, facts, detail), GETINFO_NO_MORE);
    EXPECT_EQ(pin, 31);
    // Handing the end marker back does not restart the scan.
    pin = -1;
    EXPECT_EQ(system->nextProcess(0, pin, facts, detail), GETINFO_NO_MORE);
    pin = 0;
    // Without a processors statement the numbers run from 0 to 15, so 16 is the first that does
    // not exist.
    EXPECT_EQ(system->nextProcess(16, pin, facts, detail), GETINFO_UNAVAILABLE);
}

// A life includes its from and excludes its until, so at exactly 2 s PIN 1 passes from the first
// process to the second without a gap or an overlap.
TEST(ProcessScan, ProcessesLiveFromFromUntilUntil) {
    auto system = load(
        "process cpu=0 pin=1 until=2\n"
        "process cpu=0 pin=1 from=2\n"
        "process cpu=0 pin=3 from=1 until=3\n");
    ASSERT_NE(system, nullptr);
    // Times count from the start of the run and must ascend, because the loop delays by the
    // difference from the moment before.
    struct Moment {
        int64_t at;
        const char *trace;
    };
    const Moment moments[] = {
        {0, "0:0:1"},
        {1 * SECOND - 1, "0:0:1"},
        {1 * SECOND, "0:0:1 0:0:3"},
        {2 * SECOND - 1, "0:0:1 0:0:3"},
        {2 * SECOND, "0:0:1 0:0:3"},
        {3 * SECOND, "0:0:1"},
    };
    int64_t now = 0;
    std::string handleBefore;
    for (const Moment &moment : moments) {
        system->delay(moment.at - now);
        now = moment.at;
        EXPECT_EQ(pass(*system, 1), moment.trace) << "at " << moment.at;
        // The traces just before and at 2 s are equal, so the change of process shows in the
        // handle alone; the early one is kept for the comparison after the loop.
        if (moment.at == 0) handleBefore = handleBytes(sample(*system, 0)[0].handle);
    }
    // The process on PIN 1 since 2 s is another one than before.
    EXPECT_NE(handleBytes(sample(*system, 0)[0].handle), handleBefore);
}

TEST(ProcessScan, AProcessThatEndsDuringAScanIsPassedOver) {
    auto system = load("process cpu=0 pin=1\nprocess cpu=0 pin=3 until=5\nprocess cpu=0 pin=4\n"
                       "process cpu=0 pin=2 from=5\n");
    ASSERT_NE(system, nullptr);
    int32_t pin = 0;
    ProcessFacts facts;
    int16_t detail = 0;
    // This call answers PIN 1 and leaves the cursor on 3, a process that is still alive.
    ASSERT_EQ(system->nextProcess(0, pin, facts, detail), GETINFO_OK);
    ASSERT_EQ(pin, 3);
    // At 5 s PIN 3 ends and PIN 2 begins. The cursor names a process that is gone, so the next
    // call goes on to 4, while PIN 2 lies behind the cursor and is not reported.
    system->delay(5 * SECOND);
    EXPECT_EQ(system->nextProcess(0, pin, facts, detail), GETINFO_OK);
    EXPECT_EQ(facts.pin, 4);
    EXPECT_EQ(pin, -1);
}

TEST(ProcessScan, HandlesAreDistinctAndNeverZero) {
    auto system = load(
        "process cpu=0 pin=1 until=1\nprocess cpu=0 pin=1 from=1 until=2\n"
        "process cpu=1 pin=1\nprocesses 100 cpu=* pin=10\n");
    ASSERT_NE(system, nullptr);
    std::set<std::string> handles;
    const ProcessHandle none{};
    // Sampling twice also shows that a handle is stable: if a surviving process got a new one, the
    // set would grow beyond 103.
    for (int64_t step = 0; step < 2; ++step) {
        for (const ProcessFacts &facts : sample(*system)) {
            EXPECT_NE(std::memcmp(&facts.handle, &none, sizeof none), 0);
            handles.insert(handleBytes(facts.handle));
        }
        system->delay(SECOND);
    }
    // 101 processes live at both times, plus the two on processor 0, PIN 1.
    EXPECT_EQ(handles.size(), 103u);
}

// The results are statements appended to a fixed set of four processes. Two traces are needed
// because passes=N limits a result to the first N passes: with passes=1 the second trace is the
// ordinary one.
struct Script {
    const char *results;
    const char *firstPass;
    const char *secondPass;
};

// Processor 0 has PINs 1, 2 and 3, processor 1 PIN 5, processor 2 none.
const Script SCRIPTS[] = {
    {"", "0:0:1 0:0:2 0:0:3 1:0:5 2:5", "0:0:1 0:0:2 0:0:3 1:0:5 2:5"},
    {"result cpu=0 code=6", "0:6 1:0:5 2:5", "0:6 1:0:5 2:5"},
    {"result cpu=0 code=6 passes=1", "0:6 1:0:5 2:5", "0:0:1 0:0:2 0:0:3 1:0:5 2:5"},
    {"result cpu=0 code=4 call=2", "0:0:1 0:4:2 0:0:3 1:0:5 2:5", "0:0:1 0:4:2 0:0:3 1:0:5 2:5"},
    {"result cpu=0 code=7 detail=1 call=2 passes=1", "0:0:1 0:7/1:2 1:0:5 2:5",
     "0:0:1 0:0:2 0:0:3 1:0:5 2:5"},
    {"result cpu=0 code=7 detail=2", "0:7/2:1 1:0:5 2:5", "0:7/2:1 1:0:5 2:5"},
    {"result cpu=0 code=5 call=3 detail=9", "0:0:1 0:0:2 0:5/9 1:0:5 2:5",
     "0:0:1 0:0:2 0:5/9 1:0:5 2:5"},
    // A failure that is retried: the retry, with the same PIN, is the next
    // call of the same scan, even on PIN 0.
    {"result cpu=0 code=1 passes=1", "0:1 0:0:1 0:0:2 0:0:3 1:0:5 2:5",
     "0:0:1 0:0:2 0:0:3 1:0:5 2:5"},
    {"result cpu=0 code=1\nresult cpu=0 code=-3 call=2", "0:1 0:-3 0:0:1 0:0:2 0:0:3 1:0:5 2:5",
     "0:1 0:-3 0:0:1 0:0:2 0:0:3 1:0:5 2:5"},
    {"result cpu=1 code=99 detail=4", "0:0:1 0:0:2 0:0:3 1:99/4 1:0:5 2:5",
     "0:0:1 0:0:2 0:0:3 1:99/4 1:0:5 2:5"},
    // The scan has ended before call 2 comes.
    {"result cpu=1 code=6 call=2", "0:0:1 0:0:2 0:0:3 1:0:5 2:5", "0:0:1 0:0:2 0:0:3 1:0:5 2:5"},
    // A process to carry where there is none: an empty answer, then -1.
    {"result cpu=2 code=0", "0:0:1 0:0:2 0:0:3 1:0:5 2:0:empty", "0:0:1 0:0:2 0:0:3 1:0:5 2:0:empty"},
    // Of two results for one call, the first in the file that applies.
    {"result cpu=0 code=6 passes=1\nresult cpu=0 code=5", "0:6 1:0:5 2:5", "0:5 1:0:5 2:5"},
};

// In the row with code 7 at call 2, processor 0 answers PIN 1, then 7/1 for PIN 2, and its scan
// stops before PIN 3. Code 4 in the same place lets the scan go on to PIN 3.
TEST(ProcessScan, ScriptedResults) {
    for (const Script &script : SCRIPTS) {
        auto system = load(std::string("process cpu=0 pin=3\nprocess cpu=0 pin=1\n"
                                       "process cpu=0 pin=2\nprocess cpu=1 pin=5\n") +
                           script.results + "\n");
        ASSERT_NE(system, nullptr);
        // Both passes must run on the same system and in this order, since the system counts the
        // passes that a result applies to.
        EXPECT_EQ(pass(*system, 3), script.firstPass) << script.results;
        EXPECT_EQ(pass(*system, 3), script.secondPass) << script.results;
    }
}

TEST(ProcessScan, ScriptedAnswersCarryTheOrdinaryPinMove) {
    auto system = load("process cpu=0 pin=1\nprocess cpu=0 pin=2\nresult cpu=0 code=7 detail=1\n");
    ASSERT_NE(system, nullptr);
    const std::vector<Answer> answers = scan(*system, 0);
    // The scripted code ends the scan after one answer, yet the cursor has moved from 1 to 2 just
    // as it would after a success.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].pin, 1);
    EXPECT_EQ(answers[0].pinAfter, 2);
}

// 100,000 over 16 processors gives 6,250 each, with PINs 0 to 6249. The second round checks that a
// complete pass leaves nothing behind that alters the next.
TEST(ProcessScan, AHundredThousandProcessesInOnePass) {
    auto system = load("processes 100000 cpu=* pin=0 name=$P\n");
    ASSERT_NE(system, nullptr);
    for (int round = 0; round < 2; ++round) {
        int64_t calls = 0;
        for (int16_t cpu = 0; cpu < 16; ++cpu) {
            const std::vector<Answer> answers = scan(*system, cpu, 10'000);
            calls += static_cast<int64_t>(answers.size());
            ASSERT_EQ(answers.size(), 6250u);
            for (size_t i = 0; i < answers.size(); ++i)
                ASSERT_EQ(answers[i].pin, static_cast<int32_t>(i));
            EXPECT_EQ(answers.back().pinAfter, -1);
        }
        // One call per process and none to find the end, as -1 comes with the last answer.
        EXPECT_EQ(calls, 100'000);
    }
}

// The fields are appended to a process statement. The expected time is cputime plus the busy
// percentage of the time since from.
struct CpuTimeCase {
    const char *fields;
    int64_t at;        // microseconds after the start
    int64_t expected;  // microseconds used
};

const CpuTimeCase CPU_TIMES[] = {
    {"", 5 * SECOND, 0},
    {"cputime=1.5 busy=12.5", 10 * SECOND, 2'750'000},
    {"cputime=0.000001", 0, 1},
    {"busy=100", 1'234'567, 1'234'567},
    {"busy=250", 4 * SECOND, 10 * SECOND},
    {"busy=33.3333", 3 * SECOND, 999'999},
    {"busy=0.0001", SECOND, 1},
    {"busy=0.0001", SECOND - 1, 0},  // truncated
    {"busy=50 from=2 cputime=7", 5 * SECOND, 8'500'000},
    {"busy=100000 cputime=999999999.999999", 1'000'000 * SECOND,
     999'999'999'999'999 + 1'000'000'000 * SECOND},
};

TEST(ProcessScan, CpuTimeIsExact) {
    for (const CpuTimeCase &c : CPU_TIMES) {
        auto system = load(std::string("process cpu=6 pin=2 ") + c.fields + "\n");
        ASSERT_NE(system, nullptr);
        // The system is loaded afresh for each case, so this delay counts from the start of the
        // run.
        system->delay(c.at);
        const auto facts = sample(*system, 6);
        ASSERT_EQ(facts.size(), 1u) << c.fields;
        EXPECT_EQ(facts[0].cpuTime, c.expected) << c.fields << " at " << c.at;
    }
}

}  // namespace
