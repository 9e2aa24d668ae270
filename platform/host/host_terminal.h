// A terminal on the host: the user's terminal, its modes never changed.
//
// The program sends its own system's control bytes. On an ANSI terminal
// they are rendered
//   ESC H  ->  CSI H   the cursor home
//   ESC I  ->  CSI J   clear to the end of the screen
//   ESC o  ->  CSI 7m  the footer line follows, in reverse video
// and every other byte passes unchanged (no process name holds a control
// byte by then). A line is followed by CSI K, so that a shorter line leaves
// nothing of the previous screen on its row, and by CSI 0m when it was
// shown in reverse. Its line end (CR LF) is held back until the next line,
// so that a full screen does not scroll; a control sequence that begins with
// ESC H, which moves the cursor home anyway, drops it, and the stop writes
// it out, with the attributes reset, so that the shell's prompt starts on a
// fresh line of a clean terminal.
//
// A terminal whose type says that it has no such sequences (TERM unset,
// empty or "dumb") gets plain lines: the control bytes are dropped, and
// ESC H, which begins a screen, becomes a blank line.
//
// Screens fit the window. The program asks the window's size before each
// screen; from then on every line is cut at the window's width, so that a
// line never wraps.
//
// Writes go through a non-blocking open of the terminal of its own (the
// descriptor's flags are shared with the shell and stay as they are). A
// line waits as long as the terminal does not take it (Ctrl-S, a slow link),
// but once the program is ending (a Break or a stop signal is waiting, or
// the Break key has been given back) it waits at most a quarter of a
// second, and the stop's own bytes do not wait at all: no ending hangs on a
// terminal that stopped reading.
#pragma once

#include "platform/host/host_signals.h"
#include "platform/system.h"

#include <csignal>
#include <sys/ioctl.h>

namespace platform::host {

enum class TerminalKind { ANSI, PLAIN };

// The kind that the terminal type names (the value of TERM, null if unset).
TerminalKind terminalKindOf(const char *type);

class TerminalFile final : public File {
public:
    TerminalFile(int fd, bool ownsFd, TerminalKind kind = TerminalKind::ANSI);
    ~TerminalFile() override;
    TerminalFile(const TerminalFile &) = delete;
    TerminalFile &operator=(const TerminalFile &) = delete;

    FileTypeInfo typeInfo() const override { return {DEVICE_TERMINAL, 0, 0, 0, 0}; }
    int16_t writeLine(const char *bytes, int16_t count) override;
    int16_t writeControl(const char *bytes, int16_t count) override;
    int16_t writePart(const char *bytes, int16_t count, bool last) override;
    // 11: own the Break key (1) or give it back (0); 12: accepted.
    int16_t setMode(int16_t function, int16_t parameter1, int16_t parameter2) override;
    // The window's lines (less the blank line that begins a plain screen)
    // and columns, 0 when unknown; resized when they differ from the last
    // answer.
    int16_t windowSize(int16_t &lines, int16_t &columns, bool &resized) override;
    int16_t atStop() override;
    const char *reason() const override;

private:
    class Output;
    // How long a write may wait for the terminal to take its bytes.
    enum class Patience { WAIT, ENDING, NONE };

    Patience patience() const { return ending_ ? Patience::ENDING : Patience::WAIT; }
    // Writes all bytes; returns 0 or the errno of the failure (EAGAIN when
    // the terminal did not take them in time).
    int send(const char *bytes, size_t count, Patience patience) const;
    bool awaitRoom(int fd, Patience patience, long &deadline) const;

    int fd_;
    bool ownsFd_;
    int writeFd_ = -1;      // the non-blocking open; -1: fd_ itself
    int endingFd_ = -1;     // polled, never read: a Break or stop signal waiting
    TerminalKind kind_;
    bool ending_ = false;
    int lastErrno_ = 0;
    bool sizeAsked_ = false;
    winsize window_{};
    int cutColumns_ = 0;          // 0: lines are not cut
    bool atScreenStart_ = false;  // plain: this screen's blank line is out
    // Read by the stop by signal: what the terminal is owed to be left clean.
    volatile sig_atomic_t lineEndOwed_ = 0;
    volatile sig_atomic_t reverseOn_ = 0;
    StopSignalsHeldAcross lineHeld_;  // from a line's first part to its end
};

}  // namespace platform::host
