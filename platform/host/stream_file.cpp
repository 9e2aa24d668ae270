#include "platform/host/stream_file.h"

#include "platform/common/file_errors.h"
#include "platform/host/slow_writes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {

namespace {

// How long a stop waits for a reader that takes nothing.
constexpr long ENDING_WAIT_MS = 1000;

constexpr const char *GIVEN_UP = "not taken within a second of the stop; the rest was given up";

}  // namespace

StreamFile::StreamFile(int fd, bool ownsFd, FileTypeInfo info)
    : fd_(fd), ownsFd_(ownsFd), info_(info) {
    struct stat status{};
    if (::fstat(fd, &status) == 0) {
        socket_ = S_ISSOCK(status.st_mode);
        pipe_ = S_ISFIFO(status.st_mode);
        // Pipes and devices get a descriptor of their own that never blocks;
        // a disk file never waits for a reader.
        if (pipe_ || S_ISCHR(status.st_mode)) writeFd_ = reopenNonBlocking(fd);
    }
    if (writeFd_ >= 0 || socket_) watchFd_ = stopSignalWatch();
}

StreamFile::~StreamFile() {
    flush();
    if (writeFd_ >= 0) ::close(writeFd_);
    if (watchFd_ >= 0) ::close(watchFd_);
    if (ownsFd_) ::close(fd_);
}

int16_t StreamFile::writeLine(const char *bytes, int16_t count) {
    if (count < 0) return FERR_BAD_PARAMETER;
    return add(bytes, static_cast<uint32_t>(count), true);
}

int16_t StreamFile::writePart(const char *bytes, int16_t count, bool last) {
    if (count < 0) return FERR_BAD_PARAMETER;
    lineHeld_.hold();
    const int16_t result = add(bytes, static_cast<uint32_t>(count), last);
    if (last) lineHeld_.release();
    return result;
}

int16_t StreamFile::failed(int error) {
    lastErrno_ = error;
    return fileErrorOf(error == ETIME ? EAGAIN : error);
}

int16_t StreamFile::add(const char *bytes, uint32_t count, bool lineEnd) {
    if (droppingLine_) {
        if (lineEnd) droppingLine_ = false;
        return fileErrorOf(lastErrno_ == ETIME ? EAGAIN : lastErrno_);
    }
    int16_t result = FERR_OK;
    const uint32_t end = lineEnd ? 1 : 0;
    // A line that fits goes out in one part: what is held goes first.
    constexpr uint32_t CAPACITY = SignalSafeBuffer::CAPACITY;
    if (atLineStart_ && lines_.held() + count + end > CAPACITY && count + end <= CAPACITY) {
        if (const int error = handOn(); error != 0) result = failed(error);
    }
    atLineStart_ = false;
    while (count + end > 0) {
        if (lines_.full()) {
            if (const int error = handOn(); error != 0) {
                // Its first bytes are lost: the rest of the line goes too.
                droppingLine_ = !lineEnd;
                atLineStart_ = true;
                return failed(error);
            }
        }
        if (lines_.take(bytes, count, lineEnd)) {
            atLineStart_ = true;
            break;
        }
        if (count == 0 && !lineEnd) break;
    }
    return result;
}

uint32_t StreamFile::partFrom(uint32_t at, uint32_t to) const {
    const uint32_t left = to - at;
    if (!pipe_ || left <= PIPE_BUF) return left;
    // Whole short lines, at most PIPE_BUF bytes; a longer line goes alone.
    for (uint32_t end = at + PIPE_BUF; end > at; --end)
        if (lines_.bytes()[end - 1] == '\n') return end - at;
    const void *lineEnd = std::memchr(lines_.bytes() + at, '\n', left);
    return lineEnd != nullptr ? static_cast<uint32_t>(static_cast<const char *>(lineEnd) - lines_.bytes()) + 1 - at
                              : left;
}

ssize_t StreamFile::writeSome(const char *bytes, size_t count) const {
    if (socket_) return ::send(fd_, bytes, count, MSG_DONTWAIT);
    return ::write(writeFd_ >= 0 ? writeFd_ : fd_, bytes, count);
}

// Waits until the file takes bytes; false when the ending's second is over
// first. A stop signal that waits, held back, begins the ending.
bool StreamFile::awaitRoom(bool ending) const {
    const int fd = writeFd_ >= 0 ? writeFd_ : fd_;
    if (ending) markEnding();
    for (;;) {
        const long since = endingSinceMs();
        const bool timed = since >= 0;
        pollfd ready[2] = {{fd, POLLOUT, 0}, {watchFd_, POLLIN, 0}};
        const nfds_t watched = !timed && watchFd_ >= 0 ? 2 : 1;
        const int timeout =
            timed ? static_cast<int>(std::max(0L, since + ENDING_WAIT_MS - monotonicMs())) : -1;
        const int got = ::poll(ready, watched, timeout);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready[0].revents != 0) return true;  // room, or an error that the write tells
        if (watched == 2 && (ready[1].revents & POLLIN) != 0) {
            markEnding();
            continue;
        }
        if (got == 0) return false;
    }
}

int StreamFile::handOn() {
    int error = 0;
    const uint32_t to = lines_.held();
    uint32_t at = lines_.written();
    while (at < to) {
        ssize_t wrote = 0;
        {
            // Written and counted together: a stop by signal in between would
            // hand the same bytes on again.
            const StopSignalsHeld held;
            wrote = writeSome(lines_.bytes() + at, partFrom(at, to));
            if (wrote > 0) lines_.wroteTo(at += static_cast<uint32_t>(wrote));
        }
        if (wrote > 0) continue;
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (awaitRoom(false)) continue;
            error = ETIME;
            break;
        }
        error = wrote < 0 ? errno : EIO;
        break;
    }
    // Written or lost, the bytes leave the buffer: a failure is reported,
    // and later lines still get their chance.
    const StopSignalsHeld held;
    lines_.empty();
    return error;
}

int16_t StreamFile::flush() {
    const int error = handOn();
    if (error == 0) return FERR_OK;
    if (!atLineStart_) {
        droppingLine_ = true;
        atLineStart_ = true;
    }
    return failed(error);
}

// Async-signal-safe: poll(2), write(2) and the clock, and no wait beyond
// the ending's second.
int16_t StreamFile::atStop() {
    markEnding();
    uint32_t at = lines_.written();
    const uint32_t to = lines_.heldAtStop();
    while (at < to) {
        const ssize_t wrote = writeSome(lines_.bytes() + at, partFrom(at, to));
        if (wrote > 0) {
            lines_.wroteTo(at += static_cast<uint32_t>(wrote));
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitRoom(true)) continue;
        lastErrno_ = wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK ? errno : ETIME;
        lines_.wroteTo(to);
        return fileErrorOf(lastErrno_ == ETIME ? EAGAIN : lastErrno_);
    }
    return FERR_OK;
}

const char *StreamFile::reason() const {
    return lastErrno_ == ETIME ? GIVEN_UP : reasonOfErrno(lastErrno_);
}

}  // namespace platform::host
