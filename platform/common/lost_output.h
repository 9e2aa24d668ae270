// Output that a file other than a terminal did not take (a full disk, a
// file size limit, a device that fails, a reader that took nothing once the
// program was ending). Each loss is said on standard error when it happens,
// once per reason in a run, as "mirador: OUT file NAME: REASON", so that a
// log that runs for days says it failed when it fails, not at an ending
// that may never come; and it is remembered, so that every ending's status
// says that output was lost.
#pragma once

#include <string_view>

namespace platform {

// Says the loss (unless its reason was said already) and remembers it.
// reason: a text that lives for the run (empty: the error is unknown).
// Async-signal-safe: a stop by signal reports its own losses.
void reportLostOutput(std::string_view fileName, const char *reason);

// Whether any output was lost in this run.
bool outputWasLost();

// A new run (closeAllFiles): nothing lost, nothing said yet.
void forgetLostOutput();

}  // namespace platform
