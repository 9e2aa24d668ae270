// How the process ends when memory runs out: never by an exception that no
// one catches (an abort, status 134), but with a message on standard error
// and the status of the phase the program is in.
#pragma once

namespace platform {

enum class MemoryPhase {
    usage,       // the command line is read: "mirador: out of memory", status 2
    systemFile,  // a system file is read and prepared: status 2
    starting,    // the backend is made: status 1
    run,         // the program runs: its abnormal stop, which flushes the files, status 1
};

// Installs the handler of failed allocations (the first call) and sets the
// phase that decides how such a failure ends.
void endAllocationFailuresAs(MemoryPhase phase);

}  // namespace platform
