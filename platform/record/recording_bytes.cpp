#include "platform/record/recording_bytes.h"

#include "platform/common/zstd_frames.h"
#include "platform/record/recording_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::record {

namespace {

constexpr std::string_view MAGIC = "\x28\xB5\x2F\xFD";

}  // namespace

// The end of the file is no error: out is shortened to what was there, so a caller that needs the
// full count must check its size.
bool RecordingBytes::readFile(int64_t offset, size_t count, std::string &out,
                              std::string &error) const {
    out.resize(count);
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd_, out.data() + got, count - got, offset + static_cast<int64_t>(got));
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
    }
    out.resize(got);
    return true;
}

bool RecordingBytes::open(int fd, std::string &error) {
    *this = RecordingBytes();
    fd_ = fd;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const int64_t fileSize = static_cast<int64_t>(status.st_size);
    std::string start;
    if (!readFile(0, 4, start, error)) return false;
    if (!zstd::startsFrame(start)) {
        size_ = fileEnd_ = fileSize;
        return true;
    }
    compressed_ = true;
    if (!zstd::available()) {
        error = "it is compressed with zstd, and this build has no zstd (libzstd-dev was missing)";
        return false;
    }
    // The headers are a few bytes every few hundred: read through a window
    // of the file, so that the scan costs a read a window, not three a frame.
    constexpr size_t WINDOW = 256 * 1024;
    std::string window;
    int64_t windowStart = 0;
    const zstd::ReadAt readAt = [&](int64_t offset, size_t count, std::string &out) {
        std::string ignored;
        if (offset < windowStart ||
            offset + static_cast<int64_t>(count) > windowStart + static_cast<int64_t>(window.size())) {
            windowStart = offset;
            if (!readFile(offset, std::max(count, WINDOW), window, ignored)) return false;
        }
        const size_t within = static_cast<size_t>(offset - windowStart);
        out.assign(window, within, std::min(count, window.size() - within));
        return true;
    };
    int64_t at = 0;
    while (at < fileSize) {
        int64_t length = 0, content = 0;
        std::string why;
        if (!zstd::frameAt(readAt, at, length, content, why)) {
            torn_ = "the " + std::to_string(fileSize - at) + " bytes from byte " +
                    std::to_string(at) + " of the file are no whole frame: " + why;
            damagedInside_ = wholeFrameAfter(at, fileSize, readAt);
            break;
        }
        frames_.push_back({at, size_});
        at += length;
        size_ += content;
    }
    fileEnd_ = at;
    // A last frame whose headers are whole and whose bytes are not (the
    // zeros a power cut leaves) ends the text where it begins, as a frame
    // cut short does.
    while (!frames_.empty()) {
        std::string why;
        if (frame(frames_.size() - 1, why) != nullptr) break;
        const Frame dropped = frames_.back();
        frames_.pop_back();
        torn_ = "the " + std::to_string(fileSize - dropped.fileStart) + " bytes from byte " +
                std::to_string(dropped.fileStart) + " of the file are no whole frame: " + why;
        size_ = dropped.textStart;
        fileEnd_ = dropped.fileStart;
    }
    return true;
}

// Whether a frame that reads whole begins after the bytes at offset that
// are none: the damage is then inside the file, not a last write cut short.
// Bytes that only look like a frame's start (a power cut's random bytes
// may) are no frame.
bool RecordingBytes::wholeFrameAfter(int64_t offset, int64_t fileSize, const zstd::ReadAt &readAt) const {
    constexpr size_t MOST_TRIED = 16;
    const size_t MOST_FRAME_BYTES = 2 * blockBytesMost_ + 65536;
    std::string rest, ignored;
    if (!readFile(offset + 1, static_cast<size_t>(fileSize - offset - 1), rest, ignored)) return false;
    size_t tried = 0;
    for (size_t at = rest.find(MAGIC); at != std::string::npos && tried < MOST_TRIED;
         at = rest.find(MAGIC, at + 1), ++tried) {
        int64_t length = 0, content = 0;
        std::string why, text;
        const int64_t start = offset + 1 + static_cast<int64_t>(at);
        if (!zstd::frameAt(readAt, start, length, content, why)) continue;
        std::string bytes;
        if (readFile(start, static_cast<size_t>(length), bytes, ignored) &&
            zstd::decompress(bytes, MOST_FRAME_BYTES, text, why))
            return true;
    }
    return false;
}

// With those two frames, 1000 gives 300, 1500 gives 500 as the end, and 1200 gives -1, since it
// lies inside a frame.
int64_t RecordingBytes::fileOffsetOf(int64_t textOffset) const {
    if (!compressed_) return textOffset;
    if (textOffset == size_) return fileEnd_;
    const auto found = std::lower_bound(frames_.begin(), frames_.end(), textOffset,
                                        [](const Frame &f, int64_t t) { return f.textStart < t; });
    return found != frames_.end() && found->textStart == textOffset ? found->fileStart : -1;
}

const std::string *RecordingBytes::frame(size_t index, std::string &error) {
    if (const auto found = kept_.find(index); found != kept_.end()) return &found->second;
    const int64_t fileEnd = index + 1 < frames_.size() ? frames_[index + 1].fileStart : fileEnd_;
    std::string bytes;
    if (!readFile(frames_[index].fileStart, static_cast<size_t>(fileEnd - frames_[index].fileStart),
                  bytes, error))
        return nullptr;
    // A frame holds a block (or the header and a block): no more than
    // a block may hold, with room for the header.
    const size_t MOST = 2 * blockBytesMost_ + 65536;
    std::string text;
    if (!zstd::decompress(bytes, MOST, text, error)) {
        error = "the frame at byte " + std::to_string(frames_[index].fileStart) + " of the file: " + error;
        return nullptr;
    }
    // Enough for a snapshot and the blocks that a read ahead covers.
    constexpr size_t KEPT_BYTES = 4 * 1024 * 1024;
    while (!keptOrder_.empty() && keptBytes_ + text.size() > KEPT_BYTES) {
        const auto earliest = kept_.find(keptOrder_.front());
        keptBytes_ -= earliest->second.size();
        kept_.erase(earliest);
        keptOrder_.pop_front();
    }
    keptBytes_ += text.size();
    keptOrder_.push_back(index);
    return &(kept_[index] = std::move(text));
}

// Reading 200 bytes at 900 from frames that hold 1000 and 500 takes 100 from the first at 900,
// then 100 from the second at 0.
bool RecordingBytes::read(int64_t offset, size_t count, std::string &out, std::string &error) {
    if (!compressed_) return readFile(offset, count, out, error);
    out.clear();
    offset = std::max<int64_t>(offset, 0);
    // Held to size_, so a read past the end gives less text, or none, and still returns true.
    const int64_t end = std::min(size_, offset + static_cast<int64_t>(count));
    // The last frame that begins at or before offset, then on.
    auto found = std::upper_bound(frames_.begin(), frames_.end(), offset,
                                  [](int64_t t, const Frame &f) { return t < f.textStart; });
    if (found == frames_.begin()) return true;
    for (size_t index = static_cast<size_t>(found - frames_.begin()) - 1;
         offset < end && index < frames_.size(); ++index) {
        const std::string *text = frame(index, error);
        if (text == nullptr) return false;
        const int64_t within = offset - frames_[index].textStart;
        const int64_t take = std::min<int64_t>(end - offset, static_cast<int64_t>(text->size()) - within);
        // A frame with nothing at this offset, such as an empty one, is passed over without moving
        // offset.
        if (take <= 0) continue;
        out.append(*text, static_cast<size_t>(within), static_cast<size_t>(take));
        offset += take;
    }
    return true;
}

}  // namespace platform::record
