#include "platform/host/proc_reader.h"

#include <algorithm>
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

// The high bit of each byte of word that is a blank, and no other bit.
uint64_t blanksOf(uint64_t word) {
    constexpr uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t x = word ^ 0x2020202020202020ull;  // a blank becomes 0
    return ~(((x & LOW_SEVEN) + LOW_SEVEN) | x | LOW_SEVEN);
}

// The count of the bytes of marks (blanksOf) that are marked.
int marked(uint64_t marks) { return static_cast<int>(((marks >> 7) * 0x0101010101010101ull) >> 56); }

// Where the text after the n-th blank from p begins (p itself for n = 0);
// null when the text has fewer blanks.
const char *afterBlanks(const char *p, const char *end, int n) {
    if (n == 0) return p;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        uint64_t blanks = blanksOf(word);
        const int count = marked(blanks);
        if (count >= n) {
            for (; n > 1; --n) blanks &= blanks - 1;
            return p + __builtin_ctzll(blanks) / 8 + 1;
        }
        n -= count;
    }
    for (; p < end; ++p)
        if (*p == ' ' && --n == 0) return p + 1;
    return nullptr;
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
    walkError_ = 0;
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool ProcessDirectory::next(int32_t &pid, std::string_view &name) {
    for (;;) {
        if (at_ >= filled_) {
            const ssize_t got = ::getdents64(fd_, entries_, sizeof entries_);
            if (got < 0) walkError_ = errno;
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
    const char *const first = close + 4;  // field 4

    // Fields 4 to 41 are numbers separated by single blanks, and eight of
    // them are wanted. Every pass reads the line of every process, so the
    // blanks are counted eight bytes at a time, and only a wanted field's
    // digits are read.
    constexpr int FIRST = 4;
    constexpr int WANTED[] = {9, 14, 15, 19, 22, 39, 40, 41};
    constexpr int WANTED_COUNT = sizeof WANTED / sizeof WANTED[0];
    uint64_t values[WANTED_COUNT];
    const char *field = first;  // where field `at` begins
    int at = FIRST;
    for (int i = 0; i < WANTED_COUNT; ++i) {
        field = afterBlanks(field, end, WANTED[i] - at);
        at = WANTED[i];
        const char *digits = field;
        if (field == nullptr || !takeField(digits, end, values[i])) return false;
    }
    fields.flags = values[0];
    fields.userTicks = values[1];
    fields.systemTicks = values[2];
    fields.nice = static_cast<int32_t>(static_cast<int64_t>(values[3]));
    fields.startTicks = values[4];
    fields.processor = static_cast<uint32_t>(values[5]);
    fields.rtPriority = static_cast<uint32_t>(values[6]);
    fields.policy = static_cast<uint32_t>(values[7]);
    return true;
}

}  // namespace platform::host
