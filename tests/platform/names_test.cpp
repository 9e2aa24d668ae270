/*
 * Checks the procedures for file names, process handles and the node against fixed expectations.
 * Splitting a name runs from a table, comparing handles changes one word at a time, and the node's
 * name and version come from a FakeSystem that the test sets up before it calls. Text results
 * carry a separate length rather than a terminating zero, so they are read as exactly that many
 * bytes.
 */
#include "fake_system.h"

#include "platform/procedures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One call and its outcome. An empty options means the argument is not given; cut expects a
// nonzero error although a piece was placed.
struct Decompose {
    const char *name;
    int16_t level;
    Optional<int16_t> options;
    int16_t maxLength;
    const char *piece;  // nullptr: no piece
    bool cut;
};

TEST(FilenameDecomposeTest, FindsThePieceOfEachLevel) {
    const Decompose cases[] = {
        // A name with a node: the node is level -1, the pieces follow.
        {"\\SIM.$KRN1", 0, {}, 7, "$KRN1", false},
        {"\\SIM.$KRN1", -1, {}, 10, "\\SIM", false},
        {"\\SIM.$SYSTEM.SYS01.OSIMAGE", 0, {}, 36, "$SYSTEM", false},
        {"\\SIM.$SYSTEM.SYS01.OSIMAGE", 1, {}, 36, "SYS01", false},
        {"\\SIM.$SYSTEM.SYS01.OSIMAGE", 2, {}, 36, "OSIMAGE", false},
        {"\\SIM.$SYSTEM.SYS01.OSIMAGE", 3, {}, 36, nullptr, false},
        {"\\SIM.$SYSTEM.SYS01.OSIMAGE", 0, 1, 36, "$SYSTEM.SYS01.OSIMAGE", false},
        {"\\SIM.$SYSTEM.SYS01.OSIMAGE", 1, 1, 36, "SYS01.OSIMAGE", false},
        {"\\SIM.$SYSTEM.SYS01.OSIMAGE", -1, 1, 36, "\\SIM.$SYSTEM.SYS01.OSIMAGE", false},
        // A name without a node is one piece, dots and all.
        {"$KRN1", 0, {}, 7, "$KRN1", false},
        {"$SYSTEM.SYS01.OSIMAGE", 0, 1, 36, "$SYSTEM.SYS01.OSIMAGE", false},
        {"$SYSTEM.SYS01.OSIMAGE", 0, {}, 36, "$SYSTEM.SYS01.OSIMAGE", false},
        {"/usr/lib/systemd/systemd-journald", 0, 1, 36, "/usr/lib/systemd/systemd-journald", false},
        {"kworker/0:1-events", 0, {}, 7, "kworker", true},
        {"$KRN1", -1, {}, 10, nullptr, false},
        {"$KRN1", 1, {}, 10, nullptr, false},
        // At most maxLength bytes: the first ones.
        {"\\SIM.$VERYLONGNAME", 0, {}, 7, "$VERYLO", true},
        {"systemd-journald", 0, {}, 7, "systemd", true},
        // No piece.
        {"", 0, {}, 7, nullptr, false},
        {"\\SIM", 0, {}, 7, nullptr, false},
        {"\\SIM.", 0, {}, 7, nullptr, false},
        {"\\SIM.$A", -2, {}, 7, nullptr, false},
    };
    for (const Decompose &c : cases) {
        // Larger than the biggest maxLength of the table, 36, so piece[length] stays inside the
        // array even for a piece of full length.
        char piece[40];
        std::memset(piece, '#', sizeof piece);
        // Neither a length nor the expected 0, so a call that finds no piece must set it.
        int16_t length = -1;
        const auto nameLength = static_cast<int16_t>(std::strlen(c.name));
        const int16_t error = FILENAME_DECOMPOSE_(c.name, nameLength, piece, c.maxLength, length,
                                                  c.level, c.options, 4);
        const std::string label = std::string(c.name) + " level " + std::to_string(c.level);
        // Without a piece the call reports an error, sets the length to 0 and leaves the buffer
        // untouched. The continue keeps the null pointer out of the string comparison below.
        if (c.piece == nullptr) {
            EXPECT_NE(error, 0) << label;
            EXPECT_EQ(length, 0) << label;
            EXPECT_EQ(piece[0], '#') << label;
            continue;
        }
        EXPECT_EQ(std::string(piece, static_cast<size_t>(length)), c.piece) << label;
        EXPECT_EQ(piece[length], '#') << label << ": placed past its length";
        // A cut piece is both placed and reported: $VERYLONGNAME with maxLength 7 gives $VERYLO,
        // length 7 and a nonzero error.
        EXPECT_EQ(error != 0, c.cut) << label;
    }
}

TEST(ProcessHandleCompareTest, SameProcessExactlyWhenAllBytesAreEqual) {
    ProcessHandle a{};
    // Ten different nonzero words, 0x1111 up to 0xAAAA, so that none equals a word of the zeroed
    // handle compared at the end.
    for (uint16_t i = 0; i < 10; ++i) a.words[i] = static_cast<uint16_t>(0x1111 * (i + 1));
    ProcessHandle b = a;
    EXPECT_EQ(PROCESSHANDLE_COMPARE_(a, b), 2);
    for (int word = 0; word < 10; ++word) {
        ProcessHandle c = a;
        // Flips a single bit in one word of a fresh copy, so a comparison that passed over a word
        // would fail at its index.
        c.words[word] ^= 0x0100;
        EXPECT_EQ(PROCESSHANDLE_COMPARE_(a, c), 0) << "word " << word;
    }
    EXPECT_EQ(PROCESSHANDLE_COMPARE_(ProcessHandle{}, a), 0);
}

TEST(NodeTest, NameAndVersionComeFromTheBackend) {
    FakeSystem &fake = installFakeSystem();
    fake.node = "\\PROD1";
    // The high byte holds the letter plus 10, the low byte the number: in ASCII 'L' is 76, so this
    // is 86 and 6, or 0x5606.
    fake.version = static_cast<uint16_t>(('L' + 10) << 8 | 6);

    char name[12];
    int16_t length = 0;
    EXPECT_EQ(NODENUMBER_TO_NODENAME_({}, name, 10, length), 0);
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "\\PROD1");
    // A node number of -1 means the local node, just as leaving it out does.
    EXPECT_EQ(NODENUMBER_TO_NODENAME_(-1, name, 10, length), 0);
    EXPECT_EQ(length, 6);

    EXPECT_NE(NODENUMBER_TO_NODENAME_({}, name, 3, length), 0) << "a cut name says so";
    EXPECT_EQ(std::string(name, static_cast<size_t>(length)), "\\PR");
    // The length is still 3 from the cut name, so the 0 expected next shows that a refused node
    // resets it.
    EXPECT_NE(NODENUMBER_TO_NODENAME_(7, name, 10, length), 0) << "only the local node is known";
    EXPECT_EQ(length, 0);

    EXPECT_EQ(TOSVERSION() >> 8, 'L' + 10);
    EXPECT_EQ(TOSVERSION() & 0xFF, 6);
}

}  // namespace
