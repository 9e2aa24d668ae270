// The checks of a system file's values and counts: each failure names the
// line and what is wrong.
#include "platform/sim/sim_parser.h"

namespace platform::sim::parsing {

// A statement that may stand once is refused where it stood before; then
// its words after the keyword are counted against its form.
bool Parser::opens(Statement statement) {
    const StatementSpec &spec = statementOf(statement);
    // A zero in firstLines_ means the statement has not stood yet, so the check relies on line_
    // being at least 1 whenever a statement is read.
    if (spec.once) {
        if (firstLine(statement) != 0)
            return fail(quoted(words_[0]) + " is given twice (first on line " +
                        std::to_string(firstLine(statement)) + ")");
        firstLine(statement) = line_;
    }
    // words_[0] is the keyword and must exist, or the unsigned subtraction wraps. The statement
    // methods index words_[1] and beyond with no size check of their own, so they may do so only
    // after opens has returned true.
    const size_t count = words_.size() - 1;
    if (count < spec.least)
        return fail("missing value: the form is '" + std::string(spec.form) + "'");
    // The index skips the keyword and the allowed words: with most at 2 and three words given,
    // words_[3] is the first surplus one.
    if (count > spec.most) return fail("unexpected word " + quoted(words_[spec.most + 1]));
    return true;
}

bool Parser::integer(std::string_view what, std::string_view text, int64_t minimum,
             int64_t maximum, int64_t &value) {
    // Both bounds are inclusive. Callers narrow the result with a plain cast, so the bounds they
    // pass must fit the field it goes to.
    switch (parseInteger(text, minimum, maximum, value)) {
        case ValueStatus::ok: return true;
        case ValueStatus::outOfRange:
            return fail("bad " + std::string(what) + " " + quoted(text) + ": out of range " +
                        std::to_string(minimum) + ".." + std::to_string(maximum));
        default: return fail("bad " + std::string(what) + " " + quoted(text) + ": not a whole number");
    }
}

// A number with up to decimals decimals, scaled by 10^decimals.
bool Parser::decimal(std::string_view what, const std::string &text, int decimals,
             int64_t maximumWhole, int64_t &value) {
    switch (parseDecimal(text, decimals, maximumWhole, value)) {
        case ValueStatus::ok: return true;
        case ValueStatus::tooManyDecimals:
            return fail("bad " + std::string(what) + " " + quoted(text) + ": more than " +
                        std::to_string(decimals) + " decimals");
        case ValueStatus::outOfRange:
            return fail("bad " + std::string(what) + " " + quoted(text) + ": out of range 0.." +
                        std::to_string(maximumWhole));
        default: return fail("bad " + std::string(what) + " " + quoted(text) + ": not a number");
    }
}

bool Parser::seconds(std::string_view what, const std::string &text, int64_t &micros) {
    // Six decimals make the scaled value microseconds, so "2.5" gives 2500000, while the limit is
    // passed in whole seconds.
    return decimal(what, text, 6, MAX_WHOLE_SECONDS, micros);
}

bool Parser::civilTime(std::string_view what, const std::string &text, bool withFraction,
               int64_t &julian) {
    const char *form = withFraction ? "YYYY-MM-DD hh:mm:ss[.ffffff]" : "YYYY-MM-DD hh:mm:ss";
    switch (parseCivilTime(text, withFraction, julian)) {
        case ValueStatus::ok: return true;
        case ValueStatus::outOfRange:
            return fail("bad " + std::string(what) + " " + quoted(text) + ": no such date or time");
        case ValueStatus::tooManyDecimals:
            return fail("bad " + std::string(what) + " " + quoted(text) + ": more than 6 decimals");
        default:
            return fail("bad " + std::string(what) + " " + quoted(text) + ": the form is \"" + form +
                        "\"");
    }
}

// Each control group is kept once; its number is its place in the
// model's list, from 1.
int32_t Parser::cgroupNumber(const std::string &text) {
    // The candidate number is worked out before the list grows and is dropped if the name is
    // already known. With two groups held, a new name gets 3 and lands in cgroups[2]; repeating
    // the first gives 1 again. Zero is never handed out, as it stands for no group.
    const auto [at, added] =
        cgroupNumbers_.try_emplace(text, static_cast<int32_t>(model_.cgroups.size() + 1));
    // The list grows only when the map did; otherwise later numbers would point at the wrong
    // entries.
    if (added) model_.cgroups.push_back(text);
    return at->second;
}

// The message of each kind's faults names the field, its text and what
// the kind allows.
bool Parser::fieldValue(ProcessField field, const FieldWords &fields, FieldValue &value) {
    const FieldSpec &spec = fieldOf(field);
    const std::string_view text = fields.text(field);
    // The processor count is an input because the range of a processor field depends on it; a
    // count changed later would leave values already accepted unchecked.
    const ValueStatus status = readValue(spec.kind, text, value, model_.processors);
    if (status == ValueStatus::ok) return true;
    const FieldLimits limits = limitsOf(spec.kind, model_.processors);
    const std::string bad = "bad " + std::string(spec.key) + " " + quoted(text);
    switch (spec.kind) {
        case FieldKind::processor:
        case FieldKind::pin:
        case FieldKind::priority:
        case FieldKind::readTime:
            if (status == ValueStatus::outOfRange)
                return fail(bad + ": out of range " + std::to_string(limits.low) + ".." +
                            std::to_string(limits.high));
            return fail(bad + ": not a whole number");
        case FieldKind::seconds:
        case FieldKind::busyPercent: {
            // limits.high is in scaled units, so it is divided back for the message: with 2
            // decimals, a high of 5000 is shown as 50.
            int64_t scale = 1;
            for (int i = 0; i < limits.decimals; ++i) scale *= 10;
            if (status == ValueStatus::tooManyDecimals)
                return fail(bad + ": more than " + std::to_string(limits.decimals) + " decimals");
            if (status == ValueStatus::outOfRange)
                return fail(bad + ": out of range 0.." + std::to_string(limits.high / scale));
            return fail(bad + ": not a number");
        }
        case FieldKind::startTime:
            if (status == ValueStatus::outOfRange) return fail(bad + ": no such date or time");
            if (status == ValueStatus::tooManyDecimals) return fail(bad + ": more than 6 decimals");
            return fail(bad + ": the form is \"YYYY-MM-DD hh:mm:ss[.ffffff][+hh:mm|-hh:mm]\"");
        case FieldKind::shortText:
        case FieldKind::groupText:
            // The status is not looked at for the text kinds: whatever readValue refuses here is
            // reported as too long.
            return fail(std::string(spec.key) + " " + quoted(text) + " is longer than " +
                        std::to_string(limits.bytes) + " bytes");
    }
    return fail(bad);
}

// A processor number of a process or result line.
bool Parser::processor(std::string_view text, int64_t &cpu) {
    // Noted before the number is checked and kept from the first call on; processors() and
    // capacity() refuse to run once it is set, and quote it.
    if (firstProcessorLine_ == 0) firstProcessorLine_ = line_;
    // Numbers start at 0, so with 4 processors the last one accepted is 3.
    return integer("cpu", text, 0, model_.processors - 1, cpu);
}

}  // namespace platform::sim::parsing
