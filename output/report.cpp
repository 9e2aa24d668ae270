#include "output/report.h"

#include "output/line_fields.h"
#include "sampling/process_filter.h"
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
constexpr std::string_view HOST_START_TIME_HEADINGS =
    "CPU PIN     Name               Start Time          CPU Time           Program File Name";
constexpr std::string_view HOST_BUSY_HEADINGS =
    "CPU PIN     Name                 CPU Time       % CPU       Program File Name         Pri";
constexpr std::string_view MONTH_NAMES = "JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr std::string_view TOTAL_TEXT = "Total number of processes: ";
constexpr std::string_view RELEVANT_TEXT = "; Processes with busy rate >0 (displayed): ";
constexpr std::string_view SHOWN_TEXT = "; ";
constexpr std::string_view SHOWN_BY_TEXT = " shown by ";
constexpr std::string_view FOOTER_MARK = "\x1bo";

constexpr int HEADER_WIDTH = 79;
constexpr int CYCLE_COLUMN = 62;
constexpr int TIME_OF_DAY_COLUMN = 71;
constexpr int ROW_FILL = 80;
constexpr int BUSY_ROW_LENGTH = 79;
constexpr int16_t TERMINAL_ROWS = 21;  // when the window's height is not known
constexpr int16_t SCREEN_FRAME_LINES = 3;  // header, headings, footer
constexpr std::string_view CLEAR_SCREEN = "\x1bH\x1bI";

// Columns that both layouts share.
constexpr int PIN_COLUMN = 4;
constexpr int16_t CPU_SHOWN_MAX = 1000;  // the three columns before the comma
constexpr int16_t LEVEL_AFTER_NODE = 0;
// FILENAME_DECOMPOSE_'s options, as constants (see FIELD_WIDTHS).
constexpr Optional<int16_t> WITH_LATER_PIECES{1};
constexpr Optional<int16_t> SUBPIECE_NAME{4};

// Start-time layout.
constexpr int START_DAY_COLUMN = 15;
constexpr int START_TIME_CPU_COLUMN = 33;
constexpr int START_TIME_PROGRAM_COLUMN = 53;

// Busy layout.
constexpr int BUSY_CPU_COLUMN = 16;
constexpr int BUSY_COLUMN = 35;  // the % CPU figure's first column, point at 38
constexpr int BUSY_WHOLE_ROOM = 3;
constexpr int BUSY_PROGRAM_COLUMN = 44;
// A program file name of more than 27 bytes would run into the priorities:
// it shows as "..." and its last 24 bytes, so that the file's own name
// stays, and column 71 stays blank.
constexpr int16_t BUSY_PROGRAM_ROOM = 27;
constexpr std::string_view CUT_MARK = "...";
constexpr int PRIORITY_COLUMN = 72;
constexpr int SECOND_PRIORITY_COLUMN = 76;
// A busy figure of 1000.00 or more is shown whole: each whole digit beyond
// three moves the rest of the row right. 32 bits of hundredths hold eight.
constexpr int BUSY_EXTRA_MOST = 5;

constexpr int16_t PROGRAM_NAME_MAX = NAME_BYTES;
constexpr int32_t DAYS_SHOWN_MAX = 99;
constexpr int32_t MICROS_PER_MILLI = 1000;
// The most the CPU Time column can show; 100 days or more show as this, so
// that a list sorted by CPU time still reads in order.
constexpr int64_t CPU_TIME_SHOWN_MAX =
    ((DAYS_SHOWN_MAX * 24 + 23) * 60 + 59) * int64_t{60'000'000} + 59'999'999;

// The columns that differ between the two layouts. The standard one fits
// this system's names: a PIN of four digits, a name of a few letters, in
// columns 4 to 14. A host's PIDs have up to seven digits and its command
// names up to 15 bytes: the PIN gets columns 4 to 10 and the Name 12 to 26,
// each with a blank after it, and everything after the Name moves right.
struct Layout {
    std::string_view startTimeHeadings;
    std::string_view busyHeadings;
    int nameColumn;     // where the Name starts after a PIN that fits
    int nameEnd;        // the Name never reaches this column
    int pinGap;         // blanks between a longer PIN and the Name
    int startTimeShift; // the columns after the Name, moved right by this
    int busyShift;
    int blankLineWidth; // a busy row's width: a terminal's blank lines cover rows
};

constexpr Layout STANDARD_LAYOUT = {START_TIME_HEADINGS, BUSY_HEADINGS, 8, 15, 0, 0, 0, 79};
constexpr Layout HOST_LAYOUT = {HOST_START_TIME_HEADINGS, HOST_BUSY_HEADINGS, 12, 27, 1, 13, 12, 91};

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
    INTERPRETTIMESTAMP(CONVERTTIMESTAMP(gmtTimestamp, NO_OPTION, NO_OPTION), fields);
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

// The interval of a recorded range can need more digits than the
// columns before the time of day hold ("(86400 s)" for a day): the time
// then moves right, a blank after the interval, and the line grows.
void writeHeader() {
    int16_t digits = 0;
    char interval[12];
    if (cycleTime > 0) digits = DNUMOUT(interval, cycleTime / 100, 10);
    const int intervalEnd = CYCLE_COLUMN + 1 + digits + 3;
    const int timeAt = std::max(TIME_OF_DAY_COLUMN, digits > 4 ? intervalEnd + 1 : 0);
    startBlankLine(HEADER_WIDTH + timeAt - TIME_OF_DAY_COLUMN);
    putText(0, VERSION_STAMP);
    if (cycleTime > 0) {
        putText(CYCLE_COLUMN, "(");
        putText(CYCLE_COLUMN + 1, {interval, static_cast<size_t>(digits)});
        putText(CYCLE_COLUMN + 1 + digits, " s)");
    }
    int16_t now[8] = {};
    interpretLocal(JULIANTIMESTAMP(), now);
    putTimeOfDay(timeAt, now);
    writeLine();
}

// CPU, PIN and Name. A processor number of up to three digits stands in
// columns 0 to 2; a longer one, and a PIN longer than its columns, are never
// cut: what follows moves right, and the Name starts after the PIN's last
// digit and keeps what fits before the layout's end of the Name.
void putProcessColumns(const ProcessRecord &record, const Layout &layout) {
    int pinAt = PIN_COLUMN;
    if (record.cpu < CPU_SHOWN_MAX) {
        putBlankFilled(0, record.cpu, 3);
    } else {
        pinAt = putNumber(0, record.cpu) + 1;
    }
    putText(pinAt - 1, ",");
    const int16_t pinDigits = putNumber(pinAt, record.pin);
    const int nameAt = std::max(layout.nameColumn, pinAt + pinDigits + layout.pinGap);
    const auto nameRoom = static_cast<int16_t>(layout.nameEnd - nameAt);
    if (nameRoom <= 0) return;
    int16_t placed = 0;
    FILENAME_DECOMPOSE_(record.processName.text, record.processName.length, column(nameAt),
                        nameRoom, placed, LEVEL_AFTER_NODE, NO_OPTION, SUBPIECE_NAME);
}

// The program file without its node name; returns the bytes placed.
int16_t putProgramFile(int at, const ProcessRecord &record) {
    int16_t placed = 0;
    FILENAME_DECOMPOSE_(record.programFile.text, record.programFile.length, column(at),
                        PROGRAM_NAME_MAX, placed, LEVEL_AFTER_NODE, WITH_LATER_PIECES, NO_OPTION);
    return placed;
}

// ddMmmyy hh:mm:ss from the given column (15 in the standard layout): 16
// columns.
void putStartTime(int at, int64_t startTime) {
    int16_t start[8] = {};
    interpretLocal(startTime, start);
    putZeroFilled(at, start[DAY], 2);
    if (start[MONTH] >= 1 && start[MONTH] <= 12)
        putText(at + 2, MONTH_NAMES.substr((start[MONTH] - 1) * 3, 3));
    putZeroFilled(at + 5, start[YEAR] % 100, 2);
    putTimeOfDay(at + 8, start);
}

void writeStartTimeRow(const ProcessRecord &record, const Layout &layout) {
    const int shift = layout.startTimeShift;
    startBlankLine(ROW_FILL + shift);
    putProcessColumns(record, layout);
    putStartTime(START_DAY_COLUMN + shift, record.startTime);
    putCpuTime(START_TIME_CPU_COLUMN + shift, record.cpuTime);
    const int16_t placed = putProgramFile(START_TIME_PROGRAM_COLUMN + shift, record);
    linePtr = column(START_TIME_PROGRAM_COLUMN + shift + placed);
    writeLine();
}

// busy in hundredths of a percent as ww.hh from the given column, the point
// three columns on. The whole part is right-aligned before the point; from
// 100 on it fills the field's first column, and from 1000 on it is shown
// whole, from that column. Returns the columns it took beyond the field's
// six, by which the rest of the row moves right.
int putBusy(int at, int32_t busy) {
    const int32_t whole = busy / 100;
    int wholeDigits = BUSY_WHOLE_ROOM;
    if (whole >= 1000) {
        wholeDigits = putNumber(at, whole);
    } else {
        const int16_t width = whole >= 100 ? 3 : 2;
        putBlankFilled(at + BUSY_WHOLE_ROOM - width, whole, width);
    }
    putText(at + wholeDigits, ".");
    putZeroFilled(at + wholeDigits + 1, busy % 100, 2);
    return wholeDigits - BUSY_WHOLE_ROOM;
}

// The row ends at column 78 whatever the name's length (in the standard
// layout, for a busy figure below 1000.00).
void writeBusyRow(const ProcessRecord &record, const Layout &layout) {
    int shift = layout.busyShift;
    startBlankLine(ROW_FILL + shift + BUSY_EXTRA_MOST);
    putProcessColumns(record, layout);
    putCpuTime(BUSY_CPU_COLUMN + shift, record.cpuTime);
    shift += putBusy(BUSY_COLUMN + shift, record.busy);
    const int programAt = BUSY_PROGRAM_COLUMN + shift;
    const int16_t placed = putProgramFile(programAt, record);
    if (placed > BUSY_PROGRAM_ROOM) {
        constexpr auto KEPT = static_cast<int16_t>(BUSY_PROGRAM_ROOM - CUT_MARK.size());
        char *name = column(programAt);
        std::memmove(name + CUT_MARK.size(), name + placed - KEPT, KEPT);
        putText(programAt, CUT_MARK);
        std::memset(name + BUSY_PROGRAM_ROOM, ' ', static_cast<size_t>(placed - BUSY_PROGRAM_ROOM));
    }
    putBlankFilled(PRIORITY_COLUMN + shift, record.priB, 3);
    if (record.priA != record.priB) putBlankFilled(SECOND_PRIORITY_COLUMN + shift, record.priA, 3);
    linePtr = column(BUSY_ROW_LENGTH + shift);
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
    const int32_t selected = std::min(busyChosen ? relevant : listCount, listCount);
    int32_t rows = selected;
    const int16_t rowsAtMost = terminalForm ? screenRows(*shownRows) : int16_t{0};
    if (terminalForm) rows = std::min<int32_t>(rows, rowsAtMost);

    const Layout &layout = REPORTLAYOUT_() == REPORT_LAYOUT_HOST ? HOST_LAYOUT : STANDARD_LAYOUT;
    writeHeader();
    writeText(cycleTime == 0 ? layout.startTimeHeadings : layout.busyHeadings);

    // A filter keeps the rows of the processes it selects; a screen shows
    // as many of them as it holds, and the footer counts them all.
    const bool filtered = filterGiven();
    int32_t shown = 0;
    int32_t written = 0;
    for (int32_t row = 0; row < selected; ++row) {
        if (!shownByFilter(processList[row])) continue;
        ++shown;
        if (written == rows) {
            if (!filtered) break;
            continue;
        }
        ++written;
        if (cycleTime == 0)
            writeStartTimeRow(processList[row], layout);
        else
            writeBusyRow(processList[row], layout);
    }

    if (terminalForm) {
        // Every line that the previous screen wrote below the headings is
        // covered, down to where its footer stood; the blank lines count as
        // lines this screen wrote, so that a later screen covers them too.
        auto lines = static_cast<int16_t>(written);
        for (; lines < std::min(*shownRows, rowsAtMost); ++lines) {
            startBlankLine(layout.blankLineWidth);
            writeLine();
        }
        *shownRows = lines;
    }

    linePtr = lineBuffer;
    if (terminalForm) appendText(FOOTER_MARK);
    appendText(TOTAL_TEXT);
    appendNumber(listCount);
    if (cycleTime > 0 && busyChosen) {
        appendText(RELEVANT_TEXT);
        appendNumber(relevant);
    }
    if (filtered) {
        appendText(SHOWN_TEXT);
        appendNumber(shown);
        appendText(SHOWN_BY_TEXT);
        appendText(filterText());
    }
    writeLine();
}
