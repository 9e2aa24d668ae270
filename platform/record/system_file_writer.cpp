// A recorded run as a system file: one statement a line, in the form that
// the simulated system reads, with every value inside the range that the
// reader accepts.
#include "platform/common/calendar.h"
#include "platform/record/recorded_run.h"
#include "platform/sim/system_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace platform::record {

namespace {

using sim::carried;
using sim::MAX_BUSY;
using sim::MAX_PIN;
using sim::MAX_PRIORITY;
using sim::MAX_SECONDS_MICROS;
constexpr int32_t MOST_PROCESSORS = sim::MOST_PROCESSORS;

// One line of the file, built in place and then added to the text whole:
// the longest process line is some three hundred bytes.
class Text {
public:
    // A process line at its longest: its names and its control group's.
    static constexpr size_t CAPACITY = 2048;

    Text &operator<<(std::string_view text) {
        put(text.data(), text.size());
        return *this;
    }
    Text &operator<<(char c) {
        put(&c, 1);
        return *this;
    }
    Text &operator<<(int64_t value) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        put(digits, static_cast<size_t>(end - digits));
        return *this;
    }

    // Adds the line and its end to out, and starts the next one.
    void endInto(std::string &out) {
        *this << '\n';
        out.append(bytes_, used_);
        used_ = 0;
    }

    // value / 10^decimals with no trailing zeros after the point.
    void decimal(int64_t value, int decimals) {
        char text[sim::FORMATTED_BYTES];
        put(text, sim::formatDecimal(text, value, decimals));
    }

    // "YYYY-MM-DD hh:mm:ss", with ".ffffff" when withFraction and the
    // microseconds are not 0.
    void civilTime(int64_t julian, bool withFraction) {
        char text[sim::FORMATTED_BYTES];
        put(text, sim::formatCivilTime(text, julian, withFraction));
    }

    void offset(int64_t micros) {
        char text[sim::FORMATTED_BYTES];
        put(text, sim::formatOffset(text, micros));
    }

private:
    void put(const char *bytes, size_t count) {
        count = std::min(count, CAPACITY - 1 - used_);  // room for the line end
        std::memcpy(bytes_ + used_, bytes, count);
        used_ += count;
    }

    char bytes_[CAPACITY];
    size_t used_ = 0;
};

bool fitsWhole(std::string_view value) {
    return std::all_of(value.begin(), value.end(), carried);
}

// The file has no escape: a value is a word, or a quoted stretch that holds
// blanks but no '"'.
void nameField(Text &text, std::string_view key, std::string_view value) {
    if (value.empty()) return;
    value = value.substr(0, CGROUP_NAME_MAX);
    const bool quoted = value.find(' ') != std::string_view::npos;
    char field[CGROUP_NAME_MAX + 2];
    size_t length = 0;
    if (quoted) field[length++] = '"';
    for (char c : value) field[length++] = carried(c) ? c : '?';
    if (quoted) field[length++] = '"';
    text << ' ' << key << '=' << std::string_view(field, length);
}

void secondsField(Text &text, std::string_view key, int64_t micros) {
    text << ' ' << key << '=';
    text.decimal(std::clamp<int64_t>(micros, 0, MAX_SECONDS_MICROS), 6);
}

// A start under another offset than the clock's (before a change to or from
// summer time) carries its own, so that it names the same instant.
void processLine(Text &text, const RecordedProcess &process, int32_t processors,
                 int64_t clockOffset, std::string &out) {
    const auto priority = [](int16_t value) {
        return static_cast<int64_t>(std::clamp<int16_t>(value, 0, MAX_PRIORITY));
    };

    text << "process cpu=" << std::clamp<int64_t>(process.cpu, 0, processors - 1);
    text << " pin=" << std::clamp<int64_t>(process.pin, 0, MAX_PIN);
    nameField(text, "name", textOf(process.name));
    nameField(text, "program", textOf(process.program));
    nameField(text, "cgroup", process.cgroup);
    text << " pri=" << priority(process.priority);
    if (process.initialPriority != process.priority)
        text << " pri2=" << priority(process.initialPriority);
    text << " start=\"";
    text.civilTime(process.startLocal, true);
    if (process.startOffset != clockOffset) text.offset(process.startOffset);
    text << '"';
    secondsField(text, "cputime", process.cpuTime);
    if (process.busy > 0) {
        text << " busy=";
        text.decimal(std::min(process.busy, MAX_BUSY), 4);
    }
    // until must come after from, also where both are held at the end of
    // their range.
    const int64_t from = std::clamp<int64_t>(process.from, 0, MAX_SECONDS_MICROS - 1);
    if (from > 0) secondsField(text, "from", from);
    if (process.until >= 0)
        secondsField(text, "until", std::clamp(process.until, from + 1, MAX_SECONDS_MICROS));
    text.endInto(out);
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
    Text text;
    if (run.breakTime >= 0) {
        text << "break ";
        text.decimal(std::min(run.breakTime, MAX_SECONDS_MICROS), 6);
        text.endInto(out);
    }
    for (const RecordedProcess &process : run.processes)
        if (process.cpu < processors) processLine(text, process, processors, run.clockOffset, out);
    return out;
}

}  // namespace platform::record
