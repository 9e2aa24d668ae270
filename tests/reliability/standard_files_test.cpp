// A program started without some of its standard files: its own files never
// take their numbers, and a closed standard output is no OUT file.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

struct StandardFiles : ::testing::Test {
    std::string dir = temporaryDirectory();
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Standard error is a pipe whose text is returned in the result.
    static ProgramRun runWith(const std::vector<std::string> &arguments, int in, int out) {
        int errPipe[2];
        EXPECT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
        const pid_t pid = startMirador({arguments}, in, out, errPipe[1]);
        ::close(errPipe[1]);
        std::string err;
        char buffer[4096];
        for (ssize_t got; (got = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<size_t>(got));
        ::close(errPipe[0]);
        ProgramRun ended = waitForEnd(pid, 60);
        ended.err = err;
        return ended;
    }
};

TEST_F(StandardFiles, AClosedStandardOutputIsNoOutFileOnTheHost) {
    // The process table is read from the first descriptor free: once that
    // was 1, and the OUT file was the process table.
    for (const int in : {-1, ::open("/dev/null", O_RDONLY | O_CLOEXEC)}) {
        for (const char *parameters : {"", "-HELP", "BY PROCNAME"}) {
            SCOPED_TRACE(std::string(parameters) + (in < 0 ? ", input closed" : ""));
            const ProgramRun ended = runWith({parameters}, in, -1);
            ASSERT_TRUE(ended.ended);
            EXPECT_EQ(ended.exitStatus, 1);
            EXPECT_EQ(ended.err, "OUT file has to be supplied!\n");
        }
        if (in >= 0) ::close(in);
    }
}

TEST_F(StandardFiles, OwnFilesStayOffClosedStandardFiles) {
    // All three closed: the listing reaches the named OUT file, and nothing
    // of the program's lands in it as standard error would.
    const std::string out = dir + "/out.txt";
    const pid_t pid = startMirador({{"--out", out, "BY", "PROCNAME"}}, -1, -1, -1);
    const ProgramRun ended = waitForEnd(pid, 60);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 0);
    const std::string text = readFile(out);
    EXPECT_EQ(text.rfind("Mirador (103) - T4260G06", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("\nTotal number of processes: "), std::string::npos);
}

TEST_F(StandardFiles, ASimulatedTerminalWithoutStandardOutputIsAFailedWrite) {
    const std::string system = dir + "/node.sys";
    writeFile(system, "terminal $T\nprocess cpu=0 pin=5 name=$A\n");
    const ProgramRun ended = runWith({"--system", system, "--out", "$T"}, -1, -1);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_EQ(ended.err, "mirador: OUT file $T: Bad file descriptor\n");
}

TEST_F(StandardFiles, HelpAndVersionWithoutStandardOutput) {
    for (const char *option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const ProgramRun ended = runWith({option}, -1, -1);
        EXPECT_EQ(ended.exitStatus, 1);
        EXPECT_EQ(ended.err, "mirador: standard output: Bad file descriptor\n");
    }
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    const ProgramRun ended = runWith({"--help"}, -1, full);
    ::close(full);
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_EQ(ended.err, "mirador: standard output: No space left on device\n");
}

}  // namespace
