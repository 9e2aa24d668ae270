/*
 * Turns the values of process fields into text and back, with one switch over FieldKind for each
 * direction and limitsOf giving both their bounds. Writing goes through writeValue into a stack
 * buffer, which appendValue and appendFields add to the string in a single append. The room of
 * those buffers is worked out at compile time, so a kind that comes to write more needs the
 * constants here changed with it. The flag whole is handed down by reference and only ever goes
 * from true to false.
 */
#include "platform/sim/system_fields.h"

#include <algorithm>

namespace platform::sim {

namespace {

int64_t scaleOf(int decimals) {
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    return scale;
}

// The cut to bytes comes first, so quotes and whole depend only on what is kept: a bad byte past
// the cut does not clear whole, nor does the cut itself. An empty text becomes "" so that the key
// still has a value. With tabsCarried off, a tab turns into '?' and calls for no quotes: a, tab, b
// is written a?b.
char *writeText(char *out, std::string_view text, size_t bytes, bool tabsCarried, bool &whole) {
    text = text.substr(0, bytes);
    const bool quoted = text.empty() || text.find(' ') != std::string_view::npos ||
                        (tabsCarried && text.find('\t') != std::string_view::npos);
    if (quoted) *out++ = '"';
    for (char c : text) {
        const bool kept = carried(c) || (tabsCarried && c == '\t');
        whole = whole && kept;
        *out++ = kept ? c : '?';
    }
    if (quoted) *out++ = '"';
    return out;
}

// Writes value as kind writes it; whole is cleared where a text held a byte
// the format cannot carry.
char *writeValue(char *out, FieldKind kind, const FieldValue &value, const FieldWriting &how,
                 bool &whole) {
    switch (kind) {
        case FieldKind::processor:
        case FieldKind::pin:
        case FieldKind::priority:
        case FieldKind::readTime:
        case FieldKind::seconds:
        case FieldKind::busyPercent: return out + formatNumberValue(out, kind, value.number, how.processors);
        case FieldKind::startTime:
            *out++ = '"';
            // The offset follows the time with no blank, inside the same quotes, as in "2001-08-14
            // 10:00:00+02:00", so the whole start stays one word.
            out += formatCivilTime(out, value.number, true);
            if (value.ownOffset) out += formatOffset(out, value.offset);
            *out++ = '"';
            return out;
        case FieldKind::shortText:
        case FieldKind::groupText:
            return writeText(out, value.text, limitsOf(kind).bytes, how.tabsCarried, whole);
    }
    return out;
}

// Room for the longest value of any kind, and for the fields of a line (a
// form holds each field once at most).
constexpr size_t NUMBER_BYTES_MOST = 24;
constexpr size_t VALUE_BYTES_MOST = CGROUP_NAME_MAX + 2;
static_assert(VALUE_BYTES_MOST >= 2 + 2 * FORMATTED_BYTES && FORMATTED_BYTES >= NUMBER_BYTES_MOST);
// The leading 2 is the blank and the '=' that appendFields writes around the key; a text adds 2
// for its quotes. For pri that makes 2 + 3 + 24 = 29 bytes.
constexpr size_t fieldBytesMost(const FieldSpec &spec) {
    const size_t text = limitsOf(spec.kind).bytes;
    const size_t value = text > 0 ? text + 2
                         : spec.kind == FieldKind::startTime ? 2 + 2 * FORMATTED_BYTES
                                                             : NUMBER_BYTES_MOST;
    return 2 + spec.key.size() + value;
}
constexpr size_t formBytesMost(std::span<const ProcessField> form) {
    size_t most = 0;
    for (const ProcessField field : form) most += fieldBytesMost(fieldOf(field));
    return most;
}
constexpr size_t FIELDS_BYTES_MOST = [] {
    size_t most = 0;
    for (const FieldSpec &spec : PROCESS_FIELDS) most += fieldBytesMost(spec);
    return most;
}();
// A statement's keyword and process number before its fields.
static_assert(formBytesMost(SYSTEM_PROCESS_FORM) + 16 <= MAX_PROCESS_STATEMENT_BYTES &&
                  formBytesMost(PROCESS_LINE_FORM) + 16 <= MAX_PROCESS_STATEMENT_BYTES,
              "a process statement fits in the bytes the format allows one");

}  // namespace

// Sets only the members of value that belong to kind; the rest keep what they held, so a reused
// value can carry leftovers. With 16 processors the highest number passed on for a processor is
// 15.
ValueStatus readValue(FieldKind kind, std::string_view text, FieldValue &value,
                      int64_t processors) {
    const FieldLimits limits = limitsOf(kind, processors);
    switch (kind) {
        case FieldKind::processor:
        case FieldKind::pin:
        case FieldKind::priority:
        case FieldKind::readTime:
            return parseInteger(text, limits.low, limits.high, value.number);
        case FieldKind::seconds:
        case FieldKind::busyPercent:
            // The limit is kept scaled, so it is divided back to whole units: 999,999,999 for
            // seconds and 100,000 for busyPercent.
            return parseDecimal(text, limits.decimals, limits.high / scaleOf(limits.decimals),
                                value.number);
        case FieldKind::startTime:
            return parseCivilTimeWithOffset(text, value.number, value.ownOffset, value.offset);
        case FieldKind::shortText:
        case FieldKind::groupText:
            // No copy is made, so the bytes behind text must outlive value. It is set even when
            // the text is too long.
            value.text = text;
            return text.size() > limits.bytes ? ValueStatus::outOfRange : ValueStatus::ok;
    }
    return ValueStatus::malformed;
}

bool carriedWhole(std::string_view text, bool tabsCarried) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return carried(c) || (tabsCarried && c == '\t'); });
}

bool appendValue(std::string &out, FieldKind kind, const FieldValue &value,
                 const FieldWriting &how) {
    char text[VALUE_BYTES_MOST];
    bool whole = true;
    out.append(text, static_cast<size_t>(writeValue(text, kind, value, how, whole) - text));
    return whole;
}

// The line's fields are written in place and added to out at once.
bool appendFields(std::string &out, std::span<const ProcessField> form,
                  const ProcessFieldValues &values, const FieldWriting &how) {
    char text[FIELDS_BYTES_MOST];
    char *at = text;
    bool whole = true;
    for (const ProcessField field : form) {
        // A slot is made only by set, so this test must come before values[field] is read.
        if (!values.has(field)) continue;
        const FieldSpec &spec = fieldOf(field);
        *at++ = ' ';
        at = std::copy(spec.key.begin(), spec.key.end(), at);
        *at++ = '=';
        at = writeValue(at, spec.kind, values[field], how, whole);
    }
    // The line is added whether or not whole was cleared, so a caller that gets false still has
    // all its fields, with '?' in them.
    out.append(text, static_cast<size_t>(at - text));
    return whole;
}

}  // namespace platform::sim
