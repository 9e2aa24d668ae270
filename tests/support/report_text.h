// A report's text as lines, and a process's rows in a report of the host.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The lines of text, each without its line end; a last line without one is
// left out, so that a check of the last line fails on a text cut short.
inline std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Every line of text, each without its line end; unlike linesOf, a last line
// without one is kept.
inline std::vector<std::string> everyLineOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A row starts with the processor in three columns and then ",PIN": the row
// of pid has that PIN followed by anything but another digit, so that the
// row of 12 is not taken for the row of 123.
inline bool isRowOf(std::string_view line, pid_t pid) {
    const std::string field = "," + std::to_string(pid);
    return line.size() > 3 + field.size() && line.substr(3, field.size()) == field &&
           !std::isdigit(static_cast<unsigned char>(line[3 + field.size()]));
}

// The report's rows whose PIN is pid.
inline std::vector<std::string> rowsOf(const std::string &report, pid_t pid) {
    std::vector<std::string> rows;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 8 && isRowOf(line, pid)) rows.push_back(line);
    return rows;
}
