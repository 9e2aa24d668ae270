// The one tokenizer of system files and recordings: how a line splits into
// words. The simulated system's parser, the recording's reader and its scan
// all read words here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {

// Words are separated by blanks (spaces and tabs). A double quote opens a
// stretch, ended by the next double quote, in which blanks belong to the
// word. nextWord gives the word from at (moved past it and the blanks
// after it) as it stands in line, its quotes kept; open tells whether its
// last quote was left open. False when no word is left.
bool nextWord(std::string_view line, size_t &at, std::string_view &word, bool &open);

// Word index (from 0) of line as nextWord gives it; empty when there is none.
std::string_view wordAt(std::string_view line, size_t index);

// The words of a line, as nextWord gives them. A line that is blank, or
// whose first non-blank character is '#', has none; a CR at its end (a file
// written on another system) is no part of it. Returns false when a quote
// was left open (the last word then runs to the line's end).
bool splitLine(std::string_view line, std::vector<std::string_view> &words);

// A word without its quotes: `start="2001-08-14 10:00:00"` is the one word
// start=2001-08-14 10:00:00.
std::string unquotedWord(std::string_view word);

// splitLine, each word without its quotes. Returns false, with problem
// set, for a quote left open.
bool splitWords(std::string_view line, std::vector<std::string> &words, std::string &problem);

}  // namespace platform::sim
