// Building one line in lineBuffer: the line is blank-filled, fields are
// placed at fixed columns or appended at linePtr, and the line is written
// in one call.
#pragma once

#include "lib/line_buffer.h"
#include "output/out_file.h"
#include "platform/procedures.h"

#include <cstdint>
#include <cstring>
#include <string_view>

inline constexpr int16_t DECIMAL = 10;
inline constexpr int16_t LEADING_BLANKS = 1;

inline char *column(int at) { return lineBuffer + at; }

// Blanks columns 0 to width - 1 and ends the line there.
inline void startBlankLine(int width) {
    std::memset(lineBuffer, ' ', static_cast<size_t>(width));
    linePtr = column(width);
}

inline void putText(int at, std::string_view text) {
    std::memcpy(column(at), text.data(), text.size());
}

inline void appendText(std::string_view text) {
    std::memcpy(linePtr, text.data(), text.size());
    linePtr += text.size();
}

// Exactly width digits, leading zeros.
inline void putZeroFilled(int at, int32_t value, int16_t width) {
    DNUMOUT(column(at), value, DECIMAL, width);
}

// Exactly width characters, leading blanks; zero shows one '0'.
inline void putBlankFilled(int at, int32_t value, int16_t width) {
    DNUMOUT(column(at), value, DECIMAL, width, LEADING_BLANKS);
}

// As many digits as the value needs; returns how many were written.
inline int16_t putNumber(int at, int32_t value) { return DNUMOUT(column(at), value, DECIMAL); }

inline void appendNumber(int32_t value) { linePtr += DNUMOUT(linePtr, value, DECIMAL); }

// Writes lineBuffer up to linePtr as one line of the OUT file.
inline void writeLine() { TWRITE(outFile, lineBuffer, lineLength()); }

inline void writeText(std::string_view text) {
    linePtr = lineBuffer;
    appendText(text);
    writeLine();
}
