#include "platform/record/interval_recorder.h"

#include "platform/common/process_handles.h"
#include <cstring>

namespace platform::record {

namespace {

// PINs are small and mostly dense: a multiplicative hash spreads them.
uint32_t slotOfPin(int32_t pin, size_t slots) {
    return static_cast<uint32_t>((static_cast<uint32_t>(pin) * 2654435761u) & (slots - 1));
}

}  // namespace

void IntervalRecorder::beginPass() {
    next_.clear();
    passWritten_ = false;
}

void IntervalRecorder::fill(Kept &entry, int16_t cpu, const ProcessFacts &facts) {
    entry.handle = facts.handle;
    IntervalProcess &process = entry.process;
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

uint32_t IntervalRecorder::indexOf(int32_t pin, const ProcessHandle &handle) const {
    if (byPin_.empty()) return NONE;
    const size_t mask = byPin_.size() - 1;
    for (size_t slot = slotOfPin(pin, byPin_.size());; slot = (slot + 1) & mask) {
        const uint32_t place = byPin_[slot];
        if (place == 0) return NONE;
        const Kept &kept = kept_[place - 1];
        if (kept.process.pin == pin && sameHandle(kept.handle, handle)) return place - 1;
    }
}

// The index is made again for the pass that went into the file: a slot a
// process, no sort and no key compared.
void IntervalRecorder::indexKept() {
    size_t slots = byPin_.empty() ? 1024 : byPin_.size();
    while (slots < 2 * kept_.size()) slots *= 2;
    byPin_.assign(slots, 0);
    const size_t mask = slots - 1;
    for (size_t k = 0; k < kept_.size(); ++k) {
        size_t slot = slotOfPin(kept_[k].process.pin, slots);
        while (byPin_[slot] != 0) slot = (slot + 1) & mask;
        byPin_[slot] = static_cast<uint32_t>(k + 1);
    }
}

bool IntervalRecorder::processLine(std::string &out, const IntervalProcess &process, int64_t base,
                                   int64_t offset, std::optional<int64_t> previousRead) const {
    const std::string_view cgroup =
        process.cgroup != 0 && cgroupOf_ ? cgroupOf_(process.cgroup) : std::string_view();
    return appendProcessLine(out, process, base, offset, cgroup, previousRead);
}

void IntervalRecorder::writeBlock(std::string &out, const Slot &slot, int64_t localTime,
                                  int64_t offset) {
    const size_t blockStart = out.size();
    unfit_ = 0;
    // The read times of the pass count from its earliest one.
    int64_t base = 0;
    for (size_t i = 0; i < next_.size(); ++i)
        if (i == 0 || next_[i].process.readAt < base) base = next_[i].process.readAt;
    nextBase_ = base;
    nextLocal_ = localTime;
    nextOffset_ = offset;

    PassLine line;
    line.snapshot = slot.snapshot;
    line.gap = slot.gap;
    line.number = slot.number;
    line.localTime = localTime;
    line.offset = offset;
    line.base = base;
    line.snapshotAt = slot.snapshotAt;
    appendPassLine(out, line);

    seen_.assign(kept_.size(), 0);
    // A run that goes on after a stop numbers its processes anew: none of
    // them is one of the file's earlier ones.
    nextLastId_ = slot.gap ? 0 : lastId_;
    for (Kept &kept : next_) {
        const Kept *known = slot.gap || kept.known == NONE ? nullptr : &kept_[kept.known];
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
        if (!slot.snapshot && slot.changeLines && !sameFields(known->process, kept.process) &&
            placeOrNameOnly(known->process, kept.process)) {
            // A migration or a worker's new work: the change alone.
            unfit_ += !appendChangeLine(out, known->process, kept.process, base, previous);
        } else if (slot.snapshot || !sameFields(known->process, kept.process)) {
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

void IntervalRecorder::blockWritten() {
    kept_.swap(next_);
    indexKept();
    keptBase_ = nextBase_;
    keptLocal_ = nextLocal_;
    keptOffset_ = nextOffset_;
    lastId_ = nextLastId_;
    haveKept_ = passWritten_ = true;
}

// Every process with all its fields and its reading, under the numbers the
// kept pass gave them: the block after it compares with the kept pass as
// it would in the file the pass went into.
void IntervalRecorder::writeKeptSnapshot(std::string &out, const Slot &slot) {
    const size_t blockStart = out.size();
    unfit_ = 0;
    PassLine line;
    line.snapshot = true;
    line.gap = slot.gap;
    line.number = slot.number;
    line.localTime = keptLocal_;
    line.offset = keptOffset_;
    line.base = keptBase_;
    appendPassLine(out, line);
    for (const Kept &kept : kept_) unfit_ += !processLine(out, kept.process, keptBase_, keptOffset_);
    appendEndLine(out, blockStart, slot.number);
}

}  // namespace platform::record
