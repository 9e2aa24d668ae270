// Starting the real mirador binary under the conditions a test sets up: any
// descriptor as standard output, a file size limit, another user, a Hangup
// that is ignored, or a pseudo-terminal. Every process started here is
// waited for, and killed (by its own id) only when it does not end.
#pragma once

#include "../support/test_files.h"

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct Launch {
    std::vector<std::string> arguments;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE, with SIGXFSZ ignored
    bool otherUser = false;                // run as NOBODY_ID
    bool ignoreHangup = false;             // SIGHUP ignored, as under nohup
};

inline constexpr uid_t NOBODY_ID = 65534;

struct Ended {
    bool ended = false;   // false: it had to be killed
    int exitStatus = -1;  // -1 when it ended by a signal
    int signal = 0;
    std::string out;      // standard output, when the run collected it
    std::string err;
};

// Starts mirador with the given descriptors as its standard input, output
// and error (-1 for output: closed).
pid_t startMirador(const Launch &launch, int in, int out, int err);

// Waits at most seconds for pid to end; kills it after that.
Ended waitForEnd(pid_t pid, int seconds);

// Standard output and standard error are pipes, standard input /dev/null.
Ended runMirador(const Launch &launch);
// Standard output is the given descriptor; standard error is collected.
Ended runMiradorTo(const Launch &launch, int out);

// mirador on a new pseudo-terminal, which is its controlling terminal and its
// standard input and output; standard error is a pipe. The session keeps a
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
    void type(char key);  // as if typed on the terminal (3: Ctrl-C)
    void hangUp();        // closes the terminal's master side
    void signal(int number);
    // Waits for the end, then reads what is left of the output.
    Ended finish(int seconds);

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
