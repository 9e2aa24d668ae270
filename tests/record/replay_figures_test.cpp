// The recording backend around a backend whose readings a test chooses:
// the simulated system that its file describes reads, in the same passes,
// what the recorded run read, and the program's busy figure from those
// readings is the recorded run's, whatever the rounding.
#include "platform/common/calendar.h"
#include "platform/host/host_files.h"
#include "platform/record/recording_system.h"
#include "platform/sim/sim_system.h"
#include "sampling/busy.h"
#include "tests/platform/fake_system.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

using namespace platform;

namespace {

constexpr int64_t SECOND = MICROS_PER_SECOND;
// 2026-12-22 06:31:46.750 in a zone one hour ahead of GMT.
constexpr int64_t OFFSET = 3600 * SECOND;
constexpr int64_t START_GMT = julianFromCivil(2026, 12, 22, 5, 31, 46, 750'000);

struct Reading {
    int16_t cpu;
    int32_t pin;
    int64_t cpuTime;
};

// Answers each pass from its own list of readings; a process is the same
// in two passes when its PIN is. Time moves with the waits, plus a pass's
// own duration, as on a real machine; a pass reads process after process,
// readSpacing microseconds apart, so that the time between a process's two
// readings is not the interval.
class ScriptedSystem : public FakeSystem {
public:
    std::vector<std::vector<Reading>> passes;
    int64_t passDuration = 0;
    std::vector<int64_t> readSpacing;  // of each pass

    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &) override {
        if (cpu == 0 && pin == 0) {
            ++pass_;
            clock += passDuration;
        }
        const std::vector<Reading> &readings = passes[static_cast<size_t>(pass_ - 1)];
        const Reading *found = nullptr;
        for (const Reading &r : readings)
            if (r.cpu == cpu && r.pin >= pin && (found == nullptr || r.pin < found->pin)) found = &r;
        if (found == nullptr) return GETINFO_NO_MORE;
        facts = {};
        facts.pin = found->pin;
        facts.priority = facts.initialPriority = 150;
        facts.cpuTime = found->cpuTime;
        facts.cpuTimeReadAt =
            clock + found->pin * readSpacing[static_cast<size_t>(pass_ - 1)];
        facts.creationTime = START_GMT - (found->pin + 1) * SECOND;
        facts.handle.words[0] = static_cast<uint16_t>(found->pin);
        facts.handle.words[1] = 1;
        facts.processName.assign("$P" + std::to_string(found->pin));
        int32_t next = -1;
        for (const Reading &r : readings)
            if (r.cpu == cpu && r.pin > found->pin && (next == -1 || r.pin < next)) next = r.pin;
        pin = next;
        return GETINFO_OK;
    }
    void delay(int64_t microseconds) override { clock += microseconds; }
    int16_t armTimer(int64_t microseconds, int32_t &tag) override {
        due_ = clock + microseconds;
        tag = 1;
        return FERR_OK;
    }
    int16_t awaitMessage(char *buffer, int16_t, int16_t &count) override {
        clock = due_;
        const int16_t code = MSG_TIME_SIGNAL;
        std::memcpy(buffer, &code, sizeof code);
        count = sizeof code;
        return FERR_SYSTEM_MESSAGE;
    }

private:
    int pass_ = 0;
    int64_t due_ = 0;
};

struct Read {
    int64_t cpuTime;
    int64_t at;
};

// One pass as the sampling pass makes it: every processor from PIN 0.
std::map<int32_t, Read> pass(System &system) {
    std::map<int32_t, Read> cpuTimes;
    for (int16_t cpu = 0; cpu < 16; ++cpu) {
        int32_t pin = 0;
        for (;;) {
            ProcessFacts facts;
            int16_t detail = 0;
            if (system.nextProcess(cpu, pin, facts, detail) != GETINFO_OK) break;
            cpuTimes[facts.pin] = {facts.cpuTime, facts.cpuTimeReadAt};
            if (pin == -1) break;
        }
    }
    return cpuTimes;
}

// Two passes an interval apart, the way a measurement (a delay) or a cycle
// run (a timer and its signal) waits; then the header's clock reading.
struct Measured {
    std::map<int32_t, Read> first, second;
    int64_t headerTime = 0;
};

Measured measure(System &system, int64_t interval, bool byTimer) {
    Measured m;
    m.first = pass(system);
    if (byTimer) {
        int32_t tag = 0;
        system.armTimer(interval, tag);
        char message[10];
        int16_t count = 0;
        system.awaitMessage(message, sizeof message, count);
    } else {
        system.delay(interval);
    }
    m.second = pass(system);
    m.headerTime = system.now() + system.localOffset(system.now());
    return m;
}

// Growths that meet every rounding edge of an interval in hundredths: 0,
// one microsecond, one short of and exactly each step of the file's four
// decimals and of the program's two, a whole processor and more.
std::vector<int64_t> growths(int64_t interval) {
    const int64_t hundredth = interval / 10'000;  // of a percent: 0.01 %
    std::vector<int64_t> list = {0, 1, 4, 5, 6, interval / 1'000'000 - 1, interval / 1'000'000};
    for (int64_t steps : {1, 2, 99, 100, 101, 5'000, 9'999, 10'000, 30'000})
        for (int64_t off : {-1, 0, 1}) list.push_back(steps * hundredth + off);
    for (int64_t k = 1; k < 200; ++k) list.push_back(k * 7'919 % interval);  // spread
    return list;
}

void expectReplayReadsTheRecording(int64_t interval, bool byTimer, int64_t passDuration,
                                   std::vector<int64_t> readSpacing) {
    const std::string dir = temporaryDirectory();
    const std::string path = dir + "/run.sys";
    const std::vector<int64_t> grown = growths(interval);

    auto scripted = std::make_unique<ScriptedSystem>();
    scripted->clock = START_GMT;
    scripted->offsetBefore = scripted->offsetAfter = OFFSET;
    scripted->passDuration = passDuration;
    scripted->readSpacing = std::move(readSpacing);
    scripted->passes.resize(2);
    for (size_t i = 0; i < grown.size(); ++i) {
        const auto pin = static_cast<int32_t>(i);
        const int64_t before = 1'000'000'007 + static_cast<int64_t>(i) * 13;
        scripted->passes[0].push_back({static_cast<int16_t>(i % 16), pin, before});
        scripted->passes[1].push_back({static_cast<int16_t>(i % 16), pin, before + grown[i]});
    }
    // A clock that went back counts as no use.
    scripted->passes[0].push_back({3, 9'000, 5'000});
    scripted->passes[1].push_back({3, 9'000, 4'990});
    const Measured recorded = [&] {
        std::string reason;
        auto system = makeRecordingSystem(std::move(scripted), {path, false, "test", "a test", 0, {}},
                                          {}, reason);
        EXPECT_NE(system, nullptr) << reason;
        Measured m = measure(*system, interval, byTimer);
        EXPECT_EQ(system->atStop(0), 0);
        return m;
    }();

    std::string error;
    auto replay = makeSimulatedSystem(path, error, hostFiles());
    ASSERT_NE(replay, nullptr) << error << "\n" << readFile(path);
    const Measured replayed = measure(*replay, interval, byTimer);

    const auto hundredths = static_cast<int32_t>(interval / 10'000);  // the program's cycleTime
    // The program's figure from two readings, as the merge computes it.
    auto busy = [&](const Read &before, const Read &after) {
        return busyBetweenReadings(cpuTimeGrowth(before.cpuTime, after.cpuTime), before.at,
                                   after.at, hundredths);
    };
    ASSERT_EQ(replayed.second.size(), recorded.second.size());
    for (const auto &[pin, read] : recorded.second) {
        SCOPED_TRACE("pin " + std::to_string(pin));
        const Read &firstRead = recorded.first.at(pin);
        EXPECT_EQ(replayed.second.at(pin).cpuTime, read.cpuTime);
        EXPECT_EQ(busy(replayed.first.at(pin), replayed.second.at(pin)), busy(firstRead, read));
        // The replay's interval begins where the recorded share, over the
        // replay's interval, ends at the second reading: within one step of
        // the file's four decimals.
        const int64_t growth = read.cpuTime - firstRead.cpuTime;
        if (growth > 0) {
            const double elapsed = static_cast<double>(read.at - firstRead.at);
            const double start = static_cast<double>(read.cpuTime) -
                                 static_cast<double>(growth) * static_cast<double>(interval) / elapsed;
            const auto replayedStart = static_cast<double>(replayed.first.at(pin).cpuTime);
            EXPECT_GE(replayedStart, start - 1e-3);
            EXPECT_LT(replayedStart, start + static_cast<double>(interval / 1'000'000) + 1e-3);
        }
    }
    // The header of the report, to the second.
    EXPECT_EQ(replayed.headerTime / SECOND, recorded.headerTime / SECOND);
}

TEST(ReplayFigures, AMeasurementReadsTheSameAndGivesTheSameBusy) {
    expectReplayReadsTheRecording(5 * SECOND, false, 0, {0, 0});
    // Passes that take time move the header a little past the wait, and
    // read each process at another moment: a first pass slower than the
    // second, and the other way round.
    expectReplayReadsTheRecording(5 * SECOND, false, 400'000, {300, 100});
    expectReplayReadsTheRecording(5 * SECOND, false, 60'000, {20, 250});
}

TEST(ReplayFigures, ACycleIntervalReadsTheSameAndGivesTheSameBusy) {
    expectReplayReadsTheRecording(7 * SECOND, true, 300'000, {100, 40});
    expectReplayReadsTheRecording(59 * SECOND, true, 0, {0, 0});  // before the default Break
}

}  // namespace
