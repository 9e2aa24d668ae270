// The host terminal of a replay, on a pseudo-terminal of the test's own:
// when it takes the terminal and how it gives it back, the screens it holds
// back, the footer's place, and the requests that keys make.
#include "platform/host/replay_terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

using platform::StepRequest;
using platform::host::ReplayTerminal;
using platform::host::TerminalFile;
using platform::host::TerminalKind;

constexpr std::string_view ALTERNATE_ON = "\x1b[?1049h";
constexpr std::string_view ALTERNATE_OFF = "\x1b[?1049l";
// The kernel's line editing and echo. The tests expect both off while the replay steps, so that a
// key arrives without Enter and is not printed, and the former modes back afterwards.
constexpr tcflag_t KEY_MODES = ICANON | ECHO;

// Stands in for the person at the terminal: type() writes keys to the master end, take() reads
// there what the ReplayTerminal wrote, and slave stays open to look at the modes. A test calls
// open() first, since the other helpers use its descriptors or its terminal.
struct Pty : ::testing::Test {
    int master = -1, slave = -1;
    std::unique_ptr<ReplayTerminal> terminal;
    std::string received;

    void open(TerminalKind kind, unsigned short columns = 80) {
        winsize size{24, columns, 0, 0};
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
        // The slave is opened a second time because O_NONBLOCK belongs to the open file: set on a
        // dup, it would make slave and the output non-blocking too. O_NOCTTY keeps the pty from
        // becoming the test's controlling terminal.
        const int fd = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        terminal = std::make_unique<ReplayTerminal>(
            std::make_unique<TerminalFile>(::dup(slave), true, kind), fd, kind);
    }
    void TearDown() override {
        // Destroyed first, while slave is still open.
        terminal.reset();
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }

    // Modes belong to the device, not to a descriptor, so slave shows what the terminal changed
    // through its own.
    tcflag_t localModes() const {
        termios now{};
        ::tcgetattr(slave, &now);
        return now.c_lflag;
    }
    // What reached the terminal since the last call.
    std::string take() {
        char buffer[4096];
        for (;;) {
            pollfd ready{master, POLLIN, 0};
            // 50 ms without output counts as the end of it; there is no other mark to wait for.
            if (::poll(&ready, 1, 50) <= 0) break;
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, static_cast<size_t>(got));
        }
        return std::exchange(received, {});
    }
    void type(std::string_view keys) {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    void line(std::string_view text) {
        terminal->writeLine(text.data(), static_cast<int16_t>(text.size()));
    }
    void control(std::string_view bytes) {
        terminal->writeControl(bytes.data(), static_cast<int16_t>(bytes.size()));
    }
    // A screen as the program sends it, after asking the window's size.
    void screen(std::string_view row, std::string_view footer) {
        int16_t lines = 0, columns = 0;
        bool resized = false;
        terminal->windowSize(lines, columns, resized);
        control("\x1bH");
        line(row);
        // ESC o leads the footer line; the tests look for its text behind ESC [7m, reverse video.
        line(std::string("\x1bo") + std::string(footer));
    }
};

TEST_F(Pty, ACycleTakesTheTerminalAndEveryEndingGivesItBack) {
    open(TerminalKind::ANSI);
    const tcflag_t before = localModes();
    // Both modes must be on to begin with, or finding them off below would prove nothing.
    ASSERT_EQ(before & KEY_MODES, KEY_MODES);

    control("\x1bH\x1bI");
    ASSERT_TRUE(terminal->stepping());
    EXPECT_EQ(localModes() & KEY_MODES, 0u);
    // The first screen measured nothing: it is held back.
    screen("first", "Total number of processes: 3");
    const std::string start = take();
    EXPECT_EQ(start.find(ALTERNATE_ON), 0u) << start;
    EXPECT_EQ(start.find("first"), std::string::npos);

    terminal->atStop();
    EXPECT_EQ(localModes(), before);
    EXPECT_NE(take().find(ALTERNATE_OFF), std::string::npos);
}

TEST_F(Pty, AListingWritesAsAnyTerminalAndLeavesTheModesAlone) {
    open(TerminalKind::ANSI);
    const tcflag_t before = localModes();
    // This line, written before the first control sequence, is what makes the run a listing: the
    // same bytes start the stepping in the other tests.
    line("a listing's header");
    control("\x1bH\x1bI");  // whatever comes later
    EXPECT_FALSE(terminal->stepping());
    EXPECT_EQ(localModes(), before);
    const std::string shown = take();
    EXPECT_NE(shown.find("a listing's header"), std::string::npos);
    EXPECT_EQ(shown.find(ALTERNATE_ON), std::string::npos);
}

TEST_F(Pty, AShownFooterEndsWithThePlaceFittedIntoTheWindow) {
    const std::string footer = "Total number of processes: 3300; Processes with busy rate >0 (displayed): 21";
    // One column stays free. The footer has 76 characters and the place 18: in 132 columns 131 -
    // 76 - 18 leaves 37 spaces between them; in 80 the footer is cut to 59, and 59 + 2 + 18 is 79;
    // in 10 only the first 9 characters of the place remain.
    const struct {
        unsigned short columns;
        std::string shown;  // the footer as it stands on its row
    } windows[] = {
        {132, footer + std::string(131 - footer.size() - 18, ' ') + "03:10:00  142/8640"},
        {80, footer.substr(0, 59) + "  03:10:00  142/8640"},
        {20, " 03:10:00  142/8640"},
        {10, "03:10:00 "},
    };
    for (const auto &window : windows) {
        SCOPED_TRACE(window.columns);
        open(TerminalKind::ANSI, window.columns);
        control("\x1bH\x1bI");
        terminal->setPlace("03:10:00  142/8640");
        // Without this the screen would be held back, as the first test shows.
        terminal->showScreens(true);
        // Drops the start-up output, so that the search below sees this screen alone.
        take();
        screen("a row", footer);
        const std::string shown = take();
        EXPECT_NE(shown.find("\x1b[7m" + window.shown), std::string::npos) << shown;
        TearDown();
    }
}

TEST_F(Pty, KeysAndTheTimePromptMakeRequests) {
    open(TerminalKind::ANSI);
    control("\x1bH\x1bI");
    terminal->showScreens(true);
    terminal->setPlace("00:00:10  1/9");
    screen("a row", "Total number of processes: 3");
    take();

    // Both keys arrive in one write, yet each call returns one request: the second must not be
    // lost with the first.
    type("j\x1b[D");
    EXPECT_EQ(terminal->awaitRequest().request, StepRequest::NEXT);
    EXPECT_EQ(terminal->awaitRequest().request, StepRequest::PREVIOUS);

    // b opens the prompt on the footer line; Backspace takes back a byte.
    type("b12:3x\x7f");
    type("0\r");
    const platform::StepAsk ask = terminal->awaitRequest();
    EXPECT_EQ(ask.request, StepRequest::TIME);
    // The x was accepted and then erased: 12:3x becomes 12:3, and the 0 makes it 12:30.
    EXPECT_EQ(ask.timeText(), "12:30");
    // Prompt and time must stand in one run of bytes, so the line is rewritten from its start with
    // the text typed so far.
    EXPECT_NE(take().find("\r\x1b[7mGo to (hh:mm[:ss] or YYYY-MM-DD hh:mm[:ss]): 12:30"),
              std::string::npos);

    // ESC alone leaves the prompt and puts the footer back; a note stays
    // until the next key, which then counts as well.
    type("b1");
    type("\x1b");
    terminal->note("no interval at 25:00");
    // ESC and q may be read together here, as nothing waits between them; they still have to count
    // as two keys.
    type("q");
    EXPECT_EQ(terminal->awaitRequest().request, StepRequest::END);
    const std::string shown = take();
    // The take() above emptied the output, so this footer was written anew after the prompt.
    EXPECT_NE(shown.find("\x1b[7mTotal number of processes: 3"), std::string::npos) << shown;
    EXPECT_NE(shown.find("no interval at 25:00"), std::string::npos);
}

volatile sig_atomic_t hangUpsRaised = 0;
void countHangUp(int) { hangUpsRaised = hangUpsRaised + 1; }

TEST_F(Pty, CtrlCAHangUpAndAResizeAreRequestsToo) {
    open(TerminalKind::ANSI);
    control("\x1bH\x1bI");
    // Blocked while the replay steps: it waits for the request.
    ::raise(SIGINT);
    EXPECT_EQ(terminal->awaitRequest().request, StepRequest::END);
    ::raise(SIGWINCH);
    EXPECT_EQ(terminal->awaitRequest().request, StepRequest::REDRAW);
    // A hang-up is the event of SIGHUP, which is raised for it: where the
    // signal's handler returns (or it is ignored), the end is requested.
    struct sigaction counted {}, before {};
    counted.sa_handler = countHangUp;
    sigemptyset(&counted.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &counted, &before), 0);
    ::close(master);
    master = -1;
    EXPECT_EQ(terminal->awaitRequest().request, StepRequest::END);
    ::sigaction(SIGHUP, &before, nullptr);
    EXPECT_EQ(hangUpsRaised, 1);
}

TEST_F(Pty, APlainTerminalGetsNoControlSequenceAtAll) {
    open(TerminalKind::PLAIN);
    const tcflag_t before = localModes();
    control("\x1bH\x1bI");
    ASSERT_TRUE(terminal->stepping());
    EXPECT_EQ(localModes() & KEY_MODES, 0u);
    terminal->showScreens(true);
    terminal->setPlace("00:00:10  1/9");
    screen("a row", "Total number of processes: 3");
    type("b1\x7f");
    // With echo off, this ESC does not come back to the master, so one found below would be the
    // terminal's own output.
    type("\x1b");
    type("q");
    EXPECT_EQ(terminal->awaitRequest().request, StepRequest::END);
    terminal->atStop();
    EXPECT_EQ(localModes(), before);
    // Nothing was taken since open(), so the check covers the start, the prompt and the ending as
    // well as the screen.
    const std::string shown = take();
    EXPECT_NE(shown.find("a row"), std::string::npos);
    EXPECT_NE(shown.find("1/9"), std::string::npos);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

}  // namespace
