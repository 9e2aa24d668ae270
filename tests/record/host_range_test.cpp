// A recording of this machine with a burner that runs in the middle of it:
// the range report around the burner gives the share of a processor that
// the burner's own CPU clock gives, over the part of the range it lived.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int64_t realMicros() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1'000'000 + now.tv_nsec / 1'000;
}

// The local time of the recording's last pass line ("YYYY-MM-DD hh:mm:ss",
// the fraction cut off), and how many passes it holds.
size_t lastPass(const std::string &recording, std::string &time) {
    const std::string file = readFile(recording);
    size_t count = 0, at = 0, last = std::string::npos;
    while ((at = file.find("\npass ", at)) != std::string::npos) last = at++, ++count;
    if (last != std::string::npos) time = file.substr(file.find('"', last) + 1, 19);
    return count;
}

size_t waitForPasses(const std::string &recording, size_t passes, std::string &time) {
    for (int i = 0; i < 400; ++i) {
        if (lastPass(recording, time) >= passes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lastPass(recording, time);
}

// "YYYY-MM-DDThh:mm:ss.ffffff+hh:mm" of a JSON time: microseconds since 1970.
int64_t instantOf(const std::string &text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0, offsetHours = 0,
        offsetMinutes = 0;
    char sign = '+';
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%6d%c%d:%d", &year, &month, &day, &hour, &minute,
                    &second, &micros, &sign, &offsetHours, &offsetMinutes) != 10)
        return 0;
    std::tm civil{};
    civil.tm_year = year - 1900;
    civil.tm_mon = month - 1;
    civil.tm_mday = day;
    civil.tm_hour = hour;
    civil.tm_min = minute;
    civil.tm_sec = second;
    const int64_t offset = (sign == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    return (static_cast<int64_t>(::timegm(&civil)) - offset) * 1'000'000 + micros;
}

std::string member(const std::string &json, const std::string &after, const std::string &key) {
    const size_t from = json.find(after);
    if (from == std::string::npos) return "";
    const size_t at = json.find("\"" + key + "\":", from);
    if (at == std::string::npos) return "";
    const size_t value = at + key.size() + 3;
    const bool quoted = json[value] == '"';
    const size_t end = quoted ? json.find('"', value + 1) : json.find_first_of(",}", value);
    return json.substr(quoted ? value + 1 : value, end - value - (quoted ? 1 : 0));
}

TEST(HostRange, TheBurnersBusyOverTheRangeIsItsOwnCpuClocks) {
    const std::string dir = temporaryDirectory();
    const std::string recording = dir + "/host.sys";
    const pid_t recorder = startMirador(
        Launch({"--record", recording, "--out", "/dev/null", "BY", "CPUBUSY", "CYCLE", "1"}), -1, -1, -1);
    std::string from, until;
    ASSERT_GE(waitForPasses(recording, 2, from), 2u) << "the recorder made no passes";

    // Burns for 0.6 s of CPU time or 3 s, whichever comes first, says what
    // its clock shows, then waits (using nothing) to be killed. A fifth of a
    // processor or less over its life: the moment within a pass at which a
    // process is read (some tens of milliseconds on a loaded machine) then
    // moves its figure by well under the 0.5 points checked.
    int told[2];
    ASSERT_EQ(::pipe(told), 0);
    const int64_t born = realMicros();
    const pid_t burner = ::fork();
    if (burner == 0) {
        ::prctl(PR_SET_NAME, "range-burner");
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        timespec cpu{};
        while (realMicros() - born < 3'000'000) {
            for (int i = 0; i < 100'000; ++i) spin = spin + 1;
            ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            if (cpu.tv_sec * 1'000'000 + cpu.tv_nsec / 1'000 >= 600'000) break;
        }
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        const int64_t used = cpu.tv_sec * 1'000'000 + cpu.tv_nsec / 1'000;
        [[maybe_unused]] const ssize_t written = ::write(told[1], &used, sizeof used);
        for (;;) ::pause();
    }
    ::close(told[1]);
    int64_t used = 0;
    ASSERT_EQ(::read(told[0], &used, sizeof used), static_cast<ssize_t>(sizeof used));
    ::close(told[0]);
    // Three more passes with the burner idle; the range ends at the last.
    std::string ignored;
    const size_t before = lastPass(recording, ignored);
    ASSERT_GE(waitForPasses(recording, before + 3, until), before + 3) << "the recorder stopped";
    ::kill(recorder, SIGTERM);
    ::waitpid(recorder, nullptr, 0);
    ::kill(burner, SIGKILL);
    ::waitpid(burner, nullptr, 0);

    const ProgramRun range = runMirador(Launch(
        {"--system", recording, "--from", from, "--until", until, "--format", "json", "BY", "CPUBUSY"}));
    ASSERT_EQ(range.exitStatus, 0) << range.err;
    const std::string row = "\"pin\":" + std::to_string(burner) + ",";
    ASSERT_NE(range.out.find(row), std::string::npos)
        << "--from " << from << " --until " << until << ": " << range.err << range.out;
    const double busy = std::stod(member(range.out, row, "busy"));
    const int64_t end = instantOf(member(range.out, "{", "until"));
    ASSERT_GT(end, born);
    // Its own clock over the part of the range it lived: from its start to
    // the range's last pass, idle since it said its CPU time.
    const double expected = 100.0 * static_cast<double>(used) / static_cast<double>(end - born);
    EXPECT_NEAR(busy, expected, 0.5) << "CPU " << used << " us over " << (end - born) << " us; "
                                     << range.out.substr(range.out.find(row), 300);
}

}  // namespace
