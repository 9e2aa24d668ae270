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

    // Moves time to the next event (never backwards) and copies at most
    // maxCount bytes of its message. FERR_SYSTEM_MESSAGE, or
    // FERR_NO_OUTSTANDING_IO at once when nothing could ever arrive.
    //
    // The file's Break comes as the Break message whether or not the program
    // owns the terminal's Break key: a cycle whose OUT file is no terminal (a
    // JSON log, a recorded cycle) ends there as a terminal's cycle ends at
    // Break, normally, every line kept, so that a script that replays a
    // recording into a log sees a success. (Only a cycle waits here.)
    int16_t await(char *buffer, int16_t maxCount, int16_t &count);

    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override {
        return await(buffer, maxCount, count);
    }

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
    bool breakDelivered_ = false;
};

}  // namespace platform::sim
