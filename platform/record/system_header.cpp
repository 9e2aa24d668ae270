#include "platform/record/system_header.h"

#include "platform/sim/sim_model.h"

#include <algorithm>

namespace platform::record {

SystemHeader nodeHeaderOf(System &system, int32_t highestCpu) {
    SystemHeader header;
    header.node = system.nodeName();
    const uint16_t version = system.osVersion();
    header.osLetter = sim::osLetterOf(version);
    header.osNumber = sim::osNumberOf(version);
    header.processors = std::max<int32_t>(system.processorCount(), highestCpu + 1);
    header.hostLayout = system.reportLayout() == REPORT_LAYOUT_HOST;
    header.wholeNames = !system.namesHaveNodes();
    header.capacity = system.processCapacity();
    return header;
}

int32_t processorsWritten(int32_t processors) {
    return std::clamp<int32_t>(processors, 1, sim::MOST_PROCESSORS);
}

void appendSystemHeader(std::string &out, const SystemHeader &header,
                        const std::function<void(std::string_view)> &comment) {
    // A node name is at most 8 bytes, as the platform gives it.
    out += "node ";
    out += std::string_view(header.node).substr(0, 8);
    out += "\nos ";
    out += std::clamp(header.osLetter, 'A', 'Z');
    out += ' ' + std::to_string(std::clamp(header.osNumber, 0, 99)) + "\n";
    const int32_t processors = processorsWritten(header.processors);
    if (processors != DEFAULT_PROCESSORS) out += "processors " + std::to_string(processors) + "\n";
    // The replay shows the recorded rows in the recorded columns.
    if (header.hostLayout) out += "layout host\n";
    // A host's process may call itself "\foo": the replay shows it whole,
    // where a file's names otherwise begin with their node.
    if (header.wholeNames) out += "names whole\n";
    // The program's list holds a pass and the one before it: a replay of
    // fewer places could drop processes that the recorded run listed.
    if (header.capacity != DEFAULT_CAPACITY)
        out += "capacity " + std::to_string(std::clamp(header.capacity, 1, MAX_CAPACITY)) + "\n";
    char text[sim::FORMATTED_BYTES];
    out += "clock \"";
    out.append(text, sim::formatCivilTime(text, header.clockLocal, false));
    out += "\" ";
    out.append(text, sim::formatOffset(text, header.clockOffset));
    out += '\n';
    for (const std::string &terminal : header.terminals) {
        if (terminal.empty() || !std::all_of(terminal.begin(), terminal.end(), sim::carried)) {
            comment("A terminal whose name holds a double quote or a byte outside printable "
                    "ASCII is left out: the format cannot carry it.");
            continue;
        }
        const bool blank = terminal.find(' ') != std::string::npos;
        out += blank ? "terminal \"" + terminal + "\"\n" : "terminal " + terminal + "\n";
    }
}

}  // namespace platform::record
