/*
 * Starts the real binary in a forked child and gathers its output and how it ended into one
 * ProgramRun. One path gives the child pipes and reads them to the end; the other gives it a
 * pseudo-terminal, lets a callback drive the session, then keeps reading until the child exits or
 * is killed. Both build their arguments and decode the wait status through the same two helpers.
 */
#include "program_run.h"

#include "../support/pipes.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The pointers borrow from the static binary name and from arguments, so arguments must outlive
// the result. The closing null is what execv takes as the end of the list.
std::vector<char *> argumentVector(const std::vector<std::string> &arguments) {
    static std::string binary = MIRADOR_BINARY;
    std::vector<char *> argv{binary.data()};
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A wait interrupted by a signal is retried. Exit code 2 gives exitStatus 2 and signal 0; a kill
// by SIGKILL leaves exitStatus at -1 and sets signal to 9.
void collectStatus(pid_t pid, ProgramRun &run) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
}

}  // namespace

// An exitStatus of 127 can mean that execv failed.
ProgramRun runMirador(const std::vector<std::string> &arguments, const RunOptions &options) {
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) std::abort();
    std::vector<char *> argv = argumentVector(arguments);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(outPipe[0]), ::close(outPipe[1]), ::close(errPipe[0]), ::close(errPipe[1]);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        if (options.closeStandardOutput) ::close(STDOUT_FILENO);
        // putenv keeps the pointer itself, which stays valid in the child's own copy of memory
        // until execv.
        for (const std::string &entry : options.environment) ::putenv(const_cast<char *>(entry.c_str()));
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ProgramRun run;
    // Output is collected before the wait, since a child blocked on a full pipe would never exit.
    drainPipes(outPipe[0], errPipe[0], run.out, run.err);
    collectStatus(pid, run);
    return run;
}

bool TerminalSession::waitFor(const std::string &text, int timeoutMilliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    char buffer[4096];
    // Text received earlier counts too, so waiting for a repeat needs count.
    while (received.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{master, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) return received.find(text) != std::string::npos;
        received.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

size_t TerminalSession::count(const std::string &text) const {
    size_t found = 0;
    // Moving on by one byte counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = received.find(text); at != std::string::npos; at = received.find(text, at + 1))
        ++found;
    return found;
}

ProgramRun runOnTerminal(const std::vector<std::string> &arguments,
                         const std::function<void(TerminalSession &)> &drive) {
    int errPipe[2];
    if (::pipe(errPipe) != 0) std::abort();
    winsize size{24, 80, 0, 0};
    int master = -1;
    std::vector<char *> argv = argumentVector(arguments);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]), ::close(errPipe[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    TerminalSession session;
    session.master = master;
    session.pid = pid;
    drive(session);
    // Reads on until the program has gone; one that does not end is killed.
    ProgramRun run;
    // The 20 seconds start only after drive returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            collectStatus(pid, run);
            break;
        }
        // The zero byte serves as text not expected in the output, so this call just reads for up
        // to 50 ms and keeps the child from blocking on a full terminal.
        session.waitFor(std::string(1, '\0'), 50);
    }
    // Picks up what the child wrote just before it ended, while the master is still open.
    session.waitFor(std::string(1, '\0'), 50);
    ::close(master);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
        run.err.append(buffer, static_cast<size_t>(n));
    ::close(errPipe[0]);
    run.out = session.received;
    return run;
}
