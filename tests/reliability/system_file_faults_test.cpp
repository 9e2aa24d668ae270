// Hostile system files through the real binary: a file that never ends, a
// file that asks for more than memory holds, bytes that a terminal would
// obey, and memory that runs out. Each is refused with a short message and
// status 2 before anything is written; a run that runs out of memory stops
// with status 1; none ends by an abort.
#include "../support/idle_children.h"
#include "../support/program_run.h"
#include "../support/report_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace {

// The sanitizers reserve terabytes of address space at the start, so a
// limit on it cannot be set under them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MEMORY_CAN_BE_LIMITED = false;
#else
constexpr bool MEMORY_CAN_BE_LIMITED = true;
#endif

// Far more than a run of the program needs, far less than the files below
// would take if they were read whole.
constexpr rlim_t ROOMY_LIMIT = 512u << 20;

struct SystemFileFaults : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";
    std::string out = dir + "/out.txt";

    void TearDown() override { std::filesystem::remove_all(dir); }

    ProgramRun refusal(const std::string &file, rlim_t memoryLimit = RLIM_INFINITY) {
        Launch launch{{"--system", file, "--out", out}};
        if (MEMORY_CAN_BE_LIMITED) launch.memoryLimit = memoryLimit;
        return runMirador(launch);
    }

    ProgramRun refusalOf(const std::string &text) {
        writeFile(system, text);
        return refusal(system);
    }

    void expectRefused(const ProgramRun &run, const std::string &message) {
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "mirador: " + message + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
};

TEST_F(SystemFileFaults, AFileThatNeverEndsIsReadOnlyToItsLimit) {
    expectRefused(refusal("/dev/zero", ROOMY_LIMIT),
                  "/dev/zero: larger than 16777216 bytes, the most that a system file may hold");
}

// 200 lines of 100000 processes each, which clash from the second line on.
TEST_F(SystemFileFaults, AClashIsRefusedAtItsLineBeforeTheRestIsMade) {
    std::string text;
    for (int k = 0; k < 200; ++k) text += "processes 100000 cpu=* pin=0\n";
    writeFile(system, text);
    expectRefused(refusal(system, ROOMY_LIMIT),
                  system + ":2: cpu 0 PIN 0 is used at the same time by the process of line 1");
}

TEST_F(SystemFileFaults, MoreProcessesThanAFileMayHoldAreRefusedAsTheyAreRead) {
    std::string text;
    for (int k = 0; k < 200; ++k)
        text += "processes 100000 cpu=* pin=" + std::to_string(k * 6250) + "\n";
    writeFile(system, text);
    expectRefused(refusal(system, ROOMY_LIMIT),
                  system + ":11: more than 1000000 processes in the file");
}

TEST_F(SystemFileFaults, MessagesQuoteAShortPrintablePiece) {
    expectRefused(refusalOf("process cpu=0 pin=1 na\x1b]0;PWNED\x07" "ame=x\n"),
                  system + ":1: unknown field 'na?]0;PWNED?ame'");
    expectRefused(refusalOf("node \\" + std::string(60'000, '\x9b') + "\n"),
                  system + ":1: bad node name '\\" + std::string(39, '?') +
                      "...': a backslash and 1 to 7 letters or digits");
    expectRefused(refusalOf("#" + std::string(70'000, 'x') + "\n"),
                  system + ":1: line longer than 65536 bytes");

    // A file name that the user gave is shown whole, but printable.
    const std::string named = dir + "/n\x1b]0;x\x07.sys";
    writeFile(named, "node \\A\n");
    const ProgramRun run = runMirador({"--system", named, "--out", named});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "mirador: OUT file " + dir + "/n?]0;x?.sys: it is the system file itself\n");
    writeFile(named, "nodes \\A\n");
    expectRefused(refusal(named), dir + "/n?]0;x?.sys:1: unknown keyword 'nodes'");
}

TEST_F(SystemFileFaults, LineEndsOfCRAloneAreNamed) {
    expectRefused(refusalOf("node \\A\ros L 1\rbreak 5\r"),
                  system + ":1: the line ends are CR alone; a system file's lines end with LF or "
                           "CR LF");
    writeFile(system, "node \\A\r\nos L 1\r\nprocess cpu=0 pin=1 name=$A\r\n");
    const ProgramRun run = runMirador({{"--system", system, "--out", out}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(readFile(out).find("$A"), std::string::npos);
}

// A pipe is read as a file is: the limit does not ask for a size.
TEST_F(SystemFileFaults, AFileOnAPipeIsRead) {
    int in[2], err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(err), 0);
    const std::string text = "node \\PIPE\nprocess cpu=2 pin=7 name=$PIPED\n";
    ASSERT_EQ(::write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(in[1]);
    const pid_t pid = startMirador({{"--system", "/dev/stdin", "--out", out}}, in[0], -1, err[1]);
    ::close(in[0]);
    ::close(err[1]);
    const ProgramRun run = waitForEnd(pid, 60);
    char message[256];
    const ssize_t got = ::read(err[0], message, sizeof message);
    ::close(err[0]);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(got, 0);
    EXPECT_NE(readFile(out).find("$PIPED"), std::string::npos);
}

TEST_F(SystemFileFaults, MemoryThatRunsOutEndsWithAMessageNotAnAbort) {
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "no memory limit under the sanitizers";
    // Reading: a million processes, in a file of ten lines, need more than
    // 64 MB.
    std::string text;
    for (int k = 0; k < 10; ++k)
        text += "processes 100000 cpu=* pin=" + std::to_string(k * 6250) + "\n";
    writeFile(system, text);
    expectRefused(refusal(system, 64u << 20), "out of memory while reading the system file");
}

// The host's tables for its whole capacity do not fit under a limit on the
// address space; they are made for as many processes as fit. A pass then
// holds every process of the machine, or the run stops with the text that
// names the capacity, as on a simulated node with more processes than its
// capacity: never a listing of some of them.
TEST_F(SystemFileFaults, AHostPassUnderAMemoryLimitHoldsEveryProcessOrStops) {
    if (!MEMORY_CAN_BE_LIMITED) GTEST_SKIP() << "no memory limit under the sanitizers";
    // More processes than 6000 KB leave room for (some hundreds).
    const IdleChildren idle(1000);
    int stopped = 0;
    for (const rlim_t kilobytes : {6000u, 8000u, 12000u, 65536u}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB");
        Launch host{{"--out", out, "BY", "PROCNAME"}};
        host.memoryLimit = kilobytes << 10;
        std::filesystem::remove(out);  // an OUT file is appended to
        const ProgramRun run = runMirador(host);
        ASSERT_TRUE(run.ended);
        const std::string listing = readFile(out);
        if (run.exitStatus == 1) {
            EXPECT_TRUE(std::regex_match(run.err, std::regex("Number of [0-9]+ processes exceeded\n")))
                << run.err;
            EXPECT_EQ(listing, "");
            ++stopped;
            continue;
        }
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(listing.find("Total number of processes: "), std::string::npos);
        for (const pid_t pid : idle.pids()) EXPECT_EQ(rowsOf(listing, pid).size(), 1u) << pid;
    }
    EXPECT_GE(stopped, 1);
}

}  // namespace
