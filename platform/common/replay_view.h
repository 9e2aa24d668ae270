// Looking at a recorded run on the host's terminal, one interval at a time.
//
// Two sides meet here, neither knowing the other: a run whose passes are
// known ahead and can be visited in any order (a recording), and a terminal
// that holds back the screens nobody asked to see, reads keys and shows
// where the screen stands. The replay (platform/record) joins them.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// What the person at the terminal asks for.
enum class StepRequest {
    NEXT,      // the next interval
    PREVIOUS,  // the one before
    FIRST,
    LAST,
    TIME,      // the interval that holds the time typed at the prompt
    REDRAW,    // the same interval again (a window resized, a stop undone)
    END,       // the run ends, as by Break
};

struct StepAsk {
    static constexpr int16_t TIME_BYTES = 40;

    StepRequest request = StepRequest::END;
    char time[TIME_BYTES] = {};  // TIME: the text typed, as it was typed
    int16_t timeLength = 0;

    std::string_view timeText() const { return {time, static_cast<size_t>(timeLength)}; }
};

// A terminal on which a replayed cycle shows one screen at a time.
class ReplayScreen {
public:
    virtual ~ReplayScreen() = default;

    // Whether the program's screens go to this terminal (a cycle drawing
    // screens, and keys can be read): otherwise the replay runs as any
    // other, every screen written.
    virtual bool stepping() const = 0;
    // Whether the program's next screen is shown (true) or held back.
    virtual void showScreens(bool shown) = 0;
    // Where the next shown screen stands, for the end of its footer
    // ("03:10:00  142/8640").
    virtual void setPlace(std::string_view place) = 0;
    // Waits for the next request, with no time limit.
    virtual StepAsk awaitRequest() = 0;
    // A short note on the footer line (a time that cannot be found), until
    // the next key.
    virtual void note(std::string_view text) = 0;
};

// The passes of a replayed run: pass 0 is the run's first, which measures
// nothing; interval k (1 .. passCount() - 1) runs from pass k - 1 to pass k.
class PassTimeline {
public:
    virtual ~PassTimeline() = default;

    virtual int32_t passCount() = 0;
    // The pass that the program's last sample saw.
    virtual int32_t passServed() = 0;
    // From now on the clock and the processes are those of pass; the next
    // time signal serves it. false, with the reason, when that pass cannot
    // be read: the passes then end before it, and the program's are as
    // they were.
    virtual bool servePass(int32_t pass, std::string_view &reason) = 0;
    // When pass was made: a Julian timestamp of local civil time.
    virtual int64_t passLocalTime(int32_t pass) = 0;
    // The interval that holds the time text (the forms of --from); false,
    // with the reason in reason, when it names none. A time before the
    // passes gives the first interval and, in reason, a note that says so
    // (reason is empty otherwise). reason stays valid until the next call.
    virtual bool intervalAt(std::string_view text, int32_t &interval, std::string_view &reason) = 0;
};

}  // namespace platform
