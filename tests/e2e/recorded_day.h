// What the tests of a recorded day's replay share: the day, recorded at
// set-up with the screens its live run showed, the replay's launch on a
// terminal, and a reader of the screens that the replay's keys bring.
#pragma once

#include "../support/program_run.h"
#include "../support/screen_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

namespace recorded_day {

// A day at 5 minutes: 288 intervals. Processes come and go, so that the
// screens differ: one at night, an alarm at 03:10, more busy processes
// than a screen holds in the afternoon.
inline constexpr std::string_view DAY = R"(node \DAY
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
inline constexpr int INTERVALS = 288;
inline constexpr int CYCLE_SECONDS = 300;
inline const std::vector<std::string> COMMAND = {"BY", "CPUBUSY", "CYCLE", "300"};

inline constexpr std::string_view ALTERNATE_ON = "\x1b[?1049h";
inline constexpr std::string_view ALTERNATE_OFF = "\x1b[?1049l";

// The lines that hold text, as they stand on a screen.
std::vector<std::string> textLines(const ScreenModel &screen);

// Each screen of a run on a terminal of the file, by interval (the first
// screen, of the run's first pass, is 0): the lines that hold text, as the
// program wrote them (its terminal is sent the bytes and nothing else, so
// a line written over a longer one would leave the longer one's end).
std::vector<std::vector<std::string>> liveScreens(const std::string &out);

// "hh:mm:ss  k/n" for interval k of a replay of the day from its pass first.
std::string placeOf(int interval, int first = 0);

bool sameModes(const termios &a, const termios &b);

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

}  // namespace recorded_day
