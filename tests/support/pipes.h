// Reading what a child process writes to its two pipes.
#pragma once

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

// Reads both pipes until both are closed (a descriptor of -1 is none), and
// closes them.
inline void drainPipes(int outFd, int errFd, std::string &out, std::string &err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string *into[2] = {&out, &err};
    char buffer[65536];
    for (;;) {
        if (fds[0].fd < 0 && fds[1].fd < 0) return;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
}
