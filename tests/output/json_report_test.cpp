// The report for programs: one JSON line per report, read back with the
// strict parser; and the encoder's escapes and numbers.
#include "output/json_report.h"
#include "output/json_writer.h"

#include "../support/strict_json.h"
#include "output_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace output_test {
namespace {

using JsonReportTest = OutputTest;

// Parses the text and requires exactly one line. The checks here don't stop the test, so a failed
// parse returns an empty value instead of reading lines[0] of an empty vector.
JsonValue onlyLine(const std::string &text, bool crlf = false) {
    std::vector<JsonValue> lines;
    std::string error;
    EXPECT_TRUE(parseJsonLines(text, lines, error, crlf)) << error;
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? JsonValue{} : lines[0];
}

// Adds an owner to a record from makeRecord. The length is stored beside the bytes and no
// terminator is written, so the owner must fit in name5.text.
ProcessRecord ownedRecord(const RecordFields &fields, std::string_view owner) {
    ProcessRecord record = makeRecord(fields);
    record.name5.length = static_cast<int16_t>(owner.size());
    std::memcpy(record.name5.text, owner.data(), owner.size());
    return record;
}

// CPU times come out as whole microseconds: 123 days, 1:02:03 and 456789 microseconds are 10630923
// seconds and a fraction, hence 10630923456789. The first record also tells the two priorities
// apart: priB (200) is written as priority and priA (201) as current_priority.
TEST_F(JsonReportTest, AListingCarriesEveryFieldWholeAndNoBusy) {
    setList({
        ownedRecord({.cpu = 0, .pin = 5, .name = "\\PROD1.$KRN1",
                     .program = "\\PROD1.$SYSTEM.SYS01.OSIMAGE", .priA = 201, .priB = 200,
                     .cpuTime = cpuTime(0, 0, 0, 51, 203117),
                     .startTime = localTime(2001, 1, 3, 8, 15, 42, 250000)},
                    "SUPER.SUPER"),
        ownedRecord({.cpu = 12, .pin = 1234567, .name = "$AVERYLONGNAME",
                     .program = "$DATA01.SUBVOL01.PROG0123456789ABCDE",
                     .cpuTime = cpuTime(123, 1, 2, 3, 456789),
                     .startTime = localTime(2001, 8, 14, 9, 5, 3)},
                    "SIM.USER"),
    });
    const std::string text = textOutput([] { DISPLAYJSON(false); });
    // Comparing the whole text also fixes the order of the keys, the absence of blanks between
    // them and the closing line feed.
    EXPECT_EQ(text,
              "{\"node\":\"\\\\PROD1\",\"os\":\"L01\",\"time\":\"2001-08-14T16:42:07.000000+02:00\","
              "\"order\":\"cpu,pin\",\"total\":2,\"processes\":["
              "{\"cpu\":0,\"pin\":5,\"name\":\"\\\\PROD1.$KRN1\","
              "\"program\":\"\\\\PROD1.$SYSTEM.SYS01.OSIMAGE\",\"owner\":\"SUPER.SUPER\","
              "\"start\":\"2001-01-03T08:15:42.250000+02:00\",\"cpu_time_us\":51203117,"
              "\"priority\":200,\"current_priority\":201},"
              "{\"cpu\":12,\"pin\":1234567,\"name\":\"$AVERYLONGNAME\","
              "\"program\":\"$DATA01.SUBVOL01.PROG0123456789ABCDE\",\"owner\":\"SIM.USER\","
              "\"start\":\"2001-08-14T09:05:03.000000+02:00\",\"cpu_time_us\":10630923456789,"
              "\"priority\":150,\"current_priority\":150}]}\n");
    // The strict parser must accept the text too; matching the expected string alone would not
    // prove that it is valid JSON.
    onlyLine(text);
}

// Busy figures are held in hundredths, so 30000 is written as 300.00 and 5 as 0.05. The process
// with busy 0 counts in total (4) but is missing from busy_count and from the rows (3).
TEST_F(JsonReportTest, AMeasurementListsTheBusyProcessesWithTheirFigures) {
    cycleTime = 500;
    byCpuBusy = FLAG_SET;
    setList({
        makeRecord({.cpu = 5, .pin = 100, .name = "$ALL3", .busy = 30000}),
        makeRecord({.cpu = 3, .pin = 245, .name = "$WEB01", .busy = 1234}),
        makeRecord({.cpu = 1, .pin = 87, .name = "$ZQ", .busy = 5}),
        makeRecord({.cpu = 1, .pin = 88, .name = "$IDLE", .busy = 0}),
    });
    const JsonValue report = onlyLine(textOutput([] { DISPLAYJSON(false); }));
    EXPECT_EQ(report.names(), (std::vector<std::string>{"node", "os", "time", "interval_s", "order",
                                                        "total", "busy_count", "processes"}));
    // The interval is in seconds while cycleTime counts hundredths: 500 becomes 5. Comparing the
    // number's text, not its value, also checks how many decimals were written.
    EXPECT_EQ(report["interval_s"].text, "5");
    EXPECT_EQ(report["order"].text, "cpubusy");
    EXPECT_EQ(report["total"].text, "4");
    EXPECT_EQ(report["busy_count"].text, "3");
    const auto &rows = report["processes"].items;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["busy"].text, "300.00");
    EXPECT_EQ(rows[1]["busy"].text, "12.34");
    EXPECT_EQ(rows[2]["busy"].text, "0.05");
    EXPECT_EQ(rows[2].names(),
              (std::vector<std::string>{"cpu", "pin", "name", "program", "owner", "start",
                                        "cpu_time_us", "busy", "priority", "current_priority"}));
}

// A cycle's line lists every process that used a processor, in the list's
// order, however many: not 21 as a screen, and not the idle ones of a list
// sorted by CPU time.
TEST_F(JsonReportTest, ACycleLineListsEveryBusyProcessInListOrder) {
    cycleTime = 100;
    byCpuTime = FLAG_SET;
    std::vector<ProcessRecord> records;
    // Every fourth process is idle, 10 of 40, which leaves 30 rows. PIN and busy rise together, so
    // rows reordered by falling busy would fail the check of ascending PINs below.
    for (int i = 0; i < 40; ++i)
        records.push_back(makeRecord({.cpu = 1, .pin = i, .busy = i % 4 == 0 ? 0 : 100 + i}));
    setList(records);
    const JsonValue report = onlyLine(textOutput([] { DISPLAYJSON(true); }));
    EXPECT_EQ(report["order"].text, "cputime");
    EXPECT_EQ(report["busy_count"].text, "30");
    const auto &rows = report["processes"].items;
    ASSERT_EQ(rows.size(), 30u);
    for (size_t k = 1; k < rows.size(); ++k)
        EXPECT_LT(rows[k - 1]["pin"].integer(), rows[k]["pin"].integer());
}

// A full list of long names full of characters to escape makes a line far
// beyond any one write; it arrives whole, in a text file and on a terminal.
TEST_F(JsonReportTest, ALineOfAFullListIsWholeOnAFileAndATerminal) {
    constexpr int MAX_LISTED = 8999;  // the list of a node of 9000 processes
    // Each quote takes two bytes once escaped, so a name doubles in the output and the parser must
    // give back the original.
    const std::string name(NAME_BYTES, '"');
    std::vector<ProcessRecord> records;
    for (int i = 0; i < MAX_LISTED; ++i)
        records.push_back(makeRecord({.cpu = static_cast<int16_t>(i % 16), .pin = i,
                                      .name = name, .program = "\\PROD1.$A\\B"}));
    setList(records);
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "file");
        const std::string text = terminal ? terminalOutput([] { DISPLAYJSON(false); })
                                          : textOutput([] { DISPLAYJSON(false); });
        // One part's count is an int16_t, at most 32767, so a line of this size can only arrive in
        // many parts.
        EXPECT_GT(text.size(), 1'000'000u);
        // A terminal's lines end in carriage return and line feed, which the parser has to be told
        // to expect.
        const JsonValue report = onlyLine(text, terminal);
        const auto &rows = report["processes"].items;
        ASSERT_EQ(rows.size(), static_cast<size_t>(MAX_LISTED));
        EXPECT_EQ(rows.back()["pin"].integer(), MAX_LISTED - 1);
        EXPECT_EQ(rows.back()["name"].text, name);
        EXPECT_EQ(rows.back()["program"].text, "\\PROD1.$A\\B");
    }
}

// A start time of 0 stands for no date, and the report gives null instead of an invented
// timestamp.
TEST_F(JsonReportTest, AStartTimeThatIsNoDateIsNull) {
    setList({makeRecord({.cpu = 0, .pin = 1, .startTime = 0})});
    const JsonValue report = onlyLine(textOutput([] { DISPLAYJSON(false); }));
    EXPECT_EQ(report["processes"].items.at(0)["start"].kind, JsonValue::Kind::null);
}

// Runs one writing function against a JsonWriter with a buffer of the given capacity and joins the
// parts it hands out. The function is a plain pointer, so a lambda passed here can't capture
// anything.
std::string encoded(void (*write)(JsonWriter &), int16_t capacity = 64) {
    struct Out {
        std::string text;
        bool ended = false;
    } out;
    std::vector<char> buffer(static_cast<size_t>(capacity));
    JsonWriter json(buffer.data(), capacity,
                    [](void *context, const char *bytes, int16_t count, bool last) {
                        auto &o = *static_cast<Out *>(context);
                        o.text.append(bytes, static_cast<size_t>(count));
                        // Overwritten by each part, so ended is true afterwards only if the very
                        // last part was the one marked last.
                        o.ended = last;
                    },
                    &out);
    write(json);
    // Without finish() the bytes still in the buffer would not reach the text, nor would a part
    // marked last.
    json.finish();
    EXPECT_TRUE(out.ended);
    return out.text;
}

// Valid multi-byte characters pass through unchanged, except U+0085, U+2028 and U+2029, which are
// escaped although they are valid UTF-8. The slash stays as it is, while 0x7f is escaped like the
// control characters below 0x20.
TEST(JsonWriter, StringsAreValidUtf8WithEveryControlCharacterEscaped) {
    // The input with a zero byte passes its length, 3, because a string built from the bare
    // literal would end at that byte.
    const struct {
        std::string in, out;
    } cases[] = {
        {"$KRN1", "\"$KRN1\""},
        {"\"\\/", "\"\\\"\\\\/\""},
        {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"\x7f", "\"\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xc2\x85\xe2\x80\xa8\xe2\x80\xa9", "\"\\u0085\\u2028\\u2029\""},
        // Bytes that begin no valid character: each one is U+FFFD.
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},        // overlong
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
        {"a\xc3", "\"a\\ufffd\""},                 // cut at the end
        {"\xff", "\"\\ufffd\""},
    };
    for (const auto &c : cases) {
        // Static so that the lambda can use it without a capture, which encoded's function pointer
        // rules out; it is pointed at the current case in each round.
        static const std::string *input;
        input = &c.in;
        EXPECT_EQ(encoded([](JsonWriter &json) { json.string(*input); }), c.out) << c.in;
    }
}

// The calls name no separators: the writer has to place commas and colons itself, also after a
// nested empty object or array. INT64_MIN is the edge case for integers, as its magnitude doesn't
// fit in an int64_t, and hundredths(-5) must keep its sign although its whole part is 0.
TEST(JsonWriter, NumbersAndSeparators) {
    EXPECT_EQ(encoded([](JsonWriter &json) {
                  json.beginObject();
                  json.key("a");
                  json.beginArray();
                  json.integer(INT64_MIN);
                  json.integer(0);
                  json.hundredths(-5);
                  json.hundredths(123456);
                  json.beginObject();
                  json.endObject();
                  json.beginArray();
                  json.endArray();
                  json.null();
                  json.endArray();
                  json.key("b");
                  json.integer(INT64_MAX);
                  json.endObject();
              }),
              "{\"a\":[-9223372036854775808,0,-0.05,1234.56,{},[],null],"
              "\"b\":9223372036854775807}");
}

// Parts end wherever the buffer is full, inside an escape too, and join to
// the same text.
TEST(JsonWriter, TheSmallestBufferGivesTheSameText) {
    // Each string becomes 19 bytes: two for the quote, six for the control character, three for
    // the euro sign, six for the invalid byte and two enclosing quotes. With commas and brackets,
    // 50 of them make 1001 bytes, which fit in the 4096-byte buffer, while the smallest one must
    // be emptied many times.
    auto write = [](JsonWriter &json) {
        json.beginArray();
        for (int i = 0; i < 50; ++i) json.string("\"\x01\xe2\x82\xac\xff");
        json.endArray();
    };
    EXPECT_EQ(encoded(write, JsonWriter::MIN_CAPACITY), encoded(write, 4096));
}

}  // namespace
}  // namespace output_test
