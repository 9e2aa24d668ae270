// When a pass over all processors begins, as every backend and every system
// that stands between the program and one must tell it: with a call for
// PIN 0 on a processor not above that of the previous call, unless the
// previous answer is one that the program answers by asking again, with the
// same processor and PIN (a retried failure continues the scan it failed in).
#pragma once

#include "platform/procedures.h"

#include <cstdint>

namespace platform {

class PassRule {
public:
    // Whether the call for cpu and pin begins a pass; to be asked once for
    // every call, in order.
    bool begins(int16_t cpu, int32_t pin) {
        const bool begins = pin == 0 && (first_ || (cpu <= lastCpu_ && !retryDue_));
        first_ = false;
        lastCpu_ = cpu;
        retryDue_ = false;
        return begins;
    }

    // The answer the call had: one the program asks again after does not
    // let the next call begin a pass.
    void answered(int16_t result) { retryDue_ = askedAgain(result); }

    // Whether the program answers result by asking again.
    static bool askedAgain(int16_t result) {
        return result != GETINFO_OK && result != GETINFO_TRUNCATED && result != GETINFO_NO_MORE &&
               result != GETINFO_UNAVAILABLE && result != GETINFO_PARTIAL;
    }

private:
    bool first_ = true;
    bool retryDue_ = false;
    int16_t lastCpu_ = -1;
};

}  // namespace platform
