/*
 * Turns a startup message into a table of words in two passes: the parameter text is first copied
 * into the area with blanks as its delimiters, then scanned for runs of other bytes. Tokens point
 * into that area, not into the message, so the next parse into the same area makes them stale.
 * GETSTARTUP fills the shared savedStartup and parseArea, and token() finds no words until it has
 * run.
 */
#include "driver/startup.h"

#include "lib/kvtlib.h"
#include "sampling/settings.h"

#include <algorithm>
#include <cstring>

char savedStartup[STARTUP_MESSAGE_MAX];
ParseArea parseArea;

void GETSTARTUP(const char *message, int16_t length) {
    readStartup(message, length, savedStartup, parseArea);
}

void readStartup(const char *message, int16_t length, char (&saved)[STARTUP_MESSAGE_MAX],
                 ParseArea &area) {
    // A longer message would not fit the saved copy; nothing reads past it.
    const int16_t kept = std::clamp<int16_t>(length, 0, STARTUP_MESSAGE_MAX);
    std::memcpy(saved, message, static_cast<size_t>(kept));
    // A message shorter than STARTUP_PARAMETERS_AT gives a negative length here: the copying loop
    // then never runs, the text is empty and every token gets length 0.
    PARSER(saved + STARTUP_PARAMETERS_AT, static_cast<int16_t>(kept - STARTUP_PARAMETERS_AT),
           &area, "", 0, "", 0);
}

void PARSER(const char *text, int16_t length, ParseArea *area, const char *isolating,
            int16_t isolatingLength, const char *separators, int16_t separatorsLength) {
    auto CHARACTERKNOWN = [](const char *character, const char *set, int16_t setLength) {
        for (int16_t i = 0; i < setLength; ++i)
            if (set[i] == *character) return FLAG_SET;
        return FLAG_CLEAR;
    };

    // Every character of the input may become three; the text stops where
    // the next one would not fit with the closing NUL.
    auto FORMATPARSESTRING = [&] {
        char *out = area->text;
        char *const last = area->text + PARSE_TEXT_BYTES - 1;
        for (int16_t i = 0; i < length && text[i] != '\0'; ++i) {
            const char *byte = text + i;
            if (CHARACTERKNOWN(byte, isolating, isolatingLength)) {
                // The three bytes go in together or not at all, and last stays free for the NUL.
                // With '=' isolating, "A=B" becomes "A = B".
                if (last - out < 3) break;
                *out++ = ' ';
                *out++ = *byte;
                *out++ = ' ';
            } else {
                if (out == last) break;
                *out++ = CHARACTERKNOWN(byte, separators, separatorsLength) ? ' ' : *byte;
            }
        }
        *out = '\0';
    };

    auto PARSE = [](const char *start, int16_t &tokenLength) -> const char * {
        tokenLength = 0;
        int16_t atEnd = 0;
        const char *first = EXTSCANWHILE(start, ' ', &atEnd);
        if (atEnd) return first;
        const char *after = EXTSCANUNTIL(first, ' ');
        tokenLength = static_cast<int16_t>(after - first);
        return first;
    };

    FORMATPARSESTRING();
    Token *tokens = area->tokens;
    tokens[0].address = PARSE(area->text, tokens[0].length);
    for (int k = 1; k < MAX_TOKENS; ++k) {
        // The first missing token has the address of the closing NUL; those after it get a length
        // of 0 and no address, so test the length first. "BY X" gives the lengths 2, 1, 0, 0 and
        // so on.
        if (tokens[k - 1].length == 0) {
            tokens[k].length = 0;
            continue;
        }
        tokens[k].address = PARSE(tokens[k - 1].address + tokens[k - 1].length, tokens[k].length);
    }
}
