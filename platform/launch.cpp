// Starting the program as its own system would: the command line becomes a
// startup message (OUT name and parameter text), the backend is chosen, and
// the main procedure runs. It never returns: every run ends with a stop.
#include "platform/common/command_line.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void CASTELLO();  // the program's main procedure

namespace {

constexpr int USAGE_ERROR = 2;

// The message as the program expects it: the OUT name in internal form at
// byte 42, the parameter text from byte 66, ended by a NUL. A text longer
// than the message holds is cut to fit.
void sendStartupMessage(const platform::CommandLine &line, bool haveOut) {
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
    const platform::CommandLine line =
        platform::readCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "mirador: %s\n", line.error.c_str());
        std::fprintf(stderr, "usage: mirador [--system FILE] [--out NAME | /OUT NAME/] "
                             "[PARAMETER TEXT ...]\n");
        return USAGE_ERROR;
    }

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
