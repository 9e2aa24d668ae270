// A system file of any bytes: read from memory as the simulated system reads
// its file (and as a recording's header); when it is refused, the message is short and printable whatever
// the file holds; when it is accepted, the model must keep the rules the file's
// reader promises, every pass over the processors must end and return each
// living process once, in PIN order, and $RECEIVE must deliver every event
// once, in time order, and then say that nothing is left.
#include "fuzz_targets.h"

#include "platform/sim/sim_events.h"
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/sim_process_scan.h"
#include "platform/sim/sim_words.h"

#include <cstring>
#include <map>
#include <string_view>
#include <tuple>

namespace {

using namespace platform;
using namespace platform::sim;

// A file may ask for 100000 processes a line; more than this in all is left
// to the unit tests, so that one run stays fast under the sanitizers.
constexpr int64_t MOST_PROCESSES_PARSED = 300'000;
constexpr size_t MOST_PROCESSES_SCANNED = 20'000;
constexpr int64_t SECOND = 1'000'000;
// The longest refusal: the label, the line, the fault and one short quote.
constexpr size_t MOST_MESSAGE_BYTES = 200;

// The processes a file declares, counted as its reader will count them.
int64_t declaredProcesses(std::string_view text) {
    int64_t total = 0;
    std::vector<std::string> words;
    std::string problem;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!splitWords(line, words, problem) || words.size() < 2 || words[0] != "processes")
            continue;
        int64_t count = 0;
        for (const char c : words[1]) {
            if (c < '0' || c > '9' || count > MOST_PROCESSES_PARSED) break;
            count = count * 10 + (c - '0');
        }
        total += count;
    }
    return total;
}

std::string checkModel(const SystemModel &model) {
    for (int cpu = 0; cpu < model.processors; ++cpu) {
        const std::vector<Process> &list = model.processes[static_cast<size_t>(cpu)];
        for (size_t i = 0; i < list.size(); ++i) {
            const Process &p = list[i];
            if (p.cpu != cpu) return "a process is filed under another processor";
            if (p.pin < 0 || p.pin > MAX_PIN) return "a PIN out of range was accepted";
            if (p.from < 0 || p.until <= p.from) return "a process ends before it begins";
            if (p.namesIndex < 0 || static_cast<size_t>(p.namesIndex) >= model.names.size())
                return "a process names no entry of the names";
            const ProcessNames &names = model.names[static_cast<size_t>(p.namesIndex)];
            if (names.program.size() > MAX_NAME_BYTES ||
                names.name.size() + (names.numbered ? std::to_string(p.number).size() : 0) >
                    MAX_NAME_BYTES)
                return "a name longer than 36 bytes was accepted";
            if (i == 0) continue;
            const Process &q = list[i - 1];
            if (std::tie(q.pin, q.from) > std::tie(p.pin, p.from))
                return "a processor's processes are not in PIN order";
            if (q.pin == p.pin && q.until > p.from) return "two processes share a PIN at once";
        }
    }
    for (const std::string &terminal : model.terminals)
        if (terminal.empty()) return "a terminal without a name was accepted";
    return {};
}

bool carriesProcess(int16_t code) {
    return code == GETINFO_OK || code == GETINFO_TRUNCATED || code == GETINFO_PARTIAL;
}

using HandleKey = std::tuple<uint16_t, uint16_t, uint16_t, uint16_t, uint16_t>;
HandleKey keyOf(const ProcessHandle &h) {
    return {h.words[0], h.words[1], h.words[2], h.words[3], h.words[4]};
}

// One pass over the processors at virtual time t, acting on each answer as
// the sampling pass does. cpuTimes carries each process's CPU time from the
// previous pass.
std::string scanPass(const SystemModel &model, ProcessScan &scan, int64_t t,
                     std::map<HandleKey, int64_t> &cpuTimes) {
    std::map<HandleKey, int64_t> seen;
    for (int16_t cpu = 0; cpu < model.processors; ++cpu) {
        const std::vector<Process> &list = model.processes[static_cast<size_t>(cpu)];
        size_t scriptedHere = 0, living = 0;
        for (const ScriptedResult &r : model.results) scriptedHere += r.cpu == cpu;
        for (const Process &p : list) living += p.livesAt(t);

        size_t returned = 0;
        int32_t pin = 0, previousPin = -1;
        for (size_t calls = 0;; ++calls) {
            if (calls > list.size() + scriptedHere + 1)
                return "the scan of processor " + std::to_string(cpu) + " does not end";
            ProcessFacts facts;
            int16_t detail = 0;
            const int16_t code = scan.next(cpu, pin, t, facts, detail);
            const bool empty = keyOf(facts.handle) == HandleKey{};
            if (carriesProcess(code) && !empty && (code != GETINFO_PARTIAL || detail == 1)) {
                if (facts.pin <= previousPin) return "PINs of a processor do not ascend";
                previousPin = facts.pin;
                if (facts.processName.length > ShortText::CAPACITY ||
                    facts.programFile.length > ShortText::CAPACITY || facts.cpuTime < 0)
                    return "a process is returned with a bad value";
                if (!seen.emplace(keyOf(facts.handle), facts.cpuTime).second)
                    return "a process is returned twice in one pass";
                const auto before = cpuTimes.find(keyOf(facts.handle));
                if (before != cpuTimes.end() && before->second > facts.cpuTime)
                    return "a process's CPU time went back";
                ++returned;
            }
            if (code == GETINFO_OK || code == GETINFO_TRUNCATED) {
                if (pin == -1) break;
                continue;
            }
            if (code == GETINFO_NO_MORE || code == GETINFO_UNAVAILABLE || code == GETINFO_PARTIAL)
                break;
            // Any other answer is asked again, as the program does.
        }
        if (scriptedHere == 0 && returned != living)
            return "processor " + std::to_string(cpu) + " returned " + std::to_string(returned) +
                   " of its " + std::to_string(living) + " living processes";
    }
    cpuTimes = std::move(seen);
    return {};
}

// Cycle mode's use of $RECEIVE: a timer re-armed on every time signal (up
// to a point), the Break owned, until nothing is left that could arrive. A
// time signal is three words; a message of the file and the Break are one.
std::string deliverEvents(const SystemModel &model) {
    constexpr int16_t TIME_SIGNAL_BYTES = 6, MESSAGE_BYTES = 2;
    constexpr int MOST_SIGNALS = 32;
    EventQueue events(model.messages, model.breakTime);
    events.ownBreak(true);
    int32_t tag = 0;
    if (events.armTimer(SECOND, tag) != FERR_OK) return "the first timer cannot be armed";
    size_t oneWord = 0;
    int signals = 0;
    int64_t last = 0;
    for (;;) {
        if (oneWord > model.messages.size() + 1 || signals > MOST_SIGNALS)
            return "$RECEIVE delivers more than was due";
        char buffer[10];
        int16_t count = 0;
        const int16_t error = events.await(buffer, sizeof buffer, count);
        if (error == FERR_NO_OUTSTANDING_IO) break;
        if (error != FERR_SYSTEM_MESSAGE) return "a wait failed";
        if (events.now() < last) return "virtual time went back";
        last = events.now();
        int16_t code = 0;
        std::memcpy(&code, buffer, sizeof code);
        if (count == TIME_SIGNAL_BYTES && code == MSG_TIME_SIGNAL) {
            if (++signals < MOST_SIGNALS && events.armTimer(SECOND, tag) != FERR_OK)
                return "a timer cannot be re-armed";
        } else if (count == MESSAGE_BYTES) {
            ++oneWord;
        } else {
            return "a message of " + std::to_string(count) + " bytes";
        }
    }
    if (oneWord != model.messages.size() + 1) return "a message or the Break was lost";
    return {};
}

// A refusal names the file, is short and printable.
std::string refusalFault(const std::string &error) {
    if (error.rfind("fuzz.sys:", 0) != 0) return "a refusal does not name the file: " + error;
    if (error.size() > MOST_MESSAGE_BYTES) return "a refusal of " + std::to_string(error.size()) + " bytes";
    for (const char c : error)
        if (c < 0x20 || c > 0x7e) return "a refusal holds a byte that is not printable";
    return {};
}

// The same statements as a recording's header: read by the one parser,
// which knows the recording's own, with the same promises.
std::string headerFault(std::string_view text) {
    const std::string header = "recording 2\n" + std::string(text);
    SystemModel model;
    RecordingHeader own;
    std::string error;
    const bool read = parseRecordingHeader(header, "fuzz.sys", model, own, error);
    if (!own.isRecording || own.version != 2) return "the header's first line was not read as recording 2";
    if (!read) return refusalFault(error);
    if (own.interval < 0) return "a header's interval below 0";
    return checkModel(model);
}

}  // namespace

std::string fuzzSystemFile(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (declaredProcesses(text) > MOST_PROCESSES_PARSED) return {};
    if (std::string fault = headerFault(text); !fault.empty()) return fault;

    SystemModel model;
    std::string error;
    if (!parseSystemText(text, "fuzz.sys", model, error)) return refusalFault(error);
    std::string fault = checkModel(model);
    if (!fault.empty()) return fault;

    size_t total = 0;
    for (const auto &list : model.processes) total += list.size();
    if (total <= MOST_PROCESSES_SCANNED) {
        ProcessScan scan(model);
        std::map<HandleKey, int64_t> cpuTimes;
        for (const int64_t t : {int64_t{0}, SECOND / 2, 5 * SECOND, 61 * SECOND,
                                1'000'000'000 * SECOND}) {
            fault = scanPass(model, scan, t, cpuTimes);
            if (!fault.empty()) return fault;
        }
    }
    return deliverEvents(model);
}
