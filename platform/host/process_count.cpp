/*
 * Tells whether enough processes exist by trying the thread total first and walking /proc only if
 * that cannot rule it out.
 */
#include "platform/host/process_count.h"

#include "platform/host/proc_reader.h"

#include <fcntl.h>
#include <memory>
#include <string_view>

namespace platform::host {

int64_t threadsInLoadAverage(const char *text, int64_t length) {
    // A failed read arrives as length -1 and becomes an empty line, which yields -1 below.
    const std::string_view line(text, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t slash = line.find('/');
    if (slash == std::string_view::npos) return -1;
    int64_t threads = 0;
    size_t at = slash + 1;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        threads = threads * 10 + (line[at] - '0');
        if (threads > INT32_MAX) return -1;
    }
    return at == slash + 1 ? -1 : threads;
}

bool atLeastProcesses(int32_t count) {
    char text[256];
    const ssize_t got = readKernelFile(AT_FDCWD, "/proc/loadavg", text, sizeof text);
    const int64_t threads = threadsInLoadAverage(text, got);
    // With 345 threads, a count of 400 is refused here; a total of -1 refuses nothing and leads to
    // the walk, which stops at the entry that reaches count.
    if (threads >= 0 && threads < count) return false;
    const auto directory = std::make_unique<ProcessDirectory>();
    if (!directory->rewind()) return false;
    int32_t pid = 0, seen = 0;
    std::string_view digits;
    while (seen < count && directory->next(pid, digits)) ++seen;
    return seen >= count;
}

}  // namespace platform::host
