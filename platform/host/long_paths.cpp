#include "platform/host/long_paths.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace platform::host {

namespace {

// Calls last(directory, rest) with the directory that holds the path's last
// piece and that piece; the directory is closed afterwards, errno kept.
template <typename Last>
int atLastPiece(const std::string &path, Last last) {
    if (path.size() < PATH_MAX) return last(AT_FDCWD, path.c_str());
    int directory = AT_FDCWD;
    size_t at = 0;
    const auto skipSlashes = [&] {
        while (at < path.size() && path[at] == '/') ++at;
    };
    const auto closeDirectory = [&] {
        const int saved = errno;
        if (directory != AT_FDCWD) ::close(directory);
        errno = saved;
    };
    if (path[0] == '/') {
        directory = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (directory < 0) return -1;
        skipSlashes();
    }
    while (path.size() - at >= PATH_MAX) {
        // The longest run of whole components that one call takes.
        const size_t end = path.rfind('/', at + PATH_MAX - 1);
        if (end == std::string::npos || end <= at) {
            closeDirectory();
            errno = ENAMETOOLONG;  // a single component longer than any path
            return -1;
        }
        const std::string piece = path.substr(at, end - at);
        const int next = ::openat(directory, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        closeDirectory();
        if (next < 0) return -1;
        directory = next;
        at = end;
        skipSlashes();
    }
    const std::string rest = at < path.size() ? path.substr(at) : std::string(".");
    const int result = last(directory, rest.c_str());
    closeDirectory();
    return result;
}

}  // namespace

int openAnyPath(const std::string &path, int flags, mode_t mode) {
    return atLastPiece(path, [&](int directory, const char *piece) {
        return ::openat(directory, piece, flags, mode);
    });
}

int statAnyPath(const std::string &path, struct stat &status) {
    return atLastPiece(path, [&](int directory, const char *piece) {
        return ::fstatat(directory, piece, &status, 0);
    });
}

}  // namespace platform::host
