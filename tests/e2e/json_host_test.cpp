// JSON reports of this machine, whole runs: this process found by its full
// name, a log ended by a signal, the lines on a terminal, and the times of
// a report in zones of any offset.
#include "../support/program_run.h"
#include "../support/strict_json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <thread>
#include <unistd.h>

namespace {

// The test's own process, found in a listing of this machine by its PID,
// with its whole command name (the text report cuts it to 7 characters),
// its program file and its owner.
TEST(JsonHost, AListingHoldsThisProcessWithItsFullName) {
    std::string comm = readFile("/proc/self/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    ASSERT_GT(comm.size(), 7u);
    const ProgramRun run = runMirador({"--format", "json"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    std::vector<JsonValue> lines;
    std::string error;
    ASSERT_TRUE(parseJsonLines(run.out, lines, error)) << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["total"].integer(), static_cast<int64_t>(lines[0]["processes"].items.size()));
    const JsonValue *self = nullptr;
    for (const JsonValue &process : lines[0]["processes"].items)
        if (process["pin"].integer() == ::getpid()) self = &process;
    ASSERT_NE(self, nullptr) << "no process with PIN " << ::getpid();
    EXPECT_EQ((*self)["name"].text, comm);
    const std::string program = (*self)["program"].text;
    EXPECT_LE(program.size(), 36u);
    EXPECT_EQ(program.substr(program.rfind('/') + 1), comm);
    const passwd *user = ::getpwuid(::geteuid());
    if (user != nullptr) {
        EXPECT_EQ((*self)["owner"].text, user->pw_name);
    }
    EXPECT_GT((*self)["cpu_time_us"].integer(), 0);
    EXPECT_EQ((*self)["start"].text.size(), 32u);
}

// A log of this machine to a file, ended from outside: the run ends by the
// signal, and every line in the file is whole.
TEST(JsonHost, ALogEndedBySignalKeepsEveryLineWhole) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string log = temporaryDirectory() + "/host.log";
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t pid = startMirador(
            Launch({"--format", "json", "--out", log, "BY", "CPUBUSY", "CYCLE", "1"}), devNull,
            devNull, devNull);
        ::close(devNull);
        // Two lines are due after two seconds; a loaded machine may take longer.
        for (int waited = 0; waited < 600 && occurrences(readFile(log), "\n") < 2; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid, signal);
        const ProgramRun ended = waitForEnd(pid, 30);
        ASSERT_TRUE(ended.ended);
        EXPECT_EQ(ended.signal, signal);
        std::vector<JsonValue> lines;
        std::string error;
        EXPECT_TRUE(parseJsonLines(readFile(log), lines, error)) << error;
        EXPECT_GE(lines.size(), 2u);
    }
}

// On a terminal the same lines, with no control sequence; Ctrl-C there is
// the Break that ends a cycle run normally.
TEST(JsonHost, OnATerminalTheLinesCarryNoScreenControl) {
    TerminalRun terminal({{"--format", "json", "BY", "CPUBUSY", "CYCLE", "1"}});
    ASSERT_TRUE(terminal.waitFor("]}\r", 3, 60));
    terminal.type(3);
    const ProgramRun ended = terminal.finish(30);
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 0);
    EXPECT_EQ(ended.err, "");
    EXPECT_EQ(ended.out.find('\x1b'), std::string::npos);
    std::string out = ended.out;
    // The terminal echoes Ctrl-C as ^C, which is no line of the program's;
    // its line ends are CR LF, and the terminal's own output processing may
    // add a CR of its own.
    for (size_t at; (at = out.find("^C")) != std::string::npos;) out.erase(at, 2);
    std::erase(out, '\r');
    // Ctrl-C makes the terminal discard what it had not yet passed on (the
    // line discipline flushes its output queue at an interrupt), so the last
    // line may lose its end there; the lines before it are whole.
    out.erase(out.find_last_of('\n') + 1);
    std::vector<JsonValue> lines;
    std::string error;
    EXPECT_TRUE(parseJsonLines(out, lines, error)) << error;
    EXPECT_GE(lines.size(), 2u);
}

// The instant that an ISO 8601 time of a report names, in seconds since
// 1970, and its zone as written ("Z" or "+hh:mm"); false when the text is
// no such time.
bool instantOf(const std::string &text, int64_t &seconds, std::string &zone) {
    tm fields{};
    int microseconds = 0, consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6d%n", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &microseconds,
                    &consumed) != 7 || consumed != 26)
        return false;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    seconds = ::timegm(&fields);
    zone = text.substr(26);
    if (zone == "Z") return true;
    int hours = 0, minutes = 0;
    if (zone.size() != 6 || std::sscanf(zone.c_str() + 1, "%2d:%2d", &hours, &minutes) != 2)
        return false;
    seconds -= (zone[0] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
}

// The whole seconds of the system's clock as the program reads it. time()
// reads the kernel's coarse clock, which may trail this one by a tick.
int64_t realtimeSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// Every time of a report names the instant it means: one whose zone is off
// by seconds from whole minutes (which ISO 8601 cannot write) is written in
// UTC, never with its offset cut to the minute.
TEST(JsonHost, TimesNameTheirInstantInZonesOfAnyOffset) {
    const struct {
        const char *tz;
        const char *zone;
    } cases[] = {
        {"TZ=XXX-5:30:30", "Z"},
        {"TZ=XXX+3:00:59", "Z"},
        {"TZ=XXX-5:30", "+05:30"},
        {"TZ=UTC0", "+00:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tz);
        Launch launch({"--format", "json"});
        launch.environment = {c.tz};
        const int64_t before = realtimeSeconds();
        const ProgramRun run = runMirador(launch);
        const int64_t after = realtimeSeconds();
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        std::vector<JsonValue> lines;
        std::string error;
        ASSERT_TRUE(parseJsonLines(run.out, lines, error)) << error;
        ASSERT_EQ(lines.size(), 1u);
        int64_t seconds = 0;
        std::string zone;
        ASSERT_TRUE(instantOf(lines[0]["time"].text, seconds, zone)) << lines[0]["time"].text;
        EXPECT_EQ(zone, c.zone);
        EXPECT_GE(seconds, before);
        EXPECT_LE(seconds, after);
        // The test's own process started before the run.
        for (const JsonValue &process : lines[0]["processes"].items) {
            if (process["pin"].integer() != ::getpid()) continue;
            ASSERT_TRUE(instantOf(process["start"].text, seconds, zone)) << process["start"].text;
            EXPECT_EQ(zone, c.zone);
            EXPECT_LE(seconds, before);
        }
    }
}

}  // namespace
