// Any other writable file on the host (a pipe, a socket, a device, a disk
// file opened as no text file): each line and its LF go out in one write(2),
// so that a reader of a pipe gets whole lines. Nothing is held back. A line
// written in parts goes out part by part.
#pragma once

#include "platform/host/host_signals.h"
#include "platform/system.h"

namespace platform::host {

class StreamFile final : public File {
public:
    StreamFile(int fd, bool ownsFd, FileTypeInfo info);
    ~StreamFile() override;

    FileTypeInfo typeInfo() const override { return info_; }
    int16_t writeLine(const char *bytes, int16_t count) override;
    int16_t writePart(const char *bytes, int16_t count, bool last) override;
    void atStop() override {}
    std::string describe() const override;

private:
    int16_t send(const char *bytes, int16_t count, bool lineEnd);

    int fd_;
    bool ownsFd_;
    FileTypeInfo info_;
    int lastErrno_ = 0;
    char line_[32768];  // the longest line and its LF
    StopSignalsHeldAcross lineHeld_;  // from a line's first part to its end
};

}  // namespace platform::host
