// The filters of the reports' rows (--user, --pid, --name, --cgroup)
// through the binary: one table of filters, each run in every mode and
// format on a simulated node, live and replayed; the values that are
// refused; a recording that keeps every process.
#include "../support/program_run.h"
#include "filtered_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <unistd.h>

using namespace filtered_reports;

namespace {

// The PINs of a page's bands: "<title>NAME (PIN) on processor CPU, ...".
Pins bandPins(const std::string &html) {
    Pins pins;
    const std::string suffix = ") on processor";
    for (size_t at = html.find(suffix); at != std::string::npos; at = html.find(suffix, at + 1)) {
        size_t begin = at;
        while (begin > 0 && html[begin - 1] >= '0' && html[begin - 1] <= '9') --begin;
        if (begin < at && begin > 0 && html[begin - 1] == '(')
            pins.insert(std::stoi(html.substr(begin, at - begin)));
    }
    return pins;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A web server's node: PINs 5 and 13 are root's, 10 to 12 www-data's, 14
// an idle one of user 1000 without a control group.
constexpr const char *WEB_NODE =
    "node \\WEB\n"
    "break 12\n"
    "process cpu=0 pin=5 name=$KRN1 program=\\WEB.$SYSTEM.SYS01.KRNMON busy=1 owner=root cgroup=/\n"
    "process cpu=0 pin=10 name=$NGX1 program=\\WEB.$WEB.BIN.NGINX busy=30 owner=www-data "
    "cgroup=/system.slice/nginx.service\n"
    "process cpu=1 pin=11 name=$NGX2 program=\\WEB.$WEB.BIN.NGINX busy=20 owner=www-data "
    "cgroup=/system.slice/nginx.service/worker\n"
    "process cpu=1 pin=12 name=\\WEB.$PHP program=\\WEB.$WEB.BIN.PHPFPM busy=10 owner=www-data "
    "cgroup=/system.slice/php.service\n"
    "process cpu=2 pin=13 name=$SSH program=\\WEB.$SYSTEM.BIN.SSHD busy=5 owner=root "
    "cgroup=/system.slice/nginx.service2\n"
    "process cpu=2 pin=14 name=$IDLE program=\\WEB.$SYSTEM.BIN.IDLE owner=1000\n";

const Pins EVERY_PIN = {5, 10, 11, 12, 13, 14};
const Pins BUSY_PINS = {5, 10, 11, 12, 13};  // the idle one is no row of a measurement

struct FilterCase {
    std::vector<std::string> filter;
    Pins pins;  // of a listing
};

const FilterCase FILTER_CASES[] = {
    {{"--user", "www-data"}, {10, 11, 12}},
    {{"--user", "1000"}, {14}},
    {{"--user", "www-data", "--user=root"}, {5, 10, 11, 12, 13}},
    {{"--pid", "13,10"}, {10, 13}},
    {{"--pid", "10", "--pid", "14"}, {10, 14}},
    {{"--name", "$NGX*"}, {10, 11}},
    {{"--name", "$PHP"}, {12}},           // the Name after its node
    {{"--name", "PHP*"}, {12}},           // the program file's last name
    {{"--name", "?SS?"}, {13}},
    {{"--name", "*KRN*", "--name", "IDLE"}, {5, 14}},
    {{"--name", "$NGX[2-9]"}, {11}},
    {{"--name", "*[DE]"}, {13, 14}},      // SSHD, IDLE
    {{"--name", "$ngx*"}, {}},            // the case counts, as in a shell
    {{"--name", "WEB"}, {}},              // no other piece of the program file
    {{"--cgroup", "/system.slice/nginx.service"}, {10, 11}},
    {{"--cgroup", "/system.slice/"}, {10, 11, 12, 13}},
    {{"--cgroup", "/"}, {5, 10, 11, 12, 13}},
    {{"--cgroup", "/system"}, {}},
    {{"--user", "www-data", "--cgroup", "/system.slice/php.service"}, {12}},
    {{"--user", "www-data", "--name", "$SSH"}, {}},
    {{"--cgroup=/system.slice/nginx.service", "--pid=11", "--name", "$NGX?"}, {11}},
};

Pins intersection(const Pins &a, const Pins &b) {
    Pins both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(both, both.end()));
    return both;
}

class Filters : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = temporaryDirectory();
        system_ = dir_ + "/web.sys";
        writeFile(system_, WEB_NODE);
        recording_ = dir_ + "/web-rec.sys";
        const ProgramRun recorded = runMirador(
            {"--system", system_, "--record", recording_, "--out", dir_ + "/log", "by", "cpubusy",
             "cycle", "5"});
        ASSERT_EQ(recorded.exitStatus, 0) << recorded.err;
    }

    ProgramRun run(const std::vector<std::string> &arguments) {
        ProgramRun result = runMirador(Launch(arguments));
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        return result;
    }

    std::string dir_, system_, recording_;
};

// Each filter selects the same processes in a listing and a measurement,
// as text, JSON and an exposition, on the node and in a replay of its
// recording (a range, every interval, a page of charts), and the footer says
// how many by what.
TEST_F(Filters, SelectTheSameRowsInEveryModeAndFormat) {
    const std::string JSON_PIN = "\"pin\":";
    const std::string SERIES_PIN = "mirador_process_cpu_seconds_total{pid=\"";
    const std::string TABLE_CELL = "<tr><td class=\"n\">", NEXT_CELL = "</td><td class=\"n\">";
    for (const FilterCase &c : FILTER_CASES) {
        SCOPED_TRACE(joined(c.filter));
        const Pins busy = intersection(c.pins, BUSY_PINS);
        const std::string by = " shown by " + joined(c.filter);

        const std::vector<Report> listing =
            textReports(run(with({"--system", system_}, c.filter)).out);
        ASSERT_EQ(listing.size(), 1u);
        EXPECT_EQ(listing[0].pins, c.pins);
        EXPECT_EQ(listing[0].footer,
                  "Total number of processes: 6; " + std::to_string(c.pins.size()) + by);

        const std::vector<Report> measured =
            textReports(run(with({"--system", system_, "by", "cpubusy"}, c.filter)).out);
        ASSERT_EQ(measured.size(), 1u);
        EXPECT_EQ(measured[0].pins, busy);
        EXPECT_EQ(measured[0].footer,
                  "Total number of processes: 6; Processes with busy rate >0 (displayed): 5; " +
                      std::to_string(busy.size()) + by);

        const std::string json =
            run(with({"--system", system_, "--format", "json", "by", "cpubusy"}, c.filter)).out;
        EXPECT_EQ(pinsAfter(json, JSON_PIN), busy);
        EXPECT_NE(json.find("\"total\":6,\"busy_count\":5,\"filter\":{\"options\":\"" +
                            joined(c.filter) + "\",\"shown\":" + std::to_string(busy.size()) + "}"),
                  std::string::npos)
            << json;

        for (const char *format : {"openmetrics", "prometheus"}) {
            const std::string exposition =
                run(with({"--system", system_, "--format", format}, c.filter)).out;
            EXPECT_EQ(pinsAfter(exposition, SERIES_PIN), c.pins) << format;
            EXPECT_NE(exposition.find("\nmirador_processes 6\n"), std::string::npos);
            EXPECT_NE(exposition.find("mirador_processes_shown{filter=\"" + joined(c.filter) +
                                      "\"} " + std::to_string(c.pins.size()) + "\n"),
                      std::string::npos);
        }

        // The replay of a recording made without a filter: its range as one
        // measurement, and every interval.
        const std::vector<Report> range = textReports(
            run(with({"--system", recording_, "--from", "12:00:00", "--until", "12:00:10", "by",
                      "cpubusy"},
                     c.filter))
                .out);
        ASSERT_EQ(range.size(), 1u);
        EXPECT_EQ(range[0].pins, busy);
        EXPECT_TRUE(range[0].footer.ends_with("; " + std::to_string(busy.size()) + by));
        const std::vector<std::string> replay = linesOf(
            run(with({"--system", recording_, "--format", "json", "by", "cpubusy", "cycle", "5"},
                     c.filter))
                .out);
        ASSERT_EQ(replay.size(), 2u);
        for (const std::string &interval : replay) EXPECT_EQ(pinsAfter(interval, JSON_PIN), busy);

        // A page of the replay: its chart's bands and its table.
        const std::string page = dir_ + "/page.html";
        run(with({"--system", recording_, "--format", "html", "--out", page, "by", "cpubusy", "cycle",
                  "5"},
                 c.filter));
        const std::string html = readFile(page);
        EXPECT_EQ(bandPins(html), busy);
        EXPECT_EQ(pinsAfter(html, TABLE_CELL, NEXT_CELL), busy);
        ::unlink(page.c_str());
    }
}

TEST_F(Filters, WithoutOneEveryReportIsAsBefore) {
    const std::vector<Report> listing = textReports(run({"--system", system_}).out);
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0].pins, EVERY_PIN);
    EXPECT_EQ(listing[0].footer, "Total number of processes: 6");
    EXPECT_EQ(run({"--system", system_, "--format", "json"}).out.find("\"filter\""), std::string::npos);
    EXPECT_EQ(run({"--system", system_, "--format", "openmetrics"}).out.find("shown"),
              std::string::npos);
}

// A recording made with a filter holds every process, and its replay shows
// them all unless it filters again; the run's own reports are filtered.
TEST_F(Filters, ARecordingKeepsEveryProcess) {
    const std::string filtered = dir_ + "/filtered.sys";
    const std::string log = dir_ + "/filtered.log";
    run({"--system", system_, "--record", filtered, "--out", log, "--user", "root", "by", "cpubusy",
         "cycle", "5"});
    const std::vector<Report> reports = textReports(readFile(log));
    ASSERT_EQ(reports.size(), 2u);
    for (const Report &report : reports) EXPECT_EQ(report.pins, (Pins{5, 13}));

    // Each process statement: "p ID cpu=N pin=PIN ...".
    EXPECT_EQ(pinsAfter(readFile(filtered), "\np ", " cpu=0 pin="), (Pins{5, 10}));
    EXPECT_EQ(pinsAfter(readFile(filtered), "\np ", " cpu=1 pin="), (Pins{11, 12}));
    EXPECT_EQ(pinsAfter(readFile(filtered), "\np ", " cpu=2 pin="), (Pins{13, 14}));
    const std::vector<Report> replayed = textReports(run({"--system", filtered}).out);
    ASSERT_EQ(replayed.size(), 1u);
    EXPECT_EQ(replayed[0].pins, EVERY_PIN);
}

// A screen holds fewer rows than the filter keeps: it shows what fits, and
// its footer counts every row the filter kept.
TEST_F(Filters, AScreenCountsTheRowsItCannotHold) {
    writeFile(system_, "node \\WEB\nterminal $T\nbreak 7\n"
                       "processes 40 cpu=* pin=100 name=$W busy=1 owner=www-data\n"
                       "processes 40 cpu=* pin=200 name=$R busy=2 owner=root\n");
    const std::vector<Report> screens =
        textReports(run({"--system", system_, "--out", "$T", "--user", "www-data", "by", "cpubusy",
                         "cycle", "5"})
                        .out);
    ASSERT_EQ(screens.size(), 2u);  // the first before anything is measured
    EXPECT_EQ(screens[1].rows, 21);
    for (const int pin : screens[1].pins) EXPECT_LT(pin, 200);
    EXPECT_EQ(screens[1].footer,
              "Total number of processes: 80; Processes with busy rate >0 (displayed): 80; 40 "
              "shown by --user www-data");
}

// A value that cannot be used stops the run before anything is measured or
// recorded, with status 2 and a message that names it.
TEST_F(Filters, RefuseAValueThatCannotBeUsed) {
    const struct {
        std::vector<std::string> filter;
        std::string message;
    } cases[] = {
        {{"--user", "nobody"}, "mirador: --user 'nobody': no such user\n"},
        {{"--user", "www-data", "--user", "1001"}, "mirador: --user '1001': no such user\n"},
        {{"--pid", "0"}, "mirador: --pid 0: a PID is 1 to the node's capacity\n"},
        {{"--pid", "9001"}, "mirador: --pid 9001: above the node's capacity of 9000 processes\n"},
        {{"--pid", "10,99999999999"}, "mirador: --pid 99999999999: a PID is 1 to the node's capacity\n"},
        {{"--pid", "10,x"}, "mirador: --pid takes PIDs separated by commas, not '10,x'\n"},
        {{"--pid", "10,"}, "mirador: --pid takes PIDs separated by commas, not '10,'\n"},
        {{"--name", ""}, "mirador: --name needs a value\n"},
        {{"--cgroup="}, "mirador: --cgroup needs a value\n"},
    };
    const std::string recording = dir_ + "/refused.sys";
    for (const auto &c : cases) {
        SCOPED_TRACE(joined(c.filter));
        const ProgramRun refused = runMirador(Launch(
            with({"--system", system_, "--record", recording, "by", "cpubusy"}, c.filter)));
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(refused.err.starts_with(c.message)) << refused.err;
        EXPECT_NE(::access(recording.c_str(), F_OK), 0);
    }
}

}  // namespace
