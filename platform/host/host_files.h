// Files of the host by name (see host_files.cpp for what each kind of name
// becomes). The host backend opens every name here; a simulated system is
// handed hostFiles() for the names its file does not declare.
#pragma once

#include "platform/system.h"

#include <memory>

namespace platform {

int16_t hostLookup(const FileName &name, FileTypeInfo &info);
int16_t hostOpenEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file);
int16_t hostOpenFile(const FileName &name, bool nowait, std::unique_ptr<File> &file);

// The same three as the machine's files; one object for the whole run.
MachineFiles &hostFiles();

}  // namespace platform
