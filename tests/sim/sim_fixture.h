// Small helpers for the tests of the simulated system.
#pragma once

#include "platform/host/host_files.h"
#include "platform/sim/sim_system.h"
#include "platform/system.h"
#include "tests/support/simulated_system.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace simtest {

// The error with which the parser refuses a system text, named sys.txt in
// it, or "accepted".
std::string refusal(const std::string &text);

// The system a text describes; fails the test (and returns null) when the
// text is refused.
inline std::unique_ptr<platform::System> load(std::string_view text) {
    return simulatedSystemFromText(text);
}

// One answer of the process-information call.
struct Answer {
    int16_t code;
    int16_t detail;
    int32_t pin;       // of the process returned; -2 when none was
    int32_t pinAfter;  // the PIN variable after the call
    bool empty;        // an answer that names no process (all-zero handle)
};

// Scans processor cpu from PIN 0 as the sampler does: stops after -1, 5, 6
// or 7 and asks again after any other result (at most limit calls).
std::vector<Answer> scan(platform::System &system, int16_t cpu, int limit = 100);

// One whole pass over processors 0 to cpus - 1, as "CPU:CODE[/DETAIL][:PIN]"
// per call, separated by blanks: "/DETAIL" when it is not 0, ":PIN" when a
// process was returned (":empty" for an answer that names none).
std::string pass(platform::System &system, int16_t cpus);

// The facts of every process of processor cpu, in the order returned.
std::vector<platform::ProcessFacts> sample(platform::System &system, int16_t cpu);
// The same for one pass over every processor of the system.
std::vector<platform::ProcessFacts> sample(platform::System &system);

std::string text(const platform::ShortText &value);

inline constexpr int64_t SECOND = 1'000'000;

}  // namespace simtest
