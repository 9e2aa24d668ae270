/*
 * Flags each loss of output and writes a line to standard error unless its reason is already in a
 * small table. The flag alone answers outputWasLost; the table only holds back repeated messages.
 * The line is built in a stack buffer, without allocation, and forgetLostOutput resets both flag
 * and table.
 */
#include "platform/common/lost_output.h"

#include "platform/common/file_errors.h"

#include "platform/common/quoting.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

// Reasons said so far; a run that fails in more ways than this says each
// further one once more per loss, which is still bounded by the losses.
constexpr int MAX_REASONS = 8;
const char *said[MAX_REASONS];
std::atomic<int> saidCount{0};
volatile sig_atomic_t lost = 0;

bool alreadySaid(const char *reason) {
    const int count = saidCount.load();
    for (int i = 0; i < count; ++i)
        if (std::strcmp(said[i], reason) == 0) return true;
    return false;
}

// Cuts text that exceeds the room left; length must not be above room, or the unsigned subtraction
// wraps.
void append(char *line, size_t &length, size_t room, std::string_view text) {
    const size_t taken = text.size() < room - length ? text.size() : room - length;
    std::memcpy(line + length, text.data(), taken);
    length += taken;
}

}  // namespace

void reportLostOutput(std::string_view fileName, const char *reason) {
    lost = 1;
    if (reason == nullptr || *reason == '\0') reason = "write failed";
    if (alreadySaid(reason)) return;
    const int slot = saidCount.load();
    if (slot < MAX_REASONS) {
        said[slot] = reason;
        // Raised only after the slot is filled, so a signal arriving between the two steps finds
        // no unset entry.
        saidCount.store(slot + 1);
    }
    char line[FILE_NAME_MESSAGE_MOST + 200];
    size_t length = 0;
    append(line, length, sizeof line, "mirador: OUT file ");
    char quoted[FILE_NAME_MESSAGE_MOST];
    append(line, length, sizeof line, {quoted, fileNameForMessageInto(fileName, quoted)});
    append(line, length, sizeof line, ": ");
    // One byte is held back so that the newline fits even after a cut reason.
    append(line, length, sizeof line - 1, reason);
    line[length++] = '\n';
    writeError({line, length});
}

bool outputWasLost() { return lost != 0; }

void forgetLostOutput() {
    lost = 0;
    saidCount.store(0);
}

}  // namespace platform
