// Holds back the signals that end the program while it lives, so that a
// recording being written or taken back is never left half done by a stop.
#pragma once

#include <csignal>

namespace platform::record {

class StopSignalsHeld {
public:
    StopSignalsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
        held_ = ::sigprocmask(SIG_BLOCK, &stops, &before_) == 0;
    }
    ~StopSignalsHeld() {
        if (held_) ::sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    StopSignalsHeld(const StopSignalsHeld &) = delete;
    StopSignalsHeld &operator=(const StopSignalsHeld &) = delete;

private:
    sigset_t before_{};
    bool held_ = false;
};

}  // namespace platform::record
