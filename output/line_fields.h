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

// DNUMOUT's optional width and flags, read from constants. An Optional
// made for the call is written to memory in pieces and read back whole to
// be passed, which stalls the call until the pieces reach the cache; a
// row writes a dozen numbers.
inline constexpr int16_t WIDEST_FIELD = 10;
inline constexpr struct FieldWidths {
    Optional<int16_t> of[WIDEST_FIELD + 1];
    constexpr FieldWidths() : of() {
        for (int16_t width = 0; width <= WIDEST_FIELD; ++width) of[width] = width;
    }
} FIELD_WIDTHS;
inline constexpr Optional<int16_t> NO_OPTION{};
inline constexpr Optional<int16_t> BLANK_FILL{LEADING_BLANKS};

inline Optional<int16_t> fieldWidth(int16_t width) {
    return width >= 0 && width <= WIDEST_FIELD ? FIELD_WIDTHS.of[width] : Optional<int16_t>(width);
}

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
    DNUMOUT(column(at), value, DECIMAL, fieldWidth(width), NO_OPTION);
}

// Exactly width characters, leading blanks; zero shows one '0'.
inline void putBlankFilled(int at, int32_t value, int16_t width) {
    DNUMOUT(column(at), value, DECIMAL, fieldWidth(width), BLANK_FILL);
}

// As many digits as the value needs; returns how many were written.
inline int16_t putNumber(int at, int32_t value) {
    return DNUMOUT(column(at), value, DECIMAL, NO_OPTION, NO_OPTION);
}

inline void appendNumber(int32_t value) {
    linePtr += DNUMOUT(linePtr, value, DECIMAL, NO_OPTION, NO_OPTION);
}

// Writes lineBuffer up to linePtr as one line of the OUT file.
inline void writeLine() { TWRITE(outFile, lineBuffer, lineLength()); }

inline void writeText(std::string_view text) {
    linePtr = lineBuffer;
    appendText(text);
    writeLine();
}
