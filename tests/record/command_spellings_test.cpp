// The recorder learns the run's mode from the program's own reading of the
// command: every spelling that the program runs as a cycle is recorded as
// one, interval by interval, and its replay shows the run's screens.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Spelling {
    std::vector<std::string> words;  // after --out $TERM1
    bool cycle;                      // the program runs a 5-second cycle
};

TEST(CommandSpellings, EachRecordingReplaysAsItsRun) {
    const std::string dir = temporaryDirectory();
    const std::string source = sourcePath("examples/small-node.sys");
    const std::string recording = dir + "/r.sys";
    const Spelling spellings[] = {
        {{"BY", "CPUBUSY", "CYCLE", "5"}, true},
        {{"BY", "CPUBUSY", "CYCLE", "+5"}, true},
        {{"BY", "CPUBUSY", "CYCLE", "05"}, true},
        {{"BY", "CPUBUSY", "CYCLE", "5x"}, true},
        {{"BY", "CPUBUSY", "CyCle", "5"}, true},
        {{"by", "cputime", "cycle", "5"}, true},
        {{"BY", "CPUBUSY", "CYCLE", "5\t"}, true},
        {{"BY CPUTIME", "CYCLE 5"}, true},
        {{"BY", "CPUBUSY", "CYCLE", "0"}, false},  // one measurement
        {{"BY", "CPUBUSY"}, false},
        {{"BY", "CPUTIME"}, false},
    };
    for (const Spelling &spelling : spellings) {
        SCOPED_TRACE(::testing::PrintToString(spelling.words));
        ::unlink(recording.c_str());
        std::vector<std::string> words = {"--out", "$TERM1"};
        words.insert(words.end(), spelling.words.begin(), spelling.words.end());
        std::vector<std::string> recorded = {"--system", source, "--record", recording};
        recorded.insert(recorded.end(), words.begin(), words.end());
        const ProgramRun run = runMirador(Launch(recorded));
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::string file = readFile(recording);
        EXPECT_EQ(file.find("\ninterval 5\n") != std::string::npos, spelling.cycle) << file;
        std::vector<std::string> replayed = {"--system", recording};
        replayed.insert(replayed.end(), words.begin(), words.end());
        const ProgramRun replay = runMirador(Launch(replayed));
        ASSERT_EQ(replay.exitStatus, 0) << replay.err;
        EXPECT_EQ(replay.out, run.out);
    }
}

}  // namespace
