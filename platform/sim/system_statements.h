// The statements of system files and of a recording's header: each one's
// keyword, its form as a message gives it, the words it takes after its
// keyword, whether it may stand once, and the limits of its number. The
// simulated system's parser reads the statements by this table and the
// header writer writes them by it; the fields of the process statements
// are in system_fields.h.
#pragma once

#include "platform/procedures.h"
#include "platform/sim/system_format.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::sim {

// Each statement, in the order of STATEMENTS.
enum class Statement : uint8_t {
    node, os, processors, capacity, layout, names, clock, terminal, breakTime, message,
    process, processes, result, recording, interval,
    snapshotLine, passLine, processLine, changeLine, readingLine, goneLine, endLine,
};

// Where a statement stands.
enum class StatementPlace : uint8_t {
    anyFile,          // a system file or a recording's header
    recordingHeader,  // a recording's header only
    recordingFirst,   // the first line of a recording, and there only
    recordingBlock,   // a block of a recording, after its header
};

// A statement of fields takes any number of words.
inline constexpr size_t ANY_WORDS = SIZE_MAX;

struct StatementSpec {
    Statement statement;
    std::string_view keyword;
    std::string_view form;
    size_t least, most;  // words after the keyword
    bool once;
    StatementPlace place;
    int64_t low = 0, high = 0;  // of its number (for node, the bytes of the name)
};

inline constexpr StatementSpec STATEMENTS[] = {
    {Statement::node, "node", "node NAME", 1, 1, true, StatementPlace::anyFile, 2, 8},
    {Statement::os, "os", "os LETTER NUMBER", 2, 2, true, StatementPlace::anyFile, 0, 99},
    {Statement::processors, "processors", "processors COUNT", 1, 1, true, StatementPlace::anyFile,
     1, MOST_PROCESSORS},
    {Statement::capacity, "capacity", "capacity COUNT", 1, 1, true, StatementPlace::anyFile, 1,
     MAX_CAPACITY},
    {Statement::layout, "layout", "layout host", 1, 1, true, StatementPlace::anyFile},
    {Statement::names, "names", "names whole", 1, 1, true, StatementPlace::anyFile},
    {Statement::clock, "clock", "clock \"YYYY-MM-DD hh:mm:ss\" [+hh:mm|-hh:mm]", 1, 2, true,
     StatementPlace::anyFile},
    {Statement::terminal, "terminal", "terminal NAME", 1, 1, false, StatementPlace::anyFile},
    {Statement::breakTime, "break", "break SECONDS", 1, 1, true, StatementPlace::anyFile, 0,
     MAX_SECONDS_MICROS},
    {Statement::message, "message", "message CODE SECONDS", 2, 2, false, StatementPlace::anyFile,
     INT16_MIN, INT16_MAX},
    {Statement::process, "process", "process FIELDS", 0, ANY_WORDS, false,
     StatementPlace::anyFile},
    {Statement::processes, "processes", "processes COUNT FIELDS", 1, ANY_WORDS, false,
     StatementPlace::anyFile, 1, MOST_PROCESSES_A_STATEMENT},
    {Statement::result, "result", "result FIELDS", 0, ANY_WORDS, false, StatementPlace::anyFile},
    {Statement::recording, "recording", "recording N", 1, 1, true, StatementPlace::recordingFirst,
     INT32_MIN, INT32_MAX},
    {Statement::interval, "interval", "interval SECONDS", 1, 1, true,
     StatementPlace::recordingHeader, 1, MAX_SECONDS_MICROS},
    // The lines of a recording's blocks (recording_format.h tells them).
    {Statement::snapshotLine, "snapshot", "snapshot K \"TIME\" OFFSET base=B [gap]", 4, 5, false,
     StatementPlace::recordingBlock},
    {Statement::passLine, "pass", "pass K \"TIME\" OFFSET base=B snap=BYTE", 4, 5, false,
     StatementPlace::recordingBlock},
    {Statement::processLine, "p", "p ID FIELDS", 1, ANY_WORDS, false,
     StatementPlace::recordingBlock, 1, UINT32_MAX},
    {Statement::changeLine, "c", "c ID FIELDS", 1, ANY_WORDS, false,
     StatementPlace::recordingBlock, 1, UINT32_MAX},
    {Statement::readingLine, "r", "r ID CPUTIME READ [PREVIOUS]", 3, 4, false,
     StatementPlace::recordingBlock, 1, UINT32_MAX},
    {Statement::goneLine, "g", "g ID", 1, 1, false, StatementPlace::recordingBlock, 1, UINT32_MAX},
    {Statement::endLine, "end", "end K BYTES CHECKSUM", 3, 3, false,
     StatementPlace::recordingBlock},
};
inline constexpr size_t STATEMENT_COUNT = std::size(STATEMENTS);

static_assert([] {
    for (size_t i = 0; i < STATEMENT_COUNT; ++i)
        if (static_cast<size_t>(STATEMENTS[i].statement) != i) return false;
    return true;
}(), "STATEMENTS stands in the order of Statement");

constexpr const StatementSpec &statementOf(Statement statement) {
    return STATEMENTS[static_cast<size_t>(statement)];
}
constexpr std::string_view keywordOf(Statement statement) {
    return statementOf(statement).keyword;
}

// The statement a line's keyword begins, of those that may stand in a
// recording's header (inRecording) or a system file; nullptr for none.
constexpr const StatementSpec *statementNamed(std::string_view keyword, bool inRecording) {
    for (const StatementSpec &spec : STATEMENTS)
        if (spec.keyword == keyword &&
            (spec.place == StatementPlace::anyFile ||
             (inRecording && spec.place == StatementPlace::recordingHeader)))
            return &spec;
    return nullptr;
}

// The capacity that the first bytes of a system file declare (its
// statement stands before the first process), 0 where they declare none.
int64_t declaredCapacity(std::string_view text);

}  // namespace platform::sim
