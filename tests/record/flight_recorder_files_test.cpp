// The files of a recorded cycle run through the real binary, on the
// simulated system: a file a day, each replayed alone, and a restart that
// goes on in its file after a gap.
#include "flight_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace recorded_runs;

namespace {

TEST(FlightRecorder, AFileADayEachReplaysAlone) {
    const Fixture f;
    const ProgramRun run = f.run({"--system", f.node, "--record", f.dir + "/%Y-%m-%d.%%.sys",
                                  "--format", "json", "BY", "CPUBUSY", "CYCLE", "10"});
    ASSERT_TRUE(endedAtBreak(run)) << run.err;
    ASSERT_EQ(entries(f.dir), (std::vector<std::string>{"2026-03-28.%.sys", "2026-03-29.%.sys",
                                                        "node.sys"}));
    // The run's lines: the first day's (passes at :20 :30 :40 :50, the first
    // with no line) and the second's.
    std::string lines;
    for (const char *day : {"2026-03-28.%.sys", "2026-03-29.%.sys"}) {
        SCOPED_TRACE(day);
        const std::string file = readFile(f.dir + "/" + day);
        EXPECT_TRUE(file.starts_with("recording 2\n"));
        EXPECT_NE(file.find("\nsnapshot 0 "), std::string::npos);
        const ProgramRun replay =
            f.run({"--system", f.dir + "/" + day, "--format", "json", "BY", "CPUBUSY", "CYCLE", "10"});
        EXPECT_EQ(replay.exitStatus, 0) << replay.err;
        lines += replay.out;
    }
    // The interval across midnight is the first day's: the second file
    // begins with a snapshot of the pass that ends it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 7);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7);
}

TEST(FlightRecorder, ARestartGoesOnInItsFileAfterAGap) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const std::vector<std::string> words = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun first = f.run(concat({"--system", f.node, "--record", recording}, words));
    // A later start of the same node, after a stop that tore a block.
    std::string file = readFile(recording);
    writeFile(recording, file + "pass 8 \"2026-03-29 00:00");
    std::string later(NODE);
    later.replace(later.find("23:59:20"), 8, "00:30:00");
    later.replace(later.find("2026-03-28"), 10, "2026-03-29");
    writeFile(f.node, later);
    const ProgramRun second = f.run(concat({"--system", f.node, "--record", recording}, words));
    ASSERT_TRUE(endedAtBreak(second)) << second.err;
    file = readFile(recording);
    EXPECT_NE(file.find("\nsnapshot 8 \"2026-03-29 00:30:00\" +01:00 base=0 gap\n"), std::string::npos)
        << file;
    EXPECT_EQ(file.find("pass 8 \"2026-03-29 00:00"), std::string::npos);  // taken back
    // The replay passes the gap as one: the time jumps, and the line of
    // the pass after it has no busy figure, since no interval ends there.
    const ProgramRun replay = f.run(concat({"--system", recording}, words));
    EXPECT_EQ(replay.exitStatus, 0) << replay.err;
    ASSERT_TRUE(replay.out.starts_with(first.out)) << replay.out;
    ASSERT_TRUE(replay.out.ends_with(second.out)) << replay.out;
    const std::string gapLine = replay.out.substr(
        first.out.size(), replay.out.size() - first.out.size() - second.out.size());
    EXPECT_EQ(std::count(gapLine.begin(), gapLine.end(), '\n'), 1) << gapLine;
    EXPECT_NE(gapLine.find("\"time\":\"2026-03-29T00:30:00.000000+01:00\""), std::string::npos) << gapLine;
    EXPECT_EQ(gapLine.find("\"busy\":"), std::string::npos) << gapLine;

    // Another node's recording, and a file that is none, are refused.
    std::string other = later;
    other.replace(other.find("\\NIGHT"), 6, "\\DAY");
    writeFile(f.node, other);
    writeFile(f.dir + "/plain.txt", "notes\n");
    for (const std::string &target : {recording, f.dir + "/plain.txt"}) {
        SCOPED_TRACE(target);
        const ProgramRun refused = f.run(concat({"--system", f.node, "--record", target}, words));
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("(--force replaces it)"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(readFile(f.dir + "/plain.txt"), "notes\n");
    const ProgramRun forced =
        f.run(concat({"--system", f.node, "--record", f.dir + "/plain.txt", "--force"}, SCREENS));
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_TRUE(readFile(f.dir + "/plain.txt").starts_with("recording 2\n"));
}

}  // namespace
