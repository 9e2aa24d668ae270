// Applying a block of a recording to the pass the reader is at: its pass
// line, then each process, reading and going of its lines.
#include "platform/record/recording_reader.h"

#include "platform/common/quoting.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/sim_words.h"
#include "platform/sim/system_fields.h"
#include "platform/sim/system_format.h"
#include "platform/sim/system_statements.h"

#include <cstdint>

namespace platform::record {

namespace {

using Field = sim::ProcessField;
using sim::Statement;

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

bool integer(std::string_view text, int64_t low, int64_t high, int64_t &value) {
    return sim::parseInteger(text, low, high, value) == sim::ValueStatus::ok;
}

bool seconds(std::string_view text, int64_t &micros) {
    sim::FieldValue value;
    if (sim::readValue(sim::FieldKind::seconds, text, value) != sim::ValueStatus::ok) return false;
    micros = value.number;
    return true;
}

bool readTime(std::string_view text, int64_t &micros) {
    sim::FieldValue value;
    if (sim::readValue(sim::FieldKind::readTime, text, value) != sim::ValueStatus::ok) return false;
    micros = value.number;
    return true;
}

// The key=value words of a line from its third word; "" or what is wrong.
std::string fieldWordsOf(const std::vector<std::string_view> &words,
                         std::span<const Field> form, sim::FieldWords &fields,
                         std::string_view where) {
    for (size_t i = 2; i < words.size(); ++i) {
        std::string_view culprit;
        switch (fields.add(words[i], form, culprit)) {
            case sim::FieldsFault::none: break;
            case sim::FieldsFault::notAField: return quoted(culprit) + " is no field";
            case sim::FieldsFault::unknown: return "unknown field " + quoted(culprit) + std::string(where);
            case sim::FieldsFault::twice: return "field " + quoted(culprit) + " is given twice";
        }
    }
    return {};
}

bool valueOf(Field field, const sim::FieldWords &fields, sim::FieldValue &value) {
    return sim::readValue(sim::fieldOf(field).kind, fields.text(field), value) == sim::ValueStatus::ok;
}

std::string badValue(Field field, const sim::FieldWords &fields) {
    return "bad " + std::string(sim::fieldOf(field).key) + " " + quoted(fields.text(field));
}

bool processById(std::unordered_map<uint32_t, size_t> &byId, uint32_t id, size_t &index) {
    const auto found = byId.find(id);
    if (found == byId.end()) return false;
    index = found->second;
    return true;
}

}  // namespace

// One block applied to the current pass. A process without a line in a
// pass block is idle: its reading stays, and its read time moves to the
// pass's base, which is where the recorder's next reading of it counts its
// previous read time from. The previous read time a reading line gives
// counts only for the first block of an interval: the one whose previous
// pass a replay showed.
bool RecordingReader::apply(std::string_view block, int64_t at, bool firstOfInterval) {
    size_t lineEnd = block.find('\n');
    ReplayedPass next;
    bool snapshot = false;
    if (!readPassLine(block.substr(0, lineEnd), at, next, snapshot)) return false;
    if (next.gap || pass_.number < 0) {
        if (next.gap) ++run_;
        forgetProcesses();
    }
    const BlockContext context{next, pass_.base, firstOfInterval};
    ++blocks_;

    while (lineEnd != std::string_view::npos && lineEnd + 1 < block.size()) {
        const size_t lineStart = lineEnd + 1;
        lineEnd = block.find('\n', lineStart);
        const std::string_view line =
            block.substr(lineStart, lineEnd == std::string_view::npos ? lineEnd : lineEnd - lineStart);
        if (!applyLine(line, at + static_cast<int64_t>(lineStart), context)) return false;
    }
    if (snapshot) dropProcessesLeftOut();
    pass_ = next;
    return true;
}

// "snapshot K TIME OFFSET base=B [gap]" or "pass K TIME OFFSET base=B snap=O".
bool RecordingReader::readPassLine(std::string_view line, int64_t at, ReplayedPass &next,
                                   bool &snapshot) {
    sim::splitLine(line, words_);
    int64_t value = 0;
    snapshot = !words_.empty() && words_[0] == sim::keywordOf(Statement::snapshotLine);
    if (words_.size() < 1 + sim::statementOf(Statement::passLine).least ||
        !integer(words_[1], 0, INT64_MAX / 2, next.number) ||
        sim::parseCivilTime(unquoted(words_[2]), true, next.localTime) != sim::ValueStatus::ok ||
        sim::parseOffset(words_[3], next.offset) != sim::ValueStatus::ok)
        return fault(at, "a malformed pass line");
    for (size_t i = 4; i < words_.size(); ++i) {
        const std::string_view word = words_[i];
        if (word.starts_with("base=") && integer(word.substr(5), INT64_MIN / 4, INT64_MAX / 4, value))
            next.base = value;
        else if (word == "gap")
            next.gap = true;
        else if (!word.starts_with("snap="))
            return fault(at, "unknown word " + quoted(word) + " in a pass line");
    }
    return true;
}

// One line of a block after its first: a process (p), a reading (r), a
// change (c), a process that went (g), or a comment.
bool RecordingReader::applyLine(std::string_view line, int64_t lineAt, const BlockContext &context) {
    sim::splitLine(line, words_);
    if (words_.empty() || words_[0].front() == '#') return true;
    const std::string_view keyword = words_[0];
    int64_t id = 0;
    // Every line of a process numbers it alike.
    const sim::StatementSpec &numbered = sim::statementOf(Statement::processLine);
    if (words_.size() < 2 || !integer(words_[1], numbered.low, numbered.high, id))
        return fault(lineAt, "a line without a process number");
    size_t index = 0;
    const bool known = processById(byId_, static_cast<uint32_t>(id), index);
    if (keyword == sim::keywordOf(Statement::processLine))
        return applyProcess(lineAt, static_cast<uint32_t>(id), known, index, context);
    if (keyword == sim::keywordOf(Statement::readingLine)) {
        if (!known) return fault(lineAt, "a reading of process " + std::to_string(id) + ", which is not there");
        return applyReading(lineAt, processes_[index], context);
    }
    if (keyword == sim::keywordOf(Statement::changeLine)) {
        if (!known) return fault(lineAt, "a change of process " + std::to_string(id) + ", which is not there");
        return applyChange(processes_[index], lineAt, context.next.base, context.previousBase,
                           context.firstOfInterval);
    }
    if (keyword == sim::keywordOf(Statement::goneLine)) {
        if (!known) return fault(lineAt, "process " + std::to_string(id) + " goes, but is not there");
        processes_[index].gone = true;
        byId_.erase(static_cast<uint32_t>(id));
        unsettled_ = true;
        return true;
    }
    return fault(lineAt, "unknown statement " + quoted(keyword));
}

// The fields of a process line, from its third word. Returns "" or what is
// wrong with the line.
std::string RecordingReader::readProcessFields(int64_t passOffset, IntervalProcess &process,
                                               ProcessTimes &times) {
    sim::FieldWords fields;
    if (std::string wrong = fieldWordsOf(words_, sim::PROCESS_LINE_FORM, fields, ""); !wrong.empty())
        return wrong;
    if (!fields.has(Field::cpu) || !fields.has(Field::pin)) return "a process line without cpu= and pin=";
    for (const Field field : sim::PROCESS_LINE_FORM) {
        sim::FieldValue value;
        if (!fields.has(field)) continue;
        if (!valueOf(field, fields, value)) return badValue(field, fields);
        switch (field) {
            case Field::cpu: process.cpu = static_cast<int32_t>(value.number); break;
            case Field::pin: process.pin = static_cast<int32_t>(value.number); break;
            case Field::name: process.name.assign(value.text); break;
            case Field::program: process.program.assign(value.text); break;
            case Field::owner: process.owner.assign(value.text); break;
            case Field::cgroup: process.cgroup = cgroupNumber(value.text); break;
            case Field::pri: process.priority = static_cast<int16_t>(value.number); break;
            case Field::pri2: process.initialPriority = static_cast<int16_t>(value.number); break;
            case Field::start:
                process.startOffset = value.ownOffset ? value.offset : passOffset;
                process.creationTime = value.number - process.startOffset;
                break;
            case Field::cputime: process.cpuTime = value.number; break;
            case Field::read: times.read = value.number; break;
            case Field::prev:
                times.previous = value.number;
                times.havePrevious = true;
                break;
            case Field::busy:
            case Field::from:
            case Field::until: break;
        }
    }
    if (!fields.has(Field::pri2)) process.initialPriority = process.priority;
    return {};
}

int32_t RecordingReader::cgroupNumber(std::string_view name) {
    const auto [entry, added] = cgroupNumbers_.try_emplace(
        std::string(name), cgroupBase_ + static_cast<int32_t>(cgroups_.size() + 1));
    if (added) cgroups_.emplace_back(name);
    return entry->second;
}

bool RecordingReader::applyProcess(int64_t lineAt, uint32_t id, bool known, size_t index,
                                   const BlockContext &context) {
    IntervalProcess process;
    process.id = id;
    ProcessTimes times;
    if (const std::string wrong = readProcessFields(context.next.offset, process, times);
        !wrong.empty())
        return fault(lineAt, wrong);
    const int64_t recorded = context.next.base + times.read;
    if (!known) {
        process.readAt = recorded;
        byId_[process.id] = processes_.size();
        processes_.push_back({process, run_, recorded, blocks_, false});
        unsettled_ = true;
        return true;
    }
    ReplayedProcess &replayed = processes_[index];
    catchUp(replayed, context.previousBase);
    unsettled_ = unsettled_ || replayed.process.cpu != process.cpu ||
                 replayed.process.pin != process.pin;
    const int64_t before = times.havePrevious && context.firstOfInterval
                               ? context.previousBase + times.previous
                               : replayed.recordedRead;
    process.readAt = replayed.process.readAt + (recorded - before);
    replayed.process = process;
    replayed.recordedRead = recorded;
    replayed.appliedIn = blocks_;
    return true;
}

// "r ID CPUTIME READ [PREVIOUS]"
bool RecordingReader::applyReading(int64_t lineAt, ReplayedProcess &replayed,
                                   const BlockContext &context) {
    int64_t cpuTime = 0, read = 0, previous = 0;
    const sim::StatementSpec &form = sim::statementOf(Statement::readingLine);
    const bool withPrevious = words_.size() == 1 + form.most;
    if (words_.size() < 1 + form.least || words_.size() > 1 + form.most ||
        !seconds(words_[2], cpuTime) || !readTime(words_[3], read) ||
        (withPrevious && !readTime(words_[4], previous)))
        return fault(lineAt, "a malformed reading");
    catchUp(replayed, context.previousBase);
    const int64_t recorded = context.next.base + read;
    const int64_t before = withPrevious && context.firstOfInterval
                               ? context.previousBase + previous
                               : replayed.recordedRead;
    replayed.process.readAt += recorded - before;
    replayed.process.cpuTime = cpuTime;
    replayed.recordedRead = recorded;
    replayed.appliedIn = blocks_;
    return true;
}

// A known process that moved to another processor or took another name:
// those of its fields, and its reading as a reading line gives it.
bool RecordingReader::applyChange(ReplayedProcess &replayed, int64_t lineAt, int64_t base,
                                  int64_t previousBase, bool firstOfInterval) {
    catchUp(replayed, previousBase);
    sim::FieldWords fields;
    if (std::string wrong = fieldWordsOf(words_, sim::CHANGE_LINE_FORM, fields, " in a change");
        !wrong.empty())
        return fault(lineAt, wrong);
    if (!fields.has(Field::cputime) || !fields.has(Field::read))
        return fault(lineAt, "a change without cputime= and read=");
    int64_t read = 0, previous = 0;
    for (const Field field : sim::CHANGE_LINE_FORM) {
        sim::FieldValue value;
        if (!fields.has(field)) continue;
        if (!valueOf(field, fields, value)) return fault(lineAt, badValue(field, fields));
        switch (field) {
            case Field::cpu:
                unsettled_ = unsettled_ || value.number != replayed.process.cpu;
                replayed.process.cpu = static_cast<int32_t>(value.number);
                break;
            case Field::name: replayed.process.name.assign(value.text); break;
            case Field::cputime: replayed.process.cpuTime = value.number; break;
            case Field::read: read = value.number; break;
            case Field::prev: previous = value.number; break;
            case Field::pin:
            case Field::program:
            case Field::owner:
            case Field::cgroup:
            case Field::pri:
            case Field::pri2:
            case Field::start:
            case Field::busy:
            case Field::from:
            case Field::until: break;
        }
    }
    const bool havePrevious = fields.has(Field::prev);
    const int64_t recorded = base + read;
    const int64_t before = havePrevious && firstOfInterval ? previousBase + previous
                                                           : replayed.recordedRead;
    replayed.process.readAt += recorded - before;
    replayed.recordedRead = recorded;
    replayed.appliedIn = blocks_;
    return true;
}

// A snapshot holds every living process: one it leaves out is gone.
void RecordingReader::dropProcessesLeftOut() {
    for (ReplayedProcess &replayed : processes_) {
        if (replayed.gone || replayed.appliedIn == blocks_) continue;
        replayed.gone = true;
        byId_.erase(replayed.process.id);
        unsettled_ = true;
    }
}

// A process without a line in a block is idle: its read time moves to the
// block's base, which is where the recorder's next reading of it counts its
// previous read time from. Over idle blocks the moves add up to one, to the
// last idle block's base, made when the process is next looked at.
void RecordingReader::catchUp(ReplayedProcess &replayed, int64_t previousBase) const {
    if (replayed.appliedIn >= blocks_ - 1) return;
    replayed.process.readAt += previousBase - replayed.recordedRead;
    replayed.recordedRead = previousBase;
    replayed.appliedIn = blocks_ - 1;
}

}  // namespace platform::record
