// Helpers for the sampling and ranking tests: a simulated system installed
// from a text, with every process-information call and DEBUG recorded, and
// records made by hand for the merge and the sorts.
#pragma once

#include "platform/system.h"
#include "sampling/process_record.h"

#include <string>
#include <string_view>
#include <vector>

// The tables of a node whose system file gives no capacity.
inline constexpr int32_t MAX_PROCESSES = 9000;
inline constexpr int32_t MAX_LISTED = MAX_PROCESSES - 1;

namespace samplingtest {

struct Call {
    int16_t cpu;
    int32_t pinBefore;
    int16_t result;
};

// What the sampler asked of the platform since the system was installed.
struct Record {
    std::vector<Call> calls;
    int debugCalls = 0;
    std::vector<size_t> callsBeforeDebug;  // calls.size() at each DEBUG
    std::vector<bool> groupAsked;          // what each askFor told of the group
};

// Installs the simulated system that text describes and returns the record
// of its use; fails the test when the text is refused.
Record &installSimulated(std::string_view text);

// A record as a sample holds it: processName blank-filled, busy and
// cpuDelta 0. handleSerial 0 gives an all-zero handle.
ProcessRecord recordOf(int16_t cpu, int32_t pin, uint32_t handleSerial, int64_t cpuTime = 0,
                       std::string_view name = "");

void setSample(const std::vector<ProcessRecord> &records);
void setList(const std::vector<ProcessRecord> &records);
std::vector<ProcessRecord> listed();

std::string nameOf(const ProcessRecord &record);

}  // namespace samplingtest
