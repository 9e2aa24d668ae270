/*
 * Blocks the stop signals in the calling thread and later restores the mask saved before, so an
 * inner hold leaves an outer one in force.
 */
#include "platform/common/stop_signals.h"

#include <pthread.h>

namespace platform {

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : STOP_SIGNALS) sigaddset(&set, signal);
    return set;
}

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void StopSignalsHeldAcross::hold() {
    // A second save would record the signals as already blocked, and release would then leave them
    // so.
    if (held_) return;
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    held_ = true;
}

void StopSignalsHeldAcross::release() {
    if (!held_) return;
    held_ = false;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace platform
