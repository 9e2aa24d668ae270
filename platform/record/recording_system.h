// A recording: a backend that passes every call on to the active one and
// keeps what the program was shown (the node, the clock and the processes
// of the first two passes), then writes it as a system file at the stop,
// so that `--system FILE` replays the run.
#pragma once

#include "platform/record/record_file.h"
#include "platform/system.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RecordingRequest {
    std::string path;
    bool force = false;     // path may exist and is replaced
    std::string command;    // the command line, for the file's header
    std::string source;     // where it was made: the host or a system file
    // A cycle run's cycle time in seconds: each interval is appended as it
    // ends (see recording_appender.h). 0: a one-shot run, written at the end.
    int cycleSeconds = 0;
    // The files that a simulated system or a replay reads, which no file of
    // the recording may be (none on the host).
    std::vector<record::FileIdentity> systemFiles;
};

// Wraps inner, once request.path is found fit to receive the recording of
// a run whose OUT file is out (see checkRecordFile); otherwise null, with
// the reason (also where a file of the recording is the system file). A one-shot run's recording is written into a temporary file,
// made now, that takes its name at a normal stop of the program after at
// least one pass (a stop that reports a failed OUT file included); an
// abnormal stop and a stop by a signal write nothing and remove the
// temporary file. A cycle run's intervals are appended to request.path as
// they end (see recording_appender.h), so that every ending keeps every
// finished one. When it cannot be written the stop says so on standard
// error and its status becomes 1.
std::unique_ptr<System> makeRecordingSystem(std::unique_ptr<System> inner,
                                            RecordingRequest request,
                                            const record::FileIdentity &out, std::string &reason);

// The words of a command line as one line of text for a comment: a word
// with anything but letters, digits and -_./=:,+%@ is quoted as a shell
// would need it.
std::string commandText(std::string_view program, const std::vector<std::string_view> &words);

}  // namespace platform
