// The main procedure: reads the command, opens the OUT file, and drives the
// passes (sample, merge, sort, report) once, or on every time signal until
// Break. Every way the program ends is decided here or in a procedure it
// names.
#include "driver/castello.h"

#include "driver/command.h"
#include "driver/startup.h"
#include "lib/kvtlib.h"
#include "lib/line_buffer.h"
#include "output/banner.h"
#include "output/help.h"
#include "output/html_report.h"
#include "output/json_report.h"
#include "output/keyword_hint.h"
#include "output/metrics_report.h"
#include "output/out_file.h"
#include "output/report.h"
#include "platform/procedures.h"
#include "sampling/merge.h"
#include "sampling/process_record.h"
#include "sampling/sample.h"
#include "sampling/settings.h"
#include "sampling/sort_keys.h"
#include "sampling/sort_orders.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

namespace {

constexpr int16_t OWN_PRIORITY = 199;
constexpr int32_t ONE_SHOT_INTERVAL = 500;  // hundredths: 5 seconds
constexpr int16_t RECEIVE_READ_BYTES = 10;  // only the message code is read

void buildLine(std::string_view text) {
    std::memcpy(lineBuffer, text.data(), text.size());
    linePtr = lineBuffer + text.size();
}

void writeLine(std::string_view text) {
    buildLine(text);
    TWRITE(outFile, lineBuffer, lineLength());
}

[[noreturn]] void stopAbnormally(std::string_view text) {
    buildLine(text);
    PROCESS_STOP_(nullptr, {}, 1, lineBuffer, lineLength());
}

// A command the program cannot take ends normally, its message on the OUT
// file, but with this completion code, so that whoever started it (a shell:
// the exit status of a usage error) sees that nothing was done.
constexpr int16_t COMMAND_ERROR = 2;

// hint (when not empty) is the stop's text: the platform gives it to whoever
// started the program, beside the OUT file.
[[noreturn]] void stopAfterCommandError(std::string_view hint = {}) {
    CLOSEALLEDIT();
    PROCESS_STOP_(nullptr, {}, 0, hint.data(), static_cast<int16_t>(hint.size()), COMMAND_ERROR);
}

[[noreturn]] void stopAfterMessage(std::string_view text, std::string_view hint = {}) {
    writeLine(text);
    stopAfterCommandError(hint);
}

constexpr auto SORT_KEYWORDS = [] {
    std::array<std::string_view, std::size(SORT_KEYS)> keywords{};
    for (size_t i = 0; i < keywords.size(); ++i) keywords[i] = SORT_KEYS[i].keyword;
    return keywords;
}();

constexpr std::string_view CYCLE_KEYWORDS[] = {CYCLE_KEYWORD};

// "Illegal Command" for the command's token that should have been a
// keyword, with the nearest keyword as a hint when the token looks like a
// typo of it.
[[noreturn]] void stopAtIllegalCommand(const Command &command) {
    char hint[KEYWORD_HINT_MOST];
    int16_t length = 0;
    if (command.notKeyword != 0) {
        const Token &word = token(command.notKeyword);
        const std::span<const std::string_view> keywords =
            command.notKeyword == 2 ? std::span<const std::string_view>(SORT_KEYWORDS)
                                    : std::span<const std::string_view>(CYCLE_KEYWORDS);
        length = keywordHint(std::string_view(word.address, static_cast<size_t>(word.length)),
                             keywords, hint);
    }
    stopAfterMessage("Illegal Command", std::string_view(hint, static_cast<size_t>(length)));
}

void sendControl(std::string_view sequence) {
    buildLine(sequence);
    CRTCONTROL();
}

// Reports for programs (JSON Lines, metrics expositions) carry no screen
// control and no text but the reports: a cycle runs on any OUT file, one
// report per interval.
bool jsonReports() { return REPORTFORMAT_() != REPORT_TEXT; }

// A report for programs; cycleReport for one interval of a cycle run.
void programReport(bool cycleReport) {
    if (REPORTFORMAT_() == REPORT_OPENMETRICS || REPORTFORMAT_() == REPORT_PROMETHEUS)
        DISPLAYMETRICS(cycleReport);
    else if (REPORTFORMAT_() == REPORT_HTML)
        DISPLAYHTML(cycleReport);
    else
        DISPLAYJSON(cycleReport);
}

// A one-shot report: the plain form of the text report, or one for programs.
void plainReport() {
    if (jsonReports())
        programReport(false);
    else
        DISPLAYPROCS();
}

// "Collecting data for 5 seconds; stay tuned!", with the seconds that a
// replay measures over where it says.
void collectingLine() {
    static constexpr std::string_view BEFORE = "Collecting data for ", AFTER = " seconds; stay tuned!";
    buildLine(BEFORE);
    const int32_t seconds = measuredSpan.interval > 0 ? measuredSpan.interval / 100 : ONE_SHOT_INTERVAL / 100;
    linePtr += DNUMOUT(linePtr, seconds, 10);
    std::memcpy(linePtr, AFTER.data(), AFTER.size());
    linePtr += AFTER.size();
    TWRITE(outFile, lineBuffer, lineLength());
}

void samplePass() {
    SAMPLE();
    MERGEPROCS();
    SORTPROCS();
}

// A recorded or replayed cycle on an OUT file that is no terminal: each
// interval's report is appended as a measurement's is, with no screen
// control.
bool plainCycle = false;

// The command of the parameter text (driver/command.h): the help (which
// ends the run), or a sort key with its CYCLE, whose flag and cycleTime it
// sets. Returns whether the run is one measurement over ONE_SHOT_INTERVAL.
bool chooseCommand() {
    const Command command = readCommand(&token(1));
    // A cycle on an OUT file that is no terminal is refused before its time
    // is read.
    auto CHECKCYCLE = [&] {
        if (!command.cycleGiven) return;
        FileTypeInfo info{};
        FILE_GETINFO_(outFile, nullptr, &info);
        plainCycle = info.deviceType != DEVICE_TERMINAL && !jsonReports();
        if (plainCycle && RECORDING_() == 0) stopAbnormally("OUT is not a terminal");
        if (command.form == Command::Form::illegalCycleTime)
            stopAfterMessage("Illegal CYCLE time (0 .. 300)");
        cycleTime = command.cycleSeconds * 100;
    };

    switch (command.form) {
        case Command::Form::help:
            PRINTBANNER();
            PRINTHELP();
            CLOSEALLEDIT();
            PROCESS_STOP_();
        case Command::Form::listing:
            return false;
        case Command::Form::notBy:
            writeLine("Illegal command");
            PRINTHELP();
            stopAfterCommandError();
        case Command::Form::illegal:
            stopAtIllegalCommand(command);
        case Command::Form::illegalCycleTime:
        case Command::Form::sortBy:
            break;
    }
    *command.key->flag = FLAG_SET;
    CHECKCYCLE();
    if (!command.key->measures || cycleTime != 0) return false;
    cycleTime = ONE_SHOT_INTERVAL;
    return true;
}

// Cycle mode, after the first pass: a screen at the start and at every time
// signal, or a JSON line or a plain report at every time signal (the first
// pass measured no interval), until Break. Returns the tag of the timer, still armed.
int32_t runCycles() {
    int16_t shownRows = 0;
    int32_t timerTag = 0;
    int16_t receiveFile = -1;
    if (!jsonReports() && !plainCycle) {
        sendControl("\x1bH\x1bI");
        sendControl("\x1bH");
        DISPLAYPROCS(&shownRows);
    }
    buildLine("$RECEIVE");
    if (FILE_OPEN_(lineBuffer, lineLength(), receiveFile, {}, {}, 1, 2) != FERR_OK)
        stopAbnormally("Can't open $RECEIVE: no time signal or Break can arrive");
    if (SIGNALTIMEOUT(cycleTime, {}, {}, &timerTag) != 0) ABEND();

    for (;;) {
        READX(receiveFile, lineBuffer, RECEIVE_READ_BYTES);
        int16_t waitFile = -1;
        int16_t statusWord = 0;
        AWAITIOX(waitFile);
        FILE_GETINFO_(waitFile, &statusWord);
        int16_t messageCode = 0;
        std::memcpy(&messageCode, lineBuffer, sizeof messageCode);
        if (statusWord == FERR_SYSTEM_MESSAGE && messageCode == MSG_TIME_SIGNAL) {
            // Re-armed before the pass, so that the interval runs from
            // signal to signal.
            SIGNALTIMEOUT(cycleTime, {}, {}, &timerTag);
            samplePass();
            if (jsonReports()) {
                programReport(true);
            } else if (plainCycle) {
                DISPLAYPROCS();
            } else {
                sendControl("\x1bH");
                DISPLAYPROCS(&shownRows);
            }
        } else if (statusWord == FERR_SYSTEM_MESSAGE && messageCode == MSG_BREAK) {
            return timerTag;
        } else if (statusWord == FERR_NO_OUTSTANDING_IO) {
            stopAbnormally("Nothing left to wait for: no time signal or Break can arrive");
        }
        // Any other message or error is dropped.
    }
}

// Break: give the terminal's Break key back and stop.
[[noreturn]] void stopAtBreak(int32_t timerTag) {
    SETMODENOWAIT(outFile, SETMODE_OWN_BREAK, 0, 0);
    AWAITIOX(outFile);
    SETMODENOWAIT(outFile, SETMODE_BREAK_ACCESS, 0, 0);
    AWAITIOX(outFile);
    if (!jsonReports() && !plainCycle) writeLine("\x1bo");
    if (REPORTFORMAT_() == REPORT_HTML) CLOSEHTML();
    CANCELTIMEOUT(timerTag);
    CLOSEALLEDIT();
    PROCESS_STOP_();
}

}  // namespace

void CASTELLO() {
    int16_t priority = OWN_PRIORITY;

    LIBVERSION();
    INITIALIZER(GETSTARTUP);
    if (OPENOUTFILE(savedStartup + STARTUP_OUT_NAME_AT, outFile) != 0)
        stopAbnormally("Can't open OUT file");
    if (outFile == -1) stopAbnormally("OUT file has to be supplied!");
    bool oneShot = chooseCommand();
    // A replay measures what it recorded: the interval after its first
    // pass, or a whole recorded range, which measures by CPU time too.
    if (oneShot && MEASUREMENT_(measuredSpan) != 0) {
        cycleTime = measuredSpan.interval;
    } else if (!oneShot && cycleTime == 0 && byCpuTime != FLAG_CLEAR &&
               MEASUREMENT_(measuredSpan, 1) != 0) {
        oneShot = true;
        cycleTime = measuredSpan.interval;
    }

    // The run. The tables are made to the node's capacity; the process list
    // starts empty, so the first merge takes the whole first sample in.
    if (!makeProcessTables()) stopAbnormally("No room for the process tables");
    PROCESS_SETINFO_(nullptr, {}, ATTR_PRIORITY, &priority, 1);
    samplePass();

    if (cycleTime == 0) {
        plainReport();
        STOP();
    }
    if (oneShot) {
        if (!jsonReports()) {
            PRINTBANNER();
            collectingLine();
        }
        DELAY(ONE_SHOT_INTERVAL);
        samplePass();
        plainReport();
        STOP();
    }
    stopAtBreak(runCycles());
}
