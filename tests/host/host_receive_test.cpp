// $RECEIVE on the host: timers, Break, and waits that sleep.
#include "platform/host/host_receive.h"
#include "platform/host/host_system.h"
#include "platform/host/host_terminal.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace {

using platform::host::HostReceive;

int64_t microsOf(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// A null new set makes this a pure read of the calling thread's mask. The tests take a blocked
// SIGINT as the sign that Ctrl-C is held for a message instead of ending the process.
bool interruptBlocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGINT) == 1;
}

struct Message {
    int16_t result;
    int16_t count;
    int16_t words[5];
};

// maxCount is in bytes: the default of 10 is the five words of Message, and a larger one would let
// the call write past them.
Message await(HostReceive &receive, int16_t maxCount = 10) {
    Message message{0, 0, {}};
    message.result = receive.awaitMessage(reinterpret_cast<char *>(message.words), maxCount,
                                          message.count);
    return message;
}

// With no timer armed and Break not owned, a sleeping wait would never end, so it must answer with
// an error.
TEST(HostReceive, AWaitWithNothingThatCouldArriveReturnsAtOnce) {
    HostReceive receive;
    const Message message = await(receive);
    EXPECT_EQ(message.result, FERR_NO_OUTSTANDING_IO);
    EXPECT_EQ(message.count, 0);
}

TEST(HostReceive, ATimerSignalArrivesOnceAndTheWaitSleepsMeanwhile) {
    HostReceive receive;
    int32_t tag = 0;
    ASSERT_EQ(receive.armTimer(300'000, tag), FERR_OK);
    EXPECT_NE(tag, 0);
    const int64_t startedAt = microsOf(CLOCK_MONOTONIC);
    // The thread's CPU clock stands still while the thread sleeps, which is what tells a sleeping
    // wait from a polling one.
    const int64_t cpuBefore = microsOf(CLOCK_THREAD_CPUTIME_ID);
    const Message message = await(receive);
    const int64_t cpuUsed = microsOf(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
    EXPECT_GE(microsOf(CLOCK_MONOTONIC) - startedAt, 300'000);
    // Sleeping in the kernel: a polling wait would burn most of the 300 ms,
    // a sleeping one next to nothing; half of it tells them apart on any load.
    EXPECT_LT(cpuUsed, 150'000);

    EXPECT_EQ(message.result, FERR_SYSTEM_MESSAGE);
    // Six bytes, the three words checked below.
    EXPECT_EQ(message.count, 6);
    EXPECT_EQ(message.words[0], MSG_TIME_SIGNAL);
    EXPECT_EQ(message.words[1], 0);
    EXPECT_EQ(message.words[2], 0);
    EXPECT_EQ(await(receive).result, FERR_NO_OUTSTANDING_IO) << "timers are one-shot";
}

TEST(HostReceive, ACancelledTimerSendsNothing) {
    HostReceive receive;
    int32_t soon = 0, later = 0;
    ASSERT_EQ(receive.armTimer(10'000, soon), FERR_OK);
    ASSERT_EQ(receive.armTimer(20'000, later), FERR_OK);
    EXPECT_NE(soon, later);
    EXPECT_EQ(receive.cancelTimer(soon), FERR_OK);
    // A tag is good for one cancel; after that it names no timer.
    EXPECT_NE(receive.cancelTimer(soon), FERR_OK);
    // The message is the later timer's. Room for 2 bytes cuts it to its first word, and the rest
    // is not kept for the next wait, as the last check shows.
    const Message message = await(receive, 2);
    EXPECT_EQ(message.result, FERR_SYSTEM_MESSAGE);
    EXPECT_EQ(message.count, 2);
    EXPECT_EQ(message.words[0], MSG_TIME_SIGNAL);
    EXPECT_EQ(await(receive).result, FERR_NO_OUTSTANDING_IO);
}

TEST(HostReceive, InterruptIsTheBreakMessageWhileBreakIsOwnedAndReceiveListened) {
    HostReceive receive;
    // Owned, but nobody listens yet: Ctrl-C keeps its usual effect.
    receive.ownBreak(true);
    EXPECT_FALSE(interruptBlocked());
    receive.listen();
    // ASSERT, because raising an unblocked SIGINT would end the whole test program. Blocked, the
    // signal stays pending until the wait takes it.
    ASSERT_TRUE(interruptBlocked());
    std::raise(SIGINT);
    Message message = await(receive);
    EXPECT_EQ(message.result, FERR_SYSTEM_MESSAGE);
    EXPECT_EQ(message.count, 2);
    EXPECT_EQ(message.words[0], MSG_BREAK);

    // A Break pressed just before it is given back stays a message.
    std::raise(SIGINT);
    // Unblocking lets a pending SIGINT strike at once, so ownBreak has to take it up as a message
    // before it opens the mask.
    receive.ownBreak(false);
    EXPECT_FALSE(interruptBlocked());
    message = await(receive);
    EXPECT_EQ(message.result, FERR_SYSTEM_MESSAGE);
    EXPECT_EQ(message.words[0], MSG_BREAK);
    EXPECT_EQ(await(receive).result, FERR_NO_OUTSTANDING_IO);
}

// The terminal is given no HostReceive, so its modes have to reach the installed system. The modes
// alone block nothing; only opening $RECEIVE, which does here what listen() does above, makes
// Break a message.
TEST(HostReceive, TheTerminalsBreakModeOwnsBreakOnTheActiveSystem) {
    platform::installSystem(platform::makeHostSystem());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    platform::host::TerminalFile terminal(ends[1], true);
    EXPECT_EQ(terminal.setMode(SETMODE_OWN_BREAK, 1, 1), FERR_OK);
    EXPECT_EQ(terminal.setMode(SETMODE_BREAK_ACCESS, 1, 1), FERR_OK);
    EXPECT_FALSE(interruptBlocked());
    int16_t receive = -1;
    ASSERT_EQ(FILE_OPEN_("$RECEIVE", 8, receive, {}, {}, 1, 2), FERR_OK);
    EXPECT_TRUE(interruptBlocked());
    EXPECT_EQ(terminal.setMode(SETMODE_OWN_BREAK, 0, 0), FERR_OK);
    EXPECT_EQ(terminal.setMode(SETMODE_BREAK_ACCESS, 0, 0), FERR_OK);
    EXPECT_FALSE(interruptBlocked());
    // A mode other than the two for Break is refused, not silently accepted.
    EXPECT_EQ(terminal.setMode(5, 1, 1), FERR_INVALID_OPERATION);
    platform::closeAllFiles();
    ::close(ends[0]);
}

}  // namespace
