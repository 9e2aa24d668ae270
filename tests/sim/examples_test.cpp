// The example system files load and hold what their comments promise.
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;
using namespace simtest;

namespace {

struct Example {
    const char *file;
    size_t atStart;  // processes listed at the start of a run
    int16_t downProcessor;  // -1: none
};

const Example EXAMPLES[] = {
    {"small-node.sys", 27, 2},
    {"busy-node.sys", 13, -1},
    {"large-node.sys", 3018, -1},
};

TEST(Examples, LoadAndListTheirProcesses) {
    for (const Example &example : EXAMPLES) {
        std::string error;
        auto system = makeSimulatedSystem(
            std::string(MIRADOR_SOURCE_DIR) + "/examples/" + example.file, error, hostFiles());
        ASSERT_NE(system, nullptr) << error;
        EXPECT_EQ(sample(*system).size(), example.atStart) << example.file;
        if (example.downProcessor >= 0) {
            const std::vector<Answer> answers = scan(*system, example.downProcessor);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].code, GETINFO_UNAVAILABLE);
        }
    }
}

}  // namespace
