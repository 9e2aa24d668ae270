// The statements that open a system file and a recording alike: the node,
// its processors, capacity and columns, its clock and its terminals. Both
// recorders write them here, the one-shot run's file and each file of a
// cycle's recording, so that both say the same of the same run.
#pragma once

#include "platform/procedures.h"
#include "platform/sim/system_format.h"
#include "platform/system.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::record {

// A node whose file gives no processors count has the simulated system's.
inline constexpr int32_t DEFAULT_PROCESSORS = sim::DEFAULT_PROCESSORS;

struct SystemHeader {
    std::string node;  // "\NAME"
    char osLetter = 'L';
    int osNumber = 1;
    int32_t processors = DEFAULT_PROCESSORS;
    bool hostLayout = false;              // the report had the host's columns
    bool wholeNames = false;              // its names carry no node (the host's)
    int32_t capacity = DEFAULT_CAPACITY;  // processes the node could hold
    int64_t clockLocal = 0;               // Julian timestamp in local civil time, whole seconds
    int64_t clockOffset = 0;              // local civil time minus GMT, microseconds
    std::vector<std::string> terminals;   // OUT names that were terminals
};

// What system says of its node, for a run that saw processors up to
// highestCpu; the clock and the terminals are the caller's to fill.
SystemHeader nodeHeaderOf(System &system, int32_t highestCpu);

// The processors a file may declare, of those the run had.
int32_t processorsWritten(int32_t processors);

// Appends the header's statements to out, each value held within the
// format's range. A terminal whose name the format cannot carry whole (a
// '"', a byte outside printable ASCII) is left out, since another name would
// not be the one the command gives, and comment (which writes a "# " line)
// says so.
void appendSystemHeader(std::string &out, const SystemHeader &header,
                        const std::function<void(std::string_view)> &comment);

}  // namespace platform::record
