// The parser of a system file, shared by the files that read its steps:
// the file as a whole and its statement table (sim_file_parser.cpp), the
// checks of its values (sim_parser_values.cpp), the node's statements
// (sim_node_statements.cpp), the process statements
// (sim_process_statements.cpp) and a recording's own
// (sim_recording_statements.cpp). Private to the simulated system.
#pragma once

#include "platform/common/quoting.h"
#include "platform/sim/sim_model.h"
#include "platform/sim/sim_pin_claims.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/system_fields.h"
#include "platform/sim/system_statements.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::sim {
struct RecordingHeader;  // sim_file_parser.h
}

namespace platform::sim::parsing {

// creationTime of a process whose start is the clock plus its from; the
// clock may be given anywhere in the file, so this is settled at the end.
inline constexpr int64_t START_FROM_CLOCK = std::numeric_limits<int64_t>::min();

inline bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

inline size_t decimalDigits(int64_t value) {
    size_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

class Parser {
public:
    // header, when given, makes the text a recording's header, whose own
    // statements (sim_recording_statements.cpp) it receives.
    Parser(const std::string &label, SystemModel &model, RecordingHeader *header = nullptr)
        : label_(fileNameForMessage(label)), model_(model), header_(header) {}

    bool run(std::string_view text);

    const std::string &error() const { return error_; }

private:
    bool fail(const std::string &what);

    bool statement();

    // The statement's words after its keyword are as many as its form
    // takes, and one that may stand once did not stand before.
    bool opens(Statement statement);
    int &firstLine(Statement statement) { return firstLines_[static_cast<size_t>(statement)]; }

    bool integer(std::string_view what, std::string_view text, int64_t minimum,
                 int64_t maximum, int64_t &value);

    // A number with up to decimals decimals, scaled by 10^decimals.
    bool decimal(std::string_view what, const std::string &text, int decimals,
                 int64_t maximumWhole, int64_t &value);

    bool seconds(std::string_view what, const std::string &text, int64_t &micros);

    bool civilTime(std::string_view what, const std::string &text, bool withFraction,
                   int64_t &julian);

    // Each control group is kept once; its number is its place in the
    // model's list, from 1.
    int32_t cgroupNumber(const std::string &text);

    bool node();

    // The first line of a recording's header: "recording N".
    bool recording();

    // A recording's node statement, worded as its recorders always have.
    bool recordedNode();

    // "interval SECONDS": what a recording's passes are apart.
    bool interval();

    bool os();

    // The processor numbers of every process and result line are checked
    // against the count as the line is read, so the count comes first.
    bool processors();

    // The tables' size decides what the first pass may hold, so it is known
    // before any process.
    bool capacity();

    // The report's columns: only the host's can be asked for, since the
    // standard ones are the default.
    bool layout();

    // What a name that begins with a backslash is: only "whole" can be
    // asked for, since a node first is the default.
    bool names();

    // A processor number of a process or result line.
    bool processor(std::string_view text, int64_t &cpu);

    bool clock();

    bool terminal();

    bool breakKey();

    bool message();

    // The key=value words of a statement from word first, of the keys of
    // its form.
    template <typename Words, typename Field>
    bool fieldWords(size_t first, std::span<const Field> form, Words &fields) {
        for (size_t i = first; i < words_.size(); ++i) {
            std::string_view culprit;
            switch (fields.add(words_[i], form, culprit)) {
                case FieldsFault::none: break;
                case FieldsFault::notAField:
                    return fail(quoted(culprit) + " is not a field (key=value)");
                case FieldsFault::unknown: return fail("unknown field " + quoted(culprit));
                case FieldsFault::twice:
                    return fail("field " + quoted(culprit) + " is given twice");
            }
        }
        return true;
    }

    template <typename Words, typename Field>
    bool required(const Words &fields, std::initializer_list<Field> keys) {
        for (const Field key : keys)
            if (!fields.has(key))
                return fail("missing field '" + std::string(fieldOf(key).key) + "'");
        return true;
    }

    // The value of a given field, or a message of what is wrong with it.
    bool fieldValue(ProcessField field, const FieldWords &fields, FieldValue &value);

    // The fields that process and processes share, apart from cpu and pin.
    bool processFields(const FieldWords &fields, Process &process, ProcessNames &names);
    bool applyField(ProcessField field, const FieldValue &value, std::string_view text,
                    Process &process, ProcessNames &names);


    // Claims the processor and PIN of a process of the current line, which
    // is then added. A claim that clashes with an earlier process refuses
    // the file at once, before anything more is generated.
    bool add(const Process &process);

    // The file may declare at most MAX_SYSTEM_FILE_PROCESSES processes; the
    // count is checked before any of a statement's processes are made.
    bool roomFor(int64_t count);

    bool process();

    bool processes();

    bool result();
    bool resultField(ResultField field, const ResultWords &fields, ScriptedResult &scripted);

    // Start times from the clock, which may be given anywhere in the file,
    // and each processor's processes by PIN.
    bool finish();

    const std::string label_;
    SystemModel &model_;
    RecordingHeader *header_;
    std::string error_;
    int line_ = 0;
    std::vector<std::string> words_;
    PinClaims claims_;
    int64_t processCount_ = 0;
    int firstLines_[STATEMENT_COUNT] = {};  // where each statement first stood
    int firstProcessorLine_ = 0;  // the first line that names a processor
    std::unordered_map<std::string, int32_t> cgroupNumbers_;
};

}  // namespace platform::sim::parsing
