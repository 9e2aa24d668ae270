// Starting the real mirador binary as a user would, under the conditions a
// test sets up (any descriptor as standard output, a file size limit,
// another user, a Hangup that is ignored, extra environment, or a
// pseudo-terminal), and collecting what it wrote. Every process started
// here is waited for, and killed (by its own id) only when it does not end.
#pragma once

#include "test_files.h"

#include <concepts>
#include <initializer_list>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

inline constexpr uid_t NOBODY_ID = 65534;

// A path under which NOBODY_ID may read and run the file at path: path
// itself where every folder on its way lets others pass, otherwise a copy
// in a folder of /tmp that they may enter (a checkout or a build under a
// private folder, as a fresh clone in a folder of mktemp's). The copies are
// removed when the test program ends.
std::string reachableByOtherUsers(const std::string &path);

// How to start the program: its arguments, and the conditions of the run.
// Launch{{"BY", "CPUBUSY"}} and a vector of arguments both make one.
struct Launch {
    Launch(std::vector<std::string> arguments = {}) : arguments(std::move(arguments)) {}

    std::vector<std::string> arguments;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE, with SIGXFSZ ignored
    rlim_t memoryLimit = RLIM_INFINITY;    // RLIMIT_AS, bytes of address space
    rlim_t openFileLimit = RLIM_INFINITY;  // RLIMIT_NOFILE
    // A program that runs mirador with its arguments after its own (for
    // example {"/usr/bin/unshare", "--pid", "--fork"}); empty: none.
    std::vector<std::string> wrapper;
    bool otherUser = false;                // run as NOBODY_ID
    bool ignoreHangup = false;             // SIGHUP ignored, as under nohup
    bool ignorePipeSignal = false;         // SIGPIPE ignored and blocked by the parent
    bool closeStandardOutput = false;      // for runMirador: no standard output at all
    // Extra NAME=VALUE entries; a NAME alone removes the variable. On a
    // pseudo-terminal TERM is xterm unless an entry names it.
    std::vector<std::string> environment;
    unsigned short terminalLines = 24;  // the pseudo-terminal's window
    unsigned short terminalColumns = 80;
    bool terminalHeld = false;  // its output stopped (Ctrl-S) before the program starts
    // The program's session has the pseudo-terminal as its controlling
    // terminal: the kernel signals it (SIGHUP at a hang-up, Ctrl-C, Ctrl-Z).
    bool controllingTerminal = true;
};

struct ProgramRun {
    bool ended = false;   // false: it had to be killed
    int exitStatus = -1;  // -1 when it ended by a signal
    int signal = 0;
    std::string out;      // standard output (or what the terminal received)
    std::string err;      // standard error
};

// Starts mirador with the given descriptors as its standard input, output
// and error (-1: closed).
pid_t startMirador(const Launch &launch, int in, int out, int err);

// Waits at most seconds for pid to end; kills it after that.
ProgramRun waitForEnd(pid_t pid, int seconds);

// One word of a command line: a string literal or a string. Only these, so
// that a pair of literals in braces is never taken for a range of bytes.
struct Word {
    template <typename Text>
        requires std::convertible_to<const Text &, std::string>
    Word(const Text &text) : text(text) {}
    std::string text;
};

// Standard output and standard error are pipes (unless closeStandardOutput),
// standard input /dev/null.
ProgramRun runMirador(const Launch &launch);
// The same with the arguments alone: runMirador({"--system", path}).
ProgramRun runMirador(std::initializer_list<Word> arguments);
// Standard output is the given descriptor; standard error is collected.
ProgramRun runMiradorTo(const Launch &launch, int out);

// mirador on a new pseudo-terminal, which is its controlling terminal and its
// standard input and output; standard error is a pipe. The run keeps a
// descriptor of the terminal itself, so that its modes can still be read
// once the program has ended.
class TerminalRun {
public:
    explicit TerminalRun(const Launch &launch);
    ~TerminalRun();
    TerminalRun(const TerminalRun &) = delete;
    TerminalRun &operator=(const TerminalRun &) = delete;

    // Reads until what was received holds text at least times times.
    bool waitFor(const std::string &text, size_t times, int seconds);
    void readFor(int seconds);  // keeps reading, so that the program never blocks
    void type(char key);        // as if typed on the terminal (3: Ctrl-C)
    void hangUp();              // closes the terminal's master side
    void resize(unsigned short lines, unsigned short columns);  // the window
    void signal(int number);
    // Waits for the end, then reads what is left of the output. Unless
    // told not to, it reads while it waits, so that the program never
    // blocks on its terminal.
    ProgramRun finish(int seconds, bool readWhileWaiting = true);

    termios modes() const;
    const termios &modesAtStart() const { return modesAtStart_; }
    const std::string &received() const { return received_; }
    pid_t pid() const { return pid_; }

private:
    void readAvailable(int milliseconds);

    int master_ = -1;
    int slave_ = -1;
    int errPipe_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    termios modesAtStart_{};
    std::string received_;
};

size_t occurrences(const std::string &text, const std::string &piece);
