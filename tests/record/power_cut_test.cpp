// Power cuts, through the real binary on the simulated system: a recording
// cut at random places, its tail replaced by what a disk leaves there
// (zeros where the file's size reached the disk before its data, or bytes
// of no meaning), plain and zstd-framed. Every replay shows the intervals
// of the whole blocks before the cut and says where it stopped; every
// restart keeps every whole block and goes on after them.
#include "platform/common/zstd_frames.h"
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

namespace {

using recorded_runs::concat;

// Passes every 10 seconds for four minutes: 25 blocks, processes that come
// and go, a snapshot again on the way.
constexpr std::string_view NODE = R"(node \NIGHT
clock "2026-03-28 23:58:00" +01:00
break 245
process cpu=0 pin=5 name=$BURN busy=99.5 cputime=100
process cpu=0 pin=7 name=$IDLE cputime=3
process cpu=1 pin=9 name=$COME busy=50 from=42 until=133
process cpu=3 pin=30 name=$LATE busy=12.3456 from=151
processes 40 cpu=* pin=100 name=$W busy=0.5 cputime=1
)";

// The same node started again later: it goes on in the file after a gap.
constexpr std::string_view LATER = R"(node \NIGHT
clock "2026-03-29 01:00:00" +01:00
break 25
process cpu=0 pin=5 name=$BURN busy=99.5 cputime=100
)";

const std::vector<std::string> JSON = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};

std::string firstLines(const std::string &text, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// Where each block of the file ends: after its end line, or its frame.
std::vector<size_t> blockEnds(const std::string &file, bool compressed) {
    std::vector<size_t> ends;
    if (!compressed) {
        for (size_t at = file.find("\nend "); at != std::string::npos; at = file.find("\nend ", at + 1))
            ends.push_back(file.find('\n', at + 1) + 1);
        return ends;
    }
    const platform::zstd::ReadAt read = [&](int64_t offset, size_t count, std::string &out) {
        out = offset < static_cast<int64_t>(file.size()) ? file.substr(static_cast<size_t>(offset), count) : "";
        return true;
    };
    for (int64_t at = 0, length = 0, content = 0; at < static_cast<int64_t>(file.size()); at += length) {
        std::string why;
        if (!platform::zstd::frameAt(read, at, length, content, why)) break;
        ends.push_back(static_cast<size_t>(at + length));
    }
    return ends;
}

TEST(PowerCut, EveryReplayShowsThePassesBeforeTheCutAndEveryRestartKeepsThem) {
    if (!platform::zstd::available()) GTEST_SKIP() << "no zstd in this build";
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/node.sys", NODE);
    writeFile(dir + "/later.sys", LATER);
    std::mt19937_64 random(20270103);
    for (const char *name : {"r.sys", "r.zst"}) {
        SCOPED_TRACE(name);
        const bool compressed = std::string(name) == "r.zst";
        const std::string recording = dir + "/" + name;
        const std::string lines = runMirador(Launch(concat({"--system", dir + "/node.sys", "--record", recording}, JSON))).out;
        const std::string whole = readFile(recording);
        const std::vector<size_t> ends = blockEnds(whole, compressed);
        ASSERT_EQ(ends.size(), 25u);
        ASSERT_EQ(ends.back(), whole.size());
        const std::string cut = dir + "/cut-" + name;
        constexpr int CASES = 150;
        for (int c = 0; c < CASES; ++c) {
            // Anywhere in the file, a whole block's end a case in eight.
            size_t at = std::uniform_int_distribution<size_t>(0, whole.size())(random);
            if (c % 8 == 0) at = ends[std::uniform_int_distribution<size_t>(0, ends.size() - 1)(random)];
            const size_t tail = c % 5 == 0 ? 0 : std::uniform_int_distribution<size_t>(0, 1 << 20)(random);
            std::string text = whole.substr(0, at);
            if (c % 2 == 0) {
                text.append(tail, '\0');
            } else {
                for (size_t i = 0; i < tail; ++i) text += static_cast<char>(random());
            }
            SCOPED_TRACE("case " + std::to_string(c) + ": cut at " + std::to_string(at) + ", " +
                         std::to_string(tail) + (c % 2 == 0 ? " zeros" : " random bytes"));
            const size_t blocks = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), at) - ends.begin());
            const size_t kept = blocks == 0 ? 0 : ends[blocks - 1];
            writeFile(cut, text);
            const ProgramRun replay = runMirador(Launch(concat({"--system", cut}, JSON)));
            if (blocks == 0) {
                // Nothing to show: the header cut, or no whole pass after it.
                EXPECT_EQ(replay.exitStatus, 2);
                EXPECT_NE(replay.err.find("cut-" + std::string(name)), std::string::npos) << replay.err;
            } else {
                EXPECT_EQ(replay.exitStatus, 0) << replay.err;
                EXPECT_EQ(replay.out, firstLines(lines, blocks - 1));
                if (text.size() > kept) {
                    EXPECT_NE(replay.err.find("the replay stops after pass " + std::to_string(blocks - 1) + " "),
                              std::string::npos)
                        << replay.err;
                }
            }
            // A recorder started again keeps every whole block and goes on
            // after them; a file without one is begun anew, unless its first
            // line (or a compressed file's magic number) is not there to say
            // that it is a recording: that file is left as it is.
            const ProgramRun restart =
                runMirador(Launch(concat({"--system", dir + "/later.sys", "--record", cut}, JSON)));
            if (at < (compressed ? 4 : 10) && c % 2 == 1 && tail > 0) {
                EXPECT_EQ(restart.exitStatus, 2);
                EXPECT_NE(restart.err.find("is no recording"), std::string::npos) << restart.err;
                EXPECT_EQ(readFile(cut), text);
                continue;
            }
            EXPECT_EQ(restart.exitStatus, 0) << restart.err;
            const std::string after = readFile(cut);
            EXPECT_EQ(after.substr(0, kept), whole.substr(0, kept));
            EXPECT_GT(after.size(), kept);
            if (blocks == 0) {
                EXPECT_EQ(occurrences(restart.err, "begun anew"), 1u) << restart.err;
            }
            if (c % 8 == 0) {
                const ProgramRun again = runMirador(Launch(concat({"--system", cut}, JSON)));
                EXPECT_EQ(again.exitStatus, 0) << again.err;
                EXPECT_EQ(again.err, "");
                EXPECT_TRUE(again.out.starts_with(firstLines(lines, blocks == 0 ? 0 : blocks - 1)));
            }
        }
    }
}

}  // namespace
