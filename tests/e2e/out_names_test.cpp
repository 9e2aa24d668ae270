// OUT names through the real binary: a path longer than the kernel takes in
// one call, and an OUT file that is the system file itself.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const SYSTEM = "node \\NAMES\nprocess cpu=0 pin=5 name=$KRN1\n";

struct OutNames : ::testing::Test {
    std::string dir = temporaryDirectory();
    std::string system = dir + "/node.sys";

    void SetUp() override { writeFile(system, SYSTEM); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    int deepest = -1;  // the directory of deepPath's last component

    // Directories of 200-byte names under dir, made one below the other (the
    // test's own calls keep under the limit too), until the path reaches
    // length bytes with a last component that ends in suffix.
    std::string deepPath(size_t length, const std::string &suffix) {
        std::string path = dir;
        deepest = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const std::string piece(200, 'd');
        while (path.size() + 1 + piece.size() + 1 + suffix.size() <= length) {
            EXPECT_EQ(::mkdirat(deepest, piece.c_str(), 0700), 0) << std::strerror(errno);
            const int next = ::openat(deepest, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(deepest);
            deepest = next;
            path += "/" + piece;
        }
        lastName = std::string(length - path.size() - 1 - suffix.size(), 'p') + suffix;
        return path + "/" + lastName;
    }
    std::string lastName;

    ~OutNames() override {
        if (deepest >= 0) ::close(deepest);
    }
};

TEST_F(OutNames, APathOfFiveThousandBytesIsCreatedThenAppendedTo) {
    const std::string path = deepPath(5000, ".txt");
    ASSERT_EQ(path.size(), 5000u);
    ASSERT_GT(path.size(), static_cast<size_t>(PATH_MAX));
    for (int run = 1; run <= 2; ++run) {
        const ProgramRun ended = runMirador({"--system", system, "--out", path, "BY", "FOO"});
        EXPECT_EQ(ended.exitStatus, 2);  // the command error
        EXPECT_EQ(ended.err, "");
    }
    const int fd = ::openat(deepest, lastName.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    char buffer[100] = {};
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    ASSERT_GE(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), "Illegal Command\nIllegal Command\n");

    // The same length through a directory that does not exist.
    std::string missing = path;
    missing.replace(dir.size() + 1, 1, "X");
    const ProgramRun refused = runMirador({"--system", system, "--out", missing});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err,
              "Can't open OUT file\nmirador: OUT file " + quotedName(missing) + ": No such file or directory\n");
}

TEST_F(OutNames, TheSystemFileItselfIsRefusedBeforeAnythingIsWritten) {
    ::symlink(system.c_str(), (dir + "/link.sys").c_str());
    for (const std::string &out : {system, dir + "/link.sys", dir + "/../" +
                                   std::filesystem::path(dir).filename().string() + "/node.sys"}) {
        SCOPED_TRACE(out);
        const ProgramRun run = runMirador({"--system", system, "--out", out, "BY", "PROCNAME"});
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.err, "mirador: OUT file " + quotedName(out) + ": it is the system file itself\n");
        EXPECT_EQ(readFile(system), SYSTEM);
    }
    // As standard output, appended to by the shell.
    const int appended = ::open(system.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(appended, 0);
    const ProgramRun standard = runMiradorTo({{"--system", system}}, appended);
    ::close(appended);
    EXPECT_EQ(standard.exitStatus, 2);
    EXPECT_EQ(standard.err, "mirador: OUT file standard output: it is the system file itself\n");
    EXPECT_EQ(readFile(system), SYSTEM);

    // A copy is another file.
    writeFile(dir + "/copy.sys", SYSTEM);
    EXPECT_EQ(runMirador({"--system", system, "--out", dir + "/copy.sys"}).exitStatus, 0);
}

// A message about an OUT name shows a short, printable piece of it: a name
// given by someone else must not retitle or clear the user's terminal, and a
// 120 KB name must not come back as a 120 KB message: its start and its
// last 111 bytes.
TEST_F(OutNames, AMessageQuotesTheNameShortAndPrintable) {
    const std::string hostile = "nodir\x1b]0;X\a\x1b[2J/r";
    const std::string huge = "nodir/" + std::string(120'000, 'a');
    const std::string full = dir + "/\x1b[2J\a";  // a link to a device that is always full
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    const std::string itself = dir + "/\x1b]0;X\a.sys";
    ASSERT_EQ(::symlink(system.c_str(), itself.c_str()), 0);
    const struct {
        std::string out;
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {hostile, {}, "Can't open OUT file\nmirador: OUT file nodir?]0;X??[2J/r: No such file or directory\n"},
        {huge, {}, "Can't open OUT file\nmirador: OUT file nodir/..." + std::string(111, 'a') +
                       ": No such file or directory\n"},
        {full, {}, "mirador: OUT file " + dir + "/?[2J?: No space left on device\n"},
        {itself, {"--system", system}, "mirador: OUT file " + dir + "/?]0;X?.sys: it is the system file itself\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(quotedName(c.out));
        std::vector<std::string> words = c.options;
        words.insert(words.end(), {"--out", c.out});
        const ProgramRun run = runMirador(Launch(words));
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_EQ(run.err, c.err);
    }
}

// A long file name in a message keeps its end, which tells which file is
// meant: its first folder, "...", and at most 120 bytes in all, the end
// from a slash; a byte outside printable ASCII is '?'.
TEST_F(OutNames, AMessageKeepsTheEndOfALongFileName) {
    // dir is /tmp/mirador-test-XXXXXX: the message keeps "/tmp/".
    const std::string deep = dir + "/" + std::string(200, 'x') + "/hosts/web-prod-17";
    std::filesystem::create_directories(deep);
    writeFile(deep + "/2027-01-02.sys", "node ALPHA\n");
    writeFile(deep + "/\x1b[2J.sys", "node ALPHA\n");
    const std::string shown = "/tmp/.../hosts/web-prod-17/";
    const struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"--system", deep + "/2027-01-02.sys"},
         "mirador: " + shown + "2027-01-02.sys:1: bad node name 'ALPHA': a backslash and 1 to 7 "
                               "letters or digits\n"},
        {{"--system", deep + "/\x1b[2J.sys"},
         "mirador: " + shown + "?[2J.sys:1: bad node name 'ALPHA': a backslash and 1 to 7 "
                               "letters or digits\n"},
        {{"--system", deep + "/none.sys"},
         "mirador: " + shown + "none.sys: cannot open: No such file or directory\n"},
        {{"--out", deep + "/none/r.txt"},
         "Can't open OUT file\nmirador: OUT file " + shown + "none/r.txt: No such file or directory\n"},
        {{"--record", deep + "/none/r.sys", "BY", "PROCNAME"},
         "mirador: --record " + shown + "none/r.sys: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(quotedName(c.words[1]));
        const ProgramRun run = runMirador(Launch(c.words));
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_EQ(run.err, c.err);
        const size_t name = run.err.find(shown);
        ASSERT_NE(name, std::string::npos);
        EXPECT_LE(run.err.find_first_of(":", name) - name, 120u);
    }
}

}  // namespace
