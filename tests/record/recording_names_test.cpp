// The names of a recording with % conversions, through the real binary on
// the simulated system: what is planted at a later name is never followed
// or taken over, and the run goes on in the names after it.
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Passes every 10 seconds from 23:59:20 to 00:02:30: four files of a
// minute each, the second of them at 00:00.
constexpr std::string_view NODE = R"(node \NIGHT
clock "2026-03-28 23:59:20" +01:00
break 195
process cpu=0 pin=5 name=$BURN busy=50 cputime=100
process cpu=1 pin=9 name=$IDLE cputime=3
process cpu=2 pin=11 name=$COME busy=20 from=45 until=125
)";

const std::vector<std::string> JSON_CYCLE = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};

using recorded_runs::concat;

struct Planted {
    const char *what;
    // Puts it at path, in dir; what it leaves behind must stay so.
    void (*plant)(const std::string &dir, const std::string &path);
    std::string reason;
    bool asOtherUser = false;
};

void linkToMissing(const std::string &dir, const std::string &path) {
    ASSERT_EQ(::symlink((dir + "/victim").c_str(), path.c_str()), 0);
}
void linkToFile(const std::string &dir, const std::string &path) {
    writeFile(dir + "/victim", "victim\n");
    ASSERT_EQ(::symlink((dir + "/victim").c_str(), path.c_str()), 0);
}
void fifo(const std::string &, const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }
// A recording of this node at this interval that another user made first,
// in a folder with the sticky bit, and left for anyone to write.
void theirs(const std::string &dir, const std::string &path) {
    std::string later(NODE);
    later.replace(later.find("2026-03-28 23:59:20"), 19, "2026-03-29 00:00:20");
    later.replace(later.find("break 195"), 9, "break 25");
    writeFile(dir + "/later.sys", later);
    const ProgramRun made =
        runMirador(Launch(concat({"--system", dir + "/later.sys", "--record", path}, JSON_CYCLE)));
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
}

// What is at a path, to see that the run left it as it was.
std::string stateOf(const std::string &dir, const std::string &path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return "nothing";
    std::string state = std::to_string(status.st_mode) + " " + std::to_string(status.st_size);
    if (S_ISREG(status.st_mode)) state += readFile(path);
    if (::access((dir + "/victim").c_str(), F_OK) == 0) state += " victim:" + readFile(dir + "/victim");
    return state;
}

// A file a day, a file a minute: each interval replays once, byte for
// byte, from the file that its start names, whatever the report.
TEST(RecordingNames, EachIntervalIsInTheFileItsStartNamesExactlyOnce) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/node.sys", NODE);
    const struct {
        std::string pattern;
        std::vector<std::string> files;
        std::vector<std::string> words;
    } cases[] = {
        {"%Y-%m-%d.sys", {"2026-03-28.sys", "2026-03-29.sys"}, JSON_CYCLE},
        {"%H%M.sys", {"2359.sys", "0000.sys", "0001.sys", "0002.sys"}, JSON_CYCLE},
        {"%H%M.sys", {"2359.sys", "0000.sys", "0001.sys", "0002.sys"},
         {"--out", dir + "/report.txt", "BY", "CPUTIME", "CYCLE", "10"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern + " " + c.words[1]);
        for (const std::string &file : c.files) ::unlink((dir + "/" + file).c_str());
        ::unlink((dir + "/report.txt").c_str());
        const ProgramRun live = runMirador(
            Launch(concat({"--system", dir + "/node.sys", "--record", dir + "/" + c.pattern}, c.words)));
        ASSERT_EQ(live.exitStatus, 0) << live.err;
        const std::string liveReport = readFile(dir + "/report.txt");
        ::unlink((dir + "/report.txt").c_str());
        std::string replayed;
        for (const std::string &file : c.files) {
            const ProgramRun replay = runMirador(Launch(concat({"--system", dir + "/" + file}, c.words)));
            EXPECT_EQ(replay.exitStatus, 0) << file << replay.err;
            EXPECT_EQ(replay.err, "") << file;
            replayed += replay.out;
        }
        EXPECT_EQ(replayed, live.out);
        EXPECT_EQ(readFile(dir + "/report.txt"), liveReport);
        EXPECT_FALSE(live.out.empty() && liveReport.empty());
    }
}

TEST(RecordingNames, WhatIsPlantedAtALaterNameIsRefusedAndTheRunGoesOn) {
    const Planted cases[] = {
        {"a link to no file", linkToMissing, "it is a symbolic link, which is never followed"},
        {"a link to a file", linkToFile, "it is a symbolic link, which is never followed"},
        {"a FIFO", fifo, "it is a FIFO, not a regular file"},
        {"another user's recording", theirs,
         "Operation not permitted (another user's file in a folder with the sticky bit)", true},
    };
    for (const Planted &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = temporaryDirectory();
        const std::string node = dir + "/node.sys";
        writeFile(node, NODE);
        const std::string later = dir + "/2026-03-29-0000.sys";
        c.plant(dir, later);
        const std::string before = stateOf(dir, later);
        Launch launch(concat({"--system", node, "--record", dir + "/%Y-%m-%d-%H%M.sys"}, JSON_CYCLE));
        launch.otherUser = c.asOtherUser;
        const ProgramRun run = runMirador(launch);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "mirador: --record " + quotedName(later) + ": " + c.reason +
                               "; the intervals that cannot be written are left out\n");
        EXPECT_EQ(stateOf(dir, later), before);
        // The names before and after it are recordings that replay. The
        // next that could be made keeps the minute since the last pass in a
        // file as one interval, as after a full disk.
        std::vector<std::string> firstLines;
        for (const char *minute : {"2026-03-28-2359", "2026-03-29-0001", "2026-03-29-0002"}) {
            SCOPED_TRACE(minute);
            const std::string file = dir + "/" + minute + ".sys";
            EXPECT_TRUE(readFile(file).starts_with("recording 2\n"));
            const ProgramRun replay = runMirador(Launch(concat({"--system", file}, JSON_CYCLE)));
            EXPECT_EQ(replay.exitStatus, 0);
            EXPECT_EQ(replay.err, "");
            firstLines.push_back(replay.out.substr(0, replay.out.find('\n')));
        }
        EXPECT_NE(firstLines[1].find("\"time\":\"2026-03-29T00:01:00.000000+01:00\""), std::string::npos)
            << firstLines[1];
        EXPECT_NE(firstLines[1].find("\"name\":\"$BURN\",\"program\":\"\",\"owner\":\"SIM.USER\","
                                     "\"start\":\"2026-03-28T23:59:20.000000+01:00\",\"cpu_time_us\":150000000,"
                                     "\"busy\":50.00"),
                  std::string::npos)
            << firstLines[1];
    }
}

}  // namespace
