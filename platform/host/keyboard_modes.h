// The host terminal's modes while a replay reads single keys from it.
//
// Keys come one at a time only with the terminal out of canonical mode and
// without echo. The modes it had are saved when they are taken, and given
// back at every ending: the program's stop, a stop by signal, a stop of the
// job (Ctrl-Z), which takes them again when the job goes on, since the
// shell may have changed them meanwhile. They are taken only while the job
// has the terminal (its process group is the terminal's foreground one): a
// job started in the background (&) takes them at the SIGCONT of the fg
// that gives it the terminal, since until then the shell's line editor
// holds the terminal and its modes. Ctrl-C and Ctrl-Z keep their
// signals. Giving back is async-signal-safe, and works from a background
// process group too (SIGTTOU is held back around it), so that no ending
// leaves the terminal changed or stops instead of ending.
#pragma once

#include <csignal>
#include <termios.h>

namespace platform::host {

class KeyboardModes {
public:
    // Saves fd's modes and sets those for single keys; in the background
    // only notes fd, for takeAgain. False, with nothing changed, when fd is
    // no terminal whose modes can be set.
    bool take(int fd);
    // The saved modes again; nothing when none are taken.
    void giveBack();
    // After the job was stopped or continued: saves what the terminal has
    // now and sets single keys again, where the job has the terminal.
    void takeAgain();
    bool taken() const { return taken_ != 0; }

private:
    int fd_ = -1;
    termios saved_{};
    volatile sig_atomic_t taken_ = 0;
};

// The modes for single keys that take derives from mode: no canonical
// lines, no echo, each read returning at the first byte.
termios singleKeyModes(const termios &mode);

}  // namespace platform::host
