// Cycle screens on a terminal of the host: as many rows as its window holds,
// every line cut at its width, a cleared screen after the window is
// resized, and plain lines where the terminal type has no control sequences.
#include "../support/idle_children.h"
#include "../support/program_run.h"
#include "../support/screen_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char *FOOTER = "Total number of processes:";
constexpr const char *HEADER = "Mirador (103) - T4260G06";

// Screens at 0, 1 and 2 s of a node of 100 processes, then Break.
constexpr const char *NODE = "break 2.5\nprocesses 100 cpu=* pin=10 name=$P busy=1\n";

struct Window : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";
    void SetUp() override { writeFile(system, NODE); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The simulated node's cycle run on a host terminal of that window.
    ProgramRun cycleRun(unsigned short lines, unsigned short columns,
                        std::vector<std::string> environment = {}) {
        Launch launch({"--system", system, "BY", "CPUTIME", "CYCLE", "1"});
        launch.terminalLines = lines;
        launch.terminalColumns = columns;
        launch.environment = std::move(environment);
        TerminalRun terminal(launch);
        return terminal.finish(30);
    }
};

// The bytes up to the end of the last footer's line: what stands on the
// screen before Break adds its own line.
std::string beforeBreak(const std::string &received) {
    const size_t footer = received.rfind(FOOTER);
    return footer == std::string::npos ? "" : received.substr(0, received.find("\r\n", footer));
}

TEST_F(Window, ScreensFillTheWindowAndNoLineIsWiderThanIt) {
    const struct {
        unsigned short lines, columns;
    } windows[] = {{10, 80}, {60, 80}, {10, 40}, {4, 80}, {24, 132}};
    for (const auto &window : windows) {
        SCOPED_TRACE(testing::Message() << window.lines << " x " << window.columns);
        const ProgramRun run = cycleRun(window.lines, window.columns);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        ASSERT_EQ(occurrences(run.out, FOOTER), 3u);

        ScreenModel screen(window.lines, window.columns);
        screen.replay(beforeBreak(run.out));
        EXPECT_EQ(screen.scrolled(), 0);
        EXPECT_EQ(screen.wrapped(), 0);
        EXPECT_EQ(screen.unknown(), 0);
        const std::vector<std::string> lines = screen.lines();
        EXPECT_EQ(lines.front().rfind(std::string(HEADER).substr(0, window.columns), 0), 0u);
        EXPECT_EQ(lines.back().rfind(std::string(FOOTER) + " 100", 0), 0u) << lines.back();
        // The header, the headings, the footer, and rows on every other line.
        for (size_t row = 2; row + 1 < lines.size(); ++row)
            EXPECT_EQ(lines[row].substr(3, 1), ",") << row << ": " << lines[row];
    }
}

// A terminal that cannot draw gets plain lines: every screen begins with a
// blank line, nothing is highlighted, no control sequence is sent, and a
// screen with its blank line fills the window.
TEST_F(Window, ATerminalWithoutControlSequencesGetsPlainLines) {
    for (const char *type : {"TERM=dumb", "TERM=", "TERM"}) {
        SCOPED_TRACE(type);
        const ProgramRun run = cycleRun(10, 80, {type});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        // The lines as they end on the screen (the terminal adds a CR to
        // each LF).
        std::vector<std::string> lines;
        std::string line;
        for (const char byte : run.out) {
            if (byte == '\n') lines.push_back(std::exchange(line, {}));
            else if (byte != '\r') line.push_back(byte);
        }
        // Three screens of 10 lines, then Break's (empty) line.
        ASSERT_EQ(lines.size(), 3u * 10u + 1u);
        for (size_t screen = 0; screen < 3; ++screen) {
            const size_t first = screen * 10;
            EXPECT_EQ(lines[first], "");
            EXPECT_EQ(lines[first + 1].rfind(HEADER, 0), 0u);
            EXPECT_EQ(lines[first + 9].rfind(std::string(FOOTER) + " 100", 0), 0u);
        }
        EXPECT_EQ(lines[30], "");
    }
}

TEST(WindowResized, TheNextScreenStartsFromAClearedScreenOfTheNewSize) {
    const IdleChildren idle(12);
    Launch launch({"BY", "CPUTIME", "CYCLE", "1"});
    launch.terminalLines = 30;
    TerminalRun terminal(launch);
    ASSERT_TRUE(terminal.waitFor(FOOTER, 1, 30));
    terminal.resize(12, 60);
    ASSERT_TRUE(terminal.waitFor(FOOTER, 3, 30));
    terminal.type('\x03');
    const ProgramRun run = terminal.finish(30);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    // The second screen: home, then a clear, as the first screen after the
    // resize; the third goes home only.
    const size_t second = run.out.find("\x1b[H", run.out.find(FOOTER));
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(run.out.compare(second, 9, "\x1b[H\x1b[H\x1b[J"), 0);
    const size_t third = run.out.find("\x1b[H", run.out.find(FOOTER, second));
    EXPECT_EQ(run.out.compare(third, 6, "\x1b[HMir"), 0);

    ScreenModel screen(12, 60);
    screen.replay(beforeBreak(run.out.substr(second)));
    EXPECT_EQ(screen.scrolled(), 0);
    EXPECT_EQ(screen.wrapped(), 0);
    EXPECT_EQ(screen.unknown(), 0);
    const std::vector<std::string> lines = screen.lines();
    EXPECT_EQ(lines[0].rfind(HEADER, 0), 0u);
    EXPECT_EQ(lines[11].rfind(FOOTER, 0), 0u) << lines[11];
    for (size_t row = 2; row < 11; ++row) EXPECT_EQ(lines[row].substr(3, 1), ",") << row;
}

}  // namespace
