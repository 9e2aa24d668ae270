/*
 * Puts a recording layer between the sampling code and a simulated system, and builds process
 * records and tables by hand for tests that need no system. The recorder writes into one record
 * shared by the whole test program, which installSimulated clears and hands out by reference.
 */
#include "sampling_fixture.h"

#include "platform/common/forwarding_system.h"
#include "tests/support/simulated_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace samplingtest {

namespace {

// Passes everything on to the simulated system and notes the calls that
// the tests look at.
class RecordingSystem : public platform::ForwardingSystem {
public:
    RecordingSystem(std::unique_ptr<platform::System> inner, Record &record)
        : ForwardingSystem(std::move(inner)), record_(record) {}

    int16_t nextProcess(int16_t cpu, int32_t &pin, platform::ProcessFacts &facts,
                        int16_t &detail) override {
        // The inner call may change pin, so the value passed in is kept first.
        const int32_t before = pin;
        const int16_t result = inner().nextProcess(cpu, pin, facts, detail);
        record_.calls.push_back({cpu, before, result});
        return result;
    }
    void askFor(const platform::FactsAsked &asked) override {
        record_.groupAsked.push_back(asked.cgroup);
        inner().askFor(asked);
    }
    void debug() override {
        ++record_.debugCalls;
        // The count so far is also the index of the next call, which lets a test find the retry.
        record_.callsBeforeDebug.push_back(record_.calls.size());
    }

private:
    Record &record_;
};

Record currentRecord;

}  // namespace

Record &installSimulated(std::string_view text) {
    std::unique_ptr<platform::System> simulated = simulatedSystemFromText(text);
    // Assigned in place, so references handed out earlier stay valid but now show the new run.
    currentRecord = Record{};
    // Without a system from the text nothing new is installed, yet the record is cleared and the
    // tables are made.
    if (simulated != nullptr)
        platform::installSystem(
            std::make_unique<RecordingSystem>(std::move(simulated), currentRecord));
    makeProcessTables();
    return currentRecord;
}

ProcessRecord recordOf(int16_t cpu, int32_t pin, uint32_t handleSerial, int64_t cpuTime,
                       std::string_view name) {
    ProcessRecord record{};
    record.cpu = cpu;
    record.pin = pin;
    record.cpuTime = cpuTime;
    // The low 16 bits go first: serial 100,000 becomes the words 34,464 and 1.
    record.handle.words[0] = static_cast<uint16_t>(handleSerial);
    record.handle.words[1] = static_cast<uint16_t>(handleSerial >> 16);
    record.processName.length = static_cast<int16_t>(name.size());
    // Blanks go in before the name, which may have at most NAME_BYTES characters.
    std::memset(record.processName.text, ' ', NAME_BYTES);
    std::memcpy(record.processName.text, name.data(), name.size());
    return record;
}

void setSample(const std::vector<ProcessRecord> &records) {
    makeProcessTables();
    std::copy(records.begin(), records.end(), sampleTable);
    sampleCount = static_cast<int32_t>(records.size());
}

void setList(const std::vector<ProcessRecord> &records) {
    makeProcessTables();
    std::copy(records.begin(), records.end(), processList);
    listCount = static_cast<int32_t>(records.size());
}

std::vector<ProcessRecord> listed() { return {processList, processList + listCount}; }

std::string nameOf(const ProcessRecord &record) {
    return {record.processName.text, static_cast<size_t>(record.processName.length)};
}

}  // namespace samplingtest
