// Reports for programs, whole runs: every JSON golden output read by the
// strict parser and set against the text report of the same run, a cycle
// log to a file ended by Break, the texts that stay text, and every member
// described in the documents.
#include "../support/program_run.h"
#include "../support/strict_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

std::string golden(const std::string &name) {
    return readFile(sourcePath("tests/e2e/golden/" + name + ".out"));
}

// One text report: its rows and the footer's counts.
struct TextReport {
    std::vector<std::string> rows;
    int64_t total = -1;
    int64_t busyCount = -1;  // -1: the footer has no second part
};

// The reports of a text output, a plain one or a terminal's screens (their
// control bytes dropped, blank rows skipped).
std::vector<TextReport> textReports(const std::string &output) {
    std::vector<TextReport> reports;
    std::istringstream in(output);
    bool inRows = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const std::string control : {"\x1bH", "\x1bI", "\x1bo"})
            for (size_t at; (at = line.find(control)) != std::string::npos;)
                line.erase(at, control.size());
        if (line.rfind("Mirador (103)", 0) == 0) {
            reports.emplace_back();
            inRows = false;
            continue;
        }
        if (reports.empty()) continue;
        if (line.rfind("CPU PIN", 0) == 0) {
            inRows = true;
            continue;
        }
        const std::string total = "Total number of processes: ";
        if (line.rfind(total, 0) == 0) {
            reports.back().total = std::stoll(line.substr(total.size()));
            const size_t colon = line.find("(displayed): ");
            if (colon != std::string::npos) reports.back().busyCount = std::stoll(line.substr(colon + 13));
            inRows = false;
            continue;
        }
        if (inRows && line.find_first_not_of(' ') != std::string::npos)
            reports.back().rows.push_back(line);
    }
    return reports;
}

std::string trimmed(const std::string &text) {
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// What a text row shows of a JSON process: processor and PIN, the name as
// the Name column cuts it, and in the busy layout the busy figure.
std::string asTextShowsIt(const JsonValue &process, bool busyLayout) {
    std::string name = process["name"].text;
    if (!name.empty() && name[0] == '\\') name = name.substr(std::min(name.find('.') + 1, name.size()));
    const std::string pin = process["pin"].text;
    const size_t nameAt = std::max<size_t>(8, 4 + pin.size());
    name = name.substr(0, nameAt < 15 ? 15 - nameAt : 0);
    std::string shown = process["cpu"].text + "," + pin + " " + name;
    if (busyLayout) shown += " " + process["busy"].text;
    return shown;
}

std::string textRowKey(const std::string &row, bool busyLayout) {
    const std::string cpu = trimmed(row.substr(0, 3));
    size_t pinEnd = 4;
    while (pinEnd < row.size() && std::isdigit(static_cast<unsigned char>(row[pinEnd]))) ++pinEnd;
    const std::string pin = row.substr(4, pinEnd - 4);
    const size_t nameAt = std::max<size_t>(8, pinEnd);
    std::string key = cpu + "," + pin + " " + trimmed(row.substr(nameAt, 15 - std::min<size_t>(nameAt, 15)));
    if (busyLayout) key += " " + trimmed(row.substr(34, 7));
    return key;
}

bool textRowIsBusy(const std::string &row) { return trimmed(row.substr(34, 7)) != "0.00"; }

struct Pair {
    std::string json, text;
    bool terminal;    // CR LF lines, and a first screen before any interval
    bool busyLayout;  // a measurement: busy figures on both sides
};

void PrintTo(const Pair &p, std::ostream *out) { *out << p.json; }

class JsonGolden : public ::testing::TestWithParam<Pair> {};

TEST_P(JsonGolden, ParsesStrictlyAndShowsTheTextReportsRowsAndFigures) {
    const Pair &p = GetParam();
    std::vector<JsonValue> lines;
    std::string error;
    ASSERT_TRUE(parseJsonLines(golden(p.json), lines, error, p.terminal)) << error;
    std::vector<TextReport> reports = textReports(golden(p.text));
    if (p.terminal) reports.erase(reports.begin());  // the screen of no interval
    ASSERT_EQ(lines.size(), reports.size());
    for (size_t r = 0; r < lines.size(); ++r) {
        SCOPED_TRACE("report " + std::to_string(r + 1));
        const JsonValue &line = lines[r];
        EXPECT_EQ(line["node"].text, "\\GOLDEN");
        EXPECT_EQ(line["os"].text, "L03");
        EXPECT_EQ(line["total"].integer(), reports[r].total);
        EXPECT_EQ(line.find("interval_s") != nullptr, p.busyLayout);
        if (reports[r].busyCount >= 0) {
            EXPECT_EQ(line["busy_count"].integer(), reports[r].busyCount);
        }
        std::vector<std::string> shown, expected;
        for (const JsonValue &process : line["processes"].items)
            shown.push_back(asTextShowsIt(process, p.busyLayout));
        // A cycle line lists the busy processes of a screen, in its order.
        for (const std::string &row : reports[r].rows)
            if (!p.terminal || textRowIsBusy(row)) expected.push_back(textRowKey(row, p.busyLayout));
        EXPECT_EQ(shown, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, JsonGolden,
                         ::testing::Values(Pair{"json-listing", "listing", false, false},
                                           Pair{"json-by-procname", "by-procname", false, false},
                                           Pair{"json-by-starttime", "by-starttime", false, false},
                                           Pair{"json-by-cputime", "by-cputime", false, false},
                                           Pair{"json-measurement", "measurement", false, true},
                                           Pair{"json-cycle-busy", "cycle-busy", true, true},
                                           Pair{"json-cycle-time", "cycle-time", true, true}),
                         [](const auto &info) {
                             std::string name = info.param.json;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A log to a file: one line per interval, appended behind what the file
// held, each whole when the file's Break ends the run, normally, as it ends
// a terminal's cycle.
TEST(JsonLog, ACycleToAFileWritesEveryIntervalUntilBreak) {
    const std::string folder = temporaryDirectory();
    const std::string log = folder + "/cycle.log";
    writeFile(log, "{\"earlier\":true}\n");
    const ProgramRun run =
        runMirador({"--system", sourcePath("tests/e2e/golden/cycle.sys"), "--format", "json",
                    "--out", log, "BY", "CPUBUSY", "CYCLE", "5"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    std::vector<JsonValue> lines;
    std::string error;
    ASSERT_TRUE(parseJsonLines(readFile(log), lines, error)) << error;
    ASSERT_EQ(lines.size(), 4u);  // Break at 16.5 s: intervals end at 5, 10 and 15 s
    EXPECT_EQ(lines[0].names(), std::vector<std::string>{"earlier"});
    const char *times[] = {"2001-08-14T16:42:12.000000+02:00", "2001-08-14T16:42:17.000000+02:00",
                           "2001-08-14T16:42:22.000000+02:00"};
    for (size_t k = 1; k < lines.size(); ++k) {
        EXPECT_EQ(lines[k]["time"].text, times[k - 1]);
        EXPECT_EQ(lines[k]["interval_s"].text, "5");
    }
    auto names = [](const JsonValue &line) {
        std::vector<std::string> list;
        for (const JsonValue &p : line["processes"].items) list.push_back(p["name"].text);
        return list;
    };
    EXPECT_EQ(names(lines[2]), (std::vector<std::string>{"$ALL3", "$TWICE", "$GONE2", "$GONE1",
                                                         "$ZQ", "$KRN1"}));
    // $GONE1 and $GONE2 ended at 11 s; $LATE is new and has no busy yet.
    EXPECT_EQ(names(lines[3]), (std::vector<std::string>{"$ALL3", "$TWICE", "$ZQ", "$KRN1"}));
}

// The help and the command's errors are the same texts on the same
// channels whatever the format; so are the termination texts.
TEST(JsonLog, TextsThatAreNoReportStayText) {
    const std::string system = sourcePath("tests/e2e/golden/cycle.sys");
    const struct {
        std::vector<std::string> words;
        bool closeStandardOutput;
    } cases[] = {
        {{"-HELP"}, false},
        {{"-h", "BY", "CPUBUSY"}, false},
        {{"XYZ"}, false},
        {{"BY", "FOO"}, false},
        {{"BY", "PROCNAME", "X"}, false},
        {{"--out", "$TERM", "BY", "CPUBUSY", "CYCLE", "301"}, false},
        {{"BY", "CPUBUSY"}, true},
    };
    for (const auto &c : cases) {
        std::vector<std::string> text{"--system", system};
        text.insert(text.end(), c.words.begin(), c.words.end());
        std::vector<std::string> json{"--system", system, "--format", "json"};
        json.insert(json.end(), c.words.begin(), c.words.end());
        SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
        Launch textLaunch(text), jsonLaunch(json);
        textLaunch.closeStandardOutput = jsonLaunch.closeStandardOutput = c.closeStandardOutput;
        const ProgramRun textRun = runMirador(textLaunch);
        const ProgramRun jsonRun = runMirador(jsonLaunch);
        EXPECT_NE(textRun.out + textRun.err, "");
        EXPECT_EQ(jsonRun.out, textRun.out);
        EXPECT_EQ(jsonRun.err, textRun.err);
        EXPECT_EQ(jsonRun.exitStatus, textRun.exitStatus);
    }
}

// The manual page and the scripts guide list every member a report carries.
TEST(JsonDocumentation, EveryMemberIsDescribed) {
    JsonValue report;
    std::string error;
    ASSERT_TRUE(parseStrictJson(golden("json-measurement"), report, error)) << error;
    std::vector<std::string> names = report.names();
    for (const std::string &name : report["processes"].items.at(0).names()) names.push_back(name);
    const std::string manual = readFile(sourcePath("mirador.1"));
    const size_t section = manual.find(".SH JSON REPORTS");
    ASSERT_NE(section, std::string::npos);
    // The words of the section's tagged paragraphs (".B name", ".BR a ", " b").
    std::vector<std::string> described;
    std::istringstream lines(manual.substr(section));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".B ", 0) != 0 && line.rfind(".BR ", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(' ')));
        for (std::string word; words >> word;) described.push_back(word);
    }
    const std::string readme = readFile(sourcePath("docs/scripts.md"));
    for (const std::string &name : names) {
        EXPECT_NE(std::find(described.begin(), described.end(), name), described.end())
            << name << " is not in the manual page";
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name << " is not in docs/scripts.md";
    }
}

}  // namespace
