#include "platform/host/proc_reader.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::host {

namespace {

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads an unsigned decimal at at, moving at past it and the blank after
// it. A leading '-' gives the negative value in two's complement. The
// cursor is a pointer kept in a register: every pass parses a stat line of
// every process.
bool takeField(const char *&at, const char *end, uint64_t &value) {
    const char *p = at;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char *const first = p;
    uint64_t result = 0;
    for (unsigned digit; p < end && (digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'}) < 10; ++p)
        result = result * 10 + digit;
    if (p == first) return false;
    value = negative ? ~result + 1 : result;
    if (p < end && *p == ' ') ++p;
    at = p;
    return true;
}

}  // namespace

ProcessDirectory::ProcessDirectory(const char *root)
    : fd_(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) openError_ = errno;
}

ProcessDirectory::~ProcessDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

bool ProcessDirectory::rewind() {
    filled_ = at_ = 0;
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool ProcessDirectory::next(int32_t &pid, std::string_view &name) {
    for (;;) {
        if (at_ >= filled_) {
            const ssize_t got = ::getdents64(fd_, entries_, sizeof entries_);
            if (got <= 0) return false;
            filled_ = static_cast<size_t>(got);
            at_ = 0;
        }
        // The kernel's record: d_ino, d_off, d_reclen, d_type, d_name.
        const char *record = entries_ + at_;
        unsigned short length = 0;
        std::memcpy(&length, record + offsetof(dirent64, d_reclen), sizeof length);
        if (length == 0) return false;
        at_ += length;
        const char *text = record + offsetof(dirent64, d_name);
        const std::string_view entry(text, ::strnlen(text, length - offsetof(dirent64, d_name)));
        if (!allDigits(entry) || entry.size() > 10) continue;
        uint64_t value = 0;
        const char *at = entry.data();
        takeField(at, entry.data() + entry.size(), value);
        if (value > INT32_MAX) continue;
        pid = static_cast<int32_t>(value);
        name = entry;
        return true;
    }
}

ProcessPath::ProcessPath(std::string_view pidDigits) {
    base_ = pidDigits.size() < CAPACITY - 16 ? pidDigits.size() : CAPACITY - 16;
    std::memcpy(text_, pidDigits.data(), base_);
    text_[base_] = '\0';
}

const char *ProcessPath::directory() {
    text_[base_] = '\0';
    return text_;
}

const char *ProcessPath::of(std::string_view file) {
    text_[base_] = '/';
    const size_t length = file.size() < CAPACITY - base_ - 2 ? file.size() : CAPACITY - base_ - 2;
    std::memcpy(text_ + base_ + 1, file.data(), length);
    text_[base_ + 1 + length] = '\0';
    return text_;
}

ssize_t readKernelFile(int directoryFd, const char *path, char *buffer, size_t capacity) {
    const int fd = ::openat(directoryFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    ssize_t got;
    do {
        got = ::read(fd, buffer, capacity);
    } while (got < 0 && errno == EINTR);
    const int readError = errno;
    ::close(fd);
    errno = readError;
    return got;
}

bool parseStat(std::string_view text, StatFields &fields) {
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const auto *open = static_cast<const char *>(std::memchr(begin, '(', text.size()));
    const auto *close = static_cast<const char *>(::memrchr(begin, ')', text.size()));
    if (open == nullptr || close == nullptr || close < open) return false;
    fields.command = std::string_view(open + 1, static_cast<size_t>(close - open - 1));
    if (end - close <= 3 || close[1] != ' ') return false;
    fields.state = close[2];
    if (close[3] != ' ') return false;
    const char *at = close + 4;

    // Fields 4 to 41, all numbers.
    constexpr int FIRST = 4, LAST = 41;
    for (int field = FIRST; field <= LAST; ++field) {
        uint64_t value = 0;
        if (!takeField(at, end, value)) return false;
        switch (field) {
            case 9: fields.flags = value; break;
            case 14: fields.userTicks = value; break;
            case 15: fields.systemTicks = value; break;
            case 19: fields.nice = static_cast<int32_t>(static_cast<int64_t>(value)); break;
            case 22: fields.startTicks = value; break;
            case 39: fields.processor = static_cast<uint32_t>(value); break;
            case 40: fields.rtPriority = static_cast<uint32_t>(value); break;
            case 41: fields.policy = static_cast<uint32_t>(value); break;
            default: break;
        }
    }
    return true;
}

}  // namespace platform::host
