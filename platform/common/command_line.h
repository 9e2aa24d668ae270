// The command line, read into what the launcher needs: the backend, the OUT
// name and the parameter text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct CommandLine {
    std::string systemFile;
    bool simulated = false;
    std::string outName;
    bool outGiven = false;
    std::string parameterText;  // the remaining words, joined by single blanks
    std::string error;          // not empty: options that cannot be used
};

// words are the arguments after the program's name.
CommandLine readCommandLine(const std::vector<std::string_view> &words);

}  // namespace platform
