// What the tests of the reports' filters share: the PINs and the footer of
// each report of an output, the PINs that a JSON report, an exposition or
// a page names, and a filter's words as options and as the footer says them.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace filtered_reports {

using Pins = std::set<int>;

// One report of an output: the PINs of its rows and its footer.
struct Report {
    Pins pins;
    int rows = 0;
    std::string footer;
};

// The text reports of an output, plain or a terminal's screens.
std::vector<Report> textReports(const std::string &output);

// The PINs that follow each marker in text; with between, the number after
// the marker is skipped, and the PIN follows between.
Pins pinsAfter(const std::string &text, const std::string &marker,
               const std::string &between = "");

// The arguments with more after them.
std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string> &more);

// Options as the footer and the reports name a filter: "--pid 10", never
// "--pid=10".
std::string joined(const std::vector<std::string> &words);

}  // namespace filtered_reports
