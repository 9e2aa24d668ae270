// How rows reach an OUT file that is no terminal, through the real binary:
// in parts of some KB, not one write a row; a log never keeps half a line
// when a write goes through only in part; a lost write is said when it
// happens, and the ending's status says it, a stop by signal too; and a
// stop never waits long for a reader that takes nothing.
#include "../record/live_run.h"
#include "../support/program_run.h"
#include "../support/report_text.h"
#include "../support/strict_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

std::string systemWith(int processes, const std::string &more = "") {
    return "node \\WRITES\n" + more + "processes " + std::to_string(processes) +
           " cpu=* pin=1 name=$P program=\\WRITES.$DATA1.APPLS.SERVERPROG busy=1\n";
}

// A field of /proc/PID/io ("syscw", "wchar"), -1 when it cannot be read.
long long ioField(pid_t pid, const std::string &field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/io");
    for (std::string name; in >> name;) {
        long long value = 0;
        in >> value;
        if (name == field + ":") return value;
    }
    return -1;
}

// Waits until the pipe that fd reads holds all it can: the writer is then
// held up by a reader that takes nothing.
bool awaitFullPipe(int fd) {
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    for (int tries = 0; tries < 6000; ++tries) {
        int held = 0;
        if (::ioctl(fd, FIONREAD, &held) == 0 && held >= size) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct OutWrites : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";
};

// The report as a file with room for it receives it.
std::string completeReport(const std::vector<std::string> &words, const std::string &dir) {
    const std::string path = dir + "/complete.out";
    ::unlink(path.c_str());
    std::vector<std::string> all = {"--out", path};
    all.insert(all.end(), words.begin(), words.end());
    const ProgramRun run = runMirador(Launch(all));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return readFile(path);
}

// A listing to a pipe: the writes that filled the pipe, before the reader
// took anything, each carried whole lines of some KB (one write a row would
// carry some 70 bytes), and the report arrives as a file receives it.
TEST_F(OutWrites, RowsReachAPipeInPartsOfSomeKilobytes) {
    writeFile(system, systemWith(5000));
    for (const char *format : {"text", "json"}) {
        SCOPED_TRACE(format);
        const std::vector<std::string> words = {"--system", system, "--format", format};
        const std::string complete = completeReport(words, dir);
        LiveRun run{Launch(words)};  // its pipe is not read until waitFor
        long long writes = -1, bytes = -1;
        for (int tries = 0; tries < 6000 && bytes < 60'000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            writes = ioField(run.pid(), "syscw");
            bytes = ioField(run.pid(), "wchar");
        }
        ASSERT_GE(bytes, 60'000) << "the report did not fill the pipe";
        ASSERT_GT(writes, 0);
        EXPECT_GE(bytes / writes, 1024) << writes << " writes of " << bytes << " bytes";
        const ProgramRun ended = run.finish();
        EXPECT_EQ(ended.exitStatus, 0) << ended.err;
        EXPECT_TRUE(ended.out == complete) << ended.out.size() << " bytes of " << complete.size();
    }
}

// A write that goes through only in part (here a file size limit) is taken
// back: the log keeps only whole lines, each one the report's, and ends
// with its line end; the loss is said once, and the status is 1.
TEST_F(OutWrites, ALogKeepsOnlyWholeLines) {
    writeFile(system, systemWith(300, "break 21\n"));
    const std::string log = dir + "/log";
    const struct {
        std::vector<std::string> words;
        rlim_t limit;
    } cases[] = {
        {{"--format", "json", "BY", "CPUBUSY", "CYCLE", "5"}, 1000},
        {{"--format", "json", "BY", "CPUBUSY", "CYCLE", "5"}, 70'000},
        {{"--format", "json", "BY", "CPUBUSY", "CYCLE", "5"}, 150'001},
        {{"BY", "PROCNAME"}, 4097},
        {{"BY", "PROCNAME"}, 20'000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words) + " " + std::to_string(c.limit));
        std::vector<std::string> words = {"--system", system};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const std::vector<std::string> complete = everyLineOf(completeReport(words, dir));
        ::unlink(log.c_str());
        words.insert(words.begin(), {"--out", log});
        Launch launch(words);
        launch.fileSizeLimit = c.limit;
        const ProgramRun run = runMirador(launch);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "mirador: OUT file " + quotedName(log) + ": File too large\n");
        const std::string kept = readFile(log);
        EXPECT_LE(kept.size(), c.limit);
        if (!kept.empty()) {
            EXPECT_EQ(kept.back(), '\n');
        }
        // Whole lines of the report, in its order, some of them left out.
        size_t next = 0;
        for (const std::string &line : everyLineOf(kept)) {
            while (next < complete.size() && complete[next] != line) ++next;
            ASSERT_LT(next, complete.size()) << "not a whole line of the report: " << line.substr(0, 80);
            ++next;
        }
    }
}

// A log to a device that takes nothing says so when it happens, not at an
// ending that a cycle may never reach; the stop by signal then ends with
// status 1, since output was lost. On a simulated system the file's Break
// ends it, with status 1 too.
TEST_F(OutWrites, ALostWriteIsSaidWhenItHappensAndTheEndingSaysIt) {
    const std::string message = "mirador: OUT file /dev/full: No space left on device\n";
    {
        LiveRun run(Launch({"--format", "json", "--out", "/dev/full", "BY", "CPUBUSY", "CYCLE", "1"}));
        ASSERT_TRUE(run.waitForError(message, 60)) << run.error();
        ::kill(run.pid(), SIGTERM);
        const ProgramRun ended = run.finish();
        ASSERT_TRUE(ended.ended);
        EXPECT_EQ(ended.exitStatus, 1);
        EXPECT_EQ(ended.err, message);  // once, however many lines were lost
    }
    writeFile(system, systemWith(3, "break 31\n"));
    const ProgramRun simulated = runMirador(
        {"--system", system, "--format", "json", "--out", "/dev/full", "BY", "CPUBUSY", "CYCLE", "5"});
    EXPECT_EQ(simulated.exitStatus, 1);
    EXPECT_EQ(simulated.err, message);
}

// A stop signal while a line larger than the pipe waits for a reader that
// never reads: the program gives the line up and ends (it would otherwise
// wait as long as the reader), with status 1, since the line was lost.
TEST_F(OutWrites, AStopDoesNotWaitForAReaderThatTakesNothing) {
    writeFile(system, systemWith(3000));
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        LiveRun run(Launch({"--system", system, "--format", "json"}));
        ASSERT_TRUE(awaitFullPipe(run.outputDescriptor()));
        ::kill(run.pid(), signal);
        const ProgramRun ended = run.finishWithoutReading(30);
        ASSERT_TRUE(ended.ended) << "the stop waited for the reader";
        EXPECT_EQ(ended.exitStatus, 1);
        EXPECT_EQ(ended.err,
                  "mirador: OUT file standard output: not taken within a second of the stop; "
                  "the rest was given up\n");
    }
}

}  // namespace
