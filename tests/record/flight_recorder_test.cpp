// The recording of a cycle run through the real binary, on the simulated
// system: every interval replays byte for byte, idle processes cost the
// recording nothing, a torn tail is passed over with a word, a file that
// fills up keeps its whole blocks, the node's capacity and columns replay,
// and what a replay refuses.
#include "flight_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

using namespace recorded_runs;

namespace {

// The same command on the simulated system and on its recording.
TEST(FlightRecorder, EveryIntervalReplaysByteForByte) {
    const Fixture f;
    const std::vector<std::vector<std::string>> commands = {
        {"--out", "my tty", "BY", "CPUBUSY", "CYCLE", "10"},
        {"--out", "my tty", "BY", "CPUTIME", "CYCLE", "10"},
        {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"},
        {"--format", "json", "BY", "CPUTIME", "CYCLE", "10"},
        {"--out", "FILE", "BY", "CPUBUSY", "CYCLE", "10"},  // a file: each interval appended
    };
    for (std::vector<std::string> words : commands) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const std::string recording = f.dir + "/r.sys";
        ::unlink(recording.c_str());
        for (std::string &word : words)
            if (word == "FILE") word = f.dir + "/out.txt";
        ::unlink((f.dir + "/out.txt").c_str());
        const ProgramRun recorded = f.run(concat({"--system", f.node, "--record", recording}, words));
        const std::string recordedFile = readFile(f.dir + "/out.txt");
        ::unlink((f.dir + "/out.txt").c_str());
        const ProgramRun replayed = f.run(concat({"--system", recording}, words));
        ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
        EXPECT_EQ(replayed.err, "");
        EXPECT_EQ(replayed.out, recorded.out);
        EXPECT_EQ(readFile(f.dir + "/out.txt"), recordedFile);
        EXPECT_FALSE(recorded.out.empty() && recordedFile.empty());
        // The terminal's name was carried quoted, and no host file took it.
        if (words[1] == "my tty") {
            EXPECT_NE(readFile(recording).find("\nterminal \"my tty\"\n"), std::string::npos);
        }
        EXPECT_EQ(::access((f.dir + "/my tty").c_str(), F_OK), -1);
    }
    // A one-shot run on that terminal names it too.
    ::unlink((f.dir + "/one.sys").c_str());
    const ProgramRun listed =
        f.run({"--system", f.node, "--record", f.dir + "/one.sys", "--out", "my tty", "BY", "PROCNAME"});
    EXPECT_NE(readFile(f.dir + "/one.sys").find("\nterminal \"my tty\"\n"), std::string::npos);
    EXPECT_EQ(f.run({"--system", f.dir + "/one.sys", "--out", "my tty", "BY", "PROCNAME"}).out,
              listed.out);
    // The start before the change keeps its own offset.
    const ProgramRun json = f.run({"--system", f.dir + "/r.sys", "--format", "json", "BY", "CPUTIME",
                                   "CYCLE", "10"});
    EXPECT_NE(json.out.find("\"start\":\"2026-01-01T10:00:00.250000+00:00\""), std::string::npos)
        << json.out;
}

TEST(FlightRecorder, IdleProcessesCostNothingPerInterval) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    writeFile(f.node, std::string(NODE) + "processes 3000 cpu=* pin=100 name=$I cputime=1\n");
    ASSERT_TRUE(endedAtBreak(f.run({"--system", f.node, "--record", recording, "--format", "json",
                                    "BY", "CPUBUSY", "CYCLE", "10"})));
    const std::string file = readFile(recording);
    const size_t second = file.find("\npass 1 ");
    const size_t third = file.find("\npass 2 ");
    ASSERT_NE(third, std::string::npos);
    // Two readings and a process that came: some hundred bytes, not 3000 lines.
    EXPECT_LT(third - second, 400u) << file.substr(second, third - second);
}

TEST(FlightRecorder, ATornTailIsPassedOverWithAWord) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const std::vector<std::string> words = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun whole = f.run(concat({"--system", f.node, "--record", recording}, words));
    const std::string file = readFile(recording);
    const size_t lastBlock = file.rfind("\npass ") + 1;
    const std::string lines = whole.out.substr(0, whole.out.rfind('\n', whole.out.size() - 2) + 1);
    // What a recorder killed while it wrote its last block leaves: that
    // block cut anywhere, or whole but for its end line or its checksum.
    const std::string endLine = file.substr(file.rfind("\nend ") + 1);
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"cut in a line", file.substr(0, lastBlock + 12)},
        {"cut after a line", file.substr(0, file.rfind("\nend ") + 1)},
        {"its end line cut", file.substr(0, file.size() - 3)},
        {"a byte changed", file.substr(0, file.size() - endLine.size() - 2) + "X\n" + endLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(f.dir + "/torn.sys", c.text);
        const ProgramRun replay = f.run(concat({"--system", f.dir + "/torn.sys"}, words));
        EXPECT_EQ(replay.exitStatus, 0);
        EXPECT_EQ(replay.out, lines);
        EXPECT_NE(replay.err.find("torn.sys: the replay stops after pass 6 (2026-03-29 00:00:20): "
                                  "the "),
                  std::string::npos)
            << replay.err;
        EXPECT_NE(replay.err.find(" bytes from byte " + std::to_string(lastBlock) +
                                  " are no whole block"),
                  std::string::npos)
            << replay.err;
    }
}

TEST(FlightRecorder, ABlockThatCannotBeWrittenWholeIsTakenBack) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const ProgramRun whole = f.run(concat({"--system", f.node, "--record", recording}, SCREENS));
    const size_t size = readFile(recording).size();
    ::unlink(recording.c_str());
    // Room for the header and some blocks only.
    Launch limited(concat({"--system", f.node, "--record", recording}, SCREENS));
    limited.fileSizeLimit = size - 150;
    const ProgramRun run = runMirador(limited);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, whole.out);  // the run went on
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("mirador: --record " + recording + ": File too large"), std::string::npos)
        << run.err;
    const std::string file = readFile(recording);
    EXPECT_TRUE(file.ends_with("\n") && file.substr(file.rfind('\n', file.size() - 2)).starts_with("\nend "))
        << file;
    const ProgramRun replay = f.run(concat({"--system", recording}, SCREENS));
    EXPECT_EQ(replay.exitStatus, 0);
    EXPECT_EQ(replay.err, "");
    // Every screen up to the first one that could not be kept.
    const size_t kept = replay.out.rfind("\x1bH");
    EXPECT_EQ(replay.out.substr(0, kept), whole.out.substr(0, kept));
}

// The replay is of the recorded node as it was: a node that holds more than
// the default 9000 processes, with the host's columns.
TEST(FlightRecorder, TheNodesCapacityAndColumnsReplayToo) {
    const Fixture f;
    writeFile(f.node,
              "layout host\ncapacity 20000\nbreak 25\n"
              "processes 9500 cpu=* pin=1 name=idle_worker_0_ program=/usr/bin/idle\n"
              "process cpu=0 pin=4194304 name=kworker/u32:10x program=/usr/bin/burn busy=99.5\n");
    const std::string recording = f.dir + "/r.sys";
    const std::string out = f.dir + "/out.txt";
    const std::vector<std::string> words = {"--out", out, "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun recorded = f.run(concat({"--system", f.node, "--record", recording}, words));
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    const std::string recordedText = readFile(out);
    ::unlink(out.c_str());
    EXPECT_NE(recordedText.find("\n  0,4194304 kworker/u32:10x 00:00:"), std::string::npos)
        << recordedText;
    const ProgramRun replayed = f.run(concat({"--system", recording}, words));
    ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "");
    EXPECT_EQ(readFile(out), recordedText);
}

// What a replay refuses before it shows anything: a later format, and
// --from or --until with a file that is no recording.
TEST(FlightRecorder, ALaterFormatAndARangeOfAPlainFileAreRefused) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    f.run(concat({"--system", f.node, "--record", recording}, SCREENS));
    std::string later = readFile(recording);
    later.replace(0, std::string("recording 2").size(), "recording 3");
    writeFile(f.dir + "/later.sys", later);
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--system", f.dir + "/later.sys"},
         "later.sys: a recording of format 3, which this program (format 2) does not read"},
        {{"--system", f.node, "--from", "00:00"}, "no recording: --from and --until are for"},
        {{"--from", "00:00"}, "--from and --until are for the replay of a recording"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramRun run = f.run(concat(c.options, {"BY", "CPUBUSY"}));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
