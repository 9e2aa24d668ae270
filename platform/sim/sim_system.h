// The simulated backend: a whole system described by a text file.
#pragma once

#include "platform/system.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Returns null and sets error (naming the file, the line and the fault)
// when the file cannot be used. The names the file does not declare are
// opened in machineFiles, which outlives the system.
std::unique_ptr<System> makeSimulatedSystem(const std::string &path, std::string &error,
                                            MachineFiles &machineFiles);
// The same for the file open at fd (which stays the caller's), read from
// where it stands; messages name it as path.
std::unique_ptr<System> makeSimulatedSystem(int fd, const std::string &path, std::string &error,
                                            MachineFiles &machineFiles);
// The same for a system file's text; messages name it as label.
std::unique_ptr<System> makeSimulatedSystemFromText(std::string_view text,
                                                    const std::string &label, std::string &error,
                                                    MachineFiles &machineFiles);

}  // namespace platform
