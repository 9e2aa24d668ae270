// The signals that end the program from outside. SIGTERM and SIGHUP, and
// SIGINT while Ctrl-C is not Break (outside cycle mode), stop it as cleanly as
// its own stop: every open file writes out what it holds, then the signal
// takes its usual effect. A signal that was ignored when the program started
// stays ignored (as under nohup). SIGXFSZ is ignored, so that a file-size
// limit is a write error (EFBIG) that is reported, not a silent end. (A
// closed pipe ends the program by SIGPIPE: see platform/common/standard_files.h.)
#pragma once

#include <csignal>

namespace platform::host {

// Installs the handlers once; later calls do nothing.
void installStopSignals();

// Holds back the stop signals for its lifetime, for work that the stop by
// signal must not see half done.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t previous_;
};

// The same across several calls, for work that spans them: a line written
// in parts is held from its first part to its end.
class StopSignalsHeldAcross {
public:
    void hold();     // nothing when they are held already
    void release();  // nothing when they are not held
    ~StopSignalsHeldAcross() { release(); }

private:
    bool held_ = false;
    sigset_t previous_{};
};

}  // namespace platform::host
