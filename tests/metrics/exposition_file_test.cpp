// An exposition to a named file, as node_exporter's textfile collector reads
// it: whatever moment the file is read at, it holds one whole exposition
// (the last), never a part of one, never two.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

TEST(ExpositionFile, EveryReadFindsOneWholeExposition) {
    const std::string folder = temporaryDirectory();
    const std::string system = folder + "/node.sys";
    // 400 intervals of expositions of some 80 KB each: far more than one
    // write of the file's buffer.
    writeFile(system,
              "break 400.5\n"
              "processes 300 cpu=* pin=100 name=$P program=\\SIM.$SYSTEM.SYSTEM.PROGRAM busy=1 "
              "cgroup=/system.slice/many.service\n");
    const std::string out = folder + "/node.prom";
    writeFile(out, "# the previous run's\n");

    std::atomic<bool> running{true};
    std::atomic<int> reads{0}, whole{0};
    std::string fault;
    // Reads until the run has ended, and once more after.
    std::thread reader([&] {
        bool last = false;
        do {
            last = !running.load();
            const std::string text = readFile(out);
            ++reads;
            if (text == "# the previous run's\n") continue;
            const bool one = text.rfind("# TYPE mirador_processes gauge\n", 0) == 0 &&
                             text.ends_with("\n# EOF\n") && occurrences(text, "# EOF") == 1;
            if (one)
                ++whole;
            else if (fault.empty())
                fault = text.substr(0, 200) + " ... " +
                        text.substr(text.size() > 200 ? text.size() - 200 : 0);
        } while (!last);
    });
    const ProgramRun run = runMirador({"--system", system, "--format", "openmetrics", "--top",
                                       "300", "--out", out, "BY", "CPUBUSY", "CYCLE", "1"});
    running = false;
    reader.join();
    EXPECT_EQ(run.exitStatus, 0);  // the Break of a run whose OUT file is no terminal
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fault, "");
    EXPECT_GT(whole.load(), 0) << reads.load() << " reads";
    const std::string last = readFile(out);
    EXPECT_EQ(occurrences(last, "# EOF\n"), 1u);
    EXPECT_NE(last.find("\nmirador_processes 300\n"), std::string::npos);
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator{}),
              2);
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// A file that this user may write, in a folder that it may not: no new
// content can be made beside it, so the file keeps its old content whole
// and the run says why at its end.
TEST(ExpositionFile, AFileThatCannotBeReplacedKeepsItsContentAndTheRunSaysSo) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as another user";
    const std::string folder = temporaryDirectory();  // root's, 0755
    const std::string out = folder + "/node.prom";
    writeFile(out, "# the previous run's\n");
    ::chmod(out.c_str(), 0666);
    const std::string system = folder + "/node.sys";
    writeFile(system, "processes 3 cpu=* pin=1 busy=1\n");
    Launch launch({"--system", system, "--format", "openmetrics", "--out", out, "BY", "CPUBUSY"});
    launch.otherUser = true;
    const ProgramRun run = runMirador(launch);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("mirador: OUT file " + out + ": Permission denied"), std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(out), "# the previous run's\n");
    std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

// The new content keeps the old file's owner, group and mode where this
// process may give them (root may), so that the collector that read the old
// file reads the new one; a process that may not says so once, and keeps
// the mode all the same.
TEST(ExpositionFile, AReplacementKeepsTheFilesOwnerGroupAndModeOrSaysOnceThatItCannot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files and to run as another user";
    const std::string folder = temporaryDirectory();
    ::chmod(folder.c_str(), 0777);  // the other user makes its new content there too
    const std::string system = folder + "/node.sys";
    writeFile(system, "break 2.5\nprocesses 3 cpu=* pin=1 busy=1\n");
    const struct {
        const char *label;
        bool otherUser;
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {
        {"root keeps a collector's file", false, NOBODY_ID, NOBODY_ID, 0640},
        {"another user may not give root's", true, 0, 0, 0666},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = folder + "/node.prom";
        writeFile(out, "# the previous run's\n");
        ASSERT_EQ(::chown(out.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        Launch launch({"--system", system, "--format", "openmetrics", "--out", out, "BY",
                       "CPUBUSY", "CYCLE", "1"});
        launch.otherUser = c.otherUser;
        const ProgramRun run = runMirador(launch);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        struct stat status {};
        ASSERT_EQ(::stat(out.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_NE(readFile(out).find("\nmirador_processes 3\n"), std::string::npos);
        if (!c.otherUser) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(status.st_uid, c.owner);
            EXPECT_EQ(status.st_gid, c.group);
        } else {
            // Three expositions, one message.
            EXPECT_EQ(run.err, "mirador: OUT file " + out +
                                   ": its new content cannot keep its owner and group (0:0): "
                                   "Operation not permitted\n");
            EXPECT_EQ(status.st_uid, NOBODY_ID);
        }
        ::unlink(out.c_str());
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
