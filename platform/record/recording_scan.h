// Finding one's way in a recording without reading it whole: its header,
// its last whole block, and the block at or after a byte offset. The
// recorder uses these to go on in a file after a stop; the reader, to go to
// any interval.
#pragma once

#include "platform/record/recording_bytes.h"
#include "platform/sim/sim_model.h"

#include <cstdint>
#include <string>

namespace platform::record {

struct RecordingHead {
    bool isRecording = false;  // the first line is "recording N"
    int version = 0;
    std::string node;          // of the node statement; empty: none
    int64_t interval = 0;      // microseconds; 0: none given
    int64_t headerEnd = 0;     // byte offset of the first block
    sim::SystemModel model;    // the node the header describes, as a system file's
    // What is wrong with the header, "LABEL:LINE: what" (label names the
    // file), or that it is no recording; empty when every statement reads.
    std::string fault;
};

struct BlockPlace {
    int64_t start = -1;   // byte offset of its first line; -1: none
    int64_t end = 0;      // after its end line
    int64_t number = 0;   // K
    bool snapshot = false;
    int64_t snapshotAt = -1;  // the snapshot it builds on (itself for a snapshot)
    int64_t localTime = 0;    // of its pass, local civil time
    int64_t offset = 0;       // local civil time minus GMT at its pass
};

// Finds where the header ends (the lines before the first block, within
// the file's first 64 KiB), and bounds the file's blocks by the capacity
// it declares. header is its text.
bool findHeaderEnd(RecordingBytes &file, int64_t &headerEnd, std::string &header, std::string &error);

// Reads the head: finds its end, and reads its statements once, by the
// simulated system's parser, which knows the recording's own. false (with
// the reason) when the file cannot be read; a header that cannot be read,
// or is no recording's, gives true and says so in fault.
bool readHead(RecordingBytes &file, const std::string &label, RecordingHead &head, std::string &error);

// The last block of the file that was written whole. start is -1 when
// there is none. torn tells, when the file goes on after it, where and why
// what follows is no whole block.
bool findLastWholeBlock(RecordingBytes &file, const RecordingHead &head, BlockPlace &last, std::string &torn,
                        std::string &error);

// The first block whose first line begins at or after offset and before
// limit (read from its first line only; its wholeness is not checked).
// start is -1 when there is none.
bool findBlockFrom(RecordingBytes &file, int64_t offset, int64_t limit, BlockPlace &place, std::string &error);

// Reads the block at place.start whole: its text without the end line,
// checked against the end line's count and checksum. false with the
// reason when it is not whole.
bool readWholeBlock(RecordingBytes &file, int64_t start, int64_t limit, std::string &text, BlockPlace &place,
                    std::string &reason);

}  // namespace platform::record
