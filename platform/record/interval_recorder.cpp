#include "platform/record/interval_recorder.h"

#include <algorithm>
#include <cstring>

namespace platform::record {

namespace {

bool handleBefore(const ProcessHandle &a, const ProcessHandle &b) {
    return std::memcmp(&a, &b, sizeof a) < 0;
}

bool sameHandle(const ProcessHandle &a, const ProcessHandle &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void IntervalRecorder::beginPass() { current_.clear(); }

void IntervalRecorder::fill(Current &current, int16_t cpu, const ProcessFacts &facts) {
    current.handle = facts.handle;
    IntervalProcess &process = current.process;
    process.cpu = cpu;
    process.pin = facts.pin;
    process.name = facts.processName;
    process.program = facts.programFile;
    process.owner = facts.ownerName;
    process.priority = facts.priority;
    process.initialPriority = facts.initialPriority;
    process.creationTime = facts.creationTime;
    process.cpuTime = facts.cpuTime;
    process.readAt = facts.cpuTimeReadAt;
    process.cgroup = facts.cgroupNumber;
}

bool IntervalRecorder::processLine(std::string &out, const IntervalProcess &process, int64_t base,
                                   int64_t offset, std::optional<int64_t> previousRead) const {
    const std::string_view cgroup =
        process.cgroup != 0 && cgroupOf_ ? cgroupOf_(process.cgroup) : std::string_view();
    return appendProcessLine(out, process, base, offset, cgroup, previousRead);
}

const IntervalRecorder::Kept *IntervalRecorder::find(const ProcessHandle &handle) const {
    const auto at = std::lower_bound(byHandle_.begin(), byHandle_.end(), handle,
                                     [this](uint32_t k, const ProcessHandle &h) {
                                         return handleBefore(kept_[k].handle, h);
                                     });
    return at != byHandle_.end() && sameHandle(kept_[*at].handle, handle) ? &kept_[*at] : nullptr;
}

void IntervalRecorder::writeBlock(std::string &out, const Slot &slot, int64_t localTime,
                                  int64_t offset) {
    const size_t blockStart = out.size();
    unfit_ = 0;
    // The read times of the pass count from its earliest one.
    int64_t base = 0;
    for (size_t i = 0; i < current_.size(); ++i)
        if (i == 0 || current_[i].process.readAt < base) base = current_[i].process.readAt;
    nextBase_ = base;

    PassLine line;
    line.snapshot = slot.snapshot;
    line.gap = slot.gap;
    line.number = slot.number;
    line.localTime = localTime;
    line.offset = offset;
    line.base = base;
    line.snapshotAt = slot.snapshotAt;
    appendPassLine(out, line);

    next_.clear();
    seen_.assign(kept_.size(), 0);
    // A run that goes on after a stop numbers its processes anew: none of
    // them is one of the file's earlier ones.
    nextLastId_ = slot.gap ? 0 : lastId_;
    for (Current &current : current_) {
        const Kept *known = slot.gap ? nullptr : find(current.handle);
        Kept &kept = next_.emplace_back();
        kept.handle = current.handle;
        kept.process = current.process;
        kept.readingWritten = true;
        if (known == nullptr) {
            kept.process.id = ++nextLastId_;
            unfit_ += !processLine(out, kept.process, base, offset);
            continue;
        }
        seen_[static_cast<size_t>(known - kept_.data())] = 1;
        kept.process.id = known->process.id;
        // Where the last block did not carry its reading, the read time
        // the next one counts from is the one of that pass.
        std::optional<int64_t> previous;
        if (!known->readingWritten) previous = known->process.readAt - keptBase_;
        if (slot.snapshot || !sameFields(known->process, kept.process)) {
            unfit_ += !processLine(out, kept.process, base, offset, previous);
        } else if (kept.process.cpuTime != known->process.cpuTime) {
            appendReadingLine(out, kept.process.id, kept.process.cpuTime,
                              kept.process.readAt - base, previous);
        } else {
            // Idle: nothing in the file. Its read time is kept all the
            // same: a later reading says it, since the replay divides by
            // the time between two readings as this run does.
            kept.readingWritten = false;
        }
    }
    if (!slot.snapshot && !slot.gap)
        for (size_t i = 0; i < kept_.size(); ++i)
            if (seen_[i] == 0) appendGoneLine(out, kept_[i].process.id);
    appendEndLine(out, blockStart, slot.number);
}

// The kept pass is found by handle through an index: sorting the indices
// moves four bytes a process, not the process.
void IntervalRecorder::blockWritten() {
    kept_.swap(next_);
    byHandle_.resize(kept_.size());
    for (size_t k = 0; k < byHandle_.size(); ++k) byHandle_[k] = static_cast<uint32_t>(k);
    std::sort(byHandle_.begin(), byHandle_.end(), [this](uint32_t a, uint32_t b) {
        return handleBefore(kept_[a].handle, kept_[b].handle);
    });
    keptBase_ = nextBase_;
    lastId_ = nextLastId_;
}

}  // namespace platform::record
