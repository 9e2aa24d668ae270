/*
 * Runs SAMPLE() against systems described in a few lines of text and checks what it leaves in
 * sampleTable and sampleCount, and for some tests which process calls it made on the way. A test
 * installs its system with installSimulated, samples, and then reads the table. Where the calls
 * matter it also reads the Record that installSimulated returns. That Record is one shared object
 * which the next install clears, so it has to be read before then.
 */
#include "sampling_fixture.h"

#include "platform/common/calendar.h"
#include "sampling/process_record.h"
#include "sampling/sample.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using samplingtest::installSimulated;
using samplingtest::nameOf;

using Place = std::pair<int16_t, int32_t>;  // cpu, pin

// Keeps the table's order, so a comparison with the expected places also checks the order of the
// scan.
std::vector<Place> sampledPlaces() {
    std::vector<Place> places;
    for (int16_t i = 0; i < sampleCount; ++i)
        places.emplace_back(sampleTable[i].cpu, sampleTable[i].pin);
    return places;
}

// Call 2 on processor 0 meets PIN 9, with one process before it and one after it, so a scan that
// stops there shows. Processor 2 shows whether the scan still goes on to the later processors.
constexpr const char *FOUR_PROCESSES =
    "process cpu=0 pin=5\n"
    "process cpu=0 pin=9\n"
    "process cpu=0 pin=12\n"
    "process cpu=2 pin=3\n";

struct ResultCase {
    const char *label;
    const char *results;  // result statements added to FOUR_PROCESSES
    std::vector<Place> sampled;
    int debugCalls;
};

TEST(SampleTest, ActsOnEachResultOfTheProcessCall) {
    const std::vector<Place> all = {{0, 5}, {0, 9}, {0, 12}, {2, 3}};
    // With code 7 and detail 1 on call 2, PIN 5 is stored by call 1 and PIN 9 by call 2, and PIN
    // 12 is not reached. With code 5 at the same call PIN 9 is missing as well.
    const ResultCase cases[] = {
        {"0: stored, the scan goes on until the PIN reads -1", "", all, 0},
        {"4: stored as 0 is", "result cpu=0 code=4 call=2\n", all, 0},
        {"5: the scan of the processor ends", "result cpu=0 code=5 call=2\n",
         {{0, 5}, {2, 3}}, 0},
        {"6 on the first call: nothing of the processor", "result cpu=0 code=6 call=1\n",
         {{2, 3}}, 0},
        {"7 with detail 1: stored, then the scan ends", "result cpu=0 code=7 detail=1 call=2\n",
         {{0, 5}, {0, 9}, {2, 3}}, 0},
        {"7 with another detail: the scan ends, nothing stored",
         "result cpu=0 code=7 detail=3 call=2\n", {{0, 5}, {2, 3}}, 0},
        {"1: DEBUG, then the same call again", "result cpu=0 code=1 call=2\n", all, 1},
        {"an unknown code: DEBUG, then the same call again", "result cpu=2 code=99 call=1\n",
         all, 1},
    };
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.label);
        samplingtest::Record &record = installSimulated(std::string(FOUR_PROCESSES) + c.results);
        SAMPLE();
        EXPECT_EQ(sampledPlaces(), c.sampled);
        EXPECT_EQ(record.debugCalls, c.debugCalls);
        // Each entry is the number of calls made when DEBUG was entered. With code 1 on call 2 of
        // processor 0 the entry is 2: calls[1] is the one that failed and calls[2] must repeat its
        // processor and PIN.
        for (size_t callsBefore : record.callsBeforeDebug) {
            // An assertion that ends the test, because calls[callsBefore] below would otherwise be
            // read past the end.
            ASSERT_LT(callsBefore, record.calls.size()) << "no call after DEBUG";
            const samplingtest::Call &failed = record.calls[callsBefore - 1];
            const samplingtest::Call &retry = record.calls[callsBefore];
            EXPECT_EQ(retry.cpu, failed.cpu);
            EXPECT_EQ(retry.pinBefore, failed.pinBefore);
        }
        // Every processor is asked, from PIN 0, in order.
        int16_t lastCpu = -1;
        for (const samplingtest::Call &call : record.calls) {
            if (call.cpu != lastCpu) {
                EXPECT_EQ(call.cpu, lastCpu + 1);
                EXPECT_EQ(call.pinBefore, 0);
            }
            lastCpu = call.cpu;
        }
        // With the steps of one checked above, ending at 15 proves that processors without a
        // process were asked too.
        EXPECT_EQ(lastCpu, 15);
    }
}

TEST(SampleTest, KeepsEachAttributeInItsField) {
    installSimulated(
        "clock \"2001-08-14 12:00:00\" +00:00\n"
        "process cpu=3 pin=7 name=$AB program=$SYS.A.BC pri=160 pri2=149 cputime=51.203117 "
        "start=\"2001-01-03 08:15:42.5\"\n"
        "process cpu=3 pin=8 name=$ABCD program=$SYS.A.B\n"
        "process cpu=15 pin=4194304 name=$ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678\n");
    SAMPLE();
    ASSERT_EQ(sampleCount, 3);

    const ProcessRecord &odd = sampleTable[0];
    EXPECT_EQ(odd.cpu, 3);
    EXPECT_EQ(odd.pin, 7);
    EXPECT_EQ(odd.priA, 160);
    EXPECT_EQ(odd.priB, 149);
    // The text is compared over its full width: 3 characters of name and 33 blanks make up the 36
    // bytes.
    EXPECT_EQ(odd.cpuTime, 51'203'117);
    EXPECT_EQ(odd.startTime, platform::julianFromCivil(2001, 1, 3, 8, 15, 42, 500'000));
    EXPECT_EQ(odd.busy, 0);
    EXPECT_EQ(odd.cpuDelta, 0);
    // A comparison result of 2 means equal handles, so this checks that the handle was filled in
    // at all.
    EXPECT_NE(PROCESSHANDLE_COMPARE_(odd.handle, ProcessHandle{}), 2);
    // Strings of odd length: each pad byte is stepped over.
    EXPECT_EQ(std::string(odd.programFile.text, static_cast<size_t>(odd.programFile.length)),
              "$SYS.A.BC");
    EXPECT_EQ(std::string(odd.name5.text, static_cast<size_t>(odd.name5.length)), "SIM.USER");
    EXPECT_EQ(nameOf(odd), "$AB");
    EXPECT_EQ(std::string(odd.processName.text, NAME_BYTES), "$AB" + std::string(33, ' '));

    // The program name has 8 characters here against 9 above, so this string is the one without a
    // pad byte.
    const ProcessRecord &even = sampleTable[1];
    EXPECT_EQ(std::string(even.programFile.text, static_cast<size_t>(even.programFile.length)),
              "$SYS.A.B");
    EXPECT_EQ(nameOf(even), "$ABCD");
    EXPECT_NE(PROCESSHANDLE_COMPARE_(odd.handle, even.handle), 2);

    // The PIN comes from the attribute (the PIN variable reads -1 after the
    // last process), the processor from the scan.
    const ProcessRecord &last = sampleTable[2];
    EXPECT_EQ(last.cpu, 15);
    EXPECT_EQ(last.pin, 4194304);
    // One dollar sign, 26 letters and 9 digits are 36 characters: the name fills the field and
    // leaves no blank.
    EXPECT_EQ(nameOf(last), "$ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
    EXPECT_EQ(last.programFile.length, 0);
}

// The group costs the host a read of its own for every new process: it is
// asked for, at the start of every processor's scan, only by a run whose
// output or recording shows it.
TEST(SampleTest, AsksForTheControlGroupOnlyWhereTheRunShowsIt) {
    struct Case {
        const char *label;
        int16_t format;
        bool recorded;
        bool asked;
    };
    const Case cases[] = {
        {"a text report", REPORT_TEXT, false, false},
        {"a JSON report", REPORT_JSON, false, true},
        {"a metrics exposition", REPORT_OPENMETRICS, false, true},
        {"a recorded text report", REPORT_TEXT, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        platform::setReportFormat(c.format);
        platform::setRecording(c.recorded);
        const samplingtest::Record &record =
            installSimulated("process cpu=0 pin=5 cgroup=/a\nprocess cpu=2 pin=3 cgroup=/b\n");
        SAMPLE();
        // Both settings go back before the first assertion, since a failing ASSERT_EQ leaves the
        // test at once and later tests would run with this case's values.
        platform::setReportFormat(REPORT_TEXT);
        platform::setRecording(false);
        ASSERT_EQ(sampleCount, 2);
        // One entry for each processor's scan, 16 in all, including the 14 processors that have no
        // process.
        EXPECT_EQ(record.groupAsked, std::vector<bool>(16, c.asked));
        for (int16_t i = 0; i < sampleCount; ++i) {
            EXPECT_EQ(sampleTable[i].cgroupNumber != 0, c.asked);
            // The values after the group are read from their own places.
            EXPECT_EQ(std::string(sampleTable[i].name5.text,
                                  static_cast<size_t>(sampleTable[i].name5.length)),
                      "SIM.USER");
        }
    }
}

// The first sample puts a 29-character name into the entry that the second one uses, so that any
// text left over from it would show among the blanks.
TEST(SampleTest, AnUnnamedProcessHasLengthZeroAndThirtySixBlanks) {
    installSimulated("process cpu=0 pin=1 name=$LONGNAME01234567890123456789\n");
    SAMPLE();
    installSimulated("process cpu=0 pin=1\n");
    SAMPLE();
    ASSERT_EQ(sampleCount, 1);
    EXPECT_EQ(sampleTable[0].processName.length, 0);
    EXPECT_EQ(std::string(sampleTable[0].processName.text, NAME_BYTES), std::string(36, ' '));
}

TEST(SampleTest, ExactlyNineThousandProcessesFillTheTable) {
    installSimulated("processes 9000 cpu=* pin=1 name=$P\n");
    SAMPLE();
    EXPECT_EQ(sampleCount, MAX_PROCESSES);
    EXPECT_EQ(sampleTable[0].cpu, 0);
    EXPECT_EQ(sampleTable[MAX_PROCESSES - 1].cpu, 15);
    EXPECT_EQ(nameOf(sampleTable[0]), "$P1");
    // The processes are dealt out to the 16 processors in turn, so $P1 and $P17 both land on
    // processor 0 and stand next to each other in the table.
    EXPECT_EQ(nameOf(sampleTable[1]), "$P17") << "processor 0 is scanned whole first";
}

// EXPECT_EXIT runs SAMPLE() in a child process, so the stop does not end the test run. The pattern
// is anchored at both ends: the message has to be all that is written to standard error.
TEST(SampleDeathTest, TheProcessBeyondNineThousandStopsTheProgram) {
    installSimulated("processes 9001 cpu=* pin=1\n");
    EXPECT_EXIT(SAMPLE(), testing::ExitedWithCode(1), "^Number of 9000 processes exceeded\n$");
}

}  // namespace
