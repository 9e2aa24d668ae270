// The bytes of a recording as its text: the file itself, or, for a file
// that begins with a zstd frame, the text its frames hold, one after the
// other. Offsets are the text's, in both kinds, so that every offset a
// block carries and every bisection over them means the same.
//
// A compressed file keeps a table of where each frame begins in the file
// and in the text (16 bytes a frame, so about 140 KB for a day at 10 s),
// built once from the frames' headers; a read decompresses only the frames
// it covers, and keeps the latest few MiB of them, since the reader reads
// ahead of each block and then reads the next one from there. A last
// frame cut short ends the text
// where the frame begins; torn() tells of it.
#pragma once

#include "platform/common/zstd_frames.h"
#include "platform/record/recording_format.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::record {

class RecordingBytes {
public:
    // Reads the file at fd (which stays the caller's) as plain text or as
    // frames. false, with the reason, when it cannot be read, or is
    // compressed and this build cannot read zstd.
    bool open(int fd, std::string &error);

    bool compressed() const { return compressed_; }
    // The most bytes a block of the file may hold (its header's node's
    // bound, once the header is read; MAX_BLOCK_BYTES until then).
    size_t blockBytesMost() const { return blockBytesMost_; }
    void boundBlocks(size_t most) { blockBytesMost_ = most; }
    // The bytes of the text.
    int64_t size() const { return size_; }
    // Reads count bytes of the text at offset (fewer at its end).
    bool read(int64_t offset, size_t count, std::string &out, std::string &error);
    // Not empty when a compressed file goes on after its last whole frame.
    const std::string &torn() const { return torn_; }
    // Whether what follows the last whole frame holds a frame again: no
    // tail that a stop cut short, which a recorder may cut off.
    bool damagedInside() const { return damagedInside_; }
    // Where in the file the text's offset lies, when it is where a frame
    // begins (or the end of the last whole frame); -1 when it is not.
    int64_t fileOffsetOf(int64_t textOffset) const;

private:
    bool readFile(int64_t offset, size_t count, std::string &out, std::string &error) const;
    bool wholeFrameAfter(int64_t offset, int64_t fileSize, const zstd::ReadAt &readAt) const;
    // The text of frame index, decompressed or kept.
    const std::string *frame(size_t index, std::string &error);

    struct Frame {
        int64_t fileStart;
        int64_t textStart;
    };

    int fd_ = -1;
    bool compressed_ = false;
    int64_t size_ = 0;
    int64_t fileEnd_ = 0;            // after the last whole frame
    std::vector<Frame> frames_;
    std::string torn_;
    bool damagedInside_ = false;
    size_t blockBytesMost_ = MAX_BLOCK_BYTES;
    std::unordered_map<size_t, std::string> kept_;  // by frame
    std::deque<size_t> keptOrder_;                   // the earliest kept first
    size_t keptBytes_ = 0;
};

}  // namespace platform::record
