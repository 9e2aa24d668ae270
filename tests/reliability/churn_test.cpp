// A cycle run, and one-shot listings beside it, while processes come and go
// by the thousand: every screen and every listing is well formed and holds
// each process once, and the cycle run ends at Break as usual.
#include "../support/program_run.h"
#include "screens.h"
#include "../support/spawner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int RUN_SECONDS = 20;

TEST(Churn, EveryScreenIsWellFormedWhileThousandsOfProcessesComeAndGo) {
    Launch launch({"BY", "CPUBUSY", "CYCLE", "1"});
    launch.terminalColumns = 100;  // the host's rows whole
    TerminalRun terminal(launch);
    ASSERT_TRUE(terminal.waitFor("Total number of processes", 1, 30));
    Spawner spawner;
    // Meanwhile whole listings, each of one pass over every process.
    int listings = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_SECONDS);
    while (std::chrono::steady_clock::now() < end) {
        const ProgramRun listing = runMirador({});
        EXPECT_EQ(listing.exitStatus, 0) << listing.err;
        EXPECT_EQ(listingFault(listing.out), "") << listing.out;
        ++listings;
        terminal.readFor(1);
    }
    const long started = spawner.stop();
    terminal.type(3);
    const ProgramRun ended = terminal.finish(30);

    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitStatus, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    EXPECT_GE(started, 1000) << "the spawner started too few processes";
    EXPECT_EQ(foreignControl(ended.out), "");
    std::string fault;
    const std::vector<Screen> screens = busyScreens(ended.out, 1, fault);
    EXPECT_EQ(fault, "");
    EXPECT_GE(screens.size(), 3u);
    EXPECT_GE(listings, 3);
}

}  // namespace
