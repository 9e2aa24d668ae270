/*
 * Holds the help text as one constant table, which is both written to the OUT file and handed out
 * as a span. While compiling, the text is checked against SORT_KEYS in both directions: each key
 * needs a command line and an explanation, and there may be no more command lines than keys. A
 * change to either table that breaks this stops the build.
 */
#include "output/help.h"

#include "output/line_fields.h"
#include "sampling/sort_keys.h"

#include <string_view>

namespace {

// One line each, without trailing blanks; explanations start after 18
// characters, and so do their continuation lines.
constexpr std::string_view HELP_LINES[] = {
    "Mirador displays system processes sorted by:",
    " - CPU busy rate",
    " - CPU time rate",
    " - process name",
    " - start time",
    "",
    "Command syntax is:",
    "  [run] MIRADOR [/OUT <file>/] [-H[ELP]]",
    "  [run] MIRADOR                [BY CPUBUSY [CYCLE <sec>]]",
    "  [run] MIRADOR                [BY CPUTIME [CYCLE <sec>]]",
    "  [run] MIRADOR [/OUT <file>/] [BY PROCNAME]",
    "  [run] MIRADOR [/OUT <file>/] [BY STARTTIME]",
    "",
    "where:",
    "  <file>          OUT file",
    "  -H[ELP]         causes CASTELLO to display help information.",
    "  BY CPUBUSY      sorts the output by CPU busy.",
    "                  In case no CYCLE time is given, one cycle with a",
    "                  measure time of 5 seconds is processed.",
    "  BY CPUTIME      sorts the output by elapsed time",
    "  BY PROCNAME     sorts the output by process name",
    "  BY STARTTIME    sorts the output by starttime of processes",
    "  CYCLE <seconds> causes CASTELLO to check <user> processes every",
    "                  num <seconds>; valid values are: 0 .. 300",
    "e.g.",
    "",
    "   MIRADOR/OUT quib/",
    "writes all system processes ordered by CPU,PIN",
    "into file quib",
    "",
    "   MIRADOR by cpubusy",
    "measures the CPU busy time of all system processes,",
    "within 5 seconds, and displays the result once.",
    "",
    "   MIRADOR by cpubusy cycle 5",
    "displays all system processes, sorted by their CPU busy",
    "values, every 5 seconds",
};
static_assert(std::size(HELP_LINES) == 37);

// Whether the help shows key's command ("[BY KEY]", or "[BY KEY [CYCLE
// <sec>]]" for a key that cycles) and explains it ("  BY KEY  ...").
constexpr bool helpShows(const SortKey &key) {
    constexpr std::string_view BY = "BY ";
    const std::string_view syntaxEnd = key.cycles ? " [CYCLE <sec>]]" : "]";
    bool syntax = false, explained = false;
    for (std::string_view line : HELP_LINES) {
        // Only the first "BY " of a line is looked at, and the search is case-sensitive, so the
        // examples with a lowercase "by" do not count.
        const size_t at = line.find(BY);
        if (at == std::string_view::npos) continue;
        const std::string_view named = line.substr(at + BY.size());
        if (!named.starts_with(key.keyword)) continue;
        const std::string_view after = named.substr(key.keyword.size());
        // The rest of the line must equal syntaxEnd exactly. "[BY PROCNAME]" leaves "]", which
        // fits a key that does not cycle; a cycling key with that line would fail.
        if (at >= 1 && line[at - 1] == '[' && after == syntaxEnd) syntax = true;
        // An explanation has its "BY " at column 2, and the blank after the keyword keeps a longer
        // word that merely begins with it from matching.
        if (at == 2 && line.starts_with("  ") && after.starts_with(" ")) explained = true;
    }
    return syntax && explained;
}

// Every key of the table, and no other: one command line for each.
constexpr bool helpShowsTheKeys() {
    for (const SortKey &key : SORT_KEYS)
        if (!helpShows(key)) return false;
    // Each key has its own command line by now, so an equal count rules out a line for a keyword
    // that is not in the table. The text has four such lines.
    size_t commands = 0;
    for (std::string_view line : HELP_LINES) commands += line.find("[BY ") != std::string_view::npos;
    return commands == std::size(SORT_KEYS);
}
static_assert(helpShowsTheKeys(), "the help shows and explains every sort key of SORT_KEYS");

}  // namespace

void PRINTHELP() {
    // An empty entry goes out as a line of length zero.
    for (std::string_view line : HELP_LINES) writeText(line);
}

// The span refers to the constant table itself, so it stays valid for the whole run.
std::span<const std::string_view> helpLines() { return HELP_LINES; }
