// The strict readers of OpenMetrics expositions (tests/support/
// check_openmetrics.py, with Debian's python3-prometheus-client and, where
// installed, promtool), run on what a test's mirador wrote.
#pragma once

#include <string>
#include <vector>

// One exposition as the parser read it: its samples, written
// name{label="value",...} value with the labels in name order.
struct ReadExposition {
    std::vector<std::string> samples;
    // The samples whose name is name, or that begin with it followed by "{".
    std::vector<std::string> of(const std::string &name) const;
};

struct CheckedText {
    bool readable = false;  // false: the parser is not installed here
    std::string fault;      // empty: every exposition passed
    std::vector<ReadExposition> expositions;
};

// Reads text, which holds expositions that follow each other.
CheckedText checkOpenMetrics(const std::string &text);

// A skip message when the parser is not installed: the test is then skipped
// (CI installs it).
#define SKIP_WITHOUT_OPENMETRICS_PARSER(checked)                                     \
    if (!(checked).readable)                                                         \
    GTEST_SKIP() << "python3-prometheus-client is not installed"
