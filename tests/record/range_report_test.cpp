// A one-shot measurement of a replay through the real binary: over one
// recorded interval it says the interval recorded, and with --from and
// --until it is one report over the whole range, in every format.
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

namespace {

using recorded_runs::concat;

// Twenty minutes recorded every 10 seconds: one process busy throughout,
// one for 5 minutes of them, two that share a PIN one after the other, and
// an idle one.
constexpr std::string_view TWENTY_MINUTES = R"(node \RANGE
clock "2027-01-02 02:00:00" +00:00
break 1200
process cpu=0 pin=5 name=$TEN busy=10
process cpu=1 pin=7 name=$FORTY busy=40 from=300 until=600
process cpu=3 pin=11 name=$FIRST busy=20 until=400
process cpu=3 pin=11 name=$THEN busy=60 from=500 until=800
process cpu=2 pin=9 name=$IDLE
)";

struct Recorded {
    std::string dir = temporaryDirectory();
    std::string recording = dir + "/r.sys";
    explicit Recorded(std::string_view node, const std::string &name = "node.sys") {
        writeFile(dir + "/" + name, node);
        record(name);
    }
    void record(const std::string &name) const {
        const ProgramRun run = runMirador(Launch({"--system", dir + "/" + name, "--record", recording,
                                                  "--format", "json", "BY", "CPUBUSY", "CYCLE", "10"}));
        EXPECT_EQ(run.err, "");
    }
    ProgramRun replay(const std::vector<std::string> &words) const {
        return runMirador(Launch(concat({"--system", recording}, words)));
    }
};

const std::vector<std::string> WHOLE = {"--from", "02:00", "--until", "02:20"};

TEST(RangeReport, BusyIsTheShareOfOneProcessorOverThePartOfTheRangeEachLived) {
    const Recorded r(TWENTY_MINUTES);
    const ProgramRun text = r.replay(concat(WHOLE, {"BY", "CPUBUSY"}));
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // The measurement's layout over 1200 s; each row's CPU time is what it
    // used within the range, its busy that over the part it lived (a
    // process counts up to its last reading).
    const std::string expected =
        "Collecting data for 1200 seconds; stay tuned!\n"
        "Mirador (103) - T4260G06                                      (1200 s) 02:20:00\n"
        "CPU PIN  Name        CPU Time       % CPU       Program File Name         Pri\n"
        "  3,11  $THEN   00:00:02:54.000000  60.00                               150    \n"
        "  1,7   $FORTY  00:00:01:56.000000  40.00                               150    \n"
        "  3,11  $FIRST  00:00:01:18.000000  20.00                               150    \n"
        "  0,5   $TEN    00:00:02:00.000000  10.00                               150    \n"
        "Total number of processes: 5; Processes with busy rate >0 (displayed): 4\n";
    EXPECT_TRUE(text.out.ends_with(expected)) << text.out;

    // By CPU time: every process, the most CPU time used within the range first.
    const ProgramRun byTime = r.replay(concat(WHOLE, {"--format", "json", "BY", "CPUTIME"}));
    ASSERT_EQ(byTime.exitStatus, 0) << byTime.err;
    EXPECT_NE(byTime.out.find("\"interval_s\":1200,\"from\":\"2027-01-02T02:00:00.000000+00:00\","
                              "\"until\":\"2027-01-02T02:20:00.000000+00:00\",\"unrecorded_seconds\":0.00,"
                              "\"order\":\"cputime\",\"total\":5"),
              std::string::npos)
        << byTime.out;
    std::vector<size_t> at;
    for (const char *name : {"$THEN", "$TEN", "$FORTY", "$FIRST", "$IDLE"})
        at.push_back(byTime.out.find(std::string("\"name\":\"") + name + "\""));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << byTime.out;

    const ProgramRun metrics = r.replay(concat(WHOLE, {"--format", "openmetrics", "BY", "CPUBUSY"}));
    ASSERT_EQ(metrics.exitStatus, 0) << metrics.err;
    EXPECT_NE(metrics.out.find("\nmirador_interval_seconds 1200\n"), std::string::npos) << metrics.out;
    EXPECT_NE(metrics.out.find("\nmirador_range_unrecorded_seconds 0.00\n"), std::string::npos) << metrics.out;
    EXPECT_NE(metrics.out.find("name=\"$THEN\",program=\"\",user=\"SIM.USER\"} 0.6000\n"), std::string::npos) << metrics.out;

    // A listing is no measurement, and a cycle steps through the range as ever.
    EXPECT_NE(r.replay(concat(WHOLE, {"BY", "PROCNAME"})).out.find("$IDLE"), std::string::npos);
    const ProgramRun cycle = r.replay(concat(WHOLE, {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"}));
    EXPECT_EQ(occurrences(cycle.out, "\"interval_s\":10,"), 120u);
}

// A measurement without a range measures the one recorded interval that
// holds its --from (or the first): 10 seconds, as the figures are, in every format.
TEST(RangeReport, AMeasurementOfOneIntervalSaysTheIntervalRecorded) {
    const Recorded r(TWENTY_MINUTES);
    const struct {
        std::vector<std::string> words;
        std::string says;
    } cases[] = {
        {{"BY", "CPUBUSY"}, "(10 s)   02:00:10\n"},
        {{"--from", "02:05:03", "BY", "CPUBUSY"}, "Collecting data for 10 seconds; stay tuned!\n"},
        {{"--from", "02:05:03", "--format", "json", "BY", "CPUBUSY"}, "\"interval_s\":10,\"order\""},
        {{"--format", "openmetrics", "BY", "CPUBUSY"}, "\nmirador_interval_seconds 10\n"},
        // A listing stays one: BY CPUTIME measures over a range only.
        {{"--from", "02:05:03", "BY", "CPUTIME"}, "CPU PIN  Name     Start Time"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const ProgramRun run = r.replay(c.words);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    }
}

// A recorder that stopped for five minutes and went on in its file: the
// gap is left out of the elapsed time, and a process that lived through it
// is one row.
TEST(RangeReport, AGapInTheRecordingIsLeftOutOfTheElapsedTime) {
    const Recorded r(R"(node \RANGE
clock "2027-01-02 02:00:00" +00:00
break 600
process cpu=0 pin=5 name=$ON busy=10 start="2027-01-02 01:00:00"
process cpu=1 pin=6 name=$GONE busy=50 start="2027-01-02 01:00:00"
)");
    writeFile(r.dir + "/later.sys", R"(node \RANGE
clock "2027-01-02 02:15:00" +00:00
break 300
process cpu=0 pin=5 name=$ON busy=30 start="2027-01-02 01:00:00" cputime=500
process cpu=2 pin=8 name=$NEW busy=20 start="2027-01-02 02:12:00" cputime=100
)");
    r.record("later.sys");
    const ProgramRun run = r.replay(concat(WHOLE, {"--format", "json", "BY", "CPUBUSY"}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "mirador: " + r.recording +
                           ": 300 seconds of the range were not recorded (1 gap: the recorder had "
                           "stopped): left out of every busy figure\n");
    EXPECT_NE(run.out.find("\"interval_s\":1200,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"unrecorded_seconds\":300.00,"), std::string::npos) << run.out;
    const ProgramRun metrics = r.replay(concat(WHOLE, {"--format", "openmetrics", "BY", "CPUBUSY"}));
    EXPECT_NE(metrics.out.find("\nmirador_range_unrecorded_seconds 300.00\n"), std::string::npos) << metrics.out;
    // 60 s of 600 and 90 of 300: 150 of the 900 recorded seconds.
    EXPECT_EQ(occurrences(run.out, "\"name\":\"$ON\""), 1u) << run.out;
    EXPECT_NE(run.out.find("\"cpu_time_us\":150000000,\"busy\":16.66"), std::string::npos) << run.out;
    // Seen first after the gap: counted from there, not from its start.
    EXPECT_NE(run.out.find("\"cpu_time_us\":60000000,\"busy\":20.00"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"cpu_time_us\":300000000,\"busy\":50.00"), std::string::npos) << run.out;
}

// More processes came and went in the range than the node's tables hold:
// those that used the least are left out, with a word.
TEST(RangeReport, ARangeOfMoreProcessesThanTheTablesHoldKeepsTheBusiest) {
    const Recorded r(R"(node \RANGE
capacity 4
clock "2027-01-02 02:00:00" +00:00
break 120
process cpu=0 pin=1 name=$A busy=1 until=50
process cpu=0 pin=2 name=$B busy=2 until=50
process cpu=0 pin=3 name=$C busy=3 from=60
process cpu=0 pin=4 name=$D busy=4 from=60
process cpu=0 pin=5 name=$E busy=5 from=60
)");
    const ProgramRun run = r.replay({"--from", "02:00", "--until", "02:02", "BY", "CPUBUSY"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.err.find("2 processes of the range that used the least CPU time are left out: "
                           "the node's tables hold 4"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("Total number of processes: 3;"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("$A"), std::string::npos) << run.out;
}

}  // namespace
