/*
 * Turns timer expiries and Ctrl-C into messages that are handed out one per call. Arming and
 * cancelling only change the timer slots; awaitMessage polls the descriptors, lets the collect
 * functions move what is ready into a ring queue, and returns the oldest entry. Break needs two
 * conditions, ownership and listening, which may come in either order; takeBreak makes the switch
 * once both hold.
 */
#include "platform/host/host_receive.h"

#include "platform/common/file_errors.h"
#include "platform/procedures.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::host {

namespace {

sigset_t interruptOnly() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

HostReceive::~HostReceive() {
    // Must come before the close: giving Break back still reads breakFd_, and it unblocks SIGINT.
    if (breakOwned_) takeBreak(false);
    for (Timer &timer : timers_)
        if (timer.fd >= 0) ::close(timer.fd);
    if (breakFd_ >= 0) ::close(breakFd_);
}

int16_t HostReceive::armTimer(int64_t microseconds, int32_t &tag) {
    tag = 0;
    // Zero must not get through: timerfd_settime takes a zero time as a request to disarm, so the
    // timer would never expire.
    if (microseconds <= 0) return FERR_BAD_PARAMETER;
    // A disarmed slot keeps its descriptor, so a later timer reuses it instead of creating
    // another.
    Timer *timer = std::find_if(std::begin(timers_), std::end(timers_),
                                [](const Timer &candidate) { return !candidate.armed; });
    if (timer == std::end(timers_)) return FERR_NO_ROOM;
    if (timer->fd < 0) {
        timer->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timer->fd < 0) return fileErrorOf(errno);
    }
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(microseconds / 1'000'000);
    // 1,500,000 microseconds become 1 second and 500,000,000 nanoseconds.
    due.it_value.tv_nsec = static_cast<long>(microseconds % 1'000'000 * 1000);
    if (::timerfd_settime(timer->fd, 0, &due, nullptr) != 0) return fileErrorOf(errno);
    // The slot is marked armed only afterwards, so its own old tag does not count as taken here.
    timer->tag = tag = nextTimerTag(lastTag_, [this](int32_t candidate) {
        return std::any_of(std::begin(timers_), std::end(timers_), [&](const Timer &t) {
            return t.armed && t.tag == candidate;
        });
    });
    timer->armed = true;
    return FERR_OK;
}

// A timer whose expiry has been collected is no longer armed: its tag is refused here and its
// message stays in the queue.
int16_t HostReceive::cancelTimer(int32_t tag) {
    for (Timer &timer : timers_) {
        if (!timer.armed || timer.tag != tag) continue;
        const itimerspec stop{};
        ::timerfd_settime(timer.fd, 0, &stop, nullptr);  // also drops an unread expiry
        timer.armed = false;
        return FERR_OK;
    }
    return FERR_BAD_PARAMETER;
}

void HostReceive::ownBreak(bool owned) {
    // Remembered even before listening starts, so that listen() can apply it later.
    breakWanted_ = owned;
    takeBreak(owned && listening_);
}

void HostReceive::listen() {
    listening_ = true;
    takeBreak(breakWanted_);
}

void HostReceive::takeBreak(bool take) {
    if (take == breakOwned_) return;
    const sigset_t set = interruptOnly();
    if (take) {
        // Created before SIGINT is blocked, so a failure leaves the signal mask untouched. The
        // descriptor is kept for the next time Break is taken.
        if (breakFd_ < 0) breakFd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
        if (breakFd_ < 0) return;  // Ctrl-C then keeps its usual effect
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        breakOwned_ = true;
        return;
    }
    // A Break pressed while it was owned was meant for the program: it stays
    // a message rather than becoming an interrupt.
    collectBreaks();
    breakOwned_ = false;
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void HostReceive::queue(const Message &message) {
    if (queueCount_ == QUEUE) return;  // only repeats of what is queued are lost
    // The ring wraps round: with head 14 and 3 queued, the new message goes to slot 17 % 16 = 1.
    queued_[(queueHead_ + queueCount_) % QUEUE] = message;
    ++queueCount_;
}

void HostReceive::collectTimer(Timer &timer) {
    uint64_t expiries = 0;
    // The descriptor does not block: with no expiry to read, the read fails and the timer stays
    // armed.
    if (::read(timer.fd, &expiries, sizeof expiries) != sizeof expiries || expiries == 0) return;
    timer.armed = false;
    queue(Message{{MSG_TIME_SIGNAL, 0, 0}, 3});
}

void HostReceive::collectBreaks() {
    if (breakFd_ < 0) return;
    signalfd_siginfo info[4];
    for (;;) {
        const ssize_t got = ::read(breakFd_, info, sizeof info);
        // Ends the loop once nothing is left: the read then returns -1, and the signed cast keeps
        // that below the record size.
        if (got < static_cast<ssize_t>(sizeof info[0])) return;
        for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof info[0]); ++i)
            queue(Message{{MSG_BREAK, 0, 0}, 1});
    }
}

int16_t HostReceive::awaitMessage(char *buffer, int16_t maxCount, int16_t &count) {
    count = 0;
    // A wake that queues nothing leads to another wait, with the descriptors gathered afresh.
    while (queueCount_ == 0) {
        pollfd ready[TIMERS + 1];
        Timer *owners[TIMERS + 1];
        nfds_t watched = 0;
        for (Timer &timer : timers_)
            if (timer.armed) {
                owners[watched] = &timer;
                ready[watched++] = pollfd{timer.fd, POLLIN, 0};
            }
        if (breakOwned_) {
            owners[watched] = nullptr;
            ready[watched++] = pollfd{breakFd_, POLLIN, 0};
        }
        if (watched == 0) return FERR_NO_OUTSTANDING_IO;

        if (::ppoll(ready, watched, nullptr, nullptr) < 0) {
            if (errno == EINTR) continue;
            return fileErrorOf(errno);
        }
        // Of what is ready together: time signals first, then Break.
        for (nfds_t i = 0; i < watched; ++i)
            if (owners[i] != nullptr && (ready[i].revents & POLLIN)) collectTimer(*owners[i]);
        // The Break descriptor is added after the timers, so when watched it is the last entry.
        if (breakOwned_ && (ready[watched - 1].revents & POLLIN)) collectBreaks();
    }
    // The reference stays good after the head moves on, since nothing is queued before the copy.
    const Message &message = queued_[queueHead_];
    queueHead_ = (queueHead_ + 1) % QUEUE;
    --queueCount_;
    const int16_t bytes = static_cast<int16_t>(message.wordCount * 2);
    // A time signal has 6 bytes; a maxCount of 4 gets the first 4 and the rest is dropped, and a
    // negative one gets 0.
    count = std::clamp<int16_t>(maxCount, 0, bytes);
    if (buffer != nullptr) std::memcpy(buffer, message.words, static_cast<size_t>(count));
    return FERR_SYSTEM_MESSAGE;
}

}  // namespace platform::host
