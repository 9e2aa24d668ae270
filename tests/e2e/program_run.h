// Runs the real mirador binary as a user would, and collects what it wrote.
#pragma once

#include "../support/test_files.h"

#include <functional>
#include <string>
#include <vector>

struct ProgramRun {
    int exitStatus = -1;  // -1 when it ended by a signal
    int signal = 0;
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    bool closeStandardOutput = false;
    std::vector<std::string> environment;  // extra NAME=VALUE entries
};

// Standard output and standard error are pipes.
ProgramRun runMirador(const std::vector<std::string> &arguments, const RunOptions &options = {});

// Standard input, output and error are one pseudo-terminal, which is the
// program's controlling terminal. drive runs once the program has started;
// it may write to the master side (Ctrl-C) and read from it. Everything read
// from the master ends up in the result's out.
struct TerminalSession {
    int master = -1;
    int pid = -1;
    std::string received;
    // Reads from the terminal until text has been received (or timeout).
    bool waitFor(const std::string &text, int timeoutMilliseconds);
    size_t count(const std::string &text) const;
};

ProgramRun runOnTerminal(const std::vector<std::string> &arguments,
                         const std::function<void(TerminalSession &)> &drive);

