// What a refusal of --record FILE offers: "(--force replaces it)" only
// where a run with --force does replace the file, and what is true where
// it does not. Through the real binary on the simulated system.
#include "platform/common/zstd_frames.h"
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using recorded_runs::concat;

// Passes every 10 seconds from 23:59:20 to 00:00:20: the interval from
// 00:00:00 on is a later minute's.
constexpr std::string_view NODE = R"(node \NIGHT
clock "2026-03-28 23:59:20" +01:00
break 65
process cpu=0 pin=5 name=$BURN busy=99.5 cputime=100
process cpu=1 pin=9 name=$COME busy=50 from=12 until=43
)";

const std::vector<std::string> JSON = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};

struct Fixture {
    std::string dir = temporaryDirectory();
    std::string node = dir + "/node.sys";
    Fixture() { writeFile(node, NODE); }
    ProgramRun record(const std::string &target, std::vector<std::string> words) const {
        return runMirador(Launch(concat({"--system", node, "--record", target}, words)));
    }
};

// A recording whose one frame holds its first block and the start of the
// next, cut off: its last whole block ends inside the frame, where a run
// cannot cut it back.
void frameWithACutBlock(const Fixture &f, const std::string &path) {
    const std::string plain = f.dir + "/whole.sys";
    ASSERT_EQ(f.record(plain, JSON).exitStatus, 0);
    const std::string text = readFile(plain);
    const size_t second = text.find("\npass 1 ");
    ASSERT_NE(second, std::string::npos);
    std::string frame, why;
    ASSERT_TRUE(platform::zstd::compress(text.substr(0, second + 20), frame, why)) << why;
    writeFile(path, frame);
}

TEST(ForceOffer, IsMadeOnlyWhereForceReplacesTheFile) {
    if (!platform::zstd::available()) GTEST_SKIP() << "no zstd in this build";
    const std::string leftOut = "; the intervals that cannot be written are left out\n";
    const struct Case {
        std::string what;
        std::string file;      // planted, and the name given to --record
        std::string pattern;   // --record's name when it is not file
        bool asOut;            // the file is also the OUT file
        std::function<void(const Fixture &, const std::string &)> plant;
        int status;            // without --force, and with it
        std::string message;
        int forcedStatus;
        std::string forcedMessage;  // empty: the file is replaced by the run's recording
    } cases[] = {
        {"no recording", "f.sys", "", false,
         [](const Fixture &, const std::string &path) { writeFile(path, "notes\n"); }, 2,
         "it exists and is no recording (--force replaces it)\n", 0, ""},
        {"a frame whose last whole block ends inside it", "f.zst", "", false, frameWithACutBlock, 2,
         "its last whole block does not end where a zstd frame does (--force replaces it)\n", 0, ""},
        {"the OUT file", "f.sys", "", true,
         [](const Fixture &, const std::string &path) { writeFile(path, "notes\n"); }, 2,
         "it is the OUT file\n", 2, "it is the OUT file\n"},
        {"no recording at a later name", "0000.sys", "%H%M.sys", false,
         [](const Fixture &, const std::string &path) { writeFile(path, "notes\n"); }, 1,
         "it exists and is no recording (--force replaces it)" + leftOut, 1,
         "it exists and is no recording (--force replaces only the file a run begins in)" + leftOut},
    };
    for (const Case &c : cases) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(c.what + (force ? " with --force" : ""));
            const Fixture f;
            const std::string path = f.dir + "/" + c.file;
            c.plant(f, path);
            if (::testing::Test::HasFatalFailure()) return;
            const std::string before = readFile(path);
            std::vector<std::string> words = JSON;
            if (c.asOut) words.insert(words.begin(), {"--out", path});
            if (force) words.insert(words.begin(), "--force");
            const ProgramRun run = f.record(c.pattern.empty() ? path : f.dir + "/" + c.pattern, words);
            const std::string &message = force ? c.forcedMessage : c.message;
            EXPECT_EQ(run.exitStatus, force ? c.forcedStatus : c.status);
            if (!message.empty()) {
                EXPECT_EQ(run.err, "mirador: --record " + path + ": " + message);
                EXPECT_EQ(readFile(path), before);
                continue;
            }
            EXPECT_EQ(run.err, "");
            const ProgramRun replay = runMirador(Launch(concat({"--system", path}, JSON)));
            EXPECT_EQ(replay.exitStatus, 0) << replay.err;
            EXPECT_EQ(replay.out, run.out);
        }
    }
}

}  // namespace
