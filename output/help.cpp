#include "output/help.h"

#include "output/line_fields.h"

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

}  // namespace

void PRINTHELP() {
    for (std::string_view line : HELP_LINES) writeText(line);
}

std::span<const std::string_view> helpLines() { return HELP_LINES; }
