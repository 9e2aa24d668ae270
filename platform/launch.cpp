// Starting the program as its own system would: the command line becomes a
// startup message (OUT name and parameter text), the backend is chosen, and
// the main procedure runs. It never returns: every run ends with a stop.
//
//   mirador [--system FILE] [--out NAME | /OUT NAME/] [PARAMETER TEXT ...]
#include "platform/system.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

void CASTELLO();  // the program's main procedure

namespace {

constexpr int USAGE_ERROR = 2;

struct CommandLine {
    std::string systemFile;
    bool simulated = false;
    std::string outName;
    bool outGiven = false;
    std::string parameterText;
};

[[noreturn]] void refuse(const std::string &message) {
    std::fprintf(stderr, "mirador: %s\n", message.c_str());
    std::fprintf(stderr,
                 "usage: mirador [--system FILE] [--out NAME | /OUT NAME/] [PARAMETER TEXT ...]\n");
    std::exit(USAGE_ERROR);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "/OUT NAME/" as one word, or split by the shell into "/OUT" "NAME/" or
// "/OUT" "NAME" "/". Returns the number of words taken, 0 when word i is
// not this option.
int takeOutOption(int argc, char **argv, int i, std::string &name) {
    const std::string_view word = argv[i];
    if (word.size() > 5 && equalsIgnoringCase(word.substr(0, 5), "/OUT ") && word.back() == '/') {
        std::string_view inner = word.substr(5, word.size() - 6);
        while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
        while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
        if (inner.empty()) refuse("/OUT needs a file name");
        name = inner;
        return 1;
    }
    if (!equalsIgnoringCase(word, "/OUT")) return 0;
    if (i + 1 >= argc || std::string_view(argv[i + 1]) == "/") refuse("/OUT needs a file name");
    const std::string_view next = argv[i + 1];
    if (next.size() > 1 && next.back() == '/') {
        name = next.substr(0, next.size() - 1);
        return 2;
    }
    if (i + 2 < argc && std::string_view(argv[i + 2]) == "/") {
        name = next;
        return 3;
    }
    refuse("/OUT " + std::string(next) + " needs its closing '/'");
}

// "--name VALUE" or "--name=VALUE". Returns the words taken, 0 when word i
// is not this option.
int takeValueOption(int argc, char **argv, int i, std::string_view option, std::string &value) {
    const std::string_view word = argv[i];
    if (word.size() > option.size() && word.substr(0, option.size()) == option &&
        word[option.size()] == '=') {
        value = word.substr(option.size() + 1);
        if (value.empty()) refuse(std::string(option) + " needs a value");
        return 1;
    }
    if (word != option) return 0;
    if (i + 1 >= argc || argv[i + 1][0] == '\0') refuse(std::string(option) + " needs a value");
    value = argv[i + 1];
    return 2;
}

CommandLine readCommandLine(int argc, char **argv) {
    CommandLine line;
    int i = 1;
    while (i < argc) {
        int taken = 0;
        if (std::string_view(argv[i]) == "--") {
            ++i;
            break;
        }
        if ((taken = takeValueOption(argc, argv, i, "--system", line.systemFile)) > 0) {
            line.simulated = true;
        } else if ((taken = takeValueOption(argc, argv, i, "--out", line.outName)) > 0 ||
                   (taken = takeOutOption(argc, argv, i, line.outName)) > 0) {
            line.outGiven = true;
        } else {
            break;
        }
        i += taken;
    }
    for (; i < argc; ++i) {
        if (!line.parameterText.empty()) line.parameterText += ' ';
        line.parameterText += argv[i];
    }
    return line;
}

// The message as the program expects it: the OUT name in internal form at
// byte 42, the parameter text from byte 66, ended by a NUL. A text longer
// than the message holds is cut to fit.
void sendStartupMessage(const CommandLine &line, bool haveOut) {
    char message[STARTUP_MESSAGE_MAX];
    std::memset(message, ' ', sizeof message);
    const int16_t startupCode = -1;
    std::memcpy(message, &startupCode, sizeof startupCode);
    if (haveOut) std::memcpy(message + STARTUP_OUT_NAME_AT, "=OUT", 4);
    const size_t room = STARTUP_MESSAGE_MAX - STARTUP_PARAMETERS_AT - 1;
    const size_t length = std::min(line.parameterText.size(), room);
    std::memcpy(message + STARTUP_PARAMETERS_AT, line.parameterText.data(), length);
    message[STARTUP_PARAMETERS_AT + length] = '\0';
    platform::setStartupMessage(message,
                                static_cast<int16_t>(STARTUP_PARAMETERS_AT + length + 1));
}

}  // namespace

int main(int argc, char **argv) {
    const CommandLine line = readCommandLine(argc, argv);

    std::unique_ptr<platform::System> system;
    if (line.simulated) {
        std::string error;
        system = platform::makeSimulatedSystem(line.systemFile, error);
        if (!system) {
            std::fprintf(stderr, "mirador: %s\n", error.c_str());
            return USAGE_ERROR;
        }
    } else {
        system = platform::makeHostSystem();
    }
    platform::installSystem(std::move(system));

    // A closed standard output means that no OUT file was named.
    bool haveOut = true;
    if (line.outGiven)
        platform::registerOutName(line.outName);
    else if (::fcntl(STDOUT_FILENO, F_GETFD) != -1)
        platform::registerOutStandardOutput();
    else
        haveOut = false;

    sendStartupMessage(line, haveOut);
    CASTELLO();
    STOP();
}
