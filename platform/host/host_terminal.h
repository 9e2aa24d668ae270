// A terminal on the host: the user's ANSI terminal, its modes never changed.
//
// The program sends its own system's control bytes; they are rendered here:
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
#pragma once

#include "platform/host/host_signals.h"
#include "platform/system.h"

#include <csignal>

namespace platform::host {

class TerminalFile final : public File {
public:
    TerminalFile(int fd, bool ownsFd);
    ~TerminalFile() override;

    FileTypeInfo typeInfo() const override { return {DEVICE_TERMINAL, 0, 0, 0, 0}; }
    int16_t writeLine(const char *bytes, int16_t count) override;
    int16_t writeControl(const char *bytes, int16_t count) override;
    int16_t writePart(const char *bytes, int16_t count, bool last) override;
    // 11: own the Break key (1) or give it back (0); 12: accepted.
    int16_t setMode(int16_t function, int16_t parameter1, int16_t parameter2) override;
    void atStop() override;
    std::string describe() const override;

private:
    class Output;

    int fd_;
    bool ownsFd_;
    int lastErrno_ = 0;
    // Read by the stop by signal: what the terminal is owed to be left clean.
    volatile sig_atomic_t lineEndOwed_ = 0;
    volatile sig_atomic_t reverseOn_ = 0;
    StopSignalsHeldAcross lineHeld_;  // from a line's first part to its end
};

}  // namespace platform::host
