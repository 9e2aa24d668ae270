// The keys of a replay in the forms that terminals send them.
#include "platform/host/replay_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::StepRequest;
using platform::host::Key;
using platform::host::KeyDecoder;
using platform::host::KeyKind;

// The requests that bytes make, in order; a lone ESC at the end is timed
// out as a terminal's silence would.
std::vector<StepRequest> requestsOf(const std::string &bytes) {
    KeyDecoder decoder;
    std::vector<StepRequest> requests;
    const auto take = [&](Key key) {
        StepRequest request{};
        if (platform::host::requestOfKey(key, request)) requests.push_back(request);
    };
    for (const char byte : bytes) {
        take(decoder.take(byte));
        if (decoder.takeAgain()) take(decoder.take(byte));
    }
    if (decoder.pending()) take(decoder.timeOut());
    return requests;
}

TEST(ReplayKeys, EachKeyInEachOfItsFormsMakesItsRequest) {
    using enum StepRequest;
    const struct {
        const char *name;
        std::string bytes;
        StepRequest request;
    } keys[] = {
        {"Space", " ", NEXT},
        {"t", "t", NEXT},
        {"j", "j", NEXT},
        {"Right, CSI", "\x1b[C", NEXT},
        {"Right, SS3", "\x1bOC", NEXT},
        {"Right with a modifier", "\x1b[1;5C", NEXT},
        {"T", "T", PREVIOUS},
        {"k", "k", PREVIOUS},
        {"Left, CSI", "\x1b[D", PREVIOUS},
        {"Left, SS3", "\x1bOD", PREVIOUS},
        {"r", "r", FIRST},
        {"Home, CSI H", "\x1b[H", FIRST},
        {"Home, SS3 H", "\x1bOH", FIRST},
        {"Home, CSI 1 ~", "\x1b[1~", FIRST},
        {"Home, CSI 7 ~", "\x1b[7~", FIRST},
        {"End, CSI F", "\x1b[F", LAST},
        {"End, SS3 F", "\x1bOF", LAST},
        {"End, CSI 4 ~", "\x1b[4~", LAST},
        {"End, CSI 8 ~", "\x1b[8~", LAST},
        {"b", "b", TIME},
        {"q", "q", END},
        {"Ctrl-C as a byte", "\x03", END},
    };
    for (const auto &key : keys) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(requestsOf(key.bytes), std::vector<StepRequest>{key.request});
    }
}

// A sequence that means nothing here is swallowed whole: none of its bytes
// is taken for a key of its own (the C of Up's ESC [ A would be none, but
// the 5 ~ of Page Up or the letters of a function key could be).
TEST(ReplayKeys, OtherSequencesAndBytesAskForNothing) {
    for (const std::string bytes :
         {"\x1b[A", "\x1b[B", "\x1b[5~", "\x1b[3~", "\x1b[15~", "\x1bOP", "\x1b[1;2P", "x", "Q",
          "\x01", "\x1b", "\x1b[200~"}) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_TRUE(requestsOf(bytes).empty());
    }
}

TEST(ReplayKeys, KeysTypedAheadAndSplitSequencesKeepTheirOrder) {
    using enum StepRequest;
    EXPECT_EQ(requestsOf("  \x1b[Dk\x1bOHq"),
              (std::vector<StepRequest>{NEXT, NEXT, PREVIOUS, PREVIOUS, FIRST, END}));

    // A sequence that arrives a byte at a time is one key.
    KeyDecoder decoder;
    EXPECT_EQ(decoder.take('\x1b').kind, KeyKind::NONE);
    EXPECT_TRUE(decoder.pending());
    EXPECT_EQ(decoder.take('[').kind, KeyKind::NONE);
    EXPECT_EQ(decoder.take('4').kind, KeyKind::NONE);
    EXPECT_EQ(decoder.take('~').kind, KeyKind::END);
    EXPECT_FALSE(decoder.pending());
}

TEST(ReplayKeys, EscapeAloneIsAKeyOnlyWhenNothingFollowsIt) {
    KeyDecoder decoder;
    decoder.take('\x1b');
    EXPECT_EQ(decoder.timeOut().kind, KeyKind::ESCAPE);
    // ESC ESC [ C: the key ESC, then Right.
    EXPECT_EQ(decoder.take('\x1b').kind, KeyKind::NONE);
    EXPECT_EQ(decoder.take('\x1b').kind, KeyKind::ESCAPE);
    EXPECT_EQ(decoder.take('[').kind, KeyKind::NONE);
    EXPECT_EQ(decoder.take('C').kind, KeyKind::RIGHT);
    // ESC and a key typed right after it are both keys.
    EXPECT_EQ(requestsOf("\x1bq"), std::vector<StepRequest>{StepRequest::END});
    decoder.take('\x1b');
    EXPECT_EQ(decoder.take('j').kind, KeyKind::ESCAPE);
    EXPECT_TRUE(decoder.takeAgain());
    EXPECT_EQ(decoder.take('j').kind, KeyKind::CHARACTER);
    // A sequence cut short by silence is dropped, not taken as ESC.
    decoder.take('\x1b');
    decoder.take('[');
    EXPECT_EQ(decoder.timeOut().kind, KeyKind::NONE);
    EXPECT_EQ(decoder.take('q').kind, KeyKind::CHARACTER);
}

TEST(ReplayKeys, TheTimePromptsKeysAreToldApart) {
    KeyDecoder decoder;
    EXPECT_EQ(decoder.take('\r').kind, KeyKind::ENTER);
    EXPECT_EQ(decoder.take('\n').kind, KeyKind::ENTER);
    EXPECT_EQ(decoder.take('\x7f').kind, KeyKind::ERASE);
    EXPECT_EQ(decoder.take('\b').kind, KeyKind::ERASE);
    const Key digit = decoder.take('7');
    EXPECT_EQ(digit.kind, KeyKind::CHARACTER);
    EXPECT_EQ(digit.character, '7');
}

}  // namespace
