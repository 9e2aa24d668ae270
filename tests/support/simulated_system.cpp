/*
 * Builds the system through the platform's factory and turns a null result into a test failure
 * carrying the error text.
 */
#include "simulated_system.h"

#include "platform/host/host_files.h"
#include "platform/sim/sim_system.h"

#include <gtest/gtest.h>

#include <string>

std::unique_ptr<platform::System> simulatedSystemFromText(std::string_view text) {
    std::string error;
    auto system = platform::makeSimulatedSystemFromText(text, "test.sys", error,
                                                           platform::hostFiles());
    // EXPECT_NE does not leave the function, so a null system still reaches the caller.
    EXPECT_NE(system, nullptr) << error;
    return system;
}
