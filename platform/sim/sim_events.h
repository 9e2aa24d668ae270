// Virtual time of a simulated system and what arrives on $RECEIVE: time
// signals of armed timers, the file's messages, and the Break key.
//
// Time starts at 0 and moves only when the program waits: by a delay, or to
// the next event that a wait on $RECEIVE delivers.
#pragma once

#include "platform/common/receive.h"
#include "platform/sim/sim_model.h"

#include <array>
#include <cstdint>
#include <vector>

namespace platform::sim {

class EventQueue final : public Receive {
public:
    static constexpr size_t MAX_TIMERS = 32;

    // messages in the order of the file; breakTime in microseconds.
    EventQueue(const std::vector<ScheduledMessage> &messages, int64_t breakTime);

    int64_t now() const { return now_; }
    void delay(int64_t microseconds);

    // A time signal microseconds from now. FERR_NO_ROOM when every timer is
    // in use, FERR_BAD_PARAMETER for a negative time.
    int16_t armTimer(int64_t microseconds, int32_t &tag) override;
    // FERR_BAD_PARAMETER when tag names no armed timer.
    int16_t cancelTimer(int32_t tag) override;

    void ownBreak(bool owned) override { breakOwned_ = owned; }

    // The Break key pressed while the program does not own it: on a real
    // terminal that interrupts the program.
    static constexpr int16_t INTERRUPTED = -1;

    // Moves time to the next event (never backwards) and copies at most
    // maxCount bytes of its message. FERR_SYSTEM_MESSAGE; INTERRUPTED when
    // the next event is a Break that nobody owns; or FERR_NO_OUTSTANDING_IO
    // at once when nothing could ever arrive.
    int16_t await(char *buffer, int16_t maxCount, int16_t &count);

    // The wait of $RECEIVE: await, where a Break that the program does not
    // own ends it as the interrupt key of the host's terminal does: as by
    // SIGINT, every line written kept.
    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override;

private:
    struct Timer {
        bool armed = false;
        int64_t due = 0;
        uint64_t sequence = 0;  // order of arming, for timers due together
        int32_t tag = 0;
    };

    int64_t now_ = 0;
    std::array<Timer, MAX_TIMERS> timers_{};
    uint64_t armed_ = 0;
    int32_t lastTag_ = 0;
    std::vector<ScheduledMessage> messages_;  // by time, then file order
    size_t nextMessage_ = 0;
    int64_t breakTime_;
    bool breakOwned_ = false;
    bool breakDelivered_ = false;
};

}  // namespace platform::sim
