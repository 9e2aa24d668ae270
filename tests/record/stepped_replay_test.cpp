// The steps of a replay on the host's terminal: which pass each request
// makes the program sample, and which screens are shown.
#include "../platform/fake_system.h"
#include "platform/common/calendar.h"
#include "platform/record/stepped_replay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

using platform::StepAsk;
using platform::StepRequest;

constexpr int64_t START = 1000 * platform::MICROS_PER_SECOND;  // any local time
constexpr int64_t STEP = 10 * platform::MICROS_PER_SECOND;

// Passes every 10 seconds; intervals 1 .. count - 1.
class FakeTimeline final : public platform::PassTimeline {
public:
    int32_t count = 10;
    int32_t served = 0;
    std::string *log = nullptr;

    int32_t passCount() override { return count; }
    int32_t passServed() override { return served; }
    bool servePass(int32_t pass, std::string_view &) override {
        served = pass;
        *log += " pass " + std::to_string(pass);
        return true;
    }
    int64_t passLocalTime(int32_t pass) override { return START + pass * STEP; }
    bool intervalAt(std::string_view text, int32_t &interval, std::string_view &reason) override {
        if (text == "nonsense") {
            reason = "not a time";
            return false;
        }
        if (text == "early") {
            interval = 1;
            reason = "before them: the first";
            return true;
        }
        interval = std::stoi(std::string(text));
        reason = {};
        return true;
    }
};

// The OUT terminal: it writes nothing, and takes the requests a test gives.
class FakeScreen final : public platform::File, public platform::ReplayScreen {
public:
    FileTypeInfo typeInfo() const override { return {DEVICE_TERMINAL, 0, 0, 0, 0}; }
    int16_t writeLine(const char *, int16_t) override { return FERR_OK; }

    std::deque<StepAsk> asks;
    std::string *log = nullptr;

    bool stepping() const override { return true; }
    void showScreens(bool shown) override { *log += shown ? " shown" : " held"; }
    void setPlace(std::string_view place) override { *log += " [" + std::string(place) + "]"; }
    StepAsk awaitRequest() override {
        StepAsk ask = asks.front();
        asks.pop_front();
        return ask;
    }
    void note(std::string_view text) override { *log += " note " + std::string(text); }
};

class TimelineSystem final : public FakeSystem {
public:
    FakeTimeline line;
    platform::PassTimeline *timeline() override { return &line; }
    int16_t openFile(const platform::FileName &, bool,
                     std::unique_ptr<platform::File> &file) override {
        file = std::make_unique<FakeScreen>();
        return FERR_OK;
    }
};

StepAsk askFor(StepRequest request, const char *time = "") {
    StepAsk ask;
    ask.request = request;
    ask.timeLength = static_cast<int16_t>(std::strlen(time));
    std::memcpy(ask.time, time, static_cast<size_t>(ask.timeLength));
    return ask;
}

struct Stepping : ::testing::Test {
    std::string log;
    FakeScreen *screen = nullptr;
    TimelineSystem *inner = nullptr;
    std::unique_ptr<platform::System> replay;

    void SetUp() override {
        auto system = std::make_unique<TimelineSystem>();
        inner = system.get();
        inner->line.log = &log;
        replay = platform::makeSteppedReplay(
            std::move(system),
            [this](const platform::FileName &, std::unique_ptr<platform::File> opened,
                   platform::ReplayScreen *&made) {
                screen = static_cast<FakeScreen *>(opened.get());
                screen->log = &log;
                made = screen;
                return opened;
            });
        ASSERT_EQ(replay->openFile({"tty", true}, true, out), FERR_OK);
    }

    // What one wait of the program delivers, and what it did on the way.
    std::string await() {
        log.clear();
        int16_t words[3] = {}, count = 0;
        EXPECT_EQ(replay->awaitMessage(reinterpret_cast<char *>(words), sizeof words, count),
                  FERR_SYSTEM_MESSAGE);
        return (words[0] == MSG_TIME_SIGNAL ? "signal:" : words[0] == MSG_BREAK ? "break:" : "?:") +
               log;
    }

    std::unique_ptr<platform::File> out;  // the screen, as the file table would hold it
};

TEST_F(Stepping, EachRequestMakesThePassesItsScreenNeeds) {
    using enum StepRequest;
    for (const StepRequest request : {NEXT, PREVIOUS, PREVIOUS, LAST, NEXT, PREVIOUS, FIRST})
        screen->asks.push_back(askFor(request));
    screen->asks.push_back(askFor(TIME, "nonsense"));
    screen->asks.push_back(askFor(TIME, "4"));
    screen->asks.push_back(askFor(REDRAW));
    screen->asks.push_back(askFor(END));

    // The run's first pass was pass 0: the first interval follows it.
    EXPECT_EQ(await(), "signal: pass 1 [00:16:50  1/9] shown");
    EXPECT_EQ(await(), "signal: pass 2 [00:17:00  2/9] shown");
    // Back: the pass before the interval first, its screen held back.
    EXPECT_EQ(await(), "signal: pass 0 held");
    EXPECT_EQ(await(), "signal: pass 1 [00:16:50  1/9] shown");
    // Back from the first and on from the last ask for nothing new.
    EXPECT_EQ(await(), "signal: pass 8 held");
    EXPECT_EQ(await(), "signal: pass 9 [00:18:10  9/9] shown");
    EXPECT_EQ(await(), "signal: pass 7 held");
    EXPECT_EQ(await(), "signal: pass 8 [00:18:00  8/9] shown");
    EXPECT_EQ(await(), "signal: pass 0 held");
    EXPECT_EQ(await(), "signal: pass 1 [00:16:50  1/9] shown");
    // A time that names nothing leaves the screen as it is, with a note.
    EXPECT_EQ(await(), "signal: note not a time pass 3 held");
    EXPECT_EQ(await(), "signal: pass 4 [00:17:20  4/9] shown");
    // The same screen again: its passes again.
    EXPECT_EQ(await(), "signal: pass 3 held");
    EXPECT_EQ(await(), "signal: pass 4 [00:17:20  4/9] shown");
    EXPECT_EQ(await(), "break: held");
}

TEST_F(Stepping, ARunThatStartsLaterShowsTheIntervalAfterItsFirstPass) {
    inner->line.served = 5;  // where --from began
    screen->asks.push_back(askFor(StepRequest::NEXT));
    screen->asks.push_back(askFor(StepRequest::TIME, "40"));  // past the end: the last
    screen->asks.push_back(askFor(StepRequest::TIME, "early"));
    screen->asks.push_back(askFor(StepRequest::END));
    EXPECT_EQ(await(), "signal: pass 6 [00:17:40  6/9] shown");
    EXPECT_EQ(await(), "signal: pass 7 [00:17:50  7/9] shown");
    EXPECT_EQ(await(), "signal: pass 8 held");
    EXPECT_EQ(await(), "signal: pass 9 [00:18:10  9/9] shown");
    // A time before the passes: the first interval, its footer saying why.
    EXPECT_EQ(await(), "signal: pass 0 held");
    EXPECT_EQ(await(), "signal: pass 1 [00:16:50  1/9] shown");
    EXPECT_EQ(await(), "break: note before them: the first held");
}

// A backend without a timeline is not wrapped at all.
TEST(SteppedReplay, ARunThatOnlyGoesOnIsLeftAsItIs) {
    auto fake = std::make_unique<FakeSystem>();
    platform::System *plain = fake.get();
    EXPECT_EQ(platform::makeSteppedReplay(std::move(fake), nullptr).get(), plain);
}

}  // namespace
