#include "platform/host/stream_file.h"

#include "platform/common/file_errors.h"

#include <cstring>
#include <unistd.h>

namespace platform::host {

StreamFile::StreamFile(int fd, bool ownsFd, FileTypeInfo info)
    : fd_(fd), ownsFd_(ownsFd), info_(info) {}

StreamFile::~StreamFile() {
    if (ownsFd_) ::close(fd_);
}

int16_t StreamFile::writeLine(const char *bytes, int16_t count) { return send(bytes, count, true); }

int16_t StreamFile::writePart(const char *bytes, int16_t count, bool last) {
    lineHeld_.hold();
    const int16_t result = send(bytes, count, last);
    if (last) lineHeld_.release();
    return result;
}

int16_t StreamFile::send(const char *bytes, int16_t count, bool lineEnd) {
    if (count < 0) return FERR_BAD_PARAMETER;
    auto length = static_cast<size_t>(count);
    std::memcpy(line_, bytes, length);
    if (lineEnd) line_[length++] = '\n';
    const int error = writeAll(fd_, line_, length);
    if (error == 0) return FERR_OK;
    lastErrno_ = error;
    return fileErrorOf(error);
}

std::string StreamFile::describe() const {
    return lastErrno_ != 0 ? std::strerror(lastErrno_) : "";
}

}  // namespace platform::host
