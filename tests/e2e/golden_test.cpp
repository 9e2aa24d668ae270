// Whole runs on simulated systems, compared byte for byte with outputs that
// were checked by hand: every listing, the measurement, and cycle runs with
// processes that start and end, a shorter screen and the Break.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// One line of cases.txt. The name also picks the expected output, name plus .out, the system is a
// file in the golden folder, and the arguments follow --system on the command line.
struct GoldenCase {
    std::string name;
    std::string system;
    std::vector<std::string> arguments;
};

// Strips blanks only, so a tab stays; a text of nothing but blanks gives an empty string.
std::string trim(const std::string &text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::vector<GoldenCase> readCases() {
    std::vector<GoldenCase> cases;
    std::istringstream in(readFile(sourcePath("tests/e2e/golden/cases.txt")));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, system, arguments;
        std::getline(fields, name, '|');
        std::getline(fields, system, '|');
        // Takes all that is left of the line, so a third bar would belong to the arguments.
        std::getline(fields, arguments);
        GoldenCase c{trim(name), trim(system), {}};
        std::istringstream words(arguments);
        // Words split at white space with no quoting, so no argument of a case can hold a blank.
        for (std::string word; words >> word;) c.arguments.push_back(word);
        cases.push_back(c);
    }
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase.
void PrintTo(const GoldenCase &c, std::ostream *out) { *out << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputIsExactlyTheCheckedOne) {
    const GoldenCase &c = GetParam();
    std::vector<std::string> arguments{"--system", sourcePath("tests/e2e/golden/" + c.system)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = runMirador(arguments);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    const std::string expected = readFile(sourcePath("tests/e2e/golden/" + c.name + ".out"));
    // Stops here when there is nothing to compare with, so a golden output can never be an empty
    // file.
    ASSERT_FALSE(expected.empty()) << "no golden/" << c.name << ".out";
    EXPECT_EQ(run.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden, ::testing::ValuesIn(readCases()),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name: json-listing becomes json_listing. Two cases that differ only
                             // in - and _ would clash.
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
