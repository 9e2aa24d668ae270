/*
 * Translates errno values into the program's file-system errors and into text, and supplies the
 * writer that waits for room on a full descriptor. That writer leaves the loop to writeWhole and
 * adds only the waiting; writeError is built on it.
 */
#include "platform/common/file_errors.h"

#include "platform/procedures.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace platform {

int16_t fileErrorOf(int error) {
    switch (error) {
        case ENOENT: return FERR_NO_SUCH_FILE;
        case EACCES:
        case EPERM:
        case EROFS: return FERR_SECURITY;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return FERR_ILLEGAL_NAME;
        case EISDIR: return FERR_INVALID_OPERATION;
        case EBUSY:
        case ETXTBSY:
        case EMFILE:
        case ENFILE: return FERR_FILE_IN_USE;
        case ENOSPC:
        case EFBIG:
        case EDQUOT: return FERR_NO_ROOM;
        case EPIPE:
        case ECONNRESET:
        case EIO:
        case ENXIO:
        case ENODEV: return FERR_PATH_DOWN;
        case EBADF: return FERR_NOT_OPEN;
        default: return FERR_IO_ERROR;
    }
}

const char *reasonOfErrno(int error) {
    if (error == 0) return "";
    const char *text = ::strerrordesc_np(error);
    // strerrordesc_np gives null for a number it does not know, so callers still get a printable
    // text.
    return text != nullptr ? text : "write failed";
}

int writeAll(int fd, const char *bytes, size_t count, size_t *done) {
    // Someone left the descriptor non-blocking: wait for the reader rather
    // than drop the line.
    return writeWhole(fd, bytes, count, false, [](int full) {
        pollfd ready{full, POLLOUT, 0};
        // The timeout of -1 waits without limit. An interrupted poll counts as success: writeWhole
        // then tries the write again and comes back here if there is still no room.
        return ::poll(&ready, 1, -1) < 0 && errno != EINTR ? errno : 0;
    }, done);
}

void writeError(std::string_view text) {
    [[maybe_unused]] const int ignored = writeAll(STDERR_FILENO, text.data(), text.size());
}

}  // namespace platform
