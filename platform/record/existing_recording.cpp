#include "platform/record/existing_recording.h"

#include "platform/common/quoting.h"
#include "platform/common/zstd_frames.h"
#include "platform/record/recording_bytes.h"
#include "platform/record/recording_format.h"
#include "platform/record/recording_scan.h"

#include <string_view>
#include <unistd.h>

namespace platform::record {

namespace {

// A zstd frame's header and its first block's header, before its text.
constexpr size_t ZSTD_FIRST_FRAME_ROOM = 64;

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

}  // namespace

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
    // Only where its blocks begin matters here, not what its header says.
    RecordingHead head;
    std::string header;
    BlockPlace last;
    std::string torn;
    return findHeaderEnd(file, head.headerEnd, header, error) &&
           findLastWholeBlock(file, head, last, torn, error) && last.start < 0;
}

bool goesOnIn(int fd, const std::string &name, const std::string &node, int64_t interval,
              std::string &why) {
    const bool compressed = zstd::wantedFor(name);
    RecordingHead head;
    RecordingBytes file;
    std::string error;
    if (!file.open(fd, error) || !readHead(file, name, head, error)) {
        why = error;
        return false;
    }
    if (!head.isRecording) {
        why = "it exists and is no recording (--force replaces it)";
        return false;
    }
    if (!head.fault.empty()) {
        why = head.fault + " (--force replaces it)";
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

bool findGoingOnPlace(int fd, GoingOnPlace &place, std::string &error) {
    RecordingHead head;
    RecordingBytes file;
    BlockPlace last;
    std::string torn;
    // goesOnIn has judged the header: only its format is taken here, and no
    // message of it names the file.
    if (!file.open(fd, error) || !readHead(file, std::string(), head, error) ||
        !findLastWholeBlock(file, head, last, torn, error))
        return false;
    place.version = head.version;
    // A block that a stop cut off is taken back before the run goes on.
    place.textSize = last.start >= 0 ? last.end : head.headerEnd;
    place.fileSize = file.fileOffsetOf(place.textSize);
    if (place.fileSize < 0) {
        error = "its last whole block does not end where a zstd frame does (--force replaces it)";
        return false;
    }
    place.nextNumber = last.start >= 0 ? last.number + 1 : 0;
    place.gapDue = last.start >= 0;
    return true;
}

}  // namespace platform::record
