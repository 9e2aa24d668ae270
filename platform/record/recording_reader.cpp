#include "platform/record/recording_reader.h"

#include "platform/common/quoting.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/sim_words.h"
#include "platform/sim/system_format.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace platform::record {

namespace {

// Below this many bytes a bisection reads on, block by block.
constexpr int64_t BISECTION_LEAST = 65536;

// Processes with equal cpu and pin count as equal here, so their order among themselves is not
// fixed.
bool byCpuAndPin(const ReplayedProcess &a, const ReplayedProcess &b) {
    if (a.process.cpu != b.process.cpu) return a.process.cpu < b.process.cpu;
    return a.process.pin < b.process.pin;
}

}  // namespace

RecordingReader::~RecordingReader() {
    if (fd_ >= 0) ::close(fd_);
}

bool RecordingReader::open(OpenedFile file, std::string &error) {
    path_ = file.path();
    if (file.fd() < 0) {
        error = file.openError();
        return false;
    }
    fd_ = file.release();
    std::string why;
    if (!bytes_.open(fd_, why) || !readHead(bytes_, path_, head_, why)) {
        error = fileNameForMessage(path_) + ": cannot read: " + why;
        return false;
    }
    if (!head_.isRecording) {
        error = head_.fault;
        return false;
    }
    if (head_.version > RECORDING_VERSION || head_.version < 1) {
        error = fileNameForMessage(path_) + ": a recording of format " + std::to_string(head_.version) +
                ", which this program (format " + std::to_string(RECORDING_VERSION) +
                ") does not read: a later release does";
        return false;
    }
    if (!head_.fault.empty()) {
        error = head_.fault;
        return false;
    }
    if (head_.interval <= 0) {
        error = fileNameForMessage(path_) + ": the recording says no interval";
        return false;
    }
    if (!findLastWholeBlock(bytes_, head_, last_, torn_, why)) {
        error = fileNameForMessage(path_) + ": cannot read: " + why;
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

// Finds block k without touching the current pass. It relies on pass numbers rising along the
// file, and expects k to be from 0 to count() - 1.
bool RecordingReader::locate(int64_t k, BlockPlace &place) {
    error_.clear();
    int64_t low = head_.headerEnd, high = last_.end;
    std::string why;
    // Block k begins in [low, high).
    while (high - low > BISECTION_LEAST) {
        const int64_t middle = low + (high - low) / 2;
        if (!findBlockFrom(bytes_, middle, last_.end, place, why)) return fault(middle, why);
        // The search found no block, or a later one, from middle on, so block k begins before
        // middle. Otherwise the block found is too early, and low moves past its first byte.
        if (place.start < 0 || place.number > k)
            high = middle;
        else if (place.number < k)
            low = place.start + 1;
        else
            return true;
    }
    // Starting one byte after the last block's beginning makes the search find the next block
    // instead of the same one again.
    for (int64_t at = low; at < last_.end; at = place.start + 1) {
        if (!findBlockFrom(bytes_, at, last_.end, place, why)) return fault(at, why);
        if (place.start < 0 || place.number > k) break;
        if (place.number == k) return true;
    }
    // Reached when the numbers skip k or do not rise, since k is expected to be one of the file's
    // passes.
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

// The bisection takes the times to rise along the file. When every pass is earlier than localTime
// the result is false with an empty error.
bool RecordingReader::goToTime(int64_t localTime) {
    error_.clear();
    if (count() == 0) return false;
    int64_t low = head_.headerEnd, high = last_.end;
    BlockPlace place;
    std::string why;
    // The first pass at or after localTime begins in [low, high], or is
    // the first block after high.
    while (high - low > BISECTION_LEAST) {
        // With low 0 and high 200000, the search starts at 100000. If it finds too early a block
        // at 100400, low becomes 100401; the 99599 bytes left are still above BISECTION_LEAST, so
        // the range is halved once more.
        const int64_t middle = low + (high - low) / 2;
        if (!findBlockFrom(bytes_, middle, last_.end, place, why)) return fault(middle, why);
        // No block begins between middle and the one found: the pass
        // sought is that one or begins before middle.
        if (place.start < 0 || place.localTime >= localTime)
            high = middle;
        else
            low = place.start + 1;
    }
    // Runs up to last_.end and not just to high, because the pass sought may be the first block
    // after high.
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
    // Set only after the block has been applied, so it belongs to the pass that is now current.
    nextStart_ = place.end;
    return true;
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
