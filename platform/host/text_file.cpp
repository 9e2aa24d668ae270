#include "platform/host/text_file.h"

#include "platform/common/file_errors.h"
#include "platform/host/host_signals.h"
#include "platform/host/long_paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::host {

static_assert(std::atomic<uint32_t>::is_always_lock_free, "read by a signal handler");

TextFile::TextFile(int fd, bool ownsFd, std::string path)
    : fd_(fd), ownsFd_(ownsFd), path_(std::move(path)) {}

TextFile::~TextFile() {
    if (directory_.load() >= 0)
        dropReplacement();
    else
        flush();
    if (ownsFd_) ::close(fd_);
}

namespace {

// The directory that holds path's last piece, opened, and that piece.
int openDirectoryOf(const std::string &path, std::string &last) {
    const size_t slash = path.rfind('/');
    last = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return openAnyPath(directory, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// ".mirador-" and 16 hexadecimal digits of the kernel's random bytes.
bool unguessableName(char (&name)[32]) {
    unsigned char bytes[8];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
    constexpr char HEX[] = "0123456789abcdef";
    char *at = name;
    for (const char c : std::string_view(".mirador-")) *at++ = c;
    for (const unsigned char byte : bytes) {
        *at++ = HEX[byte >> 4];
        *at++ = HEX[byte & 0xF];
    }
    for (const char c : std::string_view(".tmp")) *at++ = c;
    *at = '\0';
    return true;
}

}  // namespace

int16_t TextFile::beginReplacement() {
    if (path_.empty() || directory_.load() >= 0) return FERR_OK;
    const int16_t held = flush();
    std::string last;
    const int directory = openDirectoryOf(path_, last);
    if (directory < 0) {
        refused_ = true;
        return fail(errno);
    }
    struct stat old {};
    const mode_t mode = ::fstat(fd_, &old) == 0 ? old.st_mode & 07777 : 0666;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        if (!unguessableName(replacementName_)) break;
        fd = ::openat(directory, replacementName_,
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int error = errno;
        ::close(directory);
        refused_ = true;
        return fail(error);
    }
    ::fchmod(fd, mode);
    {
        const StopSignalsHeld signalsHeld;
        if (ownsFd_) ::close(fd_);
        fd_ = fd;
        ownsFd_ = true;
        directory_.store(directory);
    }
    return held;
}

int16_t TextFile::endReplacement() {
    refused_ = false;
    const int directory = directory_.load();
    if (directory < 0) return FERR_OK;
    const int16_t written = flush();
    if (written != FERR_OK) {
        dropReplacement();
        return written;
    }
    std::string last;
    const size_t slash = path_.rfind('/');
    last = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    int error = 0;
    {
        const StopSignalsHeld signalsHeld;
        if (::renameat(directory, replacementName_, directory, last.c_str()) != 0) error = errno;
    }
    if (error != 0) {
        dropReplacement();
        return fail(error);
    }
    directory_.store(-1);
    ::close(directory);
    return FERR_OK;
}

// The new content is left unfinished: its file goes, and what it holds in
// the buffer with it.
void TextFile::dropReplacement() {
    const int directory = directory_.exchange(-1);
    if (directory < 0) return;
    ::unlinkat(directory, replacementName_, 0);
    ::close(directory);
    written_.store(0, std::memory_order_relaxed);
    held_.store(0, std::memory_order_relaxed);
}

int16_t TextFile::fail(int error) {
    lastErrno_ = error;
    return fileErrorOf(error);
}

int16_t TextFile::writeLine(const char *bytes, int16_t count) { return append(bytes, count, true); }

int16_t TextFile::writePart(const char *bytes, int16_t count, bool last) {
    lineHeld_.hold();
    const int16_t result = append(bytes, count, last);
    if (last) lineHeld_.release();
    return result;
}

int16_t TextFile::append(const char *bytes, int16_t count, bool lineEnd) {
    if (count < 0) return FERR_BAD_PARAMETER;
    // A new content that could not be begun is not added to the old one.
    if (refused_) return FERR_OK;
    const auto length = static_cast<uint32_t>(count);
    const uint32_t end = lineEnd ? 1 : 0;
    // A failed write of earlier bytes is this call's result; these still
    // go into the buffer.
    int16_t result = FERR_OK;
    if (held_.load(std::memory_order_relaxed) + length + end > CAPACITY) result = flush();
    if (length + end > CAPACITY) {
        // More than the buffer holds goes out by itself.
        int error = writeAll(fd_, bytes, length);
        if (error == 0 && lineEnd) error = writeAll(fd_, "\n", 1);
        return error != 0 ? fail(error) : result;
    }
    const uint32_t at = held_.load(std::memory_order_relaxed);
    std::memcpy(buffer_ + at, bytes, length);
    if (lineEnd) buffer_[at + length] = '\n';
    std::atomic_signal_fence(std::memory_order_release);
    held_.store(at + length + end, std::memory_order_relaxed);
    return result;
}

int16_t TextFile::flush() {
    const StopSignalsHeld held;
    const uint32_t from = written_.load(std::memory_order_relaxed);
    const uint32_t to = held_.load(std::memory_order_relaxed);
    const int error = writeAll(fd_, buffer_ + from, to - from);
    // Written or lost, the bytes leave the buffer: a failed write is
    // reported once, and later lines still get their chance.
    written_.store(0, std::memory_order_relaxed);
    held_.store(0, std::memory_order_relaxed);
    return error != 0 ? fail(error) : int16_t{FERR_OK};
}

void TextFile::atStop() {
    // A stop in the middle of a replacement keeps the old content.
    const int directory = directory_.load();
    if (directory >= 0) {
        ::unlinkat(directory, replacementName_, 0);
        written_.store(held_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return;
    }
    const uint32_t from = written_.load(std::memory_order_relaxed);
    const uint32_t to = held_.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (to > from && writeAll(fd_, buffer_ + from, to - from) == 0)
        written_.store(to, std::memory_order_relaxed);
}

std::string TextFile::describe() const { return lastErrno_ != 0 ? std::strerror(lastErrno_) : ""; }

}  // namespace platform::host
