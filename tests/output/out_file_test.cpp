/*
 * Checks how OUT behaves when its name is blank, a text file, a device, a pipe, a terminal or
 * something that cannot be opened. The tests open it through its alias, which sets the global
 * outFile that writeText and typeOfOut then use. Text files are read back after CLOSEALLEDIT,
 * while terminal and pipe bytes are taken from standard output.
 */
#include "output/out_file.h"

#include "output_fixture.h"
#include "platform/system.h"

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace output_test {
namespace {

using OutFileTest = OutputTest;

int16_t writeText(std::string_view text) {
    // The count is an int16_t, so text must stay within 32767 bytes.
    return TWRITE(outFile, text.data(), static_cast<int16_t>(text.size()));
}

void sendControl(std::string_view sequence) {
    // CRTCONTROL takes no arguments: the sequence goes through the shared lineBuffer, which it
    // must fit, and linePtr just past its last byte marks the end.
    std::memcpy(lineBuffer, sequence.data(), sequence.size());
    linePtr = lineBuffer + sequence.size();
    CRTCONTROL();
}

FileTypeInfo typeOfOut() {
    FileTypeInfo info{};
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(FILE_GETINFO_(outFile, nullptr, &info), 0);
    return info;
}

TEST_F(OutFileTest, NoNameOpensNothing) {
    // A number other than -1 beforehand shows that OPENOUTFILE itself resets outFile.
    outFile = 7;
    EXPECT_EQ(OPENOUTFILE(internalName("").c_str(), outFile), 0);
    EXPECT_EQ(outFile, -1);
    EXPECT_EQ(writeText("nowhere"), 0);
}

TEST_F(OutFileTest, NewNameBecomesATextFile) {
    const std::string path = tempPath("new.txt");
    ASSERT_EQ(openOut(path), 0);
    EXPECT_EQ(typeOfOut().fileCode, FILE_CODE_EDIT);
    EXPECT_EQ(writeText("first"), 0);
    EXPECT_EQ(writeText(""), 0);  // count 0 is an empty line
    EXPECT_EQ(writeText("third"), 0);
    CLOSEALLEDIT();
    EXPECT_EQ(readFile(path), "first\n\nthird\n");
}

TEST_F(OutFileTest, ExistingTextFileIsAppendedTo) {
    const std::string path = tempPath("old.txt");
    writeFile(path, "earlier line\n");
    ASSERT_EQ(openOut(path), 0);
    EXPECT_EQ(typeOfOut().fileCode, FILE_CODE_EDIT);
    writeText("later line");
    CLOSEALLEDIT();
    EXPECT_EQ(readFile(path), "earlier line\nlater line\n");
}

TEST_F(OutFileTest, DeviceIsWrittenLineByLine) {
    ASSERT_EQ(openOut("/dev/null"), 0);
    const FileTypeInfo info = typeOfOut();
    EXPECT_NE(info.fileCode, FILE_CODE_EDIT);
    EXPECT_NE(info.deviceType, DEVICE_TERMINAL);
    EXPECT_EQ(writeText("into the void"), 0);
}

TEST_F(OutFileTest, PipeOnStandardOutput) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Descriptor 1 becomes the write end and ends[1] is closed. Were ends[1] kept open, the read
    // below would wait forever if nothing had been written.
    const int savedOutput = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);

    platform::registerOutStandardOutput();
    const int16_t result = OPENOUTFILE(outAlias().c_str(), outFile);
    // Kept now and compared after standard output is restored, so that a failed comparison is not
    // printed into the pipe.
    const FileTypeInfo info = typeOfOut();
    writeText("through the pipe");
    writeText("");
    platform::closeAllFiles();
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);

    char received[64] = {};
    const ssize_t count = ::read(ends[0], received, sizeof received);
    ::close(ends[0]);
    EXPECT_EQ(result, 0);
    EXPECT_NE(info.fileCode, FILE_CODE_EDIT);
    EXPECT_NE(info.deviceType, DEVICE_TERMINAL);
    // A failed read returns -1, which must not become the string's length.
    EXPECT_EQ(std::string(received, count > 0 ? count : 0), "through the pipe\n\n");
}

TEST_F(OutFileTest, TerminalGetsLinesAndControlSequences) {
    const std::string bytes = terminalOutput([] {
        EXPECT_EQ(typeOfOut().deviceType, DEVICE_TERMINAL);
        EXPECT_EQ(writeText("a line"), 0);
        sendControl("\x1bH\x1bI");
        EXPECT_EQ(writeText(""), 0);
        sendControl("\x1bH");
    });
    // Lines end in \r\n, the empty one being just that, while control sequences arrive with
    // nothing added.
    EXPECT_EQ(bytes, "a line\r\n\x1bH\x1bI\r\n\x1bH");
}

TEST_F(OutFileTest, TerminalBreakKeyIsTakenForThisProcess) {
    ASSERT_EQ(openOut("$TERM"), 0);
    int16_t receive = -1;
    ASSERT_EQ(FILE_OPEN_("$RECEIVE", 8, receive, {}, {}, 1, 2), 0);
    char message[10] = {};
    READX(receive, message, sizeof message);
    int16_t completed = -1;
    AWAITIOX(completed);
    int16_t lastError = 0;
    FILE_GETINFO_(completed, &lastError);
    EXPECT_EQ(lastError, FERR_SYSTEM_MESSAGE);
    int16_t code = 0;
    std::memcpy(&code, message, sizeof code);
    EXPECT_EQ(code, MSG_BREAK);
}

TEST_F(OutFileTest, NamesThatCannotBeOpened) {
    std::filesystem::create_directory(tempPath("a-folder"));
    // One path lacks its parent folder, the other is itself a folder.
    for (const std::string &name : {tempPath("missing/folder/out.txt"), tempPath("a-folder")}) {
        SCOPED_TRACE(name);
        EXPECT_NE(openOut(name), 0);
        EXPECT_EQ(outFile, -1);
    }
}

// A terminal that can no longer be written ends the run with nothing more
// written. The simulated terminal's bytes were lost on standard output, so
// the stop reports them as a file's, with status 1.
TEST_F(OutFileTest, FailedTerminalWriteStopsTheRun) {
    ASSERT_EQ(openOut("$TERM"), 0);
    // EXPECT_EXIT runs this in a child process, so the test's own standard output stays as it was.
    // Writes to /dev/full fail for lack of space. Should write() return, the extra line and status
    // 3 break both expectations.
    const auto onFullTerminal = [](auto write) {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
        write();
        std::fputs("went on after the failure\n", stderr);
        std::exit(3);
    };
    const char *const reported = "^mirador: OUT file \\$TERM: No space left on device\n$";
    EXPECT_EXIT(onFullTerminal([] { writeText("cannot arrive"); }), testing::ExitedWithCode(1),
                reported);
    EXPECT_EXIT(onFullTerminal([] { sendControl("\x1bH"); }), testing::ExitedWithCode(1),
                reported);
}

}  // namespace
}  // namespace output_test
