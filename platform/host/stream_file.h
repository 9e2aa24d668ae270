// Any other writable file on the host (a pipe, a socket, a device, a disk
// file opened as no text file). Lines are gathered and handed to the kernel
// in parts of some KB rather than one write(2) a line: when the next line
// would not fit, before every wait (the files are flushed then) and at
// every ending. A part ends at a line end wherever the line fits, and a part
// to a pipe holds at most PIPE_BUF bytes of short lines, so that it reaches
// the pipe whole, as each line did when it had a write of its own, among
// the lines of other writers of the same pipe.
//
// The stop signals wait from a line's first part to its end, so that a
// stop leaves no half line; but no stop waits more than a second for a
// reader that takes nothing: writes go through a non-blocking descriptor of
// the file's own, and a wait for room that sees a stop signal waiting ends
// a second after it came. What could not be handed on by then is given up
// (the reader may then see half a line) and reported. A write that fails
// loses what it held, and the rest of its line, so that the next line
// starts clean.
#pragma once

#include "platform/common/signal_safe_buffer.h"
#include "platform/host/host_signals.h"
#include "platform/system.h"

#include <atomic>
#include <cstdint>

namespace platform::host {

class StreamFile final : public File {
public:
    StreamFile(int fd, bool ownsFd, FileTypeInfo info);
    ~StreamFile() override;
    StreamFile(const StreamFile &) = delete;
    StreamFile &operator=(const StreamFile &) = delete;

    FileTypeInfo typeInfo() const override { return info_; }
    int16_t writeLine(const char *bytes, int16_t count) override;
    int16_t writePart(const char *bytes, int16_t count, bool last) override;
    int16_t flush() override;
    int16_t atStop() override;
    const char *reason() const override;

private:
    int16_t add(const char *bytes, uint32_t count, bool lineEnd);
    // Hands on everything held; 0 or the errno of the failure (ETIME when
    // the reader took nothing until the ending's second was over).
    int handOn();
    // How many of the held bytes from at the next write takes.
    uint32_t partFrom(uint32_t at, uint32_t to) const;
    ssize_t writeSome(const char *bytes, size_t count) const;
    bool awaitRoom(bool ending) const;
    int16_t failed(int error);

    int fd_;
    bool ownsFd_;
    FileTypeInfo info_;
    int writeFd_ = -1;     // the non-blocking open of its own; -1: fd_
    bool socket_ = false;  // written with MSG_DONTWAIT instead
    bool pipe_ = false;
    int watchFd_ = -1;     // the stop signals that wait
    int lastErrno_ = 0;
    bool atLineStart_ = true;
    bool droppingLine_ = false;  // the rest of a line whose bytes were lost
    SignalSafeBuffer lines_;  // which the stop by signal hands on
    StopSignalsHeldAcross lineHeld_;  // from a line's first part to its end
};

}  // namespace platform::host
