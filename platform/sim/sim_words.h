// Splitting one line of a system file into words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {

// Splits line into words separated by blanks (spaces and tabs). A double
// quote opens a stretch, ended by the next double quote, in which blanks
// belong to the word; the quotes themselves are dropped, so that
// `start="2001-08-14 10:00:00"` is the one word start=2001-08-14 10:00:00.
// A line that is blank, or whose first non-blank character is '#', has no
// words. Returns false, with problem set, for a quote left open.
bool splitWords(std::string_view line, std::vector<std::string> &words, std::string &problem);

}  // namespace platform::sim
