// The host backend: the real processes, clock, files, timers and Break key
// of this Linux machine.
#pragma once

#include "platform/common/snapshot_source.h"
#include "platform/system.h"

#include <memory>
#include <string>

namespace platform {

// Reads the processes through /proc.
std::unique_ptr<System> makeHostSystem();
// Reads them from source; null, with error set, when the source cannot be
// used (bpf where the iterator cannot load).
std::unique_ptr<System> makeHostSystem(SnapshotSource source, std::string &error);

}  // namespace platform
