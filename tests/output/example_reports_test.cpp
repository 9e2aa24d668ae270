// The report of every example system and of this machine, in both layouts,
// written to standard output for a human to look at:
//
//   build-out/tests/test_output --gtest_filter='ExampleReports.*'
//
// Each report is also checked for its shape: line lengths, the rows chosen
// and the footer's counts.
#include "output/report.h"

#include "output_fixture.h"
#include "platform/host/host_files.h"
#include "platform/host/host_system.h"
#include "platform/sim/sim_system.h"
#include "platform/system.h"
#include "sampling/merge.h"
#include "sampling/sample.h"
#include "sampling/sort_orders.h"
#include "tests/support/report_text.h"
#include "tests/support/run_state.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <vector>

namespace output_test {
namespace {

void samplePass() {
    SAMPLE();
    MERGEPROCS();
    SORTPROCS();
}

class ExampleReports : public OutputTest {
protected:
    // The report of a one-shot listing, by processor and PIN.
    std::string listing() {
        resetRunState();
        samplePass();
        return textOutput([] { DISPLAYPROCS(); });
    }

    // The report of one measured interval, busiest first.
    std::string measurement(int32_t interval) {
        resetRunState();
        cycleTime = interval;
        byCpuBusy = FLAG_SET;
        samplePass();
        DELAY(interval);
        samplePass();
        return textOutput([] { DISPLAYPROCS(); });
    }

    void check(const std::string &title, const std::string &report, bool busyLayout) {
        std::cout << "==== " << title << "\n" << report << "\n";
        SCOPED_TRACE(title);
        const auto lines = linesOf(report);
        ASSERT_GE(lines.size(), 3u);
        // The host's columns after the PIN are 13 (start time) or 12 (busy) to
        // the right.
        const bool hostColumns = REPORTLAYOUT_() == REPORT_LAYOUT_HOST;
        const size_t moved = hostColumns ? (busyLayout ? 12 : 13) : 0;
        EXPECT_EQ(lines[0].size(), 79u);
        EXPECT_EQ(lines[1].size(), (busyLayout ? 77u : 74u) + moved);
        const size_t rows = lines.size() - 3;
        for (size_t row = 2; row < lines.size() - 1; ++row) {
            if (busyLayout) {
                // A figure of 1000.00 or more moves the rest by its digits beyond four.
                const std::string whole = std::to_string(processList[row - 2].busy / 100);
                const size_t wide = whole.size() > 3 ? whole.size() - 3 : 0;
                EXPECT_EQ(lines[row].size(), 79u + moved + wide) << lines[row];
            } else {
                EXPECT_TRUE(lines[row].size() >= 53 + moved && lines[row].size() <= 89 + moved)
                    << lines[row];
            }
        }
        std::string footer = "Total number of processes: " + std::to_string(listCount);
        if (busyLayout) {
            const int16_t relevant = static_cast<int16_t>(std::count_if(
                processList, processList + listCount,
                [](const ProcessRecord &record) { return record.busy >= 1; }));
            EXPECT_EQ(rows, static_cast<size_t>(relevant));
            footer += "; Processes with busy rate >0 (displayed): " + std::to_string(relevant);
        } else {
            EXPECT_EQ(rows, static_cast<size_t>(listCount));
        }
        EXPECT_EQ(lines.back(), footer);
    }
};

TEST_F(ExampleReports, EachExampleSystemInBothLayouts) {
    std::vector<std::filesystem::path> systems;
    for (const auto &entry :
         std::filesystem::directory_iterator(std::string(MIRADOR_SOURCE_DIR) + "/examples"))
        if (entry.path().extension() == ".sys") systems.push_back(entry.path());
    std::sort(systems.begin(), systems.end());
    ASSERT_FALSE(systems.empty());
    for (const auto &path : systems) {
        const std::string name = path.filename().string();
        std::string error;
        auto system = platform::makeSimulatedSystem(path.string(), error, platform::hostFiles());
        ASSERT_TRUE(system) << error;
        platform::installSystem(std::move(system));
        check(name + ", one-shot listing", listing(), false);
        check(name + ", 5-second measurement", measurement(500), true);
    }
}

TEST_F(ExampleReports, ThisMachineInBothLayouts) {
    platform::installSystem(platform::makeHostSystem());
    check("this machine, one-shot listing", listing(), false);
    check("this machine, 1-second measurement", measurement(100), true);
}

}  // namespace
}  // namespace output_test
