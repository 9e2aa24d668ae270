// Faults of the OUT file: a disk that fills up, a device that is always
// full, a reader that goes away, a terminal that hangs up, a file the user
// may not write. The program still ends as it would, without hanging, and a
// lost write is never reported as success: one line names the OUT file and
// the reason on standard error, and the exit status is 1. A reader that
// goes away ends the program quietly by SIGPIPE, as it ends other commands.
// (An OUT that is a directory or lies in a missing directory is one of the
// command tests of tests/e2e.)
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows of some 90 bytes: a listing of a few hundred processes is larger than
// the text file's buffer, so that lines are lost while the run goes on.
std::string systemWith(int processes) {
    return "node \\FAULTS\n"
           "processes " + std::to_string(processes) +
           " cpu=* pin=1 name=$P program=\\FAULTS.$DATA1.APPLS.SERVERPROG busy=1\n";
}

struct Fixture : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";

    void SetUp() override { writeFile(system, systemWith(300)); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::vector<std::string> arguments(const std::vector<std::string> &options,
                                       const std::vector<std::string> &parameters) const {
        std::vector<std::string> all{"--system", system};
        all.insert(all.end(), options.begin(), options.end());
        all.insert(all.end(), parameters.begin(), parameters.end());
        return all;
    }

    // The whole report, as an OUT file with room for it receives it.
    std::string completeReport(const std::vector<std::string> &parameters) const {
        const std::string path = dir + "/complete.txt";
        ::unlink(path.c_str());
        const ProgramRun run = runMirador({arguments({"--out", path}, parameters)});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return readFile(path);
    }
};

using OutFaults = Fixture;

const std::vector<std::vector<std::string>> REPORTS = {{}, {"BY", "CPUBUSY"}};

// What a full file system, or a file size limit, leaves: whole lines of the
// report, in its order (a line that did not fit is taken back, and a later
// shorter one may still fit), and the reason on standard error.
void expectCutShort(const ProgramRun &run, const std::string &path, const std::string &reason,
                    const std::string &complete) {
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "mirador: OUT file " + quotedName(path) + ": " + reason + "\n");
    const std::string kept = readFile(path);
    EXPECT_LT(kept.size(), complete.size());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), '\n') << "half a line";
    size_t at = 0;
    for (size_t from = 0, end; (end = kept.find('\n', from)) != std::string::npos; from = end + 1) {
        at = complete.find(kept.substr(from, end - from + 1), at);
        ASSERT_NE(at, std::string::npos) << "not a line of the report: " << kept.substr(from, 80);
    }
}

TEST_F(OutFaults, AFileSystemThatFillsUp) {
    const std::string mountPoint = dir + "/small";
    ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno)
                     << " (the file size limit case covers the same path)";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{mountPoint};
    const std::string path = mountPoint + "/report.txt";
    for (const auto &parameters : REPORTS) {
        SCOPED_TRACE(::testing::PrintToString(parameters));
        const std::string complete = completeReport(parameters);
        const ProgramRun run = runMirador({arguments({"--out", path}, parameters)});
        expectCutShort(run, path, "No space left on device", complete);
        ::unlink(path.c_str());
    }

    // Full before the run: short texts are still held in memory at their
    // stop (the help and a command error close the file first).
    const std::string filler = mountPoint + "/filler";
    const int fill = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fill, 0);
    const std::string block(4096, 'x');
    while (::write(fill, block.data(), block.size()) > 0) {
    }
    ::close(fill);
    writeFile(system, systemWith(3));
    for (const auto &parameters :
         std::vector<std::vector<std::string>>{{}, {"-HELP"}, {"BY", "FOO"}}) {
        SCOPED_TRACE(::testing::PrintToString(parameters));
        const ProgramRun run = runMirador({arguments({"--out", path}, parameters)});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "mirador: OUT file " + quotedName(path) + ": No space left on device\n");
        EXPECT_EQ(readFile(path), "");
        ::unlink(path.c_str());
    }
}

TEST_F(OutFaults, AFileSizeLimit) {
    const std::string path = dir + "/report.txt";
    for (const auto &parameters : REPORTS) {
        SCOPED_TRACE(::testing::PrintToString(parameters));
        const std::string complete = completeReport(parameters);
        Launch launch{arguments({"--out", path}, parameters)};
        launch.fileSizeLimit = 4096;
        expectCutShort(runMirador(launch), path, "File too large", complete);
        ::unlink(path.c_str());
    }
}

TEST_F(OutFaults, ADeviceThatIsAlwaysFull) {
    // Every ending that writes: a report, the measurement, the help, a
    // command error; the device named, and as standard output.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    for (const auto &parameters : std::vector<std::vector<std::string>>{
             {}, {"BY", "CPUBUSY"}, {"-HELP"}, {"BY", "FOO"}}) {
        SCOPED_TRACE(::testing::PrintToString(parameters));
        const ProgramRun named = runMirador({arguments({"--out", "/dev/full"}, parameters)});
        EXPECT_EQ(named.exitStatus, 1);
        EXPECT_EQ(named.err, "mirador: OUT file /dev/full: No space left on device\n");
        const ProgramRun standard = runMiradorTo({arguments({}, parameters)}, full);
        EXPECT_EQ(standard.exitStatus, 1);
        EXPECT_EQ(standard.err, "mirador: OUT file standard output: No space left on device\n");
    }
    // A simulated terminal's bytes go to standard output: lost as a file's.
    writeFile(system, "terminal $T\nbreak 12\n" + systemWith(300));
    for (const auto &parameters : std::vector<std::vector<std::string>>{
             {}, {"BY", "CPUBUSY", "CYCLE", "5"}, {"BY", "CPUBUSY", "CYCLE", "999"}}) {
        SCOPED_TRACE(::testing::PrintToString(parameters));
        const ProgramRun terminal = runMiradorTo({arguments({"--out", "$T"}, parameters)}, full);
        EXPECT_EQ(terminal.exitStatus, 1);
        EXPECT_EQ(terminal.err, "mirador: OUT file $T: No space left on device\n");
    }
    ::close(full);
}

TEST_F(OutFaults, AReaderThatStopsAfterTheFirstLineEndsTheProgramQuietlyBySigpipe) {
    // As `mirador | head -1`: far more than a pipe holds, so that the reader
    // is gone while the report is still being written. The same for a
    // simulated terminal, whose bytes go to standard output, and whatever
    // the parent did with SIGPIPE.
    writeFile(system, "terminal $T\n" + systemWith(5000));
    const struct {
        std::vector<std::string> options;
        bool ignorePipeSignal;
    } cases[] = {{{}, false}, {{}, true}, {{"--out", "$T"}, false}, {{"--out", "$T"}, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options) + (c.ignorePipeSignal ? " ignored" : ""));
        int pipeEnds[2], errPipe[2];
        ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(errPipe, O_CLOEXEC), 0);
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        Launch launch{arguments(c.options, {})};
        launch.ignorePipeSignal = c.ignorePipeSignal;
        const pid_t pid = startMirador(launch, devNull, pipeEnds[1], errPipe[1]);
        ::close(devNull);
        ::close(pipeEnds[1]);
        ::close(errPipe[1]);
        std::string first;
        for (char ch = 0; first.find('\n') == std::string::npos && ::read(pipeEnds[0], &ch, 1) == 1;)
            first += ch;
        ::close(pipeEnds[0]);
        const ProgramRun run = waitForEnd(pid, 60);
        std::string err;
        char buffer[4096];
        for (ssize_t got; (got = ::read(errPipe[0], buffer, sizeof buffer)) > 0;)
            err.append(buffer, static_cast<size_t>(got));
        ::close(errPipe[0]);

        EXPECT_EQ(first.rfind("Mirador (103) - T4260G06", 0), 0u);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.signal, SIGPIPE);
        EXPECT_EQ(err, "");
    }
}

TEST_F(OutFaults, AFileTheUserMayNotWrite) {
    const bool root = ::geteuid() == 0;
    const std::string readOnly = dir + "/read-only.txt";
    writeFile(readOnly, "kept\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const std::string closedDir = dir + "/closed";
    ASSERT_EQ(::mkdir(closedDir.c_str(), 0555), 0);
    for (const std::string &path : {readOnly, closedDir + "/new.txt"}) {
        SCOPED_TRACE(path);
        Launch launch{arguments({"--out", path}, {})};
        launch.otherUser = root;  // root may write anything
        const ProgramRun run = runMirador(launch);
        // 126: the user cannot be taken on; 127: the binary lies in a
        // directory that user may not enter (a checkout under a private one).
        if (run.exitStatus == 126 || run.exitStatus == 127)
            GTEST_SKIP() << "cannot run the program as user " << NOBODY_ID;
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "Can't open OUT file\nmirador: OUT file " + path + ": Permission denied\n");
    }
    EXPECT_EQ(readFile(readOnly), "kept\n");
}

// A terminal that goes away in the middle of a cycle run: the program gets
// its Hangup signal and ends by it; where Hangup is ignored, its next write
// fails and it stops normally, as after any failed terminal write.
TEST(TerminalHangUp, DuringCycleModeEndsTheRun) {
    for (const bool ignoreHangup : {false, true}) {
        SCOPED_TRACE(ignoreHangup ? "Hangup ignored" : "Hangup signalled");
        Launch launch{{"BY", "CPUBUSY", "CYCLE", "1"}};
        launch.ignoreHangup = ignoreHangup;
        TerminalRun terminal(launch);
        ASSERT_TRUE(terminal.waitFor("Total number of processes", 1, 30));
        terminal.hangUp();
        const ProgramRun ended = terminal.finish(30);
        ASSERT_TRUE(ended.ended) << "still running after the hang-up";
        EXPECT_EQ(ended.err, "");
        if (ignoreHangup) {
            EXPECT_EQ(ended.exitStatus, 0);
        } else {
            EXPECT_EQ(ended.signal, SIGHUP);
        }
    }
}

}  // namespace
