// What a one-shot run's recording is made from: the processes of its first
// two passes as the active backend returned them, and the times a replay
// would see. recordedRunOf makes them the run that writeSystemFile writes.
#pragma once

#include "platform/record/recorded_run.h"
#include "platform/system.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::record {

inline constexpr size_t RECORDED_PASSES = 2;

// One process as a pass returned it.
struct SeenProcess {
    ProcessHandle handle;
    int64_t cpuTime;
    int64_t cpuTimeReadAt;  // when the backend read cpuTime
    int64_t creationTime;
    int32_t pin;
    int16_t cpu;
    int16_t priority;
    int16_t initialPriority;
    ShortText program;
    ShortText name;
};

struct TwoPasses {
    std::array<std::vector<SeenProcess>, RECORDED_PASSES> seen;
    // The control group of each process seen, by its place in seen: its
    // name is read as the process is, since a number may name nothing by
    // the end of the run.
    std::array<std::vector<std::string>, RECORDED_PASSES> cgroups;
    size_t passes = 0;  // begun, also beyond the recorded ones
    int32_t highestCpu = -1;
    std::array<int64_t, RECORDED_PASSES> passVirtualTime{};  // the replay's time at each
    int64_t cycleInterval = 0;
    int64_t firstPassTime = 0;
    // The first reading of the clock after a recorded pass: its report's.
    bool reportTimeKnown = false;
    int64_t reportTime = 0;
    int64_t reportVirtualTime = 0;
    std::vector<std::string> terminals;  // OUT names that were terminals
    int64_t breakTime = -1;              // the replay's time of Break; -1: none
};

// The run that shows what passes saw. inner is the system they came from:
// its node, its clock's zone, and its clock now (how long a cycle ran).
RecordedRun recordedRunOf(const TwoPasses &passes, System &inner, const std::string &source,
                          const std::string &command);

// "YYYY-MM-DD hh:mm:ss +hh:mm" of a local Julian timestamp.
std::string localTimeText(int64_t julianLocal, int64_t offset);

}  // namespace platform::record
