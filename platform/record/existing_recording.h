// A file that a cycle run's recording goes to and that exists already:
// whether it is one the run begins anew, one it goes on in after a gap
// (a recording of this node at this interval, its header sound and every
// block before its last whole one readable), and where it goes on.
#pragma once

#include <cstdint>
#include <string>

namespace platform::record {

// Where a run goes on in a recording: after its last whole block, or after
// its header when it holds none.
struct GoingOnPlace {
    int version = 0;          // the file's format, which the run keeps to
    int64_t textSize = 0;     // where the last whole block ends, in the text
    int64_t fileSize = 0;     // and in the file: a torn block after it is cut off
    int64_t nextNumber = 0;   // the next block's number
    bool gapDue = false;      // blocks precede: the next snapshot goes on after a stop
};

// What a run does with a file that holds bytes.
struct ExistingRecording {
    enum class Way {
        beginAnew,  // no whole block yet and nothing but the start of a recording: nothing is lost
        goOn,       // a recording this run goes on in, at place
        refused,    // anything else: why says why
    };
    Way way = Way::refused;
    GoingOnPlace place;
    std::string why;
    // Refused for what the file holds, which --force replaces; false for a
    // file that cannot be read.
    bool byContent = false;
};

// Judges the file at fd, found at name, for a run of node at interval,
// from one reading of its header and one search for its last whole block.
ExistingRecording judgeExisting(int fd, const std::string &name, const std::string &node,
                                int64_t interval);

}  // namespace platform::record
