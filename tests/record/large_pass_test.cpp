// A pass of a node that holds many processes, through the real binary on
// the simulated system: 100,000 processes with 1 KB control groups make a
// snapshot of over 100 MB, recorded as one block that replays.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

TEST(LargePass, ASnapshotOfAnySizeTheNodeHoldsIsRecordedAndReplays) {
    const std::string dir = temporaryDirectory();
    const std::string group = "/" + std::string(1000, 'g');
    writeFile(dir + "/node.sys", "node \\BIG\nclock \"2026-03-28 12:00:00\" +01:00\nbreak 15\n"
                                 "capacity 100000\n"
                                 "process cpu=0 pin=5 name=$BURN busy=99.5 cputime=100 cgroup=/burn\n"
                                 "processes 99999 cpu=* pin=100 name=$P cputime=1 cgroup=" + group + "\n");
    const std::string recording = dir + "/big.sys";
    const auto run = [&](const std::string &system, const std::string &out) {
        return runMirador(Launch({"--system", system, "--record", recording, "--out", out, "BY", "CPUBUSY",
                                  "CYCLE", "10"}));
    };
    const ProgramRun recorded = run(dir + "/node.sys", dir + "/recorded.txt");
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    struct stat status {};
    ASSERT_EQ(::stat(recording.c_str(), &status), 0);
    EXPECT_GT(status.st_size, 100'000'000);  // its snapshot, one block
    const ProgramRun replayed = runMirador(Launch({"--system", recording, "--out", dir + "/replayed.txt", "BY",
                                                   "CPUBUSY", "CYCLE", "10"}));
    EXPECT_EQ(replayed.exitStatus, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "");
    const std::string shown = readFile(dir + "/recorded.txt");
    EXPECT_NE(shown.find("$BURN"), std::string::npos);
    EXPECT_EQ(readFile(dir + "/replayed.txt"), shown);
    std::filesystem::remove_all(dir);
}

// A one-shot recording of the same node is a plain system file of over 100
// MB: its capacity statement lets it hold what the node holds.
TEST(LargePass, AOneShotRecordingOfSuchANodeReplays) {
    const std::string dir = temporaryDirectory();
    const std::string group = "/" + std::string(1000, 'g');
    writeFile(dir + "/node.sys", "node \\BIG\nclock \"2026-03-28 12:00:00\" +01:00\ncapacity 100000\n"
                                 "process cpu=0 pin=5 name=$BURN busy=99.5 cputime=100 cgroup=/burn\n"
                                 "processes 99999 cpu=* pin=100 name=$P cputime=1 cgroup=" + group + "\n");
    const std::string recording = dir + "/one.sys";
    const ProgramRun recorded = runMirador(Launch({"--system", dir + "/node.sys", "--record", recording,
                                                   "--format", "json", "BY", "CPUBUSY"}));
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    struct stat status {};
    ASSERT_EQ(::stat(recording.c_str(), &status), 0);
    EXPECT_GT(status.st_size, 100'000'000);
    const ProgramRun replayed =
        runMirador(Launch({"--system", recording, "--format", "json", "BY", "CPUBUSY"}));
    EXPECT_EQ(replayed.exitStatus, 0) << replayed.err;
    EXPECT_EQ(replayed.out, recorded.out);
    // A file that declares no such node keeps the bound of every system file.
    writeFile(dir + "/small.sys", readFile(recording).replace(readFile(recording).find("capacity 100000"),
                                                             15, "# capacity gone"));
    const ProgramRun refused = runMirador(Launch({"--system", dir + "/small.sys", "BY", "CPUBUSY"}));
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find("larger than 16777216 bytes"), std::string::npos) << refused.err;
    std::filesystem::remove_all(dir);
}

}  // namespace
