// Runs one command as a whole process and prints what it cost:
//
//   measure OUT COMMAND [ARGUMENT ...]
//
// The command's standard output goes to the file OUT (e.g. /dev/null),
// its standard input is /dev/null. One line is printed when it has ended:
//
//   <processor microseconds> <peak resident kilobytes> <exit status>
//
// Processor time is user plus system time of the child alone, from
// wait4(2). The peak resident size of a process counts the memory of the
// process it was forked from up to its exec, so this launcher is linked
// statically and kept small: its own few pages stay below any command's.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: measure OUT COMMAND [ARGUMENT ...]\n", stderr);
        return 2;
    }
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
        const int out = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (out < 0 || in < 0) ::_exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(in, STDIN_FILENO);
        ::execv(argv[2], argv + 2);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) return 1;
    const long long micros =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
        usage.ru_stime.tv_usec;
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%lld %ld %d\n", micros, usage.ru_maxrss, exitStatus);
    return 0;
}
