// Finding one's way in a recording without reading it whole: its header,
// its last whole block, and the block at or after a byte offset. The
// recorder uses these to go on in a file after a stop; the reader, to go to
// any interval.
#pragma once

#include "platform/record/recording_bytes.h"

#include <cstdint>
#include <string>

namespace platform::record {

struct RecordingHead {
    bool isRecording = false;  // the first line is "recording N"
    int version = 0;
    std::string node;          // of the node statement; empty: none
    int64_t interval = 0;      // microseconds; 0: none given
    int64_t capacity = 0;      // of the capacity statement; 0: none (the default)
    int64_t headerEnd = 0;     // byte offset of the first block
    std::string headerText;    // the lines before the first block
    // A header statement that cannot be read: "LINE: what is wrong" (the
    // header then ends before that line).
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

// Reads the head of the file at fd. false (with the reason) when it cannot
// be read; a file that is no recording gives true and isRecording false.
bool readHead(RecordingBytes &file, RecordingHead &head, std::string &error);

// The header's statements that a plain system file has too (the node, its
// processors and terminals), the recording's own left blank, so that a
// message about the header names its line in the file.
std::string systemStatements(const std::string &header);

// What is wrong with the header, as "LABEL:LINE: what" (label names the
// file): a statement of the recording's own or of the node that cannot be
// read. Empty when every statement reads.
std::string headerFault(const RecordingHead &head, const std::string &label);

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
