// The file of a recording of a cycle run, to which each interval is
// appended as one block, handed to the kernel in one write. A block that
// cannot be written whole is taken back, so that the file always ends at a
// whole block. The name may hold conversions of the interval's local start
// time (%Y %m %d %H %M %S %j %%): a new name starts a new file, which begins
// with a complete snapshot and replays on its own. A name ending in ".zst"
// gives a file of zstd frames, one a block. A file that exists and
// is a recording of this node, of the same interval, goes on after a gap.
#pragma once

#include "platform/record/interval_recorder.h"
#include "platform/record/record_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::record {

// pattern with its conversions filled from the local civil time.
std::string recordingName(const std::string &pattern, int64_t localTime);

class RecordingAppender {
public:
    RecordingAppender(std::string pattern, bool force, std::string node, int64_t interval,
                      RunFiles own);
    ~RecordingAppender();
    RecordingAppender(const RecordingAppender &) = delete;
    RecordingAppender &operator=(const RecordingAppender &) = delete;

    // Opens the file of the first interval, at localTime, as the run
    // starts, and holds it (see openRecordingFile); then judges what it
    // holds, once, through that descriptor (see judgeExisting), and keeps
    // both for the run. Returns an empty text, or the reason why the run
    // may not record there.
    std::string begin(int64_t localTime);

    // Opens the file for a pass at localTime, when it is not open yet, or
    // again where the open one was moved, removed, emptied or written by
    // another meanwhile (said on standard error), and
    // says what the pass's block must be: its number, whether a snapshot,
    // and (headerNeeded) whether the file's header must come before it.
    // false when no file can take the pass: the reason was reported.
    bool prepare(int64_t localTime, IntervalRecorder::Slot &slot, bool &headerNeeded);

    // Appends text, whose block begins at blockStart (the header before
    // it), in one write. false when it could not be written whole: the
    // file is cut back to where it ended, and the first such failure of
    // the run is reported on standard error.
    bool append(const std::string &text, size_t blockStart, bool snapshot);

    // Whether passes at the two local times go into one file.
    bool sameName(int64_t a, int64_t b) const {
        return recordingName(pattern_, a) == recordingName(pattern_, b);
    }
    // Whether the open file holds no block yet (a new file, or a header alone).
    bool holdsNoBlock() const { return nextNumber_ == 0; }

    // Whether an interval was left out: the run's stop then reports it.
    bool failed() const { return failed_; }

private:
    bool open(const std::string &name);
    // Cuts the open file to size; false, reported and closed, when it cannot be.
    bool cutTo(int64_t size);
    void close();
    void report(const std::string &reason);
    void tell(const std::string &what) const;
    void keepAsWritten();

    std::string pattern_;
    bool force_;
    std::string node_;
    int64_t interval_;
    RunFiles own_;
    bool firstFile_ = true;
    bool starting_ = false;       // a reason is the run's refusal, not reported
    std::string refusal_;

    int fd_ = -1;
    std::string name_;
    bool compressed_ = false;     // each block a zstd frame: the name ends in .zst
    int64_t size_ = 0;            // where the last whole block ends, in the text
    int64_t fileSize_ = 0;        // and in the file
    int64_t nextNumber_ = 0;
    int version_ = RECORDING_VERSION;  // the open file's: a run goes on in it in its own
    int64_t snapshotAt_ = -1;     // of the file's last snapshot; -1: none yet
    bool gapDue_ = false;         // the next snapshot goes on after a stop
    int64_t snapshotBytes_ = 0;
    int64_t sinceSnapshot_ = 0;   // bytes of blocks after the last snapshot
    bool failed_ = false;
    std::vector<std::string> reported_;  // each reason once
};

}  // namespace platform::record
