#include "platform/host/host_signals.h"

#include "platform/system.h"

#include <pthread.h>

namespace platform::host {

namespace {

volatile sig_atomic_t stopping = 0;

void onStopSignal(int signal) {
    // A second signal while the first one stops the program changes nothing.
    if (stopping) return;
    // Set before the unblocking below, where a pending repeat may enter this handler at once.
    stopping = 1;
    // Unblocked, so that the signal raised again at the end takes effect.
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    stopOnSignal(signal);
}

}  // namespace

void installStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    stop.sa_flags = SA_RESTART;
    // Keeps the other stop signals out while the handler runs.
    stop.sa_mask = stopSignalSet();
    for (const int signal : STOP_SIGNALS) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &stop, nullptr);
    }
}

}  // namespace platform::host
