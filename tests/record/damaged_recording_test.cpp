// Recordings that a disk, a power cut or a hand damaged, through the real
// binary on the simulated system: a header statement that cannot be read
// is named by its line, and neither a replay nor a recorder that would go
// on in the file reads it for ever; a block that cannot be read ends a
// replay, run through or stepped, after every interval before it.
#include "recorded_runs.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

using recorded_runs::concat;

// Passes every 10 seconds from 23:59:20 until the Break at 75 seconds: 8
// passes, with processes that come and go.
constexpr std::string_view NODE = R"(node \NIGHT
clock "2026-03-28 23:59:20" +01:00
break 75
process cpu=0 pin=5 name=$BURN program=\NIGHT.$SYSTEM.SYS.BURN busy=99.5 cputime=100
process cpu=0 pin=7 name=$IDLE cputime=3
process cpu=1 pin=9 name="$COME" busy=50 from=12 until=43
process cpu=3 pin=30 name=$LATE busy=12.3456 from=51
)";

const std::vector<std::string> JSON = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};

struct Fixture {
    std::string dir = temporaryDirectory();
    std::string node = dir + "/node.sys";
    std::string recording = dir + "/r.sys";
    std::string file;   // the recording, whole
    std::string lines;  // its replay's JSON lines
    Fixture() {
        writeFile(node, NODE);
        lines = run(concat({"--system", node, "--record", recording}, JSON)).out;
        file = readFile(recording);
    }
    ProgramRun run(const std::vector<std::string> &words) const { return runMirador(Launch(words)); }
};

std::string withLine(const std::string &file, const std::string &line, const std::string &replacement) {
    std::string text = file;
    const size_t at = text.find("\n" + line + "\n");
    if (at == std::string::npos) ADD_FAILURE() << "no line " << line;
    else text.replace(at + 1, line.size(), replacement);
    return text;
}

// The block that begins with "pass K " with its line that begins with
// line changed to replacement, and its end line made to match again (so
// that only what it says is wrong), or left as it was.
std::string withBlockLine(const std::string &file, int k, const std::string &line,
                          const std::string &replacement, bool resealed) {
    const size_t start = file.find("\npass " + std::to_string(k) + " ") + 1;
    const size_t endLine = file.find("\nend ", start) + 1;
    const size_t at = file.find("\n" + line, start) + 1;
    if (start == 0 || at == 0 || at > endLine) {
        ADD_FAILURE() << "no line " << line << " in pass " << k;
        return file;
    }
    std::string block = file.substr(start, endLine - start);
    block.replace(at - start, file.find('\n', at) - at, replacement);
    std::string end = file.substr(endLine, file.find('\n', endLine) + 1 - endLine);
    if (resealed) {
        uint32_t sum = 2166136261u;  // FNV-1a, as the end line carries it
        for (const char c : block) sum = (sum ^ static_cast<uint8_t>(c)) * 16777619u;
        char text[64];
        std::snprintf(text, sizeof text, "end %d %zu %08x\n", k, block.size(), sum);
        end = text;
    }
    return file.substr(0, start) + block + end + file.substr(file.find('\n', endLine) + 1);
}

std::string firstLines(const std::string &text, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// Pass 3 of the recording cannot be read; every interval before it is shown,
// and the replay ends there as at a torn tail, whatever cycle it replays.
TEST(DamagedRecording, AReplayStopsAtTheFirstBlockItCannotRead) {
    const Fixture f;
    const struct {
        const char *what;
        std::string text;
    } damages[] = {
        {"a byte changed", withBlockLine(f.file, 3, "r 1 ", "r 1 129.86 0", false)},
        {"a number that is none", withBlockLine(f.file, 3, "r 1 ", "r 1 12x.85 0", true)},
        {"a process that is not there", withBlockLine(f.file, 3, "r 1 ", "r 99 129.85 0", true)},
        {"an unknown statement", withBlockLine(f.file, 3, "r 1 ", "q 1 129.85 0", true)},
        {"its end line lost", [&] {
             const size_t end = f.file.find("\nend 3 ") + 1;
             return f.file.substr(0, end) + f.file.substr(f.file.find('\n', end) + 1);
         }()},
    };
    const std::string damaged = f.dir + "/damaged.sys";
    const size_t passStart = f.file.find("\npass 3 ") + 1;
    for (const auto &d : damages) {
        SCOPED_TRACE(d.what);
        writeFile(damaged, d.text);
        for (const auto &[cycle, shown] : {std::pair{"10", 2}, std::pair{"20", 1}}) {
            SCOPED_TRACE(cycle);
            const std::vector<std::string> words = {"--format", "json", "BY", "CPUBUSY", "CYCLE", cycle};
            Launch launch(concat({"--system", damaged}, words));
            launch.fileSizeLimit = 1 << 20;  // a replay that went round and round would stop here
            const ProgramRun replay = runMirador(launch);
            EXPECT_EQ(replay.exitStatus, 0) << replay.err;
            // The intervals to pass 1 and 2 at 10 s, the one to pass 2 at 20 s.
            const std::string whole = f.run(concat({"--system", f.recording}, words)).out;
            EXPECT_EQ(replay.out, firstLines(whole, shown));
            EXPECT_NE(replay.err.find("damaged.sys: the replay stops after pass 2 (2026-03-28 23:59:40): "
                                      "pass 3 cannot be read: at byte "),
                      std::string::npos)
                << replay.err;
            if (std::string(d.what) == "a byte changed") {
                EXPECT_NE(replay.err.find("at byte " + std::to_string(passStart) + ": "), std::string::npos)
                    << replay.err;
            }
        }
    }
}

// Stepped on a terminal, the interval that cannot be read is said on the
// footer, and the keys go on to work within the intervals before it.
TEST(DamagedRecording, ASteppedReplaySaysSoOnItsFooterAndTakesKeysAgain) {
    const Fixture f;
    const std::string damaged = f.dir + "/damaged.sys";
    writeFile(damaged, withBlockLine(f.file, 3, "r 1 ", "r 1 129.86 0", false));
    Launch launch({"--system", damaged, "BY", "CPUBUSY", "CYCLE", "10"});
    launch.terminalColumns = 200;  // the footer's note, whole
    TerminalRun terminal(launch);
    ASSERT_TRUE(terminal.waitFor("23:59:30  1/7", 1, 60));
    terminal.type(' ');
    ASSERT_TRUE(terminal.waitFor("23:59:40  2/7", 1, 60));
    terminal.type(' ');
    ASSERT_TRUE(terminal.waitFor("pass 3 cannot be read: at byte ", 1, 60)) << terminal.received();
    terminal.type('k');
    ASSERT_TRUE(terminal.waitFor("23:59:30  1/2", 1, 60)) << terminal.received();
    terminal.type('q');
    const ProgramRun ended = terminal.finish(30);
    EXPECT_EQ(ended.exitStatus, 0);
    EXPECT_NE(ended.err.find("damaged.sys: the replay stops after pass 2 (2026-03-28 23:59:40): pass 3 "
                             "cannot be read: at byte "),
              std::string::npos)
        << ended.err;
}

// A recorder does not go on after a damaged block that whole blocks
// follow: cutting the file there would lose them, appending would leave the
// replay stopping before the new ones.
TEST(DamagedRecording, ARestartRefusesAFileWithDamageBeforeWholeBlocks) {
    const Fixture f;
    const std::string damaged = f.dir + "/damaged.sys";
    const std::string text = withBlockLine(f.file, 3, "r 1 ", "r 1 129.86 0", false);
    writeFile(damaged, text);
    const ProgramRun restart = f.run(concat({"--system", f.node, "--record", damaged}, JSON));
    EXPECT_EQ(restart.exitStatus, 2);
    EXPECT_EQ(restart.out, "");
    EXPECT_NE(restart.err.find("its block at byte " + std::to_string(f.file.find("\npass 3 ") + 1) +
                               " cannot be read"),
              std::string::npos)
        << restart.err;
    EXPECT_EQ(readFile(damaged), text);
    // --force replaces it.
    EXPECT_EQ(f.run(concat({"--system", f.node, "--record", damaged, "--force"}, JSON)).exitStatus, 0);
    EXPECT_EQ(f.run(concat({"--system", damaged}, JSON)).out, f.lines);
}

TEST(DamagedRecording, AHeaderStatementThatCannotBeReadIsNamedByItsLine) {
    const Fixture f;
    const size_t intervalLine = static_cast<size_t>(
        std::count(f.file.begin(), f.file.begin() + static_cast<long>(f.file.find("\ninterval ")), '\n') + 2);
    const size_t nodeLine = static_cast<size_t>(
        std::count(f.file.begin(), f.file.begin() + static_cast<long>(f.file.find("\nnode ")), '\n') + 2);
    const size_t osLine = nodeLine + 1;
    const struct {
        const char *line;
        std::string replacement;
        size_t lineNumber;
    } cases[] = {
        {"interval 10", "interval x", intervalLine},
        {"interval 10", "interval 10.", intervalLine},
        {"interval 10", "interval 1.2345678", intervalLine},
        {"interval 10", "interval 0", intervalLine},
        {"interval 10", "interval -10", intervalLine},
        {"interval 10", "interval 10 10", intervalLine},
        {"interval 10", "interval", intervalLine},
        {"interval 10", "interval 99999999999999999999", intervalLine},
        {"interval 10", "interval 10\ninterval 10", intervalLine + 1},
        {"node \\NIGHT", "node", nodeLine},
        {"node \\NIGHT", "node \\NIGHT \\DAY", nodeLine},
        {"node \\NIGHT", "node \\NIGHT\nnode \\NIGHT", nodeLine + 1},
        {"os L 1", "os x", osLine},
        {"os L 1", "os L 1\nprocessors x", osLine + 1},
        {"os L 1", "os L 1\ncapacity -1", osLine + 1},
        {"os L 1", "os L 1\nlayout sideways", osLine + 1},
        {"os L 1", "os L 1\nterminal", osLine + 1},
        {"os L 1", "os L 1\nclock x", osLine + 1},
        {"os L 1", "os L 1\nbogus 1", osLine + 1},
    };
    const std::string damaged = f.dir + "/damaged.sys";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.replacement);
        const std::string text = withLine(f.file, c.line, c.replacement);
        const std::string named = "damaged.sys:" + std::to_string(c.lineNumber) + ": ";
        writeFile(damaged, text);
        const ProgramRun replay = f.run(concat({"--system", damaged}, JSON));
        EXPECT_TRUE(replay.ended);
        EXPECT_EQ(replay.exitStatus, 2);
        EXPECT_EQ(replay.out, "");
        EXPECT_NE(replay.err.find(named), std::string::npos) << replay.err;
        // A recorder of the same node asked to go on in it refuses it, and
        // leaves it as it was.
        const ProgramRun restart = f.run(concat({"--system", f.node, "--record", damaged}, JSON));
        EXPECT_TRUE(restart.ended);
        EXPECT_EQ(restart.exitStatus, 2);
        EXPECT_EQ(restart.out, "");
        EXPECT_NE(restart.err.find(named), std::string::npos) << restart.err;
        EXPECT_EQ(readFile(damaged), text);
    }
}

}  // namespace
