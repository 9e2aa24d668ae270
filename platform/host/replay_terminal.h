// The host's terminal as a replay of a recorded cycle uses it: one interval
// at a time, a key for the next screen.
//
// It stands in front of the terminal file that the OUT name opened, and
// passes the program's bytes on to it, until the program clears the screen
// for its first cycle screen. From there, where keys can be read:
//   - the terminal leaves canonical mode and echo (see keyboard_modes.h)
//     and, where it can draw (not TERM unset, empty or "dumb"), switches to
//     its alternate screen, so that the shell's screen is back at the end;
//   - a screen is shown only when the replay asks for it, every other one
//     (a pass that only prepares the next) held back;
//   - a shown screen's footer ends with where it stands, fitted into the
//     window's width with the footer's own text;
//   - Ctrl-C is a request to end, read from a signalfd as the keys are;
//     Ctrl-Z gives the terminal back before the job stops, and takes it
//     again when it goes on; a window resized shows the screen again;
//   - every ending gives the terminal back: the program's stop and a stop
//     by signal (atStop), a terminal that hangs up (as SIGHUP ends it),
//     a failed write (the program stops).
#pragma once

#include "platform/common/replay_view.h"
#include "platform/host/keyboard_modes.h"
#include "platform/host/replay_keys.h"
#include "platform/host/host_terminal.h"
#include "platform/system.h"

#include <csignal>
#include <memory>

namespace platform::host {

class ReplayTerminal final : public File, public ReplayScreen {
public:
    // terminal: what the OUT name opened; fd: a descriptor of the same
    // terminal, read and written, that this one owns.
    ReplayTerminal(std::unique_ptr<File> terminal, int fd, TerminalKind kind);
    ~ReplayTerminal() override;
    ReplayTerminal(const ReplayTerminal &) = delete;
    ReplayTerminal &operator=(const ReplayTerminal &) = delete;

    // --- File ----------------------------------------------------------
    FileTypeInfo typeInfo() const override { return terminal_->typeInfo(); }
    int16_t writeLine(const char *bytes, int16_t count) override;
    int16_t writeControl(const char *bytes, int16_t count) override;
    int16_t writePart(const char *bytes, int16_t count, bool last) override;
    int16_t setMode(int16_t function, int16_t parameter1, int16_t parameter2) override {
        return terminal_->setMode(function, parameter1, parameter2);
    }
    int16_t windowSize(int16_t &lines, int16_t &columns, bool &resized) override;
    int16_t flush() override { return terminal_->flush(); }
    int16_t atStop() override;
    const char *reason() const override { return terminal_->reason(); }
    bool failureReportedAtStop() const override { return terminal_->failureReportedAtStop(); }

    // --- ReplayScreen --------------------------------------------------
    bool stepping() const override { return stepping_; }
    void showScreens(bool shown) override { shown_ = shown; }
    void setPlace(std::string_view place) override;
    StepAsk awaitRequest() override;
    void note(std::string_view text) override;

private:
    static constexpr int LINE_BYTES = 1024;

    // At the first cycle screen: takes the terminal. False when keys
    // cannot be read from it: the run then goes on as any other.
    bool beginStepping();
    void enterScreen();  // the alternate screen, cleared
    void leaveScreen();  // async-signal-safe
    // Ctrl-Z: the terminal given back, the job stopped; on again.
    void suspend();
    // The terminal has hung up: SIGHUP raised, so that the run ends as the
    // kernel's would end it, whichever of the two comes first.
    void endAsHangUp();
    // Reads the signals that wait; sets the flags below.
    void collectSignals();
    // What a decoded key asks for; false while the request is not complete.
    bool keyRequest(Key key, StepAsk &ask);

    // The footer line's text: own (the footer, fitted with the place), the
    // time prompt with what is typed, or a note.
    void rewriteFooter(std::string_view text);
    void showPrompt();
    // Bytes of this file's own (modes, prompt): waits for room, but gives
    // up when a signal waits to be read. now: not at all (a stop).
    void send(std::string_view bytes, bool now = false);

    std::unique_ptr<File> terminal_;
    int fd_;
    TerminalKind kind_;
    bool decided_ = false;  // the first write has been seen
    bool stepping_ = false;
    bool shown_ = true;
    int signalsFd_ = -1;
    bool stopsTaken_ = false;  // Ctrl-Z is handled here
    sigset_t maskBefore_{};
    KeyboardModes modes_;
    volatile sig_atomic_t onAlternateScreen_ = 0;

    KeyDecoder decoder_;
    char unread_[64] = {};  // keys read and not yet taken
    int unreadAt_ = 0;
    int unreadCount_ = 0;
    bool interrupted_ = false;
    bool stopAsked_ = false;
    bool continued_ = false;
    bool resized_ = false;
    bool hungUp_ = false;

    int columns_ = 0;
    bool resizeOwed_ = false;  // a resize seen while screens were held back
    char place_[64] = {};
    int placeLength_ = 0;
    char footer_[LINE_BYTES] = {};  // the last shown footer's text, fitted
    int footerLength_ = 0;
    bool footerShown_ = false;
    bool prompting_ = false;
    bool noteShown_ = false;
    char typed_[StepAsk::TIME_BYTES] = {};
    int typedLength_ = 0;
};

// The file that a replay gives the program for an OUT name: a ReplayTerminal
// in front of opened where that is a terminal of the host, with screen set
// to it; opened itself otherwise, with screen null.
std::unique_ptr<File> replayFileFor(const FileName &name, std::unique_ptr<File> opened,
                                    ReplayScreen *&screen);

}  // namespace platform::host
