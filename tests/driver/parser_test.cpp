// The startup message's parameter text split into tokens.
#include "driver/startup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies the tokens into strings, so the result stays valid when the next parse overwrites the
// area. An entry of length 0 ends the list; a table without one ends with the array.
std::vector<std::string> tokensOf(const ParseArea &area) {
    std::vector<std::string> found;
    for (const Token &t : area.tokens) {
        if (t.length == 0) break;
        found.emplace_back(t.address, static_cast<size_t>(t.length));
    }
    return found;
}

// The area is static because tokens hold addresses: the returned copy keeps them as they are, so
// those that point into the area need it to outlive the call. The next call overwrites it, so a
// test must finish with one result's addresses before it parses again.
ParseArea parsed(const std::string &text, const char *isolating = "", const char *separators = "") {
    static ParseArea area;
    // Filled with a byte other than zero, so that an entry PARSER leaves unset shows a length that
    // is not 0 and cannot pass for the end of the list.
    std::memset(&area, 0x55, sizeof area);
    PARSER(text.data(), static_cast<int16_t>(text.size()), &area, isolating,
           static_cast<int16_t>(std::strlen(isolating)), separators,
           static_cast<int16_t>(std::strlen(separators)));
    return area;
}

TEST(Parser, SplitsAtBlanksOnly) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", {}},
        {"  BY   CPUBUSY  ", {"BY", "CPUBUSY"}},
        {"BY,CPUBUSY", {"BY,CPUBUSY"}},
        {"by\tcpubusy", {"by\tcpubusy"}},
        {"by cpubusy cycle 5", {"by", "cpubusy", "cycle", "5"}},
        {std::string("BY\0CPUBUSY", 10), {"BY"}},
    };
    // A comma or tab does not split a token, while a NUL ends the text even inside the given
    // length: the 10 bytes with a NUL after BY give one token.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const ParseArea area = parsed(c.text);
        EXPECT_EQ(tokensOf(area), c.tokens);
    }
}

TEST(Parser, TheEntryAfterTheLastTokenPointsAtTheEndingNul) {
    const ParseArea area = parsed("  BY   CPUBUSY  ");
    const Token &after = area.tokens[2];
    EXPECT_EQ(after.length, 0);
    EXPECT_EQ(*after.address, '\0');
    // The entry after the ending one has length 0 too.
    EXPECT_EQ(area.tokens[3].length, 0);
    const ParseArea empty = parsed("");
    EXPECT_EQ(empty.tokens[0].length, 0);
    EXPECT_EQ(empty.tokens[0].address, &empty.tokens[0].address[0]);
    EXPECT_EQ(*empty.tokens[0].address, '\0');
}

TEST(Parser, IsolatingAndSeparatingCharacters) {
    // An isolating character splits the text and becomes a token itself; a separator splits it and
    // disappears.
    EXPECT_EQ(tokensOf(parsed("A=B", "=")), (std::vector<std::string>{"A", "=", "B"}));
    EXPECT_EQ(tokensOf(parsed("A,B", "", ",")), (std::vector<std::string>{"A", "B"}));
}

TEST(Parser, KeepsTheFirstFiftyTokens) {
    std::string text;
    // Makes T1 to T51, one more than the table keeps, so T51 must be dropped without disturbing
    // T50.
    for (int i = 1; i <= 51; ++i) text += "T" + std::to_string(i) + " ";
    const std::vector<std::string> tokens = tokensOf(parsed(text));
    ASSERT_EQ(tokens.size(), 50u);
    EXPECT_EQ(tokens.back(), "T50");
}

TEST(Parser, NormalizedTextNeverOverrunsItsArea) {
    // Every byte isolated would triple the text; it stops where it is full.
    const std::string text(1000, '=');
    const ParseArea area = parsed(text, "=");
    // Strictly less, since the ending NUL needs a byte of the area too.
    EXPECT_LT(std::strlen(area.text), static_cast<size_t>(PARSE_TEXT_BYTES));
}

TEST(Startup, TheParameterTextStartsAtByte66) {
    char message[STARTUP_MESSAGE_MAX] = {};
    std::memset(message, ' ', STARTUP_PARAMETERS_AT);
    std::strcpy(message + STARTUP_PARAMETERS_AT, "BY CPUTIME");
    // The length is the parameter offset plus 11: ten characters of text and the NUL that strcpy
    // wrote.
    GETSTARTUP(message, STARTUP_PARAMETERS_AT + 11);
    EXPECT_EQ(std::string(token(1).address, 2), "BY");
    EXPECT_EQ(std::string(token(2).address, 7), "CPUTIME");
    EXPECT_EQ(token(3).length, 0);
    // A message without parameter text.
    GETSTARTUP(message, 40);
    EXPECT_EQ(token(1).length, 0);
}

}  // namespace
