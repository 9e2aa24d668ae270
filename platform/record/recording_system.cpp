// The recording backend. It passes every call on to the active backend and
// watches what the program is shown. A cycle run's passes go, as each one
// ends, to the file's blocks (interval_recorder.h, recording_appender.h). A
// one-shot run's first two passes are kept, with the time that a replay
// would see (the waits the program asks for), and at the stop made into the
// system file that shows the same report (two_passes.h).
#include "platform/record/recording_system.h"

#include "platform/common/calendar.h"
#include "platform/common/command_line.h"
#include "platform/common/file_errors.h"
#include "platform/common/forwarding_system.h"
#include "platform/common/pass_rule.h"
#include "platform/common/process_handles.h"
#include "platform/record/cycle_recording.h"
#include "platform/record/record_file.h"
#include "platform/record/recorded_run.h"
#include "platform/record/recording_format.h"
#include "platform/record/system_header.h"
#include "platform/record/two_passes.h"
#include "platform/sim/system_statements.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

using record::RECORDED_PASSES;

// A pass is kept up to the node's capacity: one of more processes stops
// the program, which then writes no recording. Memory is taken as the
// processes come, not for the whole capacity at once.
constexpr size_t RESERVED_SEEN = 4096;
constexpr int16_t RETURN_PROCESS = 1;      // detail of GETINFO_PARTIAL that carries one


bool carriesProcess(int16_t result, int16_t detail) {
    return result == GETINFO_OK || result == GETINFO_TRUNCATED ||
           (result == GETINFO_PARTIAL && detail == RETURN_PROCESS);
}

class RecordingSystem final : public ForwardingSystem {
public:
    RecordingSystem(std::unique_ptr<System> inner, RecordingRequest request,
                    const record::FileIdentity &out)
        : ForwardingSystem(std::move(inner)), request_(std::move(request)) {
        if (request_.cycleSeconds > 0) {
            cycle_ = std::make_unique<record::CycleRecording>(
                request_.path, request_.force, this->inner().nodeName(),
                request_.cycleSeconds * MICROS_PER_SECOND,
                record::RunFiles{out, request_.systemFiles},
                [this](int64_t local, int64_t offset) { return recordingHeader(local, offset); },
                [this](int32_t number) {
                    std::string_view name;
                    return this->inner().cgroupName(number, name) == FERR_OK ? name
                                                                             : std::string_view();
                });
            return;
        }
        capacity_ = static_cast<size_t>(std::max<int32_t>(this->inner().processCapacity(), 1));
        for (auto &pass : seen_.seen) pass.reserve(std::min(capacity_, RESERVED_SEEN));
    }

    // The recording keeps every process's group, whatever the report shows.
    void askFor(const FactsAsked &asked) override {
        FactsAsked kept = asked;
        kept.cgroup = true;
        inner().askFor(kept);
    }

    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &detail) override {
        if (passRule_.begins(cpu, pin)) beginPass();
        const int16_t result = inner().nextProcess(cpu, pin, facts, detail);
        passRule_.answered(result);
        if (!carriesProcess(result, detail) || isNoProcess(facts.handle))
            return result;
        if (cycle_) {
            cycle_->intervals().add(cpu, facts,
                                    [this](int64_t start) { return inner().localOffset(start); });
            seen_.highestCpu = std::max(seen_.highestCpu, static_cast<int32_t>(cpu));
        } else if (seen_.passes <= RECORDED_PASSES) {
            keep(cpu, facts);
        }
        return result;
    }

    // The first reading of the clock after a recorded pass is the header of
    // its report: a replay must show the same time of day there.
    int64_t now() override {
        const int64_t t = inner().now();
        if (passOpen_) finishPass(t);
        if (seen_.passes > 0 && seen_.passes <= RECORDED_PASSES && !seen_.reportTimeKnown) {
            seen_.reportTimeKnown = true;
            seen_.reportTime = t;
            seen_.reportVirtualTime = virtualTime_;
        }
        return t;
    }
    void delay(int64_t microseconds) override {
        finishOpenPass();
        inner().delay(microseconds);
        if (microseconds > 0) virtualTime_ += microseconds;
    }

    // An OUT file opened by name that is a terminal is declared one, so
    // that the same command replays.
    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override {
        const int16_t result = inner().openFile(name, nowait, file);
        if (result == FERR_OK && file && !name.standardOutput &&
            file->typeInfo().deviceType == DEVICE_TERMINAL &&
            std::find(seen_.terminals.begin(), seen_.terminals.end(), name.text) == seen_.terminals.end())
            seen_.terminals.emplace_back(name.text);
        return result;
    }

    int16_t armTimer(int64_t microseconds, int32_t &tag) override {
        finishOpenPass();
        const int16_t result = inner().armTimer(microseconds, tag);
        if (result != FERR_OK) return result;
        if (seen_.cycleInterval == 0) seen_.cycleInterval = microseconds;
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
        return inner().cancelTimer(tag);
    }

    // A time signal is the earliest armed timer's: a replay's time is then
    // its due time.
    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override {
        finishOpenPass();
        const int16_t result = inner().awaitMessage(buffer, maxCount, count);
        int16_t code = 0;
        if (result == FERR_SYSTEM_MESSAGE && count >= 2) std::memcpy(&code, buffer, sizeof code);
        // Break comes as long after the last time signal as it did, but
        // before the next one: a replay shows as many screens.
        if (code == MSG_BREAK && seen_.breakTime < 0 && seen_.passes > 0) {
            const int64_t ran = inner().now() - seen_.firstPassTime;
            seen_.breakTime = std::clamp(ran, virtualTime_,
                                    virtualTime_ + std::max<int64_t>(seen_.cycleInterval - 1, 0));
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

    // A recorded replay runs through: it steps through nothing.
    PassTimeline *timeline() override { return nullptr; }

    void atSignalStop() override {
        temporary_.discard();
        inner().atSignalStop();
    }

    // Makes the file that the recording will be written into, or opens
    // the first file of a cycle's recording at the local time of the start.
    std::string prepare(int64_t local) {
        return cycle_ ? cycle_->begin(local) : temporary_.make(request_.path);
    }

    int atStop(int status) override {
        finishOpenPass();
        status = inner().atStop(status);
        if (cycle_) return cycle_->failed() && status == 0 ? 1 : status;
        if (status != 0 || seen_.passes == 0) {
            temporary_.discard();
            return status;
        }
        const std::string reason =
            temporary_.finish(request_.path, request_.force, record::writeSystemFile(record::recordedRunOf(seen_, inner(), request_.source, request_.command)));
        if (reason.empty()) return status;
        const std::string line =
            "mirador: --record " + fileNameForMessage(request_.path) + ": " + reason + "\n";
        writeError(line);
        return 1;
    }

private:
    struct Timer {
        bool armed = false;
        int32_t tag = 0;
        int64_t due = 0;
    };

    void finishOpenPass() {
        if (passOpen_) finishPass(inner().now());
    }

    // The pass's block goes into the file as soon as the pass is done: at
    // the first reading of the clock after it (its report's), or the first
    // wait.
    void finishPass(int64_t gmt) {
        passOpen_ = false;
        const int64_t offset = inner().localOffset(gmt);
        cycle_->passDone(gmt + offset, offset);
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
        comment("Recording of " + inner().nodeName() + " made by mirador from " +
                record::localTimeText(local, offset) + " on " + request_.source + ".");
        comment("Command: " + request_.command);
        comment("Each interval is a block, from its snapshot or pass line to its end line, "
                "which counts its bytes and their checksum. A snapshot holds every process; "
                "a pass, what changed: p a process that came or changed, c one that only "
                "moved to another processor or took another name, r the CPU time of one that "
                "used a processor and the microseconds from the pass's base at which it was "
                "read, g one that went.");
        comment("A double quote or a byte outside printable ASCII in a name, a program or an "
                "owner is written as ?. Not recorded: system messages, processors that did "
                "not answer.");
        record::SystemHeader header = record::nodeHeaderOf(inner(), seen_.highestCpu);
        header.clockLocal = floorToSecond(local);
        header.clockOffset = offset;
        header.terminals = seen_.terminals;
        record::appendSystemHeader(out, header, comment);
        out += sim::keywordOf(sim::Statement::interval);
        out += ' ' + std::to_string(request_.cycleSeconds) + "\n";
        return out;
    }

    void beginPass() {
        if (cycle_) {
            if (passOpen_) finishPass(inner().now());
            cycle_->intervals().beginPass();
            passOpen_ = true;
            ++seen_.passes;
            return;
        }
        ++seen_.passes;
        if (seen_.passes > RECORDED_PASSES) return;
        const int64_t t = inner().now();
        if (seen_.passes == 1) seen_.firstPassTime = t;
        seen_.passVirtualTime[seen_.passes - 1] = virtualTime_;
        seen_.reportTimeKnown = false;
    }

    void keep(int16_t cpu, const ProcessFacts &facts) {
        std::vector<record::SeenProcess> &pass = seen_.seen[seen_.passes - 1];
        // An answer without a process (all-zero handle) describes none.
        if (isNoProcess(facts.handle) || pass.size() >= capacity_) return;
        pass.push_back({facts.handle, facts.cpuTime, facts.cpuTimeReadAt, facts.creationTime,
                        facts.pin, cpu,
                        facts.priority, facts.initialPriority, facts.programFile,
                        facts.processName});
        std::string_view cgroup;
        if (facts.cgroupNumber == 0 || inner().cgroupName(facts.cgroupNumber, cgroup) != FERR_OK)
            cgroup = {};
        seen_.cgroups[seen_.passes - 1].emplace_back(cgroup);
        seen_.highestCpu = std::max(seen_.highestCpu, static_cast<int32_t>(cpu));
    }

    RecordingRequest request_;
    record::TemporaryRecord temporary_;
    record::TwoPasses seen_;  // what a one-shot run's recording is made from
    size_t capacity_ = 0;
    PassRule passRule_;

    int64_t virtualTime_ = 0;  // the replay's time: the waits asked for so far
    std::array<Timer, 8> timers_{};

    // A cycle run's recording.
    std::unique_ptr<record::CycleRecording> cycle_;
    bool passOpen_ = false;
};

bool plainWord(std::string_view word) {
    // An empty word needs quotes, or it would vanish from the command line.
    if (word.empty()) return false;
    for (char c : word) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr also finds the terminating zero of its list, so a zero byte is tested on its own.
        if (!letterOrDigit && (c == '\0' || std::strchr("-_./=:,+%@", c) == nullptr))
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<System> makeRecordingSystem(std::unique_ptr<System> inner,
                                            RecordingRequest request,
                                            const record::FileIdentity &out, std::string &reason) {
    int64_t local = 0;
    if (request.cycleSeconds > 0) {
        const int64_t gmt = inner->now();
        local = gmt + inner->localOffset(gmt);
    }
    // A recording appended to the file being replayed would be read again
    // as it grows; one that replaced it would lose what it holds.
    const std::string first =
        request.cycleSeconds > 0 ? record::recordingName(request.path, local) : request.path;
    for (const record::FileIdentity &read : request.systemFiles)
        if (read.exists && record::sameFile(record::identityOfName(first), read)) {
            reason = "it is the system file itself";
            return nullptr;
        }
    reason = request.cycleSeconds > 0 ? record::checkAppendedFile(first, out)
                                      : record::checkRecordFile(request.path, request.force, out);
    if (!reason.empty()) return nullptr;
    auto recording = std::make_unique<RecordingSystem>(std::move(inner), std::move(request), out);
    reason = recording->prepare(local);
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
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

}  // namespace platform
