// Reading the kernel's process files: open and read into fixed buffers, no
// stdio and no allocation, so that a pass over every process costs only the
// system calls it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

namespace platform::host {

// The process directories of /proc (thread-group leaders, not threads), in
// the order in which the kernel lists them.
class ProcessDirectory {
public:
    // root: the directory of the kernel's process files, normally /proc.
    explicit ProcessDirectory(const char *root = "/proc");
    ~ProcessDirectory();
    ProcessDirectory(const ProcessDirectory &) = delete;
    ProcessDirectory &operator=(const ProcessDirectory &) = delete;

    // The open /proc, the base of the relative paths of ProcessPath.
    int fd() const { return fd_; }
    // Why root could not be opened (an errno value), 0 when it was.
    int openError() const { return openError_; }

    // Starts a walk from the first entry. False when /proc cannot be read.
    bool rewind();
    // The next process directory: its PID and its name (the PID's digits).
    bool next(int32_t &pid, std::string_view &name);
    // Why the last walk ended before the listing's end (an errno value), 0
    // when it came to the end.
    int walkError() const { return walkError_; }

private:
    int fd_ = -1;
    int openError_ = 0;
    int walkError_ = 0;
    size_t filled_ = 0;
    size_t at_ = 0;
    alignas(8) char entries_[32768];
};

// "PID" and "PID/file", relative to /proc, built without formatting.
class ProcessPath {
public:
    explicit ProcessPath(std::string_view pidDigits);
    const char *directory();
    const char *of(std::string_view file);

private:
    static constexpr size_t CAPACITY = 40;
    size_t base_ = 0;
    char text_[CAPACITY];
};

// Reads a small kernel file with one read(2): the kernel hands such a file
// whole to the first read. Returns the byte count, or -1 with errno set.
ssize_t readKernelFile(int directoryFd, const char *path, char *buffer, size_t capacity);

// What one pass needs of /proc/PID/stat.
struct StatFields {
    std::string_view command;  // field 2, between the first '(' and the last ')'
    char state = '?';          // field 3
    uint64_t flags = 0;        // field 9
    uint64_t userTicks = 0;    // field 14
    uint64_t systemTicks = 0;  // field 15
    int32_t nice = 0;          // field 19
    uint64_t startTicks = 0;   // field 22, clock ticks after boot
    uint32_t processor = 0;    // field 39, the processor it last ran on
    uint32_t rtPriority = 0;   // field 40
    uint32_t policy = 0;       // field 41
};

inline constexpr uint64_t KERNEL_THREAD_FLAG = 0x00200000;  // PF_KTHREAD

// False when the text is not a whole stat line (a process that ended while
// it was read, or a kernel that lists fewer fields).
bool parseStat(std::string_view text, StatFields &fields);

}  // namespace platform::host
