#include "platform/record/record_file.h"

#include "platform/common/file_errors.h"
#include "platform/common/stop_signals.h"
#include "platform/common/zstd_frames.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <cstdio>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::record {

namespace {

constexpr int MAX_TEMPORARY_TRIES = 100;
constexpr int MAX_LINKS_FOLLOWED = 40;  // as the kernel follows at most
constexpr size_t RANDOM_CHARACTERS = 16;
constexpr mode_t TEXT_FILE_MODE = 0666;  // less the umask, as any text file

std::string reasonOf(int error) { return std::strerror(error); }

std::string existsReason() { return reasonOf(EEXIST) + " (--force replaces it)"; }

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string entryOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a name that --force will not replace is, for the message.
const char *kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// The folder that holds path's name and that name; false when the folder
// cannot be looked at (errno set) or the name names no entry ("x/").
bool placeOf(const std::string &path, FileIdentity &identity) {
    identity.entry = entryOf(path);
    if (identity.entry.empty() || identity.entry == "." || identity.entry == "..") {
        errno = EISDIR;
        return false;
    }
    struct stat folder{};
    if (::stat(folderOf(path).c_str(), &folder) != 0) return false;
    identity.placeKnown = true;
    identity.folderDevice = folder.st_dev;
    identity.folderInode = folder.st_ino;
    return true;
}

// Whether this process may bypass the owner checks of files (CAP_FOWNER):
// root, as a rule.
bool mayActAsAnyOwner() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
    return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// In a folder with the sticky bit (/tmp) only the owner of a file, the
// owner of the folder or a process that may act as any owner removes or
// replaces the file's name: another user's file there cannot be replaced,
// although the folder takes new files.
bool mayReplace(const struct stat &folder, const struct stat &file) {
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t user = ::geteuid();
    return file.st_uid == user || folder.st_uid == user || mayActAsAnyOwner();
}

// Letters and digits from the kernel's random source.
bool randomPart(char *text, size_t count) {
    static constexpr char DIGITS[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[RANDOM_CHARACTERS];
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::getrandom(bytes + got, count - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    for (size_t i = 0; i < count; ++i) text[i] = DIGITS[bytes[i] % (sizeof DIGITS - 1)];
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

// The process that holds the lock on the file with status, as the kernel's
// table of locks names it; 0 where it names none this process can see.
long lockHolder(const struct stat &status) {
    std::FILE *locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr) return 0;
    long holder = 0;
    char line[256];
    while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16] = {};
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 4711 08:02:1234 0 EOF"; a waiter's line has "->".
        if (std::sscanf(line, "%*s %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &major, &minor,
                        &inode) == 5 &&
            std::strcmp(kind, "FLOCK") == 0 && major == ::major(status.st_dev) &&
            minor == ::minor(status.st_dev) && inode == status.st_ino)
            holder = pid;
    }
    std::fclose(locks);
    return holder;
}

std::string heldReason(const struct stat &status) {
    const long holder = lockHolder(status);
    return holder > 0 ? "it is being recorded by process " + std::to_string(holder)
                      : std::string("it is being recorded by another process");
}

// An open that a file at the name answers without following a link there:
// the file that exists, or a new one where none does.
int openWithoutLinks(const std::string &name, bool &created) {
    constexpr int APPEND = O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < MAX_TEMPORARY_TRIES; ++attempt) {
        int fd = ::open(name.c_str(), APPEND);
        created = false;
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(name.c_str(), APPEND | O_CREAT | O_EXCL, TEXT_FILE_MODE);
        created = fd >= 0;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string checkOpened(int fd, const std::string &name, bool created, const RunFiles &own) {
    struct stat status{};
    if (::fstat(fd, &status) != 0) return reasonOf(errno);
    if (!S_ISREG(status.st_mode))
        return std::string("it is ") + kindOf(status.st_mode) + ", not a regular file";
    const FileIdentity file = identityOfDescriptor(fd);
    if (sameFile(file, own.out)) return "it is the OUT file";
    for (const FileIdentity &read : own.system)
        if (sameFile(file, read)) return "it is the system file itself";
    struct stat folder{};
    if (!created && ::stat(folderOf(name).c_str(), &folder) == 0 && !mayReplace(folder, status))
        return reasonOf(EPERM) + " (another user's file in a folder with the sticky bit)";
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? heldReason(status) : reasonOf(errno);
    return {};
}

// Whether the regular file at path is held by a recorder, which a
// replacement would cut off from its name: the reason, or an empty text.
std::string heldBy(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat status{};
    std::string why;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        why = heldReason(status);
    ::close(fd);
    return why;
}

// checkRecordFile's checks, and checkAppendedFile's where appended.
std::string checkTarget(const std::string &path, bool force, bool appended, const FileIdentity &out) {
    if (path.empty()) return reasonOf(ENOENT);
    if (zstd::wantedFor(path) && !zstd::available())
        return "the name ends in .zst, and this build has no zstd (libzstd-dev was missing)";
    FileIdentity record;
    struct stat status{};
    if (::lstat(path.c_str(), &status) == 0) {
        record.exists = true;
        record.device = status.st_dev;
        record.inode = status.st_ino;
    } else if (errno != ENOENT) {
        return reasonOf(errno);
    }
    // The OUT file comes first: a recording that replaced it would leave
    // the run without its report.
    if (!record.exists && !placeOf(path, record)) return reasonOf(errno);
    if (sameFile(record, out)) return "it is the OUT file";
    // What is no regular file is named for what it is, with --force or
    // without: "File exists" would promise that --force replaces it.
    if (record.exists && !S_ISREG(status.st_mode))
        return std::string(kindOf(status.st_mode)) + "; --force replaces only a regular file";
    struct stat folder{};
    const std::string folderName = folderOf(path);
    if (::stat(folderName.c_str(), &folder) != 0) return reasonOf(errno);
    if (!S_ISDIR(folder.st_mode)) return reasonOf(ENOTDIR);
    if (::faccessat(AT_FDCWD, folderName.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return reasonOf(errno);
    if (record.exists && !mayReplace(folder, status))
        return reasonOf(EPERM) + " (another user's file in a folder with the sticky bit)";
    if (!record.exists) return {};
    // What --force does not overcome comes first: "File exists (--force
    // replaces it)" is said only where it does.
    if (appended) return {};
    if (std::string held = heldBy(path); !held.empty()) return held;
    return force ? std::string() : existsReason();
}

}  // namespace

std::string checkRecordFile(const std::string &path, bool force, const FileIdentity &out) {
    return checkTarget(path, force, false, out);
}

std::string checkAppendedFile(const std::string &path, const FileIdentity &out) {
    return checkTarget(path, false, true, out);
}

bool sameFile(const FileIdentity &a, const FileIdentity &b) {
    if (a.exists || b.exists)
        return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    return a.placeKnown && b.placeKnown && a.folderDevice == b.folderDevice &&
           a.folderInode == b.folderInode && a.entry == b.entry;
}

FileIdentity identityOfName(const std::string &name) {
    FileIdentity identity;
    struct stat status{};
    if (::stat(name.c_str(), &status) == 0) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        return identity;
    }
    // A name that does not exist yet, or a link to one: where it would be made.
    std::string path = name;
    for (int followed = 0; followed < MAX_LINKS_FOLLOWED; ++followed) {
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return identity;
        const std::string pointed(target, static_cast<size_t>(length));
        path = pointed.starts_with('/') ? pointed : folderOf(path) + "/" + pointed;
    }
    if (!placeOf(path, identity)) identity.placeKnown = false;
    return identity;
}

FileIdentity identityOfDescriptor(int fd) {
    FileIdentity identity;
    struct stat status{};
    if (::fstat(fd, &status) == 0) {
        identity.exists = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

std::string openRecordingFile(const std::string &name, const RunFiles &own, int &fd, bool &created) {
    fd = openWithoutLinks(name, created);
    if (fd < 0) return errno == ELOOP ? "it is a symbolic link, which is never followed" : reasonOf(errno);
    std::string why = checkOpened(fd, name, created, own);
    // The open did not wait for a FIFO's other end; writes to the file do.
    if (why.empty() && ::fcntl(fd, F_SETFL, O_APPEND) != 0) why = reasonOf(errno);
    if (!why.empty()) {
        ::close(fd);
        fd = -1;
    }
    return why;
}

TemporaryRecord::~TemporaryRecord() { discard(); }

std::string TemporaryRecord::make(const std::string &path) {
    // A stop signal finds the file with its name, or neither.
    StopSignalsHeld held;
    discard();
    const std::string stem = folderOf(path) + "/.mirador-record-";
    for (int attempt = 0; attempt < MAX_TEMPORARY_TRIES; ++attempt) {
        char part[RANDOM_CHARACTERS];
        if (!randomPart(part, sizeof part)) return reasonOf(errno);
        std::string name = stem + std::string(part, sizeof part) + ".tmp";
        // O_EXCL also refuses a link planted at the name, wherever it points.
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, TEXT_FILE_MODE);
        if (fd >= 0) {
            name_ = std::move(name);
            fd_ = fd;
            return {};
        }
        if (errno != EEXIST) return reasonOf(errno);
    }
    return reasonOf(EEXIST);
}

std::string TemporaryRecord::finish(const std::string &path, bool force, std::string_view text) {
    StopSignalsHeld held;
    if (fd_ < 0) return reasonOf(EBADF);
    // A name ending in .zst takes the file as one zstd frame.
    std::string frame;
    if (zstd::wantedFor(path)) {
        std::string why;
        if (!zstd::compress(text, frame, why)) {
            discard();
            return why;
        }
        text = frame;
    }
    int error = writeAll(fd_, text.data(), text.size());
    bool written = error == 0;
    if (::close(fd_) != 0 && written) {
        written = false;
        error = errno;
    }
    fd_ = -1;
    if (written && giveName(name_, path, force) == 0) {
        name_.clear();
        return {};
    }
    if (written) error = errno;
    discard();
    return error == EEXIST ? existsReason() : reasonOf(error);
}

void TemporaryRecord::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!name_.empty()) ::unlink(name_.c_str());
    name_.clear();  // frees nothing: safe in a handler too
}

}  // namespace platform::record
