// A node of more than sixteen processors, through the real binary: every
// processor is scanned and each process shows its own processor's number.
#include "../support/program_run.h"
#include "../support/report_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

TEST(Processors, ASixtyFourProcessorNodeIsListedWhole) {
    const std::string dir = temporaryDirectory();
    const std::string system = dir + "/wide.sys";
    writeFile(system,
              "processors 64\n"
              "processes 128 cpu=* pin=1 name=$P program=\\SIM.$A.B.PROG\n"
              "process cpu=63 pin=7 name=$LAST busy=50\n"
              "process cpu=40 pin=9 name=$MID busy=25\n");

    const ProgramRun listing = runMirador({"--system", system});
    ASSERT_EQ(listing.exitStatus, 0) << listing.err;
    const std::vector<std::string> rows = linesOf(listing.out);
    ASSERT_EQ(rows.size(), 2u + 130u + 1u);
    EXPECT_EQ(rows.back(), "Total number of processes: 130");
    // In processor, PIN order: $P1 and $P65 on 0, ..., $LAST last of all.
    EXPECT_EQ(rows[2].substr(0, 15), "  0,1   $P1    ");
    EXPECT_EQ(rows[3].substr(0, 15), "  0,2   $P65   ");
    EXPECT_EQ(rows[2 + 32].substr(0, 15), " 16,1   $P17   ");
    EXPECT_EQ(rows[2 + 80].substr(0, 15), " 40,1   $P41   ");
    EXPECT_EQ(rows[2 + 82].substr(0, 15), " 40,9   $MID   ");
    EXPECT_EQ(rows[2 + 129].substr(0, 15), " 63,7   $LAST  ");

    const ProgramRun measured = runMirador({"--system", system, "by", "cpubusy"});
    ASSERT_EQ(measured.exitStatus, 0) << measured.err;
    const std::vector<std::string> busy = linesOf(measured.out);
    ASSERT_GE(busy.size(), 4u);
    EXPECT_EQ(busy[busy.size() - 4].substr(0, 7), "CPU PIN");
    EXPECT_EQ(busy[busy.size() - 3].substr(0, 15), " 63,7   $LAST  ");
    EXPECT_EQ(busy[busy.size() - 3].substr(36, 5), "50.00");
    EXPECT_EQ(busy[busy.size() - 2].substr(0, 15), " 40,9   $MID   ");
    EXPECT_EQ(busy.back(),
              "Total number of processes: 130; Processes with busy rate >0 (displayed): 2");
}

// A process of 128 threads on a node of 160 processors can use more than
// 100 of them: its % CPU is shown whole, in the text report as in the JSON
// one, and the program file and the priorities move right by its digits
// beyond four, so that every field stands apart.
TEST(Processors, ABusyFigureOfTenThousandAndMoreIsShownWhole) {
    const std::string dir = temporaryDirectory();
    const std::string system = dir + "/big.sys";
    writeFile(system,
              "processors 160\n"
              "process cpu=0 pin=7 name=$HOT program=$A.B.PROG busy=15000 pri=149 pri2=150\n"
              "process cpu=1 pin=8 name=$WARM program=$A.B.PROG busy=1234.5\n"
              "process cpu=2 pin=9 name=$MILD program=$A.B.PROG busy=12.5\n");
    const ProgramRun text = runMirador({"--system", system, "by", "cpubusy"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    const std::vector<std::string> rows = linesOf(text.out);
    ASSERT_EQ(rows.size(), 3u + 2u + 3u + 1u);
    EXPECT_EQ(rows[5], "  0,7   $HOT    00:00:12:30.000000 15000.00   $A.B.PROG                   150 149");
    EXPECT_EQ(rows[6], "  1,8   $WARM   00:00:01:01.725000 1234.50   $A.B.PROG                   150    ");
    EXPECT_EQ(rows[7], "  2,9   $MILD   00:00:00:00.625000  12.50   $A.B.PROG                   150    ");
    const ProgramRun json = runMirador({"--system", system, "--format", "json", "by", "cpubusy"});
    EXPECT_NE(json.out.find("\"busy\":15000.00"), std::string::npos) << json.out;
}

}  // namespace
