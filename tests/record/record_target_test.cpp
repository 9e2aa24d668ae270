// The file that --record names, through the real binary: one that cannot
// be made, or that is the OUT file, is refused before anything is measured;
// the temporary file is made at the start under a name that cannot be
// guessed; only a run that ends normally leaves a recording, and never a
// half one.
#include "live_run.h"
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace recorded_runs;

namespace {

TEST(RecordOption, AFileThatCannotBeMadeIsRefusedBeforeAnythingIsMeasured) {
    const std::string dir = temporaryDirectory();
    const std::string existing = dir + "/existing.sys";
    writeFile(existing, "kept\n");
    ::mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("existing.sys", (dir + "/link").c_str()), 0);
    // A device of the test's own, so that a fault replaces no device that
    // the machine uses: the null device's numbers, where this user may make
    // one.
    const bool device = ::mknod((dir + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string source = sourcePath("examples/small-node.sys");
    const std::string onlyRegular = "; --force replaces only a regular file\n";
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--record", existing}, existing + ": File exists (--force replaces it)\n"},
        {{"--record", dir + "/missing/x.sys"}, ": No such file or directory\n"},
        // --force replaces a regular file and nothing else; without it, a
        // name that is no regular file is refused for what it is.
        {{"--record", dir + "/sub/"}, "/sub/: a directory" + onlyRegular},
        {{"--record", dir + "/sub"}, "/sub: a directory" + onlyRegular},
        {{"--record", dir + "/sub", "--force"}, "/sub: a directory" + onlyRegular},
        {{"--record", dir + "/null"}, "/null: a character device" + onlyRegular},
        {{"--record", dir + "/null", "--force"}, "/null: a character device" + onlyRegular},
        {{"--record", dir + "/fifo"}, "/fifo: a FIFO" + onlyRegular},
        {{"--record", dir + "/fifo", "--force"}, "/fifo: a FIFO" + onlyRegular},
        {{"--record", dir + "/link"}, "/link: a symbolic link" + onlyRegular},
        {{"--record", dir + "/link", "--force"}, "/link: a symbolic link" + onlyRegular},
    };
    for (const auto &c : cases) {
        if (!device && c.options[1] == dir + "/null") continue;
        // A one-shot recording, and a recorder of a cycle run.
        for (const bool cycle : {false, true})
        for (const bool simulated : {false, true}) {
            // A cycle run goes on in a recording: an existing file is
            // refused as no recording, which other tests show.
            if (cycle && c.options[1] == existing) continue;
            SCOPED_TRACE(::testing::PrintToString(c.options) + (simulated ? " simulated" : "") +
                         (cycle ? " cycle" : ""));
            std::vector<std::string> words = c.options;
            if (simulated) words = concat({"--system", source}, words);
            words.push_back("BY");
            words.push_back("CPUBUSY");
            if (cycle) {
                words.push_back("CYCLE");
                words.push_back("1");
            }
            const ProgramRun run = runMirador(Launch(words));
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_EQ(run.out, "");  // not even the banner
            EXPECT_TRUE(run.err.starts_with("mirador: --record ")) << run.err;
            EXPECT_TRUE(run.err.ends_with(c.message)) << run.err;
        }
    }
    EXPECT_EQ(readFile(existing), "kept\n");
    std::vector<std::string> all = {"existing.sys", "fifo", "link", "sub"};
    if (device) all.insert(all.begin() + 3, "null");
    EXPECT_EQ(entries(dir), all);
    struct stat null{}, link{};
    if (device) {
        ASSERT_EQ(::stat((dir + "/null").c_str(), &null), 0);
        EXPECT_TRUE(S_ISCHR(null.st_mode));
    }
    ASSERT_EQ(::lstat((dir + "/link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));

    // --force replaces the file whole.
    const ProgramRun forced = runMirador({"--system", source, "--record", existing, "--force"});
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_TRUE(readFile(existing).starts_with("# Recording of \\ALPHA")) << readFile(existing);
    EXPECT_EQ(entries(dir), all);
}

// The report and the recording are two files: a recording named as the OUT
// file, by its name, a link to it, or the descriptor that the shell gave as
// standard output, is refused before anything is written to either.
TEST(RecordOption, ARecordingNeverTakesTheOutFilesPlace) {
    const std::string dir = temporaryDirectory();
    const std::string source = sourcePath("examples/small-node.sys");
    const std::string same = dir + "/same", fresh = dir + "/fresh";
    writeFile(same, "kept\n");
    ASSERT_EQ(::symlink("same", (dir + "/to-same").c_str()), 0);
    ASSERT_EQ(::symlink("fresh", (dir + "/to-fresh").c_str()), 0);
    const struct {
        std::string out;     // the OUT name; empty: standard output is `same`
        std::string record;
    } cases[] = {
        {same, same},
        {dir + "/to-same", same},
        {"", same},
        {fresh, fresh},                // neither exists yet
        {dir + "/to-fresh", fresh},    // the link's file does not exist yet
        {dir + "/./fresh", dir + "//fresh"},
    };
    for (const auto &c : cases) {
        for (bool simulated : {false, true}) {
            SCOPED_TRACE(c.out + " " + c.record + (simulated ? " simulated" : ""));
            std::vector<std::string> words = {"--record", c.record, "--force", "BY", "PROCNAME"};
            if (!c.out.empty()) words = concat({"--out", c.out}, words);
            if (simulated) words = concat({"--system", source}, words);
            ProgramRun run;
            if (c.out.empty()) {
                const int fd = ::open(same.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                run = runMiradorTo(Launch(words), fd);
                ::close(fd);
            } else {
                run = runMirador(Launch(words));
            }
            EXPECT_EQ(run.exitStatus, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "mirador: --record " + c.record + ": it is the OUT file\n");
            EXPECT_TRUE(readFile(same) == "kept\n") << "the OUT file was replaced";
            EXPECT_EQ(entries(dir), (std::vector<std::string>{"same", "to-fresh", "to-same"}));
        }
    }
    // Two names of two files are no conflict.
    const ProgramRun apart = runMirador(
        {"--system", source, "--out", same, "--record", fresh, "--force", "BY", "PROCNAME"});
    EXPECT_EQ(apart.exitStatus, 0) << apart.err;
    EXPECT_NE(readFile(same).find("Total number of processes"), std::string::npos);
    EXPECT_TRUE(readFile(fresh).starts_with("# Recording of")) << readFile(fresh);
}

// What cannot be replaced is known when the run starts: the temporary file
// that takes the recording's name is made then, under a name no one can
// plant a link at in advance, and a file that this user may not replace is
// refused at once.
TEST(RecordOption, TheTemporaryFileIsMadeAtTheStartUnderANameThatCannotBeGuessed) {
    const std::string dir = temporaryDirectory();
    const std::string path = dir + "/r.sys";
    LiveRun live(Launch({"--record", path, "BY", "CPUBUSY"}));
    ASSERT_TRUE(live.waitFor("stay tuned!\n", 60));
    const std::vector<std::string> during = entries(dir);
    const std::string pid = std::to_string(live.pid());
    const ProgramRun ended = live.finish();
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    ASSERT_EQ(during.size(), 1u) << ::testing::PrintToString(during);
    const std::string &name = during[0];
    EXPECT_TRUE(name.starts_with(".mirador-record-") && name.ends_with(".tmp")) << name;
    EXPECT_EQ(name.size(), std::string(".mirador-record-.tmp").size() + 16) << name;
    EXPECT_EQ(name.find(pid), std::string::npos) << name;
    EXPECT_EQ(entries(dir), std::vector<std::string>{"r.sys"});

    // Another user's file in a folder with the sticky bit: this user may
    // make files there, but not replace that one.
    const std::string sticky = dir + "/sticky";
    ASSERT_EQ(::mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    writeFile(sticky + "/theirs.sys", "theirs\n");
    Launch asNobody({"--record", sticky + "/theirs.sys", "--force"});
    asNobody.otherUser = true;
    const ProgramRun refused = runMirador(asNobody);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(": Operation not permitted (another user's file"), std::string::npos)
        << refused.err;
    EXPECT_EQ(readFile(sticky + "/theirs.sys"), "theirs\n");
    EXPECT_EQ(entries(sticky), std::vector<std::string>{"theirs.sys"});
    // A new name there is this user's to make.
    Launch own({"--record", sticky + "/own.sys"});
    own.otherUser = true;
    const ProgramRun made = runMirador(own);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_TRUE(readFile(sticky + "/own.sys").starts_with("# Recording of")) << made.err;
}

TEST(RecordOption, OnlyARunThatEndsNormallyLeavesARecording) {
    const std::string dir = temporaryDirectory();
    const std::string path = dir + "/r.sys";
    const std::string source = sourcePath("examples/small-node.sys");

    // No pass made: help, a command error.
    const struct {
        std::vector<std::string> parameters;
        int status;
    } endings[] = {{{"-help"}, 0}, {{"by", "nothing"}, 2}};
    for (const auto &ending : endings) {
        SCOPED_TRACE(::testing::PrintToString(ending.parameters));
        const ProgramRun run =
            runMirador(Launch(concat({"--system", source, "--record", path}, ending.parameters)));
        EXPECT_EQ(run.exitStatus, ending.status) << run.err;
        EXPECT_EQ(run.err.find("--record"), std::string::npos) << run.err;
        EXPECT_EQ(entries(dir), std::vector<std::string>{});
    }

    // A report that could not be written still saw the processes.
    const ProgramRun full = runMirador({"--system", source, "--record", path, "--out", "/dev/full"});
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_NE(full.err.find("mirador: OUT file /dev/full: "), std::string::npos) << full.err;
    EXPECT_NE(readFile(path).find("\nnode \\ALPHA\n"), std::string::npos);
    ::unlink(path.c_str());

    // A stop by a signal during the host measurement leaves nothing behind.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        LiveRun live(Launch({"--record", path, "BY", "CPUBUSY"}));
        ASSERT_TRUE(live.waitFor("stay tuned!\n", 60));
        ::kill(live.pid(), signal);
        const ProgramRun ended = live.finish();
        EXPECT_EQ(ended.signal, signal);
        EXPECT_EQ(entries(dir), std::vector<std::string>{});
    }
}

TEST(RecordOption, AFileThatCannotBeWrittenAtTheEndIsReported) {
    const std::string dir = temporaryDirectory();
    const std::string gone = dir + "/gone";
    ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
    LiveRun live(Launch({"--record", gone + "/r.sys", "BY", "CPUBUSY"}));
    ASSERT_TRUE(live.waitFor("stay tuned!\n", 60));
    // During the interval; the folder holds the temporary file by then.
    ASSERT_EQ(::rename(gone.c_str(), (dir + "/moved").c_str()), 0);
    const ProgramRun ended = live.finish();
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_NE(ended.out.find("Total number of processes: "), std::string::npos);
    EXPECT_NE(ended.err.find("/r.sys: No such file or directory\n"), std::string::npos) << ended.err;
}

}  // namespace
