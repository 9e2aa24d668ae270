// The files of one recorder replayed as one recording: --system given more
// than once, or a wildcard that the program expands, in any order; a gap
// between files is a gap; files of another recorder are refused.
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

namespace {

using recorded_runs::concat;

std::string node(const std::string &name, const std::string &clock, int seconds, int busy) {
    return "node \\" + name + "\nclock \"2027-01-02 " + clock + "\" +00:00\nbreak " +
           std::to_string(seconds) + "\nprocess cpu=0 pin=5 name=$ON start=\"2027-01-02 01:00:00\" busy=" +
           std::to_string(busy) + "\n";
}

struct Files {
    std::string dir = temporaryDirectory();
    Files() {
        record("a", node("RANGE", "02:00:00", 600, 10), 10);    // 02:00 .. 02:10
        record("b", node("RANGE", "02:15:00", 300, 30), 10);    // 02:15 .. 02:20
        record("other", node("OTHER", "03:00:00", 60, 1), 10);  // another node
        record("slow", node("RANGE", "03:00:00", 60, 1), 20);   // another interval
        record("over", node("RANGE", "02:05:00", 60, 1), 10);   // within a's time
    }
    void record(const std::string &name, const std::string &text, int cycle) {
        writeFile(dir + "/" + name + ".node", text);
        const ProgramRun run =
            runMirador(Launch({"--system", dir + "/" + name + ".node", "--record", dir + "/" + name + ".sys",
                               "--format", "json", "BY", "CPUBUSY", "CYCLE", std::to_string(cycle)}));
        EXPECT_EQ(run.err, "");
    }
    std::string file(const std::string &name) const { return dir + "/" + name + ".sys"; }
};

TEST(RecordingFiles, TheFilesOfOneRecorderReplayAsOneRecordingInTimeOrder) {
    const Files f;
    const std::vector<std::string> cycle = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun inOrder =
        runMirador(Launch(concat({"--system", f.file("a"), "--system", f.file("b")}, cycle)));
    ASSERT_EQ(inOrder.exitStatus, 0) << inOrder.err;
    EXPECT_EQ(inOrder.err, "");
    // 60 intervals, the one into the second file (a gap) and 30 in it.
    EXPECT_EQ(occurrences(inOrder.out, "\n"), 91u);
    EXPECT_EQ(occurrences(inOrder.out, "\"busy\":10.00"), 60u);
    EXPECT_EQ(occurrences(inOrder.out, "\"busy\":30.00"), 30u);
    EXPECT_NE(inOrder.out.find("\"time\":\"2027-01-02T02:15:00.000000+00:00\",\"interval_s\":10,"
                               "\"order\":\"cpubusy\",\"total\":1,\"busy_count\":0,"),
              std::string::npos);
    // Named backwards, by a pattern that the program expands, or with a
    // file that holds no pass yet: the same.
    const std::string pattern = f.dir + "/[ab].sys";
    writeFile(f.file("new"), "recording 1\nnode \\RANGE\ninterval 10\n");
    for (const std::vector<std::string> &names :
         {std::vector<std::string>{"--system", f.file("b"), "--system", f.file("a")},
          std::vector<std::string>{"--system", pattern},
          std::vector<std::string>{"--system", pattern, "--system", f.file("new")}}) {
        SCOPED_TRACE(::testing::PrintToString(names));
        const ProgramRun run = runMirador(Launch(concat(names, cycle)));
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, inOrder.out);
        const bool withNew = names.back() == f.file("new");
        EXPECT_EQ(run.err, withNew ? "mirador: " + f.file("new") + ": holds no whole pass: passed over\n" : "");
    }
    // A range over both: the gap between them left out.
    const ProgramRun range = runMirador(Launch({"--system", pattern, "--from", "02:00", "--until", "02:20",
                                                "--format", "json", "BY", "CPUBUSY"}));
    ASSERT_EQ(range.exitStatus, 0) << range.err;
    EXPECT_NE(range.err.find(": 300 seconds of the range were not recorded"), std::string::npos) << range.err;
    EXPECT_NE(range.out.find("\"interval_s\":1200,"), std::string::npos) << range.out;
    EXPECT_NE(range.out.find("\"cpu_time_us\":150000000,\"busy\":16.66"), std::string::npos) << range.out;
    // None of the files read is recorded into, or has the report appended,
    // whichever name the pattern gave it.
    const std::string second = readFile(f.file("b"));
    const ProgramRun into = runMirador(Launch(concat({"--system", pattern, "--record", f.file("b")}, cycle)));
    EXPECT_EQ(into.exitStatus, 2);
    EXPECT_EQ(into.err, "mirador: --record " + f.file("b") + ": it is the system file itself\n");
    for (const std::vector<std::string> &names :
         {std::vector<std::string>{"--system", pattern},
          std::vector<std::string>{"--system", f.file("a"), "--system", f.file("b")}}) {
        const ProgramRun out = runMirador(Launch(concat(concat(names, {"--out", f.file("b")}), cycle)));
        EXPECT_EQ(out.exitStatus, 2);
        EXPECT_EQ(out.err, "mirador: OUT file " + f.file("b") + ": it is the system file itself\n");
    }
    EXPECT_EQ(readFile(f.file("b")), second);
}

// A recorder that goes on into the next day's file: the interval between
// the two files is measured as any other, and the replay of both is the
// run that made them, byte for byte.
TEST(RecordingFiles, AFileADayReplaysAsTheRunThatMadeIt) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/night.node", node("NIGHT", "23:59:20", 60, 50));
    const std::vector<std::string> cycle = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun live = runMirador(Launch(concat({"--system", dir + "/night.node"}, cycle)));
    const ProgramRun recorded = runMirador(
        Launch(concat({"--system", dir + "/night.node", "--record", dir + "/%Y-%m-%d.sys"}, cycle)));
    ASSERT_EQ(recorded.err, "");
    ASSERT_EQ(readFile(dir + "/2027-01-03.sys").substr(0, 10), "recording ");
    const ProgramRun replay = runMirador(Launch(concat({"--system", dir + "/*.sys"}, cycle)));
    ASSERT_EQ(replay.exitStatus, 0) << replay.err;
    EXPECT_EQ(replay.out, live.out);
    const ProgramRun range = runMirador(Launch({"--system", dir + "/*.sys", "--from", "23:59:20", "--until",
                                                "00:00:20", "--format", "json", "BY", "CPUBUSY"}));
    EXPECT_EQ(range.err, "");
    EXPECT_NE(range.out.find("\"interval_s\":60,"), std::string::npos) << range.out;
    EXPECT_NE(range.out.find("\"unrecorded_seconds\":0.00,"), std::string::npos) << range.out;
    EXPECT_NE(range.out.find("\"cpu_time_us\":30000000,\"busy\":50.00"), std::string::npos) << range.out;
}

TEST(RecordingFiles, FilesOfAnotherRecorderAreRefused) {
    const Files f;
    writeFile(f.file("new"), "recording 1\nnode \\RANGE\ninterval 10\n");
    writeFile(f.dir + "/plain.sys", node("RANGE", "04:00:00", 60, 1));
    const struct {
        std::vector<std::string> names;
        std::string message;
    } cases[] = {
        {{f.file("a"), f.file("other")}, "a recording of '\\OTHER' every 10 s, and "},
        {{f.file("a"), f.file("slow")}, "slow.sys: a recording of '\\RANGE' every 20 s, and "},
        {{f.file("a"), f.file("over")}, " overlap: the files of one recorder, each after the other, only"},
        {{f.file("a"), f.dir + "/plain.sys"}, "plain.sys: no recording: more than one --system file"},
        {{f.dir + "/*.none"}, "*.none: the pattern matches no file"},
        // One file alone that holds no pass is no recording to replay.
        {{f.file("new")}, "new.sys: the recording holds no whole pass"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> words;
        for (const std::string &name : c.names) words = concat(words, {"--system", name});
        const ProgramRun run = runMirador(Launch(concat(words, {"BY", "CPUBUSY"})));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
