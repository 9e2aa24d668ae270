// A terminal that the system file declares. What the program sends it goes
// unchanged to the process's standard output, so that the output is the
// byte stream a real terminal would receive.
#pragma once

#include "platform/sim/sim_events.h"
#include "platform/system.h"

#include <string>

namespace platform::sim {

class SimulatedTerminal : public File {
public:
    // events learns whether the program owns the Break key.
    SimulatedTerminal(std::string name, EventQueue &events);

    FileTypeInfo typeInfo() const override;
    int16_t writeLine(const char *bytes, int16_t count) override;      // + CR LF
    int16_t writeControl(const char *bytes, int16_t count) override;   // as it is
    int16_t writePart(const char *bytes, int16_t count, bool last) override;  // + CR LF at last
    int16_t setMode(int16_t function, int16_t parameter1, int16_t parameter2) override;
    // Always 24 lines of 80 columns.
    int16_t windowSize(int16_t &lines, int16_t &columns, bool &resized) override;
    const char *reason() const override;
    bool failureReportedAtStop() const override { return true; }

private:
    int16_t send(const char *bytes, int16_t count, bool lineEnd);

    std::string name_;
    EventQueue &events_;
    int lastErrno_ = 0;
};

}  // namespace platform::sim
