// Files of the host by name: what a name designates, and opening it as the
// File that writes to it.
//
//   regular file            EDIT file (device 3, file code 101): appended to
//   missing name            created as an EDIT file when allowed (mode 0666
//                           less the umask)
//   terminal                device 6
//   directory               device 3, file code 0; opening it fails
//   pipe, socket            device 0 (a process), written a line at a time
//   other device            device 4, written a line at a time
//   standard output         whichever of these it is
#include "platform/host/host_files.h"

#include "platform/common/file_table.h"
#include "platform/common/file_errors.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_terminal.h"
#include "platform/host/long_paths.h"
#include "platform/host/stream_file.h"
#include "platform/host/text_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr FileTypeInfo EDIT_FILE{DEVICE_DISK, 0, 0, 0, FILE_CODE_EDIT};
constexpr FileTypeInfo TERMINAL{DEVICE_TERMINAL, 0, 0, 0, 0};

FileTypeInfo kindOf(const struct stat &status, bool terminal) {
    if (S_ISREG(status.st_mode)) return EDIT_FILE;
    if (terminal) return TERMINAL;
    if (S_ISDIR(status.st_mode)) return {DEVICE_DISK, 0, 0, 0, 0};
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return {DEVICE_PROCESS, 0, 0, 0, 0};
    return {DEVICE_OTHER, 0, 0, 0, 0};
}

// A character device is a terminal when it says so once opened; the open
// neither waits for a line nor makes it the controlling terminal.
bool isTerminalDevice(const std::string &path) {
    const int fd = host::openAnyPath(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// The kernel's reason is kept for the stop report of an OUT file that
// cannot be opened.
int16_t failure(const FileName &name) {
    const int error = errno;
    rememberOpenFailure(name, std::strerror(error));
    return fileErrorOf(error);
}

int16_t refusal(const FileName &name, int16_t error, const char *reason) {
    rememberOpenFailure(name, reason);
    return error;
}

}  // namespace

int16_t hostLookup(const FileName &name, FileTypeInfo &info) {
    info = {};
    struct stat status {};
    if (name.standardOutput) {
        if (::fstat(STDOUT_FILENO, &status) != 0) return failure(name);
        info = kindOf(status, ::isatty(STDOUT_FILENO) == 1);
        return FERR_OK;
    }
    const std::string path(name.text);
    if (path.empty()) return refusal(name, FERR_ILLEGAL_NAME, "empty name");
    if (host::statAnyPath(path, status) != 0) return failure(name);
    info = kindOf(status, S_ISCHR(status.st_mode) && isTerminalDevice(path));
    return FERR_OK;
}

int16_t hostOpenEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) {
    host::installStopSignals();
    struct stat status {};
    if (name.standardOutput) {
        if (::fstat(STDOUT_FILENO, &status) != 0) return failure(name);
        if (!S_ISREG(status.st_mode))
            return refusal(name, FERR_INVALID_OPERATION, "not a regular file");
        file = std::make_unique<host::TextFile>(STDOUT_FILENO, false);
        return FERR_OK;
    }
    const std::string path(name.text);
    if (path.empty()) return refusal(name, FERR_ILLEGAL_NAME, "empty name");
    // Non-blocking only for the open, so that a name that has become a pipe
    // meanwhile is refused below rather than waited on.
    const int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int fd = host::openAnyPath(path, mayCreate ? flags | O_CREAT : flags, 0666);
    if (fd < 0) return failure(name);
    const int16_t error =
        ::fstat(fd, &status) != 0 ? failure(name)
        : !S_ISREG(status.st_mode) ? refusal(name, FERR_INVALID_OPERATION, "not a regular file")
                                   : int16_t{FERR_OK};
    if (error != FERR_OK) {
        ::close(fd);
        return error;
    }
    ::fcntl(fd, F_SETFL, O_APPEND);
    file = std::make_unique<host::TextFile>(fd, true, path);
    return FERR_OK;
}

int16_t hostOpenFile(const FileName &name, bool, std::unique_ptr<File> &file) {
    host::installStopSignals();
    int fd = STDOUT_FILENO;
    bool owned = false;
    if (!name.standardOutput) {
        const std::string path(name.text);
        if (path.empty()) return refusal(name, FERR_ILLEGAL_NAME, "empty name");
        fd = host::openAnyPath(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return failure(name);
        owned = true;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int16_t error = failure(name);
        if (owned) ::close(fd);
        return error;
    }
    if (::isatty(fd) == 1) {
        file = std::make_unique<host::TerminalFile>(fd, owned,
                                                    host::terminalKindOf(std::getenv("TERM")));
        return FERR_OK;
    }
    // A disk file opened this way is no EDIT file to the program, and it is
    // appended to, never overwritten from its start.
    FileTypeInfo info = kindOf(status, false);
    if (S_ISREG(status.st_mode)) {
        info.fileCode = 0;
        if (owned) ::fcntl(fd, F_SETFL, O_APPEND);
    }
    file = std::make_unique<host::StreamFile>(fd, owned, info);
    return FERR_OK;
}

namespace {

class HostFiles final : public MachineFiles {
public:
    int16_t lookup(const FileName &name, FileTypeInfo &info) override {
        return hostLookup(name, info);
    }
    int16_t openEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) override {
        return hostOpenEdit(name, mayCreate, file);
    }
    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override {
        return hostOpenFile(name, nowait, file);
    }
};

}  // namespace

MachineFiles &hostFiles() {
    static HostFiles files;
    return files;
}

}  // namespace platform
