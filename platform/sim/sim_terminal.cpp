/*
 * Carries terminal output to standard output and answers the remaining terminal calls with fixed
 * results. The three write methods differ only in when CR LF follows the bytes, and all of them go
 * through send(). When a write fails, send() returns a file error and leaves an errno in
 * lastErrno_, from which reason() takes its text; a later success does not clear it.
 */
#include "platform/sim/sim_terminal.h"

#include "platform/common/file_errors.h"
#include "platform/common/standard_files.h"

#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace platform::sim {

SimulatedTerminal::SimulatedTerminal(std::string name, EventQueue &events)
    : name_(std::move(name)), events_(events) {}

FileTypeInfo SimulatedTerminal::typeInfo() const { return {DEVICE_TERMINAL, 0, 0, 0, 0}; }

int16_t SimulatedTerminal::writeLine(const char *bytes, int16_t count) {
    return send(bytes, count, true);
}

int16_t SimulatedTerminal::writeControl(const char *bytes, int16_t count) {
    return send(bytes, count, false);
}

int16_t SimulatedTerminal::writePart(const char *bytes, int16_t count, bool last) {
    return send(bytes, count, last);
}

// One write(2) for the bytes and their line end together, continued after
// a partial write or an interrupted one.
int16_t SimulatedTerminal::send(const char *bytes, int16_t count, bool lineEnd) {
    if (count < 0 || (bytes == nullptr && count > 0)) return FERR_BAD_PARAMETER;
    // Started without a standard output: the bytes have nowhere to go.
    if (standardOutputWasClosed()) {
        lastErrno_ = EBADF;
        return fileErrorOf(EBADF);
    }
    static const char LINE_END[2] = {'\r', '\n'};
    // iovec has no const pointer, but writev only reads the bytes, so the casts change nothing.
    iovec pieces[2] = {{const_cast<char *>(bytes), static_cast<size_t>(count)},
                       {const_cast<char *>(LINE_END), lineEnd ? sizeof LINE_END : 0}};
    iovec *left = pieces;
    int pieceCount = 2;
    while (pieceCount > 0) {
        // Skipping empty leading pieces means that a result of 0 from writev is never just an
        // empty request. With no bytes and no line end, both pieces go and the call succeeds
        // without writing.
        if (left->iov_len == 0) {
            ++left, --pieceCount;
            continue;
        }
        const ssize_t written = ::writev(STDOUT_FILENO, left, pieceCount);
        if (written < 0) {
            if (errno == EINTR) continue;
            lastErrno_ = errno;
            return fileErrorOf(errno);
        }
        if (written == 0) {  // nothing taken: the other end is gone
            lastErrno_ = EIO;
            return FERR_PATH_DOWN;
        }
        // Steps over what was taken. If 6 bytes go out of 5 plus CR LF, the first piece is
        // dropped, done falls to 1, and the next call sends only the LF.
        size_t done = static_cast<size_t>(written);
        while (pieceCount > 0 && done >= left->iov_len) {
            done -= left->iov_len;
            ++left, --pieceCount;
        }
        if (pieceCount > 0) {
            left->iov_base = static_cast<char *>(left->iov_base) + done;
            left->iov_len -= done;
        }
    }
    return FERR_OK;
}

int16_t SimulatedTerminal::setMode(int16_t function, int16_t parameter1, int16_t) {
    switch (function) {
        case SETMODE_OWN_BREAK:
            // Refused before the event queue is told, so a bad parameter leaves the ownership of
            // Break as it was.
            if (parameter1 != 0 && parameter1 != 1) return FERR_BAD_PARAMETER;
            events_.ownBreak(parameter1 == 1);
            return FERR_OK;
        case SETMODE_BREAK_ACCESS: return FERR_OK;
        default: return FERR_INVALID_OPERATION;
    }
}

int16_t SimulatedTerminal::windowSize(int16_t &lines, int16_t &columns, bool &resized) {
    lines = 24;
    columns = 80;
    resized = false;
    return FERR_OK;
}

const char *SimulatedTerminal::reason() const { return reasonOfErrno(lastErrno_); }

}  // namespace platform::sim
