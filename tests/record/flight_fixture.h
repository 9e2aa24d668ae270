// What the tests of a recorded cycle run share: a night's simulated node,
// its folder, and the cycles run on it.
#pragma once

#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace recorded_runs {

// Processes that come and go, one that starts before a change of the
// local offset, a terminal whose name holds a blank. Passes every 10
// seconds from 23:59:20 until the Break at 75 seconds: 8 passes, across
// midnight.
inline constexpr std::string_view NODE = R"(node \NIGHT
clock "2026-03-28 23:59:20" +01:00
terminal "my tty"
break 75
process cpu=0 pin=5 name=$BURN program=\NIGHT.$SYSTEM.SYS.BURN busy=99.5 cputime=100
process cpu=0 pin=7 name=$IDLE program=\NIGHT.$SYSTEM.SYS.IDLE cputime=3
process cpu=1 pin=9 name="$COME" busy=50 from=12 until=43
process cpu=2 pin=11 name=$OLD start="2026-01-01 10:00:00.25+00:00" busy=1.5 pri=120 pri2=140
process cpu=3 pin=30 name=$LATE busy=12.3456 from=51
)";

// A recorded JSON cycle of the simulated system ends at the file's Break,
// which for an OUT file that is no terminal has been the interrupt key's.
inline bool endedAtBreak(const ProgramRun &run) {
    return run.exitStatus == 0 || run.signal == SIGINT;
}

// The text cycle on the file's terminal, whose Break the program owns:
// its stop is the program's own.
inline const std::vector<std::string> SCREENS = {"--out", "my tty", "BY",
                                                 "CPUBUSY", "CYCLE", "10"};

// The node written into a folder of its own, and a run of the binary.
struct Fixture {
    std::string dir = temporaryDirectory();
    std::string node = dir + "/node.sys";
    Fixture() { writeFile(node, NODE); }
    ProgramRun run(const std::vector<std::string> &words) const { return runMirador(Launch(words)); }
};

}  // namespace recorded_runs
