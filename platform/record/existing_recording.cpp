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
                  "), and whole blocks follow it";
            return true;
        }
    }
    return false;
}

// The first bytes of the text, or for a compressed file of which no frame
// is whole, what the first one holds so far. false when it cannot be read.
bool readStart(RecordingBytes &file, int fd, std::string &text) {
    constexpr size_t START_BYTES = 65536;
    std::string error;
    if (file.size() > 0) return file.read(0, START_BYTES, text, error);
    if (file.compressed()) {
        std::string raw(START_BYTES + ZSTD_FIRST_FRAME_ROOM, '\0');
        const ssize_t got = ::pread(fd, raw.data(), raw.size(), 0);
        raw.resize(got > 0 ? static_cast<size_t>(got) : 0);
        text = zstd::decompressStart(raw, START_BYTES);
    }
    return true;
}

// Why the header is not one a run of node at interval goes on after;
// empty when it is.
std::string headerRefusal(const RecordingHead &head, const std::string &node, int64_t interval) {
    if (!head.isRecording) return "it exists and is no recording";
    if (!head.fault.empty()) return head.fault;
    if (head.version > RECORDING_VERSION)
        return "it is a recording of format " + std::to_string(head.version) +
               ", later than this program's " + std::to_string(RECORDING_VERSION);
    if (head.node != node)
        return "it is a recording of another node, " + printableText(head.node);
    if (head.interval != interval) return "it is a recording of another interval";
    return {};
}

// Why the blocks up to the last whole one, last, are not ones to append
// after; empty when they are.
std::string contentRefusal(RecordingBytes &file, const RecordingHead &head, const BlockPlace &last,
                           bool compressedName) {
    std::string why;
    if (damagedBefore(file, head, last, why)) return why;
    // Frames after a damaged one are kept: a run does not cut them off.
    if (file.damagedInside()) return file.torn() + ", and frames follow";
    // A file is of one kind throughout: a name's ".zst" and what the file is agree.
    if (file.compressed() != compressedName)
        return file.compressed() ? "it is a recording compressed with zstd, and the name does not end in .zst"
                                 : "it is a recording not compressed, and the name ends in .zst";
    return {};
}

}  // namespace

ExistingRecording judgeExisting(int fd, const std::string &name, const std::string &node,
                                int64_t interval) {
    ExistingRecording judged;
    RecordingBytes file;
    RecordingHead head;
    std::string error;
    if (!file.open(fd, error) || !readHead(file, name, head, error)) {
        judged.why = error;
        return judged;
    }
    BlockPlace last;
    std::string torn, lastError, start;
    const bool lastFound = findLastWholeBlock(file, head, last, torn, lastError);
    if (lastFound && last.start < 0 && readStart(file, fd, start) && beginsAsRecording(start)) {
        judged.way = ExistingRecording::Way::beginAnew;
        return judged;
    }
    judged.why = headerRefusal(head, node, interval);
    if (judged.why.empty() && !lastFound) return {ExistingRecording::Way::refused, {}, lastError, false};
    if (judged.why.empty()) judged.why = contentRefusal(file, head, last, zstd::wantedFor(name));
    if (!judged.why.empty()) {
        judged.byContent = true;
        return judged;
    }
    GoingOnPlace &place = judged.place;
    place.version = head.version;
    // A block that a stop cut off is taken back before the run goes on.
    place.textSize = last.start >= 0 ? last.end : head.headerEnd;
    place.fileSize = file.fileOffsetOf(place.textSize);
    if (place.fileSize < 0) {
        judged.why = "its last whole block does not end where a zstd frame does";
        judged.byContent = true;
        return judged;
    }
    place.nextNumber = last.start >= 0 ? last.number + 1 : 0;
    place.gapDue = last.start >= 0;
    judged.way = ExistingRecording::Way::goOn;
    return judged;
}

}  // namespace platform::record
