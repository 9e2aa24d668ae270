// Ends of the program by a signal from outside: what the files hold reaches
// them, and the signal then has its usual effect.
#include "platform/common/out_of_memory.h"
#include "platform/host/host_signals.h"
#include "platform/host/host_system.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace {

std::string scratchPath(const std::string &name) {
    return (std::filesystem::temp_directory_path() /
            ("mirador-stop-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string contentsOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's own way to its OUT file: open it by the alias of the
// startup message and write lines, none of them flushed yet.
void writeLines(const std::string &path, int lines) {
    platform::registerOutName(path);
    int16_t file = -1;
    if (OPENEDIT_("=OUT", 4, file, 0, {}, {}, {}, 1) != FERR_OK) ::_exit(3);
    for (int i = 0; i < lines; ++i) {
        const std::string line = "line " + std::to_string(i);
        WRITEEDIT(file, -2, line.data(), static_cast<int16_t>(line.size()));
    }
}

// Lines written, then a stop by signal before any flush.
void writeThenReceive(const std::string &path, int lines, int signal) {
    platform::installSystem(platform::makeHostSystem());
    writeLines(path, lines);
    std::raise(signal);
    ::_exit(4);  // not reached: the signal ends the process
}

TEST(HostStop, TermAndHangUpLeaveATextFileComplete) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's file name
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        const std::string path = scratchPath("text-" + std::to_string(signal));
        std::filesystem::remove(path);
        EXPECT_EXIT(writeThenReceive(path, 3000, signal), ::testing::KilledBySignal(signal), "");
        std::string expected;
        for (int i = 0; i < 3000; ++i) expected += "line " + std::to_string(i) + "\n";
        const std::string written = contentsOf(path);
        EXPECT_TRUE(written == expected)
            << strsignal(signal) << ": " << written.size() << " of " << expected.size() << " bytes";
        std::filesystem::remove(path);
    }
}

// The same lines, then an allocation that cannot be met.
void writeThenRunOutOfMemory(const std::string &path, int lines) {
    platform::installSystem(platform::makeHostSystem());
    platform::endAllocationFailuresAs(platform::MemoryPhase::run);
    writeLines(path, lines);
    void *volatile never = ::operator new(size_t{1} << 62);
    static_cast<void>(never);
    ::_exit(4);  // not reached: the failure stops the process
}

TEST(HostStop, MemoryThatRunsOutStopsTheRunAbnormallyWithTheFileComplete) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' allocator reports so large a request itself";
#endif
    GTEST_FLAG_SET(death_test_style, "fast");
    const std::string path = scratchPath("out-of-memory");
    std::filesystem::remove(path);
    EXPECT_EXIT(writeThenRunOutOfMemory(path, 3000), ::testing::ExitedWithCode(1),
                "^mirador: out of memory\n$");
    std::string expected;
    for (int i = 0; i < 3000; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_TRUE(contentsOf(path) == expected) << contentsOf(path).size() << " bytes";
    std::filesystem::remove(path);
}

void writeToTerminalThenHangUp(const std::string &slavePath) {
    ::setenv("TERM", "xterm", 1);  // an ANSI terminal, whatever ran the tests
    platform::installSystem(platform::makeHostSystem());
    platform::registerOutName(slavePath);
    int16_t file = -1;
    if (FILE_OPEN_("=OUT", 4, file) != FERR_OK) ::_exit(3);
    WRITEX(file, "\x1boTotal", 7);
    std::raise(SIGHUP);
    ::_exit(4);
}

TEST(HostStop, AHangUpLeavesTheTerminalOnAFreshLineWithPlainAttributes) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child writes to this test's terminal
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    const std::string slavePath = ::ptsname(master);
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    termios modes{};
    ::tcgetattr(slave, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(slave, TCSANOW, &modes);

    EXPECT_EXIT(writeToTerminalThenHangUp(slavePath), ::testing::KilledBySignal(SIGHUP), "");
    // The bytes may reach the master in more than one part: read until the
    // whole expected text is there or nothing more comes.
    const std::string expected = "\x1b[7mTotal\x1b[K\x1b[0m\r\n";
    std::string received;
    pollfd ready{master, POLLIN, 0};
    while (received.size() < expected.size() && ::poll(&ready, 1, 2000) == 1) {
        char part[256];
        const ssize_t got = ::read(master, part, sizeof part);
        if (got <= 0) break;
        received.append(part, static_cast<size_t>(got));
    }
    EXPECT_EQ(received, expected);
    ::close(slave);
    ::close(master);
}

TEST(HostStop, ASignalIgnoredAtStartStaysIgnored) {
    // A fresh process, in which no handler has been installed yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            platform::host::installStopSignals();
            std::raise(SIGHUP);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
