// A replay that steps through a recorded day under a shell's job control:
// started in the background, stopped by Ctrl-Z and brought back by fg, it
// takes the terminal only while it is the foreground job.
#include "recorded_day.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace recorded_day;

namespace {

// The modes a shell's line editor sets while it reads a command line.
termios singleKeys(const termios &modes) {
    termios editor = modes;
    editor.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    return editor;
}

// A shell's job control in miniature: the replay runs as the foreground job
// of a session of its own, whose leader waits for it as a shell does, so
// that Ctrl-Z stops it (the terminal taken back by the leader) and fg gives
// it the terminal again and continues it. A job started in the background
// (as `&` starts it) runs while the leader keeps the terminal in its line
// editor's modes (no canonical lines, no echo), until fg: then the leader
// gives the terminal its own modes back and the job the terminal.
class Job {
public:
    explicit Job(const std::vector<std::string> &words, bool background = false) {
        winsize size{24, 100, 0, 0};
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
        ::tcgetattr(slave_, &atStart_);
        int report[2], control[2];
        if (::pipe(report) != 0 || ::pipe(control) != 0) std::abort();
        std::vector<std::string> argv = {MIRADOR_BINARY};
        argv.insert(argv.end(), words.begin(), words.end());
        std::vector<char *> args;
        for (std::string &word : argv) args.push_back(word.data());
        args.push_back(nullptr);
        leader_ = ::fork();
        if (leader_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::signal(SIGTTOU, SIG_IGN);
            if (background) {
                const termios editor = singleKeys(atStart_);
                ::tcsetattr(slave_, TCSANOW, &editor);
            }
            const pid_t job = ::fork();
            if (job == 0) {
                ::setpgid(0, 0);
                if (!background) ::tcsetpgrp(slave_, ::getpid());
                ::signal(SIGTTOU, SIG_DFL);
                ::dup2(slave_, STDIN_FILENO);
                ::dup2(slave_, STDOUT_FILENO);
                ::setenv("TERM", "xterm", 1);
                ::execv(args[0], args.data());
                ::_exit(127);
            }
            ::setpgid(job, job);
            if (background) {
                char word = 0;
                if (::read(control[0], &word, 1) != 1) ::_exit(125);
                ::tcsetattr(slave_, TCSANOW, &atStart_);
            }
            ::tcsetpgrp(slave_, job);
            if (background) ::kill(-job, SIGCONT);
            for (;;) {
                int status = 0;
                if (::waitpid(job, &status, WUNTRACED) != job) ::_exit(126);
                if (!WIFSTOPPED(status))
                    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                ::tcsetpgrp(slave_, ::getpgrp());
                char word = 'S';
                if (::write(report[1], &word, 1) != 1 || ::read(control[0], &word, 1) != 1)
                    ::_exit(125);
                ::tcsetpgrp(slave_, job);
                ::kill(-job, SIGCONT);
            }
        }
        ::close(report[1]);
        ::close(control[0]);
        report_ = report[0];
        control_ = control[1];
    }
    ~Job() {
        if (leader_ > 0) {
            ::kill(leader_, SIGKILL);
            ::waitpid(leader_, nullptr, 0);
        }
        for (const int fd : {master_, slave_, report_, control_}) ::close(fd);
    }

    void type(char key) {
        if (::write(master_, &key, 1) != 1) std::abort();
    }
    // Reads the terminal until text has come times times; false after 60 s.
    bool waitFor(const std::string &text, size_t times) {
        for (int round = 0; round < 1200 && occurrences(received_, text) < times; ++round)
            readFor(50);
        return occurrences(received_, text) >= times;
    }
    // Whether the job stopped (the leader says so), reading the terminal
    // meanwhile.
    bool stopped() {
        for (int round = 0; round < 1200; ++round) {
            pollfd ready{report_, POLLIN, 0};
            if (::poll(&ready, 1, 0) == 1) {
                char word = 0;
                return ::read(report_, &word, 1) == 1 && word == 'S';
            }
            readFor(50);
        }
        return false;
    }
    void foreground() {
        const char word = 'F';
        if (::write(control_, &word, 1) != 1) std::abort();
    }
    // The job's exit status as the leader passes it on (128 + a signal).
    int finish() {
        int status = -1;
        for (int round = 0; round < 1200; ++round) {
            if (::waitpid(leader_, &status, WNOHANG) == leader_) {
                leader_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            readFor(50);
        }
        return -1;
    }
    termios modes() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }
    const termios &modesAtStart() const { return atStart_; }
    const std::string &received() const { return received_; }

private:
    void readFor(int milliseconds) {
        pollfd ready{master_, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) != 1) return;
        char buffer[65536];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got > 0) received_.append(buffer, static_cast<size_t>(got));
    }

    int master_ = -1, slave_ = -1, report_ = -1, control_ = -1;
    pid_t leader_ = -1;
    termios atStart_{};
    std::string received_;
};

// A replay started in the background leaves the terminal's modes to the
// shell's line editor, which holds them then, and takes them at fg: at q
// the terminal is as the shell had it when it gave the terminal away.
TEST_F(RecordedDay, AReplayStartedInTheBackgroundTakesTheTerminalAtFg) {
    std::vector<std::string> words = {"--system", recording};
    words.insert(words.end(), COMMAND.begin(), COMMAND.end());
    Job job(words, true);
    ASSERT_TRUE(job.waitFor(placeOf(1), 1));
    job.foreground();
    ASSERT_TRUE(job.waitFor(placeOf(1), 2));
    EXPECT_EQ(job.modes().c_lflag & (ICANON | ECHO), 0u);
    job.type(' ');
    ASSERT_TRUE(job.waitFor(placeOf(2), 1));
    job.type('q');
    EXPECT_EQ(job.finish(), 0);
    EXPECT_TRUE(sameModes(job.modes(), job.modesAtStart())) << "modes changed";
}

TEST_F(RecordedDay, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    std::vector<std::string> words = {"--system", recording};
    words.insert(words.end(), COMMAND.begin(), COMMAND.end());
    Job job(words);
    ASSERT_TRUE(job.waitFor(placeOf(1), 1));
    job.type(' ');
    ASSERT_TRUE(job.waitFor(placeOf(2), 1));

    job.type('\x1a');  // Ctrl-Z
    ASSERT_TRUE(job.stopped());
    EXPECT_TRUE(sameModes(job.modes(), job.modesAtStart())) << "modes changed while stopped";
    // The leader's word comes through a pipe, the job's last bytes through
    // the terminal, which passes them on in its own time.
    EXPECT_TRUE(job.waitFor(std::string(ALTERNATE_OFF), 1));
    EXPECT_EQ(occurrences(job.received(), std::string(ALTERNATE_OFF)), 1u);

    // fg: the same screen again, the keys read one at a time again.
    job.foreground();
    ASSERT_TRUE(job.waitFor(placeOf(2), 2));
    EXPECT_EQ(occurrences(job.received(), std::string(ALTERNATE_ON)), 2u);
    EXPECT_EQ(job.modes().c_lflag & (ICANON | ECHO), 0u);
    job.type(' ');
    ASSERT_TRUE(job.waitFor(placeOf(3), 1));

    job.type('q');
    EXPECT_EQ(job.finish(), 0);
    EXPECT_TRUE(sameModes(job.modes(), job.modesAtStart())) << "modes changed";
}

}  // namespace
