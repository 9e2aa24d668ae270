// Virtual time: delays, timers, messages and Break on $RECEIVE.
#include "tests/sim/sim_fixture.h"

#include "platform/common/calendar.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace platform;
using namespace simtest;

namespace {

// The next message, as "CODE@SECONDS" (t after the wait, in microseconds
// when not whole), or "none" when nothing could arrive.
std::string next(System &system) {
    // Times count from this fixed moment, so next suits only systems whose clock starts there, as
    // those without a "clock" line do here.
    const int64_t start = julianFromCivil(2001, 8, 14, 12, 0, 0);
    // Filled with ones, and count with -1, so that the zeros checked below must have been written
    // by the call. The buffer holds 8 bytes, more than the longest message expected.
    int16_t words[4] = {1, 1, 1, 1};
    int16_t count = -1;
    const int16_t error = system.awaitMessage(reinterpret_cast<char *>(words), sizeof words, count);
    const int64_t t = system.now() - start;
    // 10'000'000 gives "10"; 500'000 is no whole second and gives "500000us".
    const std::string at = t % SECOND == 0 ? std::to_string(t / SECOND) : std::to_string(t) + "us";
    if (error == FERR_NO_OUTSTANDING_IO) return count == 0 ? "none@" + at : "bad count";
    if (error != FERR_SYSTEM_MESSAGE) return "error " + std::to_string(error);
    // A time signal is three words, 6 bytes, of which the last two are zero here; other messages
    // are the code alone, 2 bytes.
    if (words[0] == MSG_TIME_SIGNAL && (count != 6 || words[1] != 0 || words[2] != 0))
        return "bad time signal";
    if (words[0] != MSG_TIME_SIGNAL && count != 2) return "bad count";
    return std::to_string(words[0]) + "@" + at;
}

TEST(VirtualTime, DelayMovesTheClockExactly) {
    auto system = load("");
    ASSERT_NE(system, nullptr);
    const int64_t start = system->now();
    system->delay(1);
    system->delay(5 * SECOND);
    // Both delays add up to the microsecond, 1 + 5'000'000, and setting the priority afterwards
    // takes no virtual time.
    EXPECT_EQ(system->now() - start, 5 * SECOND + 1);
    EXPECT_EQ(system->setOwnPriority(199), 0);
    EXPECT_EQ(system->now() - start, 5 * SECOND + 1);
}

TEST(VirtualTime, EventsArriveInTimeOrderAndTogetherSignalsMessagesBreak) {
    auto system = load("break 10\nmessage 7 10\nmessage 8 3\nmessage 9 10\nmessage -1 0.5\n");
    ASSERT_NE(system, nullptr);
    system->ownBreak(true);
    int32_t first = 0, second = 0;
    ASSERT_EQ(system->armTimer(10 * SECOND, first), FERR_OK);
    ASSERT_EQ(system->armTimer(10 * SECOND, second), FERR_OK);
    EXPECT_NE(first, second);
    // -22 is the time signal and -105 the Break. Of the five events due at 10 the two signals come
    // first, then messages 7 and 9 in the order of the text, then the Break, although its line
    // stands first. The last entry shows that an empty wait leaves the clock at 10.
    const char *expected[] = {"-1@500000us", "8@3",   "-22@10", "-22@10",
                              "7@10",        "9@10",  "-105@10", "none@10"};
    for (const char *event : expected) EXPECT_EQ(next(*system), event);
}

TEST(VirtualTime, AnEventAlreadyDueArrivesAtOnce) {
    auto system = load("message 5 2\nbreak 1\n");
    ASSERT_NE(system, nullptr);
    int32_t tag = 0;
    // The due times make timer, message and Break fall due in the reverse of the order kept among
    // events due together, so only sorting by time gives the sequence below.
    ASSERT_EQ(system->armTimer(3 * SECOND, tag), FERR_OK);
    system->delay(4 * SECOND);
    system->ownBreak(true);
    // Due at 3, 2 and 1 s: earliest first, and time does not go back.
    EXPECT_EQ(next(*system), "-105@4");
    EXPECT_EQ(next(*system), "5@4");
    EXPECT_EQ(next(*system), "-22@4");
    EXPECT_EQ(next(*system), "none@4");
}

TEST(VirtualTime, BreakComesToItsOwnerOnlyOnce) {
    auto system = load("break 2\n");
    ASSERT_NE(system, nullptr);
    system->ownBreak(true);
    // Giving Break up and taking it again neither loses the one at 2 seconds nor brings a second.
    system->ownBreak(false);
    system->ownBreak(true);
    EXPECT_EQ(next(*system), "-105@2");
    EXPECT_EQ(next(*system), "none@2");
}

// Not owned (a cycle whose OUT file is no terminal), the file's Break comes
// as the Break message all the same, after the time signal due before it.
TEST(VirtualTime, ABreakNobodyOwnsComesAsTheBreakMessage) {
    auto system = load("break 2\n");
    ASSERT_NE(system, nullptr);
    int32_t tag = 0;
    ASSERT_EQ(system->armTimer(SECOND, tag), FERR_OK);
    EXPECT_EQ(next(*system), "-22@1");
    EXPECT_EQ(next(*system), "-105@2");
    EXPECT_EQ(next(*system), "none@2");
}

TEST(VirtualTime, CycleOfTimersEndsAtBreak) {
    auto system = load("break 12.5\n");
    ASSERT_NE(system, nullptr);
    system->ownBreak(true);
    std::string events;
    int32_t tag = 0;
    ASSERT_EQ(system->armTimer(5 * SECOND, tag), FERR_OK);
    // Each timer counts from the moment it is armed: at 0, 5 and 10 seconds for 5, 10 and 15. The
    // Break at 12.5 comes before the third, and any event but a time signal ends the loop.
    for (;;) {
        const std::string event = next(*system);
        events += event + " ";
        if (event.rfind("-22@", 0) != 0) break;
        ASSERT_EQ(system->armTimer(5 * SECOND, tag), FERR_OK);
    }
    EXPECT_EQ(events, "-22@5 -22@10 -105@12500000us ");
    // The timer for 15 seconds is still running; without the cancel the next wait would return its
    // signal.
    EXPECT_EQ(system->cancelTimer(tag), FERR_OK);
    EXPECT_EQ(next(*system), "none@12500000us");
}

TEST(VirtualTime, TimersCancelledFullOrUnknown) {
    auto system = load("");
    ASSERT_NE(system, nullptr);
    int32_t tag = 0;
    ASSERT_EQ(system->armTimer(SECOND, tag), FERR_OK);
    EXPECT_EQ(system->cancelTimer(tag), FERR_OK);
    // A tag is good for one cancel; the second finds no timer.
    EXPECT_EQ(system->cancelTimer(tag), FERR_BAD_PARAMETER);
    system->ownBreak(true);
    EXPECT_EQ(next(*system), "-105@60");  // the Break of the default time, no time signal
    EXPECT_EQ(next(*system), "none@60");
    EXPECT_EQ(system->armTimer(-1, tag), FERR_BAD_PARAMETER);

    // Arming does not move the clock, so none of these timers runs out meanwhile. That all 32
    // places are free shows that the cancelled timer and the refused one hold none. The bound of
    // 1000 ends the loop should there be no limit.
    int armed = 0;
    while (system->armTimer(SECOND, tag) == FERR_OK && armed < 1000) ++armed;
    EXPECT_EQ(armed, 32);
    EXPECT_EQ(system->armTimer(SECOND, tag), FERR_NO_ROOM);
}

TEST(VirtualTime, AShortReadGetsTheFirstBytes) {
    // The two bytes of 300 are 44 and 1, both different from the initial 0. Which comes first
    // depends on the host's byte order, so the check takes it from an int16_t in memory.
    auto system = load("message 300 1\n");
    ASSERT_NE(system, nullptr);
    char byte = 0;
    int16_t count = -1;
    EXPECT_EQ(system->awaitMessage(&byte, 1, count), FERR_SYSTEM_MESSAGE);
    EXPECT_EQ(count, 1);
    const int16_t code = 300;
    EXPECT_EQ(byte, reinterpret_cast<const char *>(&code)[0]);
}

// The same run through the program's procedures: $RECEIVE, a timer, a
// terminal whose Break the program takes, and the clock.
TEST(VirtualTime, ThroughThePlatformProcedures) {
    installSystem(load("terminal $T\nbreak 7\nclock \"2001-08-14 12:00:00\" +01:00\n"));
    registerOutName("$T");
    const int64_t start = JULIANTIMESTAMP();
    // 12:00 at an offset of +01:00 is 11:00 in universal time.
    EXPECT_EQ(start, julianFromCivil(2001, 8, 14, 11, 0, 0));

    int16_t out = -1, receive = -1;
    // "=OUT" stands for the name registered above, as the device type below confirms.
    ASSERT_EQ(FILE_OPEN_("=OUT", 4, out, {}, {}, 1), FERR_OK);
    FileTypeInfo info{};
    ASSERT_EQ(FILE_GETINFO_(out, nullptr, &info), FERR_OK);
    EXPECT_EQ(info.deviceType, DEVICE_TERMINAL);
    ASSERT_EQ(SETMODENOWAIT(out, SETMODE_OWN_BREAK, 1, 1), FERR_OK);
    // The nowait SETMODE is completed by this wait, which names the terminal's file; the waits
    // below pass -1 and learn the file from the call.
    int16_t done = out;
    ASSERT_EQ(AWAITIOX(done), FERR_OK);

    ASSERT_EQ(FILE_OPEN_("$RECEIVE", 8, receive, {}, {}, 1, 2), FERR_OK);
    // DELAY and SIGNALTIMEOUT count in hundredths of a second: 1.5 s passes, then the timer runs 5
    // s, so its signal is due at 6.5 s, ahead of the Break at 7 s.
    DELAY(150);
    int32_t tag = 0;
    ASSERT_EQ(SIGNALTIMEOUT(500, {}, {}, &tag), FERR_OK);
    int16_t message[4] = {};
    const int16_t expected[] = {MSG_TIME_SIGNAL, MSG_BREAK};
    const int64_t times[] = {6'500'000, 7'000'000};
    for (int i = 0; i < 2; ++i) {
        // One read takes one message, so it is issued anew for each.
        ASSERT_EQ(READX(receive, reinterpret_cast<char *>(message), sizeof message), FERR_OK);
        int16_t file = -1;
        EXPECT_EQ(AWAITIOX(file), FERR_SYSTEM_MESSAGE);
        EXPECT_EQ(file, receive);
        EXPECT_EQ(message[0], expected[i]);
        EXPECT_EQ(JULIANTIMESTAMP() - start, times[i]);
    }
    // Both events are used up, so this read has nothing to wait for.
    ASSERT_EQ(READX(receive, reinterpret_cast<char *>(message), sizeof message), FERR_OK);
    int16_t file = -1;
    EXPECT_EQ(AWAITIOX(file), FERR_NO_OUTSTANDING_IO);
    // The procedures take no system as an argument but use the installed one, so it is removed
    // before other tests run.
    installSystem(nullptr);
}

}  // namespace
