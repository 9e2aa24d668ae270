// Writing the lines of a recording. Every line is appended to the block
// being built, which reuses its memory from interval to interval.
#include "platform/record/recording_format.h"

#include "platform/common/calendar.h"
#include "platform/sim/system_fields.h"
#include "platform/sim/system_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform::record {

namespace {

using Field = sim::ProcessField;
using sim::Statement;

// A line's keyword and the blank after it.
void open(std::string &out, Statement statement) {
    out += sim::keywordOf(statement);
    out += ' ';
}

// 24 characters hold any int64_t, whose longest form is 20 with the sign, so to_chars cannot run
// out of room and its error code is not looked at.
void appendNumber(std::string &out, int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<size_t>(end - digits));
}

// The length is compared first, so memcmp sees only bytes in use; what lies after the length in
// either buffer does not count.
bool equalText(const ShortText &a, const ShortText &b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, static_cast<size_t>(a.length)) == 0;
}

// The view points into text itself, so it holds only as long as that ShortText lives. The clamp
// keeps a length outside 0 to CAPACITY from reaching past the buffer.
std::string_view textOf(const ShortText &text) {
    return {text.bytes, static_cast<size_t>(std::clamp<int16_t>(text.length, 0, ShortText::CAPACITY))};
}

// A process's reading as a p or c line carries it: its CPU time, when it
// was read (from the pass's base) and, where the previous pass carried no
// reading of it, when it was read then.
void setReading(sim::ProcessFieldValues &values, const IntervalProcess &process, int64_t base,
                std::optional<int64_t> previousRead) {
    values.set(Field::cputime, process.cpuTime);
    // With base 5000000 and a reading at 5000120 the line carries 120. previousRead is written as
    // given, so the caller must already have counted it from its base.
    values.set(Field::read, process.readAt - base);
    if (previousRead) values.set(Field::prev, *previousRead);
}



}  // namespace

// The CPU time, its read time and the id are left out: a process that merely ran still compares
// equal and needs no new process line.
bool sameFields(const IntervalProcess &a, const IntervalProcess &b) {
    return a.cpu == b.cpu && a.pin == b.pin && equalText(a.name, b.name) &&
           equalText(a.program, b.program) && equalText(a.owner, b.owner) &&
           a.priority == b.priority && a.initialPriority == b.initialPriority &&
           a.creationTime == b.creationTime && a.startOffset == b.startOffset &&
           a.cgroup == b.cgroup;
}

uint32_t checksumOf(std::string_view bytes) {
    uint32_t hash = 2166136261u;
    for (char c : bytes) {
        // Without the cast, bytes above 127 would be sign-extended where char is signed, and the
        // same block would get another sum on another platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

void appendCivilTime(std::string &out, int64_t julianLocal, bool withFraction) {
    char text[sim::FORMATTED_BYTES];
    out.append(text, sim::formatCivilTime(text, julianLocal, withFraction));
}

void appendOffset(std::string &out, int64_t micros) {
    char text[sim::FORMATTED_BYTES];
    out.append(text, sim::formatOffset(text, micros));
}

void appendPassLine(std::string &out, const PassLine &pass) {
    open(out, pass.snapshot ? Statement::snapshotLine : Statement::passLine);
    appendNumber(out, pass.number);
    out += " \"";
    appendCivilTime(out, pass.localTime, true);
    out += "\" ";
    appendOffset(out, pass.offset);
    out += " base=";
    appendNumber(out, pass.base);
    // A snapshot lists every process and builds on no other block; a pass names the snapshot from
    // which a reader must start to reach it.
    if (!pass.snapshot) {
        out += " snap=";
        appendNumber(out, pass.snapshotAt);
    }
    if (pass.gap) out += " gap";
    out += '\n';
}

bool appendProcessLine(std::string &out, const IntervalProcess &process, int64_t base,
                       int64_t passOffset, std::string_view cgroupName,
                       std::optional<int64_t> previousRead) {
    open(out, Statement::processLine);
    appendNumber(out, process.id);
    sim::ProcessFieldValues values;
    values.set(Field::cpu, process.cpu);
    values.set(Field::pin, process.pin);
    values.setText(Field::name, textOf(process.name));
    values.setText(Field::program, textOf(process.program));
    values.setText(Field::owner, textOf(process.owner));
    values.set(Field::pri, process.priority);
    if (process.initialPriority != process.priority)
        values.set(Field::pri2, process.initialPriority);
    // The start is written as local civil time, GMT plus the offset in force then. A process
    // started at +01:00 and recorded in a pass at +02:00 has ownOffset set, as the pass's offset
    // would give the wrong GMT.
    sim::FieldValue &start = values.set(Field::start);
    start.number = process.creationTime + process.startOffset;
    start.offset = process.startOffset;
    start.ownOffset = process.startOffset != passOffset;
    setReading(values, process, base, previousRead);
    values.setText(Field::cgroup, cgroupName);
    // The line is finished either way: false tells of an altered name, not of a missing line.
    const bool whole = sim::appendFields(out, sim::PROCESS_LINE_FORM, values);
    out += '\n';
    return whole;
}

// Takes over the two fields that may differ and compares the rest, so a new priority gives false,
// and two equal processes give true.
bool placeOrNameOnly(const IntervalProcess &before, const IntervalProcess &now) {
    IntervalProcess moved = before;
    moved.cpu = now.cpu;
    moved.name = now.name;
    return sameFields(moved, now);
}

bool appendChangeLine(std::string &out, const IntervalProcess &before, const IntervalProcess &now,
                      int64_t base, std::optional<int64_t> previousRead) {
    open(out, Statement::changeLine);
    appendNumber(out, now.id);
    sim::ProcessFieldValues values;
    if (now.cpu != before.cpu) values.set(Field::cpu, now.cpu);
    // A name that became empty is written so (name=""), so that the old one
    // is not kept.
    if (!equalText(now.name, before.name)) values.set(Field::name).text = textOf(now.name);
    setReading(values, now, base, previousRead);
    const bool whole = sim::appendFields(out, sim::CHANGE_LINE_FORM, values);
    out += '\n';
    return whole;
}

// The values stand by position, without keywords, so their order is fixed. No base is subtracted
// here: read must come already counted from the pass's base.
void appendReadingLine(std::string &out, uint32_t id, int64_t cpuTime, int64_t read,
                       std::optional<int64_t> previousRead) {
    open(out, Statement::readingLine);
    appendNumber(out, id);
    out += ' ';
    sim::appendNumberValue(out, sim::FieldKind::seconds, cpuTime);
    out += ' ';
    sim::appendNumberValue(out, sim::FieldKind::readTime, read);
    if (previousRead) {
        out += ' ';
        sim::appendNumberValue(out, sim::FieldKind::readTime, *previousRead);
    }
    out += '\n';
}

void appendGoneLine(std::string &out, uint32_t id) {
    open(out, Statement::goneLine);
    appendNumber(out, id);
    out += '\n';
}

// Call it last, with blockStart the size of out before the block's first line. The count and
// checksum cover all from there up to this line, not the line itself.
void appendEndLine(std::string &out, size_t blockStart, int64_t number) {
    const std::string_view block(out.data() + blockStart, out.size() - blockStart);
    char hex[9];
    const uint32_t sum = checksumOf(block);
    // The highest four bits come first (shifts 28, 24, down to 0) and leading zeros stay: a sum of
    // 0xa1 gives 000000a1, always 8 digits.
    for (int i = 0; i < 8; ++i) hex[i] = "0123456789abcdef"[(sum >> (28 - 4 * i)) & 0xf];
    hex[8] = '\0';
    // Sum and size are taken before anything is appended, since appending may move out's memory
    // and leave the view dangling.
    const size_t bytes = block.size();
    open(out, Statement::endLine);
    appendNumber(out, number);
    out += ' ';
    appendNumber(out, static_cast<int64_t>(bytes));
    out += ' ';
    out.append(hex, 8);
    out += '\n';
}

}  // namespace platform::record
