// Reading system files: what is refused, and how, and the values at the
// limits that are read.
#include "platform/sim/sim_file_parser.h"
#include "tests/sim/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace platform;
using namespace simtest;

namespace {

// One refused text and the whole message expected for it. Texts are plain C strings, so no row can
// hold a zero byte.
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

// Messages are compared whole, so new wording in the parser needs new rows here. EXPECT_EQ lets
// the loop go on, and the text printed after it tells which row failed.
TEST(SystemFile, BadFilesAreRefusedWithTheirLine) {
    for (const BadFile &bad : BAD_FILES) EXPECT_EQ(refusal(bad.text), bad.error) << bad.text;
}

// The word must pass the line limit for the name limit to be reached: 25 bytes of statement and
// 60000 of name make 60025, under 65536. The message then shows 40 bytes of the word, the dollar
// sign included, and three dots.
TEST(SystemFile, AMessageQuotesAShortPieceOfALongWord) {
    const std::string word = "$" + std::string(59'999, 'W');
    EXPECT_EQ(refusal("process cpu=0 pin=1 name=" + word + "\n"),
              "sys.txt:1: name '$" + std::string(39, 'W') + "...' is longer than 36 "
              "bytes");
    EXPECT_EQ(refusal(std::string(50, '\x1b') + "\n"),
              "sys.txt:1: unknown keyword '" + std::string(40, '?') + "...'");
}

// Each limit is tried at its exact value and one past it, so that an error of one in either
// direction fails.
TEST(SystemFile, SizeLinesAndProcessesHaveLimits) {
    const std::string longest(sim::MAX_SYSTEM_LINE_BYTES, '#');
    EXPECT_EQ(refusal(longest + "\n" + longest + "#\n"),
              "sys.txt:2: line longer than 65536 bytes");
    EXPECT_EQ(refusal(std::string(sim::MAX_SYSTEM_FILE_BYTES, '\n')), "accepted");
    EXPECT_EQ(refusal(std::string(sim::MAX_SYSTEM_FILE_BYTES + 1, '\n')),
              "sys.txt: larger than 16777216 bytes, the most that a system file may hold");

    // The total is checked before a statement makes its processes.
    std::string million;
    // Each statement puts 100000 / 16 = 6250 processes on a processor, so steps of 6250 make the
    // PIN ranges meet without overlap: 0 to 6249, then 6250 to 12499, and at last 56250 to 62499.
    // A smaller step would end in a PIN clash before the total is reached.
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
        // A life holds its from but not its until: one that ends at 10 and one that starts at 10
        // do not overlap.
        int pin, from, until;  // until 0: never
    };
    uint32_t random = 12345;
    // A linear congruential generator whose unsigned arithmetic wraps at 2^32; its fixed seed
    // makes a failure repeatable. The low 8 bits are shifted out because the low bits of such a
    // generator repeat after short periods. The result lies in 0 to below - 1, so below must not
    // be 0.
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
            // Values in braces are evaluated from left to right, so the pin is drawn before the
            // from on every compiler; the arguments of a function call would have no such order.
            Life life{next(3), next(1000), 0};
            // About one life in eight never ends. The others last 1 to 60 seconds: the 1 keeps
            // until above from, which the parser demands, and keeps a drawn until from being 0,
            // the mark for never.
            if (next(8) != 0) life.until = life.from + 1 + next(60);
            text += "process cpu=1 pin=" + std::to_string(life.pin) +
                    " from=" + std::to_string(life.from) +
                    (life.until != 0 ? " until=" + std::to_string(life.until) : "") + "\n";
            // The parser stops at the first line that clashes, so the right answers are complete
            // once one line has given some. Later lines still go into the text, where they must
            // change nothing.
            if (!allowed.empty()) continue;
            // A line can clash with several earlier ones; naming any of them is right.
            for (size_t j = 0; j < lives.size(); ++j) {
                const Life &other = lives[j];
                // Two lives overlap when each starts before the other ends. With 5 to 10 and 10 to
                // 20, 10 < 10 fails and there is no clash; with 5 to 11 and 10 to 20 both tests
                // hold.
                if (other.pin == life.pin && (other.until == 0 || life.from < other.until) &&
                    (life.until == 0 || other.from < life.until))
                    allowed.push_back("sys.txt:" + std::to_string(line) + ": cpu 1 PIN " +
                                      std::to_string(life.pin) +
                                      " is used at the same time by the process of line " +
                                      std::to_string(j + 1));
            }
            lives.push_back(life);
        }
        // Without a clash, acceptance is the one right answer; this also gives allowed[0] below an
        // element to print.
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

// The counterpart of the refusals: many of these values sit on a limit. The first name is 36 bytes
// long. In the processes line each processor gets 6250 processes, so the last PIN is 4188055 +
// 6249 = 4194304, the highest; its 30-byte name grows by the six digits of 100000 to 36. A process
// may start at the moment an earlier one on its PIN ends, and terminal may stand twice.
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

// The two failures come at different steps: the missing file cannot be opened, while a directory
// opens for reading and fails at the read.
TEST(SystemFile, AFileThatCannotBeReadIsNamed) {
    std::string error;
    EXPECT_EQ(makeSimulatedSystem("/nonexistent/none.sys", error, hostFiles()), nullptr);
    EXPECT_EQ(error, "/nonexistent/none.sys: cannot open: No such file or directory");
    EXPECT_EQ(makeSimulatedSystem("/", error, hostFiles()), nullptr);
    EXPECT_EQ(error, "/: cannot read: Is a directory");
}

}  // namespace
