#include "output/report.h"

#include "output/line_fields.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view VERSION_STAMP = "Mirador (103) - T4260G06";
constexpr std::string_view START_TIME_HEADINGS =
    "CPU PIN  Name     Start Time          CPU Time           Program File Name";
constexpr std::string_view BUSY_HEADINGS =
    "CPU PIN  Name        CPU Time       % CPU       Program File Name         Pri";
constexpr std::string_view MONTH_NAMES = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view TOTAL_TEXT = "Total number of processes: ";
constexpr std::string_view RELEVANT_TEXT = "; Processes with busy rate >0 (displayed): ";
constexpr std::string_view FOOTER_MARK = "\x1bo";

constexpr int HEADER_WIDTH = 79;
constexpr int CYCLE_COLUMN = 62;
constexpr int TIME_OF_DAY_COLUMN = 71;
constexpr int ROW_FILL = 80;
constexpr int BUSY_ROW_LENGTH = 79;
constexpr int BLANK_LINE_WIDTH = 79;
constexpr int16_t TERMINAL_ROWS = 21;  // when the window's height is not known
constexpr int16_t SCREEN_FRAME_LINES = 3;  // header, headings, footer
constexpr std::string_view CLEAR_SCREEN = "\x1bH\x1bI";

// Columns that both layouts share.
constexpr int PIN_COLUMN = 4;
constexpr int16_t CPU_SHOWN_MAX = 1000;  // the three columns before the comma
constexpr int NAME_COLUMN = 8;
constexpr int NAME_END = 15;  // the Name never reaches this column
constexpr int16_t LEVEL_AFTER_NODE = 0;
constexpr int16_t WITH_LATER_PIECES = 1;
constexpr int16_t SUBPIECE_NAME = 4;

// Start-time layout.
constexpr int START_DAY_COLUMN = 15;
constexpr int START_TIME_CPU_COLUMN = 33;
constexpr int START_TIME_PROGRAM_COLUMN = 53;

// Busy layout.
constexpr int BUSY_CPU_COLUMN = 16;
constexpr int BUSY_POINT_COLUMN = 38;
constexpr int BUSY_PROGRAM_COLUMN = 44;
// A program file name of more than 27 bytes would run into the priorities:
// it shows as "..." and its last 24 bytes, so that the file's own name
// stays, and column 71 stays blank.
constexpr int16_t BUSY_PROGRAM_ROOM = 27;
constexpr std::string_view CUT_MARK = "...";
constexpr int PRIORITY_COLUMN = 72;
constexpr int SECOND_PRIORITY_COLUMN = 76;
// The whole part has four columns at most (34 to 37): 9999.99 is the most
// the field shows, and stands for that much or more.
constexpr int32_t BUSY_SHOWN_MAX = 999'999;

constexpr int16_t PROGRAM_NAME_MAX = NAME_BYTES;
constexpr int32_t DAYS_SHOWN_MAX = 99;
constexpr int32_t MICROS_PER_MILLI = 1000;
// The most the CPU Time column can show; 100 days or more show as this, so
// that a list sorted by CPU time still reads in order.
constexpr int64_t CPU_TIME_SHOWN_MAX =
    ((DAYS_SHOWN_MAX * 24 + 23) * 60 + 59) * int64_t{60'000'000} + 59'999'999;

enum TimeField { YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, MILLISECOND, MICROSECOND };

// Z2 ":" Z2 ":" Z2 from the given column: 8 columns.
void putTimeOfDay(int at, const int16_t (&fields)[8]) {
    putZeroFilled(at, fields[HOUR], 2);
    putText(at + 2, ":");
    putZeroFilled(at + 3, fields[MINUTE], 2);
    putText(at + 5, ":");
    putZeroFilled(at + 6, fields[SECOND], 2);
}

void interpretLocal(int64_t gmtTimestamp, int16_t (&fields)[8]) {
    INTERPRETTIMESTAMP(CONVERTTIMESTAMP(gmtTimestamp), fields);
}

// DD:hh:mm:ss.ffffff from the given column, DD being days: 18 columns.
void putCpuTime(int at, int64_t cpuTime) {
    int16_t hours = 0, minutes = 0, seconds = 0, millis = 0, micros = 0;
    const int32_t days = INTERPRETINTERVAL(std::min(cpuTime, CPU_TIME_SHOWN_MAX), &hours,
                                           &minutes, &seconds, &millis, &micros);
    putZeroFilled(at, days, 2);
    putText(at + 2, ":");
    putZeroFilled(at + 3, hours, 2);
    putText(at + 5, ":");
    putZeroFilled(at + 6, minutes, 2);
    putText(at + 8, ":");
    putZeroFilled(at + 9, seconds, 2);
    putText(at + 11, ".");
    putZeroFilled(at + 12, millis * MICROS_PER_MILLI + micros, 6);
}

void writeHeader() {
    startBlankLine(HEADER_WIDTH);
    putText(0, VERSION_STAMP);
    if (cycleTime > 0) {
        putText(CYCLE_COLUMN, "(");
        const int16_t digits = putNumber(CYCLE_COLUMN + 1, cycleTime / 100);
        putText(CYCLE_COLUMN + 1 + digits, " s)");
    }
    int16_t now[8] = {};
    interpretLocal(JULIANTIMESTAMP(), now);
    putTimeOfDay(TIME_OF_DAY_COLUMN, now);
    writeLine();
}

// CPU, PIN and Name. A processor number of up to three digits stands in
// columns 0 to 2; a longer one, and a PIN of five digits or more, are never
// cut: what follows moves right, and the Name starts right after the PIN's
// last digit and keeps what fits before column 15.
void putProcessColumns(const ProcessRecord &record) {
    int pinAt = PIN_COLUMN;
    if (record.cpu < CPU_SHOWN_MAX) {
        putBlankFilled(0, record.cpu, 3);
    } else {
        pinAt = putNumber(0, record.cpu) + 1;
    }
    putText(pinAt - 1, ",");
    const int16_t pinDigits = putNumber(pinAt, record.pin);
    const int nameAt = std::max(NAME_COLUMN, pinAt + pinDigits);
    const auto nameRoom = static_cast<int16_t>(NAME_END - nameAt);
    if (nameRoom <= 0) return;
    int16_t placed = 0;
    FILENAME_DECOMPOSE_(record.processName.text, record.processName.length, column(nameAt),
                        nameRoom, placed, LEVEL_AFTER_NODE, {}, SUBPIECE_NAME);
}

// The program file without its node name; returns the bytes placed.
int16_t putProgramFile(int at, const ProcessRecord &record) {
    int16_t placed = 0;
    FILENAME_DECOMPOSE_(record.programFile.text, record.programFile.length, column(at),
                        PROGRAM_NAME_MAX, placed, LEVEL_AFTER_NODE, WITH_LATER_PIECES);
    return placed;
}

// ddMmmyy hh:mm:ss in columns 15 to 30.
void putStartTime(int64_t startTime) {
    int16_t start[8] = {};
    interpretLocal(startTime, start);
    putZeroFilled(START_DAY_COLUMN, start[DAY], 2);
    if (start[MONTH] >= 1 && start[MONTH] <= 12)
        putText(START_DAY_COLUMN + 2, MONTH_NAMES.substr((start[MONTH] - 1) * 3, 3));
    putZeroFilled(START_DAY_COLUMN + 5, start[YEAR] % 100, 2);
    putTimeOfDay(START_DAY_COLUMN + 8, start);
}

void writeStartTimeRow(const ProcessRecord &record) {
    startBlankLine(ROW_FILL);
    putProcessColumns(record);
    putStartTime(record.startTime);
    putCpuTime(START_TIME_CPU_COLUMN, record.cpuTime);
    const int16_t placed = putProgramFile(START_TIME_PROGRAM_COLUMN, record);
    linePtr = column(START_TIME_PROGRAM_COLUMN + placed);
    writeLine();
}

// busy in hundredths of a percent as ww.hh, the point in column 38. The
// whole part is right-aligned at column 37; from 100 on it grows to the
// left into the blank columns 34 and 35.
void putBusy(int32_t busy) {
    const int32_t shown = std::min(busy, BUSY_SHOWN_MAX);
    const int32_t whole = shown / 100;
    const int16_t width = whole >= 1000 ? 4 : whole >= 100 ? 3 : 2;
    putBlankFilled(BUSY_POINT_COLUMN - width, whole, width);
    putText(BUSY_POINT_COLUMN, ".");
    putZeroFilled(BUSY_POINT_COLUMN + 1, shown % 100, 2);
}

// The row ends at column 78 whatever the name's length.
void writeBusyRow(const ProcessRecord &record) {
    startBlankLine(ROW_FILL);
    putProcessColumns(record);
    putCpuTime(BUSY_CPU_COLUMN, record.cpuTime);
    putBusy(record.busy);
    const int16_t placed = putProgramFile(BUSY_PROGRAM_COLUMN, record);
    if (placed > BUSY_PROGRAM_ROOM) {
        constexpr auto KEPT = static_cast<int16_t>(BUSY_PROGRAM_ROOM - CUT_MARK.size());
        char *name = column(BUSY_PROGRAM_COLUMN);
        std::memmove(name + CUT_MARK.size(), name + placed - KEPT, KEPT);
        putText(BUSY_PROGRAM_COLUMN, CUT_MARK);
        std::memset(name + BUSY_PROGRAM_ROOM, ' ', static_cast<size_t>(placed - BUSY_PROGRAM_ROOM));
    }
    putBlankFilled(PRIORITY_COLUMN, record.priB, 3);
    if (record.priA != record.priB) putBlankFilled(SECOND_PRIORITY_COLUMN, record.priA, 3);
    linePtr = column(BUSY_ROW_LENGTH);
    writeLine();
}

// The rows a screen may hold: the terminal's window less its header,
// headings and footer (at least 1), or 21 when the window's height cannot be
// known. A window resized since the previous screen is cleared first, so
// that nothing of the old size stays, and there is nothing left to blank.
int16_t screenRows(int16_t &shownRows) {
    int16_t lines = 0, columns = 0, resized = 0;
    if (TERMINAL_GETSIZE_(outFile, lines, columns, &resized) != FERR_OK) return TERMINAL_ROWS;
    if (resized != 0) {
        linePtr = lineBuffer;
        appendText(CLEAR_SCREEN);
        CRTCONTROL();
        shownRows = 0;
    }
    if (lines <= 0) return TERMINAL_ROWS;
    return std::max<int16_t>(1, static_cast<int16_t>(lines - SCREEN_FRAME_LINES));
}

}  // namespace

void DISPLAYPROCS(int16_t *shownRows) {
    // The records from the first on whose busy is at least 1 (0.01 %); with
    // the list sorted by busy, the processes that used the processor.
    auto GETRELEVANTBUSY = []() -> int32_t {
        int32_t relevant = 0;
        while (relevant < listCount && processList[relevant].busy >= 1) ++relevant;
        return relevant;
    };

    const bool terminalForm = shownRows != nullptr;
    const bool busyChosen = byCpuBusy != FLAG_CLEAR;
    const int32_t relevant = busyChosen ? GETRELEVANTBUSY() : 0;
    int32_t rows = std::min(busyChosen ? relevant : listCount, listCount);
    const int16_t rowsAtMost = terminalForm ? screenRows(*shownRows) : int16_t{0};
    if (terminalForm) rows = std::min<int32_t>(rows, rowsAtMost);

    writeHeader();
    writeText(cycleTime == 0 ? START_TIME_HEADINGS : BUSY_HEADINGS);

    for (int32_t row = 0; row < rows; ++row) {
        if (cycleTime == 0)
            writeStartTimeRow(processList[row]);
        else
            writeBusyRow(processList[row]);
    }

    if (terminalForm) {
        // Every line that the previous screen wrote below the headings is
        // covered, down to where its footer stood; the blank lines count as
        // lines this screen wrote, so that a later screen covers them too.
        auto written = static_cast<int16_t>(rows);
        for (; written < std::min(*shownRows, rowsAtMost); ++written) {
            startBlankLine(BLANK_LINE_WIDTH);
            writeLine();
        }
        *shownRows = written;
    }

    linePtr = lineBuffer;
    if (terminalForm) appendText(FOOTER_MARK);
    appendText(TOTAL_TEXT);
    appendNumber(listCount);
    if (cycleTime > 0 && busyChosen) {
        appendText(RELEVANT_TEXT);
        appendNumber(relevant);
    }
    writeLine();
}
