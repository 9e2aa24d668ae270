// Every way a replay that steps through a recorded day ends leaves the
// terminal's modes as they were; a terminal that cannot draw gets plain
// screens; and only such a replay takes the terminal at all.
#include "recorded_day.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

using namespace recorded_day;

namespace {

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
