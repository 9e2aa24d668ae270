// The format's table of statements: the parser reads each statement by its
// row (its keyword, its form and the words it takes, whether it may stand
// twice), and knows no keyword that the table does not hold.
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/system_statements.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;
using platform::sim::Statement;

// A line that each statement of a system file reads without fault.
std::string validLine(Statement statement) {
    switch (statement) {
        case Statement::node: return "node \\EDGE";
        case Statement::os: return "os L 1";
        case Statement::processors: return "processors 4";
        case Statement::capacity: return "capacity 9";
        case Statement::layout: return "layout host";
        case Statement::names: return "names whole";
        case Statement::clock: return "clock \"2027-01-03 04:00:00\" +01:00";
        case Statement::terminal: return "terminal $TERM1";
        case Statement::breakTime: return "break 5";
        case Statement::message: return "message 7 1.5";
        case Statement::process: return "process cpu=0 pin=1";
        case Statement::processes: return "processes 2 cpu=0 pin=2";
        case Statement::result: return "result cpu=0 code=1";
        case Statement::recording: return "recording 2";
        case Statement::interval: return "interval 5";
        case Statement::snapshotLine: return "snapshot 0 \"2027-01-03 04:00:00\" +01:00 base=0";
        case Statement::passLine: return "pass 1 \"2027-01-03 04:00:10\" +01:00 base=0 snap=99";
        case Statement::processLine: return "p 1 cpu=0 pin=1";
        case Statement::changeLine: return "c 1 cputime=0 read=0";
        case Statement::readingLine: return "r 1 0.5 10";
        case Statement::goneLine: return "g 1";
        case Statement::endLine: return "end 0 100 0123abcd";
    }
    return "";
}

std::string parseFault(const std::string &text) {
    sim::SystemModel model;
    std::string error;
    return sim::parseSystemText(text, "t.sys", model, error) ? std::string() : error;
}

TEST(StatementTable, EachStatementOfASystemFileIsReadByItsRow) {
    for (const sim::StatementSpec &spec : sim::STATEMENTS) {
        SCOPED_TRACE(spec.keyword);
        const std::string keyword(spec.keyword);
        const std::string line = validLine(spec.statement);
        ASSERT_TRUE(line.starts_with(keyword + " "));
        if (spec.place != sim::StatementPlace::anyFile) {
            // A recording's own statements and lines are no system file's.
            EXPECT_EQ(parseFault(line + "\n"), "t.sys:1: unknown keyword '" + keyword + "'");
            continue;
        }
        EXPECT_EQ(parseFault(line + "\n"), "");
        // (A process's PIN may not be used twice at once, which is another fault.)
        const std::string twice = parseFault(line + "\n" + line + "\n");
        if (spec.once)
            EXPECT_EQ(twice, "t.sys:2: '" + keyword + "' is given twice (first on line 1)");
        else
            EXPECT_EQ(twice.find("is given twice"), std::string::npos) << twice;
        if (spec.least > 0) {
            EXPECT_EQ(parseFault(keyword + "\n"),
                      "t.sys:1: missing value: the form is '" + std::string(spec.form) + "'");
        }
        if (spec.most != sim::ANY_WORDS) {
            std::string longer = keyword;
            for (size_t i = 0; i <= spec.most; ++i) longer += " w" + std::to_string(i);
            EXPECT_EQ(parseFault(longer + "\n"),
                      "t.sys:1: unexpected word 'w" + std::to_string(spec.most) + "'");
        }
    }
    EXPECT_EQ(parseFault("nodes \\X\n"), "t.sys:1: unknown keyword 'nodes'");
}

}  // namespace
