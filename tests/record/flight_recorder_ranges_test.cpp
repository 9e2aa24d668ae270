// Parts of a recorded cycle run replayed through the real binary, on the
// simulated system: cut-outs by --from and --until, longer cycles over the
// recorded interval, and any pass of a long recording reached from its
// snapshots as a whole replay reaches it.
#include "flight_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace recorded_runs;

namespace {

TEST(FlightRecorder, CutOutsAndLongerCyclesReplayTheSame) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const std::vector<std::string> json = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun whole = f.run(concat({"--system", f.node, "--record", recording}, json));
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = whole.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(whole.out.substr(at, end - at + 1));
    ASSERT_EQ(lines.size(), 7u);  // intervals ending 23:59:30 .. 00:00:30

    // --from and --until, in each form; the cut-out replays the same.
    const struct {
        std::string from, until;
        size_t first, count;
    } ranges[] = {
        {"23:59:40", "00:00:10", 2, 3},
        {"2026-03-28 23:59:35", "2026-03-29 00:00:10", 1, 4},  // from the interval that holds it
        {"00:00", "", 4, 3},
        {"", "23:59:50:", 0, 0},
    };
    for (const auto &r : ranges) {
        SCOPED_TRACE(r.from + " .. " + r.until);
        std::vector<std::string> options = {"--system", recording};
        if (!r.from.empty()) options = concat(options, {"--from", r.from});
        if (!r.until.empty()) options = concat(options, {"--until", r.until});
        ::unlink((f.dir + "/cut.sys").c_str());
        const ProgramRun cut = f.run(concat(concat(options, {"--record", f.dir + "/cut.sys"}), json));
        if (r.count == 0) {  // a time of none of the forms
            EXPECT_EQ(cut.exitStatus, 2);
            EXPECT_NE(cut.err.find("the forms are hh:mm, hh:mm:ss"), std::string::npos) << cut.err;
            continue;
        }
        ASSERT_EQ(cut.exitStatus, 0) << cut.err;
        std::string expected;
        for (size_t i = r.first; i < r.first + r.count; ++i) expected += lines[i];
        EXPECT_EQ(cut.out, expected);
        EXPECT_EQ(f.run(concat({"--system", f.dir + "/cut.sys"}, json)).out, expected);
    }

    // A measurement from a time: the recorded interval that holds it.
    const ProgramRun measured =
        f.run({"--system", recording, "--from", "23:59:41", "--format", "json", "BY", "CPUBUSY"});
    EXPECT_NE(measured.out.find("\"busy\":50.00"), std::string::npos) << measured.out;
    EXPECT_NE(measured.out.find("23:59:50.000000+01:00\""), std::string::npos) << measured.out;

    // Twice the interval: the readings add up; another cycle is refused.
    const ProgramRun doubled =
        f.run({"--system", recording, "--format", "json", "BY", "CPUBUSY", "CYCLE", "20"});
    EXPECT_EQ(doubled.exitStatus, 0) << doubled.err;
    EXPECT_EQ(std::count(doubled.out.begin(), doubled.out.end(), '\n'), 3);
    EXPECT_NE(doubled.out.find("\"name\":\"$BURN\",\"program\":\"\\\\NIGHT.$SYSTEM.SYS.BURN\""),
              std::string::npos);
    EXPECT_NE(doubled.out.find("\"busy\":99.50"), std::string::npos) << doubled.out;
    EXPECT_NE(doubled.out.find("\"busy\":50.00"), std::string::npos) << doubled.out;
    const ProgramRun odd =
        f.run({"--system", recording, "--format", "json", "BY", "CPUBUSY", "CYCLE", "15"});
    EXPECT_EQ(odd.exitStatus, 2);
    EXPECT_EQ(odd.out, "");
    EXPECT_NE(odd.err.find("recorded every 10 seconds: a cycle of 15 seconds is no multiple of it"),
              std::string::npos)
        << odd.err;
}

// A recording long enough to hold snapshots along the way: a replay from
// any time shows what the replay from the start shows there.
TEST(FlightRecorder, AnyPassOfALongRecordingIsReachedAsAWholeReplayReachesIt) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/long.sys", R"(node \LONG
clock "2026-12-24 00:00:00" +00:00
break 3000.5
process cpu=0 pin=1 name=$A busy=33.3333
process cpu=1 pin=2 name=$B busy=0.7 cputime=5
processes 200 cpu=* pin=10 name=$IDLE cputime=1
processes 40 cpu=* pin=100 name=$SOME busy=2.5 from=700.5 until=2100.25
)");
    const std::vector<std::string> json = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "1"};
    runMirador(Launch(concat({"--system", dir + "/long.sys", "--record", dir + "/r.sys"}, json)));
    const std::string file = readFile(dir + "/r.sys");
    EXPECT_GE(occurrences(file, "\nsnapshot "), 4u);
    const ProgramRun whole = runMirador(Launch(concat({"--system", dir + "/r.sys"}, json)));
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = whole.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(whole.out.substr(at, end - at + 1));
    ASSERT_EQ(lines.size(), 3000u);
    // From second t, the intervals that end at t + 1, t + 2 and t + 3.
    for (int t : {1, 299, 700, 1234, 2100, 2996}) {
        SCOPED_TRACE(t);
        char from[16], until[16];
        std::snprintf(from, sizeof from, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        std::snprintf(until, sizeof until, "%02d:%02d:%02d", (t + 3) / 3600, (t + 3) / 60 % 60,
                      (t + 3) % 60);
        const ProgramRun part = runMirador(
            Launch(concat({"--system", dir + "/r.sys", "--from", from, "--until", until}, json)));
        EXPECT_EQ(part.exitStatus, 0) << part.err;
        EXPECT_EQ(part.out, lines[t] + lines[t + 1] + lines[t + 2]);
    }
}

}  // namespace
