// The snapshot read from a directory of made-up process files: stat lines
// and links whose every field the test chooses.
#include "platform/host/process_snapshot.h"

#include "../support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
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
