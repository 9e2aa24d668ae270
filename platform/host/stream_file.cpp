#include "platform/host/stream_file.h"

#include "platform/host/file_errors.h"

#include <cstring>
#include <unistd.h>

namespace platform::host {

StreamFile::StreamFile(int fd, bool ownsFd, FileTypeInfo info)
    : fd_(fd), ownsFd_(ownsFd), info_(info) {}

StreamFile::~StreamFile() {
    if (ownsFd_) ::close(fd_);
}

int16_t StreamFile::writeLine(const char *bytes, int16_t count) {
    if (count < 0) return FERR_BAD_PARAMETER;
    const auto length = static_cast<size_t>(count);
    std::memcpy(line_, bytes, length);
    line_[length] = '\n';
    const int error = writeAll(fd_, line_, length + 1);
    if (error == 0) return FERR_OK;
    lastErrno_ = error;
    return fileErrorOf(error);
}

std::string StreamFile::describe() const {
    return lastErrno_ != 0 ? std::strerror(lastErrno_) : "";
}

}  // namespace platform::host
