// A recorded run as a system file: one statement a line, in the form that
// the simulated system reads, with every value inside the range that the
// reader accepts.
#include "platform/common/calendar.h"
#include "platform/record/recorded_run.h"
#include "platform/sim/system_fields.h"
#include "platform/sim/system_format.h"
#include "platform/sim/system_statements.h"

#include <algorithm>

namespace platform::record {

namespace {

using Field = sim::ProcessField;
using sim::MAX_SECONDS_MICROS;
constexpr int32_t MOST_PROCESSORS = sim::MOST_PROCESSORS;

// A file's words carry no tab: one in a name is written '?', as the bytes
// the format cannot carry are, and counted as such.
bool fitsWhole(std::string_view value) { return sim::carriedWhole(value, false); }

// A start under another offset than the clock's (before a change to or from
// summer time) carries its own, so that it names the same instant.
void appendProcessStatement(std::string &out, const RecordedProcess &process, int32_t processors,
                            int64_t clockOffset) {
    sim::ProcessFieldValues values;
    values.set(Field::cpu, process.cpu);
    values.set(Field::pin, process.pin);
    values.setText(Field::name, textOf(process.name));
    values.setText(Field::program, textOf(process.program));
    values.setText(Field::cgroup, process.cgroup);
    values.set(Field::pri, process.priority);
    if (process.initialPriority != process.priority)
        values.set(Field::pri2, process.initialPriority);
    sim::FieldValue &start = values.set(Field::start);
    start.number = process.startLocal;
    start.offset = process.startOffset;
    start.ownOffset = process.startOffset != clockOffset;
    values.set(Field::cputime, process.cpuTime);
    if (process.busy > 0) values.set(Field::busy, process.busy);
    // until must come after from, also where both are held at the end of
    // their range.
    const int64_t from = std::clamp<int64_t>(process.from, 0, MAX_SECONDS_MICROS - 1);
    if (from > 0) values.set(Field::from, from);
    if (process.until >= 0)
        values.set(Field::until, std::clamp(process.until, from + 1, MAX_SECONDS_MICROS));
    out += sim::keywordOf(sim::Statement::process);
    sim::appendFields(out, sim::SYSTEM_PROCESS_FORM, values, {processors, false});
    out += '\n';
}

}  // namespace

std::string writeSystemFile(const RecordedRun &run, int *fitted) {
    const int32_t processors = processorsWritten(run.processors);
    // What the comments at the top count, before the lines they speak of.
    int changed = 0, shortened = 0, beyond = 0;
    for (const RecordedProcess &process : run.processes) {
        if (process.cpu >= processors) {
            ++beyond;
            continue;
        }
        changed += !fitsWhole(textOf(process.name)) + !fitsWhole(textOf(process.program)) +
                   !fitsWhole(process.cgroup);
        shortened += textOf(process.program).starts_with(".../");
    }
    if (fitted != nullptr) *fitted = changed;

    std::string out;
    // About a hundred and fifty bytes a process line.
    out.reserve(4096 + run.processes.size() * 160);
    auto comment = [&](std::string_view line) {
        out += "# ";
        for (char c : line)
            out += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f
                       ? '?'
                       : c;
        out += '\n';
    };
    for (const std::string &line : run.comments) comment(line);
    if (changed > 0)
        comment(std::to_string(changed) +
                " names or program file names (or control groups) held a double quote or a "
                "byte outside printable ASCII: they are written with ? for each such byte.");
    if (shortened > 0)
        comment(std::to_string(shortened) +
                " program file names were longer than 36 bytes: they are written as the report "
                "shows them, ... and their last bytes.");
    if (beyond > 0)
        comment(std::to_string(beyond) + " processes of processors numbered " +
                std::to_string(MOST_PROCESSORS) + " and above are left out: a file has at most " +
                std::to_string(MOST_PROCESSORS) + " processors.");
    appendSystemHeader(out, run, comment);
    if (run.breakTime >= 0) {
        char text[sim::FORMATTED_BYTES];
        out += sim::keywordOf(sim::Statement::breakTime);
        out += ' ';
        out.append(text, sim::formatDecimal(text, std::min(run.breakTime, MAX_SECONDS_MICROS), 6));
        out += '\n';
    }
    for (const RecordedProcess &process : run.processes)
        if (process.cpu < processors)
            appendProcessStatement(out, process, processors, run.clockOffset);
    return out;
}

}  // namespace platform::record
