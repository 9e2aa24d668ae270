// How many processes this machine runs, as cheaply as a yes or no allows.
#pragma once

#include <cstdint>

namespace platform::host {

// Whether /proc lists at least count processes. The threads that
// /proc/loadavg counts bound the processes from above: only where they
// reach count is the directory of /proc counted.
bool atLeastProcesses(int32_t count);

// The count of threads in /proc/loadavg's text ("0.1 0.2 0.3 2/345 678"),
// -1 when it holds none.
int64_t threadsInLoadAverage(const char *text, int64_t length);

}  // namespace platform::host
