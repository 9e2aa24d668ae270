// --record through the real binary: a simulated run recorded and replayed
// is the same run, a one-shot run's as a cycle's, whose replay shows every
// screen and writes every line of its log again.
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace recorded_runs;

namespace {

std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A system file without its comment lines: what a replay reads.
std::string statements(const std::string &file) {
    std::istringstream in(file);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("#")) kept += line + "\n";
    return kept;
}

struct Recorded {
    ProgramRun run;
    std::string file;
};

// Runs options + parameters with --record into dir/name.
Recorded record(const std::string &dir, const std::string &name,
                const std::vector<std::string> &options, const std::vector<std::string> &parameters) {
    const std::string path = dir + "/" + name;
    Recorded r;
    r.run = runMirador(Launch(concat(concat(options, {"--record", path}), parameters)));
    r.file = readFile(path);
    return r;
}

TEST(RecordOption, ASimulatedRunRecordedAndReplayedIsTheSameRun) {
    const std::string dir = temporaryDirectory();
    // A node of more processors than 16, whose processes come and go, one
    // of them started under another offset than the clock's.
    const std::string wide = dir + "/wide.sys";
    writeFile(wide,
              "node \\WIDE\nprocessors 64\nclock \"2026-03-29 01:59:58\" +01:00\n"
              "process cpu=63 pin=5 name=$HI busy=12.3456 cputime=7.25\n"
              "process cpu=2 pin=3 name=$WINTER start=\"2026-03-28 23:30:00+00:00\"\n"
              "process cpu=16 pin=1 name=$MID busy=3 until=2\n"
              "process cpu=16 pin=1 name=$NEW busy=50 from=2.5\n"
              "process cpu=0 pin=1 program=\"$A B.C\" from=1 busy=1 pri=10 pri2=200\n");
    // A node that holds more than 9000 processes, and more than 9000 in
    // the two passes of a measurement though fewer at each: the replay must
    // hold as many as the recorded run.
    const std::string big = dir + "/big.sys";
    writeFile(big,
              "capacity 20000\n"
              "processes 6000 cpu=* pin=1000 name=$OLD until=2\n"
              "processes 3536 cpu=* pin=20000 name=$NEW from=2 busy=1\n");
    const char *parameters[] = {"",           "by procname",          "by starttime",
                                "by cputime", "by cpubusy",           "--format json",
                                "--format json by cpubusy"};
    for (const std::string &source :
         {sourcePath("examples/small-node.sys"), sourcePath("examples/busy-node.sys"),
          sourcePath("examples/large-node.sys"), sourcePath("examples/recorded-host.sys"), wide, big}) {
        for (const char *text : parameters) {
            SCOPED_TRACE(source + " '" + text + "'");
            const std::vector<std::string> words = split(text);
            ::unlink((dir + "/a.sys").c_str());
            ::unlink((dir + "/b.sys").c_str());

            const Recorded first = record(dir, "a.sys", {"--system", source}, words);
            ASSERT_EQ(first.run.exitStatus, 0) << first.run.err;
            EXPECT_EQ(first.run.err, "");
            const ProgramRun direct = runMirador(Launch(concat({"--system", source}, words)));
            EXPECT_EQ(first.run.out, direct.out) << "the recording changed the run";

            // The replay, recorded in turn: the same report, the same file.
            const Recorded second = record(dir, "b.sys", {"--system", dir + "/a.sys"}, words);
            ASSERT_EQ(second.run.exitStatus, 0) << second.run.err;
            EXPECT_EQ(second.run.err, "");
            EXPECT_EQ(second.run.out, first.run.out);
            EXPECT_EQ(statements(second.file), statements(first.file));
        }
    }
}

TEST(RecordOption, TheExampleRecordingReplaysItsProcesses) {
    const std::string path = sourcePath("examples/recorded-host.sys");
    const std::string file = readFile(path);
    size_t first = 0, second = 0, busy = 0;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("process ")) continue;
        first += line.find(" from=") == std::string::npos;
        second += line.find(" until=") == std::string::npos;
        // A process with a busy of 0.01 or more is a row of the measurement.
        const size_t at = line.find(" busy=");
        busy += at != std::string::npos && line.find(" until=") == std::string::npos &&
                std::stod(line.substr(at + 6)) >= 0.01;
    }
    ASSERT_GE(first, 24u);
    const ProgramRun listing = runMirador({"--system", path});
    EXPECT_EQ(listing.exitStatus, 0);
    EXPECT_EQ(listing.err, "");
    EXPECT_NE(listing.out.find("\nTotal number of processes: " + std::to_string(first) + "\n"),
              std::string::npos)
        << listing.out;
    const ProgramRun measurement = runMirador({"--system", path, "BY", "CPUBUSY"});
    EXPECT_EQ(measurement.exitStatus, 0);
    EXPECT_NE(measurement.out.find("\nTotal number of processes: " + std::to_string(second) +
                                   "; Processes with busy rate >0 (displayed): " +
                                   std::to_string(busy) + "\n"),
              std::string::npos)
        << measurement.out;
}

TEST(RecordOption, ACycleRunRecordsEveryIntervalAndItsReplayShowsEveryScreen) {
    const std::string dir = temporaryDirectory();
    const std::string source = sourcePath("examples/small-node.sys");
    for (const char *key : {"CPUBUSY", "CPUTIME"}) {
        SCOPED_TRACE(key);
        ::unlink((dir + "/c.sys").c_str());
        const std::vector<std::string> words = {"--out", "$TERM1", "BY", key, "CYCLE", "5"};
        const Recorded recorded = record(dir, "c.sys", {"--system", source}, words);
        ASSERT_EQ(recorded.run.exitStatus, 0) << recorded.run.err;
        EXPECT_TRUE(recorded.file.starts_with("recording 2\n")) << recorded.file;
        // The command as a shell would need it again.
        EXPECT_NE(recorded.file.find("\n# Command: mirador --system " + source + " --record " + dir +
                                     "/c.sys --out '$TERM1' BY " + key + " CYCLE 5\n"),
                  std::string::npos)
            << recorded.file;
        // The run made 7 passes before its Break at 32 seconds: a snapshot
        // and 6 blocks.
        EXPECT_NE(recorded.file.find("\nsnapshot 0 "), std::string::npos);
        EXPECT_NE(recorded.file.find("\npass 6 "), std::string::npos);
        EXPECT_EQ(recorded.file.find("\npass 7 "), std::string::npos);
        // The same command replays every screen, byte for byte.
        const ProgramRun replay = runMirador(Launch(concat({"--system", dir + "/c.sys"}, words)));
        ASSERT_EQ(replay.exitStatus, 0) << replay.err;
        EXPECT_EQ(replay.err, "");
        EXPECT_EQ(replay.out, recorded.run.out);
    }
}

// A cycle whose OUT file is no terminal (a JSON log) ends at the file's
// Break normally: it is recorded, and its replay into a log is a success
// too, with the recorded interval's line.
TEST(RecordOption, AJsonCycleToAFileIsRecordedAndReplaysIntoALog) {
    const std::string dir = temporaryDirectory();
    const std::string source = sourcePath("examples/small-node.sys");
    auto words = [&](const std::string &log) {
        return std::vector<std::string>{"--format", "json", "--out", dir + "/" + log,
                                        "BY",       "CPUBUSY", "CYCLE", "5"};
    };
    const Recorded recorded = record(dir, "c.sys", {"--system", source}, words("recorded.log"));
    EXPECT_EQ(recorded.run.exitStatus, 0) << recorded.run.err;
    EXPECT_EQ(recorded.run.err, "");
    ASSERT_TRUE(recorded.file.starts_with("recording 2\n")) << recorded.file;
    const ProgramRun replay =
        runMirador(Launch(concat({"--system", dir + "/c.sys"}, words("replayed.log"))));
    EXPECT_EQ(replay.exitStatus, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    // Every line, its time included: the recording keeps each interval's.
    EXPECT_FALSE(readFile(dir + "/recorded.log").empty());
    EXPECT_EQ(readFile(dir + "/replayed.log"), readFile(dir + "/recorded.log"));
}

}  // namespace
