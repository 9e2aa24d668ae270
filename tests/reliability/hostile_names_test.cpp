// Processes that name themselves with terminal control sequences, CR, BEL
// and bytes above 127, listed on a real pseudo-terminal: the terminal must
// receive no control sequence but the program's own, and the rows of those
// processes must still be there, with each such byte shown as '?'.
#include "../support/program_run.h"
#include "../support/report_text.h"
#include "screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Names as prctl sets them (at most 15 bytes, which the host's Name column
// shows whole), and how they must be shown: erase and a window title with CR,
// BEL, the one-byte CSI and a byte above 127; and a name that mimics the
// fields that follow it in the kernel's stat line.
const std::string TASK_NAME = "\x1b[2J\a\r\x9b\x1b]0;X\a\xff";
const std::string TASK_NAME_SHOWN = "?[2J????]0;X??";
const std::string STAT_NAME = "x) R 99 (y)";
const std::string STAT_NAME_SHOWN = "x) R 99 (y)";
// A copy of a program under this file name: colour, CR, BEL, the one-byte
// CSI, a window title, UTF-8 and DEL.
const std::string FILE_NAME = "\x1b[31m\r\a\x9b\x1b]2;T\a\xc2\x9b\x7fX";
const std::string FILE_NAME_SHOWN = "?[31m????]2;T????X";
// The burning children yield to every other test running meanwhile.
constexpr int LOWEST_PRIORITY = 19;

[[noreturn]] void burn() {
    volatile unsigned spin = 0;
    for (;;) spin = spin + 1;
}

struct Hostile {
    pid_t pid;
    std::string name;   // as the kernel keeps it
    std::string shown;  // as the listing must show it
};

// Children that burn a processor, so that every report lists them; killed
// and waited for when the test ends.
class HostileChildren {
public:
    HostileChildren() : dir_(temporaryDirectory()) {
        for (const std::string &name : {TASK_NAME, STAT_NAME}) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::setpriority(PRIO_PROCESS, 0, LOWEST_PRIORITY);
                ::prctl(PR_SET_NAME, name.c_str());
                burn();
            }
            children_.push_back({pid, name, name == TASK_NAME ? TASK_NAME_SHOWN : STAT_NAME_SHOWN});
        }
        program_ = dir_ + "/" + FILE_NAME;
        writeFile(program_, readFile("/bin/sh"));
        ::chmod(program_.c_str(), 0755);
        const pid_t copied = ::fork();
        if (copied == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // kept across the exec
            ::setpriority(PRIO_PROCESS, 0, LOWEST_PRIORITY);
            const char *argv[] = {FILE_NAME.c_str(), "-c", "while :; do :; done", nullptr};
            ::execv(program_.c_str(), const_cast<char **>(argv));
            ::_exit(127);
        }
        children_.push_back({copied, FILE_NAME, FILE_NAME_SHOWN});
        // Until each has its name.
        for (int tries = 0; tries < 200 && !allNamed(); ++tries) ::usleep(10'000);
    }
    ~HostileChildren() {
        for (const Hostile &child : children_) {
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, nullptr, 0);
        }
        ::unlink(program_.c_str());
        ::rmdir(dir_.c_str());
    }

    const std::vector<Hostile> &all() const { return children_; }
    pid_t copied() const { return children_.back().pid; }

private:
    bool allNamed() const {
        return std::all_of(children_.begin(), children_.end(), [](const Hostile &child) {
            std::string comm = readFile("/proc/" + std::to_string(child.pid) + "/comm");
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            return comm == child.name.substr(0, 15);
        });
    }

    std::string dir_;
    std::string program_;
    std::vector<Hostile> children_;
};

// The shown row whose PIN is pid.
std::string rowOf(const std::string &shown, pid_t pid) {
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 8 && isRowOf(line, pid))
            return line;
    return {};
}

// The host's Name column: 12 to 26, after a PIN of up to seven digits.
constexpr size_t NAME_COLUMN = 12;
constexpr size_t NAME_WIDTH = 15;

std::string nameOf(const std::string &row) {
    return row.size() > NAME_COLUMN + NAME_WIDTH ? row.substr(NAME_COLUMN, NAME_WIDTH)
                                                 : std::string();
}

// The name as shown, blank-filled to the column's width.
std::string expectedName(const std::string &shown) {
    std::string name = shown.substr(0, NAME_WIDTH);
    name.resize(NAME_WIDTH, ' ');
    return name;
}

TEST(HostileNames, AListingOnATerminalCarriesNoControlSequenceOfTheirs) {
    const HostileChildren children;
    TerminalRun terminal({{"BY", "PROCNAME"}});
    const ProgramRun ended = terminal.finish(30);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_EQ(foreignControl(ended.out), "");

    const std::string shown = shownText(ended.out);
    for (const Hostile &child : children.all()) {
        SCOPED_TRACE(child.shown);
        const std::string row = rowOf(shown, child.pid);
        ASSERT_NE(row, "") << shown;
        EXPECT_EQ(nameOf(row), expectedName(child.shown));
    }
    const std::string copied = rowOf(shown, children.copied());
    // The program file's path ends with the file's name.
    EXPECT_EQ(copied.substr(copied.size() - FILE_NAME_SHOWN.size()), FILE_NAME_SHOWN) << copied;
}

TEST(HostileNames, CycleScreensCarryNoControlSequenceOfTheirs) {
    const HostileChildren children;
    Launch launch({"BY", "CPUBUSY", "CYCLE", "1"});
    launch.terminalColumns = 100;  // the host's rows whole
    TerminalRun terminal(launch);
    ASSERT_TRUE(terminal.waitFor("Total number of processes", 3, 30)) << terminal.received();
    terminal.type(3);
    const ProgramRun ended = terminal.finish(30);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_EQ(foreignControl(ended.out), "");

    std::string fault;
    const std::vector<Screen> screens = busyScreens(ended.out, 1, fault);
    EXPECT_EQ(fault, "");
    ASSERT_GE(screens.size(), 3u);
    // Each burns, so the screens after the first one show it.
    for (const Hostile &child : children.all()) {
        SCOPED_TRACE(child.shown);
        const BusyRow *found = nullptr;
        for (const Screen &screen : screens)
            for (const BusyRow &row : screen.rows)
                if (row.pin == child.pid) found = &row;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(nameOf(found->text), expectedName(child.shown));
    }
}

}  // namespace
