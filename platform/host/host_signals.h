// The signals that end the program from outside. SIGTERM and SIGHUP, and
// SIGINT while Ctrl-C is not Break (outside cycle mode), stop it as cleanly as
// its own stop: every open file writes out what it holds, then the signal
// takes its usual effect. A signal that was ignored when the program started
// stays ignored (as under nohup). SIGXFSZ is ignored, so that a file-size
// limit is a write error (EFBIG) that is reported, not a silent end. (A
// closed pipe ends the program by SIGPIPE: see platform/common/standard_files.h.)
#pragma once

#include "platform/common/stop_signals.h"

namespace platform::host {

// Installs the handlers once; later calls do nothing.
void installStopSignals();

}  // namespace platform::host
