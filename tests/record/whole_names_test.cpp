// Names of this machine that a system file would read as a node and what
// follows it ("\foo", "\a.b"): a recording of the host, one-shot or cycle,
// replays each of them as the recorded run showed it, in the Name and the
// Program File Name columns, and a replay's --name finds them whole.
#include "live_run.h"
#include "tests/support/program_run.h"
#include "tests/support/report_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string HOST_NAMES[] = {"\\foo", "\\", "\\a.b", "a\\b", "x.y", "\\N.$X.Y"};

// An idle child of the test that has taken its name before the constructor
// returns: as its command name (prctl), or as the first word of its command
// line (an exec of sleep with that argv[0]), which is the program file that
// another user is shown where the executable's path is hidden from them.
class NamedChild {
public:
    enum How {
        commandName,  // renamed by prctl
        firstWord,    // an exec whose argv[0] is the name
    };

    NamedChild(const std::string &name, How how) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (how == firstWord) {
                ::execl("/bin/sleep", name.c_str(), "100000", nullptr);
                ::_exit(127);
            }
            ::prctl(PR_SET_NAME, name.c_str());
            (void)!::write(ready[1], "r", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        // One byte once renamed; the end of the pipe once the exec is done.
        char byte;
        while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
    }
    ~NamedChild() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    NamedChild(const NamedChild &) = delete;
    NamedChild &operator=(const NamedChild &) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// A child of each name, of each kind.
struct Children {
    Children() {
        for (const std::string &name : HOST_NAMES) {
            renamed.push_back(std::make_unique<NamedChild>(name, NamedChild::commandName));
            execed.push_back(std::make_unique<NamedChild>(name, NamedChild::firstWord));
        }
    }
    std::string pins() const {
        std::string list;
        for (const auto *kind : {&renamed, &execed})
            for (const auto &child : *kind) list += (list.empty() ? "" : ",") + std::to_string(child->pid());
        return list;
    }
    std::vector<std::unique_ptr<NamedChild>> renamed, execed;
};

// The pattern that matches name alone: a backslash before each byte that
// a wildcard reads otherwise.
std::string literalPattern(const std::string &name) {
    std::string pattern;
    for (const char c : name) {
        if (c == '\\' || c == '*' || c == '?' || c == '[') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// The text that follows the PIN in row, from its first non-blank byte.
std::string afterPin(const std::string &row, pid_t pid) {
    const std::string pin = "," + std::to_string(pid);
    const std::string rest = row.substr(row.find(pin) + pin.size());
    return rest.substr(rest.find_first_not_of(' '));
}

std::set<pid_t> pinsOfRows(const std::string &report, const Children &children) {
    std::set<pid_t> found;
    for (const auto *kind : {&children.renamed, &children.execed})
        for (const auto &child : *kind)
            if (!rowsOf(report, child->pid()).empty()) found.insert(child->pid());
    return found;
}

TEST(WholeNames, AHostListingReplaysEveryNameAsRecorded) {
    const Children children;
    const std::string dir = temporaryDirectory();
    ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
    const struct {
        const char *who;
        bool otherUser;
    } runs[] = {{"this user", false}, {"another user, who sees each first word", true}};
    for (const auto &run : runs) {
        SCOPED_TRACE(run.who);
        if (run.otherUser && ::geteuid() != 0) continue;  // only root runs as another user
        const std::string path = dir + (run.otherUser ? "/other.sys" : "/own.sys");
        Launch recording({"--record", path, "--pid", children.pins()});
        recording.otherUser = run.otherUser;
        const ProgramRun recorded = runMirador(recording);
        ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
        EXPECT_NE(readFile(path).find("\nnames whole\n"), std::string::npos);
        for (size_t i = 0; i < std::size(HOST_NAMES); ++i) {
            const std::vector<std::string> rows = rowsOf(recorded.out, children.renamed[i]->pid());
            ASSERT_EQ(rows.size(), 1u) << recorded.out;
            EXPECT_TRUE(afterPin(rows[0], children.renamed[i]->pid()).starts_with(HOST_NAMES[i]))
                << rows[0];
        }

        const ProgramRun replayed = runMirador({"--system", path, "--pid", children.pins()});
        ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
        EXPECT_EQ(replayed.out, recorded.out);
        // A recording of the replay says the same of its names.
        const std::string again = path + ".again";
        const ProgramRun rerecorded = runMirador({"--system", path, "--record", again});
        ASSERT_EQ(rerecorded.exitStatus, 0) << rerecorded.err;
        EXPECT_EQ(runMirador({"--system", again, "--pid", children.pins()}).out, recorded.out);

        for (size_t i = 0; i < std::size(HOST_NAMES); ++i) {
            SCOPED_TRACE(HOST_NAMES[i]);
            const ProgramRun found =
                runMirador({"--system", path, "--name", literalPattern(HOST_NAMES[i])});
            ASSERT_EQ(found.exitStatus, 0) << found.err;
            std::set<pid_t> expected = {children.renamed[i]->pid()};
            const pid_t execed = children.execed[i]->pid();
            // This user sees the exec'd child's executable, sleep.
            if (run.otherUser) expected.insert(execed);
            EXPECT_EQ(pinsOfRows(found.out, children), expected) << found.out;
            for (const pid_t pid : expected)
                EXPECT_EQ(rowsOf(found.out, pid), rowsOf(recorded.out, pid));
        }
    }
}

// A cycle's recording says so in its header, and every report replays.
TEST(WholeNames, AHostCycleReplaysEveryReportAsRecorded) {
    const Children children;
    const std::string dir = temporaryDirectory();
    const std::string recording = dir + "/cycle.sys";
    auto words = [&](const std::string &out) {
        return std::vector<std::string>{"--pid", children.pins(), "--out", out,
                                        "BY", "CPUTIME", "CYCLE", "1"};
    };
    std::vector<std::string> recordWords = words(dir + "/recorded.out");
    recordWords.insert(recordWords.begin(), {"--record", recording});
    LiveRun live{Launch(recordWords)};
    const std::string reportEnd = "Total number of processes: ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (occurrences(readFile(dir + "/recorded.out"), reportEnd) < 2 &&
           std::chrono::steady_clock::now() < deadline)
        ::usleep(100'000);
    ::kill(live.pid(), SIGTERM);
    const ProgramRun stopped = live.finish();
    EXPECT_EQ(stopped.signal, SIGTERM) << stopped.err;
    const std::string recorded = readFile(dir + "/recorded.out");
    ASSERT_GE(occurrences(recorded, reportEnd), 2u);
    for (size_t i = 0; i < std::size(HOST_NAMES); ++i) {
        const pid_t pid = children.renamed[i]->pid();
        const std::vector<std::string> rows = rowsOf(recorded, pid);
        ASSERT_FALSE(rows.empty()) << recorded;
        EXPECT_TRUE(afterPin(rows[0], pid).starts_with(HOST_NAMES[i])) << rows[0];
    }
    EXPECT_NE(readFile(recording).find("\nnames whole\n"), std::string::npos);

    std::vector<std::string> replayWords = words(dir + "/replayed.out");
    replayWords.insert(replayWords.begin(), {"--system", recording});
    const ProgramRun replay = runMirador(Launch(replayWords));
    ASSERT_EQ(replay.exitStatus, 0) << replay.err;
    // A stop that came between a pass's block and its report leaves the
    // replay one report more.
    const std::string replayed = readFile(dir + "/replayed.out");
    EXPECT_TRUE(replayed.starts_with(recorded)) << replayed << "\n----\n"
                                                << recorded;
    EXPECT_LE(occurrences(replayed.substr(std::min(recorded.size(), replayed.size())), reportEnd),
              1u);
}

}  // namespace
