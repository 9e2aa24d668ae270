#include "platform/common/out_of_memory.h"

#include "platform/system.h"
#include "platform/common/file_errors.h"

#include <atomic>
#include <csignal>
#include <new>
#include <string_view>
#include <unistd.h>

namespace platform {

namespace {

std::atomic<MemoryPhase> phase{MemoryPhase::usage};
volatile std::sig_atomic_t failing = 0;

// Called by operator new when it finds no memory. Nothing here allocates;
// the stop of a run may, and a failure there ends at once.
[[noreturn]] void outOfMemory() {
    constexpr std::string_view TEXT = "mirador: out of memory";
    const MemoryPhase now = phase.load();
    if (now == MemoryPhase::run && failing == 0) {
        failing = 1;
        stopProcess(1, TEXT.data(), static_cast<int16_t>(TEXT.size()));
    }
    writeError(TEXT);
    writeError(now == MemoryPhase::systemFile ? " while reading the system file\n" : "\n");
    ::_exit(now == MemoryPhase::usage || now == MemoryPhase::systemFile ? 2 : 1);
}

}  // namespace

void endAllocationFailuresAs(MemoryPhase next) {
    phase.store(next);
    std::set_new_handler(outOfMemory);
}

}  // namespace platform
