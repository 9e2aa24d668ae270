// Recordings that a disk, a power cut or a hand damaged, through the real
// binary on the simulated system: a header statement that cannot be read
// is named by its line, and neither a replay nor a recorder that would go
// on in the file reads it for ever.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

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
