// The host's OUT file kinds: what a name is, and the bytes that reach it.
#include "platform/host/host_files.h"
#include "platform/host/host_terminal.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using platform::File;
using platform::FileName;

// A directory of the test's own, made by the constructor and removed with all it holds by the
// destructor. Its name holds just the pid, so two of them alive at once in one process would share
// it, and the first to go would take the other's files along. Tests declare it first, so that it
// is destroyed after the files opened in it.
struct Scratch {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("mirador-files-" + std::to_string(::getpid()));
    Scratch() { std::filesystem::create_directories(dir); }
    ~Scratch() { std::filesystem::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }
};

std::string contentsOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Everything readable now from a non-blocking descriptor.
std::string drain(int fd) {
    std::string bytes;
    char chunk[4096];
    // The loop ends at 0, when no writer is left, or at -1, when nothing is waiting. On a blocking
    // descriptor with a writer still open the last read would hang instead.
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
    return bytes;
}

// A pseudo-terminal in raw mode, so that the bytes read from its master are
// exactly those written to it.
struct PseudoTerminal {
    // O_NOCTTY, here and on the slave, keeps the pseudo-terminal from becoming the controlling
    // terminal of the test program.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    std::string slavePath;
    PseudoTerminal() {
        ::grantpt(master);
        ::unlockpt(master);
        slavePath = ::ptsname(master);
        // This descriptor just sets the modes. They belong to the terminal, so they stay when it
        // is closed. Without raw mode the line discipline would turn each "\n" written to the
        // slave into "\r\n".
        const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        termios modes{};
        ::tcgetattr(slave, &modes);
        ::cfmakeraw(&modes);
        ::tcsetattr(slave, TCSANOW, &modes);
        ::close(slave);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    // A test that hangs up the terminal closes master itself and sets it to -1; a second close
    // could hit a descriptor that has since got the same number.
    ~PseudoTerminal() {
        if (master >= 0) ::close(master);
    }
};

TEST(HostFiles, LookupTellsTheKindOfEachName) {
    Scratch scratch;
    std::ofstream(scratch.path("text.txt")) << "old\n";
    std::filesystem::create_directory(scratch.path("dir"));
    ASSERT_EQ(::mkfifo(scratch.path("fifo").c_str(), 0600), 0);
    PseudoTerminal terminal;

    // The failures differ by where the path breaks: a missing last name or a missing directory is
    // no such file, while going below a regular file, or a name of 300 bytes where Linux allows
    // 255, makes the name itself illegal.
    const struct {
        std::string name;
        int16_t error, deviceType, fileCode;
    } cases[] = {
        {scratch.path("text.txt"), FERR_OK, DEVICE_DISK, FILE_CODE_EDIT},
        {scratch.path("missing"), FERR_NO_SUCH_FILE, 0, 0},
        {scratch.path("no-dir/missing"), FERR_NO_SUCH_FILE, 0, 0},
        {scratch.path("text.txt/below"), FERR_ILLEGAL_NAME, 0, 0},
        {scratch.path(std::string(300, 'n')), FERR_ILLEGAL_NAME, 0, 0},
        {scratch.path("dir"), FERR_OK, DEVICE_DISK, 0},
        {scratch.path("fifo"), FERR_OK, DEVICE_PROCESS, 0},
        {"/dev/null", FERR_OK, DEVICE_OTHER, 0},
        {terminal.slavePath, FERR_OK, DEVICE_TERMINAL, 0},
    };
    for (const auto &c : cases) {
        // Starting from -1 shows that a failed lookup also writes its result: the zeros expected
        // for a missing file cannot be left over from here.
        FileTypeInfo info{-1, -1, -1, -1, -1};
        EXPECT_EQ(platform::hostLookup(FileName{c.name}, info), c.error) << c.name;
        EXPECT_EQ(info.deviceType, c.deviceType) << c.name;
        EXPECT_EQ(info.fileCode, c.fileCode) << c.name;
    }
}

// An empty name with the second member set is looked up by what descriptor 1 is at that moment, so
// the test puts a file, a pipe and a terminal there in turn.
TEST(HostFiles, StandardOutputIsWhateverItIs) {
    Scratch scratch;
    PseudoTerminal terminal;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const struct {
        int fd;
        int16_t deviceType, fileCode;
    } cases[] = {
        {::open(scratch.path("out.txt").c_str(), O_WRONLY | O_CREAT, 0600), DEVICE_DISK,
         FILE_CODE_EDIT},
        {pipeEnds[1], DEVICE_PROCESS, 0},
        {::open(terminal.slavePath.c_str(), O_WRONLY | O_NOCTTY), DEVICE_TERMINAL, 0},
    };
    // Text still buffered in stdout would otherwise come out later, in whichever file or pipe
    // stands at descriptor 1 by then.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    // Results are gathered first and checked once standard output is back, since a failure message
    // printed in between would go into the redirected descriptor.
    FileTypeInfo found[3] = {};
    for (int i = 0; i < 3; ++i) {
        ::dup2(cases[i].fd, STDOUT_FILENO);
        platform::hostLookup(FileName{"", true}, found[i]);
    }
    // A regular file on standard output is an EDIT file written at fd 1.
    ::dup2(cases[0].fd, STDOUT_FILENO);
    std::unique_ptr<File> file;
    const int16_t opened = platform::hostOpenEdit(FileName{"", true}, false, file);
    // A plain if and no ASSERT: an early return here would leave descriptor 1 redirected for the
    // rest of the run.
    if (file) file->writeLine("to fd 1", 7);
    // The line may still be held in the file object, so it has to be destroyed while descriptor 1
    // is still out.txt.
    file.reset();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].deviceType, cases[i].deviceType) << i;
        EXPECT_EQ(found[i].fileCode, cases[i].fileCode) << i;
        ::close(cases[i].fd);
    }
    ::close(pipeEnds[0]);
    EXPECT_EQ(opened, FERR_OK);
    EXPECT_EQ(contentsOf(scratch.path("out.txt")), "to fd 1\n");
}

TEST(HostFiles, ATextFileIsCreatedWithTheUmaskThenAppendedTo) {
    Scratch scratch;
    const std::string path = scratch.path("report.txt");
    std::unique_ptr<File> file;
    // With the second argument false a missing file is an error and is not created; with true,
    // below, it is.
    EXPECT_EQ(platform::hostOpenEdit(FileName{path}, false, file), FERR_NO_SUCH_FILE);
    EXPECT_FALSE(std::filesystem::exists(path));

    // The umask belongs to the whole process, so it is put back before any check can leave the
    // test. A mode of 0666 less 027 gives the 0640 expected below.
    const mode_t before = ::umask(027);
    const int16_t created = platform::hostOpenEdit(FileName{path}, true, file);
    ::umask(before);
    ASSERT_EQ(created, FERR_OK);
    EXPECT_EQ(file->typeInfo().fileCode, FILE_CODE_EDIT);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    // More than the buffer holds, a line longer than it, an empty line.
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "line " + std::to_string(i);
        EXPECT_EQ(file->writeLine(line.data(), static_cast<int16_t>(line.size())), FERR_OK);
        expected += line + "\n";
    }
    // The length has to fit the int16_t count, whose largest value is 32767.
    const std::string longLine(20000, 'L');
    EXPECT_EQ(file->writeLine(longLine.data(), static_cast<int16_t>(longLine.size())), FERR_OK);
    EXPECT_EQ(file->writeLine("", 0), FERR_OK);
    expected += longLine + "\n\n";
    EXPECT_EQ(file->flush(), FERR_OK);
    file.reset();
    EXPECT_EQ(contentsOf(path), expected);

    // The file exists now, so it opens without leave to create, and the new line has to land
    // behind the old contents.
    ASSERT_EQ(platform::hostOpenEdit(FileName{path}, false, file), FERR_OK);
    file->writeLine("appended", 8);
    file.reset();
    EXPECT_EQ(contentsOf(path), expected + "appended\n");
}

// Lines are handed on in parts of whole lines: at a flush (before every
// wait of the program, and at its stop), or when the next would not fit.
TEST(HostFiles, APipeGetsWholeLinesAndAClosedOneIsAnError) {
    Scratch scratch;
    const std::string fifo = scratch.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end comes first and is non-blocking: such an open returns at once without a
    // writer, whereas opening a FIFO just for writing waits for a reader or fails.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    std::unique_ptr<File> file;
    ASSERT_EQ(platform::hostOpenFile(FileName{fifo}, false, file), FERR_OK);
    EXPECT_EQ(file->typeInfo().deviceType, DEVICE_PROCESS);
    EXPECT_EQ(file->writeLine("alpha", 5), FERR_OK);
    EXPECT_EQ(file->writeLine("", 0), FERR_OK);
    // Both calls reported success, yet nothing is in the pipe: FERR_OK from writeLine means taken,
    // not delivered.
    EXPECT_EQ(drain(reader), "");
    EXPECT_EQ(file->flush(), FERR_OK);
    EXPECT_EQ(drain(reader), "alpha\n\n");
    // Some parts (less than the pipe holds, since nobody reads meanwhile):
    // what went through ends at a line end.
    const std::string row(66, 'r');
    // 500 rows of 67 bytes are 33,500 bytes, about half of the 65,536 a Linux pipe holds by
    // default. They are more than the file object keeps back, so some arrive before the flush.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(file->writeLine(row.data(), 66), FERR_OK);
    const std::string before = drain(reader);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back(), '\n');
    EXPECT_EQ(file->flush(), FERR_OK);
    // The two reads together must give every byte once, so the parts sent early are not sent again
    // by the flush.
    EXPECT_EQ(before.size() + drain(reader).size(), 500u * 67);

    // The program itself ends by SIGPIPE here; a process that ignores it
    // sees the error.
    ::close(reader);
    // With SIGPIPE ignored the write fails with EPIPE, and the process lives on to see it. The old
    // handler is put back right after.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // The line is only buffered, so the broken pipe shows at the flush and not here.
    EXPECT_EQ(file->writeLine("lost", 4), FERR_OK);
    EXPECT_EQ(file->flush(), FERR_PATH_DOWN);
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(file->describe(), "Broken pipe");
}

TEST(HostFiles, DirectoriesAndFullDevicesAreRefusedOrReported) {
    Scratch scratch;
    std::unique_ptr<File> file;
    EXPECT_NE(platform::hostOpenFile(FileName{scratch.dir.string()}, false, file), FERR_OK);
    EXPECT_NE(platform::hostOpenEdit(FileName{scratch.dir.string()}, true, file), FERR_OK);
    EXPECT_NE(platform::hostOpenEdit(FileName{"/dev/null"}, true, file), FERR_OK)
        << "a device is no text file";
    // Not one of the refused opens may leave a file object behind.
    EXPECT_FALSE(file);

    // /dev/full can be opened, but each write to it fails with ENOSPC. The error therefore comes
    // with the flush, as for the pipe.
    ASSERT_EQ(platform::hostOpenFile(FileName{"/dev/full"}, false, file), FERR_OK);
    EXPECT_EQ(file->typeInfo().deviceType, DEVICE_OTHER);
    EXPECT_EQ(file->writeLine("no room", 7), FERR_OK);
    EXPECT_EQ(file->flush(), FERR_NO_ROOM);
    EXPECT_EQ(file->describe(), "No space left on device");
}

TEST(HostFiles, ATextFileBeyondTheFileSizeLimitReportsNoRoom) {
    Scratch scratch;
    const std::string path = scratch.path("limited.txt");
    // In a child, whose file-size limit this test may lower.
    const pid_t child = ::fork();
    // The child leaves by _exit on each path, so that it neither runs the remaining tests nor
    // prints the buffered output it inherited a second time. Its exit codes tell a failed open
    // (10) from a wrong error (11).
    if (child == 0) {
        std::unique_ptr<File> file;
        if (platform::hostOpenEdit(FileName{path}, true, file) != FERR_OK) ::_exit(10);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int16_t error = FERR_OK;
        // Each line is 50 bytes with its end, so 100 of them are 5000 bytes, five times the limit.
        // The loop stops at the first error; if the buffer takes them all, the flush below brings
        // it out.
        for (int i = 0; i < 100 && error == FERR_OK; ++i)
            error = file->writeLine("0123456789012345678901234567890123456789012345678", 49);
        if (error == FERR_OK) error = file->flush();
        ::_exit(error == FERR_NO_ROOM && file->describe() == "File too large" ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Going past the limit raises SIGXFSZ, which by default ends the process. A normal exit shows
    // that the error came back as a result instead.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The kernel shortens the write that crosses the limit to what still fits and refuses the next
    // with EFBIG. 1000 bytes are 20 whole lines.
    EXPECT_EQ(contentsOf(path).size(), 1000u) << "what fitted was written";
}

// The way of opening decides the file code: the same kind of file that hostOpenEdit calls an EDIT
// file has code 0 here, but lines are still added at its end.
TEST(HostFiles, ARegularFileOpenedAsNoTextFileIsAppendedTo) {
    Scratch scratch;
    const std::string path = scratch.path("plain");
    std::ofstream(path) << "kept\n";
    std::unique_ptr<File> file;
    ASSERT_EQ(platform::hostOpenFile(FileName{path}, false, file), FERR_OK);
    EXPECT_EQ(file->typeInfo().fileCode, 0);
    file->writeLine("added", 5);
    file.reset();
    EXPECT_EQ(contentsOf(path), "kept\nadded\n");
}

TEST(HostFiles, ATerminalThroughAPseudoTerminal) {
    ::setenv("TERM", "xterm", 1);  // an ANSI terminal, whatever ran the tests
    PseudoTerminal terminal;
    // A second descriptor on the slave, through which the modes are read before the file is opened
    // and after it has stopped.
    const int watcher = ::open(terminal.slavePath.c_str(), O_RDWR | O_NOCTTY);
    termios before{}, after{};
    ::tcgetattr(watcher, &before);

    std::unique_ptr<File> file;
    ASSERT_EQ(platform::hostOpenFile(FileName{terminal.slavePath}, true, file), FERR_OK);
    EXPECT_EQ(file->typeInfo().deviceType, DEVICE_TERMINAL);
    EXPECT_EQ(file->writeControl("\x1bH\x1bI", 4), FERR_OK);
    EXPECT_EQ(file->writeLine("row", 3), FERR_OK);
    file->atStop();
    // Home, clear, the row with the rest of its line erased, and the line break, which comes only
    // with atStop. Raw mode lets these bytes through unchanged.
    EXPECT_EQ(drain(terminal.master), "\x1b[H\x1b[Jrow\x1b[K\r\n");
    ::tcgetattr(watcher, &after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "terminal modes changed";

    // A terminal that has hung up.
    ::close(watcher);
    ::close(terminal.master);
    terminal.master = -1;
    // Unlike the pipe, the terminal reports the failure from writeLine itself, with no flush in
    // between.
    EXPECT_EQ(file->writeLine("gone", 4), FERR_PATH_DOWN);
}

TEST(HostFiles, TerminalRendersTheProgramsControlBytes) {
    enum Kind { LINE, CONTROL, STOP };
    struct Step {
        Kind kind;
        std::string bytes;
    };
    const std::string wide(5000, 'w');
    using platform::host::TerminalKind;
    // On an ANSI terminal each line is followed by an erase to its end, and the line break is held
    // back until the next line or the stop. So "abc" and "de" are parted by "\r\n", but after a
    // home "x" begins with none, and a second stop adds nothing. A leading ESC o puts the line in
    // reverse, which is reset after the erase; other escape bytes pass through.
    const struct {
        const char *name;
        std::vector<Step> steps;
        std::string sent;
        // Cases that name no kind are ANSI. In the PLAIN one a second home with nothing written
        // since sends nothing, while a home after "Total" first ends that line and then leaves a
        // blank one, hence two line breaks before "x".
        TerminalKind kind = TerminalKind::ANSI;
    } cases[] = {
        {"screens",
         {{CONTROL, "\x1bH\x1bI"}, {LINE, "abc"}, {LINE, "de"}, {CONTROL, "\x1bH"}, {LINE, "x"},
          {STOP, ""}},
         "\x1b[H\x1b[J" "abc\x1b[K" "\r\nde\x1b[K" "\x1b[H" "x\x1b[K" "\r\n"},
        {"footer in reverse", {{LINE, "\x1boTotal"}, {STOP, ""}},
         "\x1b[7mTotal\x1b[K\x1b[0m\r\n"},
        {"footer mark alone", {{LINE, "r"}, {LINE, "\x1bo"}, {STOP, ""}},
         "r\x1b[K\r\n\x1b[7m\x1b[K\x1b[0m\r\n"},
        {"other bytes unchanged", {{LINE, "a\x1bZ\r\x1b"}}, "a\x1bZ\r\x1b\x1b[K"},
        {"reverse by control, reset at stop", {{CONTROL, "\x1bo"}, {STOP, ""}},
         "\x1b[7m\x1b[0m"},
        {"stop twice", {{LINE, "l"}, {STOP, ""}, {STOP, ""}}, "l\x1b[K\r\n"},
        {"a long line", {{LINE, wide}}, wide + "\x1b[K"},
        // A terminal that has no such sequences: a screen begins with a
        // blank line, the control bytes are dropped.
        {"plain screens",
         {{CONTROL, "\x1bH\x1bI"}, {CONTROL, "\x1bH"}, {LINE, "abc"}, {LINE, "\x1boTotal"},
          {CONTROL, "\x1bH"}, {LINE, "x"}, {LINE, "\x1bo"}, {STOP, ""}},
         "\r\n" "abc" "\r\nTotal" "\r\n\r\n" "x" "\r\n" "\r\n",
         TerminalKind::PLAIN},
    };
    for (const auto &c : cases) {
        // A pipe in place of the terminal records the exact bytes. Its capacity is asked to be 64
        // KiB, so the 5000-byte line fits while nobody reads.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        ::fcntl(ends[1], F_SETPIPE_SZ, 1 << 16);
        platform::host::TerminalFile terminal(ends[1], true, c.kind);
        for (const Step &step : c.steps) {
            const auto count = static_cast<int16_t>(step.bytes.size());
            switch (step.kind) {
                case LINE: EXPECT_EQ(terminal.writeLine(step.bytes.data(), count), FERR_OK); break;
                case CONTROL:
                    EXPECT_EQ(terminal.writeControl(step.bytes.data(), count), FERR_OK);
                    break;
                case STOP: terminal.atStop(); break;
            }
        }
        // No flush comes before this, so the bytes must have been sent by the calls themselves.
        EXPECT_EQ(drain(ends[0]), c.sent) << c.name;
        ::close(ends[0]);
    }
}

TEST(HostFiles, TheTerminalTypeSaysWhetherItDraws) {
    using platform::host::TerminalKind;
    using platform::host::terminalKindOf;
    // A null pointer is what getenv gives for a variable that is not set; it counts like an empty
    // or "dumb" type.
    EXPECT_EQ(terminalKindOf(nullptr), TerminalKind::PLAIN);
    EXPECT_EQ(terminalKindOf(""), TerminalKind::PLAIN);
    EXPECT_EQ(terminalKindOf("dumb"), TerminalKind::PLAIN);
    for (const char *ansi : {"xterm", "xterm-256color", "vt100", "screen", "linux"})
        EXPECT_EQ(terminalKindOf(ansi), TerminalKind::ANSI) << ansi;
}

}  // namespace
