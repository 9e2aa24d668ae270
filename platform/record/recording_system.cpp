// The recording backend. It copies each process of the first two passes as
// the active backend returned it, follows the time that a replay would see
// (the waits the program asks for), and at the stop turns this into the
// system file that makes the simulated system show the same report.
//
// The replay's time is virtual: the second pass comes exactly the interval
// after the first. The values are chosen so that the replay's readings are
// those of the recorded run: each process's busy, over the time between its
// two readings as the program divides by it, is kept to four decimals,
// truncated, so that the hundredths the program keeps are the recorded
// ones; its cputime is set so that the replay's second reading is the
// recorded second reading. Its start time is written as local civil time
// as the report showed it.
#include "platform/record/recording_system.h"

#include "platform/common/calendar.h"
#include "platform/common/command_line.h"
#include "platform/common/pass_rule.h"
#include "platform/record/interval_recorder.h"
#include "platform/record/record_file.h"
#include "platform/record/recorded_run.h"
#include "platform/record/recording_appender.h"
#include "platform/record/recording_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <unistd.h>

namespace platform {

namespace {

using record::RecordedProcess;
using record::RecordedRun;

// A pass is kept up to the node's capacity: one of more processes stops
// the program, which then writes no recording. Memory is taken as the
// processes come, not for the whole capacity at once.
constexpr size_t RESERVED_SEEN = 4096;
constexpr size_t RECORDED_PASSES = 2;
constexpr int64_t BUSY_SCALE = 1'000'000;  // ten-thousandths of a percent of one processor
constexpr int64_t MAX_BUSY = 1'000'000'000;
constexpr int16_t RETURN_PROCESS = 1;      // detail of GETINFO_PARTIAL that carries one

// One process as a pass returned it.
struct Seen {
    ProcessHandle handle;
    int64_t cpuTime;
    int64_t cpuTimeReadAt;  // when the backend read cpuTime
    int64_t creationTime;
    int32_t pin;
    int16_t cpu;
    int16_t priority;
    int16_t initialPriority;
    ShortText program;
    ShortText name;
};

bool sameHandle(const ProcessHandle &a, const ProcessHandle &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool handleBefore(const ProcessHandle &a, const ProcessHandle &b) {
    return std::memcmp(&a, &b, sizeof a) < 0;
}

bool carriesProcess(int16_t result, int16_t detail) {
    return result == GETINFO_OK || result == GETINFO_TRUNCATED ||
           (result == GETINFO_PARTIAL && detail == RETURN_PROCESS);
}

int64_t floorToSecond(int64_t julian) {
    return julian - ((julian % MICROS_PER_SECOND) + MICROS_PER_SECOND) % MICROS_PER_SECOND;
}

// Share of one processor in ten-thousandths of a percent, truncated: its
// hundredths are those of the program's own figure over the same interval.
int64_t busyOver(int64_t growth, int64_t interval) {
    if (interval <= 0 || growth <= 0) return 0;
    const __int128 busy = static_cast<__int128>(growth) * BUSY_SCALE / interval;
    return busy > MAX_BUSY ? MAX_BUSY : static_cast<int64_t>(busy);
}

// What the simulated system adds to a process's CPU time over elapsed
// microseconds at the given busy.
int64_t growthAt(int64_t busy, int64_t elapsed) {
    return static_cast<int64_t>(static_cast<__int128>(busy) * elapsed / BUSY_SCALE);
}

std::string localTimeText(int64_t julianLocal, int64_t offset) {
    const auto [date, ofDay] = civilTimeOf(julianLocal);
    const int64_t seconds = ofDay / MICROS_PER_SECOND;
    const int64_t minutes = (offset < 0 ? -offset : offset) / (60 * MICROS_PER_SECOND);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02lld:%02lld:%02lld %c%02lld:%02lld",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60), offset < 0 ? '-' : '+',
                  static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
    return buffer;
}

std::string secondsText(int64_t micros) {
    const int64_t seconds = (micros + MICROS_PER_SECOND / 2) / MICROS_PER_SECOND;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

class RecordingSystem final : public System {
public:
    RecordingSystem(std::unique_ptr<System> inner, RecordingRequest request)
        : inner_(std::move(inner)), request_(std::move(request)) {
        if (request_.cycleSeconds > 0) {
            appender_ = std::make_unique<record::RecordingAppender>(
                request_.path, request_.force, inner_->nodeName(),
                request_.cycleSeconds * MICROS_PER_SECOND);
            return;
        }
        capacity_ = static_cast<size_t>(std::max<int32_t>(inner_->processCapacity(), 1));
        for (auto &pass : seen_) pass.reserve(std::min(capacity_, RESERVED_SEEN));
    }

    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &detail) override {
        if (passRule_.begins(cpu, pin)) beginPass();
        const int16_t result = inner_->nextProcess(cpu, pin, facts, detail);
        passRule_.answered(result);
        if (!carriesProcess(result, detail) || sameHandle(facts.handle, ProcessHandle{}))
            return result;
        if (appender_) {
            intervals_.add(cpu, facts, [this](int64_t start) { return inner_->localOffset(start); });
            highestCpu_ = std::max(highestCpu_, static_cast<int32_t>(cpu));
        } else if (passes_ <= RECORDED_PASSES) {
            keep(cpu, facts);
        }
        return result;
    }

    int16_t processorCount() override { return inner_->processorCount(); }
    int32_t processCapacity() override { return inner_->processCapacity(); }
    int64_t tableBytesPerProcess() override { return inner_->tableBytesPerProcess(); }
    bool namesHaveNodes() override { return inner_->namesHaveNodes(); }
    int16_t reportLayout() override { return inner_->reportLayout(); }

    int16_t cgroupName(int32_t number, std::string_view &name) override {
        return inner_->cgroupName(number, name);
    }

    int16_t setOwnPriority(int16_t priority) override { return inner_->setOwnPriority(priority); }

    // The first reading of the clock after a recorded pass is the header of
    // its report: a replay must show the same time of day there.
    int64_t now() override {
        const int64_t t = inner_->now();
        if (passOpen_) finishPass(t);
        if (passes_ > 0 && passes_ <= RECORDED_PASSES && !reportTimeKnown_) {
            reportTimeKnown_ = true;
            reportTime_ = t;
            reportVirtualTime_ = virtualTime_;
        }
        return t;
    }
    int64_t localOffset(int64_t gmtTimestamp) override { return inner_->localOffset(gmtTimestamp); }
    void delay(int64_t microseconds) override {
        finishOpenPass();
        inner_->delay(microseconds);
        if (microseconds > 0) virtualTime_ += microseconds;
    }

    std::string nodeName() override { return inner_->nodeName(); }
    uint16_t osVersion() override { return inner_->osVersion(); }

    int16_t lookup(const FileName &name, FileTypeInfo &info) override {
        return inner_->lookup(name, info);
    }
    int16_t openEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) override {
        return inner_->openEdit(name, mayCreate, file);
    }
    // An OUT file opened by name that is a terminal is declared one, so
    // that the same command replays.
    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override {
        const int16_t result = inner_->openFile(name, nowait, file);
        if (result == FERR_OK && file && !name.standardOutput &&
            file->typeInfo().deviceType == DEVICE_TERMINAL &&
            std::find(terminals_.begin(), terminals_.end(), name.text) == terminals_.end())
            terminals_.emplace_back(name.text);
        return result;
    }

    int16_t armTimer(int64_t microseconds, int32_t &tag) override {
        finishOpenPass();
        const int16_t result = inner_->armTimer(microseconds, tag);
        if (result != FERR_OK) return result;
        if (cycleInterval_ == 0) cycleInterval_ = microseconds;
        Timer &slot = *std::min_element(timers_.begin(), timers_.end(),
                                        [](const Timer &a, const Timer &b) {
                                            return a.armed < b.armed ||
                                                   (a.armed == b.armed && a.due < b.due);
                                        });
        slot = {true, tag, virtualTime_ + std::max<int64_t>(microseconds, 0)};
        return result;
    }
    int16_t cancelTimer(int32_t tag) override {
        for (Timer &timer : timers_)
            if (timer.armed && timer.tag == tag) timer.armed = false;
        return inner_->cancelTimer(tag);
    }
    void ownBreak(bool owned) override { inner_->ownBreak(owned); }
    Receive &receive() override { return inner_->receive(); }

    // A time signal is the earliest armed timer's: a replay's time is then
    // its due time.
    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override {
        finishOpenPass();
        const int16_t result = inner_->awaitMessage(buffer, maxCount, count);
        int16_t code = 0;
        if (result == FERR_SYSTEM_MESSAGE && count >= 2) std::memcpy(&code, buffer, sizeof code);
        // Break comes as long after the last time signal as it did, but
        // before the next one: a replay shows as many screens.
        if (code == MSG_BREAK && breakTime_ < 0 && passes_ > 0) {
            const int64_t ran = inner_->now() - firstPassTime_;
            breakTime_ = std::clamp(ran, virtualTime_,
                                    virtualTime_ + std::max<int64_t>(cycleInterval_ - 1, 0));
        }
        if (code == MSG_TIME_SIGNAL) {
            Timer *earliest = nullptr;
            for (Timer &timer : timers_)
                if (timer.armed && (earliest == nullptr || timer.due < earliest->due))
                    earliest = &timer;
            if (earliest != nullptr) {
                virtualTime_ = std::max(virtualTime_, earliest->due);
                earliest->armed = false;
            }
        }
        return result;
    }

    void debug() override { inner_->debug(); }

    void atSignalStop() override {
        temporary_.discard();
        inner_->atSignalStop();
    }

    // Makes the file that the recording will be written into.
    std::string prepare() { return temporary_.make(request_.path); }

    int atStop(int status) override {
        finishOpenPass();
        status = inner_->atStop(status);
        if (appender_) return appender_->failed() && status == 0 ? 1 : status;
        if (status != 0 || passes_ == 0) {
            temporary_.discard();
            return status;
        }
        const std::string reason =
            temporary_.finish(request_.path, request_.force, record::writeSystemFile(run()));
        if (reason.empty()) return status;
        const std::string line =
            "mirador: --record " + quotedForMessage(request_.path) + ": " + reason + "\n";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }

private:
    struct Timer {
        bool armed = false;
        int32_t tag = 0;
        int64_t due = 0;
    };

    void finishOpenPass() {
        if (passOpen_) finishPass(inner_->now());
    }

    // The pass's block goes into the file as soon as the pass is done: at
    // the first reading of the clock after it (its report's), or the first
    // wait.
    void finishPass(int64_t gmt) {
        passOpen_ = false;
        const int64_t offset = inner_->localOffset(gmt);
        const int64_t local = gmt + offset;
        record::IntervalRecorder::Slot slot;
        bool headerNeeded = false;
        if (!appender_->prepare(local, slot, headerNeeded)) return;
        block_.clear();
        if (headerNeeded) block_ += recordingHeader(local, offset);
        const size_t blockStart = block_.size();
        intervals_.writeBlock(block_, slot, local, offset, [this](int32_t number) {
            std::string_view name;
            return inner_->cgroupName(number, name) == FERR_OK ? name : std::string_view();
        });
        if (appender_->append(block_, blockStart, slot.snapshot)) intervals_.blockWritten();
    }

    // The first lines of each file of a cycle's recording.
    std::string recordingHeader(int64_t local, int64_t offset) {
        std::string out = std::string(record::VERSION_KEYWORD) + " " +
                          std::to_string(record::RECORDING_VERSION) + "\n";
        auto comment = [&](std::string_view line) {
            out += "# ";
            out += printableText(line);
            out += '\n';
        };
        comment("Recording of " + inner_->nodeName() + " made by mirador from " +
                localTimeText(local, offset) + " on " + request_.source + ".");
        comment("Command: " + request_.command);
        comment("Each interval is a block, from its snapshot or pass line to its end line, "
                "which counts its bytes and their checksum. A snapshot holds every process; "
                "a pass, what changed: p a process that came or changed, r the CPU time of one "
                "that used a processor and the microseconds from the pass's base at which it "
                "was read, g one that went.");
        comment("A double quote or a byte outside printable ASCII in a name, a program or an "
                "owner is written as ?. Not recorded: system messages, processors that did "
                "not answer.");
        out += "node " + inner_->nodeName().substr(0, 8) + "\n";
        const uint16_t version = inner_->osVersion();
        out += "os ";
        out += std::clamp(static_cast<char>((version >> 8) - 10), 'A', 'Z');
        out += ' ' + std::to_string(std::clamp(version & 0xff, 0, 99)) + "\n";
        const int32_t processors = std::max<int32_t>(inner_->processorCount(), highestCpu_ + 1);
        if (processors != record::DEFAULT_PROCESSORS)
            out += "processors " + std::to_string(std::clamp(processors, 1, 1000)) + "\n";
        // The replay shows the recorded rows in the recorded columns.
        if (inner_->reportLayout() == REPORT_LAYOUT_HOST) out += "layout host\n";
        if (inner_->processCapacity() != DEFAULT_CAPACITY)
            out += "capacity " + std::to_string(inner_->processCapacity()) + "\n";
        out += "clock \"";
        record::appendCivilTime(out, floorToSecond(local), false);
        out += "\" ";
        record::appendOffset(out, offset);
        out += '\n';
        for (const std::string &terminal : terminals_) {
            out += "terminal ";
            if (!record::appendWord(out, terminal))
                out += "  # written with ? for the bytes the format cannot carry";
            out += '\n';
        }
        out += "interval " + std::to_string(request_.cycleSeconds) + "\n";
        return out;
    }

    void beginPass() {
        if (appender_) {
            if (passOpen_) finishPass(inner_->now());
            intervals_.beginPass();
            passOpen_ = true;
            ++passes_;
            return;
        }
        ++passes_;
        if (passes_ > RECORDED_PASSES) return;
        const int64_t t = inner_->now();
        if (passes_ == 1) firstPassTime_ = t;
        passVirtualTime_[passes_ - 1] = virtualTime_;
        reportTimeKnown_ = false;
    }

    void keep(int16_t cpu, const ProcessFacts &facts) {
        std::vector<Seen> &pass = seen_[passes_ - 1];
        // An answer without a process (all-zero handle) describes none.
        if (sameHandle(facts.handle, ProcessHandle{}) || pass.size() >= capacity_) return;
        pass.push_back({facts.handle, facts.cpuTime, facts.cpuTimeReadAt, facts.creationTime,
                        facts.pin, cpu,
                        facts.priority, facts.initialPriority, facts.programFile,
                        facts.processName});
        std::string_view cgroup;
        if (facts.cgroupNumber == 0 || inner_->cgroupName(facts.cgroupNumber, cgroup) != FERR_OK)
            cgroup = {};
        cgroups_[passes_ - 1].emplace_back(cgroup);
        highestCpu_ = std::max(highestCpu_, static_cast<int32_t>(cpu));
    }

    RecordedProcess recorded(const Seen &seen) {
        RecordedProcess process;
        process.cpu = seen.cpu;
        process.pin = seen.pin;
        process.name = seen.name;
        process.program = seen.program;
        process.priority = seen.priority;
        process.initialPriority = seen.initialPriority;
        process.startLocal = seen.creationTime + inner_->localOffset(seen.creationTime);
        process.cpuTime = seen.cpuTime;
        return process;
    }

    RecordedRun run() {
        RecordedRun run;
        run.node = inner_->nodeName();
        const uint16_t version = inner_->osVersion();
        run.osLetter = static_cast<char>((version >> 8) - 10);
        run.osNumber = version & 0xff;
        run.processors = std::max<int32_t>(inner_->processorCount(), highestCpu_ + 1);
        run.hostLayout = inner_->reportLayout() == REPORT_LAYOUT_HOST;
        run.capacity = inner_->processCapacity();

        const int64_t header = reportTimeKnown_ ? reportTime_ : firstPassTime_;
        const int64_t headerVirtual = reportTimeKnown_ ? reportVirtualTime_ : passVirtualTime_[0];
        run.clockOffset = inner_->localOffset(header);
        run.clockLocal = floorToSecond(header + run.clockOffset - headerVirtual);

        const bool interval = passes_ >= 2;
        const int64_t first = passVirtualTime_[0];
        const int64_t second = interval ? passVirtualTime_[1] : first;
        const std::vector<Seen> &before = seen_[0];
        const std::vector<Seen> &after = seen_[1];
        std::vector<uint32_t> byHandle(interval ? after.size() : 0);
        std::iota(byHandle.begin(), byHandle.end(), 0u);
        std::sort(byHandle.begin(), byHandle.end(), [&](uint32_t a, uint32_t b) {
            return handleBefore(after[a].handle, after[b].handle);
        });
        std::vector<bool> matched(byHandle.size(), false);

        run.processes.reserve(before.size() + after.size());
        for (const Seen &seen : before) {
            RecordedProcess process = recorded(seen);
            process.cgroup = cgroups_[0][static_cast<size_t>(&seen - before.data())];
            if (interval) {
                const auto at = std::lower_bound(
                    byHandle.begin(), byHandle.end(), seen.handle,
                    [&](uint32_t i, const ProcessHandle &h) { return handleBefore(after[i].handle, h); });
                if (at != byHandle.end() && sameHandle(after[*at].handle, seen.handle)) {
                    matched[static_cast<size_t>(at - byHandle.begin())] = true;
                    // The program divides by the time between the two
                    // readings where the backend tells it, and so does
                    // the recording.
                    const Seen &later = after[*at];
                    // The report shows where it ran last and what it is
                    // now; a process of the replay never moves.
                    process.cpu = later.cpu;
                    process.name = later.name;
                    process.program = later.program;
                    const int64_t read = later.cpuTime;
                    const int64_t between = later.cpuTimeReadAt - seen.cpuTimeReadAt;
                    process.busy =
                        busyOver(read - seen.cpuTime, between > 0 ? between : second - first);
                    process.cpuTime = std::max<int64_t>(0, read - growthAt(process.busy, second));
                } else {
                    process.until = second;
                }
            }
            run.processes.push_back(std::move(process));
        }
        for (size_t k = 0; k < byHandle.size(); ++k) {
            if (matched[k]) continue;
            RecordedProcess process = recorded(after[byHandle[k]]);
            process.cgroup = cgroups_[1][byHandle[k]];
            process.from = second;
            run.processes.push_back(std::move(process));
        }
        // A pass returns each processor's processes in PIN order, so only
        // processes that came between the passes need a sort.
        const auto order = [](const RecordedProcess &a, const RecordedProcess &b) {
            if (a.cpu != b.cpu) return a.cpu < b.cpu;
            if (a.pin != b.pin) return a.pin < b.pin;
            return a.from < b.from;
        };
        if (!std::is_sorted(run.processes.begin(), run.processes.end(), order))
            std::stable_sort(run.processes.begin(), run.processes.end(), order);
        run.terminals = terminals_;
        run.breakTime = breakTime_;
        run.comments = comments(run, second - first);
        return run;
    }

    std::vector<std::string> comments(const RecordedRun &run, int64_t interval) {
        std::vector<std::string> lines;
        const int64_t when = firstPassTime_ + inner_->localOffset(firstPassTime_);
        lines.push_back("Recording of " + run.node + " made by mirador at " +
                        localTimeText(when, inner_->localOffset(firstPassTime_)) + " on " +
                        request_.source + ".");
        lines.push_back("Command: " + request_.command);
        if (passes_ == 1) {
            lines.push_back(cycleInterval_ > 0
                                ? "A cycle run stopped before its first interval ended: one pass, "
                                  "with each process's CPU time as read and no busy figures."
                                : "One pass: each process with its CPU time as read.");
        } else {
            lines.push_back(
                "Two passes " + secondsText(interval) +
                " apart: busy is each process's share of one processor between them, to four "
                "decimals; cputime is its CPU time at the first, set so that the second reads "
                "what the recorded run read; from= and until= mark the processes that came or "
                "went between the passes.");
        }
        if (passes_ > RECORDED_PASSES || (passes_ == RECORDED_PASSES && cycleInterval_ > 0)) {
            const int64_t ran = inner_->now() - firstPassTime_;
            lines.push_back("A cycle run that ran " + secondsText(ran) + " in " +
                            std::to_string(passes_) +
                            " passes: only its first interval is recorded. What the later "
                            "passes saw is left out; a replay repeats the first interval.");
        }
        lines.push_back("Not recorded: the owner of each process, system messages, and "
                        "processors that did not answer.");
        return lines;
    }

    std::unique_ptr<System> inner_;
    RecordingRequest request_;
    record::TemporaryRecord temporary_;
    std::array<std::vector<Seen>, RECORDED_PASSES> seen_;
    // The control group of each process seen, by its place in seen_: its
    // name is read as the process is, since a number may name nothing by
    // the end of the run.
    std::array<std::vector<std::string>, RECORDED_PASSES> cgroups_;
    size_t passes_ = 0;
    size_t capacity_ = 0;
    PassRule passRule_;
    int32_t highestCpu_ = -1;

    int64_t virtualTime_ = 0;  // the replay's time: the waits asked for so far
    std::array<int64_t, RECORDED_PASSES> passVirtualTime_{};
    std::array<Timer, 8> timers_{};
    int64_t cycleInterval_ = 0;
    int64_t firstPassTime_ = 0;
    bool reportTimeKnown_ = false;
    int64_t reportTime_ = 0;
    int64_t reportVirtualTime_ = 0;
    std::vector<std::string> terminals_;
    int64_t breakTime_ = -1;

    // A cycle run's recording.
    std::unique_ptr<record::RecordingAppender> appender_;
    record::IntervalRecorder intervals_;
    bool passOpen_ = false;
    std::string block_;
};

bool plainWord(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && (c == '\0' || std::strchr("-_./=:,+%@", c) == nullptr))
            return false;
    }
    return true;
}

}  // namespace

int cycleSecondsOf(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const size_t end = std::min(text.find(' '), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    const auto is = [&](size_t k, std::string_view keyword) {
        if (k >= words.size() || words[k].size() != keyword.size()) return false;
        for (size_t i = 0; i < keyword.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(words[k][i])) != keyword[i]) return false;
        return true;
    };
    if (!is(0, "BY") || !(is(1, "CPUBUSY") || is(1, "CPUTIME")) || !is(2, "CYCLE") ||
        words.size() < 4)
        return 0;
    int seconds = 0;
    for (char c : words[3]) {
        if (c < '0' || c > '9' || seconds > 300) return 0;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds <= 300 ? seconds : 0;
}

std::unique_ptr<System> makeRecordingSystem(std::unique_ptr<System> inner,
                                            RecordingRequest request,
                                            const record::FileIdentity &out, std::string &reason) {
    if (request.cycleSeconds > 0) {
        const int64_t gmt = inner->now();
        reason = record::checkRecordingTarget(request.path, request.force, inner->nodeName(),
                                              request.cycleSeconds * MICROS_PER_SECOND,
                                              gmt + inner->localOffset(gmt), out);
        if (!reason.empty()) return nullptr;
        return std::make_unique<RecordingSystem>(std::move(inner), std::move(request));
    }
    reason = record::checkRecordFile(request.path, request.force, out);
    if (!reason.empty()) return nullptr;
    auto recording = std::make_unique<RecordingSystem>(std::move(inner), std::move(request));
    reason = recording->prepare();
    if (!reason.empty()) return nullptr;
    return recording;
}

std::string commandText(std::string_view program, const std::vector<std::string_view> &words) {
    std::string line(program);
    for (std::string_view word : words) {
        line += ' ';
        if (plainWord(word)) {
            line += word;
            continue;
        }
        line += '\'';
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

}  // namespace platform
