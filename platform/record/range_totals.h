// One measurement over a recorded range: for every process that lived in
// it, the CPU time it used within the range and the part of the range it
// lived, so that its busy is the rule every busy figure follows (CPU time
// used over the time it was there to use it).
//
// The totals are read by stepping a reader through the range's passes
// once. A process seen at the range's first pass counts from its reading
// there; one that came in an interval counts from its start (its CPU time
// then is all used within the range); one that went counts up to its last
// reading. A gap (the recorder stopped and went on: a new run of the file)
// is left out: nothing is counted over it, and a process that lived through
// it (the same PIN and start, and processor where PINs are per processor)
// is one process before and after it. Memory follows the processes of the
// range, never its length.
//
// The replay serves the totals as two passes, so that the program measures
// them as it measures any interval: at the first every process has used 0
// at read time 0, at the second its CPU time used and, as its read time,
// the time it lived. A report of them is the range report: its CPU time is
// the CPU time used within the range, its busy the share of one processor
// over the part of the range the process lived.
#pragma once

#include "platform/record/recording_sequence.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::record {

// One process in two runs or two files of a recording, which number their
// processes each on their own: the same start and PIN, and the same
// processor where a PIN is only each processor's (hostPins false).
struct Identity {
    int64_t creation;
    int32_t pin;
    int32_t cpu;
    bool operator==(const Identity &) const = default;
};
struct IdentityHash {
    size_t operator()(const Identity &key) const {
        return std::hash<int64_t>()(key.creation * 31 + key.pin) ^ static_cast<size_t>(key.cpu);
    }
};
inline Identity identityOf(const IntervalProcess &p, bool hostPins) {
    return {p.creationTime, p.pin, hostPins ? 0 : p.cpu};
}

class RangeTotals {
public:
    // Reads passes first .. last (first < last) and leaves the reader at
    // last. PINs are the node's (hostPins) or each processor's own. At most
    // room processes are kept: beyond it, those that used the least CPU
    // time go (dropped() tells how many). false with the reader's error.
    bool read(RecordingSequence &reader, int64_t first, int64_t last, bool hostPins, size_t room);

    // The processes, by processor and PIN, as the first (before) or second
    // pass of the measurement.
    const std::vector<ReplayedProcess> &pass(bool before);

    int64_t fromInstant() const { return from_; }    // GMT of the first pass
    int64_t untilInstant() const { return until_; }  // GMT of the last
    int64_t unrecorded() const { return unrecorded_; }  // microseconds of gaps
    int64_t gaps() const { return gaps_; }
    size_t dropped() const { return dropped_; }

private:
    struct Totals {
        int64_t used = 0;       // CPU time used within the range
        int64_t lived = 0;      // microseconds of the range it lived, gaps left out
        int64_t lastCpu = 0;    // its last reading
        int64_t lastRead = 0;
        int64_t seenAt = 0;     // the last pass it was in
    };

    void begin(const ReplayedProcess &process, bool newcomer, int64_t passInstant, int64_t previous);
    void step(RecordingSequence &reader, bool gap, int64_t now, int64_t previous);
    void keepRoom(size_t room);

    std::vector<ReplayedProcess> rows_;  // the processes' facts at their last pass
    std::vector<Totals> totals_;         // of rows_
    std::vector<uint32_t> rowOfId_;      // the current run's process id: 1 + its row, or 0
    bool hostPins_ = false;
    // From the clock of the read times to GMT, as near as the passes tell
    // (see step): where a process that came was read.
    int64_t clockOffset_ = INT64_MAX;
    int64_t from_ = 0, until_ = 0, unrecorded_ = 0, gaps_ = 0;
    size_t dropped_ = 0;
};

}  // namespace platform::record
