#include "output/report.h"

#include "output_fixture.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace output_test {
namespace {

const std::string STAMP = "Mirador (103) - T4260G06";
const std::string START_HEADINGS =
    "CPU PIN  Name     Start Time          CPU Time           Program File Name";
const std::string BUSY_HEADINGS =
    "CPU PIN  Name        CPU Time       % CPU       Program File Name         Pri";
const std::string PROGRAM_36 = "$DATA01.SUBVOL01.PROG0123456789ABCDE";

std::string header(const std::string &cycleText, size_t timeAt = 71) {
    std::string line = STAMP + std::string(38, ' ') + cycleText;
    line.resize(timeAt, ' ');
    return line + "16:42:07";
}

// Every line the plain form writes to a text file, in order.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the text ends inside a line";
    return lines;
}

using ReportTest = OutputTest;

TEST_F(ReportTest, HeaderCarriesTheCycleAndTheLocalTimeOfDay) {
    const struct {
        int32_t cycle;
        std::string line;
    } cases[] = {
        {0, header("")},
        {500, header("(5 s)")},
        {30000, header("(300 s)")},
        // A recorded range's length: a blank always before the time.
        {720000, header("(7200 s)")},
        {8640000, header("(86400 s)", 72)},
        {60480000, header("(604800 s)", 73)},
        {INT32_MAX, header("(21474836 s)", 75)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cycle);
        cycleTime = c.cycle;
        const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.line);
        EXPECT_EQ(lines[0].size(), std::max<size_t>(79, c.line.size()));
        EXPECT_EQ(lines[1], c.cycle == 0 ? START_HEADINGS : BUSY_HEADINGS);
    }
}

TEST_F(ReportTest, StartTimeLayoutRows) {
    setList({
        makeRecord({.cpu = 0, .pin = 5, .name = "\\PROD1.$KRN1",
                    .program = "\\PROD1.$SYSTEM.SYS01.OSIMAGE", .priA = 201, .priB = 201,
                    .cpuTime = cpuTime(0, 0, 0, 51, 203117),
                    .startTime = localTime(2001, 1, 3, 8, 15, 42)}),
        // A name of seven characters runs into the start day; the year 2000.
        makeRecord({.cpu = 1, .pin = 12, .name = "\\PROD1.$EDIT01", .program = "$DATA1.TOOLS.PROGA",
                    .cpuTime = cpuTime(1, 2, 3, 4, 5),
                    .startTime = localTime(2000, 12, 31, 23, 59, 59, 999999)}),
        // A longer name is cut to seven; 100 days or more show as the most
        // the column holds; a program file of 36 bytes makes the row 89
        // characters.
        makeRecord({.cpu = 12, .pin = 231, .name = "$LONGNAME9", .program = PROGRAM_36,
                    .cpuTime = cpuTime(123, 4, 5, 6, 789012),
                    .startTime = localTime(2001, 8, 14, 9, 5, 3)}),
        // No name and no program file: the row ends after column 52.
        makeRecord({.cpu = 15, .pin = 4321, .startTime = localTime(2001, 8, 14, 16, 0, 0)}),
    });
    const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
    const std::vector<std::string> expected = {
        header(""),
        START_HEADINGS,
        "  0,5   $KRN1  03Jan01 08:15:42  00:00:00:51.203117  $SYSTEM.SYS01.OSIMAGE",
        "  1,12  $EDIT0131Dec00 23:59:59  01:02:03:04.000005  $DATA1.TOOLS.PROGA",
        " 12,231 $LONGNA14Aug01 09:05:03  99:23:59:59.999999  " + PROGRAM_36,
        " 15,4321       14Aug01 16:00:00  00:00:00:00.000000  ",
        "Total number of processes: 4",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(expected[4].size(), 89u);
    EXPECT_EQ(expected[5].size(), 53u);
}

TEST_F(ReportTest, BusyLayoutRows) {
    cycleTime = 500;
    setList({
        makeRecord({.cpu = 3, .pin = 245, .name = "\\PROD1.$WEB01",
                    .program = "\\PROD1.$DATA1.TOOLS.PROGB", .priA = 149, .priB = 150,
                    .cpuTime = cpuTime(0, 0, 12, 34, 567890), .busy = 1234}),
        // Equal priorities leave columns 76 to 78 blank.
        makeRecord({.cpu = 1, .pin = 87, .name = "$ZQ", .program = "$DATA1.TOOLS.PROGC",
                    .priA = 160, .priB = 160, .cpuTime = cpuTime(0, 0, 0, 4, 20000), .busy = 7}),
        // A program file of more than 27 bytes shows its end, and the
        // priorities stand alone.
        makeRecord({.cpu = 2, .pin = 4194304, .name = "$EDIT01", .program = PROGRAM_36,
                    .priA = 7, .priB = 7, .cpuTime = cpuTime(250, 23, 59, 59, 999999),
                    .busy = 150000}),
        makeRecord({.cpu = 2, .pin = 54321, .name = "$EDIT01", .program = PROGRAM_36,
                    .priA = 1, .priB = 200, .cpuTime = 1, .busy = 10000}),
    });
    const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
    const std::vector<std::string> expected = {
        header("(5 s)"),
        BUSY_HEADINGS,
        "  3,245 $WEB01  00:00:12:34.567890  12.34   $DATA1.TOOLS.PROGB          150 149",
        "  1,87  $ZQ     00:00:00:04.020000   0.07   $DATA1.TOOLS.PROGC          160    ",
        // A figure of 1000.00 or more is whole, and moves the rest right.
        "  2,4194304$EDI 99:23:59:59.999999 1500.00   ...OL01.PROG0123456789ABCDE   7    ",
        "  2,54321$EDIT0 00:00:00:00.000001 100.00   ...OL01.PROG0123456789ABCDE 200   1",
        "Total number of processes: 4",
    };
    EXPECT_EQ(lines, expected);
    for (size_t row = 2; row < 6; ++row) EXPECT_EQ(lines.at(row).size(), row == 4 ? 80u : 79u);
}

// Columns 44 to 78 of a busy row: a program file name (after its node) of
// up to 27 bytes as it is, a longer one as "..." and its last 24 bytes.
TEST_F(ReportTest, ProgramFileNamesBeforeThePriorities) {
    const struct {
        std::string_view program;
        std::string shown;  // columns 44 to 70
    } cases[] = {
        {"", ""},
        {"$DATA1.TOOLS.PROGB", "$DATA1.TOOLS.PROGB"},
        {"$DATA01.SUBVOL01.PROG012345", "$DATA01.SUBVOL01.PROG012345"},          // 27
        {"\\PROD1.$DATA01.SUBVOL01.PROG012345", "$DATA01.SUBVOL01.PROG012345"},  // and a node
        {"$DATA01.SUBVOL01.PROG0123456", "...A01.SUBVOL01.PROG0123456"},         // 28
        {"/usr/lib/jvm/java-17/bin/javac", "...ib/jvm/java-17/bin/javac"},
        {"/memfd:sealed-a9aca18e76d8 (deleted)", "...d-a9aca18e76d8 (deleted)"},
    };
    cycleTime = 500;
    std::vector<ProcessRecord> records;
    for (const auto &c : cases)
        records.push_back(makeRecord({.pin = 1, .program = c.program, .priA = 149, .priB = 150}));
    setList(records);
    const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
    ASSERT_EQ(lines.size(), std::size(cases) + 3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].program);
        std::string expected = cases[i].shown;
        expected.resize(28, ' ');
        EXPECT_EQ(lines[i + 2].substr(44), expected + "150 149");
    }
}

// 100 days and more show as the most the column holds, in both layouts.
TEST_F(ReportTest, CpuTimesOfAHundredDaysAndMore) {
    const struct {
        int64_t cpuTime;
        std::string shown;
    } cases[] = {
        {cpuTime(99, 23, 59, 59, 999999), "99:23:59:59.999999"},
        {cpuTime(100, 0, 0, 0, 0), "99:23:59:59.999999"},
        {cpuTime(115, 17, 46, 40, 0), "99:23:59:59.999999"},
        {INT64_MAX, "99:23:59:59.999999"},
        {cpuTime(12, 3, 4, 5, 6), "12:03:04:05.000006"},
    };
    std::vector<ProcessRecord> records;
    for (const auto &c : cases) records.push_back(makeRecord({.pin = 1, .cpuTime = c.cpuTime}));
    setList(records);
    for (const int32_t cycle : {0, 500}) {
        SCOPED_TRACE(cycle);
        cycleTime = cycle;
        const size_t at = cycle == 0 ? 33 : 16;
        const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
        ASSERT_EQ(lines.size(), std::size(cases) + 3);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(lines[i + 2].substr(at, 18), cases[i].shown) << i;
    }
}

// A busy row from the CPU time's last digit (column 33) to the program file
// name: the figure in columns 35 to 40, and a figure of 1000.00 or more
// whole, the program file and the priorities moved right by its digits
// beyond four.
TEST_F(ReportTest, BusyRateColumns) {
    const struct {
        int32_t busy;
        std::string shown;
    } cases[] = {
        {0, "0   0.00   $P"},          {5, "0   0.05   $P"},
        {99, "0   0.99   $P"},         {1234, "0  12.34   $P"},
        {9999, "0  99.99   $P"},       {10000, "0 100.00   $P"},
        {12345, "0 123.45   $P"},      {99999, "0 999.99   $P"},
        {100000, "0 1000.00   $P"},    {150000, "0 1500.00   $P"},
        {999999, "0 9999.99   $P"},    {1000000, "0 10000.00   $P"},
        {1500000, "0 15000.00   $P"},  {2147483647, "0 21474836.47   $P"},
    };
    cycleTime = 100;
    byCpuTime = FLAG_SET;  // every row is shown, busy 0 included
    std::vector<ProcessRecord> records;
    for (const auto &c : cases)
        records.push_back(makeRecord({.pin = 1, .program = "$P", .busy = c.busy}));
    setList(records);
    const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
    ASSERT_EQ(lines.size(), std::size(cases) + 3);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].busy);
        const std::string &row = lines[i + 2];
        const size_t moved = cases[i].shown.size() - 13;
        EXPECT_EQ(row.substr(33, cases[i].shown.size()), cases[i].shown);
        EXPECT_EQ(row.substr(72 + moved), "150    ");
    }
}

// The PIN is never cut; the Name follows it and ends at column 14. A
// processor number stands in columns 0 to 2; one of four digits or more is
// not cut either and moves the PIN right.
TEST_F(ReportTest, ProcessorsAndPinsOfEveryWidth) {
    const struct {
        int16_t cpu;
        int32_t pin;
        std::string columns;  // columns 0 to 14
    } cases[] = {
        {0, 7, "  0,7   $EDIT01"},       {0, 42, "  0,42  $EDIT01"},
        {0, 123, "  0,123 $EDIT01"},     {0, 4321, "  0,4321$EDIT01"},
        {0, 54321, "  0,54321$EDIT0"},   {0, 654321, "  0,654321$EDIT"},
        {0, 4194304, "  0,4194304$EDI"}, {63, 7, " 63,7   $EDIT01"},
        {999, 4321, "999,4321$EDIT01"},  {1000, 7, "1000,7  $EDIT01"},
        {16383, 54321, "16383,54321$EDI"},
    };
    std::vector<ProcessRecord> records;
    for (const auto &c : cases)
        records.push_back(makeRecord({.cpu = c.cpu, .pin = c.pin, .name = "$EDIT01",
                                      .startTime = localTime(2001, 8, 14, 7, 0, 0)}));
    setList(records);
    for (int32_t cycle : {0, 500}) {
        SCOPED_TRACE(cycle);
        cycleTime = cycle;
        const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
        ASSERT_EQ(lines.size(), std::size(cases) + 3);
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(lines[i + 2].substr(0, 15), cases[i].columns);
            EXPECT_EQ(lines[i + 2].substr(15, 3), cycle == 0 ? "14A" : " 00");
        }
    }
}

// Which rows are written, and what the footer counts.
TEST_F(ReportTest, SelectionAndFooter) {
    const std::vector<int32_t> busyValues = {5, 3, 0, 7};  // counting stops at the 0
    const struct {
        int32_t cycle;
        int16_t busyFlag;
        size_t rows;
        std::string footer;
    } cases[] = {
        {0, FLAG_CLEAR, 4, "Total number of processes: 4"},
        {0, FLAG_SET, 2, "Total number of processes: 4"},
        {500, FLAG_CLEAR, 4, "Total number of processes: 4"},
        {500, FLAG_SET, 2,
         "Total number of processes: 4; Processes with busy rate >0 (displayed): 2"},
    };
    std::vector<ProcessRecord> records;
    for (int32_t busy : busyValues) records.push_back(makeRecord({.pin = busy, .busy = busy}));
    setList(records);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cycle << " " << c.busyFlag);
        cycleTime = c.cycle;
        byCpuBusy = c.busyFlag;
        const auto lines = linesOf(textOutput([] { DISPLAYPROCS(); }));
        ASSERT_EQ(lines.size(), c.rows + 3);
        EXPECT_EQ(lines.back(), c.footer);
    }
}

TEST_F(ReportTest, EmptyList) {
    cycleTime = 500;
    byCpuBusy = FLAG_SET;
    EXPECT_EQ(textOutput([] { DISPLAYPROCS(); }),
              joinLines({header("(5 s)"), BUSY_HEADINGS,
                         "Total number of processes: 0; Processes with busy rate >0 (displayed): 0"},
                        "\n"));
}

TEST_F(ReportTest, WithoutOutFileNothingIsWrittenAndRowsAreStillCounted) {
    setList({makeRecord({.pin = 1}), makeRecord({.pin = 2})});
    int16_t shownRows = 9;
    ::testing::internal::CaptureStdout();
    DISPLAYPROCS();
    DISPLAYPROCS(&shownRows);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(shownRows, 9);  // 2 rows and 7 blank lines
    setList({makeRecord({.pin = 1}), makeRecord({.pin = 2}), makeRecord({.pin = 3})});
    shownRows = 0;
    DISPLAYPROCS(&shownRows);
    EXPECT_EQ(shownRows, 3);
}

// The terminal form: at most 21 rows, blanks over what the previous screen
// had below them, and ESC o before the footer.
class TerminalReportTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        cycleTime = 500;
        byCpuBusy = FLAG_SET;
    }

    // count records, each busy, sorted busiest first.
    static void busyList(int count) {
        std::vector<ProcessRecord> records;
        for (int i = 0; i < count; ++i)
            records.push_back(makeRecord({.cpu = static_cast<int16_t>(i % 16), .pin = 100 + i,
                                          .name = "$P", .busy = 5000 - i}));
        setList(records);
    }

    static std::string busyRow(int i) {
        const int cpu = i % 16;
        std::string row = (cpu < 10 ? "  " : " ") + std::to_string(cpu) + "," +
                          std::to_string(100 + i) + " $P      00:00:00:00.000000  ";
        const int busy = 5000 - i;
        const std::string hundredths = std::to_string(100 + busy % 100).substr(1);
        row += std::to_string(busy / 100) + "." + hundredths;
        row.resize(72, ' ');
        return row + "150    ";
    }

    static std::vector<std::string> screen(int rows, int blanks, int listed, int relevant) {
        std::vector<std::string> lines = {header("(5 s)"), BUSY_HEADINGS};
        for (int i = 0; i < rows; ++i) lines.push_back(busyRow(i));
        for (int i = 0; i < blanks; ++i) lines.push_back(std::string(79, ' '));
        lines.push_back("\x1bo" "Total number of processes: " + std::to_string(listed) +
                        "; Processes with busy rate >0 (displayed): " + std::to_string(relevant));
        return lines;
    }
};

TEST_F(TerminalReportTest, ScreensOfTwentyOneRowsAtMost) {
    int16_t shownRows = 0;
    const struct {
        int listed;
        int rows;
        int blanks;
    } screens[] = {
        {30, 21, 0},  // 30 relevant: 21 rows, the footer says 30
        {5, 5, 16},   // after 21 rows, 5: 16 blank lines
        {21, 21, 0},  // and back to 21: no blank lines
        {0, 0, 21},   // an empty list blanks the whole previous screen
        {10, 10, 11},
        {8, 8, 13},   // the footer stays where the longest screen put it
    };
    const std::string terminal = terminalOutput([&] {
        for (const auto &s : screens) {
            busyList(s.listed);
            DISPLAYPROCS(&shownRows);
            EXPECT_EQ(shownRows, s.rows + s.blanks);
        }
    });
    std::string expected;
    for (const auto &s : screens)
        expected += joinLines(screen(s.rows, s.blanks, s.listed, s.rows == 21 ? s.listed : s.rows),
                              "\r\n");
    EXPECT_EQ(terminal, expected);
}

TEST_F(TerminalReportTest, StartTimeLayoutOnATerminal) {
    cycleTime = 0;
    byCpuBusy = FLAG_CLEAR;
    std::vector<ProcessRecord> records;
    for (int i = 0; i < 25; ++i)
        records.push_back(makeRecord({.pin = i, .startTime = localTime(2001, 8, 14, 12, 0, 0)}));
    setList(records);
    int16_t shownRows = 0;
    const std::string terminal = terminalOutput([&] { DISPLAYPROCS(&shownRows); });
    EXPECT_EQ(shownRows, 21);
    std::vector<std::string> expected = {header(""), START_HEADINGS};
    for (int i = 0; i < 21; ++i) {
        std::string row = "  0," + std::to_string(i);
        row.resize(15, ' ');
        expected.push_back(row + "14Aug01 12:00:00  00:00:00:00.000000  ");
    }
    expected.push_back("\x1bo" "Total number of processes: 25");
    EXPECT_EQ(terminal, joinLines(expected, "\r\n"));
}

}  // namespace
}  // namespace output_test
