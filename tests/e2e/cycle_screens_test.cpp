// What stands on the screen of a cycle run: the bytes a terminal received,
// replayed on a model of the terminal's screen.
#include "../support/program_run.h"

#include "../support/screen_model.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr const char *FOOTER = "Total number of processes:";

struct CycleScreens : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";
    void TearDown() override { std::filesystem::remove_all(dir); }
};

// Screens of 10, then 8, then 8 rows: the second one blanks the two rows it
// lacks, and the third must still cover the line where the second's footer
// stood, or that footer, with its old counts, stays below the new one.
TEST_F(CycleScreens, AShorterScreenLeavesNoOldFooterBehind) {
    writeFile(system,
              "terminal $T\n"
              "break 3.5\n"
              "processes 8 cpu=* pin=10 name=$STAY busy=10\n"
              "processes 2 cpu=* pin=20 name=$GONE busy=20 until=1.5\n");
    const ProgramRun run =
        runMirador({"--system", system, "--out", "$T", "BY", "CPUBUSY", "CYCLE", "1"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    ScreenModel screen(24, 80);
    screen.replay(run.out);
    const std::vector<std::string> lines = screen.lines();
    EXPECT_EQ(screen.scrolled(), 0);
    EXPECT_EQ(screen.unknown(), 0);
    EXPECT_EQ(screen.linesHolding(FOOTER), 1);
    // The simulated terminal gets the program's bytes alone, which do not
    // erase the end of a longer line: the old footer's last digits stay.
    const std::string footer =
        std::string(FOOTER) + " 8; Processes with busy rate >0 (displayed): 8";
    EXPECT_EQ(lines[12].rfind(footer, 0), 0u) << lines[12];
    for (int line = 10; line < 12; ++line) EXPECT_EQ(lines[line], "") << line;
    EXPECT_EQ(occurrences(run.out, FOOTER), 4u);  // the screens at 0, 1, 2 and 3 s
}

}  // namespace
