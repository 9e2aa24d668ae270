// A recorded day looked at on a pseudo-terminal, one interval at a time:
// every key shows the screen of the interval it asks for, as the recorded
// run showed it, from the start or from a time, at the window's size, and
// at a cycle of twice the recorded interval.
#include "recorded_day.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace recorded_day;

namespace {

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
