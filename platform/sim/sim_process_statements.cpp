// The statements of a system file that make processes (process,
// processes) and script the answers of processors (result).
#include "platform/sim/sim_parser.h"

namespace platform::sim::parsing {

namespace {

// The form shared by process and processes, so both statements accept the same fields. It is
// passed as a span because fieldWords also serves result, which has a form of another field type.
std::span<const ProcessField> processForm() { return SYSTEM_PROCESS_FORM; }

}  // namespace

// The fields that process and processes share, apart from cpu and pin,
// each checked in the order of the statement's form.
bool Parser::processFields(const FieldWords &fields, Process &process, ProcessNames &names) {
    // A line without a start field keeps this value; the start case of applyField replaces it.
    process.creationTime = START_FROM_CLOCK;
    for (const ProcessField field : SYSTEM_PROCESS_FORM) {
        const std::string_view text = fields.text(field);
        // The calling statement reads cpu and pin itself, since processes accepts * as cpu and
        // works out a PIN for each process. An empty cgroup is passed over like an absent one,
        // leaving names.cgroup as it was.
        if (field == ProcessField::cpu || field == ProcessField::pin || !fields.has(field) ||
            (field == ProcessField::cgroup && text.empty()))
            continue;
        FieldValue value;
        // The form's order matters here: pri sets both priorities, so pri2 has to come after it to
        // keep its own value, and until is compared with from, which must already be set by then.
        if (!fieldValue(field, fields, value) || !applyField(field, value, text, process, names))
            return false;
    }
    process.line = line_;
    // This is the index that names will get when the caller pushes them, so the caller has to push
    // them before any other entry goes into model_.names.
    process.namesIndex = static_cast<int32_t>(model_.names.size());
    return true;
}

bool Parser::applyField(ProcessField field, const FieldValue &value, std::string_view text,
                        Process &process, ProcessNames &names) {
    switch (field) {
        case ProcessField::name: names.name = value.text; break;
        case ProcessField::program: names.program = value.text; break;
        case ProcessField::owner: names.owner = value.text; break;
        case ProcessField::cgroup: names.cgroup = cgroupNumber(std::string(value.text)); break;
        case ProcessField::pri:
            process.priority = process.initialPriority = static_cast<int16_t>(value.number);
            break;
        case ProcessField::pri2: process.initialPriority = static_cast<int16_t>(value.number); break;
        case ProcessField::start:
            process.creationTime = value.number;
            process.ownOffset = value.ownOffset;
            process.startOffset = value.offset;
            break;
        case ProcessField::cputime: process.cpuTimeAtFrom = value.number; break;
        case ProcessField::busy: process.busy = static_cast<int32_t>(value.number); break;
        case ProcessField::from: process.from = value.number; break;
        case ProcessField::until:
            // The value is stored before it is compared, which does no harm because a failure
            // refuses the line. Without a from field, the comparison uses the from that the
            // process started out with.
            process.until = value.number;
            if (process.until <= process.from)
                return fail("bad until " + quoted(text) + ": not after from");
            break;
        // None of these sets anything in the process or its names; processFields skips cpu and pin
        // before it gets here.
        case ProcessField::cpu:
        case ProcessField::pin:
        case ProcessField::read:
        case ProcessField::prev: break;
    }
    return true;
}

// Claims the processor and PIN of a process of the current line, which
// is then added. A claim that clashes with an earlier process refuses
// the file at once, before anything more is generated.
bool Parser::add(const Process &process) {
    // The processor count is settled by now: `processors` comes before
    // the first line that names a processor.
    model_.processes.resize(static_cast<size_t>(model_.processors));
    // Taken after the resize, which may move the lists and would leave an earlier reference
    // dangling.
    std::vector<Process> &list = model_.processes[static_cast<size_t>(process.cpu)];
    if (!claims_.claim(process.cpu, process.pin, process.from, process.until)) {
        // The search only finds the line to name in the message. Two spans overlap when each
        // begins before the other ends, so a process from 0 until 10 and another from 10 until 20
        // can share a PIN.
        const auto earlier = std::find_if(list.begin(), list.end(), [&](const Process &p) {
            return p.pin == process.pin && p.from < process.until && process.from < p.until;
        });
        return fail("cpu " + std::to_string(process.cpu) + " PIN " +
                    std::to_string(process.pin) +
                    " is used at the same time by the process of line " +
                    std::to_string(earlier == list.end() ? 0 : earlier->line));
    }
    list.push_back(process);
    // Serials run from 1 across all processors in the order of adding. The same counter is what
    // roomFor measures against the limit.
    list.back().serial = static_cast<uint32_t>(++processCount_);
    return true;
}

// The file may declare at most MAX_SYSTEM_FILE_PROCESSES processes; the
// count is checked before any of a statement's processes are made.
bool Parser::roomFor(int64_t count) {
    // A file that reaches the limit exactly is still accepted.
    if (processCount_ + count <= MAX_SYSTEM_FILE_PROCESSES) return true;
    return fail("more than " + std::to_string(MAX_SYSTEM_FILE_PROCESSES) +
                " processes in the file");
}

// Reads one process from one line. The names are pushed only after all the fields are read and
// roomFor has agreed, and just before add, so that they land at the namesIndex that processFields
// noted.
bool Parser::process() {
    FieldWords fields;
    if (!opens(Statement::process) || !fieldWords(1, processForm(), fields) ||
        !required(fields, {ProcessField::cpu, ProcessField::pin}))
        return false;
    Process process;
    ProcessNames names;
    int64_t cpu = 0;
    FieldValue pin;
    if (!processor(fields.text(ProcessField::cpu), cpu) ||
        !fieldValue(ProcessField::pin, fields, pin) || !processFields(fields, process, names) ||
        !roomFor(1))
        return false;
    process.cpu = static_cast<int16_t>(cpu);
    process.pin = static_cast<int32_t>(pin.number);
    model_.names.push_back(std::move(names));
    return add(process);
}

// Makes count processes from one line. They share every field and a single names entry, and differ
// only in processor, PIN, number and serial. With * as cpu they are dealt out over all processors
// in turn; otherwise they take successive PINs on one processor.
bool Parser::processes() {
    if (!opens(Statement::processes)) return false;
    const StatementSpec &spec = statementOf(Statement::processes);
    int64_t count = 0;
    if (!integer("count", words_[1], spec.low, spec.high, count)) return false;
    FieldWords fields;
    if (!fieldWords(2, processForm(), fields) ||
        !required(fields, {ProcessField::cpu, ProcessField::pin}))
        return false;

    const std::string_view cpuText = fields.text(ProcessField::cpu);
    const bool spread = cpuText == "*";
    // With * processor() is not called, so the line is noted here as one that depends on the
    // processor count, unless an earlier line was noted already.
    if (spread && firstProcessorLine_ == 0) firstProcessorLine_ = line_;
    int64_t cpu = 0;
    FieldValue pin;
    if (!spread && !processor(cpuText, cpu)) return false;
    if (!fieldValue(ProcessField::pin, fields, pin)) return false;
    const int64_t firstPin = pin.number;
    const int64_t processors = model_.processors;
    // Checked before anything is made, so the PINs in the loop cannot pass MAX_PIN. For 10
    // processes from PIN 100 on 4 processors, * gives 100 + 9 / 4 = 102; a single processor gives
    // 109.
    const int64_t lastPin = firstPin + (spread ? (count - 1) / processors : count - 1);
    if (lastPin > MAX_PIN)
        return fail("bad pin '" + std::to_string(firstPin) + "': the PINs would run to " +
                    std::to_string(lastPin) + ", above " + std::to_string(MAX_PIN));

    Process process;
    ProcessNames names;
    if (!processFields(fields, process, names)) return false;
    if (!names.name.empty()) {
        // The longest number decides whether the name fits: with a count of 150, the name has to
        // leave three bytes free. Processes without a name are not marked as numbered.
        names.numbered = true;
        if (names.name.size() + decimalDigits(count) > MAX_NAME_BYTES)
            return fail("name " + quoted(names.name) + " with numbers up to " +
                        std::to_string(count) + " is longer than " +
                        std::to_string(MAX_NAME_BYTES) + " bytes");
    }
    if (!roomFor(count)) return false;
    model_.names.push_back(std::move(names));

    // One Process object is reused, and add copies it. With * on 3 processors from PIN 20, k = 0
    // to 3 gives processors 0, 1, 2, 0 and PINs 20, 20, 20, 21, so a PIN is used on every
    // processor before the next one begins.
    for (int64_t k = 0; k < count; ++k) {
        process.cpu = static_cast<int16_t>(spread ? k % processors : cpu);
        process.pin = static_cast<int32_t>(firstPin + (spread ? k / processors : k));
        process.number = static_cast<int32_t>(k + 1);
        if (!add(process)) return false;
    }
    return true;
}

// Reads one scripted answer. Fields left out keep the defaults of ScriptedResult, and results are
// appended in file order, the order that ProcessScan keeps among results for the same call.
bool Parser::result() {
    ResultWords fields;
    if (!opens(Statement::result) ||
        !fieldWords(1, std::span<const ResultField>(RESULT_FORM), fields) ||
        !required(fields, {ResultField::cpu, ResultField::code}))
        return false;
    ScriptedResult scripted;
    for (const ResultField field : RESULT_FORM)
        if (fields.has(field) && !resultField(field, fields, scripted)) return false;
    scripted.line = line_;
    model_.results.push_back(scripted);
    return true;
}

// The processor goes through processor(), like the one in a process line, while the other fields
// are held to the low and high of their spec. The casts below lose nothing only while those limits
// fit the target types.
bool Parser::resultField(ResultField field, const ResultWords &fields, ScriptedResult &scripted) {
    const ResultFieldSpec &spec = fieldOf(field);
    int64_t value = 0;
    if (field == ResultField::cpu ? !processor(fields.text(field), value)
                                  : !integer(spec.key, fields.text(field), spec.low, spec.high, value))
        return false;
    switch (field) {
        case ResultField::cpu: scripted.cpu = static_cast<int16_t>(value); break;
        case ResultField::code: scripted.code = static_cast<int16_t>(value); break;
        case ResultField::detail: scripted.detail = static_cast<int16_t>(value); break;
        case ResultField::call: scripted.call = static_cast<int32_t>(value); break;
        case ResultField::passes: scripted.passes = static_cast<int32_t>(value); break;
    }
    return true;
}

}  // namespace platform::sim::parsing
