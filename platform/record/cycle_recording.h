// The recording of a cycle run: the blocks of its passes (interval_recorder.h)
// in the files that the name's conversions give (recording_appender.h).
// Each interval is kept exactly once, in the file that its start names: a
// pass goes into the file of the pass before it, and where its own time
// names another file, that file begins with a snapshot of it. A file that
// begins after passes went elsewhere (a new name, a file emptied, a name
// that could not be made for a while) begins with a snapshot of the last
// pass that went into a file, so that the interval from it is kept there.
#pragma once

#include "platform/record/interval_recorder.h"
#include "platform/record/recording_appender.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::record {

class CycleRecording {
public:
    // The header of a file whose first pass is at local time local.
    using Header = std::function<std::string(int64_t local, int64_t offset)>;
    using CgroupOf = std::function<std::string_view(int32_t)>;

    // See RecordingAppender for the first four.
    CycleRecording(std::string pattern, bool force, std::string node, int64_t interval,
                   RunFiles own, Header header, CgroupOf cgroupOf)
        : appender_(std::move(pattern), force, std::move(node), interval, std::move(own)),
          header_(std::move(header)),
          cgroupOf_(std::move(cgroupOf)) {}

    // See RecordingAppender::begin.
    std::string begin(int64_t localTime) { return appender_.begin(localTime); }
    IntervalRecorder &intervals() { return intervals_; }

    // The pass just taken, whose report's clock read local (offset).
    void passDone(int64_t local, int64_t offset);

    // Whether an interval could not be written when it ended.
    bool failed() const { return appender_.failed(); }

private:
    // The pass into the file that nameTime names.
    void writePass(int64_t nameTime, int64_t local, int64_t offset);
    bool writeKeptSnapshot(const IntervalRecorder::Slot &slot, bool headerNeeded);

    RecordingAppender appender_;
    IntervalRecorder intervals_;
    Header header_;
    CgroupOf cgroupOf_;
    bool started_ = false;
    int64_t lastPass_ = 0;  // the local time of the pass before
    std::string block_;
};

}  // namespace platform::record
