// The signals that end the program from outside (SIGTERM, SIGHUP, SIGINT),
// which the host's stop by signal catches (platform/host/host_signals.h),
// and their holding back, for work that such a stop must not see half
// done: a line of a file, a block of a recording, the rename of a file.
#pragma once

#include <csignal>

namespace platform {

inline constexpr int STOP_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT};

sigset_t stopSignalSet();

// Holds back the stop signals for its lifetime.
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

}  // namespace platform
