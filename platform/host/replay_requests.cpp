// The replay terminal's side that waits for the next request: the terminal
// taken for keys, the signals read beside them (Ctrl-C, Ctrl-Z, a resize),
// and the keys decoded into requests, the time prompt's among them.
#include "platform/host/replay_terminal.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform::host {

namespace {

// How long an ESC may wait for the rest of its sequence before it counts
// as the key ESC alone. A terminal sends a sequence in one write.
constexpr int SEQUENCE_WAIT_MS = 50;

sigset_t replaySignals(bool withStops) {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGWINCH, SIGCONT}) sigaddset(&set, signal);
    if (withStops) sigaddset(&set, SIGTSTP);
    return set;
}

bool ignored(int signal) {
    struct sigaction now {};
    return sigaction(signal, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

bool ReplayTerminal::beginStepping() {
    // Keys have to come from the terminal, and Ctrl-C has to reach the
    // replay as a request.
    stopsTaken_ = !ignored(SIGTSTP);
    const sigset_t signals = replaySignals(stopsTaken_);
    signalsFd_ = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signalsFd_ < 0) return false;
    if (!modes_.take(fd_)) {
        ::close(signalsFd_);
        signalsFd_ = -1;
        return false;
    }
    pthread_sigmask(SIG_BLOCK, &signals, &maskBefore_);
    enterScreen();
    return true;
}

void ReplayTerminal::collectSignals() {
    signalfd_siginfo info[8];
    for (;;) {
        const ssize_t got = ::read(signalsFd_, info, sizeof info);
        if (got < static_cast<ssize_t>(sizeof info[0])) return;
        for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof info[0]); ++i) {
            switch (info[i].ssi_signo) {
                case SIGINT: interrupted_ = true; break;
                case SIGTSTP: stopAsked_ = true; break;
                case SIGCONT: continued_ = true; break;
                case SIGWINCH: resized_ = true; break;
                default: break;
            }
        }
    }
}

void ReplayTerminal::suspend() {
    leaveScreen();
    if (footerShown_ && kind_ == TerminalKind::PLAIN) send("\r\n");
    modes_.giveBack();
    // Stopped as Ctrl-Z stops any job: by SIGTSTP's own action, now that
    // the terminal is as it was.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // Going on: the SIGCONT that woke the job is this stop's own.
    collectSignals();
    continued_ = true;
    stopAsked_ = false;
}

StepAsk ReplayTerminal::awaitRequest() {
    StepAsk ask;
    for (;;) {
        if (hungUp_) endAsHangUp();
        if (interrupted_ || hungUp_) {
            interrupted_ = false;
            ask.request = StepRequest::END;
            return ask;
        }
        if (stopAsked_ && stopsTaken_) suspend();
        stopAsked_ = false;
        if (continued_) {
            continued_ = false;
            resized_ = false;
            modes_.takeAgain();
            enterScreen();
            prompting_ = noteShown_ = false;
            ask.request = StepRequest::REDRAW;
            return ask;
        }
        if (resized_) {
            resized_ = false;
            prompting_ = noteShown_ = false;
            ask.request = StepRequest::REDRAW;
            return ask;
        }
        // Keys read before and not yet taken come first.
        while (unreadAt_ < unreadCount_) {
            const Key key = decoder_.take(unread_[unreadAt_++]);
            if (decoder_.takeAgain()) --unreadAt_;
            if (keyRequest(key, ask)) return ask;
        }

        // Keys are read only with the modes taken: a job in the background
        // waits for the SIGCONT of its fg, and a read there would stop it.
        pollfd ready[2] = {{fd_, POLLIN, 0}, {signalsFd_, POLLIN, 0}};
        const int timeout = decoder_.pending() ? SEQUENCE_WAIT_MS : -1;
        const int got =
            modes_.taken() ? ::poll(ready, 2, timeout) : ::poll(ready + 1, 1, timeout);
        if (got < 0) {
            if (errno == EINTR) continue;
            hungUp_ = true;
            continue;
        }
        if (got == 0) {
            if (keyRequest(decoder_.timeOut(), ask)) return ask;
            continue;
        }
        if (ready[1].revents & POLLIN) collectSignals();
        if (ready[0].revents & POLLIN) {
            const ssize_t read = ::read(fd_, unread_, sizeof unread_);
            if (read > 0) {
                unreadAt_ = 0;
                unreadCount_ = static_cast<int>(read);
            } else if (read == 0 || (errno != EAGAIN && errno != EINTR)) {
                hungUp_ = true;  // the terminal has gone
            }
        } else if (ready[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            hungUp_ = true;
        }
    }
}

void ReplayTerminal::endAsHangUp() {
    // A terminal that hangs up is the event that SIGHUP tells: the kernel
    // sends it to the terminal's session too, but maybe only after the
    // replay has seen the hang-up, and not at all to a process that does
    // not have the terminal as its controlling one. Either way the run ends
    // as SIGHUP ends it (its handler stops the program, and the status says
    // so), unless the signal is ignored (nohup): then the end is only
    // requested, and the run ends as a q ends it.
    ::raise(SIGHUP);
}

bool ReplayTerminal::keyRequest(Key key, StepAsk &ask) {
    if (key.kind == KeyKind::NONE) return false;
    if (noteShown_) {
        noteShown_ = false;
        rewriteFooter({footer_, static_cast<size_t>(footerLength_)});
    }
    if (!prompting_) {
        if (!requestOfKey(key, ask.request)) return false;
        if (ask.request != StepRequest::TIME) return true;
        prompting_ = true;
        typedLength_ = 0;
        showPrompt();
        return false;
    }
    switch (key.kind) {
        case KeyKind::CHARACTER:
            if (typedLength_ == StepAsk::TIME_BYTES) return false;
            typed_[typedLength_++] = key.character;
            if (kind_ == TerminalKind::PLAIN)
                send({&key.character, 1});
            else
                showPrompt();
            return false;
        case KeyKind::ERASE:
            if (typedLength_ == 0) return false;
            --typedLength_;
            if (kind_ == TerminalKind::PLAIN)
                send("\b \b");
            else
                showPrompt();
            return false;
        case KeyKind::ENTER:
            prompting_ = false;
            ask.request = StepRequest::TIME;
            std::memcpy(ask.time, typed_, static_cast<size_t>(typedLength_));
            ask.timeLength = static_cast<int16_t>(typedLength_);
            return true;
        case KeyKind::ESCAPE:
            prompting_ = false;
            rewriteFooter({footer_, static_cast<size_t>(footerLength_)});
            return false;
        case KeyKind::INTERRUPT:
            prompting_ = false;
            ask.request = StepRequest::END;
            return true;
        default:
            return false;
    }
}

}  // namespace platform::host
