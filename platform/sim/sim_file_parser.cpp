#include "platform/sim/sim_file_parser.h"

#include "platform/common/quoting.h"
#include "platform/common/zstd_frames.h"
#include "platform/sim/sim_pin_claims.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/sim_words.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace platform::sim {

namespace {

constexpr int64_t INT16_LOW = -32768;
constexpr int64_t INT16_HIGH = 32767;
constexpr int64_t INT32_HIGH = 2'147'483'647;
// creationTime of a process whose start is the clock plus its from; the
// clock may be given anywhere in the file, so this is settled at the end.
constexpr int64_t START_FROM_CLOCK = std::numeric_limits<int64_t>::min();

constexpr std::string_view PROCESS_FIELDS[] = {"cpu",   "pin",     "name", "program",
                                               "pri",   "pri2",    "start", "cputime",
                                               "busy",  "from",    "until", "cgroup",
                                               "owner"};
constexpr std::string_view RESULT_FIELDS[] = {"cpu", "code", "detail", "call", "passes"};

bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

size_t decimalDigits(int64_t value) {
    size_t digits = 1;
    for (; value >= 10; value /= 10) ++digits;
    return digits;
}

// The key=value words of one statement.
class Fields {
public:
    bool read(const std::vector<std::string> &words, size_t first,
              std::span<const std::string_view> known, std::string &problem) {
        for (size_t i = first; i < words.size(); ++i) {
            const std::string &word = words[i];
            const size_t equals = word.find('=');
            if (equals == std::string::npos) {
                problem = quoted(word) + " is not a field (key=value)";
                return false;
            }
            std::string key = word.substr(0, equals);
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                problem = "unknown field " + quoted(key);
                return false;
            }
            if (find(key) != nullptr) {
                problem = "field " + quoted(key) + " is given twice";
                return false;
            }
            entries_.emplace_back(std::move(key), word.substr(equals + 1));
        }
        return true;
    }

    const std::string *find(std::string_view key) const {
        for (const auto &[name, value] : entries_)
            if (name == key) return &value;
        return nullptr;
    }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

class Parser {
public:
    Parser(const std::string &label, SystemModel &model)
        : label_(fileNameForMessage(label)), model_(model) {}

    bool run(std::string_view text) {
        if (text.size() > MAX_SYSTEM_FILE_BYTES) {
            error_ = label_ + ": larger than " + std::to_string(MAX_SYSTEM_FILE_BYTES) +
                     " bytes, the most that a system file may hold";
            return false;
        }
        while (!text.empty()) {
            ++line_;
            const size_t end = text.find('\n');
            const std::string_view content = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            // A CR that does not stand right before the LF: a file written
            // with CR alone as its line end reads as one long line.
            const size_t cr = content.find('\r');
            if (cr != std::string_view::npos && cr + 1 < content.size())
                return fail("the line ends are CR alone; a system file's lines end with LF or "
                            "CR LF");
            if (content.size() > MAX_SYSTEM_LINE_BYTES)
                return fail("line longer than " + std::to_string(MAX_SYSTEM_LINE_BYTES) +
                            " bytes");
            std::string problem;
            if (!splitWords(content, words_, problem)) return fail(problem);
            if (!words_.empty() && !statement()) return false;
        }
        return finish();
    }

    const std::string &error() const { return error_; }

private:
    bool fail(const std::string &what) {
        error_ = label_ + ":" + std::to_string(line_) + ": " + what;
        return false;
    }

    bool statement() {
        const std::string &keyword = words_[0];
        if (keyword == "node") return node();
        if (keyword == "os") return os();
        if (keyword == "processors") return processors();
        if (keyword == "capacity") return capacity();
        if (keyword == "layout") return layout();
        if (keyword == "clock") return clock();
        if (keyword == "terminal") return terminal();
        if (keyword == "break") return breakKey();
        if (keyword == "message") return message();
        if (keyword == "process") return process();
        if (keyword == "processes") return processes();
        if (keyword == "result") return result();
        return fail("unknown keyword " + quoted(keyword));
    }

    // A statement that may appear once; firstLine remembers where it did.
    bool once(int &firstLine) {
        if (firstLine != 0)
            return fail(quoted(words_[0]) + " is given twice (first on line " +
                        std::to_string(firstLine) + ")");
        firstLine = line_;
        return true;
    }

    // The statement has between least and most words after its keyword.
    bool wordCount(size_t least, size_t most, const char *form) {
        const size_t count = words_.size() - 1;
        if (count < least) return fail("missing value: the form is '" + std::string(form) + "'");
        if (count > most) return fail("unexpected word " + quoted(words_[most + 1]));
        return true;
    }

    bool integer(std::string_view what, const std::string &text, int64_t minimum,
                 int64_t maximum, int64_t &value) {
        switch (parseInteger(text, minimum, maximum, value)) {
            case ValueStatus::ok: return true;
            case ValueStatus::outOfRange:
                return fail("bad " + std::string(what) + " " + quoted(text) + ": out of range " +
                            std::to_string(minimum) + ".." + std::to_string(maximum));
            default: return fail("bad " + std::string(what) + " " + quoted(text) + ": not a whole number");
        }
    }

    // A number with up to decimals decimals, scaled by 10^decimals.
    bool decimal(std::string_view what, const std::string &text, int decimals,
                 int64_t maximumWhole, int64_t &value) {
        switch (parseDecimal(text, decimals, maximumWhole, value)) {
            case ValueStatus::ok: return true;
            case ValueStatus::tooManyDecimals:
                return fail("bad " + std::string(what) + " " + quoted(text) + ": more than " +
                            std::to_string(decimals) + " decimals");
            case ValueStatus::outOfRange:
                return fail("bad " + std::string(what) + " " + quoted(text) + ": out of range 0.." +
                            std::to_string(maximumWhole));
            default: return fail("bad " + std::string(what) + " " + quoted(text) + ": not a number");
        }
    }

    bool seconds(std::string_view what, const std::string &text, int64_t &micros) {
        return decimal(what, text, 6, MAX_WHOLE_SECONDS, micros);
    }

    bool civilTime(std::string_view what, const std::string &text, bool withFraction,
                   int64_t &julian) {
        const char *form = withFraction ? "YYYY-MM-DD hh:mm:ss[.ffffff]" : "YYYY-MM-DD hh:mm:ss";
        switch (parseCivilTime(text, withFraction, julian)) {
            case ValueStatus::ok: return true;
            case ValueStatus::outOfRange:
                return fail("bad " + std::string(what) + " " + quoted(text) + ": no such date or time");
            case ValueStatus::tooManyDecimals:
                return fail("bad " + std::string(what) + " " + quoted(text) + ": more than 6 decimals");
            default:
                return fail("bad " + std::string(what) + " " + quoted(text) + ": the form is \"" + form +
                            "\"");
        }
    }

    // Each control group is kept once; its number is its place in the
    // model's list, from 1.
    int32_t cgroupNumber(const std::string &text) {
        const auto [at, added] =
            cgroupNumbers_.try_emplace(text, static_cast<int32_t>(model_.cgroups.size() + 1));
        if (added) model_.cgroups.push_back(text);
        return at->second;
    }

    // A start time may end in its own offset.
    bool startTime(const std::string &text, Process &process) {
        switch (parseCivilTimeWithOffset(text, process.creationTime, process.ownOffset,
                                         process.startOffset)) {
            case ValueStatus::ok: return true;
            case ValueStatus::outOfRange:
                return fail("bad start " + quoted(text) + ": no such date or time");
            case ValueStatus::tooManyDecimals:
                return fail("bad start " + quoted(text) + ": more than 6 decimals");
            default:
                return fail("bad start " + quoted(text) +
                            ": the form is \"YYYY-MM-DD hh:mm:ss[.ffffff][+hh:mm|-hh:mm]\"");
        }
    }

    bool shortText(std::string_view what, const std::string &text) {
        if (text.size() <= MAX_NAME_BYTES) return true;
        return fail(std::string(what) + " " + quoted(text) + " is longer than " +
                    std::to_string(MAX_NAME_BYTES) + " bytes");
    }

    bool node() {
        if (!once(nodeLine_) || !wordCount(1, 1, "node NAME")) return false;
        const std::string &name = words_[1];
        const bool wellFormed = name.size() >= 2 && name.size() <= 8 && name[0] == '\\' &&
                                std::all_of(name.begin() + 1, name.end(), isLetterOrDigit);
        if (!wellFormed)
            return fail("bad node name " + quoted(name) +
                        ": a backslash and 1 to 7 letters or digits");
        model_.nodeName = name;
        return true;
    }

    bool os() {
        if (!once(osLine_) || !wordCount(2, 2, "os LETTER NUMBER")) return false;
        const std::string &letter = words_[1];
        if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
            return fail("bad os letter " + quoted(letter) + ": one of A..Z");
        int64_t number = 0;
        if (!integer("os number", words_[2], 0, 99, number)) return false;
        model_.osLetter = letter[0];
        model_.osNumber = static_cast<int>(number);
        return true;
    }

    // The processor numbers of every process and result line are checked
    // against the count as the line is read, so the count comes first.
    bool processors() {
        if (!once(processorsLine_) || !wordCount(1, 1, "processors COUNT")) return false;
        if (firstProcessorLine_ != 0)
            return fail("'processors' must come before the first process or result (line " +
                        std::to_string(firstProcessorLine_) + ")");
        int64_t count = 0;
        if (!integer("processor count", words_[1], 1, MOST_PROCESSORS, count)) return false;
        model_.processors = static_cast<int>(count);
        return true;
    }

    // The tables' size decides what the first pass may hold, so it is known
    // before any process.
    bool capacity() {
        if (!once(capacityLine_) || !wordCount(1, 1, "capacity COUNT")) return false;
        if (firstProcessorLine_ != 0)
            return fail("'capacity' must come before the first process or result (line " +
                        std::to_string(firstProcessorLine_) + ")");
        int64_t count = 0;
        if (!integer("capacity", words_[1], 1, MAX_CAPACITY, count)) return false;
        model_.capacity = static_cast<int32_t>(count);
        return true;
    }

    // The report's columns: only the host's can be asked for, since the
    // standard ones are the default.
    bool layout() {
        if (!once(layoutLine_) || !wordCount(1, 1, "layout host")) return false;
        if (words_[1] != "host")
            return fail("bad layout " + quoted(words_[1]) + ": the form is 'layout host'");
        model_.hostLayout = true;
        return true;
    }

    // A processor number of a process or result line.
    bool processor(const std::string &text, int64_t &cpu) {
        if (firstProcessorLine_ == 0) firstProcessorLine_ = line_;
        return integer("cpu", text, 0, model_.processors - 1, cpu);
    }

    bool clock() {
        if (!once(clockLine_) ||
            !wordCount(1, 2, "clock \"YYYY-MM-DD hh:mm:ss\" [+hh:mm|-hh:mm]") ||
            !civilTime("clock", words_[1], false, model_.clockLocal))
            return false;
        if (words_.size() == 3) {
            switch (parseOffset(words_[2], model_.clockOffset)) {
                case ValueStatus::ok: break;
                case ValueStatus::outOfRange:
                    return fail("bad offset " + quoted(words_[2]) + ": out of range -23:59..+23:59");
                default:
                    return fail("bad offset " + quoted(words_[2]) + ": the form is +hh:mm or -hh:mm");
            }
        }
        return true;
    }

    bool terminal() {
        if (!wordCount(1, 1, "terminal NAME")) return false;
        if (words_[1].empty()) return fail("a terminal needs a name");
        model_.terminals.push_back(words_[1]);
        return true;
    }

    bool breakKey() {
        return once(breakLine_) && wordCount(1, 1, "break SECONDS") &&
               seconds("break time", words_[1], model_.breakTime);
    }

    bool message() {
        if (!wordCount(2, 2, "message CODE SECONDS")) return false;
        ScheduledMessage scheduled;
        int64_t code = 0;
        if (!integer("message code", words_[1], INT16_LOW, INT16_HIGH, code) ||
            !seconds("message time", words_[2], scheduled.time))
            return false;
        scheduled.code = static_cast<int16_t>(code);
        scheduled.line = line_;
        model_.messages.push_back(scheduled);
        return true;
    }

    // The fields that process and processes share, apart from cpu and pin.
    bool processFields(const Fields &fields, Process &process, ProcessNames &names) {
        if (const std::string *name = fields.find("name")) {
            if (!shortText("name", *name)) return false;
            names.name = *name;
        }
        if (const std::string *program = fields.find("program")) {
            if (!shortText("program", *program)) return false;
            names.program = *program;
        }
        if (const std::string *owner = fields.find("owner")) {
            if (!shortText("owner", *owner)) return false;
            names.owner = *owner;
        }
        if (const std::string *cgroup = fields.find("cgroup"); cgroup && !cgroup->empty()) {
            if (cgroup->size() > MAX_CGROUP_BYTES)
                return fail("cgroup " + quoted(*cgroup) + " is longer than " +
                            std::to_string(MAX_CGROUP_BYTES) + " bytes");
            names.cgroup = cgroupNumber(*cgroup);
        }
        int64_t value = 0;
        if (const std::string *pri = fields.find("pri")) {
            if (!integer("pri", *pri, 0, MAX_PRIORITY, value)) return false;
            process.priority = process.initialPriority = static_cast<int16_t>(value);
        }
        if (const std::string *pri2 = fields.find("pri2")) {
            if (!integer("pri2", *pri2, 0, MAX_PRIORITY, value)) return false;
            process.initialPriority = static_cast<int16_t>(value);
        }
        process.creationTime = START_FROM_CLOCK;
        if (const std::string *start = fields.find("start"))
            if (!startTime(*start, process)) return false;
        if (const std::string *cputime = fields.find("cputime"))
            if (!seconds("cputime", *cputime, process.cpuTimeAtFrom)) return false;
        if (const std::string *busy = fields.find("busy")) {
            if (!decimal("busy", *busy, 4, MAX_BUSY_PERCENT, value)) return false;
            process.busy = static_cast<int32_t>(value);
        }
        if (const std::string *from = fields.find("from"))
            if (!seconds("from", *from, process.from)) return false;
        if (const std::string *until = fields.find("until")) {
            if (!seconds("until", *until, process.until)) return false;
            if (process.until <= process.from)
                return fail("bad until " + quoted(*until) + ": not after from");
        }
        process.line = line_;
        process.namesIndex = static_cast<int32_t>(model_.names.size());
        return true;
    }

    bool required(const Fields &fields, std::initializer_list<std::string_view> keys) {
        for (std::string_view key : keys)
            if (fields.find(key) == nullptr)
                return fail("missing field '" + std::string(key) + "'");
        return true;
    }


    // Claims the processor and PIN of a process of the current line, which
    // is then added. A claim that clashes with an earlier process refuses
    // the file at once, before anything more is generated.
    bool add(const Process &process) {
        // The processor count is settled by now: `processors` comes before
        // the first line that names a processor.
        model_.processes.resize(static_cast<size_t>(model_.processors));
        std::vector<Process> &list = model_.processes[static_cast<size_t>(process.cpu)];
        if (!claims_.claim(process.cpu, process.pin, process.from, process.until)) {
            const auto earlier = std::find_if(list.begin(), list.end(), [&](const Process &p) {
                return p.pin == process.pin && p.from < process.until && process.from < p.until;
            });
            return fail("cpu " + std::to_string(process.cpu) + " PIN " +
                        std::to_string(process.pin) +
                        " is used at the same time by the process of line " +
                        std::to_string(earlier == list.end() ? 0 : earlier->line));
        }
        list.push_back(process);
        list.back().serial = static_cast<uint32_t>(++processCount_);
        return true;
    }

    // The file may declare at most MAX_SYSTEM_FILE_PROCESSES processes; the
    // count is checked before any of a statement's processes are made.
    bool roomFor(int64_t count) {
        if (processCount_ + count <= MAX_SYSTEM_FILE_PROCESSES) return true;
        return fail("more than " + std::to_string(MAX_SYSTEM_FILE_PROCESSES) +
                    " processes in the file");
    }

    bool process() {
        Fields fields;
        std::string problem;
        if (!fields.read(words_, 1, PROCESS_FIELDS, problem)) return fail(problem);
        if (!required(fields, {"cpu", "pin"})) return false;
        Process process;
        ProcessNames names;
        int64_t cpu = 0, pin = 0;
        if (!processor(*fields.find("cpu"), cpu) ||
            !integer("pin", *fields.find("pin"), 0, MAX_PIN, pin) ||
            !processFields(fields, process, names) || !roomFor(1))
            return false;
        process.cpu = static_cast<int16_t>(cpu);
        process.pin = static_cast<int32_t>(pin);
        model_.names.push_back(std::move(names));
        return add(process);
    }

    bool processes() {
        if (words_.size() < 2) return fail("missing value: the form is 'processes COUNT FIELDS'");
        int64_t count = 0;
        if (!integer("count", words_[1], 1, MOST_PROCESSES_A_STATEMENT, count)) return false;
        Fields fields;
        std::string problem;
        if (!fields.read(words_, 2, PROCESS_FIELDS, problem)) return fail(problem);
        if (!required(fields, {"cpu", "pin"})) return false;

        const std::string &cpuText = *fields.find("cpu");
        const bool spread = cpuText == "*";
        if (spread && firstProcessorLine_ == 0) firstProcessorLine_ = line_;
        int64_t cpu = 0, firstPin = 0;
        if (!spread && !processor(cpuText, cpu)) return false;
        if (!integer("pin", *fields.find("pin"), 0, MAX_PIN, firstPin)) return false;
        const int64_t processors = model_.processors;
        const int64_t lastPin = firstPin + (spread ? (count - 1) / processors : count - 1);
        if (lastPin > MAX_PIN)
            return fail("bad pin '" + std::to_string(firstPin) + "': the PINs would run to " +
                        std::to_string(lastPin) + ", above " + std::to_string(MAX_PIN));

        Process process;
        ProcessNames names;
        if (!processFields(fields, process, names)) return false;
        if (!names.name.empty()) {
            names.numbered = true;
            if (names.name.size() + decimalDigits(count) > MAX_NAME_BYTES)
                return fail("name " + quoted(names.name) + " with numbers up to " +
                            std::to_string(count) + " is longer than " +
                            std::to_string(MAX_NAME_BYTES) + " bytes");
        }
        if (!roomFor(count)) return false;
        model_.names.push_back(std::move(names));

        for (int64_t k = 0; k < count; ++k) {
            process.cpu = static_cast<int16_t>(spread ? k % processors : cpu);
            process.pin = static_cast<int32_t>(firstPin + (spread ? k / processors : k));
            process.number = static_cast<int32_t>(k + 1);
            if (!add(process)) return false;
        }
        return true;
    }

    bool result() {
        Fields fields;
        std::string problem;
        if (!fields.read(words_, 1, RESULT_FIELDS, problem))
            return fail(problem);
        if (!required(fields, {"cpu", "code"})) return false;
        ScriptedResult scripted;
        int64_t value = 0;
        if (!processor(*fields.find("cpu"), value)) return false;
        scripted.cpu = static_cast<int16_t>(value);
        if (!integer("code", *fields.find("code"), INT16_LOW, INT16_HIGH, value)) return false;
        scripted.code = static_cast<int16_t>(value);
        if (const std::string *detail = fields.find("detail")) {
            if (!integer("detail", *detail, INT16_LOW, INT16_HIGH, value)) return false;
            scripted.detail = static_cast<int16_t>(value);
        }
        if (const std::string *call = fields.find("call")) {
            if (!integer("call", *call, 1, INT32_HIGH, value)) return false;
            scripted.call = static_cast<int32_t>(value);
        }
        if (const std::string *passes = fields.find("passes")) {
            if (!integer("passes", *passes, 1, INT32_HIGH, value)) return false;
            scripted.passes = static_cast<int32_t>(value);
        }
        scripted.line = line_;
        model_.results.push_back(scripted);
        return true;
    }

    // Start times from the clock, which may be given anywhere in the file,
    // and each processor's processes by PIN.
    bool finish() {
        model_.processes.resize(static_cast<size_t>(model_.processors));
        for (std::vector<Process> &list : model_.processes) {
            for (Process &process : list) {
                if (process.creationTime == START_FROM_CLOCK)
                    process.creationTime = model_.clockLocal + process.from;
                process.creationTime -= process.ownOffset ? process.startOffset : model_.clockOffset;
                if (process.ownOffset && process.startOffset != model_.clockOffset)
                    model_.startOffsets.emplace_back(process.creationTime, process.startOffset);
            }
            std::sort(list.begin(), list.end(), [](const Process &a, const Process &b) {
                if (a.pin != b.pin) return a.pin < b.pin;
                if (a.from != b.from) return a.from < b.from;
                return a.serial < b.serial;
            });
        }
        std::sort(model_.startOffsets.begin(), model_.startOffsets.end());
        return true;
    }

    const std::string label_;
    SystemModel &model_;
    std::string error_;
    int line_ = 0;
    std::vector<std::string> words_;
    PinClaims claims_;
    int64_t processCount_ = 0;
    int nodeLine_ = 0, osLine_ = 0, clockLine_ = 0, breakLine_ = 0, processorsLine_ = 0,
        capacityLine_ = 0, layoutLine_ = 0;
    int firstProcessorLine_ = 0;  // the first line that names a processor
    std::unordered_map<std::string, int32_t> cgroupNumbers_;
};

}  // namespace

bool parseSystemText(std::string_view text, const std::string &label, SystemModel &model,
                     std::string &error) {
    Parser parser(label, model);
    if (parser.run(text)) return true;
    error = parser.error();
    return false;
}

bool readSystemFile(const std::string &path, SystemModel &model, std::string &error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = fileNameForMessage(path) + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // Whatever the file is (a regular file, a pipe, a device that never
    // ends), no more is read than one byte past what a system file may
    // hold: enough to refuse it.
    constexpr size_t MOST_READ = MAX_SYSTEM_FILE_BYTES + 1;
    struct stat info {};
    size_t expected = 65536;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        expected = std::min(static_cast<size_t>(info.st_size) + 1, MOST_READ);
    std::string text(expected, '\0');
    size_t got = 0;
    int readError = 0;
    while (got < MOST_READ) {
        if (got == text.size()) text.resize(std::min(text.size() * 2, MOST_READ));
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            readError = errno;
            break;
        }
    }
    ::close(fd);
    if (readError != 0) {
        error = fileNameForMessage(path) + ": cannot read: " + std::strerror(readError);
        return false;
    }
    text.resize(got);
    // A system file written compressed (a one-shot recording to a name
    // ending in .zst) is read as the text it holds, to the same bound.
    if (zstd::startsFrame(text)) {
        std::string plain, why;
        if (!zstd::decompress(text, MAX_SYSTEM_FILE_BYTES, plain, why)) {
            error = fileNameForMessage(path) + ": cannot read: " + why;
            return false;
        }
        text = std::move(plain);
    }
    return parseSystemText(text, path, model, error);
}

}  // namespace platform::sim
