/*
 * Cuts a line into words at spaces and tabs, except between double quotes. nextWord carries its
 * position from call to call, and the other splitters loop over it. The views point into the line
 * and still contain the quotes; splitWords makes strings without them.
 */
#include "platform/sim/sim_words.h"

namespace platform::sim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

size_t blanksFrom(std::string_view line, size_t at) {
    while (at < line.size() && isBlank(line[at])) ++at;
    return at;
}

}  // namespace

bool nextWord(std::string_view line, size_t &at, std::string_view &word, bool &open) {
    at = blanksFrom(line, at);
    if (at >= line.size()) return false;
    const size_t start = at;
    open = false;
    // Quotes may open in the middle of a word: a"b c"d is one word, which unquotedWord turns into
    // ab cd.
    for (; at < line.size() && (open || !isBlank(line[at])); ++at)
        if (line[at] == '"') open = !open;
    word = line.substr(start, at - start);
    at = blanksFrom(line, at);
    return true;
}

std::string_view wordAt(std::string_view line, size_t index) {
    size_t at = 0;
    std::string_view word;
    bool open = false;
    for (size_t k = 0; nextWord(line, at, word, open); ++k)
        if (k == index) return word;
    return {};
}

bool splitLine(std::string_view line, std::vector<std::string_view> &words) {
    words.clear();
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t at = blanksFrom(line, 0);
    // A comment line yields no words and counts as closed. A # further on is ordinary text.
    if (at < line.size() && line[at] == '#') return true;
    std::string_view word;
    bool open = false;
    while (nextWord(line, at, word, open)) words.push_back(word);
    // An open quote runs to the end of the line, so only the last word can leave open set.
    return !open;
}

std::string unquotedWord(std::string_view word) {
    std::string text;
    text.reserve(word.size());
    for (const char c : word)
        if (c != '"') text += c;
    return text;
}

bool splitWords(std::string_view line, std::vector<std::string> &words, std::string &problem) {
    std::vector<std::string_view> views;
    const bool closed = splitLine(line, views);
    words.clear();
    if (!closed) {
        problem = "a double quote is not closed";
        return false;
    }
    for (const std::string_view word : views) words.push_back(unquotedWord(word));
    return true;
}

}  // namespace platform::sim
