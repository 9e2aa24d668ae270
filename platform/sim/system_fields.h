// The fields of a process, as system files and recordings write them: the
// key=value words of a `process` or `processes` statement and of a
// recording's process (p) and change (c) lines. One table gives each field
// its key and the kind of its value; each kind has its limits, one reader
// (text to value) and one writer (value to text). The simulated system's
// parser, the recording's reader and both recorders read and write the
// fields through these, so that what a writer writes its reader reads.
//
//   FieldWords words;                      // reading one statement
//   for (word : statement) words.add(word, SYSTEM_PROCESS_FORM, culprit);
//   FieldValue value;
//   readValue(fieldOf(ProcessField::pri).kind, words.text(ProcessField::pri), value);
//
//   ProcessFieldValues values;             // writing one
//   values.set(ProcessField::pri).number = 150;
//   appendFields(out, PROCESS_LINE_FORM, values);
#pragma once

#include "platform/procedures.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/system_format.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::sim {

enum class FieldKind : uint8_t {
    processor,    // a processor number of the node
    pin,          // 0 .. MAX_PIN
    shortText,    // a name: at most ATTRIBUTE_TEXT_BYTES bytes
    groupText,    // a control group's name: at most CGROUP_NAME_MAX bytes
    priority,     // 0 .. MAX_PRIORITY
    startTime,    // local civil time with microseconds, and its own offset where it has one
    seconds,      // microseconds, written with up to 6 decimals
    busyPercent,  // ten-thousandths of a percent of one processor, up to 4 decimals
    readTime,     // microseconds from a pass's base, either side of it
};

// Each field, in the order of PROCESS_FIELDS.
enum class ProcessField : uint8_t {
    cpu, pin, name, program, owner, cgroup, pri, pri2, start, cputime, busy, from, until, read, prev,
};

struct FieldSpec {
    ProcessField field;
    std::string_view key;
    FieldKind kind;
};

inline constexpr FieldSpec PROCESS_FIELDS[] = {
    {ProcessField::cpu, "cpu", FieldKind::processor},
    {ProcessField::pin, "pin", FieldKind::pin},
    {ProcessField::name, "name", FieldKind::shortText},
    {ProcessField::program, "program", FieldKind::shortText},
    {ProcessField::owner, "owner", FieldKind::shortText},
    {ProcessField::cgroup, "cgroup", FieldKind::groupText},
    {ProcessField::pri, "pri", FieldKind::priority},          // the priority now
    {ProcessField::pri2, "pri2", FieldKind::priority},        // the initial one, where it differs
    {ProcessField::start, "start", FieldKind::startTime},
    {ProcessField::cputime, "cputime", FieldKind::seconds},
    {ProcessField::busy, "busy", FieldKind::busyPercent},     // a simulated process's load
    {ProcessField::from, "from", FieldKind::seconds},         // its life in the simulated run
    {ProcessField::until, "until", FieldKind::seconds},
    {ProcessField::read, "read", FieldKind::readTime},        // when a recorded cputime was read
    {ProcessField::prev, "prev", FieldKind::readTime},        // and the reading before it
};
inline constexpr size_t PROCESS_FIELD_COUNT = std::size(PROCESS_FIELDS);

static_assert(PROCESS_FIELD_COUNT <= 32, "FieldWords and ProcessFieldValues keep a bit a field");
static_assert([] {
    for (size_t i = 0; i < PROCESS_FIELD_COUNT; ++i)
        if (static_cast<size_t>(PROCESS_FIELDS[i].field) != i) return false;
    return true;
}(), "PROCESS_FIELDS stands in the order of ProcessField");

constexpr const FieldSpec &fieldOf(ProcessField field) {
    return PROCESS_FIELDS[static_cast<size_t>(field)];
}

// The statements that carry fields: the fields each accepts, in the order
// its writer writes them. A system file's process statement (and processes,
// which gives cpu and pin its own way) ...
inline constexpr ProcessField SYSTEM_PROCESS_FORM[] = {
    ProcessField::cpu,   ProcessField::pin,  ProcessField::name,    ProcessField::program,
    ProcessField::owner, ProcessField::cgroup, ProcessField::pri,   ProcessField::pri2,
    ProcessField::start, ProcessField::cputime, ProcessField::busy, ProcessField::from,
    ProcessField::until,
};
// ... a recording's process line, "p ID FIELDS" ...
inline constexpr ProcessField PROCESS_LINE_FORM[] = {
    ProcessField::cpu,  ProcessField::pin,   ProcessField::name,    ProcessField::program,
    ProcessField::owner, ProcessField::pri,  ProcessField::pri2,    ProcessField::start,
    ProcessField::cputime, ProcessField::read, ProcessField::prev,  ProcessField::cgroup,
};
// ... and its change line, "c ID FIELDS", of a process that moved to another
// processor or took another name.
inline constexpr ProcessField CHANGE_LINE_FORM[] = {
    ProcessField::cpu, ProcessField::name, ProcessField::cputime, ProcessField::read,
    ProcessField::prev,
};

// The values a kind holds: numbers from low to high (scaled by 10^decimals
// for a decimal kind), texts of at most bytes bytes. A processor's high is
// the node's last processor.
struct FieldLimits {
    int64_t low = 0;
    int64_t high = 0;
    int decimals = 0;
    size_t bytes = 0;
};
constexpr FieldLimits limitsOf(FieldKind kind, int64_t processors = MOST_PROCESSORS) {
    switch (kind) {
        case FieldKind::processor: return {0, processors - 1, 0, 0};
        case FieldKind::pin: return {0, MAX_PIN, 0, 0};
        case FieldKind::shortText: return {0, 0, 0, static_cast<size_t>(ATTRIBUTE_TEXT_BYTES)};
        case FieldKind::groupText: return {0, 0, 0, static_cast<size_t>(CGROUP_NAME_MAX)};
        case FieldKind::priority: return {0, MAX_PRIORITY, 0, 0};
        case FieldKind::startTime: return {FIRST_DATE, LAST_DATE, 6, 0};
        case FieldKind::seconds: return {0, MAX_SECONDS_MICROS, 6, 0};
        case FieldKind::busyPercent: return {0, MAX_BUSY, 4, 0};
        case FieldKind::readTime: return {INT64_MIN / 4, INT64_MAX / 4, 0, 0};
    }
    return {};
}

// A field's value: number for every kind but the texts (a start's local
// time), offset and ownOffset for a start that carries its own offset, text
// for the texts (it points into what was read or is to be written).
struct FieldValue {
    int64_t number = 0;
    int64_t offset = 0;
    bool ownOffset = false;
    std::string_view text;
};

// Reads text (a field's value, without its quotes) as kind; a text longer
// than its kind holds is outOfRange. Allocates nothing.
ValueStatus readValue(FieldKind kind, std::string_view text, FieldValue &value,
                      int64_t processors = MOST_PROCESSORS);

// How a writer writes: the processors of its file, and whether a tab in a
// text is carried (in quotes) or written as '?' like the bytes the format
// cannot carry.
struct FieldWriting {
    int64_t processors = MOST_PROCESSORS;
    bool tabsCarried = true;
};

// Whether text is carried as it stands.
bool carriedWhole(std::string_view text, bool tabsCarried);

// Appends value as kind writes it, held within kind's limits: a text cut to
// its bytes, quoted where it holds a blank (or is empty), each byte the
// format cannot carry written '?'. Returns false where there was such a byte.
bool appendValue(std::string &out, FieldKind kind, const FieldValue &value,
                 const FieldWriting &how = {});
// The same for a kind whose value is a number, into out (FORMATTED_BYTES
// of room); returns the bytes written.
inline size_t formatNumberValue(char *out, FieldKind kind, int64_t number,
                                int64_t processors = MOST_PROCESSORS) {
    const FieldLimits limits = limitsOf(kind, processors);
    number = number < limits.low ? limits.low : number > limits.high ? limits.high : number;
    return limits.decimals > 0 ? formatDecimal(out, number, limits.decimals)
                               : formatInteger(out, number);
}
inline void appendNumberValue(std::string &out, FieldKind kind, int64_t number) {
    char text[FORMATTED_BYTES];
    out.append(text, formatNumberValue(text, kind, number));
}

// The fields given for one statement, with their values. A writer fills
// one for each line it writes, so only the fields it gives are made.
class ProcessFieldValues {
public:
    ProcessFieldValues() {}
    FieldValue &set(ProcessField field) {
        given_ |= bitOf(field);
        return *std::construct_at(&slots_.values[static_cast<size_t>(field)]);
    }
    void set(ProcessField field, int64_t number) { set(field).number = number; }
    // A text field that is given only when it is not empty.
    void setText(ProcessField field, std::string_view text) {
        if (!text.empty()) set(field).text = text;
    }
    bool has(ProcessField field) const { return (given_ & bitOf(field)) != 0; }
    // Of a field that is given.
    const FieldValue &operator[](ProcessField field) const {
        return slots_.values[static_cast<size_t>(field)];
    }

private:
    static constexpr uint32_t bitOf(ProcessField field) {
        return uint32_t{1} << static_cast<unsigned>(field);
    }
    // Left unmade until set.
    union Slots {
        Slots() {}
        FieldValue values[PROCESS_FIELD_COUNT];
    } slots_;
    uint32_t given_ = 0;
};

// Appends " key=value" for each field of form that values gives, in form's
// order. Returns false where a text could not be written whole.
bool appendFields(std::string &out, std::span<const ProcessField> form,
                  const ProcessFieldValues &values, const FieldWriting &how = {});

// What is wrong with a word of a statement's fields.
enum class FieldsFault {
    none,
    notAField,  // no '=' in it
    unknown,    // a key that the statement's form does not hold
    twice,      // a key given before in the statement
};

// The fields of a result statement, a scripted answer of a processor: each
// a whole number within its limits (cpu: within the node's processors).
enum class ResultField : uint8_t { cpu, code, detail, call, passes };

struct ResultFieldSpec {
    ResultField field;
    std::string_view key;
    int64_t low, high;
};

inline constexpr ResultFieldSpec RESULT_FIELDS[] = {
    {ResultField::cpu, "cpu", 0, MOST_PROCESSORS - 1},
    {ResultField::code, "code", INT16_MIN, INT16_MAX},
    {ResultField::detail, "detail", INT16_MIN, INT16_MAX},
    {ResultField::call, "call", 1, INT32_MAX},      // which call of a scan, from 1
    {ResultField::passes, "passes", 1, INT32_MAX},  // in how many passes
};
inline constexpr ResultField RESULT_FORM[] = {
    ResultField::cpu, ResultField::code, ResultField::detail, ResultField::call,
    ResultField::passes,
};

constexpr const ResultFieldSpec &fieldOf(ResultField field) {
    return RESULT_FIELDS[static_cast<size_t>(field)];
}

// The key=value words of one statement, the text of each field as it stands
// in them (a value in double quotes without them). Allocates nothing: the
// texts point into the words.
template <typename Field, size_t COUNT>
class KeyedWords {
public:
    static_assert(COUNT <= 32, "a bit a field");

    // culprit is set to the word (notAField) or its key (unknown, twice).
    FieldsFault add(std::string_view word, std::span<const Field> form, std::string_view &culprit) {
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) {
            culprit = word;
            return FieldsFault::notAField;
        }
        culprit = word.substr(0, equals);
        const Field *known = nullptr;
        for (const Field &field : form) {
            if (fieldOf(field).key != culprit) continue;
            known = &field;
            break;
        }
        if (known == nullptr) return FieldsFault::unknown;
        if (has(*known)) return FieldsFault::twice;
        given_ |= bitOf(*known);
        std::string_view value = word.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        texts_[static_cast<size_t>(*known)] = value;
        return FieldsFault::none;
    }
    bool has(Field field) const { return (given_ & bitOf(field)) != 0; }
    std::string_view text(Field field) const { return texts_[static_cast<size_t>(field)]; }

private:
    static constexpr uint32_t bitOf(Field field) {
        return uint32_t{1} << static_cast<unsigned>(field);
    }
    std::array<std::string_view, COUNT> texts_{};
    uint32_t given_ = 0;
};

using FieldWords = KeyedWords<ProcessField, PROCESS_FIELD_COUNT>;
using ResultWords = KeyedWords<ResultField, std::size(RESULT_FIELDS)>;

}  // namespace platform::sim
