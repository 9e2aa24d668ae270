// The simulated backend: a whole system (node, clock, processes, terminals
// and $RECEIVE) described by a text file, for exact and repeatable runs.
#include "platform/sim/sim_system.h"

#include "platform/sim/sim_events.h"
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/sim_model.h"
#include "platform/sim/sim_process_scan.h"
#include "platform/sim/sim_terminal.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Answers the program's calls from the parsed model over one virtual clock: nextProcess and now()
// both take their time from events_.now(), so process readings and timestamps move together. Names
// the model declares as terminals are served here; the others go to machineFiles_.
class SimulatedSystem final : public System {
public:
    SimulatedSystem(sim::SystemModel model, MachineFiles &machineFiles)
        : model_(std::move(model)), scan_(model_), events_(model_.messages, model_.breakTime),
          machineFiles_(machineFiles) {}

    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &detail) override {
        return scan_.next(cpu, pin, events_.now(), facts, detail);
    }

    int16_t cgroupName(int32_t number, std::string_view &name) override {
        // Numbers start at 1, so number 1 is cgroups[0]. Without the lower test, 0 would pass the
        // size test and its index would wrap to a huge value.
        if (number < 1 || static_cast<size_t>(number) > model_.cgroups.size())
            return FERR_NO_SUCH_FILE;
        name = model_.cgroups[static_cast<size_t>(number) - 1];
        return FERR_OK;
    }

    int16_t processorCount() override { return static_cast<int16_t>(model_.processors); }
    int32_t processCapacity() override { return model_.capacity; }
    int16_t reportLayout() override {
        return model_.hostLayout ? REPORT_LAYOUT_HOST : REPORT_LAYOUT_STANDARD;
    }
    static_assert(sim::MOST_PROCESSORS <= MAX_PROCESSORS);

    // Reports success without recording anything: the priorities that nextProcess gives still come
    // from the model.
    int16_t setOwnPriority(int16_t) override { return 0; }

    // The model's clock is local civil time, so its offset comes off to give GMT. A clock of
    // 12:00:00 at +02:00 reads 10:00:05 once events_.now() stands at five seconds.
    int64_t now() override { return model_.clockLocal - model_.clockOffset + events_.now(); }
    // A start that the file gave its own offset keeps it; every other
    // instant has the clock's.
    int64_t localOffset(int64_t gmt) override {
        const auto &starts = model_.startOffsets;
        // The search needs startOffsets in ascending order. Pairs compare by instant and then by
        // offset, so INT64_MIN makes it stop at the first entry for gmt, whatever that entry's
        // offset.
        const auto at = std::lower_bound(starts.begin(), starts.end(),
                                         std::pair<int64_t, int64_t>(gmt, INT64_MIN));
        return at != starts.end() && at->first == gmt ? at->second : model_.clockOffset;
    }
    void delay(int64_t microseconds) override { events_.delay(microseconds); }

    std::string nodeName() override { return model_.nodeName; }
    uint16_t osVersion() override {
        // The letter's value goes in the high byte and the number in the low one: osLetter 2 with
        // osNumber 6 gives 0x0C06.
        return static_cast<uint16_t>(((model_.osLetter + 10) << 8) | model_.osNumber);
    }

    int16_t lookup(const FileName &name, FileTypeInfo &info) override {
        if (!isTerminal(name)) return machineFiles_.lookup(name, info);
        info = {DEVICE_TERMINAL, 0, 0, 0, 0};
        return FERR_OK;
    }

    int16_t openEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) override {
        if (isTerminal(name)) return FERR_INVALID_OPERATION;  // a terminal is no text file
        return machineFiles_.openEdit(name, mayCreate, file);
    }

    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override {
        if (!isTerminal(name)) return machineFiles_.openFile(name, nowait, file);
        // The terminal gets its own copy of the name, which is only a view here, but keeps a
        // reference to events_, so it must be closed before this system is destroyed.
        file = std::make_unique<sim::SimulatedTerminal>(std::string(name.text), events_);
        return FERR_OK;
    }

    Receive &receive() override { return events_; }

    // No debugger can be attached to a simulated system.
    void debug() override {
        static constexpr std::string_view NOTE =
            "DEBUG: no debugger on the simulated system; the process continues\n";
        [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, NOTE.data(), NOTE.size());
    }

private:
    // Standard output is the host's, whatever the file declares.
    bool isTerminal(const FileName &name) const {
        return !name.standardOutput && std::find(model_.terminals.begin(), model_.terminals.end(),
                                                 name.text) != model_.terminals.end();
    }

    // Must stay declared before scan_ and events_. Members are built in this order and destroyed
    // in reverse, and scan_ keeps a reference to this model. The constructor hands both of them
    // the member because its parameter has been moved from by then.
    sim::SystemModel model_;
    sim::ProcessScan scan_;
    sim::EventQueue events_;
    MachineFiles &machineFiles_;
};

}  // namespace

std::unique_ptr<System> makeSimulatedSystem(const std::string &path, std::string &error,
                                            MachineFiles &machineFiles) {
    sim::SystemModel model;
    if (!sim::readSystemFile(path, model, error)) return nullptr;
    return std::make_unique<SimulatedSystem>(std::move(model), machineFiles);
}

std::unique_ptr<System> makeSimulatedSystemFromText(std::string_view text,
                                                    const std::string &label, std::string &error,
                                                    MachineFiles &machineFiles) {
    sim::SystemModel model;
    if (!sim::parseSystemText(text, label, model, error)) return nullptr;
    return std::make_unique<SimulatedSystem>(std::move(model), machineFiles);
}

}  // namespace platform
