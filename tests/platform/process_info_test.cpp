/*
 * Runs PROCESS_GETINFOLIST_ over a backend with a single process and checks that each unprintable
 * byte in its texts comes back as a question mark. The test sets one string, the backend hands it
 * out as process name, program file and owner name, and a helper unpacks the three returned values
 * for comparison. The backend has to be installed before the helper is called.
 */
#include "fake_system.h"
#include "platform/procedures.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// One process, whose texts a test sets.
class OneProcess : public FakeSystem {
public:
    std::string text;

    int16_t nextProcess(int16_t, int32_t &pin, platform::ProcessFacts &facts, int16_t &) override {
        facts.pin = 7;
        facts.processName.assign(text);
        facts.programFile.assign(text);
        facts.ownerName.assign(text);
        pin = -1;
        return GETINFO_OK;
    }
};

// The three texts as the procedure returns them, one after the other.
std::string textsReturned() {
    const int16_t attributes[] = {ATTR_PROCESS_NAME, ATTR_PROGRAM_FILE, ATTR_OWNER_NAME};
    int16_t values[98] = {};
    int16_t length = 0, detail = 0;
    int32_t pin = 0;
    const int16_t result = PROCESS_GETINFOLIST_(0, &pin, nullptr, 0, nullptr, attributes, 3,
                                                values, 98, &length, &detail, {}, nullptr, 0,
                                                nullptr, 0, {});
    EXPECT_EQ(result, GETINFO_OK);
    const char *bytes = reinterpret_cast<const char *>(values);
    std::string texts;
    // Each value is a two-byte count, then its bytes, then a pad byte if the count is odd. A
    // 35-byte text therefore moves the offset by 2 + 35 + 1 = 38, to the next count.
    for (int at = 0, i = 0; i < 3; ++i) {
        int16_t count = 0;
        std::memcpy(&count, bytes + at, sizeof count);
        texts.append(bytes + at + 2, static_cast<size_t>(count));
        texts += '|';
        at += 2 + count + (count & 1);
    }
    return texts;
}

TEST(ProcessGetinfolist, LeavesEveryTextPrintableWhereverItsUnprintableBytesLie) {
    const std::string printable = "0123456789 abcdefghijklmnop~ABCDEFG";  // 35 bytes
    struct Case {
        std::string text;
        std::string shown;
    };
    // The literal is split after \x80 because the following b, c, d, e and f would otherwise be
    // read as hex digits of the escape. The text with a zero byte needs its explicit length of 11,
    // or it would end after "abcdefgh".
    const Case cases[] = {
        {printable, printable},
        {" ~", " ~"},
        {"abcdefg\x1f", "abcdefg?"},
        {"abcdefgh\x7fijklmno", "abcdefgh?ijklmno"},
        {"abc\x7f", "abc?"},
        {"\x80" "bcdefghijklmnopq", "?bcdefghijklmnopq"},
        {"abcdefghijklmno\xff" "qrstuvwx", "abcdefghijklmno?qrstuvwx"},
        {printable + "\x1b", printable + "?"},
        {std::string("abcdefgh\0jk", 11), "abcdefgh?jk"},
        {"\x9b\x9b\x9b\x9b\x9b\x9b\x9b\x9b\x9b", "?????????"},
    };
    auto system = std::make_unique<OneProcess>();
    // The reference is taken before the move, since the platform then owns the object and the test
    // still has to change its text.
    OneProcess &process = *system;
    platform::installSystem(std::move(system));
    for (const Case &c : cases) {
        process.text = c.text;
        EXPECT_EQ(textsReturned(), c.shown + "|" + c.shown + "|" + c.shown + "|") << c.shown;
    }
}

}  // namespace
