#include "platform/host/host_terminal.h"

#include "platform/common/file_errors.h"
#include "platform/host/slow_writes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr char ESC = '\x1b';
constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view ERASE_ROW = "\x1b[K";
constexpr std::string_view REVERSE = "\x1b[7m";
constexpr std::string_view PLAIN = "\x1b[0m";

// How long an ending program waits for a terminal that takes nothing.
constexpr long ENDING_WAIT_MS = 250;

bool isControl(char code) { return code == 'H' || code == 'I' || code == 'o'; }

}  // namespace

TerminalKind terminalKindOf(const char *type) {
    if (type == nullptr || *type == '\0' || std::strcmp(type, "dumb") == 0)
        return TerminalKind::PLAIN;
    return TerminalKind::ANSI;
}

// Gathers the rendered bytes and writes them in chunks; after a failure it
// writes nothing more.
class TerminalFile::Output {
public:
    Output(TerminalFile &terminal, Patience patience)
        : terminal_(terminal), patience_(patience), width_(terminal.cutColumns_) {}

    void put(std::string_view bytes) {
        for (const char byte : bytes) put(byte);
    }
    void put(char byte) {
        if (used_ == sizeof buffer_) send();
        buffer_[used_++] = byte;
    }

    // Renders the program's bytes of one line or control sequence; what
    // is shown is cut at the width.
    void render(const char *bytes, int16_t count) {
        for (int16_t i = 0; i < count; ++i) {
            if (bytes[i] == ESC && i + 1 < count && isControl(bytes[i + 1])) {
                control(bytes[++i]);
                continue;
            }
            if (full()) continue;
            put(bytes[i]);
            ++shown_;
        }
    }

    // Whether the shown bytes fill the row.
    bool full() const { return width_ > 0 && shown_ >= width_; }

    int16_t finish() {
        send();
        return error_ == 0 ? int16_t{FERR_OK} : fileErrorOf(error_);
    }

private:
    void control(char code) {
        if (terminal_.kind_ == TerminalKind::PLAIN) return;
        if (code == 'o') {
            terminal_.reverseOn_ = 1;
            put(REVERSE);
            return;
        }
        put("\x1b[");
        put(code == 'H' ? 'H' : 'J');
    }

    void send() {
        if (error_ == 0 && used_ > 0) error_ = terminal_.send(buffer_, used_, patience_);
        if (error_ != 0) terminal_.lastErrno_ = error_;
        used_ = 0;
    }

    TerminalFile &terminal_;
    Patience patience_;
    int width_;
    int shown_ = 0;
    int error_ = 0;
    size_t used_ = 0;
    char buffer_[4096];
};

TerminalFile::TerminalFile(int fd, bool ownsFd, TerminalKind kind)
    : fd_(fd), ownsFd_(ownsFd), writeFd_(reopenNonBlocking(fd)), endingFd_(stopSignalWatch()),
      kind_(kind) {}

TerminalFile::~TerminalFile() {
    if (writeFd_ >= 0) ::close(writeFd_);
    if (endingFd_ >= 0) ::close(endingFd_);
    if (ownsFd_) ::close(fd_);
}

// Waits until fd takes bytes, as long as the patience allows; true when it
// does (or reports an error, which the next write tells). A Break or a stop
// signal that waits makes the program an ending one.
bool TerminalFile::awaitRoom(int fd, Patience patience, long &deadline) const {
    if (patience == Patience::NONE) {
        pollfd ready{fd, POLLOUT, 0};
        return ::poll(&ready, 1, 0) == 1;
    }
    if (patience == Patience::ENDING && deadline < 0) deadline = monotonicMs() + ENDING_WAIT_MS;
    for (;;) {
        const bool timed = deadline >= 0;
        pollfd ready[2] = {{fd, POLLOUT, 0}, {endingFd_, POLLIN, 0}};
        const nfds_t watched = !timed && endingFd_ >= 0 ? 2 : 1;
        const int timeout = timed ? static_cast<int>(std::max(0L, deadline - monotonicMs())) : -1;
        const int got = ::poll(ready, watched, timeout);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready[0].revents != 0) return true;
        if (watched == 2 && (ready[1].revents & POLLIN)) {
            deadline = monotonicMs() + ENDING_WAIT_MS;
            continue;
        }
        if (got == 0) return false;
    }
}

// Async-signal-safe with Patience::NONE: the stop by signal uses it.
int TerminalFile::send(const char *bytes, size_t count, Patience patience) const {
    // Without a descriptor of its own the terminal's may block: it is
    // written only once it takes bytes, unless the write may wait anyway.
    const bool blocking = writeFd_ < 0;
    long deadline = -1;
    return writeWhole(blocking ? fd_ : writeFd_, bytes, count,
                      blocking && patience != Patience::WAIT,
                      [&](int fd) { return awaitRoom(fd, patience, deadline) ? 0 : EAGAIN; });
}

int16_t TerminalFile::writeLine(const char *bytes, int16_t count) {
    if (count < 0) return FERR_BAD_PARAMETER;
    Output out(*this, patience());
    if (lineEndOwed_) out.put(LINE_END);
    lineEndOwed_ = 1;
    atScreenStart_ = false;
    out.render(bytes, count);
    if (kind_ == TerminalKind::PLAIN) return out.finish();
    // A row filled to the last column has nothing to erase (and a terminal
    // would erase that column's character).
    if (!out.full()) out.put(ERASE_ROW);
    const bool reset = reverseOn_;
    if (reset) out.put(PLAIN);
    const int16_t error = out.finish();
    if (reset && error == FERR_OK) reverseOn_ = 0;
    return error;
}

int16_t TerminalFile::writeControl(const char *bytes, int16_t count) {
    if (count < 0) return FERR_BAD_PARAMETER;
    const bool home = count >= 2 && bytes[0] == ESC && bytes[1] == 'H';
    Output out(*this, patience());
    if (kind_ == TerminalKind::PLAIN) {
        // A screen begins with one blank line, however many times the
        // cursor is sent home before its first line.
        if (!home || atScreenStart_) return FERR_OK;
        if (lineEndOwed_) out.put(LINE_END);
        out.put(LINE_END);
    } else {
        out.render(bytes, count);
    }
    const int16_t error = out.finish();
    if (error == FERR_OK && home) {
        lineEndOwed_ = 0;
        atScreenStart_ = true;
    }
    return error;
}

// A line written in parts is a report for programs: its bytes go out as
// they are, and its line end at once, with no erasing of the row.
int16_t TerminalFile::writePart(const char *bytes, int16_t count, bool last) {
    if (count < 0) return FERR_BAD_PARAMETER;
    lineHeld_.hold();
    Output out(*this, patience());
    if (lineEndOwed_) out.put(LINE_END);
    lineEndOwed_ = 0;
    out.put(std::string_view(bytes, static_cast<size_t>(count)));
    if (last) out.put(LINE_END);
    const int16_t error = out.finish();
    if (last) lineHeld_.release();
    return error;
}

int16_t TerminalFile::setMode(int16_t function, int16_t parameter1, int16_t) {
    if (function == SETMODE_OWN_BREAK) {
        // Giving the Break key back is the first step of the program's end.
        ending_ = parameter1 == 0;
        activeSystem().ownBreak(parameter1 != 0);
        return FERR_OK;
    }
    if (function == SETMODE_BREAK_ACCESS) return FERR_OK;
    return FERR_INVALID_OPERATION;
}

int16_t TerminalFile::windowSize(int16_t &lines, int16_t &columns, bool &resized) {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) != 0) size = winsize{};
    resized = sizeAsked_ && (size.ws_row != window_.ws_row || size.ws_col != window_.ws_col);
    sizeAsked_ = true;
    window_ = size;
    cutColumns_ = size.ws_col;
    int shownLines = size.ws_row;
    if (kind_ == TerminalKind::PLAIN && shownLines > 1) --shownLines;
    lines = static_cast<int16_t>(std::min(shownLines, int{INT16_MAX}));
    columns = static_cast<int16_t>(std::min(int{size.ws_col}, int{INT16_MAX}));
    return FERR_OK;
}

int16_t TerminalFile::atStop() {
    // Only poll(2) and write(2), and no waiting: this may run in a stop by
    // signal, and the terminal may have stopped reading.
    if (reverseOn_ && send(PLAIN.data(), PLAIN.size(), Patience::NONE) == 0) reverseOn_ = 0;
    if (lineEndOwed_ && send(LINE_END.data(), LINE_END.size(), Patience::NONE) == 0)
        lineEndOwed_ = 0;
    return FERR_OK;  // a terminal that takes nothing more has nobody to tell
}

const char *TerminalFile::reason() const { return reasonOfErrno(lastErrno_); }

}  // namespace platform::host
