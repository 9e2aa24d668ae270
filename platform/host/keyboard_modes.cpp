#include "platform/host/keyboard_modes.h"

#include <cerrno>
#include <pthread.h>
#include <unistd.h>

namespace platform::host {

namespace {

// tcsetattr from a background process group raises SIGTTOU, which would
// stop the program, unless the signal is blocked: then the change is made.
int setModes(int fd, const termios &modes) {
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    int result;
    do {
        result = ::tcsetattr(fd, TCSANOW, &modes);
    } while (result != 0 && errno == EINTR);
    // The caller's mask returns as it was, so a SIGTTOU it had blocked stays blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// Whether the job of this process has fd's terminal: only then are its
// modes the job's to take. A job in the background would take those of the
// shell's line editor, which holds the terminal then, and give them back at
// its end. A terminal that is not this process's controlling terminal has
// no jobs to share it with.
bool inForeground(int fd) {
    const pid_t group = ::tcgetpgrp(fd);
    return group < 0 || group == ::getpgrp();
}

}  // namespace

termios singleKeyModes(const termios &mode) {
    termios single = mode;
    single.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    single.c_cc[VMIN] = 1;
    single.c_cc[VTIME] = 0;
    return single;
}

bool KeyboardModes::take(int fd) {
    if (taken_) return true;
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    if (!inForeground(fd)) {
        fd_ = fd;  // taken at the SIGCONT of the fg that gives the job the terminal
        return true;
    }
    if (setModes(fd, singleKeyModes(now)) != 0) return false;
    fd_ = fd;
    saved_ = now;
    taken_ = 1;
    return true;
}

void KeyboardModes::giveBack() {
    if (!taken_) return;
    setModes(fd_, saved_);
    taken_ = 0;
}

void KeyboardModes::takeAgain() {
    if (fd_ < 0) return;
    giveBack();
    if (!inForeground(fd_)) return;  // continued in the background (bg)
    termios now{};
    if (::tcgetattr(fd_, &now) != 0) return;
    if (setModes(fd_, singleKeyModes(now)) != 0) return;
    saved_ = now;
    taken_ = 1;
}

}  // namespace platform::host
