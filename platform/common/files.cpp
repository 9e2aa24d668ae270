// The file table: file numbers, nowait completion, $RECEIVE, and the
// remembered first failure of a write that no caller looks at.
#include "platform/common/file_table.h"
#include "platform/common/lost_output.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform {

namespace {

constexpr std::string_view RECEIVE_NAME = "$RECEIVE";
constexpr int16_t DEVICE_RECEIVE = 2;

// $RECEIVE: reads are answered by the backend's system messages.
class ReceiveFile final : public File {
public:
    FileTypeInfo typeInfo() const override { return {DEVICE_RECEIVE, 0, 0, 0, 0}; }
    int16_t writeLine(const char *, int16_t) override { return FERR_INVALID_OPERATION; }
};

// The index of a slot is the file number that callers hold. A slot whose file is null is free, and
// its other fields then mean nothing.
FileSlot slots[MAX_OPEN_FILES];
OpenFailure openFailure;

// Gives null both for a number outside the table and for a free slot, which the procedures below
// answer with FERR_NOT_OPEN.
FileSlot *slotOf(int16_t fileNumber) {
    if (fileNumber < 0 || fileNumber >= MAX_OPEN_FILES) return nullptr;
    FileSlot &slot = slots[fileNumber];
    return slot.file ? &slot : nullptr;
}

// Takes the lowest free number. With the table full, fileNumber keeps the -1 its callers have set,
// and the file just opened is destroyed with the parameter that owns it.
int16_t install(std::unique_ptr<File> file, std::string_view name, bool nowait, bool edit,
                bool receive, int16_t &fileNumber) {
    for (int16_t number = 0; number < MAX_OPEN_FILES; ++number) {
        FileSlot &slot = slots[number];
        if (slot.file) continue;
        // Clears what the number's previous file left behind, such as its last error or an
        // operation still pending.
        slot = FileSlot{};
        slot.file = std::move(file);
        slot.name.assign(name);
        slot.nowait = nowait;
        slot.edit = edit;
        slot.receive = receive;
        fileNumber = number;
        return FERR_OK;
    }
    return FERR_FILE_IN_USE;
}

std::string_view displayName(const FileName &name) {
    return name.standardOutput ? std::string_view("standard output") : name.text;
}

}  // namespace

// Only failures that nobody hears of otherwise are reported.
void noteFailure(const FileSlot &slot, int16_t error) {
    // The slot must be open, because its file is asked here. FERR_OK is accepted, so callers pass
    // on every result without testing it.
    if (error == FERR_OK || slot.receive || !slot.file->failureReportedAtStop()) return;
    reportLostOutput(slot.name, slot.file->reason());
}

namespace {

// The result of an operation: at once on a waited file, at AWAITIOX on a
// nowait one.
int16_t finish(FileSlot &slot, int16_t error, int16_t count) {
    // The failure is noted before the nowait case returns, so it is remembered even if the caller
    // never asks AWAITIOX. If a write of 80 bytes fails on a nowait file, the caller gets FERR_OK
    // here, and AWAITIOX later returns the error with a count of 0.
    noteFailure(slot, error);
    if (slot.nowait) {
        slot.pending = true;
        slot.pendingError = error;
        slot.pendingCount = count;
        return FERR_OK;
    }
    slot.lastError = error;
    return error;
}

// Does the real work of a $RECEIVE read, for READX on a waited file and for AWAITIOX on a nowait
// one. It uses the buffer and size that READX stored in the slot, so that buffer must still exist
// when the wait is made.
int16_t completeReceive(FileSlot &slot, int16_t &count) {
    slot.pending = false;
    count = 0;
    // What was written reaches the kernel before the wait, so that a run
    // killed while it waits leaves it in its files.
    flushAllFiles();
    const int16_t error = activeSystem().awaitMessage(slot.readBuffer, slot.readCount, count);
    slot.lastError = error;
    return error;
}

// For a file other than $RECEIVE nothing is waited for: the operation ran when it was started, and
// its stored result only becomes the last error now.
int16_t complete(FileSlot &slot, int16_t &count) {
    if (slot.receive) return completeReceive(slot, count);
    slot.pending = false;
    slot.lastError = slot.pendingError;
    count = slot.pendingCount;
    return slot.lastError;
}

}  // namespace

void rememberOpenFailure(const FileName &name, std::string reason) {
    openFailure.fileName = displayName(name);
    openFailure.reason = std::move(reason);
}

const OpenFailure &lastOpenFailure() { return openFailure; }

FileSlot *fileSlots() { return slots; }

// Flush errors are not kept here, and both the lost output and the open failure are forgotten at
// the end. Whoever wants to report them must do so before this call.
void closeAllFiles() {
    for (FileSlot &slot : slots) {
        if (slot.file) slot.file->flush();
        slot = FileSlot{};
    }
    forgetLostOutput();
    openFailure = OpenFailure{};
}

// A failing file does not stop the others from being flushed; the result is the first error met,
// in the order of file numbers.
int16_t flushAllFiles() {
    int16_t firstError = FERR_OK;
    for (FileSlot &slot : slots) {
        if (!slot.file) continue;
        const int16_t error = slot.file->flush();
        noteFailure(slot, error);
        if (firstError == FERR_OK) firstError = error;
    }
    return firstError;
}

}  // namespace platform

using namespace platform;

int16_t FILE_GETINFOBYNAME_(const char *name, int16_t length, FileTypeInfo *typeInfo) {
    if (name == nullptr || length <= 0) return FERR_ILLEGAL_NAME;
    const std::string_view text(name, static_cast<size_t>(length));
    FileTypeInfo info{};
    int16_t error = FERR_OK;
    if (text == RECEIVE_NAME)
        info = FileTypeInfo{DEVICE_RECEIVE, 0, 0, 0, 0};
    else
        error = activeSystem().lookup(resolveFileName(text), info);
    // A success clears the remembered failure, so that a later stop does not name a file that has
    // since been found.
    if (error == FERR_OK) openFailure = OpenFailure{};
    if (typeInfo != nullptr) *typeInfo = info;
    return error;
}

// The result says only whether the number is open; the outcome of the last operation goes to
// lastError. On a nowait file a write's error shows up there only after AWAITIOX has completed it.
int16_t FILE_GETINFO_(int16_t fileNumber, int16_t *lastError, FileTypeInfo *typeInfo) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) {
        if (lastError != nullptr) *lastError = FERR_NOT_OPEN;
        return FERR_NOT_OPEN;
    }
    if (lastError != nullptr) *lastError = slot->lastError;
    if (typeInfo != nullptr) *typeInfo = slot->file->typeInfo();
    return FERR_OK;
}

int16_t FILE_OPEN_(const char *name, int16_t length, int16_t &fileNumber, Optional<int16_t>,
                   Optional<int16_t>, Optional<int16_t> nowaitDepth,
                   Optional<int16_t> receiveDepth) {
    fileNumber = -1;
    if (name == nullptr || length <= 0) return FERR_ILLEGAL_NAME;
    const std::string_view text(name, static_cast<size_t>(length));
    const bool nowait = nowaitDepth.value_or(0) > 0;
    if (text == RECEIVE_NAME) {
        // $RECEIVE can be opened only with a receive depth above 0.
        if (receiveDepth.value_or(0) <= 0) return FERR_INVALID_OPERATION;
        const int16_t error =
            install(std::make_unique<ReceiveFile>(), text, nowait, false, true, fileNumber);
        // The backend is told only once the slot exists, so a full table leaves it untouched.
        if (error == FERR_OK) activeSystem().openReceive();
        return error;
    }
    const FileName resolved = resolveFileName(text);
    std::unique_ptr<File> file;
    const int16_t error = activeSystem().openFile(resolved, nowait, file);
    // Returning before the next line keeps the remembered reason for the stop report.
    if (error != FERR_OK) return error;
    openFailure = OpenFailure{};
    return install(std::move(file), displayName(resolved), nowait, false, false, fileNumber);
}

int16_t OPENEDIT_(const char *name, int16_t length, int16_t &fileNumber, Optional<int16_t>,
                  Optional<int16_t>, Optional<int16_t>, Optional<int16_t>,
                  Optional<int16_t> newFileOptions) {
    fileNumber = -1;
    if (name == nullptr || length <= 0) return FERR_ILLEGAL_NAME;
    const FileName resolved = resolveFileName(std::string_view(name, static_cast<size_t>(length)));
    std::unique_ptr<File> file;
    const int16_t error = activeSystem().openEdit(resolved, newFileOptions.value_or(0) == 1, file);
    if (error != FERR_OK) return error;
    openFailure = OpenFailure{};
    // Edit files are installed as waited, so WRITEEDIT gives its result at once and never leaves
    // an operation pending.
    return install(std::move(file), displayName(resolved), false, true, false, fileNumber);
}

int16_t WRITEEDIT(int16_t fileNumber, int32_t recordNumber, const char *buffer, int16_t count) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    // The only record number accepted is -2, and the file must come from OPENEDIT_.
    if (!slot->edit || recordNumber != -2 || count < 0) return FERR_INVALID_OPERATION;
    return finish(*slot, slot->file->writeLine(buffer, count), count);
}

void CLOSEALLEDIT() {
    for (int16_t number = 0; number < MAX_OPEN_FILES; ++number) {
        FileSlot &slot = slots[number];
        if (!slot.file || !slot.edit) continue;
        // The flush result must be noted before the slot is reset, since noteFailure needs the
        // slot's name and file. Nobody else hears of it, as this procedure returns nothing.
        noteFailure(slot, slot.file->flush());
        slot = FileSlot{};
    }
}

int16_t WRITEX(int16_t fileNumber, const char *buffer, int16_t writeCount, int16_t *countWritten) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    // A file holds one outstanding operation at a time; a second would overwrite the stored result
    // of the first.
    if (slot->pending) return FERR_INVALID_OPERATION;
    if (writeCount < 0) return finish(*slot, FERR_BAD_PARAMETER, 0);
    const int16_t error = slot->file->writeLine(buffer, writeCount);
    // Filled in at once even on a nowait file, where the returned FERR_OK does not yet tell of a
    // failure: a count of 0 may already show it.
    if (countWritten != nullptr) *countWritten = error == FERR_OK ? writeCount : 0;
    return finish(*slot, error, error == FERR_OK ? writeCount : 0);
}

int16_t WRITEPARTX(int16_t fileNumber, const char *buffer, int16_t count, int16_t lastPart) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    if (slot->pending || slot->receive) return FERR_INVALID_OPERATION;
    if (count < 0) return finish(*slot, FERR_BAD_PARAMETER, 0);
    const int16_t error = slot->file->writePart(buffer, count, lastPart != 0);
    return finish(*slot, error, error == FERR_OK ? count : 0);
}

namespace {

// Runs one of the two replacement steps of a file. Unlike a write, it gives its result directly on
// a nowait file too, so no AWAITIOX follows it.
int16_t replacement(int16_t fileNumber, int16_t (File::*step)()) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    if (slot->pending || slot->receive) return FERR_INVALID_OPERATION;
    const int16_t error = ((*slot->file).*step)();
    noteFailure(*slot, error);
    slot->lastError = error;
    return error;
}

}  // namespace

int16_t FILE_REPLACEBEGIN_(int16_t fileNumber) {
    return replacement(fileNumber, &File::beginReplacement);
}

int16_t FILE_REPLACEEND_(int16_t fileNumber) { return replacement(fileNumber, &File::endReplacement); }

int16_t WRITEREADX(int16_t fileNumber, char *buffer, int16_t writeCount, int16_t readCount,
                   int16_t *countRead) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    if (slot->pending) return FERR_INVALID_OPERATION;
    if (countRead != nullptr) *countRead = 0;
    // Nothing of this program reads a terminal: only the write part exists.
    if (readCount != 0 || writeCount < 0) return finish(*slot, FERR_INVALID_OPERATION, 0);
    return finish(*slot, slot->file->writeControl(buffer, writeCount), 0);
}

int16_t READX(int16_t fileNumber, char *buffer, int16_t readCount, int16_t *countRead) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    if (countRead != nullptr) *countRead = 0;
    if (!slot->receive || slot->pending || readCount < 0) return FERR_INVALID_OPERATION;
    // On a nowait file the read is only recorded here; the message is awaited and placed in this
    // buffer by AWAITIOX.
    slot->readBuffer = buffer;
    slot->readCount = readCount;
    if (slot->nowait) {
        slot->pending = true;
        return FERR_OK;
    }
    int16_t count = 0;
    const int16_t error = completeReceive(*slot, count);
    if (countRead != nullptr) *countRead = count;
    return error;
}

namespace {

// The number of the first open file with an operation outstanding: one that
// has completed already (any file but $RECEIVE) before one that must be
// waited for. -1 when there is none.
int16_t firstPending() {
    for (const bool receive : {false, true})
        for (int16_t number = 0; number < MAX_OPEN_FILES; ++number)
            if (slots[number].file && slots[number].pending && slots[number].receive == receive)
                return number;
    return -1;
}

}  // namespace

// A fileNumber of 0 or more asks for that file's operation; a negative one asks for whichever
// firstPending finds, and fileNumber then returns its number. With a write pending on file 3 and a
// read on $RECEIVE as file 0, -1 completes file 3 first, without waiting for a message.
int16_t AWAITIOX(int16_t &fileNumber, char **bufferAddress, int16_t *countTransferred,
                 Optional<int32_t>) {
    const int16_t chosenNumber = fileNumber >= 0 ? fileNumber : firstPending();
    if (fileNumber < 0 && chosenNumber < 0) {
        // Nothing outstanding: say so on $RECEIVE, if it is open, so that
        // the caller's look at its last error finds the reason.
        for (int16_t number = 0; number < MAX_OPEN_FILES; ++number)
            if (slots[number].file && slots[number].receive) {
                slots[number].lastError = FERR_NO_OUTSTANDING_IO;
                fileNumber = number;
            }
        return FERR_NO_OUTSTANDING_IO;
    }
    FileSlot *chosen = slotOf(chosenNumber);
    if (chosen == nullptr) return FERR_NOT_OPEN;
    if (!chosen->pending) {
        chosen->lastError = FERR_NO_OUTSTANDING_IO;
        return FERR_NO_OUTSTANDING_IO;
    }
    fileNumber = chosenNumber;
    // Only READX sets this address, so it is null for the completion of a write.
    char *buffer = chosen->readBuffer;
    int16_t count = 0;
    const int16_t error = complete(*chosen, count);
    if (bufferAddress != nullptr) *bufferAddress = buffer;
    if (countTransferred != nullptr) *countTransferred = count;
    return error;
}

int16_t SETMODENOWAIT(int16_t fileNumber, int16_t function, Optional<int16_t> parameter1,
                      Optional<int16_t> parameter2) {
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    if (slot->pending) return FERR_INVALID_OPERATION;
    // An error here goes to the caller alone: it is not passed to noteFailure, so it never counts
    // as lost output.
    const int16_t error =
        slot->file->setMode(function, parameter1.value_or(0), parameter2.value_or(0));
    if (slot->nowait) {
        slot->pending = true;
        slot->pendingError = error;
        slot->pendingCount = 0;
        return FERR_OK;
    }
    slot->lastError = error;
    return error;
}

// Answers at once even on a nowait file, and leaves the last error and any pending operation as
// they are. After a failure both sizes are 0, and resized becomes -1 only when the size was read
// and has changed.
int16_t TERMINAL_GETSIZE_(int16_t fileNumber, int16_t &lines, int16_t &columns,
                          int16_t *resized) {
    lines = columns = 0;
    if (resized != nullptr) *resized = 0;
    FileSlot *slot = slotOf(fileNumber);
    if (slot == nullptr) return FERR_NOT_OPEN;
    bool changed = false;
    const int16_t error = slot->file->windowSize(lines, columns, changed);
    if (error != FERR_OK) lines = columns = 0;
    if (resized != nullptr && error == FERR_OK && changed) *resized = -1;
    return error;
}

int16_t SIGNALTIMEOUT(int32_t hundredths, Optional<int16_t>, Optional<int32_t>, int32_t *tag) {
    if (hundredths <= 0) return FERR_BAD_PARAMETER;
    int32_t armed = 0;
    // A hundredth of a second is 10,000 microseconds, so 500 becomes 5,000,000. The product is
    // made in 64 bits because 32 would overflow above 214,748 hundredths, about 36 minutes.
    const int16_t error = activeSystem().armTimer(int64_t{hundredths} * 10'000, armed);
    if (tag != nullptr) *tag = error == FERR_OK ? armed : 0;
    return error;
}

int16_t CANCELTIMEOUT(int32_t tag) { return activeSystem().cancelTimer(tag); }
