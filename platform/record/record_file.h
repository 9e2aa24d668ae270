// The file that receives a recording. It is checked before the run begins,
// so that a name that cannot be made fails before anything is measured, and
// written once at the end: to a temporary file beside it, which then takes
// its name, so that no reader ever finds half a recording under it.
#pragma once

#include <string>
#include <string_view>

namespace platform::record {

// Whether path can receive a recording: it does not exist (or force is
// given and it is no directory), and a file can be made in its directory.
// Leaves nothing behind. Returns an empty text, or the reason.
std::string checkRecordFile(const std::string &path, bool force);

// Writes text under path as checkRecordFile describes. Without force an
// existing path is left as it is and the reason says so. The signals that
// stop the program wait until the file is complete (or given up). Returns
// an empty text, or the reason.
std::string writeRecordFile(const std::string &path, bool force, std::string_view text);

}  // namespace platform::record
