// A flight recorder killed by SIGKILL at random moments (starting, in a
// pass, writing a block, waiting) while thousands of processes come and go:
// after every kill the file replays soundly, and the restart that follows
// keeps every whole block the file held and goes on after it.
// MIRADOR_KILLS sets how many kills (12 by default; 1000 for the full
// torture), MIRADOR_KILL_SEED the random moments.
#include "live_run.h"
#include "tests/support/program_run.h"
#include "tests/support/spawner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int DEFAULT_KILLS = 12;
constexpr int RUNS_A_FILE = 10;   // restarts in one file before the next file
constexpr int LATEST_KILL_MS = 1800;
constexpr int LATEST_IN_WRITE_US = 50;

uint32_t fnv1a(std::string_view bytes) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    return hash;
}

// Where the whole blocks of a plain recording end, and how many there are:
// each from its snapshot or pass line to an end line whose count and
// checksum are its own.
struct WholeBlocks {
    size_t end = 0;
    int count = 0;
};

WholeBlocks wholeBlocks(const std::string &file) {
    WholeBlocks whole;
    size_t at = file.find("\nsnapshot ");
    if (at == std::string::npos) return whole;
    whole.end = ++at;
    while (file.compare(at, 9, "snapshot ") == 0 || file.compare(at, 5, "pass ") == 0) {
        const size_t endLine = file.find("\nend ", at);
        if (endLine == std::string::npos) break;
        const size_t lineEnd = file.find('\n', endLine + 1);
        if (lineEnd == std::string::npos) break;
        unsigned long number = 0, bytes = 0, checksum = 0;
        char tail = 0;
        if (std::sscanf(file.c_str() + endLine + 1, "end %lu %lu %8lx%c", &number, &bytes,
                        &checksum, &tail) != 4 ||
            tail != '\n' || bytes != endLine + 1 - at ||
            checksum != fnv1a(std::string_view(file).substr(at, bytes)))
            break;
        at = whole.end = lineEnd + 1;
        ++whole.count;
    }
    return whole;
}

// Returns once the file at path is no longer size bytes long (or after a
// few seconds): a write to it has begun.
void waitForGrowth(const std::string &path, size_t size) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    struct stat status{};
    while (std::chrono::steady_clock::now() < deadline &&
           (::stat(path.c_str(), &status) != 0 || static_cast<size_t>(status.st_size) == size))
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

int settingOf(const char *name, int otherwise) {
    const char *text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : otherwise;
}

TEST(KillTorture, EverySigkillLeavesASoundReplayAndAWholeRestart) {
    const int kills = settingOf("MIRADOR_KILLS", DEFAULT_KILLS);
    const unsigned seed = static_cast<unsigned>(settingOf("MIRADOR_KILL_SEED", static_cast<int>(std::random_device{}())));
    SCOPED_TRACE("MIRADOR_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(0, LATEST_KILL_MS);
    std::uniform_int_distribution<int> writeDelay(0, LATEST_IN_WRITE_US);
    const std::string dir = temporaryDirectory();
    Spawner churn;
    int torn = 0, blocks = 0;
    WholeBlocks kept;
    for (int kill = 0; kill < kills; ++kill) {
        const std::string path = dir + "/r" + std::to_string(kill / RUNS_A_FILE) + ".sys";
        if (kill % RUNS_A_FILE == 0) {
            kept = {};
            if (kill > 0) ::unlink((dir + "/r" + std::to_string(kill / RUNS_A_FILE - 1) + ".sys").c_str());
        }
        const std::string before = readFile(path);
        // Half the kills at any moment, half as a block goes in: a write
        // is short, and a moment picked at random seldom finds one.
        const bool inWrite = kill % 2 == 1;
        const int after = inWrite ? writeDelay(random) : moment(random);
        SCOPED_TRACE("kill " + std::to_string(kill) + (inWrite ? " in a write, " : " after ") +
                     std::to_string(after) + (inWrite ? " us" : " ms"));
        LiveRun recorder{Launch({"--record", path, "--out", "/dev/null", "BY", "CPUBUSY", "CYCLE", "1"})};
        if (inWrite) {
            waitForGrowth(path, before.size());
            std::this_thread::sleep_for(std::chrono::microseconds(after));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(after));
        }
        ::kill(recorder.pid(), SIGKILL);
        const ProgramRun ended = recorder.finish();
        ASSERT_EQ(ended.signal, SIGKILL) << "status " << ended.exitStatus << ": " << ended.err;

        // The restart kept every whole block before it, byte for byte.
        const std::string file = readFile(path);
        ASSERT_EQ(file.compare(0, kept.end, before, 0, kept.end), 0) << "a whole block was lost";
        const WholeBlocks whole = wholeBlocks(file);
        ASSERT_GE(whole.count, kept.count);
        torn += whole.end < file.size();
        blocks += whole.count - kept.count;
        kept = whole;

        // The replay shows every whole block's interval, and stops with a
        // word at a torn one.
        const ProgramRun replay =
            runMirador({"--system", path, "--format", "json", "BY", "CPUBUSY", "CYCLE", "1"});
        if (whole.count == 0) continue;  // killed before its first block: no recording yet
        ASSERT_EQ(replay.exitStatus, 0) << replay.err;
        EXPECT_EQ(std::count(replay.out.begin(), replay.out.end(), '\n'), whole.count - 1);
        if (whole.end == file.size()) {
            EXPECT_EQ(replay.err, "");
        } else {
            EXPECT_NE(replay.err.find(" are no whole block"), std::string::npos) << replay.err;
        }
    }
    const long started = churn.stop();
    std::printf("%d kills (seed %u): %d left a torn block, %d whole blocks written, %ld processes "
                "started meanwhile\n", kills, seed, torn, blocks, started);
}

}  // namespace
