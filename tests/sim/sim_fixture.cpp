/*
 * Turns parser results and process-information answers into plain values that a test can compare.
 * A processor is read by calling nextProcess repeatedly with one PIN variable, which starts at 0,
 * is moved on by the call and ends the scan at -1. scan keeps every answer, errors included, and
 * pass writes these as text; sample keeps only the facts.
 */
#include "tests/sim/sim_fixture.h"

#include "platform/sim/sim_file_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace simtest {

std::string refusal(const std::string &text) {
    platform::sim::SystemModel model;
    std::string error;
    if (platform::sim::parseSystemText(text, "sys.txt", model, error)) return "accepted";
    return error;
}

std::vector<Answer> scan(platform::System &system, int16_t cpu, int limit) {
    std::vector<Answer> answers;
    int32_t pin = 0;
    for (int call = 0; call < limit; ++call) {
        platform::ProcessFacts facts;
        // A mark that no process was returned, if it is still there after the call.
        facts.pin = -2;
        int16_t detail = 0;
        const int16_t code = system.nextProcess(cpu, pin, facts, detail);
        const ProcessHandle none{};
        // The mark is tested first, so that untouched facts do not count as an empty answer.
        const bool empty = facts.pin != -2 && std::memcmp(&facts.handle, &none, sizeof none) == 0;
        answers.push_back({code, detail, facts.pin, pin, empty});
        if (code == GETINFO_NO_MORE || code == GETINFO_UNAVAILABLE || code == GETINFO_PARTIAL)
            break;
        // After any other code a PIN of -1 does not end the scan; the call is repeated, up to
        // limit.
        if ((code == GETINFO_OK || code == GETINFO_TRUNCATED) && pin == -1) break;
    }
    return answers;
}

std::string pass(platform::System &system, int16_t cpus) {
    std::string trace;
    for (int16_t cpu = 0; cpu < cpus; ++cpu)
        for (const Answer &answer : scan(system, cpu)) {
            if (!trace.empty()) trace += ' ';
            trace += std::to_string(cpu) + ":" + std::to_string(answer.code);
            if (answer.detail != 0) trace += "/" + std::to_string(answer.detail);
            if (answer.empty)
                trace += ":empty";
            else if (answer.pin != -2)
                trace += ":" + std::to_string(answer.pin);
        }
    return trace;
}

std::vector<platform::ProcessFacts> sample(platform::System &system, int16_t cpu) {
    std::vector<platform::ProcessFacts> found;
    int32_t pin = 0;
    for (;;) {
        platform::ProcessFacts facts;
        int16_t detail = 0;
        // Any other result ends the list, even a truncated answer, so a short list can hide an
        // error that scan would show.
        if (system.nextProcess(cpu, pin, facts, detail) != GETINFO_OK) break;
        found.push_back(facts);
        if (pin == -1) break;
    }
    return found;
}

std::vector<platform::ProcessFacts> sample(platform::System &system) {
    std::vector<platform::ProcessFacts> all;
    for (int16_t cpu = 0; cpu < system.processorCount(); ++cpu)
        for (const platform::ProcessFacts &facts : sample(system, cpu)) all.push_back(facts);
    return all;
}

std::string text(const platform::ShortText &value) {
    return std::string(value.bytes, static_cast<size_t>(value.length));
}

}  // namespace simtest
