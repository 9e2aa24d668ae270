/*
 * Turns each finished pass into blocks and hands them to the appender. passDone chooses the naming
 * times, writePass obtains a slot and builds the text in the shared block_, and the recorder's
 * comparison base moves only after a successful append.
 */
#include "platform/record/cycle_recording.h"

namespace platform::record {

void CycleRecording::passDone(int64_t local, int64_t offset) {
    const int64_t start = started_ ? lastPass_ : local;
    started_ = true;
    lastPass_ = local;
    writePass(start, local, offset);
    if (!appender_.sameName(start, local)) writePass(local, local, offset);
}

bool CycleRecording::writeKeptSnapshot(const IntervalRecorder::Slot &slot, bool headerNeeded) {
    block_.clear();
    if (headerNeeded) block_ += header_(intervals_.keptLocalTime(), intervals_.keptOffset());
    const size_t blockStart = block_.size();
    intervals_.writeKeptSnapshot(block_, slot, cgroupOf_);
    return appender_.append(block_, blockStart, true);
}

void CycleRecording::writePass(int64_t nameTime, int64_t local, int64_t offset) {
    IntervalRecorder::Slot slot;
    bool headerNeeded = false;
    if (!appender_.prepare(nameTime, slot, headerNeeded)) return;
    // The pass went into the file before: this one begins with it.
    if (intervals_.passWritten()) {
        writeKeptSnapshot(slot, headerNeeded);
        return;
    }
    if (appender_.holdsNoBlock() && intervals_.hasKept() && !slot.gap) {
        // The snapshot takes the prepared slot, so the pass itself needs a second prepare.
        if (!writeKeptSnapshot(slot, headerNeeded) ||
            !appender_.prepare(nameTime, slot, headerNeeded))
            return;
    }
    block_.clear();
    if (headerNeeded) block_ += header_(local, offset);
    const size_t blockStart = block_.size();
    intervals_.writeBlock(block_, slot, local, offset, cgroupOf_);
    // After a failed append the kept pass stays: with passes at 100, 160 (failed) and 220, the
    // block at 220 is compared with 100.
    if (appender_.append(block_, blockStart, slot.snapshot)) intervals_.blockWritten();
}

}  // namespace platform::record
