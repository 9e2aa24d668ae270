// The replay backend's system (see replay_system.h). The node, its
// processors and terminals come from the recording's header, read as any
// system file; the processes, the clock and each process's reading from the
// pass the reader is at. Time is virtual, as on the simulated system: a wait
// moves it, and the time signal of a cycle brings the next pass (or the pass
// that many recorded intervals on). When no pass is left for the next time
// signal, Break comes, and the program stops as at a terminal's Break.
// A one-shot measurement of a range measures the range's totals instead.
#pragma once

#include "platform/common/calendar.h"
#include "platform/common/file_errors.h"
#include "platform/common/pass_rule.h"
#include "platform/common/quoting.h"
#include "platform/common/replay_view.h"
#include "platform/record/range_totals.h"
#include "platform/record/recording_sequence.h"
#include "platform/record/replay_times.h"
#include "platform/sim/model_system.h"
#include "platform/sim/sim_model.h"
#include "platform/system.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::replay {

using record::RecordingSequence;
using record::ReplayedProcess;

inline std::string secondsText(int64_t micros) {
    std::string text;
    const int64_t whole = micros / MICROS_PER_SECOND, fraction = micros % MICROS_PER_SECOND;
    text = std::to_string(whole);
    if (fraction != 0) {
        std::string digits = std::to_string(fraction + MICROS_PER_SECOND).substr(1);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + (micros == MICROS_PER_SECOND ? " second" : " seconds");
}

class ReplaySystem final : public sim::ModelSystem, public PassTimeline {
public:
    ReplaySystem(sim::SystemModel model, std::unique_ptr<RecordingSequence> reader, int64_t lastPass,
                 std::string path, bool rangeGiven, MachineFiles &machineFiles)
        : ModelSystem(std::move(model), machineFiles, Arrivals::none),
          reader_(std::move(reader)),
          firstPass_(reader_->position()),
          lastPass_(lastPass),
          path_(std::move(path)),
          rangeGiven_(rangeGiven) {}

    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &detail) override {
        detail = 0;
        if (cpu < 0 || cpu >= model_.processors) return GETINFO_UNAVAILABLE;
        // A replay's answers are never asked again.
        if (passRule_.begins(cpu, pin)) beginPass();
        if (pin < 0) return GETINFO_NO_MORE;
        const std::vector<ReplayedProcess> &list = served();
        // The scan asks for the PIN after the last answer's: the next row,
        // which may have that PIN too (a range's process that used a PIN
        // another used before it).
        auto at = list.begin() + static_cast<std::ptrdiff_t>(std::min(next_, list.size()));
        if (at == list.end() || at->process.cpu != cpu || at->process.pin != pin)
            at = std::lower_bound(list.begin(), list.end(), std::pair<int32_t, int32_t>(cpu, pin),
                                  [](const ReplayedProcess &p, std::pair<int32_t, int32_t> key) {
                                      return p.process.cpu < key.first ||
                                             (p.process.cpu == key.first && p.process.pin < key.second);
                                  });
        if (at == list.end() || at->process.cpu != cpu) return GETINFO_NO_MORE;
        describe(*at, facts);
        const auto after = at + 1;
        next_ = static_cast<size_t>(after - list.begin());
        pin = after != list.end() && after->process.cpu == cpu ? after->process.pin : -1;
        return GETINFO_OK;
    }

    int16_t cgroupName(int32_t number, std::string_view &name) override {
        name = reader_->cgroupName(number);
        return name.empty() ? FERR_NO_SUCH_FILE : FERR_OK;
    }

    int64_t now() override { return reader_->pass().localTime - reader_->pass().offset; }

    // A start that the recording gave its own offset keeps it.
    int64_t localOffset(int64_t gmt) override {
        if (offsetsOf_ != reader_->position()) {
            offsetsOf_ = reader_->position();
            startOffsets_.clear();
            for (const ReplayedProcess &p : served())
                if (p.process.startOffset != reader_->pass().offset)
                    startOffsets_.emplace_back(p.process.creationTime, p.process.startOffset);
            std::sort(startOffsets_.begin(), startOffsets_.end());
        }
        const auto at = std::lower_bound(startOffsets_.begin(), startOffsets_.end(),
                                         std::pair<int64_t, int64_t>(gmt, INT64_MIN));
        return at != startOffsets_.end() && at->first == gmt ? at->second : reader_->pass().offset;
    }

    // A cycle replays the recorded interval or a multiple of it: each time
    // signal then brings that many recorded passes, as one interval.
    int16_t armTimer(int64_t microseconds, int32_t &tag) override {
        const int64_t interval = reader_->head().interval;
        if (microseconds <= 0 || microseconds % interval != 0) {
            writeError("mirador: " + path_ + ": recorded every " +
                       secondsText(interval) + ": a cycle of " + secondsText(microseconds) +
                       " is no multiple of it\n");
            stopProcess(USAGE_ERROR, nullptr, 0);
        }
        stride_ = microseconds / interval;
        const int16_t result = events_.armTimer(microseconds, tag);
        if (result == FERR_OK) ++armed_;
        return result;
    }
    int16_t cancelTimer(int32_t tag) override {
        const int16_t result = events_.cancelTimer(tag);
        if (result == FERR_OK && armed_ > 0) --armed_;
        return result;
    }

    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override {
        // The pass that the time signal brings is read before it comes: one
        // that cannot be read ends the replay as the recording's end does.
        if (armed_ > 0 && !ahead_ && reader_->position() + stride_ <= lastPass_)
            ahead_ = moveTo(reader_->position() + stride_);
        if (armed_ == 0 || !ahead_) {
            // The recording is over: Break, which ends a cycle normally.
            ended_ = true;
            const int16_t words[1] = {MSG_BREAK};
            count = std::clamp<int16_t>(maxCount, 0, sizeof words);
            if (buffer != nullptr) std::memcpy(buffer, words, static_cast<size_t>(count));
            return FERR_SYSTEM_MESSAGE;
        }
        const int16_t result = events_.await(buffer, maxCount, count);
        int16_t code = 0;
        if (result == FERR_SYSTEM_MESSAGE && count >= 2) std::memcpy(&code, buffer, sizeof code);
        if (code == MSG_TIME_SIGNAL && armed_ > 0) --armed_;
        return result;
    }

    // The passes from --from to --until, for a replay that steps through
    // them (see stepped_replay.h).
    PassTimeline *timeline() override { return this; }
    // A cycle over m recorded intervals steps m recorded passes at a time:
    // its pass p is the recorded pass m p after the first replayed.
    int32_t passCount() override {
        return static_cast<int32_t>((lastPass_ - firstPass_) / stride_ + 1);
    }
    int32_t passServed() override {
        return static_cast<int32_t>((reader_->position() - firstPass_) / stride_);
    }
    bool servePass(int32_t pass, std::string_view &reason) override {
        ahead_ = moveTo(firstPass_ + pass * stride_);
        reason = reader_->damage();
        return ahead_;
    }
    int64_t passLocalTime(int32_t pass) override {
        int64_t local = 0;
        return reader_->timeOf(firstPass_ + pass * stride_, local) ? local : 0;
    }
    bool intervalAt(std::string_view text, int32_t &interval, std::string_view &reason) override;

    int16_t measuredSpan(bool rangeOnly, MeasuredSpan &span) override;
    // The reader at pass, read on from the current one where it follows
    // (as a cycle does). false when a block on the way cannot be read: the
    // replay's passes then end before it.
    bool moveTo(int64_t pass);
    ProcessHandle handleOf(const ReplayedProcess &replayed) const;
    void noteRange();

    void debug() override {
        writeError("DEBUG: no debugger on a replay; the process continues\n");
    }

    // A replay that reached the last whole pass of a file that goes on with
    // a torn block says where it stopped and why.
    int atStop(int status) override {
        const std::string &torn = reader_->tornTail();
        int64_t lastTime = 0;
        if (damaged_ && reader_->timeOf(lastPass_, lastTime))
            writeError("mirador: " + printableText(reader_->path()) + ": the replay stops after pass " +
                       std::to_string(lastPass_) + " (" + record::civilText(lastTime) + "): " +
                       reader_->damage() + "\n");
        else if (!torn.empty() && reader_->position() == reader_->count() - 1 &&
                 lastPass_ == reader_->count() - 1)
            writeError("mirador: " + printableText(reader_->path()) + ": the replay stops after pass " +
                       std::to_string(reader_->position()) + " (" +
                       record::civilText(reader_->pass().localTime) + "): " + torn +
                       ", as a recorder that was stopped while it wrote leaves it\n");
        if (!reader_->error().empty() && !damaged_) {
            writeError("mirador: " + reader_->error() + "\n");
            if (status == 0) status = 1;
        }
        return status;
    }

private:
    static constexpr int USAGE_ERROR = 2;

    void beginPass() {
        next_ = 0;
        if (rangeRows_ != nullptr) {
            // A range's measurement: its totals as the first pass, then as the second.
            rangeRows_ = &totals_.pass(!begun_);
            begun_ = true;
            return;
        }
        if (!begun_) {
            begun_ = true;
            return;
        }
        // A time signal or a step brought the reader to its pass; a
        // measurement's wait brings the next one.
        if (ahead_)
            ahead_ = false;
        else if (reader_->position() + stride_ <= lastPass_)
            moveTo(reader_->position() + stride_);
    }

    void describe(const ReplayedProcess &replayed, ProcessFacts &facts) const {
        const record::IntervalProcess &p = replayed.process;
        facts.pin = p.pin;
        facts.priority = p.priority;
        facts.initialPriority = p.initialPriority;
        facts.cpuTime = p.cpuTime;
        facts.cpuTimeReadAt = p.readAt;
        facts.creationTime = p.creationTime;
        facts.handle = handleOf(replayed);
        facts.programFile = p.program;
        facts.ownerName = p.owner;
        facts.processName = p.name;
        facts.cgroupNumber = p.cgroup;
    }

    std::unique_ptr<RecordingSequence> reader_;
    int64_t firstPass_;
    int64_t lastPass_;
    bool ahead_ = false;    // the reader is at the pass of the program's next sample
    bool damaged_ = false;  // a block that cannot be read ended the passes
    std::string path_;  // the recording's name in messages
    bool begun_ = false;
    PassRule passRule_;
    int64_t stride_ = 1;
    int armed_ = 0;
    bool ended_ = false;
    int64_t offsetsOf_ = -2;
    std::vector<std::pair<int64_t, int64_t>> startOffsets_;
    std::string note_;  // what intervalAt's reason points at
    bool rangeGiven_;   // both --from and --until: a one-shot run measures the range
    record::RangeTotals totals_;
    const std::vector<ReplayedProcess> *rangeRows_ = nullptr;  // a range's pass, once measured
    size_t next_ = 0;   // the row after the last answer
    // The handles that a later file's processes keep from the file before,
    // which it goes on from: by their run and number in it.
    std::unordered_map<uint64_t, ProcessHandle> handles_;

    const std::vector<ReplayedProcess> &served() {
        return rangeRows_ != nullptr ? *rangeRows_ : reader_->processes();
    }
};

}  // namespace platform::replay
