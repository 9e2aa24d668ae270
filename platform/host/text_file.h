// An EDIT file on the host: a text file, appended to one line at a time,
// each line ended by LF. Lines are gathered in a fixed buffer and written
// out when it is full, at flush() and at every stop, also a stop by signal.
//
// The file never keeps half a line: where a write goes through only in part
// (a full disk, a file size limit), the file is cut back to where the line
// it cut began, the rest of that line is dropped, and the next line starts
// clean. (A file that another writer appended to meanwhile is not cut: its
// bytes after ours would go too.)
//
// A file opened by its name can also be replaced whole (FILE_REPLACEBEGIN_,
// FILE_REPLACEEND_): the new content is written to a file of its own beside
// it, created for this alone (O_EXCL, an unguessable name that no reader of
// *.prom or *.json files takes up: .mirador-HEX.tmp, the old file's
// permissions, and its owner and group where this process may give them,
// said once on standard error where it may not), which is then renamed
// over the name. A stop before the end,
// also one by signal, removes it and leaves the old content; where that file
// cannot be made (a folder this user may not write), the new content is
// dropped, the old one stays whole, and the failure is the file's error.
#pragma once

#include "platform/common/signal_safe_buffer.h"
#include "platform/host/host_signals.h"
#include "platform/system.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform::host {

class TextFile final : public File {
public:
    // ownsFd: whether the file closes fd (standard output it leaves open).
    // path: the name it was opened by, when it can be replaced; empty when
    // not (standard output).
    TextFile(int fd, bool ownsFd, std::string path = {});
    ~TextFile() override;

    FileTypeInfo typeInfo() const override { return {DEVICE_DISK, 0, 0, 0, FILE_CODE_EDIT}; }
    int16_t writeLine(const char *bytes, int16_t count) override;
    int16_t writePart(const char *bytes, int16_t count, bool last) override;
    int16_t flush() override;
    int16_t beginReplacement() override;
    int16_t endReplacement() override;
    int16_t atStop() override;
    const char *reason() const override;

private:
    int16_t fail(int error);
    int16_t append(const char *bytes, int16_t count, bool lineEnd);
    // Writes [written_, held_) out, cutting the file back where a write
    // fails; 0 or the errno. Async-signal-safe.
    int writeOut();
    off_t endOfFile() const;

    void dropReplacement();

    int fd_;
    bool ownsFd_;
    std::string path_;
    // While a replacement is being written: the directory that holds the
    // file, and the name of the new content's file there.
    std::atomic<int> directory_{-1};
    char replacementName_[32] = {};
    bool refused_ = false;  // the new content's file could not be made: its lines are dropped
    bool ownerNotKeptSaid_ = false;  // a replacement could not keep the owner: said once
    int lastErrno_ = 0;
    bool appending_ = true;       // O_APPEND: every write goes to the end
    bool atLineStart_ = true;     // the buffer ends at a line end
    bool droppingLine_ = false;   // the rest of a line that was cut back
    off_t lineBegan_ = -1;        // where the line that the buffer continues began
    // The stop by signal writes out what it holds; flush() keeps the stop
    // signals back while it moves what was written.
    SignalSafeBuffer lines_;
    StopSignalsHeldAcross lineHeld_;  // from a line's first part to its end
};

}  // namespace platform::host
