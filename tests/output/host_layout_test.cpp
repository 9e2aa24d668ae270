// The host's columns (a simulated system with `layout host`): the PIN in
// columns 4 to 10 and the Name in 12 to 26, each followed by a blank, and
// the rest of the row moved right, so that a seven-digit PID and a command
// name of 15 bytes never run into the next field.
#include "output/report.h"

#include "../support/report_text.h"
#include "output_fixture.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace output_test {
namespace {

const std::string START_HEADINGS =
    "CPU PIN     Name               Start Time          CPU Time           Program File Name";
const std::string BUSY_HEADINGS =
    "CPU PIN     Name                 CPU Time       % CPU       Program File Name         Pri";

// Text at the given column of a line of blanks.
std::string at(std::string line, size_t column, const std::string &text) {
    if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
    line.replace(column, text.size(), text);
    return line;
}

std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

class HostLayoutTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        installSystem(std::string(STANDARD_SYSTEM) + "layout host\n");
    }
};

TEST_F(HostLayoutTest, RowsOfBothLayouts) {
    setList({
        makeRecord({.cpu = 3, .pin = 4194304, .name = "kworker/u32:10x", .program = "/usr/bin/x",
                    .priA = 149, .priB = 150, .cpuTime = cpuTime(0, 0, 12, 34, 567890),
                    .startTime = localTime(2001, 8, 14, 9, 5, 3), .busy = 1234}),
        makeRecord({.cpu = 12, .pin = 7, .name = "a", .program = "/usr/lib/systemd/systemd-journald",
                    .cpuTime = 1, .startTime = localTime(2001, 1, 3, 0, 0, 0), .busy = 150000}),
    });
    const std::string start1 = at(at(at("  3,4194304 kworker/u32:10x", 28, "14Aug01 09:05:03"),
                                     46, "00:00:12:34.567890"),
                                  66, "/usr/bin/x");
    const std::string start2 = at(at(at(" 12,7       a", 28, "03Jan01 00:00:00"), 46,
                                     "00:00:00:00.000001"),
                                  66, "/usr/lib/systemd/systemd-journald");
    auto lines = everyLineOf(textOutput([] { DISPLAYPROCS(); }));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 79u);  // the title line is the standard one
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{START_HEADINGS, start1, start2,
                                        "Total number of processes: 2"}));

    cycleTime = 500;
    const std::string busy1 = at(at(at(at("  3,4194304 kworker/u32:10x", 28, "00:00:12:34.567890"),
                                       48, "12.34"),
                                    56, "/usr/bin/x"),
                                 84, "150 149");
    // 1500.00 moves the program file and the priorities one column right.
    const std::string busy2 = at(at(at(at(" 12,7       a", 28, "00:00:00:00.000001"), 47, "1500.00"),
                                    57, "...systemd/systemd-journald"),
                                 85, "150    ");
    lines = everyLineOf(textOutput([] { DISPLAYPROCS(); }));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 79u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{BUSY_HEADINGS, busy1, busy2,
                                        "Total number of processes: 2"}));
    EXPECT_EQ(lines[2].size(), 91u);
}

// PINs of 1 to 7 digits and names of 1 to 15 bytes: every field of every row
// stands apart, the Name whole, in both layouts.
TEST_F(HostLayoutTest, ABlankBetweenEveryTwoFields) {
    std::vector<ProcessRecord> records;
    std::vector<std::string> names;
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (int digits = 1; digits <= 7; ++digits) {
        for (size_t length = 1; length <= 15; ++length) {
            names.push_back(letters.substr(length - 1, 1) + std::string(length - 1, '9'));
            const int32_t pin = std::stoi("4" + std::string(digits - 1, '1'));
            records.push_back(makeRecord({.cpu = static_cast<int16_t>(length), .pin = pin,
                                          .name = names.back(), .program = "/bin/p",
                                          .startTime = localTime(2001, 8, 14, 7, 0, 0),
                                          .busy = 1}));
        }
    }
    setList(records);
    for (int32_t cycle : {0, 500}) {
        SCOPED_TRACE(cycle);
        cycleTime = cycle;
        const auto lines = everyLineOf(textOutput([] { DISPLAYPROCS(); }));
        ASSERT_EQ(lines.size(), records.size() + 3);
        for (size_t i = 0; i < records.size(); ++i) {
            const std::string &row = lines[i + 2];
            SCOPED_TRACE(row);
            const std::vector<std::string> words = wordsOf(row);
            const std::string cpuPin =
                std::to_string(records[i].cpu) + "," + std::to_string(records[i].pin);
            // CPU,PIN, Name, date and time or CPU time, CPU time or busy, and
            // the program file or the priority.
            ASSERT_EQ(words.size(), 6u) << "fields run together";
            EXPECT_EQ(words[0], cpuPin);
            EXPECT_EQ(words[1], names[i]);
            EXPECT_EQ(row.substr(12, names[i].size()), names[i]);
            EXPECT_EQ(words.back(), cycle == 0 ? "/bin/p" : "150");
        }
    }
}

// A terminal's blank lines cover rows as wide as the busy layout's.
TEST_F(HostLayoutTest, TerminalBlankLinesAreAsWideAsARow) {
    cycleTime = 500;
    byCpuBusy = FLAG_SET;
    int16_t shownRows = 2;
    const std::string terminal = terminalOutput([&] { DISPLAYPROCS(&shownRows); });
    const auto lines = everyLineOf(terminal);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], std::string(91, ' ') + "\r");
    EXPECT_EQ(lines[3], std::string(91, ' ') + "\r");
}

}  // namespace
}  // namespace output_test
