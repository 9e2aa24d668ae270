// The header that both recorders write: every value within the range that
// the simulated system's parser reads, and a terminal that the format
// cannot carry left out with a word, whichever recorder writes it.
#include "platform/record/system_header.h"
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/system_statements.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace platform;

// Most fields are given values outside the format, and the parser must accept the text all the
// same: the writer has to bring them into range, as the parse would otherwise fail or return other
// values.
TEST(SystemHeader, EveryValueReadsBackWithinTheFormatsRange) {
    record::SystemHeader header;
    // Reads back cut to 8 characters, the backslash included.
    header.node = "\\LONGNODENAME";
    header.osLetter = '!';
    header.osNumber = 300;
    header.processors = 5000;
    header.capacity = MAX_CAPACITY + 1;
    header.hostLayout = true;
    header.wholeNames = true;
    header.clockLocal = julianFromCivil(2026, 1, 2, 3, 4, 5);
    // Negative and not a whole number of hours, so that both the sign and the minutes have to
    // survive.
    header.clockOffset = -90 * 60 * MICROS_PER_SECOND;
    // The blank in the second name can be carried; the control byte in the third and the quote in
    // the fourth cannot, and each of those two costs one comment.
    header.terminals = {"$T1", "my tty", "odd\x01name", "quo\"te"};
    std::string text;
    int comments = 0;
    record::appendSystemHeader(text, header, [&](std::string_view line) {
        ++comments;
        // The remarks go into the same text as the header, so the parse below also proves that
        // they do not disturb it.
        text += "# " + std::string(line) + "\n";
    });
    sim::SystemModel model;
    std::string error;
    ASSERT_TRUE(sim::parseSystemText(text, "header", model, error)) << error << "\n" << text;
    EXPECT_EQ(model.nodeName, "\\LONGNOD");
    EXPECT_EQ(model.osLetter, 'A');
    EXPECT_EQ(model.osNumber, 99);
    EXPECT_EQ(model.processors, sim::MOST_PROCESSORS);
    EXPECT_EQ(model.capacity, MAX_CAPACITY);
    EXPECT_TRUE(model.hostLayout);
    EXPECT_TRUE(model.wholeNames);
    EXPECT_EQ(model.clockLocal, header.clockLocal);
    EXPECT_EQ(model.clockOffset, header.clockOffset);
    EXPECT_EQ(model.terminals, (std::vector<std::string>{"$T1", "my tty"}));
    EXPECT_EQ(comments, 2);
}

// Each number of the header, written at the ends of its statement's range
// and beyond them, reads back within the range.
TEST(SystemHeader, EachNumberReadsBackAtTheEndsOfItsStatementsRange) {
    using sim::Statement;
    for (const Statement statement : {Statement::os, Statement::processors, Statement::capacity}) {
        // The limits come from the parser's own table, so a changed range is tested without an
        // edit here.
        const sim::StatementSpec &spec = sim::statementOf(statement);
        SCOPED_TRACE(spec.keyword);
        // One below and one above the range must move to the nearest end; the three values within
        // it must come back unchanged.
        for (const int64_t written : {spec.low - 1, spec.low, spec.low + 1, spec.high, spec.high + 1}) {
            SCOPED_TRACE(written);
            record::SystemHeader header;
            header.node = "\\N";
            const auto value = static_cast<int32_t>(written);
            // Only the number under test is set; the others keep the defaults of SystemHeader.
            if (statement == Statement::os) header.osNumber = value;
            if (statement == Statement::processors) header.processors = value;
            if (statement == Statement::capacity) header.capacity = value;
            std::string text;
            record::appendSystemHeader(text, header, [](std::string_view) {});
            sim::SystemModel model;
            std::string error;
            ASSERT_TRUE(sim::parseSystemText(text, "header", model, error)) << error << "\n" << text;
            const int64_t read = statement == Statement::os           ? model.osNumber
                                 : statement == Statement::processors ? model.processors
                                                                      : model.capacity;
            EXPECT_EQ(read, std::clamp(written, spec.low, spec.high)) << text;
        }
    }
}

}  // namespace
