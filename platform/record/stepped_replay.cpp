#include "platform/record/stepped_replay.h"

#include "platform/common/calendar.h"
#include "platform/common/forwarding_system.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Passes every call on, but the OUT file's, which it opens with a screen
// that steps through the recorded intervals, and the wait, which while it
// steps brings the steps' own time signals.
class SteppedReplay final : public ForwardingSystem {
public:
    SteppedReplay(std::unique_ptr<System> inner, PassTimeline &timeline, ReplayFileMaker maker)
        : ForwardingSystem(std::move(inner)), timeline_(timeline), maker_(std::move(maker)) {}

    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override {
        const int16_t error = inner().openFile(name, nowait, file);
        // The OUT file is the first file opened; a second terminal (none
        // today) would only write.
        if (error == FERR_OK && screen_ == nullptr && !looked_) {
            looked_ = true;
            file = maker_(name, std::move(file), screen_);
        }
        return error;
    }
    PassTimeline *timeline() override { return &timeline_; }

    // The replay's own timers are armed and cancelled as ever (it checks the
    // cycle against the recorded interval); while the replay steps, their
    // signals are the steps' own.
    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override;

private:
    bool stepping() const { return screen_ != nullptr && screen_->stepping(); }
    int32_t lastInterval() { return std::max<int32_t>(1, timeline_.passCount() - 1); }
    // The interval that the request asks for; false when it asks for none
    // (a time that names nothing: a note says why).
    bool targetOf(const StepAsk &ask, int32_t &interval);
    // The pass the program is to make next, for interval; false when it
    // cannot be read.
    bool serve(int32_t interval);
    bool unreadable(std::string_view reason);
    int16_t message(int16_t code, char *buffer, int16_t maxCount, int16_t &count);

    PassTimeline &timeline_;
    ReplayFileMaker maker_;
    ReplayScreen *screen_ = nullptr;
    bool looked_ = false;
    bool started_ = false;
    int32_t shown_ = 0;     // the interval on the screen; 0 before the first
    int32_t pending_ = 0;   // the interval whose pass comes after the one served
    std::string note_;      // for the footer of the screen a time went to
};

bool SteppedReplay::targetOf(const StepAsk &ask, int32_t &interval) {
    const int32_t last = lastInterval();
    switch (ask.request) {
        case StepRequest::NEXT: interval = std::min(shown_ + 1, last); return true;
        case StepRequest::PREVIOUS: interval = std::max(shown_ - 1, 1); return true;
        case StepRequest::FIRST: interval = 1; return true;
        case StepRequest::LAST: interval = last; return true;
        case StepRequest::REDRAW: interval = shown_; return true;
        case StepRequest::TIME: {
            std::string_view reason;
            if (timeline_.intervalAt(ask.timeText(), interval, reason)) {
                interval = std::clamp(interval, 1, last);
                // Shown on the footer of the screen that it goes to.
                note_ = reason;
                return true;
            }
            screen_->note(reason);
            return false;
        }
        case StepRequest::END: return false;
    }
    return false;
}

bool SteppedReplay::serve(int32_t interval) {
    std::string_view reason;
    if (timeline_.passServed() == interval - 1) {
        if (!timeline_.servePass(interval, reason)) return unreadable(reason);
        char place[64];
        const int16_t length = formatPlace(timeline_.passLocalTime(interval), interval,
                                           lastInterval(), place, sizeof place);
        screen_->setPlace({place, static_cast<size_t>(length)});
        screen_->showScreens(true);
        shown_ = interval;
        pending_ = 0;
        return true;
    }
    // The sample that interval's busy is measured from, not shown.
    if (!timeline_.servePass(interval - 1, reason)) return unreadable(reason);
    screen_->showScreens(false);
    pending_ = interval;
    return true;
}

// The screen stays as it is, its footer says why, and keys are read again.
bool SteppedReplay::unreadable(std::string_view reason) {
    note_ = reason;
    pending_ = 0;
    return false;
}

int16_t SteppedReplay::awaitMessage(char *buffer, int16_t maxCount, int16_t &count) {
    if (!stepping()) return inner().awaitMessage(buffer, maxCount, count);
    // A replay without a whole interval has nothing to step through: it
    // ends as the replay would.
    if (timeline_.passCount() < 2) {
        screen_->showScreens(true);
        return inner().awaitMessage(buffer, maxCount, count);
    }
    if (!started_) {
        // The program's first pass was the run's start (pass 0, or the pass
        // that --from begins at): its screen measured nothing and was held
        // back. The first shown is the interval that follows it.
        started_ = true;
        if (serve(std::clamp(timeline_.passServed() + 1, 1, lastInterval())))
            return message(MSG_TIME_SIGNAL, buffer, maxCount, count);
    } else if (pending_ != 0 && serve(pending_)) {
        return message(MSG_TIME_SIGNAL, buffer, maxCount, count);
    }
    // Not one interval could be read: nothing to step through either.
    if (shown_ == 0) {
        screen_->showScreens(true);
        return inner().awaitMessage(buffer, maxCount, count);
    }
    for (;;) {
        if (!note_.empty()) screen_->note(note_);
        note_.clear();
        const StepAsk ask = screen_->awaitRequest();
        if (ask.request == StepRequest::END) {
            screen_->showScreens(false);
            return message(MSG_BREAK, buffer, maxCount, count);
        }
        int32_t interval = 0;
        if (!targetOf(ask, interval)) continue;
        if (interval == shown_ && ask.request != StepRequest::REDRAW) continue;
        if (serve(interval)) return message(MSG_TIME_SIGNAL, buffer, maxCount, count);
    }
}

int16_t SteppedReplay::message(int16_t code, char *buffer, int16_t maxCount, int16_t &count) {
    const int16_t words[3] = {code, 0, 0};
    const int16_t bytes = code == MSG_TIME_SIGNAL ? 6 : 2;
    count = std::clamp<int16_t>(maxCount, 0, bytes);
    if (buffer != nullptr) std::memcpy(buffer, words, static_cast<size_t>(count));
    return FERR_SYSTEM_MESSAGE;
}

}  // namespace

std::unique_ptr<System> makeSteppedReplay(std::unique_ptr<System> inner,
                                          ReplayFileMaker fileMaker) {
    PassTimeline *timeline = inner->timeline();
    if (timeline == nullptr) return inner;
    return std::make_unique<SteppedReplay>(std::move(inner), *timeline, std::move(fileMaker));
}

int16_t formatPlace(int64_t localTime, int32_t interval, int32_t intervals, char *text,
                    int16_t room) {
    const int64_t seconds = civilTimeOf(localTime).microsOfDay / MICROS_PER_SECOND;
    const int written = std::snprintf(text, static_cast<size_t>(room), "%02d:%02d:%02d  %d/%d",
                                      static_cast<int>(seconds / 3600),
                                      static_cast<int>(seconds / 60 % 60),
                                      static_cast<int>(seconds % 60), interval, intervals);
    return static_cast<int16_t>(std::clamp(written, 0, room - 1));
}

}  // namespace platform
