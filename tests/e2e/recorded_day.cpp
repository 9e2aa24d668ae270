/*
 * Turns captured terminal output into lists of text lines, and interval numbers into footer text,
 * for comparing replayed screens with live ones.
 */
#include "recorded_day.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace recorded_day {

std::vector<std::string> textLines(const ScreenModel &screen) {
    std::vector<std::string> text;
    for (const std::string &line : screen.lines())
        if (!line.empty()) text.push_back(line);
    return text;
}

std::vector<std::vector<std::string>> liveScreens(const std::string &out) {
    std::vector<std::vector<std::string>> screens;
    // Screens start after this six-byte run; without it the result is empty. From there each ESC H
    // ends one screen and begins the next.
    size_t at = out.find("\x1bH\x1bI\x1bH");
    if (at == std::string::npos) return screens;
    at += 6;
    while (at < out.size()) {
        const size_t end = std::min(out.find("\x1bH", at), out.size());
        std::vector<std::string> lines;
        for (size_t line = at; line < end;) {
            const size_t lineEnd = std::min(out.find("\r\n", line), end);
            std::string text = out.substr(line, lineEnd - line);
            if (text.rfind("\x1bo", 0) == 0) text.erase(0, 2);
            // On an all-blank line npos + 1 wraps to 0, which empties the text.
            text.resize(text.find_last_not_of(' ') + 1);
            if (!text.empty()) lines.push_back(text);
            line = lineEnd + 2;
        }
        screens.push_back(lines);
        at = end + 2;
    }
    return screens;
}

std::string placeOf(int interval, int first) {
    // Interval 1 from pass 38 gives 39 * 300 = 11700 s, so "03:15:00  1/250"; interval 288 from
    // pass 0 wraps to 00:00:00.
    const int seconds = (first + interval) * CYCLE_SECONDS;
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d  %d/%d", seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60, interval, INTERVALS - first);
    return text;
}

bool sameModes(const termios &a, const termios &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace recorded_day
