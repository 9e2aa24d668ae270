#include "platform/host/text_file.h"

#include "platform/common/file_errors.h"
#include "platform/common/quoting.h"
#include "platform/host/host_signals.h"
#include "platform/host/long_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace platform::host {


TextFile::TextFile(int fd, bool ownsFd, std::string path)
    : fd_(fd), ownsFd_(ownsFd), path_(std::move(path)) {
    const int flags = ::fcntl(fd, F_GETFL);
    appending_ = flags < 0 || (flags & O_APPEND) != 0;
}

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

// Gives the new content's file the old file's owner and group, so that a
// reader that was let read the old one (a collector of another user's, by
// its group) can read the new one: root may, a user may give a group of its
// own. False, errno set, where the process may not.
bool keepOwnerAndGroup(int fd, const struct stat &old) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return false;
    if (made.st_uid == old.st_uid && made.st_gid == old.st_gid) return true;
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) return true;
    const int error = errno;
    if (made.st_uid == old.st_uid) {
        errno = error;
        return false;
    }
    // The owner cannot be given; the group alone may be.
    [[maybe_unused]] const int grouped = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    errno = error;
    return false;
}

void sayOwnerNotKept(const std::string &path, const struct stat &old, int error) {
    const std::string line = "mirador: OUT file " + fileNameForMessage(path) +
                             ": its new content cannot keep its owner and group (" +
                             std::to_string(old.st_uid) + ":" + std::to_string(old.st_gid) +
                             "): " + std::strerror(error) + "\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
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
    const bool known = ::fstat(fd_, &old) == 0;
    const mode_t mode = known ? old.st_mode & 07777 : 0666;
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
    // The owner first: a change of owner clears the set-user-ID bits,
    // which the mode then gives back where it had them.
    if (known && !keepOwnerAndGroup(fd, old) && !ownerNotKeptSaid_) {
        ownerNotKeptSaid_ = true;
        sayOwnerNotKept(path_, old, errno);
    }
    ::fchmod(fd, mode);
    {
        const StopSignalsHeld signalsHeld;
        if (ownsFd_) ::close(fd_);
        fd_ = fd;
        ownsFd_ = true;
        appending_ = false;
        lineBegan_ = -1;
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
    // fd_ stays on the file that now bears the name, so later lines follow the new content. A stop
    // just before this line only tries to unlink a name that is gone.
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
    lines_.empty();
}

int16_t TextFile::fail(int error) {
    lastErrno_ = error;
    return fileErrorOf(error);
}

int16_t TextFile::writeLine(const char *bytes, int16_t count) { return append(bytes, count, true); }

int16_t TextFile::writePart(const char *bytes, int16_t count, bool last) {
    // A call with last true must end the line, also after an error: it releases the signals and
    // lets append leave off dropping.
    lineHeld_.hold();
    const int16_t result = append(bytes, count, last);
    if (last) lineHeld_.release();
    return result;
}

int16_t TextFile::append(const char *bytes, int16_t count, bool lineEnd) {
    if (count < 0) return FERR_BAD_PARAMETER;
    // A new content that could not be begun is not added to the old one.
    if (refused_) return FERR_OK;
    if (droppingLine_) {
        if (lineEnd) droppingLine_ = false;
        return fileErrorOf(lastErrno_);
    }
    auto length = static_cast<uint32_t>(count);
    const uint32_t end = lineEnd ? 1 : 0;
    // A failed write of earlier lines is this call's result; this line still
    // goes into the buffer.
    int16_t result = FERR_OK;
    if (atLineStart_ && lines_.held() + length + end > SignalSafeBuffer::CAPACITY) result = flush();
    atLineStart_ = false;
    for (;;) {
        if (lines_.full()) {
            // A line longer than the buffer goes out in pieces.
            if (const int16_t error = flush(); error != FERR_OK) {
                droppingLine_ = !lineEnd;
                atLineStart_ = true;
                return error;
            }
        }
        if (lines_.take(bytes, length, lineEnd)) {
            atLineStart_ = true;
            return result;
        }
        if (length == 0 && !lineEnd) return result;
    }
}

off_t TextFile::endOfFile() const {
    // On a pipe or terminal lseek gives -1, and writeOut then neither notes a line's beginning nor
    // cuts.
    return appending_ ? ::lseek(fd_, 0, SEEK_END) : ::lseek(fd_, 0, SEEK_CUR);
}

int TextFile::writeOut() {
    const uint32_t from = lines_.written();
    const uint32_t to = lines_.held();
    if (to == from) return 0;
    const off_t start = endOfFile();
    size_t wrote = 0;
    const int error = writeAll(fd_, lines_.bytes() + from, to - from, &wrote);
    const auto done = static_cast<uint32_t>(wrote);
    const bool endsMidLine = !atLineStart_;
    if (error == 0) {
        // The buffer ended within a line: where that line began is kept, so
        // that a failure in a later piece of it can take it all back.
        if (endsMidLine && lineBegan_ < 0 && start >= 0) {
            uint32_t lastEnd = to;
            while (lastEnd > from && lines_.bytes()[lastEnd - 1] != '\n') --lastEnd;
            lineBegan_ = start + (lastEnd - from);
        } else if (!endsMidLine) {
            lineBegan_ = -1;
        }
        return 0;
    }
    // Back to the end of the last whole line that went through.
    uint32_t kept = done;
    while (kept > 0 && lines_.bytes()[from + kept - 1] != '\n') --kept;
    const off_t cut = kept > 0 || lineBegan_ < 0 ? start + kept : lineBegan_;
    struct stat status{};
    if (done > 0 && start >= 0 && ::fstat(fd_, &status) == 0 && status.st_size == start + done &&
        ::ftruncate(fd_, cut) == 0 && !appending_)
        ::lseek(fd_, cut, SEEK_SET);
    lineBegan_ = -1;
    if (endsMidLine) {
        droppingLine_ = true;
        atLineStart_ = true;
    }
    return error;
}

int16_t TextFile::flush() {
    const StopSignalsHeld held;
    const int error = writeOut();
    // Written or lost, the bytes leave the buffer: a failed write is
    // reported, and later lines still get their chance.
    lines_.empty();
    return error != 0 ? fail(error) : int16_t{FERR_OK};
}

int16_t TextFile::atStop() {
    // A stop in the middle of a replacement keeps the old content.
    const int directory = directory_.load();
    if (directory >= 0) {
        ::unlinkat(directory, replacementName_, 0);
        lines_.wroteAll();
        return FERR_OK;
    }
    std::atomic_signal_fence(std::memory_order_acquire);
    const int error = writeOut();
    lines_.wroteAll();
    if (error == 0) return FERR_OK;
    lastErrno_ = error;
    return fileErrorOf(error);
}

const char *TextFile::reason() const { return reasonOfErrno(lastErrno_); }

}  // namespace platform::host
