// The command line of the program:
//
//   mirador [--system FILE ...] [--out NAME | /OUT NAME/]
//           [--format text|json|openmetrics|prometheus|html] [--top N]
//           [--record FILE [--force]] [--from TIME] [--until TIME]
//           [--snapshot auto|bpf|proc]
//           [--user NAME|UID] [--pid PID[,PID...]] [--name PATTERN] [--cgroup PATH]
//           [PARAMETER TEXT ...]
//   mirador --help | --version
//
// As GNU programs read theirs: an option may stand anywhere before "--",
// between the words of the parameter text or after them, and every word that
// is no option is the parameter text's, in order. After "--" every word is.
#include "platform/common/command_line.h"

#include "platform/common/quoting.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

// Turns the program's arguments into one CommandLine in a single pass from left to right. The loop
// offers each word first to the option table, if it begins with "--", then to the /OUT reader;
// what neither takes is added to the parameter text. Both readers return how many words they used,
// and the loop moves on by that number. Helpers report bad input by throwing a Refusal, which is
// caught at the end of the pass and becomes the error text, so no exception of that type reaches
// the caller. Rules between options are checked only after the last word.
const char *const COMMAND_LINE_USAGE =
    "usage: mirador [--system FILE ...] [--out NAME | /OUT NAME/]\n"
    "               [--format text|json|openmetrics|prometheus|html] [--top N]\n"
    "               [--record FILE [--force]] [--from TIME] [--until TIME]\n"
    "               [--snapshot auto|bpf|proc]\n"
    "               [--user NAME|UID] [--pid PID[,PID...]]\n"
    "               [--name PATTERN] [--cgroup PATH]\n"
    "               [PARAMETER TEXT ...]\n"
    "       mirador --help | --version\n";

// Kept by hand beside the OPTIONS table: an option added there is parsed at once but appears here
// only when its lines are written. The defaults 20 and 10 under --top repeat DEFAULT_TOP and
// DEFAULT_HTML_TOP and must change with them.
const char *const COMMAND_LINE_OPTIONS_HELP =
    "Options (anywhere before --; every word after -- is parameter text):\n"
    "  --system FILE       run against the simulated system that FILE describes;\n"
    "                      more than once, or a quoted wildcard: the files of one\n"
    "                      recording, replayed as one\n"
    "  --out NAME          the OUT file (without it: standard output)\n"
    "  /OUT NAME/          the same, as the help text below writes it\n"
    "  --format text|json|openmetrics|prometheus|html\n"
    "                      the text report (the default), each report as one\n"
    "                      JSON object on one line, as a metrics exposition\n"
    "                      (OpenMetrics, or the Prometheus text format that\n"
    "                      node_exporter's textfile collector reads), or one\n"
    "                      HTML page with charts of busy over time\n"
    "  --top N             the rows of an exposition with series of their own (20),\n"
    "                      or the processes of a page's charts with bands (10)\n"
    "  --record FILE       also write what the run saw to FILE, as a system file\n"
    "  --force             let --record replace a FILE that exists\n"
    "  --snapshot auto|bpf|proc\n"
    "                      read the host's processes through a BPF task iterator\n"
    "                      where it pays (auto, the default), always (bpf: an\n"
    "                      error where it cannot load), or through /proc only\n"
    "  --from TIME         replay a recording from TIME (hh:mm, hh:mm:ss or\n"
    "                      \"YYYY-MM-DD hh:mm[:ss]\", the recording's local time)\n"
    "  --until TIME        replay a recording up to TIME\n"
    "  --user NAME|UID     show only the processes of that user\n"
    "  --pid PID[,PID...]  show only those processes\n"
    "  --name PATTERN      show only the processes whose name or program file's\n"
    "                      last name matches PATTERN (a shell wildcard)\n"
    "  --cgroup PATH       show only the processes of that control group and of\n"
    "                      the groups below it; a filter given again widens it,\n"
    "                      different ones all apply\n"
    "  --help              print this help and exit\n"
    "  --version           print the version and exit\n";

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: toupper is undefined for a negative char, which a byte above 127 can be
    // where char is signed.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Thrown by the helpers below for words that cannot be used; readCommandLine catches it and moves
// the message into CommandLine::error.
struct Refusal {
    std::string message;
};

// "/OUT NAME/" as one word, or split by the shell into "/OUT" "NAME/" or
// "/OUT" "NAME" "/". Returns the number of words taken, 0 when word i is
// not this option.
size_t takeOutOption(const std::vector<std::string_view> &words, size_t i, std::string &name) {
    const std::string_view word = words[i];
    // The one-word form. For "/OUT a/" the size is 7, so substr(5, 1) leaves "a", without the
    // prefix and the closing slash. "/OUT /" has size 6 and leaves nothing, which is refused
    // below, as is a name of blanks alone.
    if (word.size() > 5 && equalsIgnoringCase(word.substr(0, 5), "/OUT ") && word.back() == '/') {
        std::string_view inner = word.substr(5, word.size() - 6);
        while (!inner.empty() && inner.front() == ' ') inner.remove_prefix(1);
        while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
        if (inner.empty()) throw Refusal{"/OUT needs a file name"};
        name = inner;
        return 1;
    }
    // Zero hands the word back to the caller as parameter text. That includes "/OUTX", and a
    // single word "/OUT a" that lacks its closing slash.
    if (!equalsIgnoringCase(word, "/OUT")) return 0;
    if (i + 1 >= words.size() || words[i + 1] == "/" || words[i + 1].empty())
        throw Refusal{"/OUT needs a file name"};
    const std::string_view next = words[i + 1];
    // Only the last slash is the closing one, so "dir/file/" gives "dir/file". The size test keeps
    // a lone "/" from becoming an empty name.
    if (next.size() > 1 && next.back() == '/') {
        name = next.substr(0, next.size() - 1);
        return 2;
    }
    // The three-word form, where the closing slash stands alone. The name is assigned only once
    // that slash is found, so a refusal leaves the earlier name in place.
    if (i + 2 < words.size() && words[i + 2] == "/") {
        name = next;
        return 3;
    }
    throw Refusal{"/OUT " + quoted(next) + " needs its closing '/'"};
}

ReportFormat formatNamed(std::string_view value) {
    if (value == "text") return ReportFormat::text;
    if (value == "json") return ReportFormat::json;
    if (value == "openmetrics") return ReportFormat::openmetrics;
    if (value == "prometheus") return ReportFormat::prometheus;
    if (value == "html") return ReportFormat::html;
    throw Refusal{"--format takes text, json, openmetrics, prometheus or html, not " +
                  quoted(value)};
}

int32_t topRowsOf(std::string_view value) {
    int64_t rows = 0;
    bool digits = !value.empty();
    for (const char c : value) {
        // Testing rows before the multiplication bounds it: rows is at most 1,000,000 here, so the
        // next value is at most 10,000,009 however long the word is. Signs and blanks are refused
        // because they are not digits.
        if (c < '0' || c > '9' || rows > MOST_TOP) {
            digits = false;
            break;
        }
        rows = rows * 10 + (c - '0');
    }
    // The limit is tested again because the loop looks only at the value before each digit:
    // "1000001" passes its last digit with 100000 and is caught here.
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

void addFilter(CommandLine &line, std::string_view option, std::string_view value) {
    // An empty string from addFilterOption means the value was accepted; other text is the message
    // to refuse with.
    if (std::string problem = addFilterOption(line.filter, option, value); !problem.empty())
        throw Refusal{std::move(problem)};
}

// One option: its name, whether a value follows it ("--name VALUE" or
// "--name=VALUE"), and what it sets.
struct Option {
    std::string_view name;
    bool takesValue;
    // A plain function pointer, so the lambdas in the table must capture nothing; all they change
    // is reached through line. For an option without a value, the view passed is empty.
    void (*apply)(CommandLine &line, std::string_view value);
};

// Both takeOption and commandLineOptionNames walk this table, so a new row is enough for an option
// to be parsed and listed. Where a row simply assigns, an option given twice keeps its last value;
// --system collects its files instead.
constexpr Option OPTIONS[] = {
    {"--system", true,
     [](CommandLine &line, std::string_view file) {
         line.backend = Backend::simulated;
         // Must run before emplace_back: the list is empty only at the first --system, and that is
         // the file systemFile keeps.
         if (line.systemFiles.empty()) line.systemFile = file;
         line.systemFiles.emplace_back(file);
     }},
    {"--out", true,
     [](CommandLine &line, std::string_view name) {
         line.outName = name;
         line.outGiven = true;
     }},
    {"--format", true, [](CommandLine &line, std::string_view value) { line.format = formatNamed(value); }},
    {"--top", true,
     [](CommandLine &line, std::string_view value) {
         line.top = topRowsOf(value);
         line.topGiven = true;
     }},
    {"--record", true,
     [](CommandLine &line, std::string_view file) {
         line.recordFile = file;
         line.recordGiven = true;
     }},
    {"--force", false, [](CommandLine &line, std::string_view) { line.forceRecord = true; }},
    {"--from", true, [](CommandLine &line, std::string_view time) { line.replayFrom = time; }},
    {"--until", true, [](CommandLine &line, std::string_view time) { line.replayUntil = time; }},
    {"--snapshot", true,
     [](CommandLine &line, std::string_view value) { line.snapshot = snapshotNamed(value); }},
    {"--user", true, [](CommandLine &line, std::string_view v) { addFilter(line, "--user", v); }},
    {"--pid", true, [](CommandLine &line, std::string_view v) { addFilter(line, "--pid", v); }},
    {"--name", true, [](CommandLine &line, std::string_view v) { addFilter(line, "--name", v); }},
    {"--cgroup", true, [](CommandLine &line, std::string_view v) { addFilter(line, "--cgroup", v); }},
    {"--help", false, [](CommandLine &line, std::string_view) { line.showHelp = true; }},
    {"--version", false, [](CommandLine &line, std::string_view) { line.showVersion = true; }},
};

// Word i as an option of the table; returns the words taken. A word that
// begins with "--" and names none is refused.
size_t takeOption(const std::vector<std::string_view> &words, size_t i, CommandLine &line) {
    const std::string_view word = words[i];
    // Without '=' find gives npos and the name is the whole word. Only the first '=' splits, so
    // "--name=a=b" has the value "a=b".
    const std::string_view name = word.substr(0, word.find('='));
    for (const Option &option : OPTIONS) {
        if (name != option.name) continue;
        if (!option.takesValue) {
            // Sizes differ as soon as there is an '=', so "--force=" is refused even with nothing
            // after it.
            if (name.size() != word.size()) throw Refusal{std::string(name) + " takes no value"};
            option.apply(line, {});
            return 1;
        }
        const bool joined = name.size() != word.size();
        // A separate value is the next word whatever it looks like: in "--out --top" the name is
        // "--top". Past the last word the value is empty.
        const std::string_view value =
            joined ? word.substr(name.size() + 1) : i + 1 < words.size() ? words[i + 1] : "";
        // One test covers three cases: no word follows, the word is "", or nothing stands after
        // the '='.
        if (value.empty()) throw Refusal{std::string(name) + " needs a value"};
        option.apply(line, value);
        return joined ? 1 : 2;
    }
    // Names must match a table row in full; a shortened one such as "--sys" ends here.
    throw Refusal{"unknown option " + quoted(word)};
}

// What the options say of each other, once all are read.
void checkTogether(const CommandLine &line) {
    // Only --system sets the simulated backend, and it may follow --from on the line, so this
    // cannot be decided while options are being read.
    if ((!line.replayFrom.empty() || !line.replayUntil.empty()) &&
        line.backend != Backend::simulated)
        throw Refusal{"--from and --until are for the replay of a recording (--system FILE)"};
    if (line.forceRecord && !line.recordGiven)
        throw Refusal{"--force is only for --record: it lets the record replace a file"};
    // Tests topGiven rather than top, because top holds a default even when the option was not
    // used.
    if (line.topGiven && line.format != ReportFormat::openmetrics &&
        line.format != ReportFormat::prometheus && line.format != ReportFormat::html)
        throw Refusal{"--top is only for --format openmetrics, prometheus or html: it bounds the "
                      "per-process series or bands"};
}

void appendWord(std::string &text, std::string_view word) {
    // The blank goes only between words, so the text never starts with a separator.
    if (!text.empty()) text += ' ';
    text += word;
}

}  // namespace

std::vector<std::string_view> commandLineOptionNames() {
    // /OUT is read by its own function and has no table row, so it is put in by hand. The views
    // point at string literals and stay valid for the whole run.
    std::vector<std::string_view> names{"/OUT"};
    for (const Option &option : OPTIONS) names.push_back(option.name);
    return names;
}

// After a refusal the result still holds what was set before the bad word, and later words are
// unread, so error has to be looked at before the other fields are relied on.
CommandLine readCommandLine(const std::vector<std::string_view> &words) {
    CommandLine line;
    try {
        size_t i = 0;
        while (i < words.size()) {
            const std::string_view word = words[i];
            // Has to come before the test for a leading "--", which would send this word to
            // takeOption and have it refused as unknown.
            if (word == "--") {
                for (++i; i < words.size(); ++i) appendWord(line.parameterText, words[i]);
                break;
            }
            if (word.starts_with("--")) {
                i += takeOption(words, i, line);
            } else if (const size_t taken = takeOutOption(words, i, line.outName); taken > 0) {
                line.outGiven = true;
                i += taken;
            } else {
                appendWord(line.parameterText, word);
                ++i;
            }
        }
        checkTogether(line);
    } catch (const Refusal &refusal) {
        line.error = refusal.message;
    }
    return line;
}

}  // namespace platform
