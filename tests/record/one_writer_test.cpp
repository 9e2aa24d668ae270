// One recording, one writer, through the real binary: a second recorder
// of a file is refused while the first holds it, and the file being
// replayed is never the file recorded into.
#include "live_run.h"
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::string_view NODE = R"(node \ONE
clock "2026-05-04 10:00:00" +02:00
break 35
process cpu=0 pin=5 name=$BURN busy=60 cputime=100
process cpu=1 pin=9 name=$IDLE cputime=3
)";

const std::vector<std::string> CYCLE = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};

using recorded_runs::concat;

// The numbers of the blocks of a plain recording, in the order of the file.
std::vector<long> blockNumbers(const std::string &file) {
    std::vector<long> numbers;
    for (size_t at = 0; (at = file.find("\nend ", at)) != std::string::npos; ++at)
        numbers.push_back(std::stol(file.substr(at + 5)));
    return numbers;
}

bool waitForFile(const std::string &path, const std::string &text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (readFile(path).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The service's recorder and the same command typed by hand: the second
// is refused at once, naming the first, which goes on alone.
TEST(OneWriter, ASecondRecorderIsRefusedWhileTheFirstHoldsTheFile) {
    const std::string dir = temporaryDirectory();
    const std::string path = dir + "/r.sys";
    const std::vector<std::string> words = {"--record", path, "--out", "/dev/null",
                                            "BY",       "CPUBUSY", "CYCLE", "1"};
    LiveRun first{Launch(words)};
    ASSERT_TRUE(waitForFile(path, "\nend 1 ", 120)) << readFile(path);
    const std::string holder = "it is being recorded by process " + std::to_string(first.pid());
    const ProgramRun second = runMirador(Launch(words));
    EXPECT_EQ(second.exitStatus, 2);
    EXPECT_EQ(second.err, "mirador: --record " + path + ": " + holder + "\n");
    // A simulated node too (another node's, which --force would replace
    // were it not held), and a one-shot recording, which would take the
    // name from under it: with --force or without, which replaces no held
    // file and so is not offered.
    writeFile(dir + "/node.sys", NODE);
    for (const std::vector<std::string> &other :
         {concat({"--system", dir + "/node.sys", "--record", path}, CYCLE),
          concat({"--system", dir + "/node.sys", "--force", "--record", path}, CYCLE),
          {"--record", path, "BY", "PROCNAME"}, {"--record", path, "--force", "BY", "PROCNAME"}}) {
        const ProgramRun refused = runMirador(Launch(other));
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.err, "mirador: --record " + path + ": " + holder + "\n");
    }

    ASSERT_TRUE(waitForFile(path, "\nend 3 ", 120));
    ::kill(first.pid(), SIGTERM);
    const ProgramRun ended = first.finish();
    EXPECT_EQ(ended.signal, SIGTERM) << ended.err;
    const std::string file = readFile(path);
    const std::vector<long> numbers = blockNumbers(file);
    ASSERT_GE(numbers.size(), 4u);
    for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<long>(i)) << file;
    const ProgramRun replay =
        runMirador({"--system", path, "--format", "json", "BY", "CPUBUSY", "CYCLE", "1"});
    EXPECT_EQ(replay.exitStatus, 0) << replay.err;
    EXPECT_EQ(replay.err, "");

    // The lock is the kernel's: once the first is gone the file is free,
    // and a lock held by any process refuses a recorder in the same words.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const ProgramRun refused = runMirador(Launch(words));
    ::close(held);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, "mirador: --record " + path + ": it is being recorded by process " +
                               std::to_string(::getpid()) + "\n");
}

// The time of the first and of the last block of a plain recording.
std::string blockTime(const std::string &file, bool last) {
    size_t at = std::string::npos;
    for (const char *keyword : {"\nsnapshot ", "\npass "}) {
        const size_t found = last ? file.rfind(keyword) : file.find(keyword);
        if (found != std::string::npos && (at == std::string::npos || (last ? found > at : found < at)))
            at = found;
    }
    if (at == std::string::npos) return "none";
    const size_t quote = file.find('"', at);
    return file.substr(quote, file.find('"', quote + 1) - quote + 1);
}

// What an operator or logrotate does to a file while it is recorded: the
// recorder sees it before its next block, says so once, and goes on in a
// file that is a whole recording, the interval since the last block kept.
TEST(OneWriter, AFileEmptiedOrMovedWhileRecordedGoesOnAsAWholeRecording) {
    const struct {
        const char *what;
        void (*act)(const std::string &path);
        std::string said;
        const char *kept;  // where the blocks before went; null: nowhere
    } cases[] = {
        {": > FILE", [](const std::string &path) { writeFile(path, ""); },
         "it was emptied or changed while it was recorded (0 bytes where this run wrote ", nullptr},
        {"copytruncate",
         [](const std::string &path) {
             writeFile(path + ".1", readFile(path));
             ASSERT_EQ(::truncate(path.c_str(), 0), 0);
         },
         "it was emptied or changed while it was recorded (0 bytes where this run wrote ", ".1"},
        {"rename", [](const std::string &path) { ::rename(path.c_str(), (path + ".1").c_str()); },
         "it was moved or removed while it was recorded; the recording goes on in a new file at its name",
         ".1"},
        {"notes appended",
         [](const std::string &path) { writeFile(path, readFile(path) + "# a note\n"); },
         "it was emptied or changed while it was recorded (", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = temporaryDirectory() + "/r.sys";
        LiveRun recorder{Launch({"--record", path, "--out", "/dev/null", "BY", "CPUBUSY", "CYCLE", "1"})};
        ASSERT_TRUE(waitForFile(path, "\nend 1 ", 120)) << readFile(path);
        c.act(path);
        ASSERT_TRUE(recorder.waitForError(c.said, 120)) << recorder.error();
        ASSERT_TRUE(waitForFile(path, "\nend 2 ", 120)) << readFile(path);
        ::kill(recorder.pid(), SIGTERM);
        const ProgramRun ended = recorder.finish();
        EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
        const std::string file = readFile(path);
        EXPECT_TRUE(file.starts_with("recording 2\n")) << file;
        const std::vector<long> numbers = blockNumbers(file);
        for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<long>(i));
        const ProgramRun replay =
            runMirador({"--system", path, "--format", "json", "BY", "CPUBUSY", "CYCLE", "1"});
        EXPECT_EQ(replay.exitStatus, 0) << replay.err;
        EXPECT_EQ(replay.err, "");
        if (c.kept == nullptr) continue;
        // The file that went on begins with the last pass of the one before
        // (a copy may miss a block that came between it and the truncation).
        const std::string before = readFile(path + c.kept);
        if (std::string(c.what) == "rename") {
            EXPECT_EQ(blockTime(file, false), blockTime(before, true)) << before;
        }
        EXPECT_EQ(runMirador({"--system", path + c.kept, "--format", "json", "BY", "CPUBUSY",
                              "CYCLE", "1"}).exitStatus, 0);
    }
}

// The file is made when the run starts: one stopped before its first block
// leaves it empty, and the next run takes it as new.
TEST(OneWriter, AnEmptyFileIsTakenAsNew) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/node.sys", NODE);
    writeFile(dir + "/r.sys", "");
    const ProgramRun run =
        runMirador(Launch(concat({"--system", dir + "/node.sys", "--record", dir + "/r.sys"}, CYCLE)));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(blockNumbers(readFile(dir + "/r.sys")), (std::vector<long>{0, 1, 2, 3}));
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
    ASSERT_TRUE(recorded.starts_with("recording 2\n"));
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
    EXPECT_TRUE(readFile(dir + "/copy.sys").starts_with("recording 2\n"));
}

}  // namespace
