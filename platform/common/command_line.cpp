// The command line of the program:
//
//   mirador [--system FILE] [--out NAME | /OUT NAME/]
//           [--format text|json|openmetrics] [--top N]
//           [--record FILE [--force]] [--from TIME] [--until TIME]
//           [--snapshot auto|bpf|proc] [PARAMETER TEXT ...]
//   mirador --help | --version
#include "platform/common/command_line.h"

#include "platform/common/quoting.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace platform {

const char *const COMMAND_LINE_USAGE =
    "usage: mirador [--system FILE] [--out NAME | /OUT NAME/]\n"
    "               [--format text|json|openmetrics] [--top N]\n"
    "               [--record FILE [--force]] [--from TIME] [--until TIME]\n"
    "               [--record FILE [--force]] [--snapshot auto|bpf|proc]\n"
    "               [PARAMETER TEXT ...]\n"
    "       mirador --help | --version\n";

namespace {

// The sizes are compared first, so the loop can index b by a's positions. The casts are needed
// because toupper is undefined for a negative char, which a byte above 127 can be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Thrown by the option readers below and caught in readCommandLine, which puts the message in
// CommandLine::error, so it never reaches the caller.
struct Refusal {
    std::string message;
};

// "/OUT NAME/" as one word, or split by the shell into "/OUT" "NAME/" or
// "/OUT" "NAME" "/". Returns the number of words taken, 0 when word i is
// not this option.
size_t takeOutOption(const std::vector<std::string_view> &words, size_t i, std::string &name) {
    const std::string_view word = words[i];
    if (word.size() > 5 && equalsIgnoringCase(word.substr(0, 5), "/OUT ") && word.back() == '/') {
        // The 6 taken off are the five characters of "/OUT " and the closing slash: "/OUT LOG/"
        // has 9 characters, so 3 remain, "LOG". "/OUT /" leaves nothing and is refused.
        std::string_view inner = word.substr(5, word.size() - 6);
        while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
        while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
        if (inner.empty()) throw Refusal{"/OUT needs a file name"};
        name = inner;
        return 1;
    }
    if (!equalsIgnoringCase(word, "/OUT")) return 0;
    if (i + 1 >= words.size() || words[i + 1] == "/" || words[i + 1].empty())
        throw Refusal{"/OUT needs a file name"};
    const std::string_view next = words[i + 1];
    // Only the last slash closes the option, so a path keeps its own: "/tmp/log/" gives
    // "/tmp/log".
    if (next.size() > 1 && next.back() == '/') {
        name = next.substr(0, next.size() - 1);
        return 2;
    }
    if (i + 2 < words.size() && words[i + 2] == "/") {
        name = next;
        return 3;
    }
    throw Refusal{"/OUT " + quoted(next) + " needs its closing '/'"};
}

// "--name VALUE" or "--name=VALUE". Returns the words taken, 0 when word i
// is not this option.
size_t takeValueOption(const std::vector<std::string_view> &words, size_t i,
                       std::string_view option, std::string &value) {
    const std::string_view word = words[i];
    // The '=' must stand directly after the option's name, so "--topmost=5" is not read as --top.
    // Only that first '=' divides the word: "--out=a=b" gives the value "a=b".
    if (word.size() > option.size() && word.substr(0, option.size()) == option &&
        word[option.size()] == '=') {
        value = word.substr(option.size() + 1);
        if (value.empty()) throw Refusal{std::string(option) + " needs a value"};
        return 1;
    }
    if (word != option) return 0;
    // The next word is taken as the value whatever it looks like: "--out --top" names the OUT file
    // "--top".
    if (i + 1 >= words.size() || words[i + 1].empty())
        throw Refusal{std::string(option) + " needs a value"};
    value = words[i + 1];
    return 2;
}

ReportFormat formatNamed(std::string_view value) {
    if (value == "text") return ReportFormat::text;
    if (value == "json") return ReportFormat::json;
    if (value == "openmetrics") return ReportFormat::openmetrics;
    throw Refusal{"--format takes text, json or openmetrics, not " + quoted(value)};
}

// Accepts decimal digits only, so a sign, a blank or a point is refused.
int32_t topRowsOf(std::string_view value) {
    int64_t rows = 0;
    bool digits = !value.empty();
    for (const char c : value) {
        // Testing rows before it is multiplied keeps it from overflowing however many digits are
        // given: it never exceeds 10,000,009. A value such as 1000001 passes this test on its last
        // digit and is caught by the one after the loop.
        if (c < '0' || c > '9' || rows > MOST_TOP) {
            digits = false;
            break;
        }
        rows = rows * 10 + (c - '0');
    }
    if (!digits || rows > MOST_TOP)
        throw Refusal{"--top takes a number of rows, 0 to " + std::to_string(MOST_TOP) +
                      ", not " + quoted(value)};
    return static_cast<int32_t>(rows);
}

SnapshotSource snapshotNamed(std::string_view value) {
    if (value == "auto") return SnapshotSource::automatic;
    if (value == "bpf") return SnapshotSource::bpf;
    if (value == "proc") return SnapshotSource::proc;
    throw Refusal{"--snapshot takes auto, bpf or proc, not " + quoted(value)};
}

}  // namespace

// Options are read up to "--" or the first word that is not one, then checked against each other,
// and the rest becomes the parameter text. After a refusal the fields read so far keep their
// values and parameterText stays empty, so error must be looked at before anything else is used.
CommandLine readCommandLine(const std::vector<std::string_view> &words) {
    CommandLine line;
    try {
        size_t i = 0;
        while (i < words.size()) {
            size_t taken = 0;
            std::string value;
            if (words[i] == "--") {
                ++i;
                break;
            }
            // Reading goes on after --help and --version, so an unusable option behind them still
            // sets error.
            if (words[i] == "--help") {
                line.showHelp = true;
                taken = 1;
            } else if (words[i] == "--version") {
                line.showVersion = true;
                taken = 1;
            } else if (words[i] == "--force") {
                line.forceRecord = true;
                taken = 1;
            } else if ((taken = takeValueOption(words, i, "--format", value)) > 0) {
                // A repeated option overwrites the earlier value, so the last one counts.
                line.format = formatNamed(value);
            } else if ((taken = takeValueOption(words, i, "--top", value)) > 0) {
                line.top = topRowsOf(value);
                line.topGiven = true;
            } else if ((taken = takeValueOption(words, i, "--snapshot", value)) > 0) {
                line.snapshot = snapshotNamed(value);
            } else if ((taken = takeValueOption(words, i, "--record", line.recordFile)) > 0) {
                line.recordGiven = true;
            } else if ((taken = takeValueOption(words, i, "--from", line.replayFrom)) > 0 ||
                       (taken = takeValueOption(words, i, "--until", line.replayUntil)) > 0) {
            } else if ((taken = takeValueOption(words, i, "--system", line.systemFile)) > 0) {
                // Naming a system file is the only thing that selects the simulated backend; the
                // check of --from and --until below relies on it.
                line.backend = Backend::simulated;
            } else if ((taken = takeValueOption(words, i, "--out", line.outName)) > 0 ||
                       (taken = takeOutOption(words, i, line.outName)) > 0) {
                line.outGiven = true;
            } else if (words[i].substr(0, 2) == "--") {
                // Reached only when every known option has declined the word. A word with a single
                // dash, such as "-x", is not refused but begins the parameter text.
                throw Refusal{"unknown option " + quoted(words[i])};
            } else {
                break;
            }
            // Each branch that gets here has taken at least one word, so the loop always moves
            // forward.
            i += taken;
        }
        // These checks wait until all options are read, so their order on the command line does
        // not matter: "--force --record F" is as good as "--record F --force".
        if ((!line.replayFrom.empty() || !line.replayUntil.empty()) &&
            line.backend != Backend::simulated)
            throw Refusal{"--from and --until are for the replay of a recording (--system FILE)"};
        if (line.forceRecord && !line.recordGiven)
            throw Refusal{"--force is only for --record: it lets the record replace a file"};
        if (line.topGiven && line.format != ReportFormat::openmetrics)
            throw Refusal{"--top is only for --format openmetrics: it bounds the per-process series"};
        // From here on words are no longer looked at as options: "A --top 5" becomes the parameter
        // text "A --top 5" and leaves top at its default.
        for (; i < words.size(); ++i) {
            if (!line.parameterText.empty()) line.parameterText += ' ';
            line.parameterText += words[i];
        }
    } catch (const Refusal &refusal) {
        line.error = refusal.message;
    }
    return line;
}

}  // namespace platform
