// A recording to a name ending in .zst, through the real binary on the
// simulated system: each block a zstd frame, replayed as the same
// recording written as text is, a frame cut short passed over with a word,
// a restart that goes on in it, a range cut out of it.
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using recorded_runs::concat;

// Passes every 10 seconds from 23:59:20 until the Break at 75 seconds:
// 8 passes, with processes that come and go.
constexpr std::string_view NODE = R"(node \NIGHT
clock "2026-03-28 23:59:20" +01:00
terminal tty
break 75
process cpu=0 pin=5 name=$BURN program=\NIGHT.$SYSTEM.SYS.BURN busy=99.5 cputime=100
process cpu=0 pin=7 name=$IDLE cputime=3
process cpu=1 pin=9 name="$COME" busy=50 from=12 until=43
process cpu=3 pin=30 name=$LATE busy=12.3456 from=51
processes 200 cpu=* pin=100 name=$I cputime=1
)";

constexpr std::string_view ZSTD_MAGIC = "\x28\xB5\x2F\xFD";
const std::vector<std::string> JSON = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};

struct Fixture {
    std::string dir = temporaryDirectory();
    std::string node = dir + "/node.sys";
    Fixture() { writeFile(node, NODE); }
    ProgramRun run(const std::vector<std::string> &words) const { return runMirador(Launch(words)); }
};

TEST(ZstdRecording, ReplaysAsTheSameRecordingAsTextDoes) {
    const Fixture f;
    const std::vector<std::vector<std::string>> commands = {
        JSON,
        {"--out", "tty", "BY", "CPUBUSY", "CYCLE", "10"},
        {"--format", "json", "BY", "CPUTIME", "CYCLE", "10"},
        {"--out", "tty", "BY", "PROCNAME"},  // one-shot: the file written whole at the end
    };
    for (const std::vector<std::string> &words : commands) {
        SCOPED_TRACE(::testing::PrintToString(words));
        std::string outputs[2], files[2];
        const char *names[] = {"/r.sys", "/r.zst"};
        for (int i = 0; i < 2; ++i) {
            const std::string recording = f.dir + names[i];
            ::unlink(recording.c_str());
            const ProgramRun recorded =
                f.run(concat({"--system", f.node, "--record", recording}, words));
            EXPECT_EQ(recorded.err, "");
            const ProgramRun replayed = f.run(concat({"--system", recording}, words));
            ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
            EXPECT_EQ(replayed.err, "");
            EXPECT_EQ(replayed.out, recorded.out);
            outputs[i] = replayed.out;
            files[i] = readFile(recording);
        }
        EXPECT_FALSE(outputs[0].empty());
        EXPECT_EQ(outputs[1], outputs[0]);
        EXPECT_FALSE(files[0].starts_with(ZSTD_MAGIC));
        EXPECT_TRUE(files[1].starts_with(ZSTD_MAGIC));
        EXPECT_LT(files[1].size(), files[0].size());
    }
}

TEST(ZstdRecording, AFrameCutShortIsPassedOverWithAWord) {
    const Fixture f;
    const std::string recording = f.dir + "/r.zst";
    const ProgramRun whole = f.run(concat({"--system", f.node, "--record", recording}, JSON));
    const std::string file = readFile(recording);
    const std::string lines = whole.out.substr(0, whole.out.rfind('\n', whole.out.size() - 2) + 1);
    // A recorder killed while it wrote its last frame: that frame cut
    // short by one byte, and by a few.
    for (const size_t cut : {size_t{1}, size_t{9}}) {
        SCOPED_TRACE(cut);
        writeFile(f.dir + "/torn.zst", file.substr(0, file.size() - cut));
        const ProgramRun replay = f.run(concat({"--system", f.dir + "/torn.zst"}, JSON));
        EXPECT_EQ(replay.exitStatus, 0);
        EXPECT_EQ(replay.out, lines);
        EXPECT_NE(replay.err.find("torn.zst: the replay stops after pass 6 (2026-03-29 00:00:20): "),
                  std::string::npos)
            << replay.err;
        EXPECT_NE(replay.err.find(" of the file are no whole frame"), std::string::npos) << replay.err;
    }
}

TEST(ZstdRecording, ARestartGoesOnInIt) {
    const Fixture f;
    const std::string recording = f.dir + "/r.zst";
    const ProgramRun first = f.run(concat({"--system", f.node, "--record", recording}, JSON));
    // A later start of the same node, after a stop that cut a frame short.
    const std::string file = readFile(recording);
    writeFile(recording, file.substr(0, file.size() - 5));
    std::string later(NODE);
    later.replace(later.find("23:59:20"), 8, "00:30:00");
    later.replace(later.find("2026-03-28"), 10, "2026-03-29");
    writeFile(f.node, later);
    const ProgramRun second = f.run(concat({"--system", f.node, "--record", recording}, JSON));
    EXPECT_EQ(second.err, "");
    const ProgramRun replay = f.run(concat({"--system", recording}, JSON));
    EXPECT_EQ(replay.exitStatus, 0) << replay.err;
    EXPECT_EQ(replay.err, "");
    const std::string firstLines = first.out.substr(0, first.out.rfind('\n', first.out.size() - 2) + 1);
    EXPECT_TRUE(replay.out.starts_with(firstLines)) << replay.out;
    EXPECT_TRUE(replay.out.ends_with(second.out)) << replay.out;
    EXPECT_NE(replay.out.find("\"time\":\"2026-03-29T00:30:00.000000+01:00\""), std::string::npos);

    // A frame damaged inside the file: the replay stops before it, and a
    // restart refuses to cut off the frames after it.
    std::string damaged = readFile(recording);
    const size_t secondFrame = damaged.find(ZSTD_MAGIC, 1);
    ASSERT_NE(secondFrame, std::string::npos);
    damaged[secondFrame + 4] = static_cast<char>(damaged[secondFrame + 4] | 0x08);  // a reserved bit
    writeFile(f.dir + "/damaged.zst", damaged);
    const ProgramRun stops = f.run(concat({"--system", f.dir + "/damaged.zst"}, JSON));
    EXPECT_EQ(stops.exitStatus, 0);
    EXPECT_NE(stops.err.find(" bytes from byte " + std::to_string(secondFrame) + " of the file are no whole frame"),
              std::string::npos)
        << stops.err;
    const ProgramRun kept = f.run(concat({"--system", f.node, "--record", f.dir + "/damaged.zst"}, JSON));
    EXPECT_EQ(kept.exitStatus, 2);
    EXPECT_NE(kept.err.find("and frames follow (--force replaces it)"), std::string::npos) << kept.err;
    EXPECT_EQ(readFile(f.dir + "/damaged.zst"), damaged);

    // A file is of one kind throughout: a .zst name does not go on in a
    // text recording, nor another name in a compressed one.
    const ProgramRun asText = f.run(concat({"--system", f.node, "--record", f.dir + "/t.sys"}, JSON));
    ASSERT_EQ(asText.err, "");
    ASSERT_EQ(::rename((f.dir + "/t.sys").c_str(), (f.dir + "/t.zst").c_str()), 0);
    ASSERT_EQ(::rename(recording.c_str(), (f.dir + "/z.sys").c_str()), 0);
    for (const char *target : {"/t.zst", "/z.sys"}) {
        SCOPED_TRACE(target);
        const std::string before = readFile(f.dir + target);
        const ProgramRun refused = f.run(concat({"--system", f.node, "--record", f.dir + target}, JSON));
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_NE(refused.err.find("(--force replaces it)"), std::string::npos) << refused.err;
        EXPECT_EQ(readFile(f.dir + target), before);
    }
}

// Processes of names and CPU times of no pattern: a first frame of tens of
// KiB, far more than the first words of the file that tell a recording.
std::string manyProcesses() {
    std::string lines;
    uint64_t state = 88172645463325252u;
    for (int pin = 1000; pin < 6000; ++pin) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        lines += "process cpu=" + std::to_string(pin % 16) + " pin=" + std::to_string(pin) +
                 " name=$P" + std::to_string(state % 99991) + " cputime=" +
                 std::to_string(state % 1000003) + "\n";
    }
    return lines;
}

TEST(ZstdRecording, ARangeReplaysAndCutsOutAsFromText) {
    const Fixture f;
    writeFile(f.node, std::string(NODE) + manyProcesses());
    for (const char *name : {"/r.sys", "/r.zst"})
        ASSERT_EQ(f.run(concat({"--system", f.node, "--record", f.dir + name}, JSON)).err, "");
    const std::vector<std::vector<std::string>> ranges = {
        {"--from", "23:59:40", "--until", "00:00:10"},
        {"--from", "00:00"},
        {"--until", "23:59:50"},
    };
    for (const std::vector<std::string> &range : ranges) {
        SCOPED_TRACE(::testing::PrintToString(range));
        const ProgramRun text = f.run(concat(concat({"--system", f.dir + "/r.sys"}, range), JSON));
        ASSERT_EQ(text.exitStatus, 0) << text.err;
        ::unlink((f.dir + "/cut.zst").c_str());
        const ProgramRun compressed = f.run(
            concat(concat({"--system", f.dir + "/r.zst", "--record", f.dir + "/cut.zst"}, range), JSON));
        EXPECT_EQ(compressed.exitStatus, 0) << compressed.err;
        EXPECT_EQ(compressed.out, text.out);
        EXPECT_FALSE(text.out.empty());
        EXPECT_EQ(f.run(concat({"--system", f.dir + "/cut.zst"}, JSON)).out, text.out);
    }
    EXPECT_GT(readFile(f.dir + "/r.zst").size(), 64u * 1024);
}

}  // namespace
