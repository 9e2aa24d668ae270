// The replay of a recording: a simulated system whose processes, clock and
// readings are those of the recorded run's passes, one pass of the file for
// each pass of the program (or m of them for a cycle m times the recorded
// interval), until the recording or --until ends; then Break.
#pragma once

#include "platform/record/opened_file.h"
#include "platform/system.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ReplayOptions {
    std::vector<record::OpenedFile> files;  // one file, or the files of one recorder (recording_sequence.h)
    std::string from;   // --from TIME: empty for the first pass
    std::string until;  // --until TIME: empty for the last
};

// null, with a message naming the file, when the files cannot be replayed.
// The names its header does not declare as terminals are machineFiles'.
std::unique_ptr<System> makeReplaySystem(ReplayOptions request, std::string &error,
                                         MachineFiles &machineFiles);

// The files --system names, each opened once, in their order; false, with
// the message and none opened, where they are more than a recording's
// replay reads.
bool openSystemFiles(const std::vector<std::string> &paths, std::vector<record::OpenedFile> &files,
                     std::string &error);

// The simulated system that the opened files describe: the replay of the
// recording they hold (replay true), or the node of the one system file.
// null, with a message naming the file, when they cannot be used.
std::unique_ptr<System> makeSystemOfFiles(std::vector<record::OpenedFile> files, const std::string &from,
                                          const std::string &until, std::string &error,
                                          MachineFiles &machineFiles, bool &replay);

}  // namespace platform
