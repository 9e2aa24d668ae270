// The local node: its name and its operating-system version.
#include "platform/system.h"

#include <cstring>
#include <string>

int16_t NODENUMBER_TO_NODENAME_(Optional<int32_t> nodeNumber, char *name, int16_t maxLength,
                                int16_t &length) {
    length = 0;
    // Only the local node is known; -1 names it as well as an absent number.
    if (nodeNumber && *nodeNumber != -1) return FERR_BAD_PARAMETER;
    if (name == nullptr || maxLength <= 0) return FERR_BOUNDS;
    const std::string node = platform::activeSystem().nodeName();
    const size_t room = static_cast<size_t>(maxLength);
    const size_t placed = node.size() < room ? node.size() : room;
    std::memcpy(name, node.data(), placed);
    length = static_cast<int16_t>(placed);
    return placed == node.size() ? FERR_OK : FERR_BOUNDS;
}

uint16_t TOSVERSION() { return platform::activeSystem().osVersion(); }
