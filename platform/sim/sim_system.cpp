// The simulated backend: a whole system (node, clock, processes, terminals
// and $RECEIVE) described by a text file, for exact and repeatable runs.
#include "platform/sim/sim_system.h"

#include "platform/common/file_errors.h"
#include "platform/sim/model_system.h"
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/sim_model.h"
#include "platform/sim/sim_process_scan.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

using sim::ModelSystem;
using sim::ProcessScan;
using sim::SystemModel;
using sim::MOST_PROCESSORS;

// Answers the process, cgroup, user and clock calls from the model that was read from the file,
// and leaves the rest to ModelSystem. Virtual time comes from events_, so the same file and the
// same calls see the same times.
class SimulatedSystem final : public ModelSystem {
public:
    // The base is built first, so scan_ binds to the model_ that already holds the moved model,
    // not to the emptied parameter. The base is also destroyed last, which keeps that reference
    // valid for as long as scan_ lives.
    SimulatedSystem(SystemModel model, MachineFiles &machineFiles)
        : ModelSystem(std::move(model), machineFiles, Arrivals::scripted), scan_(model_) {}

    // The scan takes virtual time from events_, not the GMT timestamp that now() returns.
    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &detail) override {
        return scan_.next(cpu, pin, events_.now(), facts, detail);
    }

    // Numbers count from 1, so 3 reads cgroups[2]. Zero, negative numbers and numbers past the end
    // give FERR_NO_SUCH_FILE and leave name untouched.
    int16_t cgroupName(int32_t number, std::string_view &name) override {
        if (number < 1 || static_cast<size_t>(number) > model_.cgroups.size())
            return FERR_NO_SUCH_FILE;
        name = model_.cgroups[static_cast<size_t>(number) - 1];
        return FERR_OK;
    }
    // Stops the build if the simulation's limit is ever raised above the one that users of System
    // rely on.
    static_assert(MOST_PROCESSORS <= MAX_PROCESSORS);

    // The users of the simulated node are those its processes run as.
    bool ownerOfUser(std::string_view user, std::string &owner) override {
        const bool known = std::any_of(model_.names.begin(), model_.names.end(),
                                       [&](const sim::ProcessNames &names) { return names.owner == user; });
        if (known) owner = user;
        return known;
    }

    // The file's clock is local, so its offset is taken off to get GMT. A clock of 12:00 at +02:00
    // reads 10:00, and 10:00:30 once events_ has advanced 30 seconds.
    int64_t now() override { return model_.clockLocal - model_.clockOffset + events_.now(); }
    // A start that the file gave its own offset keeps it; every other
    // instant has the clock's.
    int64_t localOffset(int64_t gmt) override {
        const auto &starts = model_.startOffsets;
        // The search needs startOffsets in ascending order. INT64_MIN as the second member sorts
        // before any real offset, so the result is the first entry for gmt, if there is one; among
        // several for the same instant, the smallest offset wins.
        const auto at = std::lower_bound(starts.begin(), starts.end(),
                                         std::pair<int64_t, int64_t>(gmt, INT64_MIN));
        return at != starts.end() && at->first == gmt ? at->second : model_.clockOffset;
    }

    // No debugger can be attached to a simulated system.
    void debug() override {
        static constexpr std::string_view NOTE =
            "DEBUG: no debugger on the simulated system; the process continues\n";
        writeError(NOTE);
    }

private:
    ProcessScan scan_;
};

}  // namespace

// The three makers differ only in the reader they call. A failed read drops the partly filled
// model and returns null, with error as the reader set it.
std::unique_ptr<System> makeSimulatedSystem(const std::string &path, std::string &error,
                                            MachineFiles &machineFiles) {
    sim::SystemModel model;
    if (!sim::readSystemFile(path, model, error)) return nullptr;
    return std::make_unique<SimulatedSystem>(std::move(model), machineFiles);
}

std::unique_ptr<System> makeSimulatedSystem(int fd, const std::string &path, std::string &error,
                                            MachineFiles &machineFiles) {
    sim::SystemModel model;
    if (!sim::readSystemFile(fd, path, model, error)) return nullptr;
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
