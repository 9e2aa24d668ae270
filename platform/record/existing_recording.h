// A file that a cycle run's recording goes to and that exists already:
// whether it is one the run begins anew, one it goes on in after a gap
// (a recording of this node at this interval, its header sound and every
// block before its last whole one readable), and where it goes on.
#pragma once

#include <cstdint>
#include <string>

namespace platform::record {

// Whether the file at fd holds no whole block yet and nothing but the
// start of a recording: a file to begin anew, with nothing in it lost.
bool holdsNoBlockYet(int fd);

// Whether the file at fd, found at name, is a recording that a run of
// node at interval goes on in. why says why not.
bool goesOnIn(int fd, const std::string &name, const std::string &node, int64_t interval,
              std::string &why);

// Where a run goes on in a recording that goesOnIn accepts: after its last
// whole block, or after its header when it holds none.
struct GoingOnPlace {
    int version = 0;          // the file's format, which the run keeps to
    int64_t textSize = 0;     // where the last whole block ends, in the text
    int64_t fileSize = 0;     // and in the file: a torn block after it is cut off
    int64_t nextNumber = 0;   // the next block's number
    bool gapDue = false;      // blocks precede: the next snapshot goes on after a stop
};

// The place in the file at fd. false with the reason in error.
bool findGoingOnPlace(int fd, GoingOnPlace &place, std::string &error);

}  // namespace platform::record
