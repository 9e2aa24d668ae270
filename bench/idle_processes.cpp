// Starts idle processes, so that a process lister can be measured on a
// system with more of them:
//
//   idle_processes COUNT
//
// Forks COUNT children that sleep until they are killed, prints their PIDs
// on standard output, one a line, followed by a line "ready", and then
// reaps them as they end; it exits when the last one has ended. Whoever
// started it ends the children by their PIDs. A child also ends when this
// process does, so none outlives a benchmark that failed.
//
// Linked statically: each child is a copy of a few pages.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    const long count = argc == 2 ? std::strtol(argv[1], nullptr, 10) : -1;
    if (count < 0 || count > 100000) {
        std::fputs("usage: idle_processes COUNT\n", stderr);
        return 2;
    }
    const pid_t parent = ::getpid();
    long started = 0;
    for (; started < count; ++started) {
        const pid_t child = ::fork();
        if (child < 0) break;
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            for (;;) ::pause();
        }
        std::printf("%d\n", static_cast<int>(child));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (long ended = 0; ended < started;) {
        if (::wait(nullptr) > 0)
            ++ended;
        else if (errno != EINTR)
            break;
    }
    return started == count ? 0 : 1;
}
