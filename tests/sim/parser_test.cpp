// Reading system files: what is read, from the defaults of a file that
// says little to every statement and field, the processes that a statement
// generates and the processors that they spread over.
#include "platform/common/calendar.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;
using namespace simtest;

namespace {

// The first text gives only what a process needs, cpu and pin, beside one field under test on each
// line; whatever else the system reports is a default.
TEST(SystemFile, Defaults) {
    auto system = load("process cpu=4 pin=9 from=2.5\nprocess cpu=4 pin=10 pri=77\n");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->nodeName(), "\\SIM");
    // The version holds the letter's code plus 10 in the high byte and the number in the low one:
    // L is 76, so L 1 gives 86 * 256 + 1 = 22017.
    EXPECT_EQ(system->osVersion(), (('L' + 10) << 8) | 1);
    EXPECT_EQ(system->now(), julianFromCivil(2001, 8, 14, 12, 0, 0));
    EXPECT_EQ(system->localOffset(system->now()), 0);
    EXPECT_EQ(system->processCapacity(), 9000);
    EXPECT_EQ(load("capacity 1\n")->processCapacity(), 1);
    EXPECT_EQ(load("capacity 4194304\nprocess cpu=0 pin=1\n")->processCapacity(), 4194304);
    EXPECT_EQ(system->reportLayout(), REPORT_LAYOUT_STANDARD);
    EXPECT_TRUE(system->namesHaveNodes());
    EXPECT_FALSE(load("names whole\n")->namesHaveNodes());

    // The simulated clock must pass 2.5 s before the sample, or the process with from=2.5 would
    // not be listed yet.
    system->delay(3 * SECOND);
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 2u);
    const ProcessFacts &first = facts[0];
    EXPECT_EQ(first.pin, 9);
    EXPECT_EQ(first.priority, 150);
    EXPECT_EQ(first.initialPriority, 150);
    EXPECT_EQ(first.cpuTime, 0);
    // A process that appears during the run is created at the clock's start plus its from:
    // 12:00:00 + 2.5 s.
    EXPECT_EQ(first.creationTime, julianFromCivil(2001, 8, 14, 12, 0, 2, 500'000));
    EXPECT_EQ(text(first.processName), "");
    EXPECT_EQ(text(first.programFile), "");
    EXPECT_EQ(facts[1].priority, 77);
    EXPECT_EQ(facts[1].initialPriority, 77);  // pri2 follows pri

    // Break comes at 60 s to the process that owns it.
    system->ownBreak(true);
    char message[8];
    int16_t count = 0;
    // Waiting moves the simulated clock. It stands at 12:00:03 here, and Break is set for 60 s
    // from the start, not from the call, so the wait takes 57 s.
    EXPECT_EQ(system->awaitMessage(message, sizeof message, count), FERR_SYSTEM_MESSAGE);
    EXPECT_EQ(system->now(), julianFromCivil(2001, 8, 14, 12, 1, 0));
}

TEST(SystemFile, StatementsAndFields) {
    // Fields in any order, quoted words, tabs, CR LF line ends, a comment
    // after blanks.
    auto system = load(
        "node \\PROD1\r\n"
        "os N 7\r\n"
        "layout host\n"
        "   # the clock: local time two hours ahead of GMT\n"
        "clock \"2001-12-31 23:00:00\" +02:00\n"
        "process\tname=\"$A B\" pin=5 program=\"\\PROD1.$X Y.Z\" cpu=3\tpri=9 pri2=8 "
        "start=\"2001-08-14 09:00:00.25\"\n"
        "process \"name=$Q R\" cpu=3 pin=6\n"
        "process cpu=3 pin=7 name=\"\" program=\"\"\n");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->nodeName(), "\\PROD1");
    EXPECT_EQ(system->osVersion(), (('N' + 10) << 8) | 7);
    // The clock statement gives local time and now() gives GMT: 23:00 at +02:00 is 21:00.
    EXPECT_EQ(system->now(), julianFromCivil(2001, 12, 31, 21, 0, 0));
    EXPECT_EQ(system->localOffset(0), 2 * 3600 * SECOND);
    EXPECT_EQ(system->reportLayout(), REPORT_LAYOUT_HOST);
    // The host's columns alone leave "\PROD1.$X Y.Z" a name of node \PROD1.
    EXPECT_TRUE(system->namesHaveNodes());

    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(text(facts[0].processName), "$A B");
    EXPECT_EQ(text(facts[0].programFile), "\\PROD1.$X Y.Z");
    EXPECT_EQ(facts[0].priority, 9);
    EXPECT_EQ(facts[0].initialPriority, 8);
    // A start without an offset of its own is read as local time at the clock's +02:00, so
    // 09:00:00.25 becomes 07:00:00.25.
    EXPECT_EQ(facts[0].creationTime, julianFromCivil(2001, 8, 14, 7, 0, 0, 250'000));
    // The start of a process that exists at the start is the clock's.
    EXPECT_EQ(facts[1].creationTime, julianFromCivil(2001, 12, 31, 21, 0, 0));
    EXPECT_EQ(text(facts[1].processName), "$Q R");
    EXPECT_EQ(text(facts[2].processName), "");
    EXPECT_EQ(text(facts[0].ownerName), "SIM.USER");
}

TEST(SystemFile, EachControlGroupHasOneNumberAndItsWholeName) {
    // A slash and 1023 letters make 1024 bytes, the longest name taken; the g added at the end of
    // the test makes 1025.
    const std::string longest = "/" + std::string(1023, 'g');
    auto system = load("process cpu=0 pin=1 cgroup=/a\n"
                       "process cpu=0 pin=2 cgroup=\"/b c\"\n"
                       "processes 2 cpu=0 pin=3 cgroup=/a\n"
                       "process cpu=0 pin=5 cgroup=\n"
                       "process cpu=0 pin=6 cgroup=" + longest + "\n");
    ASSERT_NE(system, nullptr);
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 6u);
    // Gives a group's name, or (none) when the number has no group. The view is copied into a
    // string at once, so the result does not depend on how long the system keeps the bytes.
    const auto nameOf = [&](int32_t number) {
        std::string_view name;
        return system->cgroupName(number, name) == FERR_OK ? std::string(name) : "(none)";
    };
    EXPECT_EQ(nameOf(facts[0].cgroupNumber), "/a");
    EXPECT_EQ(nameOf(facts[1].cgroupNumber), "/b c");
    EXPECT_EQ(facts[2].cgroupNumber, facts[0].cgroupNumber);
    EXPECT_EQ(facts[3].cgroupNumber, facts[0].cgroupNumber);
    EXPECT_EQ(facts[4].cgroupNumber, 0);  // an empty name: no group
    EXPECT_EQ(nameOf(facts[5].cgroupNumber), longest);
    EXPECT_EQ(nameOf(0), "(none)");
    EXPECT_EQ(nameOf(99), "(none)");
    EXPECT_EQ(refusal("process cpu=0 pin=1 cgroup=" + longest + "g\n"),
              "sys.txt:1: cgroup '/" + std::string(39, 'g') + "...' is longer than 1024 bytes");
}

TEST(SystemFile, OwnerIsTheUserAProcessRunsAs) {
    auto system = load("process cpu=0 pin=1 owner=www-data\n"
                       "processes 2 cpu=0 pin=3 owner=1000\n"
                       "process cpu=0 pin=5\n"
                       "process cpu=0 pin=6 owner=\"" + std::string(36, 'u') + "\"\n");
    ASSERT_NE(system, nullptr);
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(text(facts[0].ownerName), "www-data");
    // The owner reaches both generated processes unchanged, whereas a name would get their
    // numbers.
    EXPECT_EQ(text(facts[1].ownerName), "1000");
    EXPECT_EQ(text(facts[2].ownerName), "1000");
    EXPECT_EQ(text(facts[3].ownerName), "SIM.USER");  // none named
    EXPECT_EQ(text(facts[4].ownerName), std::string(36, 'u'));
    // 37 bytes are one too many for an owner, yet fewer than the 40 that a message quotes, so the
    // word appears whole.
    EXPECT_EQ(refusal("process cpu=0 pin=1 owner=" + std::string(37, 'u') + "\n"),
              "sys.txt:1: owner '" + std::string(37, 'u') + "' is longer than 36 bytes");
}

// Process k of a statement with cpu=* goes to processor (k - 1) mod 16, with PIN pin + (k - 1) /
// 16 rounded down. $P38 thus lies on processor 37 mod 16 = 5 with PIN 100 + 2 = 102. With a fixed
// cpu the PINs simply count up: 7, 8, 9.
TEST(SystemFile, ProcessesAreGenerated) {
    auto system = load(
        "processes 40 cpu=* pin=100 name=$P program=\\S.$A.B.C busy=50\n"
        "processes 3 cpu=5 pin=7\n");
    ASSERT_NE(system, nullptr);
    // Processors 0 to 7 get three each, 8 to 15 two: $P1, $P17, $P33 on 0.
    EXPECT_EQ(pass(*system, 1), "0:0:100 0:0:101 0:0:102");
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 43u);
    EXPECT_EQ(text(facts[0].processName), "$P1");
    EXPECT_EQ(text(facts[1].processName), "$P17");
    EXPECT_EQ(text(facts[2].processName), "$P33");
    EXPECT_EQ(text(facts[3].processName), "$P2");
    EXPECT_EQ(text(facts[3].programFile), "\\S.$A.B.C");
    // Processor 5: 7, 8, 9 unnamed, before $P6 (100), $P22 and $P38.
    std::string processor5;
    for (const ProcessFacts &f : sample(*system, 5))
        processor5 += std::to_string(f.pin) + text(f.processName) + " ";
    EXPECT_EQ(processor5, "7 8 9 100$P6 101$P22 102$P38 ");
    EXPECT_EQ(text(facts.back().processName), "$P32");
    EXPECT_EQ(facts.back().pin, 101);
}

// The same spreading with 64 in place of 16: 130 = 2 * 64 + 2, so processors 0 and 1 get three
// generated processes and the others two. $P128 has 127 = 63 + 64 and so lies on processor 63 with
// PIN 10 + 1 = 11.
TEST(SystemFile, AProcessorsCountSpreadsOverEveryProcessor) {
    auto system = load(
        "processors 64\n"
        "processes 130 cpu=* pin=10 name=$P\n"
        "process cpu=63 pin=3 name=$LAST\n");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->processorCount(), 64);
    // $P1, $P65 and $P129 on processor 0; $P64 and $P128 on 63, after $LAST.
    EXPECT_EQ(pass(*system, 1), "0:0:10 0:0:11 0:0:12");
    std::string last;
    for (const ProcessFacts &f : sample(*system, 63))
        last += std::to_string(f.pin) + text(f.processName) + " ";
    EXPECT_EQ(last, "3$LAST 10$P64 11$P128 ");
    // With 16 processors $P17 would lie on processor 0; here it is the first on processor 16.
    EXPECT_EQ(text(sample(*system, 16)[0].processName), "$P17");
    EXPECT_EQ(sample(*system).size(), 131u);

    // Without the statement a node has 16.
    auto plain = load("process cpu=15 pin=1\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->processorCount(), 16);
}

}  // namespace
