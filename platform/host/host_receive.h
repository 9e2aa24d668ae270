// $RECEIVE on the host: the time signals of armed timers and the Break key.
//
// A timer is a timerfd of the monotonic clock; its expiry is one time-signal
// message (-22 and two words 0), and it is then disarmed. While the program
// owns Break and listens on $RECEIVE, SIGINT (Ctrl-C on its terminal) is
// blocked and read from a signalfd: each one is a Break message (-105).
// Before it listens (a listing, a measurement) Ctrl-C keeps its usual
// effect and ends the program. A wait sleeps in the kernel
// on these descriptors, with no time limit and no polling; with no timer
// armed and Break not owned nothing could ever arrive, and it says so at
// once.
#pragma once

#include "platform/common/receive.h"

#include <cstdint>

namespace platform::host {

class HostReceive final : public Receive {
public:
    HostReceive() = default;
    ~HostReceive() override;
    HostReceive(const HostReceive &) = delete;
    HostReceive &operator=(const HostReceive &) = delete;

    int16_t armTimer(int64_t microseconds, int32_t &tag) override;
    int16_t cancelTimer(int32_t tag) override;
    void ownBreak(bool owned) override;
    void listen() override;
    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override;

private:
    static constexpr int TIMERS = 8;
    static constexpr int QUEUE = 16;

    struct Timer {
        int fd = -1;
        int32_t tag = 0;
        bool armed = false;
    };
    struct Message {
        int16_t words[3];
        int16_t wordCount;
    };

    void takeBreak(bool take);
    void queue(const Message &message);
    void collectTimer(Timer &timer);
    void collectBreaks();

    Timer timers_[TIMERS];
    int32_t lastTag_ = 0;
    int breakFd_ = -1;
    bool breakWanted_ = false;  // the program owns Break
    bool listening_ = false;
    bool breakOwned_ = false;   // SIGINT is taken as Break
    Message queued_[QUEUE] = {};
    int queueHead_ = 0;
    int queueCount_ = 0;
};

}  // namespace platform::host
