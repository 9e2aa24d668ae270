// Processes whose sort key is equal follow in processor, then PIN order,
// through the real binary: the same machine gives the same report, and
// equal names stand together in PIN order.
#include "../support/program_run.h"
#include "../support/report_text.h"

#include <gtest/gtest.h>

#include <cctype>

#include <string>
#include <utility>
#include <vector>

namespace {

using CpuPin = std::pair<int, long>;

// The processor and PIN of each process row ("cpu,pin" at the row's start).
std::vector<CpuPin> rowOrder(const std::string &report) {
    std::vector<CpuPin> order;
    for (const std::string &line : linesOf(report)) {
        if (line.size() < 5 || line[3] != ',' || !std::isdigit(static_cast<unsigned char>(line[4])))
            continue;
        order.emplace_back(std::stoi(line.substr(0, 3)), std::stol(line.substr(4)));
    }
    return order;
}

TEST(SortTies, EqualKeysFollowInProcessorThenPinOrder) {
    const std::string dir = temporaryDirectory();
    const std::string system = dir + "/ties.sys";
    // $A leads by every key; the others are equal by every key and are
    // written in no order, on processors whose numbers sort otherwise as
    // text, with PINs of one to seven digits.
    const std::string same = " name=$P start=\"2001-08-14 10:00:00\" cputime=5 busy=10\n";
    writeFile(system, "processors 16\nclock \"2001-08-14 16:42:07\" +00:00\n"
                      "process cpu=15 pin=9 name=$A start=\"2001-08-14 09:00:00\" cputime=90 "
                      "busy=50\n"
                      "process cpu=12 pin=3" + same + "process cpu=3 pin=4194304" + same +
                      "process cpu=0 pin=77" + same + "process cpu=3 pin=8" + same +
                      "process cpu=12 pin=1" + same + "process cpu=2 pin=65536" + same +
                      "process cpu=0 pin=5" + same + "process cpu=3 pin=245" + same +
                      "process cpu=2 pin=4" + same + "process cpu=12 pin=20" + same);
    const std::vector<CpuPin> expected = {{15, 9},  {0, 5},   {0, 77},     {2, 4},
                                          {2, 65536}, {3, 8}, {3, 245},    {3, 4194304},
                                          {12, 1},  {12, 3},  {12, 20}};
    for (const char *key : {"PROCNAME", "STARTTIME", "CPUTIME", "CPUBUSY"}) {
        const ProgramRun run = runMirador({"--system", system, "BY", key});
        ASSERT_EQ(run.exitStatus, 0) << key << "\n" << run.err;
        EXPECT_EQ(rowOrder(run.out), expected) << key << "\n" << run.out;
    }
}

}  // namespace
