// How a failed system call reads as a file-system error, for every file of
// either backend, and the one loop that writes bytes out whole.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unistd.h>

namespace platform {

// The file-system error that matches an errno value (never FERR_OK).
int16_t fileErrorOf(int error);

// The kernel's text for an errno value ("No space left on device"), "" for
// 0. Async-signal-safe, unlike strerror.
const char *reasonOfErrno(int error);

// The one loop that writes count bytes to fd whole: it resumes after EINTR
// and short writes. Where fd has no room (EAGAIN on a non-blocking one),
// and before every write when askFirst is set, awaitRoom(fd) waits as the
// file sees fit and returns 0 to go on or the errno to give up with.
// Returns 0 or the errno of the failure; *done, when given, counts the
// bytes that went through. Async-signal-safe when awaitRoom is.
template <typename AwaitRoom>
int writeWhole(int fd, const char *bytes, size_t count, bool askFirst, AwaitRoom &&awaitRoom,
               size_t *done = nullptr) {
    while (count > 0) {
        if (askFirst) {
            if (const int error = awaitRoom(fd); error != 0) return error;
        }
        const ssize_t written = ::write(fd, bytes, count);
        if (written > 0) {
            if (done != nullptr) *done += static_cast<size_t>(written);
            bytes += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const int error = awaitRoom(fd); error != 0) return error;
            continue;
        }
        return written < 0 ? errno : EIO;
    }
    return 0;
}

// Writes all count bytes to fd, waiting as long as it takes for room on a
// descriptor that is non-blocking. Returns 0, or the errno of the failure
// (EIO for a write that took nothing); *done as for writeWhole.
// Async-signal-safe: it may run in a stop by signal.
int writeAll(int fd, const char *bytes, size_t count, size_t *done = nullptr);

// Writes text whole to standard error, for messages that have no file of
// the program's to go to; a failure has nowhere to be told. Async-signal-safe.
void writeError(std::string_view text);

}  // namespace platform
