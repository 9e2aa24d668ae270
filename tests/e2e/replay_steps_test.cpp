// A recorded day looked at on a pseudo-terminal, one interval at a time:
// every key shows the screen of the interval it asks for, as the recorded
// run showed it, and every way the run ends leaves the terminal's modes as
// they were.
#include "../support/program_run.h"
#include "../support/screen_model.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>

namespace {

// A day at 5 minutes: 288 intervals. Processes come and go, so that the
// screens differ: one at night, an alarm at 03:10, more busy processes
// than a screen holds in the afternoon.
constexpr std::string_view DAY = R"(node \DAY
clock "2026-03-28 00:00:00" +01:00
terminal T
break 86400
process cpu=0 pin=5 name=$BURN busy=99.5 cputime=100
process cpu=0 pin=7 name=$IDLE cputime=3
process cpu=1 pin=9 name=$NIGHT busy=40 until=21600
process cpu=2 pin=11 name=$ALARM busy=250 from=11000 until=12500
process cpu=3 pin=30 name=$LATE busy=12.3456 from=80000
processes 25 cpu=* pin=200 name=$W busy=3 from=30000 until=60000
)";
constexpr int INTERVALS = 288;
constexpr int CYCLE_SECONDS = 300;
const std::vector<std::string> COMMAND = {"BY", "CPUBUSY", "CYCLE", "300"};

constexpr std::string_view ALTERNATE_ON = "\x1b[?1049h";
constexpr std::string_view ALTERNATE_OFF = "\x1b[?1049l";

// The lines that hold text, as they stand on a screen.
std::vector<std::string> textLines(const ScreenModel &screen) {
    std::vector<std::string> text;
    for (const std::string &line : screen.lines())
        if (!line.empty()) text.push_back(line);
    return text;
}

// Each screen of a run on a terminal of the file, by interval (the first
// screen, of the run's first pass, is 0): the lines that hold text, as the
// program wrote them (its terminal is sent the bytes and nothing else, so
// a line written over a longer one would leave the longer one's end).
std::vector<std::vector<std::string>> liveScreens(const std::string &out) {
    std::vector<std::vector<std::string>> screens;
    size_t at = out.find("\x1bH\x1bI\x1bH");
    if (at == std::string::npos) return screens;
    at += 6;
    while (at < out.size()) {
        const size_t end = std::min(out.find("\x1bH", at), out.size());
        std::vector<std::string> lines;
        for (size_t line = at; line < end;) {
            const size_t lineEnd = std::min(out.find("\r\n", line), end);
            std::string text = out.substr(line, lineEnd - line);
            if (text.rfind("\x1bo", 0) == 0) text.erase(0, 2);
            text.resize(text.find_last_not_of(' ') + 1);
            if (!text.empty()) lines.push_back(text);
            line = lineEnd + 2;
        }
        screens.push_back(lines);
        at = end + 2;
    }
    return screens;
}

// "hh:mm:ss  k/n" for interval k of a replay of the day from its pass first.
std::string placeOf(int interval, int first = 0) {
    const int seconds = (first + interval) * CYCLE_SECONDS;
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d  %d/%d", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60, interval, INTERVALS - first);
    return text;
}

struct RecordedDay : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string recording = dir + "/day.sys";
    std::vector<std::vector<std::string>> live;

    void SetUp() override {
        writeFile(dir + "/node.sys", DAY);
        std::vector<std::string> words = {"--system", dir + "/node.sys", "--record", recording,
                                          "--out", "T"};
        words.insert(words.end(), COMMAND.begin(), COMMAND.end());
        const ProgramRun run = runMirador(Launch(words));
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        live = liveScreens(run.out);
        ASSERT_EQ(live.size(), static_cast<size_t>(INTERVALS + 1));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    Launch replay(std::vector<std::string> options = {}) const {
        std::vector<std::string> words = {"--system", recording};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), COMMAND.begin(), COMMAND.end());
        Launch launch(words);
        launch.terminalLines = 24;  // the rows of the simulated terminal's screens
        launch.terminalColumns = 100;  // the footer and its place, whole
        return launch;
    }
};

// Reads the replay's screens as the keys bring them.
class Viewer {
public:
    explicit Viewer(TerminalRun &terminal) : terminal_(terminal), screen_(24, 100) {}

    // Types keys and waits until the screen of the place is shown.
    bool step(std::string_view keys, const std::string &place) {
        const size_t before = occurrences(terminal_.received(), place);
        for (const char key : keys) terminal_.type(key);
        if (!terminal_.waitFor(place, before + 1, 60)) return false;
        // The screen is drawn in one go after the key; its footer is last.
        screen_.replay(std::string_view(terminal_.received()).substr(replayed_));
        replayed_ = terminal_.received().size();
        return true;
    }

    // The screen as it stands, its footer without the place.
    std::vector<std::string> shown(const std::string &place) const {
        std::vector<std::string> lines = textLines(screen_);
        if (lines.empty()) return lines;
        std::string &footer = lines.back();
        if (footer.size() >= place.size() &&
            footer.compare(footer.size() - place.size(), place.size(), place) == 0) {
            footer.resize(footer.size() - place.size());
            footer.resize(footer.find_last_not_of(' ') + 1);
        }
        return lines;
    }

private:
    TerminalRun &terminal_;
    ScreenModel screen_;
    size_t replayed_ = 0;
};

TEST_F(RecordedDay, EachKeyShowsItsIntervalAsTheRecordedRunShowedIt) {
    TerminalRun terminal(replay());
    Viewer viewer(terminal);
    const struct {
        const char *key;
        std::string_view bytes;
        int interval;
    } steps[] = {
        {"the first screen", "", 1},
        {"Space", " ", 2},
        {"Right", "\x1b[C", 3},
        {"t", "t", 4},
        {"j", "j", 5},
        {"Left", "\x1b[D", 4},
        {"T", "T", 3},
        {"k", "k", 2},
        {"End", "\x1b[F", INTERVALS},
        {"Left at the end", "\x1b[D", INTERVALS - 1},
        {"Home", "\x1b[H", 1},
        {"End, SS3", "\x1bOF", INTERVALS},
        {"r", "r", 1},
        {"End, VT", "\x1b[4~", INTERVALS},
        {"Home, VT", "\x1b[1~", 1},
        {"b and a time of day", "b03:12\r", 39},       // 03:10 to 03:15
        {"Right at the alarm", "\x1b[C", 40},
        {"b and seconds", "b03:10:00\r", 39},          // the interval from 03:10
        {"b and a date", "b2026-03-28 12:00\r", 145},  // the one from noon
        {"k in the afternoon", "k", 144},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.key);
        const std::string place = placeOf(step.interval);
        ASSERT_TRUE(viewer.step(step.bytes, place)) << "no screen for " << place;
        EXPECT_EQ(viewer.shown(place), live[static_cast<size_t>(step.interval)]);
    }
    terminal.type('q');
    const ProgramRun ended = terminal.finish(30);
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
}

// --from starts there; the steps stay within the range replayed.
TEST_F(RecordedDay, FromStartsAtTheIntervalAfterIt) {
    TerminalRun terminal(replay({"--from", "03:10"}));
    Viewer viewer(terminal);
    const int first = 38;  // the pass at 03:10
    ASSERT_TRUE(viewer.step("", placeOf(1, first)));
    EXPECT_EQ(viewer.shown(placeOf(1, first)), live[39]);
    ASSERT_TRUE(viewer.step(" ", placeOf(2, first)));
    EXPECT_EQ(viewer.shown(placeOf(2, first)), live[40]);
    terminal.type('q');
    EXPECT_EQ(terminal.finish(30).exitStatus, 0);
}

}  // namespace

namespace {

bool sameModes(const termios &a, const termios &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The modes a shell's line editor sets while it reads a command line.
termios singleKeys(const termios &modes) {
    termios editor = modes;
    editor.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    return editor;
}

// Every way a replay that steps ends gives the terminal back its modes, and
// the shell's screen where the terminal still takes bytes.
TEST_F(RecordedDay, EveryEndingGivesTheTerminalBack) {
    const struct {
        const char *name;
        void (*end)(TerminalRun &);
        int status;  // -1: by the signal
        int signal;
        bool screenBack;  // the terminal still takes the bytes that leave its alternate screen
        bool hangupIgnored = false;
        // A terminal that has hung up has no modes left to read (every call
        // on it fails): the run only has to end as it should.
        bool hungUp = false;
        // Not the terminal of the program's session: its hang-up comes
        // without the kernel's SIGHUP, as it may come before it.
        bool foreignTerminal = false;
    } endings[] = {
        {"q", [](TerminalRun &t) { t.type('q'); }, 0, 0, true},
        {"Ctrl-C", [](TerminalRun &t) { t.type('\x03'); }, 0, 0, true},
        {"SIGINT", [](TerminalRun &t) { t.signal(SIGINT); }, 0, 0, true},
        {"SIGTERM", [](TerminalRun &t) { t.signal(SIGTERM); }, -1, SIGTERM, true},
        {"SIGHUP", [](TerminalRun &t) { t.signal(SIGHUP); }, -1, SIGHUP, true},
        {"a hang-up", [](TerminalRun &t) { t.hangUp(); }, -1, SIGHUP, false, false, true},
        {"a hang-up under nohup", [](TerminalRun &t) { t.hangUp(); }, 0, 0, false, true, true},
        {"a hang-up seen before SIGHUP", [](TerminalRun &t) { t.hangUp(); }, -1, SIGHUP, false,
         false, true, true},
        {"the same under nohup", [](TerminalRun &t) { t.hangUp(); }, 0, 0, false, true, true,
         true},
        // Held by Ctrl-S, a screen cannot be written; once Break is
        // waiting the write gives up, and the program ends.
        {"a write that fails",
         [](TerminalRun &t) {
             t.type(static_cast<char>(t.modesAtStart().c_cc[VSTOP]));
             t.type(' ');
             t.signal(SIGINT);
         },
         0, 0, false},
    };
    for (const auto &ending : endings) {
        SCOPED_TRACE(ending.name);
        Launch launch = replay();
        launch.ignoreHangup = ending.hangupIgnored;
        launch.controllingTerminal = !ending.foreignTerminal;
        TerminalRun terminal(launch);
        ASSERT_TRUE(terminal.waitFor(placeOf(1), 1, 60));
        EXPECT_FALSE(sameModes(terminal.modes(), terminal.modesAtStart()));
        ending.end(terminal);
        const ProgramRun ended = terminal.finish(30);
        ASSERT_TRUE(ended.ended);
        EXPECT_EQ(ended.exitStatus, ending.status);
        EXPECT_EQ(ended.signal, ending.signal);
        EXPECT_EQ(ended.err, "");
        if (!ending.hungUp) {
            EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesAtStart())) << "modes changed";
        }
        EXPECT_EQ(occurrences(ended.out, std::string(ALTERNATE_ON)), 1u);
        if (ending.screenBack) {
            EXPECT_EQ(occurrences(ended.out, std::string(ALTERNATE_OFF)), 1u);
        }
    }
}

// A terminal that cannot draw gets plain screens, one a key, with no
// control sequence, and its modes back at the end.
TEST_F(RecordedDay, APlainTerminalGetsOnePlainScreenAKey) {
    Launch launch = replay();
    launch.environment = {"TERM=dumb"};
    TerminalRun terminal(launch);
    ASSERT_TRUE(terminal.waitFor(placeOf(1), 1, 60));
    terminal.type(' ');
    ASSERT_TRUE(terminal.waitFor(placeOf(2), 1, 60));
    terminal.type('q');
    const ProgramRun ended = terminal.finish(30);
    EXPECT_EQ(ended.exitStatus, 0);
    EXPECT_EQ(ended.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(occurrences(ended.out, "Mirador (103)"), 2u);
    EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesAtStart()));
}

// Only a replay that steps changes the terminal: a listing of the same
// recording, and a live cycle, leave its modes alone.
TEST_F(RecordedDay, OnlyAReplayThatStepsTakesTheTerminal) {
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"--system", recording, "BY", "PROCNAME"},
          std::vector<std::string>{"--system", dir + "/node.sys", "BY", "CPUBUSY", "CYCLE", "300"}}) {
        SCOPED_TRACE(words[1]);
        TerminalRun terminal{Launch(words)};
        const ProgramRun ended = terminal.finish(60);
        EXPECT_EQ(ended.exitStatus, 0) << ended.err;
        EXPECT_EQ(ended.out.find(ALTERNATE_ON), std::string::npos);
        EXPECT_TRUE(sameModes(terminal.modes(), terminal.modesAtStart()));
    }
}

}  // namespace

namespace {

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

namespace {

// A resized window shows the same interval again, at its new size, on a
// cleared screen.
TEST_F(RecordedDay, AResizedWindowShowsTheScreenAgainAtItsSize) {
    TerminalRun terminal(replay());
    ASSERT_TRUE(terminal.waitFor(placeOf(1), 1, 60));
    for (const char key : std::string_view("b12:00\r")) terminal.type(key);
    ASSERT_TRUE(terminal.waitFor(placeOf(145), 1, 60));
    const size_t rowsBefore = live[145].size() - 3;  // header, headings, footer
    ASSERT_EQ(rowsBefore, 21u);                       // the most 24 lines hold

    terminal.resize(40, 100);
    ASSERT_TRUE(terminal.waitFor(placeOf(145), 2, 60));
    ScreenModel screen(40, 100);
    screen.replay(terminal.received());
    const std::vector<std::string> lines = textLines(screen);
    EXPECT_EQ(screen.scrolled(), 0);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_GT(lines.size() - 3, rowsBefore);  // every busy process of the interval
    EXPECT_EQ(lines.front(), live[145].front());
    EXPECT_NE(lines.back().find(placeOf(145)), std::string::npos);
    terminal.type('q');
    EXPECT_EQ(terminal.finish(30).exitStatus, 0);
}

}  // namespace

namespace {

// A cycle of twice the recorded interval steps two recorded intervals at a
// time, each screen the one that cycle showed on the simulated system.
TEST_F(RecordedDay, ACycleOfTwiceTheIntervalStepsTwoIntervalsAtATime) {
    const std::string halves = dir + "/halves.sys";
    const ProgramRun recorded = runMirador(Launch({"--system", dir + "/node.sys", "--record",
                                                   halves, "--out", "T", "BY", "CPUBUSY",
                                                   "CYCLE", "150"}));
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;

    Launch launch = replay();
    launch.arguments[1] = halves;
    TerminalRun terminal(launch);
    Viewer viewer(terminal);
    for (const auto &[keys, interval] : std::vector<std::pair<std::string, int>>{
             {"", 1}, {" ", 2}, {"b03:12\r", 39}, {"k", 38}, {"\x1b[F", INTERVALS}}) {
        SCOPED_TRACE(interval);
        ASSERT_TRUE(viewer.step(keys, placeOf(interval)));
        EXPECT_EQ(viewer.shown(placeOf(interval)), live[static_cast<size_t>(interval)]);
    }
    terminal.type('q');
    EXPECT_EQ(terminal.finish(30).exitStatus, 0);
}

}  // namespace
