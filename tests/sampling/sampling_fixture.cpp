#include "sampling_fixture.h"

#include "tests/support/simulated_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace samplingtest {

namespace {

// Passes everything on to the simulated system and notes the calls that
// the tests look at.
class RecordingSystem : public platform::System {
public:
    RecordingSystem(std::unique_ptr<platform::System> inner, Record &record)
        : inner_(std::move(inner)), record_(record) {}

    int16_t nextProcess(int16_t cpu, int32_t &pin, platform::ProcessFacts &facts,
                        int16_t &detail) override {
        const int32_t before = pin;
        const int16_t result = inner_->nextProcess(cpu, pin, facts, detail);
        record_.calls.push_back({cpu, before, result});
        return result;
    }
    void askFor(const platform::FactsAsked &asked) override {
        record_.groupAsked.push_back(asked.cgroup);
        inner_->askFor(asked);
    }
    void debug() override {
        ++record_.debugCalls;
        record_.callsBeforeDebug.push_back(record_.calls.size());
    }

    int16_t processorCount() override { return inner_->processorCount(); }
    int16_t setOwnPriority(int16_t priority) override { return inner_->setOwnPriority(priority); }
    int64_t now() override { return inner_->now(); }
    int64_t localOffset(int64_t gmt) override { return inner_->localOffset(gmt); }
    void delay(int64_t microseconds) override { inner_->delay(microseconds); }
    std::string nodeName() override { return inner_->nodeName(); }
    uint16_t osVersion() override { return inner_->osVersion(); }
    int16_t lookup(const platform::FileName &name, FileTypeInfo &info) override {
        return inner_->lookup(name, info);
    }
    int16_t openEdit(const platform::FileName &name, bool mayCreate,
                     std::unique_ptr<platform::File> &file) override {
        return inner_->openEdit(name, mayCreate, file);
    }
    int16_t openFile(const platform::FileName &name, bool nowait,
                     std::unique_ptr<platform::File> &file) override {
        return inner_->openFile(name, nowait, file);
    }
    platform::Receive &receive() override { return inner_->receive(); }
    int32_t processCapacity() override { return inner_->processCapacity(); }
    int16_t cgroupName(int32_t number, std::string_view &name) override {
        return inner_->cgroupName(number, name);
    }
    int atStop(int status) override { return inner_->atStop(status); }

private:
    std::unique_ptr<platform::System> inner_;
    Record &record_;
};

Record currentRecord;

}  // namespace

Record &installSimulated(std::string_view text) {
    std::unique_ptr<platform::System> simulated = simulatedSystemFromText(text);
    currentRecord = Record{};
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
    record.handle.words[0] = static_cast<uint16_t>(handleSerial);
    record.handle.words[1] = static_cast<uint16_t>(handleSerial >> 16);
    record.processName.length = static_cast<int16_t>(name.size());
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
