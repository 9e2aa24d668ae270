/*
 * Delivers a simulated system's timed events in order and moves virtual time as it does so. The
 * constructor sorts the messages once, and a cursor then walks through them. Timers sit in fixed
 * slots that armTimer fills and that cancelTimer or delivery frees. Each await picks the earliest
 * of timer, message and Break, uses it up and advances the clock that later timers are armed
 * against.
 */
#include "platform/sim/sim_events.h"

#include "platform/procedures.h"
#include "platform/system.h"

#include <algorithm>
#include <cstring>

namespace platform::sim {

EventQueue::EventQueue(const std::vector<ScheduledMessage> &messages, int64_t breakTime)
    : messages_(messages), breakTime_(breakTime) {
    std::stable_sort(messages_.begin(), messages_.end(),
                     [](const ScheduledMessage &a, const ScheduledMessage &b) {
                         return a.time < b.time;
                     });
}

void EventQueue::delay(int64_t microseconds) {
    if (microseconds > 0) now_ += microseconds;
}

int16_t EventQueue::armTimer(int64_t microseconds, int32_t &tag) {
    if (microseconds < 0) return FERR_BAD_PARAMETER;
    Timer *free = nullptr;
    for (Timer &timer : timers_)
        if (!timer.armed) {
            free = &timer;
            break;
        }
    if (free == nullptr) return FERR_NO_ROOM;
    // The lambda reports tags that armed timers still hold; cancelTimer stops at its first match,
    // so armed tags must differ.
    tag = nextTimerTag(lastTag_, [this](int32_t candidate) {
        return std::any_of(timers_.begin(), timers_.end(),
                           [&](const Timer &t) { return t.armed && t.tag == candidate; });
    });
    *free = Timer{true, now_ + microseconds, ++armed_, tag};
    return FERR_OK;
}

int16_t EventQueue::cancelTimer(int32_t tag) {
    for (Timer &timer : timers_)
        if (timer.armed && timer.tag == tag) {
            timer.armed = false;
            return FERR_OK;
        }
    return FERR_BAD_PARAMETER;
}

int16_t EventQueue::await(char *buffer, int16_t maxCount, int16_t &count) {
    count = 0;
    // The earliest event; of events due together, time signals (the first
    // armed first), then messages, then Break.
    Timer *timer = nullptr;
    for (Timer &candidate : timers_)
        if (candidate.armed && (timer == nullptr || candidate.due < timer->due ||
                                (candidate.due == timer->due && candidate.sequence < timer->sequence)))
            timer = &candidate;
    const ScheduledMessage *message =
        nextMessage_ < messages_.size() ? &messages_[nextMessage_] : nullptr;
    const bool breakPending = !breakDelivered_;

    int64_t due = 0;
    int16_t words[3] = {};
    int16_t wordCount = 0;
    // The <= tests settle ties: with a timer, a message and Break all at 500, three calls return
    // them in that order.
    if (timer != nullptr && (message == nullptr || timer->due <= message->time) &&
        (!breakPending || timer->due <= breakTime_)) {
        due = timer->due;
        timer->armed = false;
        words[0] = MSG_TIME_SIGNAL;  // then the two parameter words, 0
        wordCount = 3;
    } else if (message != nullptr && (!breakPending || message->time <= breakTime_)) {
        due = message->time;
        ++nextMessage_;
        words[0] = message->code;
        wordCount = 1;
    } else if (breakPending) {
        due = breakTime_;
        breakDelivered_ = true;
        words[0] = MSG_BREAK;
        wordCount = 1;
    } else {
        // Reached only after Break has been delivered, with no timer armed and no message left.
        return FERR_NO_OUTSTANDING_IO;
    }

    // A delay may have passed the event: one due at 500 when now_ is 900 arrives at 900.
    now_ = std::max(now_, due);
    const int16_t bytes = static_cast<int16_t>(wordCount * 2);
    if (buffer != nullptr) {
        // A time signal has 6 bytes; maxCount 4 copies 4, and the rest is lost because the event
        // is already used up.
        count = std::clamp<int16_t>(maxCount, 0, bytes);
        std::memcpy(buffer, words, static_cast<size_t>(count));
    }
    return FERR_SYSTEM_MESSAGE;
}

}  // namespace platform::sim
