// Where --from, --until and the b key land in a recording: the interval
// that holds the time, a time before the recording or the range replayed
// goes to its first interval and says so, a time after it is refused with
// the recording's first and last times, and an hour that a fall-back
// repeats is named at its first passage.
#include "platform/common/calendar.h"
#include "platform/common/replay_view.h"
#include "platform/host/host_files.h"
#include "platform/record/recording_format.h"
#include "platform/record/replay_system.h"
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

namespace {

using platform::MICROS_PER_SECOND;

using recorded_runs::concat;

// Scans the JSON lines for each "time" key and keeps only the clock part of its value. The key
// with its opening quote is 8 bytes, and the date with its T is 11 more, so
// "2027-01-02T23:51:00.000000+01:00" yields "23:51:00". Date and offset are dropped, so callers
// compare times within one night only.
std::vector<std::string> timesOf(const std::string &jsonLines) {
    std::vector<std::string> times;
    for (size_t at = 0; (at = jsonLines.find("\"time\":\"", at)) != std::string::npos;) {
        at += 8;
        times.push_back(jsonLines.substr(at + 11, 8));
    }
    return times;
}

// A recording of passes every minute from 23:50 to 00:05.
struct Night {
    // Declared before recording, whose initializer reads it; members are initialized in
    // declaration order.
    std::string dir = temporaryDirectory();
    std::string recording = dir + "/night.sys";
    Night() {
        // The break comes 900 seconds after the clock's 23:50:00. At one pass a minute that makes
        // 16 passes and 15 intervals, the first ending at 23:51:00 and the last at 00:05:00.
        writeFile(dir + "/node.sys", "node \\NIGHT\nclock \"2027-01-02 23:50:00\" +01:00\nbreak 900\n"
                                     "process cpu=0 pin=5 name=$BURN busy=50\n");
        const ProgramRun recorded = runMirador(Launch({"--system", dir + "/node.sys", "--record",
                                                       recording, "--format", "json", "BY",
                                                       "CPUBUSY", "CYCLE", "60"}));
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(recorded.err, "");
    }
};

TEST(ReplayTimes, FromAndUntilTakeTheIntervalsThatHoldThem) {
    const Night night;
    const std::string span = "which runs from 2027-01-02 23:50:00 to 2027-01-03 00:05:00";
    // A time on a boundary goes to a different side for each option: --from 23:56 takes the
    // interval that begins there, so the first report is of 23:57:00, while --until 00:03 takes
    // the one that ends there. That is why --from 00:05, the recording's last instant, is refused:
    // no interval begins at it.
    const struct {
        std::vector<std::string> options;
        int status;
        std::string firstTime, lastTime;  // of the reports: the ends of their intervals
        std::string message;              // on standard error
    } cases[] = {
        {{}, 0, "23:51:00", "00:05:00", ""},
        {{"--from", "23:55:30"}, 0, "23:56:00", "00:05:00", ""},
        {{"--from", "23:56"}, 0, "23:57:00", "00:05:00", ""},
        {{"--from", "23:49"}, 0, "23:51:00", "00:05:00",
         "--from '23:49' is before the recording, " + span +
             ": the replay starts at its first interval\n"},
        {{"--from", "00:05"}, 2, "", "",
         "--from '00:05' is after the recording's last interval: the recording runs from "
         "2027-01-02 23:50:00 to 2027-01-03 00:05:00\n"},
        {{"--from", "2027-01-03 09:00"}, 2, "", "", "is after the recording's last interval"},
        {{"--until", "00:02:30"}, 0, "23:51:00", "00:03:00", ""},
        {{"--until", "00:03"}, 0, "23:51:00", "00:03:00", ""},
        {{"--from", "00:00:10", "--until", "00:00:20"}, 0, "00:01:00", "00:01:00", ""},
        {{"--until", "00:30"}, 0, "23:51:00", "00:05:00",
         "--until '00:30' is after the recording, " + span +
             ": the replay ends with its last interval\n"},
        {{"--from", "00:00", "--until", "2027-01-02 23:55"}, 2, "", "",
         "--until '2027-01-02 23:55' comes before --from '00:00'\n"},
        {{"--until", "2027-01-02 23:40"}, 2, "", "", "--until '2027-01-02 23:40' is before the recording"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ProgramRun run = runMirador(Launch(concat(concat({"--system", night.recording}, c.options),
                                                        {"--format", "json", "BY", "CPUBUSY", "CYCLE", "60"})));
        EXPECT_EQ(run.exitStatus, c.status) << run.err;
        // A row without a message demands a silent standard error; otherwise the message need only
        // occur somewhere in it.
        if (c.message.empty())
            EXPECT_EQ(run.err, "");
        else
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const std::vector<std::string> times = timesOf(run.out);
        // A refused run must not have begun a report, and has no times to compare.
        if (c.status != 0) {
            EXPECT_EQ(run.out, "");
            continue;
        }
        // Fatal, since front() and back() of an empty vector are undefined.
        ASSERT_FALSE(times.empty()) << run.out;
        EXPECT_EQ(times.front(), c.firstTime);
        EXPECT_EQ(times.back(), c.lastTime);
    }
}

// The b key of a stepped replay asks the replay's timeline.
TEST(ReplayTimes, TheBKeySaysWhereATimeOutsideTheRangeIs) {
    const Night night;
    // A time before the range still finds interval 1, with a note; a time after it finds none. The
    // note tells the range from the recording: with 00:00 to 00:01 replayed, 23:55 is before the
    // range only, but 23:40 is before the recording itself.
    const struct {
        std::string from, until, typed;
        bool found;
        // Counted from 1 at the start of the range replayed, not of the recording: with 00:00 to
        // 00:03, the time 00:01:30 lies between 00:01 and 00:02, which is interval 2.
        int32_t interval;
        std::string note;
    } cases[] = {
        {"00:00", "00:01", "23:55", true, 1,
         "23:55 is before the range replayed (00:00:00 to 00:01:00): its first interval"},
        {"00:00", "00:03", "00:01:30", true, 2, ""},
        {"00:00", "00:01", "00:01:30", false, 0,
         "00:01:30 is after the range replayed (00:00:00 to 00:01:00)"},
        {"00:00", "00:01", "23:40", true, 1,
         "23:40 is before the recording (23:50:00 to 00:05:00): its first interval"},
        {"", "", "23:40", true, 1, "23:40 is before the recording (23:50:00 to 00:05:00): its first interval"},
        {"", "", "23:52:59", true, 3, ""},
        {"", "", "2027-01-03 00:05", false, 0, "is after the recording (23:50:00 to 00:05:00)"},
        {"", "", "tomorrow", false, 0, "times are hh:mm, hh:mm:ss or YYYY-MM-DD hh:mm[:ss]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from + " .. " + c.until + ": b " + c.typed);
        std::string error;
        const std::unique_ptr<platform::System> replay = platform::makeReplaySystem(
            {platform::record::openFiles({night.recording}), c.from, c.until}, error,
            platform::hostFiles());
        ASSERT_TRUE(replay) << error;
        platform::PassTimeline *timeline = replay->timeline();
        ASSERT_NE(timeline, nullptr);
        int32_t interval = 0;
        // A view that does not own its text, so it is read while replay still exists.
        std::string_view reason;
        EXPECT_EQ(timeline->intervalAt(c.typed, interval, reason), c.found);
        // The interval has a meaning only when one was found; the 0 of the other rows is not
        // compared.
        if (c.found) {
            EXPECT_EQ(interval, c.interval);
        }
        if (c.note.empty())
            EXPECT_EQ(reason, "");
        else
            EXPECT_NE(reason.find(c.note), std::string::npos) << reason;
    }
}

// A night of a fall-back, 03:00 +02:00 to 02:00 +01:00: passes every half
// hour, each a snapshot. The hour from 02:00 to 03:00 comes twice.
std::string fallBackRecording() {
    using namespace platform::record;
    std::string text = "recording 1\nnode \\AUTUMN\ninterval 1800\n";
    // 2026-10-24 22:00 GMT, local 00:00 +02:00.
    const int64_t start = (platform::daysFromCivil(2026, 10, 24) * 86'400 + 22 * 3600) *
                              MICROS_PER_SECOND + platform::JULIAN_UNIX_EPOCH;
    const int64_t halfHour = 1800 * MICROS_PER_SECOND, hour = 2 * halfHour;
    // Eleven passes bound ten intervals, from local 00:00 +02:00 to 04:00 +01:00.
    for (int k = 0; k < 11; ++k) {
        const int64_t gmt = start + k * halfHour;
        PassLine pass;
        pass.snapshot = true;
        pass.number = k;
        // The clocks go back three hours after start, at pass 6. Pass 5 is at 02:30 +02:00 and
        // pass 6 at 02:00 +01:00, so local time falls by half an hour while GMT rises by as much.
        pass.offset = gmt < start + 3 * hour ? 2 * hour : hour;
        pass.localTime = gmt + pass.offset;
        pass.base = 0;
        // Taken before the pass line is appended, because the end line is given the place where
        // its block begins.
        const size_t blockStart = text.size();
        appendPassLine(text, pass);
        IntervalProcess process;
        process.id = 1;
        process.pin = 7;
        process.name.assign("$TICK");
        process.creationTime = start;
        // The offset in force when the process was created, which stays +02:00 in the passes after
        // the change too.
        process.startOffset = 2 * hour;
        // Nine seconds of CPU in each 1800 second interval is 0.5 percent busy, the figure that
        // the test looks for in each report.
        process.cpuTime = k * 9 * MICROS_PER_SECOND;
        process.readAt = k * halfHour;
        appendProcessLine(text, process, 0, pass.offset, "");
        appendEndLine(text, blockStart, k);
    }
    return text;
}

TEST(ReplayTimes, AnHourThatAFallBackRepeatsIsNamedAtItsFirstPassage) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/autumn.sys", fallBackRecording());
    // 02:45 is taken as +02:00, its first passage, and so lies between pass 5 (02:30 +02:00) and
    // pass 6 (02:00 +01:00). The end of its interval therefore reads earlier on the clock than the
    // time asked for.
    const struct {
        std::string from;
        std::string time;  // the end of the interval measured, with its offset
    } cases[] = {
        {"01:45", "T02:00:00.000000+02:00"},
        {"02:15", "T02:30:00.000000+02:00"},  // the first 02:15, before the clocks went back
        {"02:45", "T02:00:00.000000+01:00"},  // its interval ends after they went back
        {"03:15", "T03:30:00.000000+01:00"},  // once only, after
        {"2026-10-25 02:59:59", "T02:00:00.000000+01:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        const ProgramRun run = runMirador(
            Launch({"--system", dir + "/autumn.sys", "--from", c.from, "--format", "json", "BY", "CPUBUSY"}));
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The offset is part of the match, since 02:00:00 ends two different intervals: the one of
        // 01:45 at +02:00 and the one of 02:45 at +01:00.
        EXPECT_NE(run.out.find("\"time\":\"2026-10-25" + c.time + "\""), std::string::npos) << run.out;
        // Holds across the change as well, where a length taken from local times would be minus 30
        // minutes instead of 30.
        EXPECT_NE(run.out.find("\"busy\":0.50"), std::string::npos) << run.out;
    }
}

}  // namespace
