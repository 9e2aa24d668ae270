// One recording, one writer, through the real binary: the file being
// replayed is never the file recorded into.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr std::string_view NODE = R"(node \ONE
clock "2026-05-04 10:00:00" +02:00
break 35
process cpu=0 pin=5 name=$BURN busy=60 cputime=100
process cpu=1 pin=9 name=$IDLE cputime=3
)";

const std::vector<std::string> CYCLE = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A recording replayed with --record of that same file, under any of its
// names, would be appended to as it is read (a cycle) or replaced by a
// recording of the replay (a one-shot run, with --force).
TEST(OneWriter, TheFileBeingReplayedIsNeverRecordedInto) {
    const std::string dir = temporaryDirectory();
    const std::string node = dir + "/node.sys", day = dir + "/day.sys";
    writeFile(node, NODE);
    ASSERT_EQ(runMirador(Launch(concat({"--system", node, "--record", day}, CYCLE))).exitStatus, 0);
    const std::string recorded = readFile(day);
    ASSERT_TRUE(recorded.starts_with("recording 1\n"));
    ASSERT_EQ(::symlink("day.sys", (dir + "/link.sys").c_str()), 0);
    ASSERT_EQ(::link(day.c_str(), (dir + "/hard.sys").c_str()), 0);
    ASSERT_EQ(::link(day.c_str(), (dir + "/2026-05-04.sys").c_str()), 0);
    const struct {
        std::string record;
        std::vector<std::string> words;
    } cases[] = {
        {day, CYCLE},
        {dir + "/./day.sys", CYCLE},
        {dir + "/hard.sys", CYCLE},
        {dir + "/link.sys", CYCLE},
        {dir + "/%Y-%m-%d.sys", CYCLE},  // the name of the replay's first interval
        {day, {"--force", "BY", "PROCNAME"}},
        {dir + "/hard.sys", {"--force", "BY", "CPUBUSY"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.record + " " + c.words.back());
        const ProgramRun run =
            runMirador(Launch(concat({"--system", day, "--record", c.record}, c.words)));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "mirador: --record " + c.record + ": it is the system file itself\n");
        EXPECT_EQ(readFile(day), recorded);
    }
    // A copy is another file: the cut-out is made.
    const ProgramRun copied =
        runMirador(Launch(concat({"--system", day, "--record", dir + "/copy.sys"}, CYCLE)));
    EXPECT_EQ(copied.exitStatus, 0) << copied.err;
    EXPECT_TRUE(readFile(dir + "/copy.sys").starts_with("recording 1\n"));
}

}  // namespace
