// Every way the process ends goes through here, so that no file loses what
// it holds and a lost write is never reported as success.
#include "platform/common/file_errors.h"
#include "platform/common/file_table.h"
#include "platform/common/lost_output.h"
#include "platform/common/quoting.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

// Every open file's last work; what one could not write is reported.
void stopFiles() {
    FileSlot *slots = fileSlots();
    for (int16_t number = 0; number < MAX_OPEN_FILES; ++number)
        if (slots[number].file) noteFailure(slots[number], slots[number].file->atStop());
}

}  // namespace

void stopProcess(int status, const char *text, int16_t textLength) {
    flushAllFiles();
    stopFiles();
    status = activeSystem().atStop(status);
    // Lost output (said when it was lost) is the failure to report, also
    // after a command error.
    if (outputWasLost()) status = 1;
    if (text != nullptr && textLength > 0) {
        writeError(std::string_view(text, static_cast<size_t>(textLength)));
        writeError("\n");
        // The termination text of an OUT file that cannot be opened stays
        // alone on its line; the file and the kernel's reason follow it.
        const OpenFailure &open = lastOpenFailure();
        if (status != 0 && !open.fileName.empty())
            writeError("mirador: OUT file " + fileNameForMessage(open.fileName) + ": " + open.reason +
                       "\n");
    }
    std::fflush(nullptr);
    ::_exit(status);
}

void stopOnSignal(int signal) {
    stopFiles();
    if (systemInstalled()) activeSystem().atSignalStop();
    // The signal's own status says only that the run was stopped, which a
    // service manager counts as a clean stop: a run that lost output says
    // so by status 1 instead, as its normal stop would.
    if (outputWasLost()) ::_exit(1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace platform

void PROCESS_STOP_(const ProcessHandle *, Optional<int16_t>, Optional<int16_t> options,
                   const char *text, int16_t textLength, Optional<int16_t> completionCode) {
    if (options.value_or(0) == 1) platform::stopProcess(1, text, textLength);
    // An exit status holds eight bits; a code beyond them would read as
    // another one, or as success.
    const int16_t code = completionCode.value_or(0);
    platform::stopProcess(code >= 0 && code <= 255 ? code : 1, code != 0 ? text : nullptr,
                          textLength);
}

void STOP() { platform::stopProcess(0, nullptr, 0); }

void ABEND() { platform::stopProcess(1, nullptr, 0); }

void DEBUG() { platform::activeSystem().debug(); }
