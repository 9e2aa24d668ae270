/*
 * Hands exposition text to an external Python checker and turns what it prints back into samples
 * grouped by exposition. checkOpenMetrics passes everything through files in a temporary
 * directory, because the shell command redirects both output streams there. Without the parser
 * package it returns early with readable still false, so callers test that field before the
 * others.
 */
#include "openmetrics_check.h"

#include "program_run.h"
#include "test_files.h"

#include <cstdio>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Debian's own Python: another one on PATH (a user's) lacks its packages.
std::string python() {
    for (const char *candidate : {"/usr/bin/python3", "/bin/python3"})
        if (::access(candidate, X_OK) == 0) return candidate;
    return "python3";
}

bool parserInstalled() {
    // The static keeps the answer, so the interpreter is started for this probe once per test
    // program.
    static const bool installed =
        std::system((python() + " -c 'import prometheus_client.openmetrics.parser' 2>/dev/null")
                        .c_str()) == 0;
    return installed;
}

}  // namespace

std::vector<std::string> ReadExposition::of(const std::string &name) const {
    std::vector<std::string> found;
    for (const std::string &sample : samples)
        if (sample.rfind(name + "{", 0) == 0) found.push_back(sample);
    // The brace in the match keeps longer names out: up finds up{...} but not uptime{...}.
    return found;
}

CheckedText checkOpenMetrics(const std::string &text) {
    CheckedText checked;
    if (!parserInstalled()) return checked;
    checked.readable = true;
    const std::string directory = temporaryDirectory();
    const std::string input = directory + "/exposition.txt";
    const std::string output = directory + "/read.txt";
    const std::string errors = directory + "/errors.txt";
    writeFile(input, text);
    const std::string command = python() + " " +
                                sourcePath("tests/support/check_openmetrics.py") + " " + input +
                                " >" + output + " 2>" + errors;
    const int status = std::system(command.c_str());
    if (status != 0) checked.fault = "check_openmetrics: " + readFile(errors);
    std::istringstream read(readFile(output));
    for (std::string line; std::getline(read, line);) {
        // A heading line opens a new group; lines ahead of the first heading are dropped.
        if (line.rfind("exposition ", 0) == 0)
            checked.expositions.emplace_back();
        else if (!checked.expositions.empty())
            checked.expositions.back().samples.push_back(line);
    }
    // rmdir removes only an empty directory, so the files go first.
    std::remove(input.c_str());
    std::remove(output.c_str());
    std::remove(errors.c_str());
    ::rmdir(directory.c_str());
    return checked;
}
