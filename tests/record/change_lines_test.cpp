// A known process that only moved to another processor or took another name
// (a migration, a workqueue worker's next work) is written as a short line,
// where the file's version has it, and replays exactly as the whole line of
// an earlier version does.
#include "platform/common/calendar.h"
#include "platform/record/interval_recorder.h"
#include "platform/record/recording_reader.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ProcessFacts;
using platform::record::IntervalRecorder;
using platform::record::RecordingReader;

// What one pass sees of one process; cpuTime is in microseconds, so 1'805'000 is written as 1.805.
struct Seen {
    int16_t cpu;
    int32_t pin;
    const char *name;
    int64_t cpuTime;
};

// The handle comes from the pin and the creation time is constant, so a pin keeps the same
// identity in every pass while its processor, name and CPU time change. A creation time that
// varied by pass would make it look like a different process.
ProcessFacts factsOf(const Seen &seen, int64_t readAt) {
    ProcessFacts facts;
    facts.pin = seen.pin;
    facts.priority = facts.initialPriority = 150;
    facts.cpuTime = seen.cpuTime;
    facts.cpuTimeReadAt = readAt;
    facts.creationTime = platform::julianFromCivil(2027, 1, 2, 12, 0, 0);
    facts.handle.words[0] = static_cast<uint16_t>(seen.pin);
    facts.processName.assign(seen.name);
    facts.programFile.assign("[kernel]");
    facts.ownerName.assign("root");
    return facts;
}

// Three passes: a worker that migrates and renames, one that only migrates
// while it runs, one that neither does.
const std::vector<std::vector<Seen>> PASSES = {
    {{0, 7, "kworker/0:1-events", 100}, {1, 9, "burner", 5'000}, {2, 11, "idle", 0}},
    {{3, 7, "kworker/0:1-mm_percpu_wq", 100}, {1, 9, "burner", 905'000}, {2, 11, "idle", 0}},
    {{3, 7, "kworker/0:1-mm_percpu_wq", 150}, {4, 9, "burner", 1'805'000}, {2, 11, "idle", 0}},
};

// Builds a whole recording in memory: the header, then one block for each pass. Both forms get the
// same facts and times, so they differ only in the version number and in how changes are written.
std::string recordingOf(int version, bool changeLines) {
    std::string text = "recording " + std::to_string(version) + "\nnode \\MOVES\ninterval 1\n";
    IntervalRecorder recorder;
    const int64_t start = platform::julianFromCivil(2027, 1, 3, 0, 0, 0);
    for (size_t k = 0; k < PASSES.size(); ++k) {
        recorder.beginPass();
        for (const Seen &seen : PASSES[k])
            recorder.add(seen.cpu, factsOf(seen, 1'000'000 * static_cast<int64_t>(k) + seen.pin),
                         [](int64_t) { return int64_t{0}; });
        // Only the first block is a snapshot, and it has no earlier one to point to, hence -1.
        // Later blocks carry the offset of the first "snapshot" in the text, which must therefore
        // not occur in the header.
        IntervalRecorder::Slot slot;
        slot.number = static_cast<int64_t>(k);
        slot.snapshot = k == 0;
        slot.snapshotAt = k == 0 ? -1 : static_cast<int64_t>(text.find("snapshot"));
        slot.changeLines = changeLines;
        recorder.writeBlock(text, slot, start + static_cast<int64_t>(k) * 1'000'000, 0,
                            [](int32_t) { return std::string_view(); });
        // Called after each writeBlock and before the next beginPass, so the recorder knows the
        // block was written before it compares the next pass.
        recorder.blockWritten();
    }
    return text;
}

TEST(ChangeLines, AMoveOrANewNameAloneIsAShortLineThatReplaysAsTheWholeOne) {
    const std::string dir = temporaryDirectory();
    const std::string whole = recordingOf(1, false), shorter = recordingOf(2, true);
    // The earlier version writes every change whole; the later one the
    // change and the reading alone, and nothing for the idle process.
    EXPECT_NE(whole.find("\np 1 cpu=3 pin=7 name=kworker/0:1-mm_percpu_wq "), std::string::npos) << whole;
    EXPECT_EQ(whole.find("\nc "), std::string::npos) << whole;
    // The number after c is the process's place in the pass, counted from 1, and matches the p
    // line of the whole form. The pin is left out, as it did not change.
    EXPECT_NE(shorter.find("\nc 1 cpu=3 name=kworker/0:1-mm_percpu_wq cputime=0.0001 read="),
              std::string::npos) << shorter;
    EXPECT_NE(shorter.find("\nc 2 cpu=4 cputime=1.805 read="), std::string::npos) << shorter;
    // The search starts at the first "pass" block because the snapshot before it does list the
    // third process.
    EXPECT_EQ(shorter.find("\np 3 ", shorter.find("\npass ")), std::string::npos) << shorter;
    EXPECT_LT(shorter.size(), whole.size());

    // Index 0 holds the passes replayed from the whole form, index 1 those from the short form.
    std::vector<std::vector<platform::record::ReplayedProcess>> replayed[2];
    const std::string texts[2] = {whole, shorter};
    for (int form = 0; form < 2; ++form) {
        const std::string path = dir + "/moves" + std::to_string(form) + ".sys";
        writeFile(path, texts[form]);
        RecordingReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(platform::record::OpenedFile(path), error)) << error;
        for (int64_t k = 0; k < static_cast<int64_t>(PASSES.size()); ++k) {
            // The reader moves one pass at a time, first() and then next(), and processes() gives
            // the pass it stands on. Each result is stored before the reader moves on.
            ASSERT_TRUE(k == 0 ? reader.first() : reader.next()) << reader.error();
            replayed[form].push_back(reader.processes());
        }
    }
    for (size_t k = 0; k < PASSES.size(); ++k) {
        SCOPED_TRACE("pass " + std::to_string(k));
        // The sizes are asserted before the loop indexes both replays by position; a missing
        // process would otherwise be read past the end.
        ASSERT_EQ(replayed[0][k].size(), PASSES[k].size());
        ASSERT_EQ(replayed[1][k].size(), PASSES[k].size());
        for (size_t i = 0; i < PASSES[k].size(); ++i) {
            const auto &a = replayed[0][k][i].process, &b = replayed[1][k][i].process;
            EXPECT_EQ(b.cpu, a.cpu);
            EXPECT_EQ(b.pin, a.pin);
            // The names are compared by their stored length, not as zero-terminated strings.
            EXPECT_EQ(std::string(b.name.bytes, static_cast<size_t>(b.name.length)),
                      std::string(a.name.bytes, static_cast<size_t>(a.name.length)));
            EXPECT_EQ(b.cpuTime, a.cpuTime);
            // The reading time has to survive as well: the burner in the second pass was read at
            // 1'000'009, and both forms must replay the same value.
            EXPECT_EQ(b.readAt, a.readAt);
        }
    }
}

}  // namespace
