/*
 * Routes file calls by name: names the model lists as terminals are answered here from the model
 * and its event queue, and others go to the machine's files.
 */
#include "platform/sim/model_system.h"

#include "platform/sim/sim_terminal.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace platform::sim {

namespace {

// No Break of the event queue's own.
constexpr int64_t NO_BREAK = std::numeric_limits<int64_t>::max() / 4;

}  // namespace

// events_ reads model_, not the moved-from parameter, so model_ must stay declared before it.
ModelSystem::ModelSystem(SystemModel model, MachineFiles &machineFiles, Arrivals arrivals)
    : model_(std::move(model)),
      events_(arrivals == Arrivals::scripted ? model_.messages : std::vector<ScheduledMessage>{},
              arrivals == Arrivals::scripted ? model_.breakTime : NO_BREAK),
      machineFiles_(machineFiles) {}

// The terminal test comes first, so a listed terminal hides a machine file of the same name.
int16_t ModelSystem::lookup(const FileName &name, FileTypeInfo &info) {
    if (!isTerminal(name)) return machineFiles_.lookup(name, info);
    info = {DEVICE_TERMINAL, 0, 0, 0, 0};
    return FERR_OK;
}

int16_t ModelSystem::openEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) {
    if (isTerminal(name)) return FERR_INVALID_OPERATION;  // a terminal is no text file
    return machineFiles_.openEdit(name, mayCreate, file);
}

// Each open of a terminal makes a new object, handed the one events_; nowait has no effect there.
int16_t ModelSystem::openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) {
    if (!isTerminal(name)) return machineFiles_.openFile(name, nowait, file);
    file = std::make_unique<SimulatedTerminal>(std::string(name.text), events_);
    return FERR_OK;
}

// Standard output is ruled out before the search, even when its name is listed.
bool ModelSystem::isTerminal(const FileName &name) const {
    return !name.standardOutput && std::find(model_.terminals.begin(), model_.terminals.end(),
                                             name.text) != model_.terminals.end();
}

}  // namespace platform::sim
