#include "platform/record/opened_file.h"

#include "platform/common/quoting.h"
#include "platform/common/zstd_frames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::record {

namespace {

// Whether the regular file at fd begins as a recording. Read with pread,
// so that the descriptor stays at the file's start for whichever reader
// it goes to.
bool beginsWithRecordingLine(int fd) {
    // Enough of a compressed file for its first frame's first words: the
    // frame's header and its first block, which holds up to 128 KiB.
    constexpr size_t FIRST_BLOCK_BYTES = 128 * 1024 + 64;
    std::string start(FIRST_BLOCK_BYTES, '\0');
    ssize_t got;
    do {
        got = ::pread(fd, start.data(), start.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    std::string_view bytes(start.data(), static_cast<size_t>(got));
    std::string text;
    if (zstd::startsFrame(bytes)) {
        text = zstd::decompressStart(bytes, 15);
        bytes = text;
    }
    return bytes.size() > 10 && bytes.substr(0, 15).starts_with("recording ");
}

}  // namespace

OpenedFile::OpenedFile(std::string path, bool mayWait) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | (mayWait ? 0 : O_NONBLOCK));
    if (fd_ < 0) {
        openError_ = fileNameForMessage(path_) + ": cannot open: " + std::strerror(errno);
        return;
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return;
    identity_.exists = true;
    identity_.device = status.st_dev;
    identity_.inode = status.st_ino;
    regular_ = S_ISREG(status.st_mode);
    recording_ = regular_ && beginsWithRecordingLine(fd_);
}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

OpenedFile::OpenedFile(OpenedFile &&other) noexcept
    : path_(std::move(other.path_)), fd_(other.release()), openError_(std::move(other.openError_)),
      recording_(other.recording_), identity_(std::move(other.identity_)), regular_(other.regular_) {}

OpenedFile &OpenedFile::operator=(OpenedFile &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.release();
        openError_ = std::move(other.openError_);
        recording_ = other.recording_;
        identity_ = std::move(other.identity_);
        regular_ = other.regular_;
    }
    return *this;
}

int OpenedFile::release() {
    return std::exchange(fd_, -1);
}

std::vector<OpenedFile> openFiles(const std::vector<std::string> &paths) {
    std::vector<OpenedFile> files;
    files.reserve(paths.size());
    for (const std::string &path : paths) files.emplace_back(path, paths.size() == 1);
    return files;
}

}  // namespace platform::record
