/*
 * Opens non-blocking descriptors through /proc and signalfd, and keeps one process-wide moment on
 * the monotonic clock, from which a wait can count its limit.
 */
#include "platform/host/slow_writes.h"

#include "platform/common/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform::host {

namespace {
std::atomic<long> endingSince{-1};
static_assert(std::atomic<long>::is_always_lock_free, "set by a signal handler");
}  // namespace

int reopenNonBlocking(int fd) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

int stopSignalWatch() {
    const sigset_t ending = stopSignalSet();
    return ::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC);
}

long monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 2 s and 345,678,901 ns give 2345.
    return now.tv_sec * 1000L + now.tv_nsec / 1'000'000L;
}

void markEnding() {
    long unset = -1;
    // Stores only while the value is still -1, so a handler that interrupts this call cannot have
    // its moment overwritten.
    endingSince.compare_exchange_strong(unset, monotonicMs());
}

long endingSinceMs() { return endingSince.load(); }

}  // namespace platform::host
