// Starting the program as its own system would: the command line becomes a
// startup message (OUT name and parameter text), the backend is chosen, and
// the main procedure runs. It never returns: every run ends with a stop.
#include "driver/castello.h"
#include "driver/command.h"
#include "output/help.h"
#include "platform/common/command_line.h"
#include "platform/common/out_of_memory.h"
#include "platform/common/standard_files.h"
#include "platform/host/host_files.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_system.h"
#include "platform/host/long_paths.h"
#include "platform/host/replay_terminal.h"
#include "platform/record/recording_sequence.h"
#include "platform/record/recording_system.h"
#include "platform/record/stepped_replay.h"
#include "platform/record/replay_system.h"
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int USAGE_ERROR = 2;

// --help and --version write to standard output and end the program; a
// write that fails (a full disk) is an abnormal stop.
[[noreturn]] void printAndExit(const std::string &text) {
    if (platform::standardOutputWasClosed()) {
        std::fprintf(stderr, "mirador: standard output: %s\n", std::strerror(EBADF));
        std::exit(1);
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "mirador: standard output: %s\n", std::strerror(errno));
        std::exit(1);
    }
    std::exit(0);
}

// An OUT file that is a system file itself would have the report appended
// to a file that the next run reads. The system files are as their opened
// descriptors found them: the files read, whatever their names name now.
bool outIsTheSystemFile(const platform::CommandLine &line,
                        const std::vector<platform::record::OpenedFile> &files) {
    struct stat out {};
    const int found = line.outGiven ? platform::host::statAnyPath(line.outName, out)
                                    : ::fstat(STDOUT_FILENO, &out);
    if (found != 0) return false;
    return std::any_of(files.begin(), files.end(), [&](const platform::record::OpenedFile &file) {
        return file.isRegular() && file.identity().device == out.st_dev &&
               file.identity().inode == out.st_ino;
    });
}

// The file the run's report goes to, which a recording must not replace.
platform::record::FileIdentity outFileIdentity(const platform::CommandLine &line) {
    if (line.outGiven) return platform::record::identityOfName(line.outName);
    if (platform::standardOutputWasClosed()) return {};
    return platform::record::identityOfDescriptor(STDOUT_FILENO);
}

std::string helpText() {
    std::string text = platform::COMMAND_LINE_USAGE;
    text += '\n';
    text += platform::COMMAND_LINE_OPTIONS_HELP;
    text += "\nThe parameter text:\n";
    for (std::string_view line : helpLines()) {
        text += line;
        text += '\n';
    }
    return text;
}

// The message as the program expects it: the OUT name in internal form at
// byte 42, the parameter text from byte 66, ended by a NUL. A text longer
// than the message holds is cut to fit. Returns its length.
int16_t startupMessage(const platform::CommandLine &line, bool haveOut,
                       char (&message)[STARTUP_MESSAGE_MAX]) {
    std::memset(message, ' ', sizeof message);
    const int16_t startupCode = -1;
    std::memcpy(message, &startupCode, sizeof startupCode);
    static_assert(platform::OUT_NAME_ALIAS.size() <= INTERNAL_NAME_BYTES);
    if (haveOut)
        std::memcpy(message + STARTUP_OUT_NAME_AT, platform::OUT_NAME_ALIAS.data(),
                    platform::OUT_NAME_ALIAS.size());
    const size_t room = STARTUP_MESSAGE_MAX - STARTUP_PARAMETERS_AT - 1;
    const size_t length = std::min(line.parameterText.size(), room);
    std::memcpy(message + STARTUP_PARAMETERS_AT, line.parameterText.data(), length);
    message[STARTUP_PARAMETERS_AT + length] = '\0';
    return static_cast<int16_t>(STARTUP_PARAMETERS_AT + length + 1);
}

void sendStartupMessage(const platform::CommandLine &line, bool haveOut) {
    char message[STARTUP_MESSAGE_MAX];
    platform::setStartupMessage(message, startupMessage(line, haveOut, message));
}

// Whether the run will be a cycle, and of how many seconds, as the program
// will read its command: a cycle is recorded as it runs.
int cycleSecondsOf(const platform::CommandLine &line) {
    char message[STARTUP_MESSAGE_MAX];
    return cycleSecondsOfStartup(message, startupMessage(line, false, message));
}

// What the recording's header says of the run: the command, and where it
// was made.
platform::RecordingRequest recordingRequest(const platform::CommandLine &line,
                                            const std::vector<platform::record::FileIdentity> &systemFiles,
                                            int argc, char **argv) {
    platform::RecordingRequest request;
    request.path = line.recordFile;
    request.force = line.forceRecord;
    request.cycleSeconds = cycleSecondsOf(line);
    request.command =
        platform::commandText("mirador", std::vector<std::string_view>(argv + 1, argv + argc));
    switch (line.backend) {
        case platform::Backend::simulated:
            request.source = "the simulated system " + line.systemFile;
            request.systemFiles = systemFiles;
            break;
        case platform::Backend::host: {
            char host[256] = {};
            if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
            request.source = std::string("the host ") + host;
            break;
        }
    }
    return request;
}

// The backend the command line chose; null, after a message on standard
// error, when it cannot be used. replay tells a simulated system that
// replays a recording.
std::unique_ptr<platform::System> chosenBackend(const platform::CommandLine &line,
                                               std::vector<platform::record::OpenedFile> systemFiles,
                                               bool &replay) {
    switch (line.backend) {
        case platform::Backend::host: {
            std::string error;
            platform::endAllocationFailuresAs(platform::MemoryPhase::starting);
            std::unique_ptr<platform::System> system =
                platform::makeHostSystem(line.snapshot, error);
            if (!system) std::fprintf(stderr, "mirador: --snapshot bpf: %s\n", error.c_str());
            return system;
        }
        case platform::Backend::simulated: {
            std::string error;
            platform::endAllocationFailuresAs(platform::MemoryPhase::systemFile);
            std::unique_ptr<platform::System> system =
                platform::makeSystemOfFiles(std::move(systemFiles), line.replayFrom, line.replayUntil, error,
                                            platform::hostFiles(), replay);
            if (!system) std::fprintf(stderr, "mirador: %s\n", error.c_str());
            return system;
        }
    }
    return nullptr;
}

// Wraps the chosen backend for the run (a recording, or a replay stepped
// by keys) and installs it; false, after a message, when the recording
// cannot be made.
bool installBackend(std::unique_ptr<platform::System> system, const platform::CommandLine &line,
                    const std::vector<platform::record::FileIdentity> &systemFiles, int argc,
                    char **argv) {
    // From here a stop by a signal removes the recording's temporary file:
    // the handlers are in place before it is made, and the signals held
    // until the backend that knows it is installed.
    std::optional<platform::StopSignalsHeld> held;
    if (line.recordGiven) {
        platform::host::installStopSignals();
        held.emplace();
        std::string reason;
        system = platform::makeRecordingSystem(std::move(system),
                                               recordingRequest(line, systemFiles, argc, argv),
                                               outFileIdentity(line), reason);
        if (!system) {
            std::fprintf(stderr, "mirador: --record %s: %s\n",
                         platform::fileNameForMessage(line.recordFile).c_str(), reason.c_str());
            return false;
        }
        platform::setRecording(true);
    } else {
        // A replay on the host's terminal steps through its intervals; one
        // that is recorded again is a cut-out and runs through.
        system = platform::makeSteppedReplay(std::move(system), platform::host::replayFileFor);
    }
    platform::installSystem(std::move(system));
    return true;
}

// Registers the OUT file the command line names; false when there is none
// (standard output was closed).
bool registerOutFile(const platform::CommandLine &line) {
    // A closed standard output means that no OUT file was named.
    if (line.outGiven)
        platform::registerOutName(line.outName);
    else if (!platform::standardOutputWasClosed())
        platform::registerOutStandardOutput();
    else
        return false;
    return true;
}

void setReportFormatOf(const platform::CommandLine &line) {
    const bool html = line.format == platform::ReportFormat::html;
    platform::setReportFormat(line.format == platform::ReportFormat::json          ? REPORT_JSON
                              : line.format == platform::ReportFormat::openmetrics ? REPORT_OPENMETRICS
                              : line.format == platform::ReportFormat::prometheus  ? REPORT_PROMETHEUS
                              : html                                               ? REPORT_HTML
                                                                                   : REPORT_TEXT,
                              html && !line.topGiven ? platform::DEFAULT_HTML_TOP : line.top);
}

}  // namespace

int main(int argc, char **argv) {
    platform::endAllocationFailuresAs(platform::MemoryPhase::usage);
    platform::prepareStandardFiles();
    const platform::CommandLine line =
        platform::readCommandLine(std::vector<std::string_view>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "mirador: %s\n", line.error.c_str());
        std::fputs(platform::COMMAND_LINE_USAGE, stderr);
        return USAGE_ERROR;
    }
    if (line.showHelp) printAndExit(helpText());
    if (line.showVersion) printAndExit("mirador " MIRADOR_VERSION "\n");

    // The files --system names, a wildcard expanded here (never by a shell),
    // each opened once.
    std::vector<platform::record::OpenedFile> systemFiles;
    std::vector<platform::record::FileIdentity> systemIdentities;
    if (line.backend == platform::Backend::simulated) {
        std::vector<std::string> systemPaths;
        std::string error;
        if (!platform::record::recordingFileNames(line.systemFiles, systemPaths, error)) {
            std::fprintf(stderr, "mirador: --system %s\n", error.c_str());
            return USAGE_ERROR;
        }
        if (!platform::openSystemFiles(systemPaths, systemFiles, error)) {
            std::fprintf(stderr, "mirador: %s\n", error.c_str());
            return USAGE_ERROR;
        }
        if (outIsTheSystemFile(line, systemFiles)) {
            std::fprintf(stderr, "mirador: OUT file %s: it is the system file itself\n",
                         line.outGiven ? platform::fileNameForMessage(line.outName).c_str()
                                       : "standard output");
            return USAGE_ERROR;
        }
        for (const platform::record::OpenedFile &file : systemFiles)
            systemIdentities.push_back(file.identity());
    }
    bool replay = false;
    std::unique_ptr<platform::System> system = chosenBackend(line, std::move(systemFiles), replay);
    if (!system) return USAGE_ERROR;
    // A filter that cannot be used is refused before anything is measured
    // or recorded.
    if (line.filter.given()) {
        platform::ReportFilter filter = line.filter;
        if (const std::string problem = platform::resolveFilter(filter, *system); !problem.empty()) {
            std::fprintf(stderr, "mirador: %s\n", problem.c_str());
            return USAGE_ERROR;
        }
        platform::setReportFilter(std::move(filter));
    }
    // A replay's cycle runs on any OUT file, as the recorded one did.
    if (replay) platform::setRecording(true);
    platform::endAllocationFailuresAs(platform::MemoryPhase::starting);
    if (!installBackend(std::move(system), line, systemIdentities, argc, argv)) return USAGE_ERROR;
    platform::endAllocationFailuresAs(platform::MemoryPhase::run);

    const bool haveOut = registerOutFile(line);
    setReportFormatOf(line);
    sendStartupMessage(line, haveOut);
    CASTELLO();
    STOP();
}
