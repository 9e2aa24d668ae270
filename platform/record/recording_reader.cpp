#include "platform/record/recording_reader.h"

#include "platform/common/quoting.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/sim_words.h"
#include "platform/sim/system_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform::record {

namespace {

// Below this many bytes a bisection reads on, block by block.
constexpr int64_t BISECTION_LEAST = 65536;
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

bool byCpuAndPin(const ReplayedProcess &a, const ReplayedProcess &b) {
    if (a.process.cpu != b.process.cpu) return a.process.cpu < b.process.cpu;
    return a.process.pin < b.process.pin;
}

}  // namespace

RecordingReader::~RecordingReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordingReader::open(const std::string &path, std::string &error) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error = fileNameForMessage(path) + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::string why;
    if (!bytes_.open(fd_, why) || !readHead(bytes_, head_, why)) {
        error = fileNameForMessage(path) + ": cannot read: " + why;
        return false;
    }
    if (!head_.isRecording) {
        error = fileNameForMessage(path) + ": no recording (its first line is no 'recording N')";
        return false;
    }
    if (head_.version > RECORDING_VERSION || head_.version < 1) {
        error = fileNameForMessage(path) + ": a recording of format " + std::to_string(head_.version) +
                ", which this program (format " + std::to_string(RECORDING_VERSION) +
                ") does not read: a later release does";
        return false;
    }
    if (error = headerFault(head_, fileNameForMessage(path)); !error.empty()) return false;
    if (head_.interval <= 0) {
        error = fileNameForMessage(path) + ": the recording says no interval";
        return false;
    }
    if (!findLastWholeBlock(bytes_, head_, last_, torn_, why)) {
        error = fileNameForMessage(path) + ": cannot read: " + why;
        return false;
    }
    // A compressed file's text ends before a frame cut short: that is its torn tail.
    if (torn_.empty()) torn_ = bytes_.torn();
    return true;
}

bool RecordingReader::fault(int64_t at, const std::string &what) {
    lastFault_ = "at byte " + std::to_string(at) + ": " + what;
    error_ = fileNameForMessage(path_) + ": " + lastFault_;
    return false;
}

// Pass failing cannot be read: no pass from it on is, and the reader goes
// back to pass back (or the last before failing, from its own snapshot),
// which was read before and reads again. error() keeps the fault.
bool RecordingReader::damaged(int64_t failing, int64_t back) {
    if (failing < unreadableFrom_) {
        unreadableFrom_ = failing;
        damage_ = lastFault_;
    }
    const std::string error = error_;
    pass_ = ReplayedPass{};
    forgetProcesses();
    back = std::min(back, failing - 1);
    if (back >= 0) goTo(back);
    error_ = error;
    return false;
}

// The number of the block that begins at start, or, where its first line
// cannot be read, one less than the next block's.
int64_t RecordingReader::numberAt(int64_t start) {
    BlockPlace place;
    std::string why;
    if (!findBlockFrom(bytes_, start, last_.end, place, why) || place.start < 0) return count() - 1;
    return place.start == start ? place.number : place.number - 1;
}

bool RecordingReader::locate(int64_t k, BlockPlace &place) {
    error_.clear();
    int64_t low = head_.headerEnd, high = last_.end;
    std::string why;
    // Block k begins in [low, high).
    while (high - low > BISECTION_LEAST) {
        const int64_t middle = low + (high - low) / 2;
        if (!findBlockFrom(bytes_, middle, last_.end, place, why)) return fault(middle, why);
        if (place.start < 0 || place.number > k)
            high = middle;
        else if (place.number < k)
            low = place.start + 1;
        else
            return true;
    }
    for (int64_t at = low; at < last_.end; at = place.start + 1) {
        if (!findBlockFrom(bytes_, at, last_.end, place, why)) return fault(at, why);
        if (place.start < 0 || place.number > k) break;
        if (place.number == k) return true;
    }
    return fault(low, "pass " + std::to_string(k) + " is not where the passes around it say");
}

bool RecordingReader::timeOf(int64_t k, int64_t &localTime) {
    int64_t offset = 0;
    return timesOf(k, localTime, offset);
}

bool RecordingReader::timesOf(int64_t k, int64_t &localTime, int64_t &offset) {
    BlockPlace place;
    if (k < 0 || k >= count() || !locate(k, place)) return false;
    localTime = place.localTime;
    offset = place.offset;
    return true;
}

bool RecordingReader::goTo(int64_t k) {
    error_.clear();
    if (k < 0 || k >= readableCount()) return false;
    if (k == pass_.number) return true;
    if (k == pass_.number + 1 && pass_.number >= 0) return forward(1);
    const int64_t was = pass_.number;
    BlockPlace place;
    if (!locate(k, place)) return damaged(k, was);
    // From the snapshot it builds on, as a run that starts there.
    forgetProcesses();
    pass_ = ReplayedPass{};
    int64_t at = place.snapshotAt;
    for (;;) {
        if (!readFrom(at, true))
            return damaged(pass_.number >= 0 ? pass_.number + 1 : numberAt(place.snapshotAt), was);
        if (pass_.number == k) return true;
        if (pass_.number > k) {
            fault(at, "the passes are out of order");
            return damaged(k, was);
        }
        at = nextStart_;
    }
}

bool RecordingReader::goToTime(int64_t localTime) {
    error_.clear();
    if (count() == 0) return false;
    int64_t low = head_.headerEnd, high = last_.end;
    BlockPlace place;
    std::string why;
    // The first pass at or after localTime begins in [low, high], or is
    // the first block after high.
    while (high - low > BISECTION_LEAST) {
        const int64_t middle = low + (high - low) / 2;
        if (!findBlockFrom(bytes_, middle, last_.end, place, why)) return fault(middle, why);
        // No block begins between middle and the one found: the pass
        // sought is that one or begins before middle.
        if (place.start < 0 || place.localTime >= localTime)
            high = middle;
        else
            low = place.start + 1;
    }
    for (int64_t at = low; at < last_.end; at = place.start + 1) {
        if (!findBlockFrom(bytes_, at, last_.end, place, why)) return fault(at, why);
        if (place.start < 0) break;
        if (place.localTime >= localTime) return goTo(place.number);
    }
    return false;
}

bool RecordingReader::forward(int64_t passes) {
    error_.clear();
    if (passes < 1) return false;
    if (pass_.number < 0) return passes == 1 && first();
    if (pass_.number + passes >= readableCount()) return false;
    const int64_t from = pass_.number;
    for (int64_t i = 0; i < passes; ++i)
        if (!readFrom(nextStart_, i == 0)) return damaged(from + 1 + i, from);
    return true;
}

bool RecordingReader::readFrom(int64_t start, bool firstOfInterval) {
    BlockPlace place;
    std::string reason;
    if (!readWholeBlock(bytes_, start, last_.end, block_, place, reason)) return fault(start, reason);
    if (!apply(block_, start, firstOfInterval)) return false;
    nextStart_ = place.end;
    return true;
}

// One block applied to the current pass. A process without a line in a
// pass block is idle: its reading stays, and its read time moves to the
// pass's base, which is where the recorder's next reading of it counts its
// previous read time from. The previous read time a reading line gives
// counts only for the first block of an interval: the one whose previous
// pass a replay showed.
bool RecordingReader::apply(std::string_view block, int64_t at, bool firstOfInterval) {
    size_t lineEnd = block.find('\n');
    sim::splitLine(block.substr(0, lineEnd), words_);
    ReplayedPass next;
    bool snapshot = false;
    {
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
    }
    if (next.gap || pass_.number < 0) {
        if (next.gap) ++run_;
        forgetProcesses();
    }
    const int64_t previousBase = pass_.base;
    ++blocks_;

    while (lineEnd != std::string_view::npos && lineEnd + 1 < block.size()) {
        const size_t lineStart = lineEnd + 1;
        lineEnd = block.find('\n', lineStart);
        const std::string_view line =
            block.substr(lineStart, lineEnd == std::string_view::npos ? lineEnd : lineEnd - lineStart);
        const int64_t lineAt = at + static_cast<int64_t>(lineStart);
        sim::splitLine(line, words_);
        if (words_.empty() || words_[0].front() == '#') continue;
        const std::string_view keyword = words_[0];
        int64_t id = 0;
        if (words_.size() < 2 || !integer(words_[1], 1, UINT32_MAX, id))
            return fault(lineAt, "a line without a process number");
        size_t index = 0;
        const bool known = processById(byId_, static_cast<uint32_t>(id), index);

        if (keyword == "p") {
            IntervalProcess process;
            process.id = static_cast<uint32_t>(id);
            int64_t read = 0, value = 0, previous = 0;
            bool haveCpu = false, havePin = false, havePri2 = false, havePrevious = false;
            for (size_t i = 2; i < words_.size(); ++i) {
                const std::string_view word = words_[i];
                const size_t equals = word.find('=');
                if (equals == std::string_view::npos) return fault(lineAt, quoted(word) + " is no field");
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
                    fine = sim::parseCivilTimeWithOffset(text, local, own, offset) ==
                           sim::ValueStatus::ok;
                    process.startOffset = own ? offset : next.offset;
                    process.creationTime = local - process.startOffset;
                } else if (key == "cputime") {
                    fine = seconds(text, process.cpuTime);
                } else if (key == "cgroup") {
                    const auto [entry, added] = cgroupNumbers_.try_emplace(
                        std::string(text), cgroupBase_ + static_cast<int32_t>(cgroups_.size() + 1));
                    if (added) cgroups_.emplace_back(text);
                    process.cgroup = entry->second;
                } else if (key == "read") {
                    fine = integer(text, INT64_MIN / 4, INT64_MAX / 4, read);
                } else if (key == "prev") {
                    fine = integer(text, INT64_MIN / 4, INT64_MAX / 4, previous);
                    havePrevious = true;
                } else {
                    return fault(lineAt, "unknown field " + quoted(key));
                }
                if (!fine) return fault(lineAt, "bad " + std::string(key) + " " + quoted(text));
            }
            if (!haveCpu || !havePin) return fault(lineAt, "a process line without cpu= and pin=");
            if (!havePri2) process.initialPriority = process.priority;
            const int64_t recorded = next.base + read;
            if (known) {
                ReplayedProcess &replayed = processes_[index];
                catchUp(replayed, previousBase);
                unsettled_ = unsettled_ || replayed.process.cpu != process.cpu ||
                             replayed.process.pin != process.pin;
                const int64_t before = havePrevious && firstOfInterval ? previousBase + previous
                                                                        : replayed.recordedRead;
                process.readAt = replayed.process.readAt + (recorded - before);
                replayed.process = process;
                replayed.recordedRead = recorded;
                replayed.appliedIn = blocks_;
            } else {
                process.readAt = recorded;
                byId_[process.id] = processes_.size();
                processes_.push_back({process, run_, recorded, blocks_, false});
                unsettled_ = true;
            }
        } else if (keyword == "r") {
            if (!known) return fault(lineAt, "a reading of process " + std::to_string(id) + ", which is not there");
            int64_t cpuTime = 0, read = 0, previous = 0;
            if (words_.size() < 4 || words_.size() > 5 || !seconds(words_[2], cpuTime) ||
                !integer(words_[3], INT64_MIN / 4, INT64_MAX / 4, read) ||
                (words_.size() == 5 && !integer(words_[4], INT64_MIN / 4, INT64_MAX / 4, previous)))
                return fault(lineAt, "a malformed reading");
            ReplayedProcess &replayed = processes_[index];
            catchUp(replayed, previousBase);
            const int64_t recorded = next.base + read;
            const int64_t before = words_.size() == 5 && firstOfInterval ? previousBase + previous
                                                                          : replayed.recordedRead;
            replayed.process.readAt += recorded - before;
            replayed.process.cpuTime = cpuTime;
            replayed.recordedRead = recorded;
            replayed.appliedIn = blocks_;
        } else if (keyword == "c") {
            if (!known) return fault(lineAt, "a change of process " + std::to_string(id) + ", which is not there");
            if (!applyChange(processes_[index], lineAt, next.base, previousBase, firstOfInterval))
                return false;
        } else if (keyword == "g") {
            if (!known) return fault(lineAt, "process " + std::to_string(id) + " goes, but is not there");
            processes_[index].gone = true;
            byId_.erase(static_cast<uint32_t>(id));
            unsettled_ = true;
        } else {
            return fault(lineAt, "unknown statement " + quoted(keyword));
        }
    }

    // A snapshot holds every living process: one it leaves out is gone.
    if (snapshot) {
        for (ReplayedProcess &replayed : processes_) {
            if (replayed.gone || replayed.appliedIn == blocks_) continue;
            replayed.gone = true;
            byId_.erase(replayed.process.id);
            unsettled_ = true;
        }
    }
    pass_ = next;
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

void RecordingReader::forgetProcesses() {
    processes_.clear();
    settledIn_ = -1;
    byId_.clear();
    unsettled_ = false;
}

const std::vector<ReplayedProcess> &RecordingReader::processes() {
    if (settledIn_ == blocks_) return processes_;
    settledIn_ = blocks_;
    for (ReplayedProcess &replayed : processes_) {
        if (replayed.appliedIn == blocks_) continue;
        // Idle in the current pass: its read time is this pass's base.
        replayed.process.readAt += pass_.base - replayed.recordedRead;
        replayed.recordedRead = pass_.base;
        replayed.appliedIn = blocks_;
    }
    if (!unsettled_) return processes_;
    unsettled_ = false;
    // Gone ones dropped, the rest in order: the one sort of the pass.
    std::erase_if(processes_, [](const ReplayedProcess &p) { return p.gone; });
    if (!std::is_sorted(processes_.begin(), processes_.end(), byCpuAndPin))
        std::sort(processes_.begin(), processes_.end(), byCpuAndPin);
    byId_.clear();
    for (size_t i = 0; i < processes_.size(); ++i) byId_[processes_[i].process.id] = i;
    return processes_;
}

}  // namespace platform::record
