#include "platform/record/recording_appender.h"

#include "platform/common/calendar.h"
#include "platform/common/file_errors.h"
#include "platform/common/quoting.h"
#include "platform/common/stop_signals.h"
#include "platform/common/zstd_frames.h"
#include "platform/record/record_file.h"
#include "platform/record/recording_bytes.h"
#include "platform/record/recording_scan.h"
#include "platform/sim/system_format.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::record {

namespace {

// A zstd frame's header and its first block's header, before its text.
constexpr size_t ZSTD_FIRST_FRAME_ROOM = 64;

// A snapshot again once the blocks after the last one hold twice its
// bytes: going to any interval then reads at most three snapshots' worth.
constexpr int64_t SNAPSHOT_AFTER_TIMES = 2;
constexpr int64_t SNAPSHOT_AFTER_LEAST = 65536;

using sim::zeroFilled;

// Whether text is what a recorder leaves that was stopped before its first
// block was whole: a start of a recording's first line, or nothing, before
// the zeros a power cut leaves where the file's size reached the disk
// before its data.
bool beginsAsRecording(std::string_view text) {
    const size_t last = text.find_last_not_of('\0');
    text = last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
    // Its first line, or the magic number of a compressed file's first frame.
    for (const std::string_view first : {std::string_view("recording "), std::string_view("\x28\xB5\x2F\xFD")})
        if (text.size() < first.size() ? first.starts_with(text) : text.starts_with(first)) return true;
    return false;
}

// Whether the file at fd holds no whole block yet and nothing but the
// start of a recording: a file to begin anew, with nothing in it lost.
bool holdsNoBlockYet(int fd) {
    constexpr size_t START_BYTES = 65536;
    RecordingBytes file;
    std::string text, error;
    if (!file.open(fd, error)) return false;
    if (file.size() > 0) {
        if (!file.read(0, START_BYTES, text, error)) return false;
    } else if (file.compressed()) {
        // No frame is whole: what the first one holds so far.
        std::string raw(START_BYTES + ZSTD_FIRST_FRAME_ROOM, '\0');
        const ssize_t got = ::pread(fd, raw.data(), raw.size(), 0);
        raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
        text = zstd::decompressStart(raw, START_BYTES);
    }
    if (!beginsAsRecording(text)) return false;
    RecordingHead head;
    BlockPlace last;
    std::string torn;
    return readHead(file, head, error) && findLastWholeBlock(file, head, last, torn, error) &&
           last.start < 0;
}

// The first block before the last whole one that does not read whole: a
// run does not append after damage that whole blocks follow, which a cut
// would lose. false when every block before it reads.
bool damagedBefore(RecordingBytes &file, const RecordingHead &head, const BlockPlace &last,
                   std::string &why) {
    std::string text, reason;
    BlockPlace place;
    for (int64_t at = head.headerEnd; at < last.start; at = place.end) {
        if (!readWholeBlock(file, at, last.start, text, place, reason)) {
            why = "its block at byte " + std::to_string(at) + " cannot be read (" + reason +
                  "), and whole blocks follow it (--force replaces it)";
            return true;
        }
    }
    return false;
}

// Whether the file at name is a recording that a run of node at interval
// goes on in.
bool goesOnIn(int fd, const std::string &name, const std::string &node, int64_t interval,
              std::string &why) {
    const bool compressed = zstd::wantedFor(name);
    RecordingHead head;
    RecordingBytes file;
    std::string error;
    if (!file.open(fd, error) || !readHead(file, head, error)) {
        why = error;
        return false;
    }
    if (!head.isRecording) {
        why = "it exists and is no recording (--force replaces it)";
        return false;
    }
    if (why = headerFault(head, fileNameForMessage(name)); !why.empty()) {
        why += " (--force replaces it)";
        return false;
    }
    if (head.version > RECORDING_VERSION) {
        why = "it is a recording of format " + std::to_string(head.version) +
              ", later than this program's " + std::to_string(RECORDING_VERSION) +
              " (--force replaces it)";
        return false;
    }
    if (head.node != node) {
        why = "it is a recording of another node, " + printableText(head.node) +
              " (--force replaces it)";
        return false;
    }
    if (head.interval != interval) {
        why = "it is a recording of another interval (--force replaces it)";
        return false;
    }
    BlockPlace last;
    std::string torn;
    if (!findLastWholeBlock(file, head, last, torn, error)) {
        why = error;
        return false;
    }
    if (damagedBefore(file, head, last, why)) return false;
    // Frames after a damaged one are kept: a run does not cut them off.
    if (file.damagedInside()) {
        why = file.torn() + ", and frames follow (--force replaces it)";
        return false;
    }
    // A file is of one kind throughout: a name's ".zst" and what the file is agree.
    if (file.compressed() != compressed) {
        why = file.compressed() ? "it is a recording compressed with zstd, and the name does not end in .zst (--force replaces it)"
                                : "it is a recording not compressed, and the name ends in .zst (--force replaces it)";
        return false;
    }
    return true;
}

}  // namespace

std::string recordingName(const std::string &pattern, int64_t localTime) {
    if (pattern.find('%') == std::string::npos) return pattern;
    const auto [date, ofDay] = civilTimeOf(localTime);
    const int64_t seconds = ofDay / MICROS_PER_SECOND;
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            name += pattern[i];
            continue;
        }
        switch (pattern[++i]) {
            case 'Y': zeroFilled(name, date.year, 4); break;
            case 'm': zeroFilled(name, date.month, 2); break;
            case 'd': zeroFilled(name, date.day, 2); break;
            case 'H': zeroFilled(name, seconds / 3600, 2); break;
            case 'M': zeroFilled(name, seconds / 60 % 60, 2); break;
            case 'S': zeroFilled(name, seconds % 60, 2); break;
            case 'j':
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

std::string checkRecordingTarget(const std::string &pattern, bool force, const std::string &node,
                                 int64_t interval, int64_t localTime, const FileIdentity &out) {
    const std::string name = recordingName(pattern, localTime);
    if (zstd::wantedFor(name) && !zstd::available())
        return "the name ends in .zst, and this build has no zstd (libzstd-dev was missing)";
    struct stat status {};
    if (!name.empty() && ::lstat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        std::string why;
        // An empty file (a run stopped before its first block) is taken as new.
        if (fd >= 0 && (status.st_size == 0 || holdsNoBlockYet(fd) || goesOnIn(fd, name, node, interval, why))) {
            ::close(fd);
            // The run goes on in the file: the checks of a file that
            // --force may replace.
            return checkRecordFile(name, true, out);
        }
        if (fd >= 0) ::close(fd);
        if (!force) return why.empty() ? std::strerror(errno) : why;
    }
    return checkRecordFile(name, force, out);
}

RecordingAppender::RecordingAppender(std::string pattern, bool force, std::string node,
                                     int64_t interval, RunFiles own)
    : pattern_(std::move(pattern)),
      force_(force),
      node_(std::move(node)),
      interval_(interval),
      own_(std::move(own)) {}

RecordingAppender::~RecordingAppender() { close(); }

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
    const bool replace = force_ && firstFile_;
    firstFile_ = false;
    bool created = false;
    const std::string refused = openRecordingFile(name, own_, fd_, created);
    if (!refused.empty()) {
        report(refused);
        return false;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
        report(std::strerror(errno));
        close();
        return false;
    }
    if (status.st_size > 0 && holdsNoBlockYet(fd_)) {
        tell("it holds no whole block (a recorder stopped before its first was written); it is begun anew");
        if (::ftruncate(fd_, 0) != 0) {
            report(std::strerror(errno));
            close();
            return false;
        }
    } else if (status.st_size > 0) {
        std::string why;
        if (goesOnIn(fd_, name, node_, interval_, why)) {
            RecordingHead head;
            RecordingBytes file;
            BlockPlace last;
            std::string torn, error;
            if (!file.open(fd_, error) || !readHead(file, head, error) ||
                !findLastWholeBlock(file, head, last, torn, error)) {
                report(error);
                close();
                return false;
            }
            version_ = head.version;
            // A block that a stop cut off is taken back before the run goes on.
            size_ = last.start >= 0 ? last.end : head.headerEnd;
            fileSize_ = file.fileOffsetOf(size_);
            if (fileSize_ < 0) {
                report("its last whole block does not end where a zstd frame does (--force replaces it)");
                close();
                return false;
            }
            if (fileSize_ < status.st_size && ::ftruncate(fd_, fileSize_) != 0) {
                report(std::strerror(errno));
                close();
                return false;
            }
            nextNumber_ = last.start >= 0 ? last.number + 1 : 0;
            gapDue_ = last.start >= 0;
        } else if (replace) {
            if (::ftruncate(fd_, 0) != 0) {
                report(std::strerror(errno));
                close();
                return false;
            }
        } else {
            report(why);
            close();
            return false;
        }
    }
    return true;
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
