// The process-information call of a simulated system: each processor's
// processes in ascending PIN order, one per call, with the answers that the
// file scripts for chosen calls.
#pragma once

#include "platform/common/pass_rule.h"
#include "platform/sim/sim_model.h"
#include "platform/system.h"

#include <cstdint>
#include <vector>

namespace platform::sim {

class ProcessScan {
public:
    // Keeps a reference to model, which must outlive the scan.
    explicit ProcessScan(const SystemModel &model);
    ProcessScan(const ProcessScan &) = delete;
    ProcessScan &operator=(const ProcessScan &) = delete;

    // System::nextProcess at virtual time t. t never goes back between calls.
    int16_t next(int16_t cpu, int32_t &pin, int64_t t, ProcessFacts &facts, int16_t &detail);

private:
    // Where the last answer on a processor left the PIN variable, so that
    // the call that continues from there needs no search.
    struct Cursor {
        int32_t pin = -1;
        size_t index = 0;
    };

    int16_t answer(int16_t cpu, int32_t &pin, int64_t t, ProcessFacts &facts, int16_t &detail);
    void countCall(int16_t cpu, int32_t pin);
    const ScriptedResult *scriptedAnswer(int16_t cpu) const;
    const Process *livingProcessFrom(int16_t cpu, int32_t &pin, int64_t t);
    void describe(const Process &process, int64_t t, ProcessFacts &facts) const;

    const SystemModel &model_;
    // Each processor's scripted results, ascending by call and then in the
    // order of the file.
    std::vector<std::vector<const ScriptedResult *>> results_;
    std::vector<Cursor> cursors_;

    PassRule passRule_;
    int32_t pass_ = 0;  // passes begun, the current one included
    int32_t call_ = 0;  // calls of the current scan, this one included
    int16_t lastCpu_ = -1;
    // A scripted failure that the caller answers by asking again, with the
    // same processor and PIN: that next call continues the scan.
    bool retryExpected_ = false;
    int16_t retryCpu_ = 0;
    int32_t retryPin_ = 0;
};

}  // namespace platform::sim
