// The recording of a cycle run through the real binary, on the simulated
// system: every interval replays byte for byte, a torn tail is passed over
// with a word, a file a day, a restart that goes on in its file, cut-outs,
// longer cycles over the recorded interval, a file that fills up.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent *e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Processes that come and go, one that starts before a change of the
// local offset, a terminal whose name holds a blank. Passes every 10
// seconds from 23:59:20 until the Break at 75 seconds: 8 passes, across
// midnight.
constexpr std::string_view NODE = R"(node \NIGHT
clock "2026-03-28 23:59:20" +01:00
terminal "my tty"
break 75
process cpu=0 pin=5 name=$BURN program=\NIGHT.$SYSTEM.SYS.BURN busy=99.5 cputime=100
process cpu=0 pin=7 name=$IDLE program=\NIGHT.$SYSTEM.SYS.IDLE cputime=3
process cpu=1 pin=9 name="$COME" busy=50 from=12 until=43
process cpu=2 pin=11 name=$OLD start="2026-01-01 10:00:00.25+00:00" busy=1.5 pri=120 pri2=140
process cpu=3 pin=30 name=$LATE busy=12.3456 from=51
)";

// A recorded JSON cycle of the simulated system ends at the file's Break,
// which for an OUT file that is no terminal has been the interrupt key's.
bool endedAtBreak(const ProgramRun &run) { return run.exitStatus == 0 || run.signal == SIGINT; }

// The text cycle on the file's terminal, whose Break the program owns:
// its stop is the program's own.
const std::vector<std::string> SCREENS = {"--out", "my tty", "BY", "CPUBUSY", "CYCLE", "10"};

struct Fixture {
    std::string dir = temporaryDirectory();
    std::string node = dir + "/node.sys";
    Fixture() { writeFile(node, NODE); }
    ProgramRun run(const std::vector<std::string> &words) const { return runMirador(Launch(words)); }
};

// The same command on the simulated system and on its recording.
TEST(FlightRecorder, EveryIntervalReplaysByteForByte) {
    const Fixture f;
    const std::vector<std::vector<std::string>> commands = {
        {"--out", "my tty", "BY", "CPUBUSY", "CYCLE", "10"},
        {"--out", "my tty", "BY", "CPUTIME", "CYCLE", "10"},
        {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"},
        {"--format", "json", "BY", "CPUTIME", "CYCLE", "10"},
        {"--out", "FILE", "BY", "CPUBUSY", "CYCLE", "10"},  // a file: each interval appended
    };
    for (std::vector<std::string> words : commands) {
        SCOPED_TRACE(::testing::PrintToString(words));
        const std::string recording = f.dir + "/r.sys";
        ::unlink(recording.c_str());
        for (std::string &word : words)
            if (word == "FILE") word = f.dir + "/out.txt";
        ::unlink((f.dir + "/out.txt").c_str());
        const ProgramRun recorded = f.run(concat({"--system", f.node, "--record", recording}, words));
        const std::string recordedFile = readFile(f.dir + "/out.txt");
        ::unlink((f.dir + "/out.txt").c_str());
        const ProgramRun replayed = f.run(concat({"--system", recording}, words));
        ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
        EXPECT_EQ(replayed.err, "");
        EXPECT_EQ(replayed.out, recorded.out);
        EXPECT_EQ(readFile(f.dir + "/out.txt"), recordedFile);
        EXPECT_FALSE(recorded.out.empty() && recordedFile.empty());
        // The terminal's name was carried quoted, and no host file took it.
        if (words[1] == "my tty") {
            EXPECT_NE(readFile(recording).find("\nterminal \"my tty\"\n"), std::string::npos);
        }
        EXPECT_EQ(::access((f.dir + "/my tty").c_str(), F_OK), -1);
    }
    // A one-shot run on that terminal names it too.
    ::unlink((f.dir + "/one.sys").c_str());
    const ProgramRun listed =
        f.run({"--system", f.node, "--record", f.dir + "/one.sys", "--out", "my tty", "BY", "PROCNAME"});
    EXPECT_NE(readFile(f.dir + "/one.sys").find("\nterminal \"my tty\"\n"), std::string::npos);
    EXPECT_EQ(f.run({"--system", f.dir + "/one.sys", "--out", "my tty", "BY", "PROCNAME"}).out,
              listed.out);
    // The start before the change keeps its own offset.
    const ProgramRun json = f.run({"--system", f.dir + "/r.sys", "--format", "json", "BY", "CPUTIME",
                                   "CYCLE", "10"});
    EXPECT_NE(json.out.find("\"start\":\"2026-01-01T10:00:00.250000+00:00\""), std::string::npos)
        << json.out;
}

TEST(FlightRecorder, IdleProcessesCostNothingPerInterval) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    writeFile(f.node, std::string(NODE) + "processes 3000 cpu=* pin=100 name=$I cputime=1\n");
    ASSERT_TRUE(endedAtBreak(f.run({"--system", f.node, "--record", recording, "--format", "json",
                                    "BY", "CPUBUSY", "CYCLE", "10"})));
    const std::string file = readFile(recording);
    const size_t second = file.find("\npass 1 ");
    const size_t third = file.find("\npass 2 ");
    ASSERT_NE(third, std::string::npos);
    // Two readings and a process that came: some hundred bytes, not 3000 lines.
    EXPECT_LT(third - second, 400u) << file.substr(second, third - second);
}

TEST(FlightRecorder, ATornTailIsPassedOverWithAWord) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const std::vector<std::string> words = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun whole = f.run(concat({"--system", f.node, "--record", recording}, words));
    const std::string file = readFile(recording);
    const size_t lastBlock = file.rfind("\npass ") + 1;
    const std::string lines = whole.out.substr(0, whole.out.rfind('\n', whole.out.size() - 2) + 1);
    // What a recorder killed while it wrote its last block leaves: that
    // block cut anywhere, or whole but for its end line or its checksum.
    const std::string endLine = file.substr(file.rfind("\nend ") + 1);
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"cut in a line", file.substr(0, lastBlock + 12)},
        {"cut after a line", file.substr(0, file.rfind("\nend ") + 1)},
        {"its end line cut", file.substr(0, file.size() - 3)},
        {"a byte changed", file.substr(0, file.size() - endLine.size() - 2) + "X\n" + endLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(f.dir + "/torn.sys", c.text);
        const ProgramRun replay = f.run(concat({"--system", f.dir + "/torn.sys"}, words));
        EXPECT_EQ(replay.exitStatus, 0);
        EXPECT_EQ(replay.out, lines);
        EXPECT_NE(replay.err.find("torn.sys: the replay stops after pass 6 (2026-03-29 00:00:20): "
                                  "the "),
                  std::string::npos)
            << replay.err;
        EXPECT_NE(replay.err.find(" bytes from byte " + std::to_string(lastBlock) +
                                  " are no whole block"),
                  std::string::npos)
            << replay.err;
    }
}

TEST(FlightRecorder, AFileADayEachReplaysAlone) {
    const Fixture f;
    const ProgramRun run = f.run({"--system", f.node, "--record", f.dir + "/%Y-%m-%d.%%.sys",
                                  "--format", "json", "BY", "CPUBUSY", "CYCLE", "10"});
    ASSERT_TRUE(endedAtBreak(run)) << run.err;
    ASSERT_EQ(entries(f.dir), (std::vector<std::string>{"2026-03-28.%.sys", "2026-03-29.%.sys",
                                                        "node.sys"}));
    // The run's lines: the first day's (passes at :20 :30 :40 :50, the first
    // with no line) and the second's.
    std::string lines;
    for (const char *day : {"2026-03-28.%.sys", "2026-03-29.%.sys"}) {
        SCOPED_TRACE(day);
        const std::string file = readFile(f.dir + "/" + day);
        EXPECT_TRUE(file.starts_with("recording 2\n"));
        EXPECT_NE(file.find("\nsnapshot 0 "), std::string::npos);
        const ProgramRun replay =
            f.run({"--system", f.dir + "/" + day, "--format", "json", "BY", "CPUBUSY", "CYCLE", "10"});
        EXPECT_EQ(replay.exitStatus, 0) << replay.err;
        lines += replay.out;
    }
    // The interval across midnight is the first day's: the second file
    // begins with a snapshot of the pass that ends it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 7);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7);
}

TEST(FlightRecorder, ARestartGoesOnInItsFileAfterAGap) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const std::vector<std::string> words = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun first = f.run(concat({"--system", f.node, "--record", recording}, words));
    // A later start of the same node, after a stop that tore a block.
    std::string file = readFile(recording);
    writeFile(recording, file + "pass 8 \"2026-03-29 00:00");
    std::string later(NODE);
    later.replace(later.find("23:59:20"), 8, "00:30:00");
    later.replace(later.find("2026-03-28"), 10, "2026-03-29");
    writeFile(f.node, later);
    const ProgramRun second = f.run(concat({"--system", f.node, "--record", recording}, words));
    ASSERT_TRUE(endedAtBreak(second)) << second.err;
    file = readFile(recording);
    EXPECT_NE(file.find("\nsnapshot 8 \"2026-03-29 00:30:00\" +01:00 base=0 gap\n"), std::string::npos)
        << file;
    EXPECT_EQ(file.find("pass 8 \"2026-03-29 00:00"), std::string::npos);  // taken back
    // The replay passes the gap as one: the time jumps, and the line of
    // the pass after it has no busy figure, since no interval ends there.
    const ProgramRun replay = f.run(concat({"--system", recording}, words));
    EXPECT_EQ(replay.exitStatus, 0) << replay.err;
    ASSERT_TRUE(replay.out.starts_with(first.out)) << replay.out;
    ASSERT_TRUE(replay.out.ends_with(second.out)) << replay.out;
    const std::string gapLine = replay.out.substr(
        first.out.size(), replay.out.size() - first.out.size() - second.out.size());
    EXPECT_EQ(std::count(gapLine.begin(), gapLine.end(), '\n'), 1) << gapLine;
    EXPECT_NE(gapLine.find("\"time\":\"2026-03-29T00:30:00.000000+01:00\""), std::string::npos) << gapLine;
    EXPECT_EQ(gapLine.find("\"busy\":"), std::string::npos) << gapLine;

    // Another node's recording, and a file that is none, are refused.
    std::string other = later;
    other.replace(other.find("\\NIGHT"), 6, "\\DAY");
    writeFile(f.node, other);
    writeFile(f.dir + "/plain.txt", "notes\n");
    for (const std::string &target : {recording, f.dir + "/plain.txt"}) {
        SCOPED_TRACE(target);
        const ProgramRun refused = f.run(concat({"--system", f.node, "--record", target}, words));
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("(--force replaces it)"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(readFile(f.dir + "/plain.txt"), "notes\n");
    const ProgramRun forced =
        f.run(concat({"--system", f.node, "--record", f.dir + "/plain.txt", "--force"}, SCREENS));
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_TRUE(readFile(f.dir + "/plain.txt").starts_with("recording 2\n"));
}

TEST(FlightRecorder, CutOutsAndLongerCyclesReplayTheSame) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const std::vector<std::string> json = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun whole = f.run(concat({"--system", f.node, "--record", recording}, json));
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = whole.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(whole.out.substr(at, end - at + 1));
    ASSERT_EQ(lines.size(), 7u);  // intervals ending 23:59:30 .. 00:00:30

    // --from and --until, in each form; the cut-out replays the same.
    const struct {
        std::string from, until;
        size_t first, count;
    } ranges[] = {
        {"23:59:40", "00:00:10", 2, 3},
        {"2026-03-28 23:59:35", "2026-03-29 00:00:10", 1, 4},  // from the interval that holds it
        {"00:00", "", 4, 3},
        {"", "23:59:50:", 0, 0},
    };
    for (const auto &r : ranges) {
        SCOPED_TRACE(r.from + " .. " + r.until);
        std::vector<std::string> options = {"--system", recording};
        if (!r.from.empty()) options = concat(options, {"--from", r.from});
        if (!r.until.empty()) options = concat(options, {"--until", r.until});
        ::unlink((f.dir + "/cut.sys").c_str());
        const ProgramRun cut = f.run(concat(concat(options, {"--record", f.dir + "/cut.sys"}), json));
        if (r.count == 0) {  // a time of none of the forms
            EXPECT_EQ(cut.exitStatus, 2);
            EXPECT_NE(cut.err.find("the forms are hh:mm, hh:mm:ss"), std::string::npos) << cut.err;
            continue;
        }
        ASSERT_EQ(cut.exitStatus, 0) << cut.err;
        std::string expected;
        for (size_t i = r.first; i < r.first + r.count; ++i) expected += lines[i];
        EXPECT_EQ(cut.out, expected);
        EXPECT_EQ(f.run(concat({"--system", f.dir + "/cut.sys"}, json)).out, expected);
    }

    // A measurement from a time: the recorded interval that holds it.
    const ProgramRun measured =
        f.run({"--system", recording, "--from", "23:59:41", "--format", "json", "BY", "CPUBUSY"});
    EXPECT_NE(measured.out.find("\"busy\":50.00"), std::string::npos) << measured.out;
    EXPECT_NE(measured.out.find("23:59:50.000000+01:00\""), std::string::npos) << measured.out;

    // Twice the interval: the readings add up; another cycle is refused.
    const ProgramRun doubled =
        f.run({"--system", recording, "--format", "json", "BY", "CPUBUSY", "CYCLE", "20"});
    EXPECT_EQ(doubled.exitStatus, 0) << doubled.err;
    EXPECT_EQ(std::count(doubled.out.begin(), doubled.out.end(), '\n'), 3);
    EXPECT_NE(doubled.out.find("\"name\":\"$BURN\",\"program\":\"\\\\NIGHT.$SYSTEM.SYS.BURN\""),
              std::string::npos);
    EXPECT_NE(doubled.out.find("\"busy\":99.50"), std::string::npos) << doubled.out;
    EXPECT_NE(doubled.out.find("\"busy\":50.00"), std::string::npos) << doubled.out;
    const ProgramRun odd =
        f.run({"--system", recording, "--format", "json", "BY", "CPUBUSY", "CYCLE", "15"});
    EXPECT_EQ(odd.exitStatus, 2);
    EXPECT_EQ(odd.out, "");
    EXPECT_NE(odd.err.find("recorded every 10 seconds: a cycle of 15 seconds is no multiple of it"),
              std::string::npos)
        << odd.err;
}

TEST(FlightRecorder, ABlockThatCannotBeWrittenWholeIsTakenBack) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    const ProgramRun whole = f.run(concat({"--system", f.node, "--record", recording}, SCREENS));
    const size_t size = readFile(recording).size();
    ::unlink(recording.c_str());
    // Room for the header and some blocks only.
    Launch limited(concat({"--system", f.node, "--record", recording}, SCREENS));
    limited.fileSizeLimit = size - 150;
    const ProgramRun run = runMirador(limited);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, whole.out);  // the run went on
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("mirador: --record " + recording + ": File too large"), std::string::npos)
        << run.err;
    const std::string file = readFile(recording);
    EXPECT_TRUE(file.ends_with("\n") && file.substr(file.rfind('\n', file.size() - 2)).starts_with("\nend "))
        << file;
    const ProgramRun replay = f.run(concat({"--system", recording}, SCREENS));
    EXPECT_EQ(replay.exitStatus, 0);
    EXPECT_EQ(replay.err, "");
    // Every screen up to the first one that could not be kept.
    const size_t kept = replay.out.rfind("\x1bH");
    EXPECT_EQ(replay.out.substr(0, kept), whole.out.substr(0, kept));
}

// A recording long enough to hold snapshots along the way: a replay from
// any time shows what the replay from the start shows there.
TEST(FlightRecorder, AnyPassOfALongRecordingIsReachedAsAWholeReplayReachesIt) {
    const std::string dir = temporaryDirectory();
    writeFile(dir + "/long.sys", R"(node \LONG
clock "2026-12-24 00:00:00" +00:00
break 3000.5
process cpu=0 pin=1 name=$A busy=33.3333
process cpu=1 pin=2 name=$B busy=0.7 cputime=5
processes 200 cpu=* pin=10 name=$IDLE cputime=1
processes 40 cpu=* pin=100 name=$SOME busy=2.5 from=700.5 until=2100.25
)");
    const std::vector<std::string> json = {"--format", "json", "BY", "CPUBUSY", "CYCLE", "1"};
    runMirador(Launch(concat({"--system", dir + "/long.sys", "--record", dir + "/r.sys"}, json)));
    const std::string file = readFile(dir + "/r.sys");
    EXPECT_GE(occurrences(file, "\nsnapshot "), 4u);
    const ProgramRun whole = runMirador(Launch(concat({"--system", dir + "/r.sys"}, json)));
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = whole.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(whole.out.substr(at, end - at + 1));
    ASSERT_EQ(lines.size(), 3000u);
    // From second t, the intervals that end at t + 1, t + 2 and t + 3.
    for (int t : {1, 299, 700, 1234, 2100, 2996}) {
        SCOPED_TRACE(t);
        char from[16], until[16];
        std::snprintf(from, sizeof from, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        std::snprintf(until, sizeof until, "%02d:%02d:%02d", (t + 3) / 3600, (t + 3) / 60 % 60,
                      (t + 3) % 60);
        const ProgramRun part = runMirador(
            Launch(concat({"--system", dir + "/r.sys", "--from", from, "--until", until}, json)));
        EXPECT_EQ(part.exitStatus, 0) << part.err;
        EXPECT_EQ(part.out, lines[t] + lines[t + 1] + lines[t + 2]);
    }
}

// The replay is of the recorded node as it was: a node that holds more than
// the default 9000 processes, with the host's columns.
TEST(FlightRecorder, TheNodesCapacityAndColumnsReplayToo) {
    const Fixture f;
    writeFile(f.node,
              "layout host\ncapacity 20000\nbreak 25\n"
              "processes 9500 cpu=* pin=1 name=idle_worker_0_ program=/usr/bin/idle\n"
              "process cpu=0 pin=4194304 name=kworker/u32:10x program=/usr/bin/burn busy=99.5\n");
    const std::string recording = f.dir + "/r.sys";
    const std::string out = f.dir + "/out.txt";
    const std::vector<std::string> words = {"--out", out, "BY", "CPUBUSY", "CYCLE", "10"};
    const ProgramRun recorded = f.run(concat({"--system", f.node, "--record", recording}, words));
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    const std::string recordedText = readFile(out);
    ::unlink(out.c_str());
    EXPECT_NE(recordedText.find("\n  0,4194304 kworker/u32:10x 00:00:"), std::string::npos)
        << recordedText;
    const ProgramRun replayed = f.run(concat({"--system", recording}, words));
    ASSERT_EQ(replayed.exitStatus, 0) << replayed.err;
    EXPECT_EQ(replayed.err, "");
    EXPECT_EQ(readFile(out), recordedText);
}

// What a replay refuses before it shows anything: a later format, and
// --from or --until with a file that is no recording.
TEST(FlightRecorder, ALaterFormatAndARangeOfAPlainFileAreRefused) {
    const Fixture f;
    const std::string recording = f.dir + "/r.sys";
    f.run(concat({"--system", f.node, "--record", recording}, SCREENS));
    std::string later = readFile(recording);
    later.replace(0, std::string("recording 2").size(), "recording 3");
    writeFile(f.dir + "/later.sys", later);
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--system", f.dir + "/later.sys"},
         "later.sys: a recording of format 3, which this program (format 2) does not read"},
        {{"--system", f.node, "--from", "00:00"}, "no recording: --from and --until are for"},
        {{"--from", "00:00"}, "--from and --until are for the replay of a recording"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramRun run = f.run(concat(c.options, {"BY", "CPUBUSY"}));
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
