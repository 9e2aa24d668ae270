#include "platform/record/system_header.h"

#include "platform/sim/sim_model.h"
#include "platform/sim/system_statements.h"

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

namespace {

using sim::Statement;

// The statement's keyword and the blank after it.
void open(std::string &out, Statement statement) {
    out += sim::keywordOf(statement);
    out += ' ';
}

// Its number, held within its limits.
void number(std::string &out, Statement statement, int64_t value) {
    const sim::StatementSpec &spec = sim::statementOf(statement);
    char text[sim::FORMATTED_BYTES];
    out.append(text, sim::formatInteger(text, std::clamp(value, spec.low, spec.high)));
}

}  // namespace

int32_t processorsWritten(int32_t processors) {
    const sim::StatementSpec &spec = sim::statementOf(Statement::processors);
    return static_cast<int32_t>(std::clamp<int64_t>(processors, spec.low, spec.high));
}

void appendSystemHeader(std::string &out, const SystemHeader &header,
                        const std::function<void(std::string_view)> &comment) {
    // A node name is as long as the platform gives it, at most.
    open(out, Statement::node);
    out += std::string_view(header.node).substr(0, static_cast<size_t>(sim::statementOf(Statement::node).high));
    out += '\n';
    open(out, Statement::os);
    out += std::clamp(header.osLetter, 'A', 'Z');
    out += ' ';
    number(out, Statement::os, header.osNumber);
    out += '\n';
    const int32_t processors = processorsWritten(header.processors);
    if (processors != DEFAULT_PROCESSORS) {
        open(out, Statement::processors);
        number(out, Statement::processors, processors);
        out += '\n';
    }
    // The replay shows the recorded rows in the recorded columns.
    if (header.hostLayout) {
        open(out, Statement::layout);
        out += "host\n";
    }
    // A host's process may call itself "\foo": the replay shows it whole,
    // where a file's names otherwise begin with their node.
    if (header.wholeNames) {
        open(out, Statement::names);
        out += "whole\n";
    }
    // The program's list holds a pass and the one before it: a replay of
    // fewer places could drop processes that the recorded run listed.
    if (header.capacity != DEFAULT_CAPACITY) {
        open(out, Statement::capacity);
        number(out, Statement::capacity, header.capacity);
        out += '\n';
    }
    char text[sim::FORMATTED_BYTES];
    open(out, Statement::clock);
    out += '"';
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
        open(out, Statement::terminal);
        out += blank ? "\"" + terminal + "\"\n" : terminal + "\n";
    }
}

}  // namespace platform::record
