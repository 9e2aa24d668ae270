#include "platform/host/text_file.h"

#include "platform/common/file_errors.h"
#include "platform/host/host_signals.h"

#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::host {

static_assert(std::atomic<uint32_t>::is_always_lock_free, "read by a signal handler");

TextFile::TextFile(int fd, bool ownsFd) : fd_(fd), ownsFd_(ownsFd) {}

TextFile::~TextFile() {
    flush();
    if (ownsFd_) ::close(fd_);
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
    const uint32_t from = written_.load(std::memory_order_relaxed);
    const uint32_t to = held_.load(std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_acquire);
    if (to > from && writeAll(fd_, buffer_ + from, to - from) == 0)
        written_.store(to, std::memory_order_relaxed);
}

std::string TextFile::describe() const { return lastErrno_ != 0 ? std::strerror(lastErrno_) : ""; }

}  // namespace platform::host
