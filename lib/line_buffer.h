// The one buffer in which every line, control sequence and termination text
// is built, from its first byte; linePtr points behind the text built so far.
#pragma once

#include <cstdint>

inline constexpr int LINE_BUFFER_BYTES = 1024;

extern char lineBuffer[LINE_BUFFER_BYTES];
extern char *linePtr;

inline int16_t lineLength() { return static_cast<int16_t>(linePtr - lineBuffer); }
