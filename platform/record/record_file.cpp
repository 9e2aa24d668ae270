#include "platform/record/record_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::record {

namespace {

constexpr int MAX_TEMPORARY_TRIES = 100;
constexpr mode_t TEXT_FILE_MODE = 0666;  // less the umask, as any text file

std::string reasonOf(int error) { return std::strerror(error); }

std::string existsReason() { return reasonOf(EEXIST) + " (--force replaces it)"; }

std::string directoryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A new, empty file in path's directory, named so that it is told apart from
// the recording: dot, program, process id and a try count. Returns its
// descriptor (or -1 with errno set) and its name.
int createTemporary(const std::string &path, std::string &name) {
    const std::string stem = directoryOf(path) + "/.mirador-record-" + std::to_string(::getpid());
    for (int attempt = 0; attempt < MAX_TEMPORARY_TRIES; ++attempt) {
        name = stem + "-" + std::to_string(attempt) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, TEXT_FILE_MODE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Gives path the temporary file's contents. Without force, a link is made
// and refused when path exists, so that a file made during the run is never
// replaced; a file system without links gets a rename after a last look.
int giveName(const std::string &temporary, const std::string &path, bool force) {
    if (force) return ::rename(temporary.c_str(), path.c_str());
    if (::link(temporary.c_str(), path.c_str()) == 0) return ::unlink(temporary.c_str());
    if (errno != EPERM && errno != EOPNOTSUPP) return -1;
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(temporary.c_str(), path.c_str());
}

// Holds back the signals that end the program while it lives.
class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
        held_ = ::sigprocmask(SIG_BLOCK, &stops, &before_) == 0;
    }
    ~StopSignalsHeld() {
        if (held_) ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t before_{};
    bool held_ = false;
};

}  // namespace

std::string checkRecordFile(const std::string &path, bool force) {
    if (path.empty()) return reasonOf(ENOENT);
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0) {
        if (!force) return existsReason();
        if (S_ISDIR(status.st_mode)) return reasonOf(EISDIR);
    } else if (errno != ENOENT) {
        return reasonOf(errno);
    }
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) return reasonOf(errno);
    ::close(fd);
    ::unlink(temporary.c_str());
    return {};
}

std::string writeRecordFile(const std::string &path, bool force, std::string_view text) {
    StopSignalsHeld held;
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) return reasonOf(errno);
    bool written = writeAll(fd, text);
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && giveName(temporary, path, force) == 0) return {};
    if (written) error = errno;
    ::unlink(temporary.c_str());
    return error == EEXIST ? existsReason() : reasonOf(error);
}

}  // namespace platform::record
