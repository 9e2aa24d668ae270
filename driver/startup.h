// The startup message and the tokens of its parameter text.
#pragma once

#include "platform/procedures.h"

#include <cstdint>

inline constexpr int PARSE_TEXT_BYTES = 1024;
inline constexpr int MAX_TOKENS = 50;

struct Token {
    const char *address;  // into the normalized text
    int16_t length;       // 0: no such token
};

// The normalized text, followed by the token table.
struct ParseArea {
    char text[PARSE_TEXT_BYTES];
    Token tokens[MAX_TOKENS];
};

// The startup message as delivered (at most STARTUP_MESSAGE_MAX bytes).
extern char savedStartup[STARTUP_MESSAGE_MAX];
extern ParseArea parseArea;

// Saves the startup message and splits its parameter text at blanks.
void GETSTARTUP(const char *message, int16_t length);

// GETSTARTUP's work on a copy and a table of the caller's.
void readStartup(const char *message, int16_t length, char (&saved)[STARTUP_MESSAGE_MAX],
                 ParseArea &area);

// Normalizes text into area (a blank on each side of every isolating
// character, a blank for every separator) and fills its token table.
void PARSER(const char *text, int16_t length, ParseArea *area, const char *isolating,
            int16_t isolatingLength, const char *separators, int16_t separatorsLength);

// Token k (1 .. MAX_TOKENS) of the saved startup message.
inline const Token &token(int k) { return parseArea.tokens[k - 1]; }
