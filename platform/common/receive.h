// $RECEIVE of a backend: the time signals of its timers and the Break key.
//
// Each backend has one; the System calls for timers, Break and waits go to
// it. This base receives nothing: no timer can be armed, and a wait says at
// once that nothing could ever arrive.
#pragma once

#include "platform/procedures.h"

#include <cstdint>

namespace platform {

class Receive {
public:
    virtual ~Receive() = default;

    // Arms a timer; its expiry is a time-signal message.
    virtual int16_t armTimer(int64_t, int32_t &) { return FERR_INVALID_OPERATION; }
    virtual int16_t cancelTimer(int32_t) { return FERR_INVALID_OPERATION; }
    // Whether Break on the OUT terminal becomes a message for this process.
    virtual void ownBreak(bool) {}
    // The program has opened $RECEIVE: from now on a Break it owns can reach
    // it as a message. Before, Break has its usual effect.
    virtual void listen() {}
    // Waits for the next system message and copies at most maxCount bytes
    // of it. Returns FERR_SYSTEM_MESSAGE, or FERR_NO_OUTSTANDING_IO at once
    // when nothing could ever arrive.
    virtual int16_t awaitMessage(char *, int16_t, int16_t &) { return FERR_NO_OUTSTANDING_IO; }
};

// The tag of a timer being armed: tags count up from 1, wrap to 1 after the
// largest, and skip any still armed, so that a stale tag cancels nothing.
template <typename Armed>
int32_t nextTimerTag(int32_t &last, Armed armed) {
    do {
        last = last == INT32_MAX ? 1 : last + 1;
    } while (armed(last));
    return last;
}

}  // namespace platform
