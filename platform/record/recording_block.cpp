// Applying a block of a recording to the pass the reader is at: its pass
// line, then each process, reading and going of its lines.
#include "platform/record/recording_reader.h"

#include "platform/common/quoting.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/sim_words.h"
#include "platform/sim/system_format.h"

#include <cstdint>

namespace platform::record {

namespace {

constexpr int64_t MAX_CPU = sim::MOST_PROCESSORS - 1;

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

bool integer(std::string_view text, int64_t low, int64_t high, int64_t &value) {
    return sim::parseInteger(text, low, high, value) == sim::ValueStatus::ok;
}

bool seconds(std::string_view text, int64_t &micros) {
    return sim::parseDecimal(text, 6, sim::MAX_WHOLE_SECONDS, micros) == sim::ValueStatus::ok;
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
    snapshot = !words_.empty() && words_[0] == "snapshot";
    if (words_.size() < 5 || !integer(words_[1], 0, INT64_MAX / 2, next.number) ||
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
    if (words_.size() < 2 || !integer(words_[1], 1, UINT32_MAX, id))
        return fault(lineAt, "a line without a process number");
    size_t index = 0;
    const bool known = processById(byId_, static_cast<uint32_t>(id), index);
    if (keyword == "p") return applyProcess(lineAt, static_cast<uint32_t>(id), known, index, context);
    if (keyword == "r") {
        if (!known) return fault(lineAt, "a reading of process " + std::to_string(id) + ", which is not there");
        return applyReading(lineAt, processes_[index], context);
    }
    if (keyword == "c") {
        if (!known) return fault(lineAt, "a change of process " + std::to_string(id) + ", which is not there");
        return applyChange(processes_[index], lineAt, context.next.base, context.previousBase,
                           context.firstOfInterval);
    }
    if (keyword == "g") {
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
    int64_t value = 0;
    bool haveCpu = false, havePin = false, havePri2 = false;
    for (size_t i = 2; i < words_.size(); ++i) {
        const std::string_view word = words_[i];
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) return quoted(word) + " is no field";
        const std::string_view key = word.substr(0, equals);
        const std::string_view text = unquoted(word.substr(equals + 1));
        bool fine = true;
        if (key == "cpu") {
            fine = haveCpu = integer(text, 0, MAX_CPU, value);
            process.cpu = static_cast<int32_t>(value);
        } else if (key == "pin") {
            fine = havePin = integer(text, 0, sim::MAX_PIN, value);
            process.pin = static_cast<int32_t>(value);
        } else if (key == "name") {
            process.name.assign(text);
        } else if (key == "program") {
            process.program.assign(text);
        } else if (key == "owner") {
            process.owner.assign(text);
        } else if (key == "pri" || key == "pri2") {
            fine = integer(text, 0, sim::MAX_PRIORITY, value);
            if (key == "pri") {
                process.priority = static_cast<int16_t>(value);
            } else {
                process.initialPriority = static_cast<int16_t>(value);
                havePri2 = true;
            }
        } else if (key == "start") {
            bool own = false;
            int64_t offset = 0, local = 0;
            fine = sim::parseCivilTimeWithOffset(text, local, own, offset) == sim::ValueStatus::ok;
            process.startOffset = own ? offset : passOffset;
            process.creationTime = local - process.startOffset;
        } else if (key == "cputime") {
            fine = seconds(text, process.cpuTime);
        } else if (key == "cgroup") {
            const auto [entry, added] = cgroupNumbers_.try_emplace(
                std::string(text), cgroupBase_ + static_cast<int32_t>(cgroups_.size() + 1));
            if (added) cgroups_.emplace_back(text);
            process.cgroup = entry->second;
        } else if (key == "read") {
            fine = integer(text, INT64_MIN / 4, INT64_MAX / 4, times.read);
        } else if (key == "prev") {
            fine = integer(text, INT64_MIN / 4, INT64_MAX / 4, times.previous);
            times.havePrevious = true;
        } else {
            return "unknown field " + quoted(key);
        }
        if (!fine) return "bad " + std::string(key) + " " + quoted(text);
    }
    if (!haveCpu || !havePin) return "a process line without cpu= and pin=";
    if (!havePri2) process.initialPriority = process.priority;
    return {};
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
    if (words_.size() < 4 || words_.size() > 5 || !seconds(words_[2], cpuTime) ||
        !integer(words_[3], INT64_MIN / 4, INT64_MAX / 4, read) ||
        (words_.size() == 5 && !integer(words_[4], INT64_MIN / 4, INT64_MAX / 4, previous)))
        return fault(lineAt, "a malformed reading");
    catchUp(replayed, context.previousBase);
    const int64_t recorded = context.next.base + read;
    const int64_t before = words_.size() == 5 && context.firstOfInterval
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
    int64_t value = 0, read = 0, previous = 0;
    bool haveTime = false, haveRead = false, havePrevious = false;
    for (size_t i = 2; i < words_.size(); ++i) {
        const std::string_view word = words_[i];
        const size_t equals = word.find('=');
        if (equals == std::string_view::npos) return fault(lineAt, quoted(word) + " is no field");
        const std::string_view key = word.substr(0, equals);
        const std::string_view text = unquoted(word.substr(equals + 1));
        bool fine = true;
        if (key == "cpu") {
            fine = integer(text, 0, MAX_CPU, value);
            unsettled_ = unsettled_ || value != replayed.process.cpu;
            replayed.process.cpu = static_cast<int32_t>(value);
        } else if (key == "name") {
            replayed.process.name.assign(text);
        } else if (key == "cputime") {
            fine = haveTime = seconds(text, replayed.process.cpuTime);
        } else if (key == "read") {
            fine = haveRead = integer(text, INT64_MIN / 4, INT64_MAX / 4, read);
        } else if (key == "prev") {
            fine = havePrevious = integer(text, INT64_MIN / 4, INT64_MAX / 4, previous);
        } else {
            return fault(lineAt, "unknown field " + quoted(key) + " in a change");
        }
        if (!fine) return fault(lineAt, "bad " + std::string(key) + " " + quoted(text));
    }
    if (!haveTime || !haveRead) return fault(lineAt, "a change without cputime= and read=");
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
