#include "platform/record/recording_appender.h"

#include "platform/common/calendar.h"
#include "platform/common/file_errors.h"
#include "platform/common/quoting.h"
#include "platform/common/stop_signals.h"
#include "platform/common/zstd_frames.h"
#include "platform/record/existing_recording.h"
#include "platform/record/record_file.h"
#include "platform/sim/system_format.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::record {

namespace {

// A snapshot again once the blocks after the last one hold twice its
// bytes: going to any interval then reads at most three snapshots' worth.
constexpr int64_t SNAPSHOT_AFTER_TIMES = 2;
// Outweighs the rule above for a snapshot under 32768 bytes, which would otherwise be repeated
// after very few blocks.
constexpr int64_t SNAPSHOT_AFTER_LEAST = 65536;

using sim::zeroFilled;

}  // namespace

std::string recordingName(const std::string &pattern, int64_t localTime) {
    // Without a conversion the name is the same for each interval, so prepare stays with one file.
    if (pattern.find('%') == std::string::npos) return pattern;
    const auto [date, ofDay] = civilTimeOf(localTime);
    const int64_t seconds = ofDay / MICROS_PER_SECOND;
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A '%' that ends the pattern has no letter after it and is kept.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            name += pattern[i];
            continue;
        }
        // The letter is consumed here, so "%%d" gives the text "%d" and not a '%' with the day.
        switch (pattern[++i]) {
            case 'Y': zeroFilled(name, date.year, 4); break;
            case 'm': zeroFilled(name, date.month, 2); break;
            case 'd': zeroFilled(name, date.day, 2); break;
            // For 13:05:09 seconds is 47109: 47109 / 3600 is 13, 47109 / 60 is 785 and 785 % 60 is
            // 5, and 47109 % 60 is 9.
            case 'H': zeroFilled(name, seconds / 3600, 2); break;
            case 'M': zeroFilled(name, seconds / 60 % 60, 2); break;
            case 'S': zeroFilled(name, seconds % 60, 2); break;
            case 'j':
                // The difference counts from 0, hence the 1 added: 1 January gives 001 and 1
                // February 032.
                zeroFilled(name, daysFromCivil(date.year, date.month, date.day) -
                                     daysFromCivil(date.year, 1, 1) + 1, 3);
                break;
            case '%': name += '%'; break;
            default:  // no conversion: kept as it stands
                name += '%';
                name += pattern[i];
        }
    }
    return name;
}

RecordingAppender::RecordingAppender(std::string pattern, bool force, std::string node,
                                     int64_t interval, RunFiles own)
    : pattern_(std::move(pattern)),
      force_(force),
      node_(std::move(node)),
      interval_(interval),
      own_(std::move(own)) {}

RecordingAppender::~RecordingAppender() { close(); }

// Setting fd_ to -1 makes a second call harmless (the destructor after a failed open) and makes
// prepare open a file again.
void RecordingAppender::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void RecordingAppender::report(const std::string &reason) {
    if (starting_) {
        refusal_ = reason;
        return;
    }
    failed_ = true;
    if (std::find(reported_.begin(), reported_.end(), reason) != reported_.end()) return;
    reported_.push_back(reason);
    const std::string line = "mirador: --record " + fileNameForMessage(name_) + ": " + reason +
                             "; the intervals that cannot be written are left out\n";
    writeError(line);
}

std::string RecordingAppender::begin(int64_t localTime) {
    starting_ = true;
    refusal_.clear();
    open(recordingName(pattern_, localTime));
    starting_ = false;
    return refusal_;
}

bool RecordingAppender::open(const std::string &name) {
    close();
    name_ = name;
    snapshotAt_ = -1;
    gapDue_ = false;
    nextNumber_ = 0;
    size_ = 0;
    fileSize_ = 0;
    version_ = RECORDING_VERSION;
    compressed_ = zstd::wantedFor(name);
    const bool first = std::exchange(firstFile_, false);
    bool created = false;
    const std::string refused = openRecordingFile(name, own_, fd_, created);
    if (!refused.empty()) {
        report(refused);
        return false;
    }
    // The file is held from here: what it holds is judged once, and cannot
    // change under the judgement by another recorder.
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        report(std::strerror(errno));
        close();
        return false;
    }
    if (status.st_size == 0) return true;
    const ExistingRecording judged = judgeExisting(fd_, name, node_, interval_);
    switch (judged.way) {
        case ExistingRecording::Way::beginAnew:
            tell("it holds no whole block (a recorder stopped before its first was written); it is begun anew");
            return cutTo(0);
        case ExistingRecording::Way::goOn:
            version_ = judged.place.version;
            size_ = judged.place.textSize;
            fileSize_ = judged.place.fileSize;
            nextNumber_ = judged.place.nextNumber;
            gapDue_ = judged.place.gapDue;
            return fileSize_ >= status.st_size || cutTo(fileSize_);
        case ExistingRecording::Way::refused:
            break;
    }
    if (force_ && first) return cutTo(0);
    // --force replaces the file a run begins in, which its user saw: not one
    // that a later name finds.
    report(!judged.byContent ? judged.why
           : force_          ? judged.why + " (--force replaces only the file a run begins in)"
                             : judged.why + " (--force replaces it)");
    close();
    return false;
}

bool RecordingAppender::cutTo(int64_t size) {
    if (::ftruncate(fd_, size) == 0) return true;
    report(std::strerror(errno));
    close();
    return false;
}

void RecordingAppender::tell(const std::string &what) const {
    const std::string line = "mirador: --record " + quotedForMessage(name_) + ": " + what + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
}

// A block appended to a file that is no longer the one opened, or that is
// not as long as this run left it, would point at bytes that are gone
// (snap=, the header): the recording goes on in a new file at the name, or
// begins again in this one.
void RecordingAppender::keepAsWritten() {
    struct stat opened {}, named {};
    if (::fstat(fd_, &opened) != 0) return;
    if (::lstat(name_.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
        tell("it was moved or removed while it was recorded; the recording goes on in a new "
             "file at its name");
        close();
        return;
    }
    if (opened.st_size == fileSize_) return;
    StopSignalsHeld held;
    tell("it was emptied or changed while it was recorded (" + std::to_string(opened.st_size) +
         " bytes where this run wrote " + std::to_string(fileSize_) +
         "); the recording begins again in it");
    if (::ftruncate(fd_, 0) != 0) {
        report(std::strerror(errno));
        close();
        return;
    }
    size_ = fileSize_ = 0;
    nextNumber_ = 0;
    snapshotAt_ = -1;
    gapDue_ = false;
    sinceSnapshot_ = 0;
}

bool RecordingAppender::prepare(int64_t localTime, IntervalRecorder::Slot &slot,
                                bool &headerNeeded) {
    const std::string name = recordingName(pattern_, localTime);
    if (fd_ >= 0 && name == name_) keepAsWritten();
    if ((fd_ < 0 || name != name_) && !open(name)) return false;
    headerNeeded = size_ == 0;
    const bool snapshot = snapshotAt_ < 0 ||
                          sinceSnapshot_ >= std::max(SNAPSHOT_AFTER_LEAST,
                                                     SNAPSHOT_AFTER_TIMES * snapshotBytes_);
    slot = {nextNumber_, snapshot, snapshot && gapDue_, snapshotAt_,
            version_ >= CHANGE_LINE_VERSION};
    return true;
}

bool RecordingAppender::append(const std::string &text, size_t blockStart, bool snapshot) {
    if (fd_ < 0) return false;
    // A compressed file takes the block as one frame, so that a frame
    // written whole is a block read whole.
    std::string frame;
    if (compressed_) {
        std::string error;
        if (!zstd::compress(text, frame, error)) {
            report(error);
            return false;
        }
    }
    const std::string &out = compressed_ ? frame : text;
    StopSignalsHeld held;
    // A write that goes through in part says no reason: the rest, tried
    // again, tells it (a full disk, a file size limit).
    const int error = writeAll(fd_, out.data(), out.size());
    if (error == 0) {
        const int64_t blockBytes = static_cast<int64_t>(text.size() - blockStart);
        if (snapshot) {
            snapshotAt_ = size_ + static_cast<int64_t>(blockStart);
            snapshotBytes_ = blockBytes;
            sinceSnapshot_ = 0;
            gapDue_ = false;
        } else {
            sinceSnapshot_ += blockBytes;
        }
        size_ += static_cast<int64_t>(text.size());
        fileSize_ += static_cast<int64_t>(out.size());
        ++nextNumber_;
        return true;
    }
    // The part that went in is taken back: the file ends at its last whole
    // block, and the next interval is tried again.
    if (::ftruncate(fd_, fileSize_) != 0) {
        report(std::string(std::strerror(error)) + ", and the part written could not be taken back: " +
               std::strerror(errno));
        return false;
    }
    report(std::strerror(error));
    return false;
}

}  // namespace platform::record
