/*
 * Fills closed descriptors 0 to 2 and restores SIGPIPE in one pass; standardOutputWasClosed
 * repeats what that pass recorded.
 */
#include "platform/common/standard_files.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

namespace platform {

namespace {

bool outputClosed = false;

bool isClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Lower descriptors are open by now, so the open takes fd itself.
void fillWithNull(int fd) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || null == fd) return;
    ::dup2(null, fd);
    ::close(null);
}

}  // namespace

void prepareStandardFiles() {
    // Asked before the loop, which makes descriptor 1 look open.
    outputClosed = isClosed(STDOUT_FILENO);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (isClosed(fd)) fillWithNull(fd);

    // Both steps are needed: a default disposition does nothing while the signal stays blocked,
    // and the write would fail with EPIPE instead.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGPIPE, &byDefault, nullptr);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipeSignal, nullptr);
}

bool standardOutputWasClosed() { return outputClosed; }

}  // namespace platform
