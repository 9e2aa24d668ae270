// The replay of a recording: a simulated system whose processes, clock and
// readings are those of the recorded run's passes, one pass of the file for
// each pass of the program (or m of them for a cycle m times the recorded
// interval), until the recording or --until ends; then Break.
#pragma once

#include "platform/system.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ReplayOptions {
    std::vector<std::string> paths;  // one file, or the files of one recorder (recording_sequence.h)
    std::string from;   // --from TIME: empty for the first pass
    std::string until;  // --until TIME: empty for the last
};

// Whether the file at path begins as a recording does ("recording N").
bool isRecordingFile(const std::string &path);

// null, with a message naming the file, when it cannot be replayed. The
// names its header does not declare as terminals are machineFiles'.
std::unique_ptr<System> makeReplaySystem(const ReplayOptions &request, std::string &error,
                                         MachineFiles &machineFiles);

}  // namespace platform
