// A terminal screen of a fixed size, on which the bytes a terminal received
// are replayed, so that a test can look at what stands on the screen at the
// end. It knows the program's own control bytes (ESC H home, ESC I clear to
// the end of the screen, ESC o before a footer), the ANSI ones the host
// sends for them (CSI H, CSI J, CSI K, CSI m), CR and LF (scrolling at the
// last line), and printable bytes, which wrap at the right edge as a real
// terminal's do: the cursor waits in the last column until the next byte.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

class ScreenModel {
public:
    ScreenModel(int lines, int columns)
        : columns_(columns), cells_(static_cast<size_t>(lines), std::string(columns, ' ')) {}

    void replay(std::string_view bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char byte = bytes[i];
            if (byte == '\x1b' && i + 1 < bytes.size()) {
                i = escape(bytes, i + 1);
                continue;
            }
            if (byte == '\r') {
                column_ = 0;
                wrapPending_ = false;
            } else if (byte == '\n') {
                lineFeed();
            } else if (static_cast<unsigned char>(byte) >= ' ') {
                put(byte);
            } else {
                ++unknown_;
            }
        }
    }

    // Each line as shown, without its trailing blanks.
    std::vector<std::string> lines() const {
        std::vector<std::string> shown;
        for (const std::string &cells : cells_) {
            const size_t end = cells.find_last_not_of(' ');
            shown.push_back(end == std::string::npos ? "" : cells.substr(0, end + 1));
        }
        return shown;
    }

    // The lines that hold text.
    int linesHolding(std::string_view text) const {
        return static_cast<int>(std::count_if(cells_.begin(), cells_.end(),
            [&](const std::string &cells) { return cells.find(text) != std::string::npos; }));
    }

    int scrolled() const { return scrolled_; }  // lines that left the top
    int wrapped() const { return wrapped_; }    // lines that ran past the right edge
    int unknown() const { return unknown_; }    // bytes or sequences not understood
    int clears() const { return clears_; }      // ESC I and CSI J

private:
    // Returns the index of the last byte of the sequence that starts at at.
    size_t escape(std::string_view bytes, size_t at) {
        const char code = bytes[at];
        if (code == 'H') home();
        else if (code == 'I') clearToEnd();
        else if (code == 'o') {
        } else if (code == '[') {
            size_t end = at + 1;
            while (end < bytes.size() && (bytes[end] < '@' || bytes[end] > '~')) ++end;
            if (end == bytes.size()) {
                ++unknown_;
                return end - 1;
            }
            const std::string_view parameters = bytes.substr(at + 1, end - at - 1);
            const char final = bytes[end];
            if (final == 'H' && parameters.empty()) home();
            else if (final == 'J' && parameters.empty()) clearToEnd();
            else if (final == 'K' && parameters.empty()) eraseToEndOfLine();
            else if (final != 'm') ++unknown_;
            return end;
        } else {
            ++unknown_;
        }
        return at;
    }

    void home() {
        line_ = column_ = 0;
        wrapPending_ = false;
    }

    void clearToEnd() {
        ++clears_;
        eraseToEndOfLine();
        for (size_t line = static_cast<size_t>(line_) + 1; line < cells_.size(); ++line)
            cells_[line].assign(static_cast<size_t>(columns_), ' ');
    }

    void eraseToEndOfLine() {
        std::string &cells = cells_[static_cast<size_t>(line_)];
        std::fill(cells.begin() + column_, cells.end(), ' ');
    }

    void lineFeed() {
        wrapPending_ = false;
        if (line_ + 1 < static_cast<int>(cells_.size())) {
            ++line_;
            return;
        }
        cells_.erase(cells_.begin());
        cells_.emplace_back(static_cast<size_t>(columns_), ' ');
        ++scrolled_;
    }

    void put(char byte) {
        if (wrapPending_) {
            ++wrapped_;
            column_ = 0;
            lineFeed();
        }
        cells_[static_cast<size_t>(line_)][static_cast<size_t>(column_)] = byte;
        if (column_ + 1 < columns_)
            ++column_;
        else
            wrapPending_ = true;
    }

    int columns_;
    std::vector<std::string> cells_;
    int line_ = 0;
    int column_ = 0;
    bool wrapPending_ = false;
    int scrolled_ = 0;
    int wrapped_ = 0;
    int unknown_ = 0;
    int clears_ = 0;
};
