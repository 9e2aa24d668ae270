// The command line, read into what the launcher needs: the backend, the OUT
// name, the report's format, the recording, and the parameter text.
#pragma once

#include "platform/common/quoting.h"  // the messages about options quote their words so
#include "platform/common/report_filter.h"
#include "platform/common/snapshot_source.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class ReportFormat { text, json, openmetrics, prometheus, html };

// --top N: the rows of an exposition that get series of their own, or the
// processes of a page's charts that get bands of their own.
inline constexpr int32_t DEFAULT_TOP = 20;
inline constexpr int32_t DEFAULT_HTML_TOP = 10;
inline constexpr int32_t MOST_TOP = 1'000'000;

// The system the program runs against: this machine, or the simulated one
// that --system FILE describes.
enum class Backend { host, simulated };

struct CommandLine {
    Backend backend = Backend::host;
    std::string systemFile;     // the simulated system's file (the first --system)
    std::vector<std::string> systemFiles;  // every --system: the files of one recording
    std::string outName;
    bool outGiven = false;
    ReportFormat format = ReportFormat::text;
    int32_t top = DEFAULT_TOP;  // --top: per-process series of an exposition
    bool topGiven = false;
    std::string recordFile;     // --record: where the run's system file is written
    bool recordGiven = false;
    bool forceRecord = false;   // --force: an existing record file may be replaced
    SnapshotSource snapshot = SnapshotSource::automatic;  // --snapshot: how the host is read
    std::string replayFrom;     // --from TIME: where the replay of a recording begins
    std::string replayUntil;    // --until TIME: where it ends
    ReportFilter filter;        // --user, --pid, --name, --cgroup: the rows the reports show
    bool showHelp = false;      // --help: the usage and the help text, nothing else
    bool showVersion = false;   // --version: one line, nothing else
    std::string parameterText;  // the remaining words, joined by single blanks
    std::string error;          // not empty: options that cannot be used
};

// words are the arguments after the program's name.
CommandLine readCommandLine(const std::vector<std::string_view> &words);

// The options, as --help and a refused command line show them.
extern const char *const COMMAND_LINE_USAGE;

// What each option does, as --help shows it after the usage.
extern const char *const COMMAND_LINE_OPTIONS_HELP;

// The name of every option the parser knows ("--out", "/OUT", ...).
std::vector<std::string_view> commandLineOptionNames();

}  // namespace platform
