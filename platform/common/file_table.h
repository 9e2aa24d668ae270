// The table of open files, shared by the file procedures and the stop.
#pragma once

#include "platform/system.h"

#include <memory>
#include <string>

namespace platform {

inline constexpr int16_t MAX_OPEN_FILES = 16;

struct FileSlot {
    std::unique_ptr<File> file;  // null: the number is free
    std::string name;            // as the user named it, for the stop report
    bool nowait = false;
    bool edit = false;
    bool receive = false;
    int16_t lastError = FERR_OK;
    // A nowait operation started and not yet completed by AWAITIOX.
    bool pending = false;
    int16_t pendingError = FERR_OK;
    int16_t pendingCount = 0;
    char *readBuffer = nullptr;  // $RECEIVE: where the message goes
    int16_t readCount = 0;
};

// Why the last lookup or open of a file by name failed; forgotten when one
// succeeds. The stop after an OUT file that cannot be opened says it.
struct OpenFailure {
    std::string fileName;  // empty: nothing failed
    std::string reason;
};
void rememberOpenFailure(const FileName &name, std::string reason);
const OpenFailure &lastOpenFailure();

FileSlot *fileSlots();  // MAX_OPEN_FILES entries
// A failed operation on the slot's file: reported, unless it is $RECEIVE's
// or a terminal's (see File::failureReportedAtStop). Async-signal-safe.
void noteFailure(const FileSlot &slot, int16_t error);
// Writes out what every open file holds; failures are remembered.
int16_t flushAllFiles();

}  // namespace platform
