// A backend that answers from fields a test sets, for the platform
// procedures that only pass the backend's answers on.
#pragma once

#include "platform/system.h"

#include <cstdint>
#include <string>

class FakeSystem : public platform::System {
public:
    int64_t clock = 0;
    int64_t lastDelay = -1;
    // Local time is GMT + offsetBefore before offsetChangesAt, + offsetAfter
    // from then on.
    int64_t offsetBefore = 0;
    int64_t offsetAfter = 0;
    int64_t offsetChangesAt = INT64_MAX;
    std::string node = "\\FAKE";
    uint16_t version = 0;

    int16_t nextProcess(int16_t, int32_t &pin, platform::ProcessFacts &, int16_t &) override {
        pin = -1;
        return GETINFO_NO_MORE;
    }
    int16_t processorCount() override { return 16; }
    int16_t setOwnPriority(int16_t) override { return 0; }
    int64_t now() override { return clock; }
    int64_t localOffset(int64_t gmt) override {
        return gmt < offsetChangesAt ? offsetBefore : offsetAfter;
    }
    void delay(int64_t microseconds) override { lastDelay = microseconds; }
    std::string nodeName() override { return node; }
    uint16_t osVersion() override { return version; }
    int16_t lookup(const platform::FileName &, FileTypeInfo &) override {
        return FERR_NO_SUCH_FILE;
    }
    int16_t openEdit(const platform::FileName &, bool, std::unique_ptr<platform::File> &) override {
        return FERR_NO_SUCH_FILE;
    }
    int16_t openFile(const platform::FileName &, bool, std::unique_ptr<platform::File> &) override {
        return FERR_NO_SUCH_FILE;
    }
    platform::Receive &receive() override { return nothingArrives_; }
    int debugCalls = 0;
    void debug() override { ++debugCalls; }

private:
    platform::Receive nothingArrives_;
};

// Installs a fresh FakeSystem and returns it; it stays the active backend
// until the next install.
inline FakeSystem &installFakeSystem() {
    auto system = std::make_unique<FakeSystem>();
    FakeSystem &fake = *system;
    platform::installSystem(std::move(system));
    return fake;
}
