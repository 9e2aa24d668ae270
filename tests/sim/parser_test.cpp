// Reading system files: what is refused, and how, and what is read.
#include "platform/common/calendar.h"
#include "platform/sim/sim_file_parser.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace platform;
using namespace simtest;

namespace {

std::string refusal(const std::string &text) {
    sim::SystemModel model;
    std::string error;
    if (sim::parseSystemText(text, "sys.txt", model, error)) return "accepted";
    return error;
}

struct BadFile {
    const char *text;
    const char *error;
};

const BadFile BAD_FILES[] = {
    // The line counts every line, comments and blank ones included.
    {"# a comment\n\n   # another\nnodes \\A\n", "sys.txt:4: unknown keyword 'nodes'"},
    // A recording's own statements are its header's alone.
    {"recording 2\nnode \\A\n", "sys.txt:1: unknown keyword 'recording'"},
    {"node \\A\ninterval 10\n", "sys.txt:2: unknown keyword 'interval'"},
    {"process cpu=0 pin=1 cpux=3\n", "sys.txt:1: unknown field 'cpux'"},
    {"process cpu=0 name=$A\n", "sys.txt:1: missing field 'pin'"},
    {"process pin=0\n", "sys.txt:1: missing field 'cpu'"},
    {"result cpu=0\n", "sys.txt:1: missing field 'code'"},
    {"process cpu=0 pin=1 pin=2\n", "sys.txt:1: field 'pin' is given twice"},
    {"process cpu=0 pin=1 busy\n", "sys.txt:1: 'busy' is not a field (key=value)"},
    {"process cpu=x pin=1\n", "sys.txt:1: bad cpu 'x': not a whole number"},
    {"process cpu=16 pin=1\n", "sys.txt:1: bad cpu '16': out of range 0..15"},
    {"process cpu=* pin=1\n", "sys.txt:1: bad cpu '*': not a whole number"},
    {"process cpu=0 pin=4194305\n", "sys.txt:1: bad pin '4194305': out of range 0..4194304"},
    {"process cpu=0 pin=-1\n", "sys.txt:1: bad pin '-1': out of range 0..4194304"},
    {"process cpu=0 pin=1 pri=256\n", "sys.txt:1: bad pri '256': out of range 0..255"},
    {"process cpu=0 pin=1 pri2=1.5\n", "sys.txt:1: bad pri2 '1.5': not a whole number"},
    {"process cpu=0 pin=1 cputime=1.1234567\n",
     "sys.txt:1: bad cputime '1.1234567': more than 6 decimals"},
    {"process cpu=0 pin=1 busy=12.34567\n", "sys.txt:1: bad busy '12.34567': more than 4 decimals"},
    {"process cpu=0 pin=1 busy=-5\n", "sys.txt:1: bad busy '-5': not a number"},
    {"process cpu=0 pin=1 from=5.\n", "sys.txt:1: bad from '5.': not a number"},
    {"process cpu=0 pin=1 from=5 until=5\n", "sys.txt:1: bad until '5': not after from"},
    {"process cpu=0 pin=1 start=\"2001-02-29 00:00:00\"\n",
     "sys.txt:1: bad start '2001-02-29 00:00:00': no such date or time"},
    {"process cpu=0 pin=1 start=2001-08-14\n",
     "sys.txt:1: bad start '2001-08-14': the form is \"YYYY-MM-DD hh:mm:ss[.ffffff][+hh:mm|-hh:mm]\""},
    {"process cpu=0 pin=1 name=\"$A\n", "sys.txt:1: a double quote is not closed"},
    {"process cpu=0 pin=1 name=$ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n",
     "sys.txt:1: name '$ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789' is longer than 36 bytes"},
    {"process cpu=0 pin=1 program=\\N.$SYSTEM.SYSTEM.ABCDEFGHIJKLMNOPQRST\n",
     "sys.txt:1: program '\\N.$SYSTEM.SYSTEM.ABCDEFGHIJKLMNOPQRST' is longer than 36 bytes"},
    {"node \\A\nnode \\B\n", "sys.txt:2: 'node' is given twice (first on line 1)"},
    {"os L 1\n\nos L 2\n", "sys.txt:3: 'os' is given twice (first on line 1)"},
    {"clock \"2001-08-14 12:00:00\"\nclock \"2001-08-14 12:00:00\"\n",
     "sys.txt:2: 'clock' is given twice (first on line 1)"},
    {"break 1\nbreak 2\n", "sys.txt:2: 'break' is given twice (first on line 1)"},
    {"node \\ABCDEFGH\n",
     "sys.txt:1: bad node name '\\ABCDEFGH': a backslash and 1 to 7 letters or digits"},
    {"node PROD\n", "sys.txt:1: bad node name 'PROD': a backslash and 1 to 7 letters or digits"},
    {"node \\A B\n", "sys.txt:1: unexpected word 'B'"},
    {"node\n", "sys.txt:1: missing value: the form is 'node NAME'"},
    {"os l 1\n", "sys.txt:1: bad os letter 'l': one of A..Z"},
    {"os L 100\n", "sys.txt:1: bad os number '100': out of range 0..99"},
    {"clock 2001-08-14 12:00:00\n", "sys.txt:1: bad clock '2001-08-14': the form is \"YYYY-MM-DD hh:mm:ss\""},
    {"clock \"2001-08-14 12:00:00\" +2:00\n",
     "sys.txt:1: bad offset '+2:00': the form is +hh:mm or -hh:mm"},
    {"clock \"2001-08-14 24:00:00\"\n",
     "sys.txt:1: bad clock '2001-08-14 24:00:00': no such date or time"},
    {"break soon\n", "sys.txt:1: bad break time 'soon': not a number"},
    {"message 40000 5\n", "sys.txt:1: bad message code '40000': out of range -32768..32767"},
    {"terminal\n", "sys.txt:1: missing value: the form is 'terminal NAME'"},
    {"processes 0 cpu=0 pin=0\n", "sys.txt:1: bad count '0': out of range 1..100000"},
    {"processes 100001 cpu=0 pin=0\n", "sys.txt:1: bad count '100001': out of range 1..100000"},
    {"processes 5 cpu=0 pin=4194301\n",
     "sys.txt:1: bad pin '4194301': the PINs would run to 4194305, above 4194304"},
    {"processes 100 cpu=* pin=0 name=$ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\n",
     "sys.txt:1: name '$ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456' with numbers up to 100 is longer than "
     "36 bytes"},
    {"result cpu=0 code=0 call=0\n", "sys.txt:1: bad call '0': out of range 1..2147483647"},
    {"result cpu=0 code=0 passes=0\n", "sys.txt:1: bad passes '0': out of range 1..2147483647"},
    // A processors count bounds every processor number, and comes first.
    {"processors 64\nprocess cpu=64 pin=1\n", "sys.txt:2: bad cpu '64': out of range 0..63"},
    {"processors 1\nresult cpu=1 code=6\n", "sys.txt:2: bad cpu '1': out of range 0..0"},
    {"processors 0\n", "sys.txt:1: bad processor count '0': out of range 1..1000"},
    {"processors 1001\n", "sys.txt:1: bad processor count '1001': out of range 1..1000"},
    {"processors\n", "sys.txt:1: missing value: the form is 'processors COUNT'"},
    {"processors 4\nprocessors 4\n", "sys.txt:2: 'processors' is given twice (first on line 1)"},
    {"layout host\nlayout host\n", "sys.txt:2: 'layout' is given twice (first on line 1)"},
    {"layout\n", "sys.txt:1: missing value: the form is 'layout host'"},
    {"layout Host\n", "sys.txt:1: bad layout 'Host': the form is 'layout host'"},
    {"layout host wide\n", "sys.txt:1: unexpected word 'wide'"},
    {"names whole\nnames whole\n", "sys.txt:2: 'names' is given twice (first on line 1)"},
    {"names\n", "sys.txt:1: missing value: the form is 'names whole'"},
    {"names host\n", "sys.txt:1: bad names 'host': the form is 'names whole'"},
    {"process cpu=0 pin=1\nprocessors 64\n",
     "sys.txt:2: 'processors' must come before the first process or result (line 1)"},
    {"processes 3 cpu=* pin=1\nprocessors 64\n",
     "sys.txt:2: 'processors' must come before the first process or result (line 1)"},
    // A capacity sizes the tables before the first pass: it comes first too.
    {"capacity 0\n", "sys.txt:1: bad capacity '0': out of range 1..4194304"},
    {"capacity 4194305\n", "sys.txt:1: bad capacity '4194305': out of range 1..4194304"},
    {"capacity 12x\n", "sys.txt:1: bad capacity '12x': not a whole number"},
    {"capacity 9\ncapacity 9\n", "sys.txt:2: 'capacity' is given twice (first on line 1)"},
    {"result cpu=0 code=6\ncapacity 64\n",
     "sys.txt:2: 'capacity' must come before the first process or result (line 1)"},
    {"processes 3 cpu=* pin=1\ncapacity 64\n",
     "sys.txt:2: 'capacity' must come before the first process or result (line 1)"},
    // Two processes on one PIN at once: the later line is named.
    {"process cpu=2 pin=7 until=10\nprocess cpu=2 pin=7 from=9.5\n",
     "sys.txt:2: cpu 2 PIN 7 is used at the same time by the process of line 1"},
    {"process cpu=3 pin=20 from=4\n# a comment\nprocesses 30 cpu=* pin=19\n",
     "sys.txt:3: cpu 3 PIN 20 is used at the same time by the process of line 1"},
    // What the file says is quoted short and printable: no control byte of
    // it reaches the terminal that shows the message.
    {"process cpu=0 pin=1 na\x1b]0;PWNED\x07" "ame=x\n",
     "sys.txt:1: unknown field 'na?]0;PWNED?ame'"},
    {"node \\\xc3\xa9\x7f\n",
     "sys.txt:1: bad node name '\\?\?\?': a backslash and 1 to 7 letters or digits"},
    {"process cpu=0 pin=1 \"\tbad\x01=1\"\n", "sys.txt:1: unknown field '?bad?'"},
    {"os L 1 \"\x1b[2J\"\n", "sys.txt:1: unexpected word '?[2J'"},
    // A CR alone does not end a line; a file that uses it so is named for it.
    {"node \\A\ros L 1\rbreak 5\r",
     "sys.txt:1: the line ends are CR alone; a system file's lines end with LF or CR LF"},
    {"node \\A\r\nos L 1\r\nbreak 5\rmessage 1 1\n",
     "sys.txt:3: the line ends are CR alone; a system file's lines end with LF or CR LF"},
};

TEST(SystemFile, BadFilesAreRefusedWithTheirLine) {
    for (const BadFile &bad : BAD_FILES) EXPECT_EQ(refusal(bad.text), bad.error) << bad.text;
}

TEST(SystemFile, AMessageQuotesAShortPieceOfALongWord) {
    const std::string word = "$" + std::string(59'999, 'W');
    EXPECT_EQ(refusal("process cpu=0 pin=1 name=" + word + "\n"),
              "sys.txt:1: name '$" + std::string(39, 'W') + "...' is longer than 36 "
              "bytes");
    EXPECT_EQ(refusal(std::string(50, '\x1b') + "\n"),
              "sys.txt:1: unknown keyword '" + std::string(40, '?') + "...'");
}

TEST(SystemFile, SizeLinesAndProcessesHaveLimits) {
    const std::string longest(sim::MAX_SYSTEM_LINE_BYTES, '#');
    EXPECT_EQ(refusal(longest + "\n" + longest + "#\n"),
              "sys.txt:2: line longer than 65536 bytes");
    EXPECT_EQ(refusal(std::string(sim::MAX_SYSTEM_FILE_BYTES, '\n')), "accepted");
    EXPECT_EQ(refusal(std::string(sim::MAX_SYSTEM_FILE_BYTES + 1, '\n')),
              "sys.txt: larger than 16777216 bytes, the most that a system file may hold");

    // The total is checked before a statement makes its processes.
    std::string million;
    for (int k = 0; k < 10; ++k)
        million += "processes 100000 cpu=* pin=" + std::to_string(k * 6250) + "\n";
    EXPECT_EQ(refusal(million), "accepted");
    EXPECT_EQ(refusal(million + "process cpu=0 pin=4000000\n"),
              "sys.txt:11: more than 1000000 processes in the file");
}

// A clash is found at the statement that makes it, so that a file of many
// large statements that clash is refused at its second line.
TEST(SystemFile, APinClashIsFoundAtItsStatement) {
    std::string clashing;
    for (int k = 0; k < 200; ++k) clashing += "processes 100000 cpu=* pin=0\n";
    EXPECT_EQ(refusal(clashing),
              "sys.txt:2: cpu 0 PIN 0 is used at the same time by the process of line 1");
}

// A few PINs of one processor, each used by several processes, with times
// drawn at random: the file is refused exactly when two processes of one
// PIN overlap (compared pair by pair), at the first line that makes such a
// pair, naming an earlier line of that pair.
TEST(SystemFile, APinClashIsFoundExactlyWhenTwoLivesOverlap) {
    struct Life {
        int pin, from, until;  // until 0: never
    };
    uint32_t random = 12345;
    auto next = [&](uint32_t below) {
        random = random * 1103515245u + 12345u;
        return static_cast<int>((random >> 8) % below);
    };
    int accepted = 0;
    for (int file = 0; file < 300; ++file) {
        std::vector<Life> lives;
        std::string text;
        std::vector<std::string> allowed;  // the refusals that are right
        const int count = 1 + next(40);
        for (int line = 1; line <= count; ++line) {
            Life life{next(3), next(1000), 0};
            if (next(8) != 0) life.until = life.from + 1 + next(60);
            text += "process cpu=1 pin=" + std::to_string(life.pin) +
                    " from=" + std::to_string(life.from) +
                    (life.until != 0 ? " until=" + std::to_string(life.until) : "") + "\n";
            if (!allowed.empty()) continue;
            for (size_t j = 0; j < lives.size(); ++j) {
                const Life &other = lives[j];
                if (other.pin == life.pin && (other.until == 0 || life.from < other.until) &&
                    (life.until == 0 || other.from < life.until))
                    allowed.push_back("sys.txt:" + std::to_string(line) + ": cpu 1 PIN " +
                                      std::to_string(life.pin) +
                                      " is used at the same time by the process of line " +
                                      std::to_string(j + 1));
            }
            lives.push_back(life);
        }
        if (allowed.empty()) allowed.push_back("accepted");
        const std::string got = refusal(text);
        accepted += got == "accepted";
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), got), allowed.end())
            << text << "gave: " << got << "\nexpected: " << allowed[0];
    }
    // Both outcomes are tried often.
    EXPECT_GT(accepted, 50);
    EXPECT_LT(accepted, 250);
}

TEST(SystemFile, GoodValuesAtTheLimits) {
    const char *good[] = {
        "process cpu=15 pin=4194304 name=$ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678\n",
        "process cpu=0 pin=0 cputime=999999999.999999 busy=100000.0000 pri=0 pri2=255\n",
        "clock \"2000-02-29 23:59:59\" -23:59\nos Z 99\nnode \\A1B2C3D\n",
        "processes 100000 cpu=* pin=4188055 name=$ABCDEFGHIJKLMNOPQRSTUVWXYZ012\n",
        // One PIN used again once the earlier process has ended.
        "process cpu=1 pin=3 until=10\nprocess cpu=1 pin=3 from=10\nprocess cpu=2 pin=3\n",
        "terminal $T\nterminal $T\nmessage -32768 0\nresult cpu=0 code=-1 detail=-32768\n",
        "",
    };
    for (const char *text : good) EXPECT_EQ(refusal(text), "accepted") << text;
}

TEST(SystemFile, AFileThatCannotBeReadIsNamed) {
    std::string error;
    EXPECT_EQ(makeSimulatedSystem("/nonexistent/none.sys", error, hostFiles()), nullptr);
    EXPECT_EQ(error, "/nonexistent/none.sys: cannot open: No such file or directory");
    EXPECT_EQ(makeSimulatedSystem("/", error, hostFiles()), nullptr);
    EXPECT_EQ(error, "/: cannot read: Is a directory");
}

TEST(SystemFile, Defaults) {
    auto system = load("process cpu=4 pin=9 from=2.5\nprocess cpu=4 pin=10 pri=77\n");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->nodeName(), "\\SIM");
    EXPECT_EQ(system->osVersion(), (('L' + 10) << 8) | 1);
    EXPECT_EQ(system->now(), julianFromCivil(2001, 8, 14, 12, 0, 0));
    EXPECT_EQ(system->localOffset(system->now()), 0);
    EXPECT_EQ(system->processCapacity(), 9000);
    EXPECT_EQ(load("capacity 1\n")->processCapacity(), 1);
    EXPECT_EQ(load("capacity 4194304\nprocess cpu=0 pin=1\n")->processCapacity(), 4194304);
    EXPECT_EQ(system->reportLayout(), REPORT_LAYOUT_STANDARD);
    EXPECT_TRUE(system->namesHaveNodes());
    EXPECT_FALSE(load("names whole\n")->namesHaveNodes());

    system->delay(3 * SECOND);
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 2u);
    const ProcessFacts &first = facts[0];
    EXPECT_EQ(first.pin, 9);
    EXPECT_EQ(first.priority, 150);
    EXPECT_EQ(first.initialPriority, 150);
    EXPECT_EQ(first.cpuTime, 0);
    EXPECT_EQ(first.creationTime, julianFromCivil(2001, 8, 14, 12, 0, 2, 500'000));
    EXPECT_EQ(text(first.processName), "");
    EXPECT_EQ(text(first.programFile), "");
    EXPECT_EQ(facts[1].priority, 77);
    EXPECT_EQ(facts[1].initialPriority, 77);  // pri2 follows pri

    // Break comes at 60 s to the process that owns it.
    system->ownBreak(true);
    char message[8];
    int16_t count = 0;
    EXPECT_EQ(system->awaitMessage(message, sizeof message, count), FERR_SYSTEM_MESSAGE);
    EXPECT_EQ(system->now(), julianFromCivil(2001, 8, 14, 12, 1, 0));
}

TEST(SystemFile, StatementsAndFields) {
    // Fields in any order, quoted words, tabs, CR LF line ends, a comment
    // after blanks.
    auto system = load(
        "node \\PROD1\r\n"
        "os N 7\r\n"
        "layout host\n"
        "   # the clock: local time two hours ahead of GMT\n"
        "clock \"2001-12-31 23:00:00\" +02:00\n"
        "process\tname=\"$A B\" pin=5 program=\"\\PROD1.$X Y.Z\" cpu=3\tpri=9 pri2=8 "
        "start=\"2001-08-14 09:00:00.25\"\n"
        "process \"name=$Q R\" cpu=3 pin=6\n"
        "process cpu=3 pin=7 name=\"\" program=\"\"\n");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->nodeName(), "\\PROD1");
    EXPECT_EQ(system->osVersion(), (('N' + 10) << 8) | 7);
    EXPECT_EQ(system->now(), julianFromCivil(2001, 12, 31, 21, 0, 0));
    EXPECT_EQ(system->localOffset(0), 2 * 3600 * SECOND);
    EXPECT_EQ(system->reportLayout(), REPORT_LAYOUT_HOST);
    // The host's columns alone leave "\PROD1.$X Y.Z" a name of node \PROD1.
    EXPECT_TRUE(system->namesHaveNodes());

    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(text(facts[0].processName), "$A B");
    EXPECT_EQ(text(facts[0].programFile), "\\PROD1.$X Y.Z");
    EXPECT_EQ(facts[0].priority, 9);
    EXPECT_EQ(facts[0].initialPriority, 8);
    EXPECT_EQ(facts[0].creationTime, julianFromCivil(2001, 8, 14, 7, 0, 0, 250'000));
    // The start of a process that exists at the start is the clock's.
    EXPECT_EQ(facts[1].creationTime, julianFromCivil(2001, 12, 31, 21, 0, 0));
    EXPECT_EQ(text(facts[1].processName), "$Q R");
    EXPECT_EQ(text(facts[2].processName), "");
    EXPECT_EQ(text(facts[0].ownerName), "SIM.USER");
}

TEST(SystemFile, EachControlGroupHasOneNumberAndItsWholeName) {
    const std::string longest = "/" + std::string(1023, 'g');
    auto system = load("process cpu=0 pin=1 cgroup=/a\n"
                       "process cpu=0 pin=2 cgroup=\"/b c\"\n"
                       "processes 2 cpu=0 pin=3 cgroup=/a\n"
                       "process cpu=0 pin=5 cgroup=\n"
                       "process cpu=0 pin=6 cgroup=" + longest + "\n");
    ASSERT_NE(system, nullptr);
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 6u);
    const auto nameOf = [&](int32_t number) {
        std::string_view name;
        return system->cgroupName(number, name) == FERR_OK ? std::string(name) : "(none)";
    };
    EXPECT_EQ(nameOf(facts[0].cgroupNumber), "/a");
    EXPECT_EQ(nameOf(facts[1].cgroupNumber), "/b c");
    EXPECT_EQ(facts[2].cgroupNumber, facts[0].cgroupNumber);
    EXPECT_EQ(facts[3].cgroupNumber, facts[0].cgroupNumber);
    EXPECT_EQ(facts[4].cgroupNumber, 0);  // an empty name: no group
    EXPECT_EQ(nameOf(facts[5].cgroupNumber), longest);
    EXPECT_EQ(nameOf(0), "(none)");
    EXPECT_EQ(nameOf(99), "(none)");
    EXPECT_EQ(refusal("process cpu=0 pin=1 cgroup=" + longest + "g\n"),
              "sys.txt:1: cgroup '/" + std::string(39, 'g') + "...' is longer than 1024 bytes");
}

TEST(SystemFile, OwnerIsTheUserAProcessRunsAs) {
    auto system = load("process cpu=0 pin=1 owner=www-data\n"
                       "processes 2 cpu=0 pin=3 owner=1000\n"
                       "process cpu=0 pin=5\n"
                       "process cpu=0 pin=6 owner=\"" + std::string(36, 'u') + "\"\n");
    ASSERT_NE(system, nullptr);
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 5u);
    EXPECT_EQ(text(facts[0].ownerName), "www-data");
    EXPECT_EQ(text(facts[1].ownerName), "1000");
    EXPECT_EQ(text(facts[2].ownerName), "1000");
    EXPECT_EQ(text(facts[3].ownerName), "SIM.USER");  // none named
    EXPECT_EQ(text(facts[4].ownerName), std::string(36, 'u'));
    EXPECT_EQ(refusal("process cpu=0 pin=1 owner=" + std::string(37, 'u') + "\n"),
              "sys.txt:1: owner '" + std::string(37, 'u') + "' is longer than 36 bytes");
}

TEST(SystemFile, ProcessesAreGenerated) {
    auto system = load(
        "processes 40 cpu=* pin=100 name=$P program=\\S.$A.B.C busy=50\n"
        "processes 3 cpu=5 pin=7\n");
    ASSERT_NE(system, nullptr);
    // Processors 0 to 7 get three each, 8 to 15 two: $P1, $P17, $P33 on 0.
    EXPECT_EQ(pass(*system, 1), "0:0:100 0:0:101 0:0:102");
    const auto facts = sample(*system);
    ASSERT_EQ(facts.size(), 43u);
    EXPECT_EQ(text(facts[0].processName), "$P1");
    EXPECT_EQ(text(facts[1].processName), "$P17");
    EXPECT_EQ(text(facts[2].processName), "$P33");
    EXPECT_EQ(text(facts[3].processName), "$P2");
    EXPECT_EQ(text(facts[3].programFile), "\\S.$A.B.C");
    // Processor 5: 7, 8, 9 unnamed, before $P6 (100), $P22 and $P38.
    std::string processor5;
    for (const ProcessFacts &f : sample(*system, 5))
        processor5 += std::to_string(f.pin) + text(f.processName) + " ";
    EXPECT_EQ(processor5, "7 8 9 100$P6 101$P22 102$P38 ");
    EXPECT_EQ(text(facts.back().processName), "$P32");
    EXPECT_EQ(facts.back().pin, 101);
}

TEST(SystemFile, AProcessorsCountSpreadsOverEveryProcessor) {
    auto system = load(
        "processors 64\n"
        "processes 130 cpu=* pin=10 name=$P\n"
        "process cpu=63 pin=3 name=$LAST\n");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->processorCount(), 64);
    // $P1, $P65 and $P129 on processor 0; $P64 and $P128 on 63, after $LAST.
    EXPECT_EQ(pass(*system, 1), "0:0:10 0:0:11 0:0:12");
    std::string last;
    for (const ProcessFacts &f : sample(*system, 63))
        last += std::to_string(f.pin) + text(f.processName) + " ";
    EXPECT_EQ(last, "3$LAST 10$P64 11$P128 ");
    EXPECT_EQ(text(sample(*system, 16)[0].processName), "$P17");
    EXPECT_EQ(sample(*system).size(), 131u);

    // Without the statement a node has 16.
    auto plain = load("process cpu=15 pin=1\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->processorCount(), 16);
}

}  // namespace
