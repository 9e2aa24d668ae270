#include "platform/host/replay_terminal.h"

#include "platform/common/file_errors.h"
#include "platform/host/long_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr std::string_view CLEAR_SCREEN = "\x1bH\x1bI";
constexpr std::string_view FOOTER_MARK = "\x1bo";
constexpr std::string_view ENTER_ALTERNATE = "\x1b[?1049h\x1b[H\x1b[J";
constexpr std::string_view LEAVE_ALTERNATE = "\x1b[?1049l";
constexpr std::string_view REVERSE = "\x1b[7m";
constexpr std::string_view ERASE_ROW_PLAIN = "\x1b[K\x1b[0m";
constexpr std::string_view PROMPT = "Go to (hh:mm[:ss] or YYYY-MM-DD hh:mm[:ss]): ";
constexpr std::string_view PLACE_GAP = "  ";

// A line of the program's: its bytes kept whole, into a buffer of its own.
struct LineBuilder {
    char *bytes;
    int room;
    int used = 0;

    void put(std::string_view text) {
        const int taken = std::min(room - used, static_cast<int>(text.size()));
        std::memcpy(bytes + used, text.data(), static_cast<size_t>(taken));
        used += taken;
    }
    void blanks(int count) {
        while (count-- > 0 && used < room) bytes[used++] = ' ';
    }
};

}  // namespace

ReplayTerminal::ReplayTerminal(std::unique_ptr<File> terminal, int fd, TerminalKind kind)
    : terminal_(std::move(terminal)), fd_(fd), kind_(kind) {}

ReplayTerminal::~ReplayTerminal() {
    if (onAlternateScreen_) leaveScreen();
    modes_.giveBack();
    if (signalsFd_ >= 0) {
        ::close(signalsFd_);
        pthread_sigmask(SIG_SETMASK, &maskBefore_, nullptr);
    }
    ::close(fd_);
}

void ReplayTerminal::enterScreen() {
    if (kind_ != TerminalKind::ANSI) return;
    send(ENTER_ALTERNATE);
    onAlternateScreen_ = 1;
}

void ReplayTerminal::leaveScreen() {
    if (!onAlternateScreen_) return;
    send(LEAVE_ALTERNATE, true);
    onAlternateScreen_ = 0;
}

int16_t ReplayTerminal::writeControl(const char *bytes, int16_t count) {
    if (!decided_) {
        decided_ = true;
        const std::string_view control(bytes, count > 0 ? static_cast<size_t>(count) : 0);
        // A cycle's first screen begins with a cleared screen; a listing
        // sends no control at all.
        if (control.substr(0, CLEAR_SCREEN.size()) == CLEAR_SCREEN && beginStepping()) {
            stepping_ = true;
            shown_ = false;
        }
    }
    if (!shown_) return FERR_OK;
    return terminal_->writeControl(bytes, count);
}

int16_t ReplayTerminal::writeLine(const char *bytes, int16_t count) {
    decided_ = true;
    if (!shown_) return FERR_OK;
    const std::string_view line(bytes, count > 0 ? static_cast<size_t>(count) : 0);
    if (!stepping_ || line.size() <= FOOTER_MARK.size() ||
        line.substr(0, FOOTER_MARK.size()) != FOOTER_MARK)
        return terminal_->writeLine(bytes, count);

    // The footer, and where the screen stands at its end: the window's
    // width less its last column (where a terminal would wait to wrap),
    // the footer's text cut where both do not fit.
    const std::string_view text = line.substr(FOOTER_MARK.size());
    const std::string_view place(place_, static_cast<size_t>(placeLength_));
    LineBuilder footer{footer_, LINE_BYTES};
    if (columns_ <= 0) {
        footer.put(text);
        footer.put(PLACE_GAP);
        footer.put(place);
    } else {
        const int width = columns_ - 1;
        const int textRoom =
            std::max(0, width - static_cast<int>(place.size() + PLACE_GAP.size()));
        footer.put(text.substr(0, static_cast<size_t>(textRoom)));
        footer.blanks(width - footer.used - static_cast<int>(place.size()));
        footer.put(place.substr(0, static_cast<size_t>(std::max(0, width - footer.used))));
    }
    footerLength_ = footer.used;
    footerShown_ = true;
    char marked[LINE_BYTES + 2];
    std::memcpy(marked, FOOTER_MARK.data(), FOOTER_MARK.size());
    std::memcpy(marked + FOOTER_MARK.size(), footer_, static_cast<size_t>(footerLength_));
    return terminal_->writeLine(marked,
                                static_cast<int16_t>(footerLength_ + FOOTER_MARK.size()));
}

int16_t ReplayTerminal::writePart(const char *bytes, int16_t count, bool last) {
    decided_ = true;
    if (!shown_) return FERR_OK;
    return terminal_->writePart(bytes, count, last);
}

int16_t ReplayTerminal::windowSize(int16_t &lines, int16_t &columns, bool &resized) {
    const int16_t error = terminal_->windowSize(lines, columns, resized);
    columns_ = columns;
    if (!stepping_) return error;
    // A resize seen by a screen that is held back is told to the next one
    // shown, which then starts from a cleared screen.
    resizeOwed_ = resizeOwed_ || resized;
    resized = shown_ && resizeOwed_;
    if (resized) resizeOwed_ = false;
    return error;
}

int16_t ReplayTerminal::atStop() {
    const int16_t error = terminal_->atStop();
    leaveScreen();
    modes_.giveBack();
    return error;
}

void ReplayTerminal::setPlace(std::string_view place) {
    placeLength_ = static_cast<int>(std::min(place.size(), sizeof place_));
    std::memcpy(place_, place.data(), static_cast<size_t>(placeLength_));
}

void ReplayTerminal::send(std::string_view bytes, bool now) {
    // A terminal that takes nothing (Ctrl-S) is waited for, unless a signal
    // (Ctrl-C, a stop) waits to be read; what it did not take is dropped.
    writeWhole(fd_, bytes.data(), bytes.size(), false, [&](int fd) {
        if (now) return EAGAIN;
        pollfd ready[2] = {{fd, POLLOUT, 0}, {signalsFd_, POLLIN, 0}};
        if (::poll(ready, signalsFd_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return errno;
        return (ready[1].revents & POLLIN) != 0 ? EAGAIN : 0;
    });
}

void ReplayTerminal::rewriteFooter(std::string_view text) {
    const size_t width = columns_ > 0 ? static_cast<size_t>(columns_ - 1) : text.size();
    text = text.substr(0, width);
    if (kind_ == TerminalKind::PLAIN) {
        send("\r\n");
        send(text);
        return;
    }
    // The footer's row, where the cursor waits after the footer: the line
    // end that would follow it is held back until the next screen.
    char line[LINE_BYTES + 16];
    LineBuilder out{line, sizeof line};
    out.put("\r");
    out.put(REVERSE);
    out.put(text);
    out.put(ERASE_ROW_PLAIN);
    send({line, static_cast<size_t>(out.used)});
}

void ReplayTerminal::showPrompt() {
    char line[LINE_BYTES];
    LineBuilder out{line, sizeof line};
    out.put(PROMPT);
    out.put({typed_, static_cast<size_t>(typedLength_)});
    // The end of what is typed stays in sight in a narrow window.
    std::string_view text(line, static_cast<size_t>(out.used));
    const size_t width = columns_ > 1 ? static_cast<size_t>(columns_ - 1) : text.size();
    if (text.size() > width) text.remove_prefix(text.size() - width);
    rewriteFooter(text);
}

void ReplayTerminal::note(std::string_view text) {
    noteShown_ = true;
    rewriteFooter(text);
}

std::unique_ptr<File> replayFileFor(const FileName &name, std::unique_ptr<File> opened,
                                    ReplayScreen *&screen) {
    screen = nullptr;
    if (!opened || dynamic_cast<TerminalFile *>(opened.get()) == nullptr) return opened;
    // A descriptor of the terminal's own, for the keys, the modes and this
    // file's bytes: reading needs one opened for reading too.
    const int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int fd = name.standardOutput ? ::open("/proc/self/fd/1", flags)
                                       : openAnyPath(std::string(name.text), flags);
    if (fd < 0) return opened;
    if (::isatty(fd) != 1) {
        ::close(fd);
        return opened;
    }
    auto terminal = std::make_unique<ReplayTerminal>(std::move(opened), fd,
                                                     terminalKindOf(std::getenv("TERM")));
    screen = terminal.get();
    return terminal;
}

}  // namespace platform::host
