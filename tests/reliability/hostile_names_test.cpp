// Processes that name themselves with terminal control sequences, CR, BEL
// and bytes above 127, listed on a real pseudo-terminal: the terminal must
// receive no control sequence but the program's own, and the rows of those
// processes must still be there, with each such byte shown as '?'.
#include "launch.h"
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

// As prctl sets it: at most 15 bytes; the Name column shows the first 7.
const std::string TASK_NAME = "\x1b[2J\a\r\x9b\x1b]0;X\a\xff";
const std::string TASK_NAME_SHOWN = "?[2J???";
// A copy of a program under this file name: erase, colour, a window title,
// CR, BEL, the one-byte CSI, UTF-8 and DEL.
const std::string FILE_NAME = "\x1b[31m\r\a\x9b\x1b]2;T\a\xc2\x9b\x7fX";
const std::string FILE_NAME_SHOWN = "?[31m????]2;T????X";
// The burning children yield to every other test running meanwhile.
constexpr int LOWEST_PRIORITY = 19;

[[noreturn]] void burn() {
    volatile unsigned spin = 0;
    for (;;) spin = spin + 1;
}

// Children that burn a processor, so that every report lists them; killed
// and waited for when the test ends.
class HostileChildren {
public:
    HostileChildren() : dir_(temporaryDirectory()) {
        named_ = ::fork();
        if (named_ == 0) {
            ::setpriority(PRIO_PROCESS, 0, LOWEST_PRIORITY);
            ::prctl(PR_SET_NAME, TASK_NAME.c_str());
            burn();
        }
        program_ = dir_ + "/" + FILE_NAME;
        writeFile(program_, readFile("/bin/sh"));
        ::chmod(program_.c_str(), 0755);
        copied_ = ::fork();
        if (copied_ == 0) {
            ::setpriority(PRIO_PROCESS, 0, LOWEST_PRIORITY);
            const char *argv[] = {FILE_NAME.c_str(), "-c", "while :; do :; done", nullptr};
            ::execv(program_.c_str(), const_cast<char **>(argv));
            ::_exit(127);
        }
        // Until both have their names.
        for (int tries = 0; tries < 200 && !(named(named_, TASK_NAME) && named(copied_, FILE_NAME));
             ++tries)
            ::usleep(10'000);
    }
    ~HostileChildren() {
        for (const pid_t pid : {named_, copied_}) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::unlink(program_.c_str());
        ::rmdir(dir_.c_str());
    }

    pid_t named() const { return named_; }
    pid_t copied() const { return copied_; }

private:
    static bool named(pid_t pid, const std::string &name) {
        std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        return comm == name.substr(0, 15);
    }

    std::string dir_;
    std::string program_;
    pid_t named_ = -1;
    pid_t copied_ = -1;
};

// The shown row whose PIN is pid.
std::string rowOf(const std::string &shown, pid_t pid) {
    std::istringstream lines(shown);
    const std::string pin = "," + std::to_string(pid);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 8 && line.compare(3, pin.size(), pin) == 0 &&
            !std::isdigit(static_cast<unsigned char>(line[3 + pin.size()])))
            return line;
    return {};
}

// The Name column runs from right after the PIN's digits (column 8 at the
// latest) to column 14.
size_t nameColumn(pid_t pid) { return std::max<size_t>(8, 4 + std::to_string(pid).size()); }

std::string nameOf(const std::string &row, pid_t pid) {
    return row.size() > 14 ? row.substr(nameColumn(pid), 15 - nameColumn(pid)) : std::string();
}

std::string expectedName(const std::string &shown, pid_t pid) {
    return shown.substr(0, 15 - nameColumn(pid));
}

TEST(HostileNames, AListingOnATerminalCarriesNoControlSequenceOfTheirs) {
    const HostileChildren children;
    TerminalRun terminal({{"BY", "PROCNAME"}});
    const Ended ended = terminal.finish(30);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_EQ(foreignControl(ended.out), "");

    const std::string shown = shownText(ended.out);
    const std::string named = rowOf(shown, children.named());
    ASSERT_NE(named, "") << shown;
    EXPECT_EQ(nameOf(named, children.named()), expectedName(TASK_NAME_SHOWN, children.named()));
    const std::string copied = rowOf(shown, children.copied());
    ASSERT_NE(copied, "") << shown;
    EXPECT_EQ(nameOf(copied, children.copied()), expectedName(FILE_NAME_SHOWN, children.copied()));
    // The program file's path ends with the file's name.
    EXPECT_EQ(copied.substr(copied.size() - FILE_NAME_SHOWN.size()), FILE_NAME_SHOWN) << copied;
}

TEST(HostileNames, CycleScreensCarryNoControlSequenceOfTheirs) {
    const HostileChildren children;
    TerminalRun terminal({{"BY", "CPUBUSY", "CYCLE", "1"}});
    ASSERT_TRUE(terminal.waitFor("Total number of processes", 3, 30)) << terminal.received();
    terminal.type(3);
    const Ended ended = terminal.finish(30);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_EQ(foreignControl(ended.out), "");

    std::string fault;
    const std::vector<Screen> screens = busyScreens(ended.out, 1, fault);
    EXPECT_EQ(fault, "");
    ASSERT_GE(screens.size(), 3u);
    // Each burns a whole processor, so the later screens show both.
    const Screen &last = screens.back();
    for (const pid_t pid : {children.named(), children.copied()}) {
        const auto row = std::find_if(last.rows.begin(), last.rows.end(),
                                      [&](const BusyRow &r) { return r.pin == pid; });
        ASSERT_NE(row, last.rows.end()) << "PIN " << pid;
        EXPECT_EQ(nameOf(row->text, pid),
                  expectedName(pid == children.named() ? TASK_NAME_SHOWN : FILE_NAME_SHOWN, pid));
    }
}

}  // namespace
