#include "platform/host/host_terminal.h"

#include "platform/common/file_errors.h"

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace platform::host {

namespace {

constexpr char ESC = '\x1b';
constexpr std::string_view LINE_END = "\r\n";
constexpr std::string_view ERASE_ROW = "\x1b[K";
constexpr std::string_view REVERSE = "\x1b[7m";
constexpr std::string_view PLAIN = "\x1b[0m";

}  // namespace

// Gathers the rendered bytes and writes them in chunks; after a failure it
// writes nothing more.
class TerminalFile::Output {
public:
    explicit Output(TerminalFile &terminal) : terminal_(terminal) {}

    void put(std::string_view bytes) {
        for (const char byte : bytes) put(byte);
    }
    void put(char byte) {
        if (used_ == sizeof buffer_) send();
        buffer_[used_++] = byte;
    }

    // Renders the program's control bytes.
    void render(const char *bytes, int16_t count) {
        for (int16_t i = 0; i < count; ++i) {
            if (bytes[i] == ESC && i + 1 < count) {
                const char code = bytes[i + 1];
                if (code == 'H' || code == 'I') {
                    put("\x1b[");
                    put(code == 'H' ? 'H' : 'J');
                    ++i;
                    continue;
                }
                if (code == 'o') {
                    terminal_.reverseOn_ = 1;
                    put(REVERSE);
                    ++i;
                    continue;
                }
            }
            put(bytes[i]);
        }
    }

    int16_t finish() {
        send();
        return error_ == 0 ? int16_t{FERR_OK} : fileErrorOf(error_);
    }

private:
    void send() {
        if (error_ == 0 && used_ > 0) error_ = writeAll(terminal_.fd_, buffer_, used_);
        if (error_ != 0) terminal_.lastErrno_ = error_;
        used_ = 0;
    }

    TerminalFile &terminal_;
    int error_ = 0;
    size_t used_ = 0;
    char buffer_[4096];
};

TerminalFile::TerminalFile(int fd, bool ownsFd) : fd_(fd), ownsFd_(ownsFd) {}

TerminalFile::~TerminalFile() {
    if (ownsFd_) ::close(fd_);
}

int16_t TerminalFile::writeLine(const char *bytes, int16_t count) {
    if (count < 0) return FERR_BAD_PARAMETER;
    Output out(*this);
    if (lineEndOwed_) out.put(LINE_END);
    lineEndOwed_ = 1;
    out.render(bytes, count);
    out.put(ERASE_ROW);
    const bool reset = reverseOn_;
    if (reset) out.put(PLAIN);
    const int16_t error = out.finish();
    if (reset && error == FERR_OK) reverseOn_ = 0;
    return error;
}

int16_t TerminalFile::writeControl(const char *bytes, int16_t count) {
    if (count < 0) return FERR_BAD_PARAMETER;
    Output out(*this);
    out.render(bytes, count);
    const int16_t error = out.finish();
    if (error == FERR_OK && count >= 2 && bytes[0] == ESC && bytes[1] == 'H') lineEndOwed_ = 0;
    return error;
}

// A line written in parts is a report for programs: its bytes go out as
// they are, and its line end at once, with no erasing of the row.
int16_t TerminalFile::writePart(const char *bytes, int16_t count, bool last) {
    if (count < 0) return FERR_BAD_PARAMETER;
    lineHeld_.hold();
    Output out(*this);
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
        activeSystem().ownBreak(parameter1 != 0);
        return FERR_OK;
    }
    if (function == SETMODE_BREAK_ACCESS) return FERR_OK;
    return FERR_INVALID_OPERATION;
}

void TerminalFile::atStop() {
    // Only write(2): this may run in a stop by signal.
    if (reverseOn_ && writeAll(fd_, PLAIN.data(), PLAIN.size()) == 0) reverseOn_ = 0;
    if (lineEndOwed_ && writeAll(fd_, LINE_END.data(), LINE_END.size()) == 0) lineEndOwed_ = 0;
}

std::string TerminalFile::describe() const {
    return lastErrno_ != 0 ? std::strerror(lastErrno_) : "";
}

}  // namespace platform::host
