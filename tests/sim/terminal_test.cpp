// Terminals of a system file: the exact bytes on standard output, write
// failures, Break ownership, and which names are terminals.
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

using namespace platform;
using namespace simtest;

namespace {

// Points standard output somewhere else for the life of the object.
class StandardOutputTo {
public:
    // The old descriptor is duplicated before dup2 replaces it, so the destructor can put it back.
    // The flush sends text already buffered in stdio to the old target, not into fd. The caller
    // keeps fd and closes it.
    explicit StandardOutputTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~StandardOutputTo() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

// A failed open is recorded but does not stop the test, so each caller asserts that the pointer is
// not null before using it.
std::unique_ptr<File> openTerminal(System &system, const char *name) {
    std::unique_ptr<File> file;
    EXPECT_EQ(system.openFile(FileName{name, false}, true, file), FERR_OK);
    return file;
}

TEST(SimulatedTerminal, SendsExactlyTheProgramsBytes) {
    auto system = load("terminal $TERM1\n");
    ASSERT_NE(system, nullptr);
    std::unique_ptr<File> terminal = openTerminal(*system, "$TERM1");
    ASSERT_NE(terminal, nullptr);

    std::string path = testing::TempDir() + "termXXXXXX";
    // mkstemp writes the final name over the X's in path, which the removal below relies on.
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    {
        // The inner block ends the redirection before the checks on the file, so that their output
        // goes to the real standard output.
        StandardOutputTo redirect(fd);
        EXPECT_EQ(terminal->writeControl("\033H\033I", 4), FERR_OK);
        EXPECT_EQ(terminal->writeLine("Process  CPU", 12), FERR_OK);
        EXPECT_EQ(terminal->writeLine("", 0), FERR_OK);
        // Nothing is translated: LF, NUL and bytes above 127 pass as they are.
        EXPECT_EQ(terminal->writeLine("a\nb\0\xff", 5), FERR_OK);
        EXPECT_EQ(terminal->writeControl("\033o", 2), FERR_OK);
        EXPECT_EQ(terminal->flush(), FERR_OK);
    }
    // Longer than the 29 bytes expected, so that surplus bytes would show in the comparison.
    std::string written(64, '\0');
    // Reads from offset 0 by pread, because the writes through the duplicated descriptor moved the
    // shared file position to the end.
    const ssize_t got = ::pread(fd, written.data(), written.size(), 0);
    ::close(fd);
    std::remove(path.c_str());
    ASSERT_GE(got, 0);
    written.resize(static_cast<size_t>(got));
    // writeControl adds nothing and writeLine adds CR LF, even to an empty line: 4 + (12 + 2) + (0
    // + 2) + (5 + 2) + 2 = 29. The length is given because the text holds a NUL, at which a plain
    // C string would end.
    EXPECT_EQ(written, std::string("\033H\033IProcess  CPU\r\n\r\na\nb\0\xff\r\n\033o", 29));
    EXPECT_EQ(terminal->writeLine("x", -1), FERR_BAD_PARAMETER);
}

TEST(SimulatedTerminal, AFailedWriteIsReported) {
    auto system = load("terminal $T\n");
    ASSERT_NE(system, nullptr);
    std::unique_ptr<File> terminal = openTerminal(*system, "$T");
    ASSERT_NE(terminal, nullptr);

    // Each write to this device fails for want of space.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    // Writing to a pipe whose reading end is closed raises SIGPIPE, which by default would kill
    // the test program; ignored, it leaves the write to fail with an error.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    {
        StandardOutputTo redirect(full);
        EXPECT_EQ(terminal->writeLine("line", 4), FERR_NO_ROOM);
    }
    {
        StandardOutputTo redirect(pipeEnds[1]);
        EXPECT_EQ(terminal->writeControl("\033H", 2), FERR_PATH_DOWN);
    }
    std::signal(SIGPIPE, previous);
    ::close(full);
    ::close(pipeEnds[1]);
    // The text is that of the later failure, the pipe's, and not of the full device before it.
    EXPECT_EQ(terminal->describe(), "Broken pipe");
    EXPECT_TRUE(terminal->failureReportedAtStop());
}

TEST(SimulatedTerminal, OwnsBreakBySetMode) {
    auto system = load("terminal $T\nbreak 3\n");
    ASSERT_NE(system, nullptr);
    std::unique_ptr<File> terminal = openTerminal(*system, "$T");
    ASSERT_NE(terminal, nullptr);
    char message[2];
    int16_t count = 0;

    // Break is taken, given back and taken again before its time, 3 seconds, has come; the last
    // call decides, and the Break still arrives.
    EXPECT_EQ(terminal->setMode(SETMODE_OWN_BREAK, 1, 1), FERR_OK);
    EXPECT_EQ(terminal->setMode(SETMODE_BREAK_ACCESS, 1, 1), FERR_OK);
    EXPECT_EQ(terminal->setMode(SETMODE_OWN_BREAK, 0, 0), FERR_OK);
    EXPECT_EQ(terminal->setMode(SETMODE_OWN_BREAK, 1, 1), FERR_OK);
    EXPECT_EQ(system->awaitMessage(message, 2, count), FERR_SYSTEM_MESSAGE);
    int16_t code = 0;
    // Copied, not cast, since a char array need not be aligned for an int16_t.
    std::memcpy(&code, message, 2);
    EXPECT_EQ(code, MSG_BREAK);
    EXPECT_EQ(terminal->setMode(7, 0, 0), FERR_INVALID_OPERATION);
}

TEST(SimulatedTerminal, OnlyDeclaredNamesAreTerminals) {
    // The quotes let a name hold a blank, and a name with slashes can be a terminal too.
    auto system = load("terminal $T\nterminal \"/tmp/a terminal\"\n");
    ASSERT_NE(system, nullptr);
    FileTypeInfo info{};
    EXPECT_EQ(system->lookup(FileName{"$T", false}, info), FERR_OK);
    EXPECT_EQ(info.deviceType, DEVICE_TERMINAL);
    EXPECT_EQ(info.fileCode, 0);
    EXPECT_EQ(system->lookup(FileName{"/tmp/a terminal", false}, info), FERR_OK);
    EXPECT_EQ(info.deviceType, DEVICE_TERMINAL);

    std::unique_ptr<File> file;
    // A terminal is refused as an edit file and file stays null, yet the plain open after it
    // succeeds.
    EXPECT_EQ(system->openEdit(FileName{"$T", false}, true, file), FERR_INVALID_OPERATION);
    EXPECT_EQ(file, nullptr);
    ASSERT_EQ(system->openFile(FileName{"$T", false}, false, file), FERR_OK);
    EXPECT_EQ(file->typeInfo().deviceType, DEVICE_TERMINAL);

    // Other names are the host's files, as without a system file.
    const char *missing = "/nonexistent-directory/$T";
    // Only the error codes are compared, against hostLookup itself, as the result depends on the
    // machine the test runs on.
    FileTypeInfo hostInfo{};
    EXPECT_EQ(system->lookup(FileName{missing, false}, info),
              hostLookup(FileName{missing, false}, hostInfo));
    // Differs from the declared "$T" in case alone, which is enough to make it a host name.
    EXPECT_EQ(system->lookup(FileName{"$t", false}, info), hostLookup(FileName{"$t", false}, hostInfo));
}

}  // namespace
