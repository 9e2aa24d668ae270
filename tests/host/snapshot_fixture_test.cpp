// The snapshot read from a directory of made-up process files: stat lines
// and links whose every field the test chooses.
#include "platform/host/process_snapshot.h"

#include "../support/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace {

using platform::host::ProcessSnapshot;
using platform::host::SnapshotEntry;

struct StatLine {
    int32_t pid;
    std::string command = "worker";
    char state = 'S';
    uint64_t flags = 0x400100;
    uint64_t userTicks = 5;
    uint64_t systemTicks = 3;
    int nice = 0;
    uint64_t startTicks = 1000;
    uint32_t processor = 0;
};

// Fields 1 to 52 as the kernel writes them.
std::string statText(const StatLine &line) {
    std::string text = std::to_string(line.pid) + " (" + line.command + ") " + line.state;
    for (int field = 4; field <= 52; ++field) {
        uint64_t value = 0;
        switch (field) {
            case 9: value = line.flags; break;
            case 14: value = line.userTicks; break;
            case 15: value = line.systemTicks; break;
            case 19: text += " " + std::to_string(line.nice); continue;
            case 20: value = 1; break;
            case 22: value = line.startTicks; break;
            case 39: value = line.processor; break;
            default: break;
        }
        text += " " + std::to_string(value);
    }
    return text + "\n";
}

// A directory laid out as /proc: one directory a process.
struct FakeProc {
    std::string root = temporaryDirectory();

    ~FakeProc() { std::filesystem::remove_all(root); }

    std::string add(const StatLine &line) {
        const std::string directory = root + "/" + std::to_string(line.pid);
        std::filesystem::create_directory(directory);
        writeFile(directory + "/stat", statText(line));
        return directory;
    }
};

int64_t microsOfTicks(uint64_t ticks) {
    return static_cast<int64_t>(ticks) * 1'000'000 / ::sysconf(_SC_CLK_TCK);
}

TEST(SnapshotFixture, EachProcessIsOnTheProcessorItLastRanOnBeyondSixteen) {
    FakeProc proc;
    proc.add({.pid = 101, .processor = 15});
    proc.add({.pid = 102, .processor = 16});
    proc.add({.pid = 103, .userTicks = 250, .systemTicks = 50, .processor = 63});
    proc.add({.pid = 104, .processor = 16});
    ProcessSnapshot snapshot(64, proc.root.c_str());
    ASSERT_EQ(snapshot.processors(), 64);
    snapshot.take();
    ASSERT_EQ(snapshot.size(), 4);

    const struct {
        int16_t cpu;
        std::vector<int32_t> pids;
    } expected[] = {{0, {}}, {15, {101}}, {16, {102, 104}}, {17, {}}, {47, {}}, {63, {103}}};
    for (const auto &e : expected) {
        SCOPED_TRACE(e.cpu);
        std::vector<int32_t> found;
        int32_t next = 0;
        for (int32_t pin = 0; pin != -1; pin = next) {
            const SnapshotEntry *entry = snapshot.find(e.cpu, pin, next);
            if (entry == nullptr) break;
            EXPECT_EQ(entry->cpu, e.cpu);
            found.push_back(entry->pid);
        }
        EXPECT_EQ(found, e.pids);
    }
    int32_t next = 0;
    EXPECT_EQ(snapshot.find(64, 0, next), nullptr);
    // PIDs that are not this machine's own are read from the stat line's ticks.
    EXPECT_EQ(snapshot.find(63, 0, next)->cpuTime, microsOfTicks(300));
}

std::string textOf(const platform::host::StoredText &text) {
    return std::string(text.bytes, static_cast<size_t>(text.length));
}

const SnapshotEntry *entryOf(const ProcessSnapshot &snapshot, int32_t pid) {
    for (int16_t cpu = 0; cpu < snapshot.processors(); ++cpu) {
        int32_t next = 0;
        const SnapshotEntry *entry = snapshot.find(cpu, pid, next);
        if (entry != nullptr && entry->pid == pid) return entry;
    }
    return nullptr;
}

constexpr uint64_t KERNEL_THREAD = 0x00208040;
using namespace std::string_literals;

// Where the executable's path cannot be read, what the kernel still tells.
TEST(SnapshotFixture, TheProgramFileOfProcessesThatHideTheirExecutable) {
    FakeProc proc;
    const struct {
        StatLine stat;
        const char *exe;         // the link's target; null: no link to read
        std::string cmdline;     // null: no such file
        const char *shown;
    } cases[] = {
        {{.pid = 2, .command = "kthreadd", .flags = KERNEL_THREAD}, nullptr, "", "[kernel]"},
        {{.pid = 3, .flags = KERNEL_THREAD}, "/usr/bin/x", "", "[kernel]"},
        {{.pid = 10}, "/usr/bin/worker", "/other\0"s, "/usr/bin/worker"},
        {{.pid = 11, .state = 'Z'}, nullptr, "", "<defunct>"},
        {{.pid = 12}, nullptr, "/usr/sbin/daemon\0--flag\0"s, "/usr/sbin/daemon"},
        {{.pid = 13}, nullptr, "postgres: writer process", "postgres:"},
        {{.pid = 14}, nullptr, "/opt/vendor/toolchain/bin/x86_64-linux-gnu-gcc\0-c\0"s,
         ".../bin/x86_64-linux-gnu-gcc"},
        {{.pid = 15}, nullptr, "", ""},
        {{.pid = 16}, nullptr, "\0"s, ""},
        {{.pid = 17}, nullptr, "sh\0"s, "sh"},
    };
    for (const auto &c : cases) {
        const std::string directory = proc.add(c.stat);
        if (c.exe != nullptr) std::filesystem::create_symlink(c.exe, directory + "/exe");
        writeFile(directory + "/cmdline", c.cmdline);
    }
    ProcessSnapshot snapshot(16, proc.root.c_str());
    ASSERT_TRUE(snapshot.take());
    ASSERT_EQ(snapshot.size(), static_cast<int32_t>(std::size(cases)));
    for (const auto &c : cases) {
        const SnapshotEntry *entry = entryOf(snapshot, c.stat.pid);
        ASSERT_NE(entry, nullptr) << c.stat.pid;
        EXPECT_EQ(textOf(entry->programFile), c.shown) << c.stat.pid;
    }

    // The program file is read once, when the process is new.
    writeFile(proc.root + "/12/cmdline", "/changed\0"s);
    ASSERT_TRUE(snapshot.take());
    EXPECT_EQ(snapshot.newInLastPass(), 0);
    EXPECT_EQ(textOf(entryOf(snapshot, 12)->programFile), "/usr/sbin/daemon");
}

// The owner is the process's effective user: that of its files, except for
// a process that may not be dumped, whose files are root's while its
// directory is still its user's. Whichever the walk asks first (the file,
// or after a process of root's the directory), each owner is the same.
TEST(SnapshotFixture, TheOwnerIsTheProcessesUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    FakeProc proc;
    constexpr uid_t NOBODY = 65534;
    enum Kind { PLAIN, UNDUMPABLE, KERNEL, ROOT };
    // In PID order: each kind after a user's process and after root's.
    const Kind kinds[] = {PLAIN, UNDUMPABLE, KERNEL, ROOT, PLAIN, ROOT, UNDUMPABLE, ROOT, ROOT};
    for (int k = 0; k < static_cast<int>(std::size(kinds)); ++k) {
        StatLine process{.pid = 20 + k};
        if (kinds[k] == KERNEL) process.flags = KERNEL_THREAD;
        const std::string directory = proc.add(process);
        if (kinds[k] == PLAIN || kinds[k] == UNDUMPABLE) {
            ASSERT_EQ(::chown(directory.c_str(), NOBODY, NOBODY), 0);
        }
        if (kinds[k] == PLAIN) {
            ASSERT_EQ(::chown((directory + "/stat").c_str(), NOBODY, NOBODY), 0);
        }
    }
    ProcessSnapshot snapshot(16, proc.root.c_str());
    ASSERT_TRUE(snapshot.take());
    const passwd *nobody = ::getpwuid(NOBODY);
    const std::string nobodyName = nobody != nullptr ? nobody->pw_name : "65534";
    for (int k = 0; k < static_cast<int>(std::size(kinds)); ++k) {
        SCOPED_TRACE("PID " + std::to_string(20 + k));
        const bool users = kinds[k] == PLAIN || kinds[k] == UNDUMPABLE;
        EXPECT_EQ(textOf(entryOf(snapshot, 20 + k)->ownerName), users ? nobodyName : "root");
    }
}

// A table that cannot be read at all says so, and why.
TEST(SnapshotFixture, ATableThatCannotBeReadIsNoEmptyTable) {
    FakeProc empty, withoutFiles;
    std::filesystem::create_directory(withoutFiles.root + "/30");
    const struct {
        std::string root;
        int error;
    } cases[] = {
        {empty.root, 0},  // /proc not mounted: an empty directory
        {empty.root + "/no-such-directory", ENOENT},
        {withoutFiles.root, ENOENT},  // a process directory without its files
    };
    for (const auto &c : cases) {
        // A snapshot is too big for the stack of a test several times over.
        const auto snapshot = std::make_unique<ProcessSnapshot>(16, c.root.c_str());
        EXPECT_FALSE(snapshot->take()) << c.root;
        EXPECT_EQ(snapshot->readError(), c.error) << c.root;
    }
}

TEST(SnapshotFixture, TheKernelsListOfPossibleProcessors) {
    const struct {
        const char *list;
        int32_t count;
    } cases[] = {{"0-14\n", 15}, {"0\n", 1}, {"0-3,8-11\n", 12}, {"0-63", 64},
                 {"0-8191\n", 8192}, {"", 0}, {"x\n", 0}, {"0-\n", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(platform::host::processorsInList(c.list), c.count) << c.list;
    EXPECT_GE(platform::host::possibleProcessors(), 1);
    EXPECT_GE(platform::host::possibleProcessors(), ::sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace
