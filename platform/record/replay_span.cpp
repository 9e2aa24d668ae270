// The replay's answers about time: what a one-shot measurement measures
// over, and the interval that a time typed at the b key names.
#include "platform/record/replay_backend.h"

namespace platform::replay {

namespace {

uint64_t keyOf(const ReplayedProcess &replayed) {
    return static_cast<uint64_t>(replayed.run) << 32 | replayed.process.id;
}

}  // namespace

ProcessHandle ReplaySystem::handleOf(const ReplayedProcess &replayed) const {
    const auto kept = handles_.find(keyOf(replayed));
    if (kept != handles_.end()) return kept->second;
    ProcessHandle handle{};
    handle.words[0] = static_cast<uint16_t>(replayed.run + 1);
    handle.words[1] = static_cast<uint16_t>(replayed.process.id >> 16);
    handle.words[2] = static_cast<uint16_t>(replayed.process.id & 0xffff);
    return handle;
}

// A move into the next file, which goes on from this one, measures the
// interval between them: its processes take the handles they had here.
bool ReplaySystem::moveTo(int64_t pass) {
    const size_t from = reader_->fileOf(reader_->position()), to = reader_->fileOf(pass);
    const bool across = to == from + 1 && reader_->goesOn(to);
    std::unordered_map<record::Identity, ProcessHandle, record::IdentityHash> before;
    if (across)
        for (const ReplayedProcess &p : reader_->processes())
            before.emplace(record::identityOf(p.process, model_.hostLayout), handleOf(p));
    const bool moved = pass == reader_->position() + stride_ ? reader_->forward(stride_) : reader_->goTo(pass);
    if (!moved && !reader_->damage().empty()) {
        damaged_ = true;
        lastPass_ = std::min(lastPass_, reader_->readableCount() - 1);
    }
    if (!across || !moved) return moved;
    for (const ReplayedProcess &p : reader_->processes()) {
        const auto same = before.find(record::identityOf(p.process, model_.hostLayout));
        if (same != before.end()) handles_.emplace(keyOf(p), same->second);
    }
    return true;
}

// A measurement replays what was recorded: the interval after its first
// pass, or with --from and --until the whole range, read into totals here,
// before the program's first pass.
int16_t ReplaySystem::measuredSpan(bool rangeOnly, MeasuredSpan &span) {
    if (begun_ && rangeRows_ == nullptr) return 0;
    if (rangeGiven_ && lastPass_ > firstPass_) {
        if (rangeRows_ == nullptr) {
            const size_t room = static_cast<size_t>(std::max<int32_t>(model_.capacity - 1, 1));
            if (!totals_.read(*reader_, firstPass_, lastPass_, model_.hostLayout, room)) {
                writeError("mirador: " + reader_->error() + "\n");
                stopProcess(USAGE_ERROR, nullptr, 0);
            }
            rangeRows_ = &totals_.pass(true);
            noteRange();
        }
        const int64_t length = totals_.untilInstant() - totals_.fromInstant();
        span = {static_cast<int32_t>(std::min<int64_t>((length + 5'000) / 10'000, INT32_MAX)), 1,
                totals_.fromInstant(), totals_.untilInstant(), totals_.unrecorded()};
        return 1;
    }
    int64_t from = 0, until = 0;
    if (rangeOnly || reader_->position() + 1 > lastPass_ ||
        !record::passInstant(*reader_, reader_->position(), from) ||
        !record::passInstant(*reader_, reader_->position() + 1, until))
        return 0;
    span = {static_cast<int32_t>(std::clamp<int64_t>((until - from + 5'000) / 10'000, 1, INT32_MAX)), 0,
            from, until, 0};
    return 1;
}

// What a range's figures leave out, on standard error.
void ReplaySystem::noteRange() {
    const std::string name = "mirador: " + path_ + ": ";
    if (totals_.gaps() > 0)
        writeError(name + secondsText(totals_.unrecorded()) + " of the range were not recorded (" +
                   std::to_string(totals_.gaps()) + (totals_.gaps() == 1 ? " gap" : " gaps") +
                   ": the recorder had stopped): left out of every busy figure\n");
    if (totals_.dropped() > 0)
        writeError(name + std::to_string(totals_.dropped()) +
                   " processes of the range that used the least CPU time are left out: the node's "
                   "tables hold " + std::to_string(model_.capacity) + "\n");
}

// The interval that holds the time typed: a time of day counts from the
// recording's first pass, whatever range is replayed. A time before the
// range goes to its first interval, saying so; one after it names none.
bool ReplaySystem::intervalAt(std::string_view text, int32_t &interval, std::string_view &reason) {
    const std::string typed(text);
    int64_t recordingStart = 0, recordingEnd = 0, local = 0, target = 0, rangeStart = 0,
            rangeEnd = 0, pass = 0;
    if (!reader_->timeOf(0, recordingStart) || !reader_->timeOf(reader_->count() - 1, recordingEnd) ||
        !record::replayTime(typed, recordingStart, recordingEnd, local)) {
        reason = "times are hh:mm, hh:mm:ss or YYYY-MM-DD hh:mm[:ss]";
        return false;
    }
    if (!record::instantOfLocal(*reader_, local, target) ||
        !record::passInstant(*reader_, firstPass_, rangeStart) ||
        !record::passInstant(*reader_, lastPass_, rangeEnd) ||
        !record::lastPassAtOrBefore(*reader_, target, firstPass_, lastPass_, pass)) {
        reason = "the recording cannot be read there";
        return false;
    }
    // The notes fit a footer of 80 columns.
    const bool whole = firstPass_ == 0 && lastPass_ == reader_->count() - 1;
    const std::string range = (whole ? "the recording (" : "the range replayed (") +
                              record::shortSpanText(*reader_, firstPass_, lastPass_) + ")";
    if (target >= rangeEnd) {
        note_ = typed + " is after " + range;
        reason = note_;
        return false;
    }
    interval = 1;
    note_.clear();
    if (target < rangeStart) {
        int64_t recordingInstant = 0;
        const bool beforeAll = !whole && record::passInstant(*reader_, 0, recordingInstant) &&
                               target < recordingInstant;
        note_ = typed + " is before " +
                (beforeAll ? "the recording (" + record::shortSpanText(*reader_, 0, reader_->count() - 1) + ")"
                           : range) +
                ": its first interval";
    } else {
        interval = static_cast<int32_t>((pass - firstPass_) / stride_ + 1);
    }
    reason = note_;
    return true;
}

// The header's statements that a plain system file has too: the node, its
// processors and terminals.
}  // namespace platform::replay
