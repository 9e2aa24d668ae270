/*
 * Cuts a line into words in one pass from left to right, where a quote only switches whether
 * blanks end the word: a"b c"d is the one word ab cd.
 */
#include "platform/sim/sim_words.h"

namespace platform::sim {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool splitWords(std::string_view line, std::vector<std::string> &words, std::string &problem) {
    words.clear();
    // A file written on another system may end its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at < line.size() && line[at] == '#') return true;

    while (at < line.size()) {
        std::string word;
        bool quoted = false;
        for (; at < line.size() && (quoted || !isBlank(line[at])); ++at) {
            if (line[at] == '"')
                quoted = !quoted;
            else
                word += line[at];
        }
        if (quoted) {
            // The words before the open quote are already in words, so a caller must not use them
            // after a failure.
            problem = "a double quote is not closed";
            return false;
        }
        words.push_back(std::move(word));
        while (at < line.size() && isBlank(line[at])) ++at;
    }
    return true;
}

}  // namespace platform::sim
