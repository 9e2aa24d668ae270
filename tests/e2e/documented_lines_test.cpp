// The lines the documents give for scripts, run as a user would run them:
// docs/linux.md's cut and awk lines take the PID and the Name of each row of
// the host's report, counted from 1 as cut counts.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace {

// What /bin/sh writes on standard output for line.
std::string outputOf(const std::string &line) {
    FILE *shell = ::popen(line.c_str(), "r");
    if (shell == nullptr) return {};
    std::string out;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, shell)) > 0;) out.append(chunk, got);
    ::pclose(shell);
    return out;
}

// The lines of the document's shell blocks that run mirador into tool.
std::vector<std::string> scriptLines(const std::string &document, const std::string &tool) {
    std::vector<std::string> found;
    std::istringstream lines(document);
    bool inShell = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("```")) inShell = line == "```sh";
        else if (inShell && line.starts_with("mirador ") && line.find("| " + tool + " ") != std::string::npos)
            found.push_back(line);
    }
    return found;
}

TEST(DocumentedLines, CutAndAwkTakeThePidAndTheNameOfThisProcessRow) {
    const std::string document = readFile(sourcePath("docs/linux.md"));
    std::string name = readFile("/proc/self/comm");
    name.erase(name.find('\n'));
    const std::string column = name + std::string(15 - name.size(), ' ');  // the Name, 15 bytes
    const struct {
        std::string tool;
        std::string row;  // the line this process's row gives
    } cases[] = {
        {"cut", column},
        {"awk", std::to_string(::getpid()) + " " + column},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> lines = scriptLines(document, c.tool);
        ASSERT_EQ(lines.size(), 1u) << "docs/linux.md shows no one " << c.tool << " line";
        const std::string line = "'" + std::string(MIRADOR_BINARY) + "'" + lines[0].substr(7);
        SCOPED_TRACE(line);
        const std::string out = outputOf(line);
        EXPECT_NE(("\n" + out).find("\n" + c.row + "\n"), std::string::npos) << out.substr(0, 2000);
        // No row gives a heading, a footer or a blank before the Name.
        std::istringstream rows(out);
        for (std::string row; std::getline(rows, row);) {
            EXPECT_EQ(row.find("Total"), std::string::npos) << row;
            EXPECT_NE(row.front(), ' ') << row;
        }
    }
}

}  // namespace
