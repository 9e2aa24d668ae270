/*
 * Starts the mirador binary in a forked child under the limits, signals, user and descriptors that
 * a Launch describes, and collects its output and how it ended. Strings and pointer arrays are
 * built by commandOf before the fork, so that the child only arranges descriptors and goes through
 * execMirador to execve. Runs on pipes go through runWith, which drains the output before it waits
 * for the process. TerminalRun instead keeps a pseudo-terminal open, so that a test can read, type
 * and signal between start and finish. Either way a child that outlives its deadline is killed and
 * reported with ended false.
 */
#include "program_run.h"

#include "pipes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The command line and environment of a run, made before the fork, so that
// the child only has to exec them.
struct Command {
    // envp points into these strings. Moving a Command keeps the pointers valid, since the vector
    // hands over its elements in place; a copy's envp would still point into the original.
    std::vector<std::string> entries;  // the environment's own entries
    // Points into the Launch and into statics of commandOf, so the Launch must outlive the
    // Command.
    std::vector<char *> argv;
    std::vector<char *> envp;
};

// The name of a NAME=VALUE entry, or the entry itself when it is a NAME alone.
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// extra: entries added to the launch's own, where the launch names none of
// their variables.
Command commandOf(const Launch &launch, const std::vector<std::string> &extra = {}) {
    static std::string binary = MIRADOR_BINARY;
    static std::string binaryForOthers;
    if (launch.otherUser && binaryForOthers.empty()) binaryForOthers = reachableByOtherUsers(binary);
    Command command;
    std::vector<std::string> &entries = command.entries;
    entries = launch.environment;
    // Compared with the launch's own entries, bare names included: a launch that lists "TERM"
    // alone keeps "TERM=xterm" out, and the variable ends up unset.
    for (const std::string &entry : extra)
        if (std::none_of(launch.environment.begin(), launch.environment.end(),
                         [&](const std::string &own) { return nameOf(own) == nameOf(entry); }))
            entries.push_back(entry);
    // The wrapper comes first because execve runs argv[0]: with {"/usr/bin/unshare", "--pid",
    // "--fork"} the binary becomes argv[3]. execve searches no PATH, so the first word must be a
    // path.
    for (const std::string &word : launch.wrapper)
        command.argv.push_back(const_cast<char *>(word.c_str()));
    command.argv.push_back(launch.otherUser ? binaryForOthers.data() : binary.data());
    for (const std::string &a : launch.arguments)
        command.argv.push_back(const_cast<char *>(a.c_str()));
    command.argv.push_back(nullptr);
    // An entry replaces (or, a name alone, removes) the inherited one of its
    // name.
    const auto replaced = [&](std::string_view inherited) {
        return std::any_of(entries.begin(), entries.end(), [&](const std::string &entry) {
            return nameOf(entry) == nameOf(inherited);
        });
    };
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (!replaced(*entry)) command.envp.push_back(*entry);
    // Pointers are taken only now that entries has stopped growing; a later push_back could move
    // the strings away from under them.
    for (std::string &entry : entries)
        if (entry.find('=') != std::string::npos) command.envp.push_back(entry.data());
    command.envp.push_back(nullptr);
    return command;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void execMirador(const Launch &launch, const Command &command) {
    // RLIM_INFINITY leaves the inherited limit alone. With SIGXFSZ ignored, which lasts across
    // exec, a write beyond the limit fails with an error instead of killing the program.
    if (launch.fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (launch.memoryLimit != RLIM_INFINITY) {
        const rlimit limit{launch.memoryLimit, launch.memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    if (launch.openFileLimit != RLIM_INFINITY) {
        const rlimit limit{launch.openFileLimit, launch.openFileLimit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (launch.ignoreHangup) ::signal(SIGHUP, SIG_IGN);
    // Both the ignored signal and the blocked mask survive execve, so the program starts with
    // them.
    if (launch.ignorePipeSignal) {
        ::signal(SIGPIPE, SIG_IGN);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::sigprocmask(SIG_BLOCK, &pipeSignal, nullptr);
    }
    // setuid comes last, because it gives up the privilege the other two calls need. Status 126
    // tells a failed change of user from 127, a failed exec.
    if (launch.otherUser) {
        const gid_t group = NOBODY_ID;
        if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(NOBODY_ID) != 0)
            ::_exit(126);
    }
    ::execve(command.argv[0], command.argv.data(), command.envp.data());
    ::_exit(127);
}

// Returns at end of file or on an error other than EINTR, so it blocks until every write end of a
// pipe is closed.
void readAll(int fd, std::string &into) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return;
    }
}

// Expects an absolute path. For /tmp/a/x it checks /tmp/a, /tmp and / for the others' execute bit,
// then x itself.
bool othersMayPass(const std::filesystem::path &path) {
    struct stat status {};
    for (std::filesystem::path folder = path.parent_path(); !folder.empty();
         folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
        // The parent of / is / itself, so the test for an empty folder would not end this walk.
        if (folder == folder.root_path()) break;
    }
    // Others must be able to read the file, and to run it if its owner can: a regular file of mode
    // 0644 passes, one of 0744 does not.
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IROTH) != 0 &&
           (!S_ISREG(status.st_mode) || (status.st_mode & S_IXUSR) == 0 ||
            (status.st_mode & S_IXOTH) != 0);
}

// The folder of the copies, made on first use and removed with them.
class SharedCopies {
public:
    // Runs when the test program exits. Forked children leave by execve or _exit, which run no
    // static destructors, so they don't remove the folder.
    ~SharedCopies() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    std::string copyOf(const std::filesystem::path &path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto known = copies_.find(path.string());
        // A path is copied once; later changes to the original don't reach the copy.
        if (known != copies_.end()) return known->second;
        if (folder_.empty()) {
            char name[] = "/tmp/mirador-shared-XXXXXX";
            // mkdtemp makes the folder for its owner alone, hence the chmod.
            if (::mkdtemp(name) == nullptr || ::chmod(name, 0755) != 0) return path.string();
            folder_ = name;
        }
        // The number keeps equal file names apart: two files called data become 0-data and 1-data.
        const std::filesystem::path copy =
            folder_ / (std::to_string(copies_.size()) + "-" + path.filename().string());
        std::error_code failed;
        std::filesystem::copy_file(path, copy, failed);
        // The original path is returned but not recorded, so a later call tries again.
        if (failed) return path.string();
        // The owner's execute bit decides whether others may run it too.
        struct stat status {};
        const bool program = ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IXUSR) != 0;
        ::chmod(copy.c_str(), program ? 0755 : 0644);
        return copies_.emplace(path.string(), copy.string()).first->second;
    }

private:
    std::mutex mutex_;
    std::filesystem::path folder_;
    std::map<std::string, std::string> copies_;
};

}  // namespace

std::string reachableByOtherUsers(const std::string &path) {
    if (othersMayPass(std::filesystem::absolute(path))) return path;
    static SharedCopies copies;
    return copies.copyOf(std::filesystem::absolute(path));
}

pid_t startMirador(const Launch &launch, int in, int out, int err) {
    const Command command = commandOf(launch);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    int given[] = {in, out, err};
    // Filled in the order 0, 1, 2, so a given descriptor must not be a lower number already
    // replaced: err = 1 would mean the new standard output.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (given[fd] >= 0) {
            ::dup2(given[fd], fd);
        } else {
            ::close(fd);
        }
    }
    // A pipe end inherited from this or another run would otherwise stay open in the program and
    // could hold back a reader's end of file.
    for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
    execMirador(launch, command);
}

ProgramRun waitForEnd(pid_t pid, int seconds) {
    ProgramRun ended;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            ended.ended = true;
            break;
        }
        // No such child to wait for: the result keeps its defaults, ended false and exitStatus -1.
        if (got < 0 && errno != EINTR) return ended;
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // Collects the killed child, so that no zombie is left and status holds the signal.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) ended.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    return ended;
}

namespace {

// Every run here ends within seconds; this only catches a hang.
constexpr int HANG_SECONDS = 60;

ProgramRun runWith(const Launch &launch, int out, bool collectOut) {
    int outPipe[2] = {-1, -1}, errPipe[2];
    if (::pipe(errPipe) != 0 || (collectOut && ::pipe(outPipe) != 0)) std::abort();
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = startMirador(launch, devNull, collectOut ? outPipe[1] : out, errPipe[1]);
    ::close(devNull);
    ::close(errPipe[1]);
    // The parent's write ends must be closed before reading, or the pipes would not reach end of
    // file when the program ends.
    if (collectOut) ::close(outPipe[1]);
    ProgramRun output;
    // Drained before the wait, since a program that fills an unread pipe blocks and would not end.
    // The hang limit therefore counts only from here.
    drainPipes(collectOut ? outPipe[0] : -1, errPipe[0], output.out, output.err);
    ProgramRun ended = waitForEnd(pid, HANG_SECONDS);
    ended.out = std::move(output.out);
    ended.err = std::move(output.err);
    return ended;
}

}  // namespace

ProgramRun runMirador(const Launch &launch) {
    // With closeStandardOutput nothing is collected and out stays -1, which startMirador turns
    // into a closed descriptor.
    return runWith(launch, -1, !launch.closeStandardOutput);
}

ProgramRun runMirador(std::initializer_list<Word> arguments) {
    std::vector<std::string> words;
    for (const Word &word : arguments) words.push_back(word.text);
    return runMirador(Launch(std::move(words)));
}

ProgramRun runMiradorTo(const Launch &launch, int out) { return runWith(launch, out, false); }

TerminalRun::TerminalRun(const Launch &launch) {
    winsize size{launch.terminalLines, launch.terminalColumns, 0, 0};
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave_, &modesAtStart_);
    // The stop character comes from the modes just read, and is typed before the fork so that
    // output is already held when the program starts.
    if (launch.terminalHeld) type(modesAtStart_.c_cc[VSTOP]);
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) std::abort();
    errPipe_ = errPipe[0];
    const Command command = commandOf(launch, {"TERM=xterm"});
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setsid();
        // Needs the setsid before it: only a session leader can take a controlling terminal.
        if (launch.controllingTerminal) ::ioctl(slave_, TIOCSCTTY, 0);
        ::dup2(slave_, STDIN_FILENO);
        ::dup2(slave_, STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // This also closes the child's copy of the master side; with it open, hangUp would not
        // hang up the terminal.
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) ::close(fd);
        execMirador(launch, command);
    }
    ::close(errPipe[1]);
}

TerminalRun::~TerminalRun() {
    // Zero seconds: a program still running is killed almost at once, so no child outlives the
    // object.
    if (!ended_) finish(0);
    if (master_ >= 0) ::close(master_);
    ::close(slave_);
    ::close(errPipe_);
}

void TerminalRun::readAvailable(int milliseconds) {
    // After hangUp there is nothing to read; sleeping keeps the callers' loops from spinning until
    // their deadlines.
    if (master_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0) return;
    char buffer[65536];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) received_.append(buffer, static_cast<size_t>(got));
}

// Counts in everything received since the start, not since the call: to wait for a second
// appearance, pass times as 2.
bool TerminalRun::waitFor(const std::string &text, size_t times, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (occurrences(received_, text) < times) {
        if (Clock::now() > deadline) return false;
        readAvailable(50);
    }
    return true;
}

void TerminalRun::readFor(int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) readAvailable(50);
}

void TerminalRun::type(char key) {
    // Must not follow hangUp: master_ is then -1, and the failed write aborts.
    if (::write(master_, &key, 1) != 1) std::abort();
}

void TerminalRun::hangUp() {
    ::close(master_);
    master_ = -1;
}

void TerminalRun::resize(unsigned short lines, unsigned short columns) {
    // The kernel stores the new size and sends SIGWINCH to the terminal's foreground process
    // group.
    const winsize size{lines, columns, 0, 0};
    ::ioctl(master_, TIOCSWINSZ, &size);
}

// Meant for before finish: once the child has been waited for, its id may belong to another
// process.
void TerminalRun::signal(int number) { ::kill(pid_, number); }

ProgramRun TerminalRun::finish(int seconds, bool readWhileWaiting) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    ProgramRun ended;
    for (;;) {
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            ended.ended = true;
            break;
        }
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (readWhileWaiting)
            readAvailable(20);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended_ = true;
    if (WIFEXITED(status)) ended.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    if (master_ >= 0) {
        // What the program wrote last is still in the terminal.
        for (size_t before = SIZE_MAX; before != received_.size();) {
            // Stops after a pass that adds nothing: from 100 bytes, one pass may reach 180, and
            // the next stays at 180 and ends the loop. SIZE_MAX makes the first pass certain.
            before = received_.size();
            readAvailable(50);
        }
    }
    readAll(errPipe_, ended.err);
    ended.out = received_;
    return ended;
}

termios TerminalRun::modes() const {
    // Zeroed first, so a failed tcgetattr yields all-zero modes.
    termios now{};
    ::tcgetattr(slave_, &now);
    return now;
}

size_t occurrences(const std::string &text, const std::string &piece) {
    size_t found = 0;
    // Moves on by one byte, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++found;
    return found;
}

