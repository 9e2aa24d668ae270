// The rules by which host facts become process attributes.
#include "platform/host/host_handle.h"
#include "platform/host/host_node.h"
#include "platform/host/host_priorities.h"
#include "platform/host/proc_reader.h"
#include "platform/host/process_snapshot.h"
#include "platform/host/program_path.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <unistd.h>

namespace {

using namespace platform::host;
using platform::sameHandle;

// Each handle is compared with a default one, with itself built a second time, and with those of
// the other five pairs. PID 0 at tick 0 must differ from the default handle, so zero numbers do
// not mean empty. 4194304 is 2^22: a handle that kept only 22 bits of the PID would merge it with
// PID 0.
TEST(HostRules, AHandleTellsApartEveryPidAndStartTimeAndIsNeverEmpty) {
    const struct {
        int32_t pid;
        uint64_t ticks;
    } processes[] = {{0, 0}, {1, 0}, {1, 1}, {4194304, 0}, {4194304, 123456789012}, {77, 1u << 31}};
    const ProcessHandle none{};
    for (const auto &a : processes) {
        const ProcessHandle handle = hostHandle(a.pid, a.ticks);
        EXPECT_FALSE(sameHandle(handle, none));
        EXPECT_TRUE(sameHandle(handle, hostHandle(a.pid, a.ticks)));
        for (const auto &b : processes) {
            if (a.pid == b.pid && a.ticks == b.ticks) continue;
            EXPECT_FALSE(sameHandle(handle, hostHandle(b.pid, b.ticks)))
                << a.pid << "/" << a.ticks << " vs " << b.pid << "/" << b.ticks;
        }
    }
}

// Paths of up to 36 bytes stay whole; longer ones become "..." and at most 33 bytes of their end.
// The gcc path has 46 bytes, so its last 33 begin at "oolchain/bin/"; the cut moves on to the next
// '/', which leaves "/bin/x86_64-linux-gnu-gcc", 28 bytes with the dots.
TEST(HostRules, ALongProgramPathKeepsItsMostTellingEnd) {
    const struct {
        std::string path, shown;
    } cases[] = {
        {"", ""},
        {"/usr/bin/sleep", "/usr/bin/sleep"},
        {"/opt/a/b/c/d/e/f/g/h/i/j/k/l/m/n/opq", "/opt/a/b/c/d/e/f/g/h/i/j/k/l/m/n/opq"},  // 36
        {"/opt/vendor/toolchain/bin/x86_64-linux-gnu-gcc", ".../bin/x86_64-linux-gnu-gcc"},
        // 37 bytes: the last 33 begin inside a name, so the shown part
        // starts at the next '/'; or they begin with one.
        {"/x/abcdefghijklmnopqrstuvwxyz/0123456", ".../0123456"},
        {"/aaa/" + std::string(32, 'b'), ".../" + std::string(32, 'b')},
        // No '/' among the last 33 bytes: they are shown as they are.
        {"/srv/a/" + std::string(40, 'n'), "..." + std::string(33, 'n')},
    };
    for (const auto &c : cases) {
        char out[PROGRAM_PATH_BYTES + 8];
        const size_t length = cutProgramPath(c.path, out);
        EXPECT_LE(length, PROGRAM_PATH_BYTES);
        EXPECT_EQ(std::string(out, length), c.shown) << c.path;
    }
}

// Under the ordinary policies the expected priority is 150 - 2 * nice, with nice held to -20..19:
// 10 gives 130, and -40 gives 190 just as -20 does. Policies 1 and 2 ignore nice and give 200 +
// rtPriority / 2, so 50 gives 225. The initial priority follows nice alone, whatever the policy.
TEST(HostRules, PrioritiesMapNiceAndPolicy) {
    const struct {
        int32_t nice;
        uint32_t policy, rtPriority;
        int16_t priority, initial;
    } cases[] = {
        {0, 0, 0, 150, 150},   {10, 0, 0, 130, 130},  {-20, 0, 0, 190, 190}, {19, 3, 0, 112, 112},
        {19, 5, 0, 112, 112},  {0, 1, 1, 200, 150},   {0, 2, 99, 249, 150},  {-5, 1, 50, 225, 160},
        {0, 6, 0, 250, 150},   {-40, 0, 0, 190, 190}, {40, 0, 0, 112, 112},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(currentPriority(c.nice, c.policy, c.rtPriority), c.priority)
            << c.nice << " " << c.policy << " " << c.rtPriority;
        EXPECT_EQ(priorityOfNice(c.nice), c.initial) << c.nice;
    }
    // The way back halves the distance from 150 and rounds away from zero, so one step already
    // counts: 149 gives nice 1, as 148 does. Results stop at the ends of the nice range: 199 would
    // be -25 and becomes -20, and 0 becomes 19.
    const struct {
        int16_t priority;
        int32_t nice;
    } own[] = {{150, 0}, {151, -1}, {149, 1}, {130, 10}, {199, -20}, {190, -20},
               {112, 19}, {0, 19},  {255, -20}, {148, 1}, {152, -1}};
    for (const auto &c : own) EXPECT_EQ(niceOfPriority(c.priority), c.nice) << c.priority;
}

// The node name is a backslash and at most seven letters or digits in capitals, taken from before
// the first dot. Other bytes drop out before the cut: "build-box" becomes BUILDBOX, then BUILDBO.
// When nothing is left the name is LINUX.
TEST(HostRules, NodeNameAndVersionComeFromHostNameAndRelease) {
    const struct {
        std::string host, node;
    } names[] = {{"buildbox", "\\BUILDBO"}, {"build-box.example.org", "\\BUILDBO"},
                 {"vm", "\\VM"},            {"a1.b2", "\\A1"},
                 {"---", "\\LINUX"},        {"", "\\LINUX"},
                 {"h\xc3\xa9te", "\\HTE"}};
    for (const auto &c : names) EXPECT_EQ(nodeNameOf(c.host), c.node) << c.host;

    // Packs the letter plus 10 into the high byte and the number into the low one: 'F' is 70, so F
    // and 1 give 80 * 256 + 1 = 20481. Major release 6 is the sixth letter; majors past 26 stay at
    // Z and minors past 99 at 99.
    const auto version = [](char letter, int number) {
        return static_cast<uint16_t>(((letter + 10) << 8) | number);
    };
    const struct {
        std::string release;
        uint16_t version;
    } releases[] = {{"6.1.0-18-amd64", version('F', 1)}, {"6.18.44-fc", version('F', 18)},
                    {"5.10", version('E', 10)},          {"4.150.1", version('D', 99)},
                    {"30.2", version('Z', 2)},           {"", version('A', 0)}};
    for (const auto &c : releases) EXPECT_EQ(osVersionOf(c.release), c.version) << c.release;
}

// A stat line of 52 fields: "PID (COMMAND) STATE" and the given numbers
// (field number -> value), 0 for the others.
std::string statLine(const std::string &command, char state,
                     std::initializer_list<std::pair<int, std::string>> numbers) {
    std::string line = "42 (" + command + ") " + state;
    // The PID, command and state are fields 1 to 3, so the loop starts at 4 and the callers' keys
    // are the field numbers of the whole line.
    for (int field = 4; field <= 52; ++field) {
        std::string value = "0";
        for (const auto &[number, text] : numbers)
            if (number == field) value = text;
        line += " " + value;
    }
    return line + "\n";
}

TEST(HostRules, StatLinesAreReadToTheirLastParenthesis) {
    StatFields fields;
    // The command holds ") (" itself, so a parser that stopped at the first closing parenthesis
    // would take "(b))" for the state. Fields 8 and 25 are not checked, but a minus sign and a
    // 20-digit number must not disturb the fields after them.
    const std::string line = statLine("a) (b)) c", 'S',
                                      {{8, "-1"}, {9, "4194560"}, {14, "250"}, {15, "125"},
                                       {19, "10"}, {22, "98765"}, {25, "18446744073709551615"},
                                       {39, "7"}, {40, "5"}, {41, "2"}});
    ASSERT_TRUE(parseStat(line, fields));
    EXPECT_EQ(fields.command, "a) (b)) c");
    EXPECT_EQ(fields.state, 'S');
    EXPECT_EQ(fields.flags, 4194560u);
    EXPECT_EQ(fields.userTicks, 250u);
    EXPECT_EQ(fields.systemTicks, 125u);
    EXPECT_EQ(fields.nice, 10);
    EXPECT_EQ(fields.startTicks, 98765u);
    EXPECT_EQ(fields.processor, 7u);
    EXPECT_EQ(fields.rtPriority, 5u);
    EXPECT_EQ(fields.policy, 2u);

    // The same fields object is used again, so an empty command must replace the earlier one.
    const std::string unnamed = statLine("", 'Z', {{19, "-19"}, {39, "15"}});
    ASSERT_TRUE(parseStat(unnamed, fields));
    EXPECT_EQ(fields.command, "");
    EXPECT_EQ(fields.nice, -19);
    EXPECT_EQ(fields.processor, 15u);

    // Fields of many widths, so that each wanted one starts at every place
    // of the words in which the blanks are counted.
    auto valueOf = [](int width, int field) {
        if (field == 19) return std::string(width % 2 == 0 ? "-7" : "13");
        // Gives 1 to 19 copies of one digit from 1 to 9: width 1 and field 9 give eleven 1s.
        // Nineteen 9s still fit in 64 bits, so stoull can read every value back.
        return std::string(static_cast<size_t>(1 + (width + field) % 19),
                           static_cast<char>('1' + field % 9));
    };
    // Nineteen widths take each field, except the nice value in field 19, through all nineteen
    // lengths.
    for (int width = 1; width <= 19; ++width) {
        SCOPED_TRACE(width);
        std::string line = "7 (w w) S";
        for (int field = 4; field <= 44; ++field) line += " " + valueOf(width, field);
        ASSERT_TRUE(parseStat(line, fields));
        auto expected = [&](int field) { return std::stoull(valueOf(width, field)); };
        EXPECT_EQ(fields.flags, expected(9));
        EXPECT_EQ(fields.userTicks, expected(14));
        EXPECT_EQ(fields.systemTicks, expected(15));
        EXPECT_EQ(fields.nice, width % 2 == 0 ? -7 : 13);
        EXPECT_EQ(fields.startTicks, expected(22));
        // The last three are compared in 32 bits, so a longer number is expected to keep its low
        // 32 bits, not to stop at the largest value.
        EXPECT_EQ(fields.processor, static_cast<uint32_t>(expected(39)));
        EXPECT_EQ(fields.rtPriority, static_cast<uint32_t>(expected(40)));
        EXPECT_EQ(fields.policy, static_cast<uint32_t>(expected(41)));
    }

    // Lines cut short before field 41, as from a process that ended while
    // it was read.
    const std::string whole = statLine("x", 'R', {});
    // The cuts fall before the closing parenthesis and at fields 9 and 34. The last already holds
    // the start time, yet the line must be refused as a whole because fields 39 to 41 are absent.
    for (const std::string &broken :
         {std::string(), std::string("42 (x"), whole.substr(0, 20), whole.substr(0, 70)})
        EXPECT_FALSE(parseStat(broken, fields)) << broken;
}

TEST(HostRules, TheCpuClockIdIsTheOneTheLibraryGives) {
    clockid_t library = 0;
    ASSERT_EQ(::clock_getcpuclockid(::getpid(), &library), 0);
    EXPECT_EQ(processCpuClock(::getpid()), library);
    // Checks a process other than the caller, so an id that is right only for the own PID does not
    // pass.
    EXPECT_EQ(processCpuClock(1), [] {
        clockid_t id = 0;
        ::clock_getcpuclockid(1, &id);
        return id;
    }());
}

}  // namespace
