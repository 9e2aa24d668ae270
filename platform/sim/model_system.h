// The calls that a System made from a system file's model answers from the
// model alone: the node, its processors, capacity and columns, its
// terminals beside the machine's files, and the virtual time of its events.
// The simulated system and the replay of a recording both stand on it.
#pragma once

#include "platform/sim/sim_events.h"
#include "platform/sim/sim_model.h"
#include "platform/system.h"

#include <memory>
#include <string>

namespace platform::sim {

class ModelSystem : public System {
public:
    int16_t processorCount() override { return static_cast<int16_t>(model_.processors); }
    int32_t processCapacity() override { return model_.capacity; }
    int16_t reportLayout() override {
        return model_.hostLayout ? REPORT_LAYOUT_HOST : REPORT_LAYOUT_STANDARD;
    }
    bool namesHaveNodes() override { return !model_.wholeNames; }
    int16_t setOwnPriority(int16_t) override { return 0; }
    void delay(int64_t microseconds) override { events_.delay(microseconds); }

    std::string nodeName() override { return model_.nodeName; }
    uint16_t osVersion() override { return osVersionOf(model_.osLetter, model_.osNumber); }

    int16_t lookup(const FileName &name, FileTypeInfo &info) override;
    int16_t openEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) override;
    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override;

    Receive &receive() override { return events_; }

protected:
    // What arrives on $RECEIVE besides the timers' signals: the file's
    // messages and Break, or nothing (a replay, whose end brings Break).
    enum class Arrivals { scripted, none };
    ModelSystem(SystemModel model, MachineFiles &machineFiles, Arrivals arrivals);

    SystemModel model_;
    EventQueue events_;

private:
    // Standard output is the machine's, whatever the file declares.
    bool isTerminal(const FileName &name) const;

    MachineFiles &machineFiles_;
};

}  // namespace platform::sim
