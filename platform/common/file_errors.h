// How a failed system call reads as a file-system error, for every file of
// either backend, and the one loop that writes bytes out whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The file-system error that matches an errno value (never FERR_OK).
int16_t fileErrorOf(int error);

// Writes all count bytes to fd: resumes after EINTR and short writes, and
// waits for room on a descriptor that is non-blocking. Returns 0, or the
// errno of the failure. Async-signal-safe: it may run in a stop by signal.
int writeAll(int fd, const char *bytes, size_t count);

}  // namespace platform
