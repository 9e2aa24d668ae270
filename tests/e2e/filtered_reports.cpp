/*
 * Turns a run's output back into numbers a test can compare. textReports goes line by line,
 * opening a report at each heading and filing rows and footer under the latest one, while
 * pinsAfter searches the whole text for a marker; both get their numbers from digitsAt.
 */
#include "filtered_reports.h"

#include <sstream>

namespace filtered_reports {

namespace {

// The number of decimal digits at text[at], placed in value; 0 for none.
size_t digitsAt(const std::string &text, size_t at, int &value) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Without digits, value keeps what it held; a number too large for int makes stoi throw.
    if (end > at) value = std::stoi(text.substr(at, end - at));
    return end - at;
}

// A row's PIN: blanks, the processor, a comma, the PIN and a blank.
bool rowPin(const std::string &line, int &pin) {
    int cpu = 0;
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) return false;
    at += digitsAt(line, at, cpu);
    if (at >= line.size() || line[at] != ',') return false;
    const size_t digits = digitsAt(line, at + 1, pin);
    // In "  3,118 A" the comma is at 3 and the PIN's digits start at 4, so the blank must be at 7;
    // a line that ends right after the PIN is no row.
    return digits > 0 && at + 1 + digits < line.size() && line[at + 1 + digits] == ' ';
}

}  // namespace

std::vector<Report> textReports(const std::string &output) {
    std::vector<Report> reports;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("Mirador (103)") != std::string::npos) reports.emplace_back();
        int pin = 0;
        if (reports.empty()) continue;
        if (line.find("Total number of processes: ") != std::string::npos) {
            reports.back().footer = line.substr(line.find("Total"));
        } else if (rowPin(line, pin)) {
            // The set folds a repeated PIN while rows counts it again, so a PIN listed twice shows
            // as a difference between the two.
            reports.back().pins.insert(pin);
            ++reports.back().rows;
        }
    }
    return reports;
}

Pins pinsAfter(const std::string &text, const std::string &marker,
               const std::string &between) {
    Pins pins;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        size_t from = at + marker.size();
        int value = 0;
        if (!between.empty()) {
            from += digitsAt(text, from, value);
            // With marker "cpu=" and between " pin=", the text "cpu=2 pin=118" skips the 2 and
            // yields 118.
            if (text.compare(from, between.size(), between) != 0) continue;
            from += between.size();
        }
        if (digitsAt(text, from, value) > 0) pins.insert(value);
    }
    return pins;
}

std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string> &more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words) {
        if (!text.empty()) text += ' ';
        // Only the first '=' gives way to a blank: "--a=b=c" becomes "--a b=c".
        text += word.starts_with("--") && word.find('=') != std::string::npos
                    ? word.substr(0, word.find('=')) + ' ' + word.substr(word.find('=') + 1)
                    : word;
    }
    return text;
}

}  // namespace filtered_reports
