// Reading a system file into a SystemModel.
#pragma once

#include "platform/sim/sim_model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::sim {

// Reads the statements of text. On a fault returns false and sets error to
// "LABEL:LINE: what is wrong" (or "LABEL: what is wrong" for the file as a
// whole); label names the file in that message. A message quotes at most a
// short, printable piece of the text.
bool parseSystemText(std::string_view text, const std::string &label, SystemModel &model,
                     std::string &error);

// What a recording's header says of the recording itself; the rest of it
// describes the recorded node as a system file does.
struct RecordingHeader {
    bool isRecording = false;  // its first line is "recording N"
    int version = 0;           // that N
    std::string node;          // of its node statement; empty: none
    int64_t interval = 0;      // of "interval SECONDS", microseconds; 0: none
};

// Reads the header of a recording (its lines before the first block) in
// one pass: the statements of a system file, and the recording's own,
// "recording N" on line 1 and "interval SECONDS". Messages as
// parseSystemText's; a first line that is no "recording N" gives
// "LABEL: no recording (...)" and isRecording false. header.version is
// read even where a later line fails, so that a recording of another
// format is told as one.
bool parseRecordingHeader(std::string_view text, const std::string &label, SystemModel &model,
                          RecordingHeader &header, std::string &error);

// Reads the file at path; messages name it as path.
bool readSystemFile(const std::string &path, SystemModel &model, std::string &error);
// Reads the file open at fd (which stays the caller's) from where it
// stands to its end; messages name it as path.
bool readSystemFile(int fd, const std::string &path, SystemModel &model, std::string &error);

}  // namespace platform::sim
