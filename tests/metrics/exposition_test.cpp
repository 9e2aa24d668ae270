// Metrics expositions of whole runs on a simulated system: every one read by
// the strict parsers, in every run mode; the series each holds, bounded by
// --top and the groups whatever the number of processes; label values of
// any bytes; a process that ended gone from the next exposition.
#include "../support/idle_children.h"
#include "../support/openmetrics_check.h"
#include "../support/program_run.h"
#include "../support/strict_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <unistd.h>
#include <csignal>

namespace {

// $WEB1 runs on two processors under one PIN: the PINs of this system are
// per processor. $GONE ends at 7 s. The odd group's name holds a backslash,
// a %, a byte that begins no UTF-8 character, a valid one and a control
// byte.
const std::string FLEET =
    "node \\FLEET\n"
    "clock \"2001-08-14 12:00:00\" +02:00\n"
    "break 16\n"
    "process cpu=0 pin=10 name=$WEB1 program=\\FLEET.$WEB.SRV busy=50 cputime=1.5 "
    "cgroup=/system.slice/web.service\n"
    "process cpu=1 pin=10 name=$WEB1 program=\\FLEET.$WEB.SRV busy=25 "
    "cgroup=/system.slice/web.service\n"
    "process cpu=1 pin=11 name=$DB program=\\FLEET.$DB.SRV busy=150 "
    "cgroup=\"/system.slice/db store.service\"\n"
    "process cpu=2 pin=12 name=$ODD busy=5 cgroup=/odd\\dir%x\xff\xc3\xa9\x01\n"
    "process cpu=3 pin=13 name=$GONE busy=10 until=7\n"
    "processes 200 cpu=* pin=100 name=$IDLE cgroup=/idle.slice\n";

std::string fleetFile() {
    static const std::string path = [] {
        const std::string file = temporaryDirectory() + "/fleet.sys";
        writeFile(file, FLEET);
        return file;
    }();
    return path;
}

ProgramRun runOn(const std::string &system, std::vector<std::string> words) {
    std::vector<std::string> arguments = {"--system", system, "--format", "openmetrics"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return runMirador(Launch(arguments));
}

size_t count(const std::string &text, const std::string &piece) { return occurrences(text, piece); }

TEST(Exposition, EveryRunModePassesTheStrictParsers) {
    const struct {
        std::vector<std::string> words;
        size_t expositions;
        int status;
    } cases[] = {
        {{}, 1, 0},
        {{"BY", "CPUTIME"}, 1, 0},
        {{"--top", "0", "BY", "PROCNAME"}, 1, 0},
        {{"BY", "CPUBUSY"}, 1, 0},
        {{"--top", "3", "BY", "CPUBUSY", "CYCLE", "5"}, 3, 0},  // Break at 16 s ends it normally
        {{"BY", "CPUTIME", "CYCLE", "5"}, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const ProgramRun run = runOn(fleetFile(), c.words);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(count(run.out, "# EOF\n"), c.expositions);
        const CheckedText checked = checkOpenMetrics(run.out);
        SKIP_WITHOUT_OPENMETRICS_PARSER(checked);
        EXPECT_EQ(checked.fault, "");
        EXPECT_EQ(checked.expositions.size(), c.expositions);
    }
}

TEST(Exposition, AMeasurementRanksTheTopRowsAndSumsEveryGroup) {
    const ProgramRun run = runOn(fleetFile(), {"--top", "3", "BY", "CPUBUSY"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const CheckedText checked = checkOpenMetrics(run.out);
    SKIP_WITHOUT_OPENMETRICS_PARSER(checked);
    ASSERT_EQ(checked.fault, "");
    ASSERT_EQ(checked.expositions.size(), 1u);
    const ReadExposition &e = checked.expositions[0];
    // The busiest three, in the report's order; the two that share PIN 10
    // are told apart by their processor.
    const std::string web = "name=\"$WEB1\",pid=\"10\",program=\"\\\\FLEET.$WEB.SRV\",user=\"SIM.USER\"";
    EXPECT_EQ(e.of("mirador_process_cpu_busy_ratio"),
              (std::vector<std::string>{
                  "mirador_process_cpu_busy_ratio{cgroup=\"/system.slice/db store.service\","
                  "name=\"$DB\",pid=\"11\",program=\"\\\\FLEET.$DB.SRV\",user=\"SIM.USER\"} 1.5",
                  "mirador_process_cpu_busy_ratio{cgroup=\"/system.slice/web.service\",cpu=\"0\"," +
                      web + "} 0.5",
                  "mirador_process_cpu_busy_ratio{cgroup=\"/system.slice/web.service\",cpu=\"1\"," +
                      web + "} 0.25"}));
    EXPECT_EQ(e.of("mirador_process_cpu_seconds_total").size(), 3u);
    EXPECT_NE(e.of("mirador_process_cpu_seconds_total")[1].find("} 4.0"), std::string::npos);
    EXPECT_EQ(e.of("mirador_process_start_time_seconds").size(), 3u);
    // 12:00 at +02:00 is 10:00 GMT.
    EXPECT_NE(e.of("mirador_process_start_time_seconds")[0].find("} 997783200.0"),
              std::string::npos);
    EXPECT_EQ(e.of("mirador_processes"), std::vector<std::string>{"mirador_processes{} 205"});
    EXPECT_EQ(e.of("mirador_processes_busy"), std::vector<std::string>{"mirador_processes_busy{} 5"});
    EXPECT_EQ(e.of("mirador_interval_seconds"),
              std::vector<std::string>{"mirador_interval_seconds{} 5"});
    EXPECT_EQ(e.of("mirador_user_processes"),
              std::vector<std::string>{"mirador_user_processes{user=\"SIM.USER\"} 205"});
    EXPECT_EQ(e.of("mirador_user_cpu_busy_ratio"),
              std::vector<std::string>{"mirador_user_cpu_busy_ratio{user=\"SIM.USER\"} 2.4"});
    // Every group, in the order the report meets it; $GONE has none.
    EXPECT_EQ(e.of("mirador_cgroup_cpu_busy_ratio"),
              (std::vector<std::string>{
                  "mirador_cgroup_cpu_busy_ratio{cgroup=\"/system.slice/db store.service\"} 1.5",
                  "mirador_cgroup_cpu_busy_ratio{cgroup=\"/system.slice/web.service\"} 0.75",
                  "mirador_cgroup_cpu_busy_ratio{cgroup=\"/odd\\\\dir%25x%FF\\u00e9%01\"} 0.05",
                  "mirador_cgroup_cpu_busy_ratio{cgroup=\"/idle.slice\"} 0.0"}));
    EXPECT_EQ(e.of("mirador_cgroup_processes")[3], "mirador_cgroup_processes{cgroup=\"/idle.slice\"} 200");
    // The raw bytes of the odd name's label.
    EXPECT_NE(run.out.find("{cgroup=\"/odd\\\\dir%25x%FF\xc3\xa9%01\"} 0.0500\n"), std::string::npos);
}

TEST(Exposition, AProcessThatEndedIsGoneFromTheNextExposition) {
    const ProgramRun run = runOn(fleetFile(), {"BY", "CPUBUSY", "CYCLE", "5"});
    const CheckedText checked = checkOpenMetrics(run.out);
    SKIP_WITHOUT_OPENMETRICS_PARSER(checked);
    ASSERT_EQ(checked.fault, "");
    ASSERT_EQ(checked.expositions.size(), 3u);  // at 5, 10 and 15 s
    const auto gone = [](const ReadExposition &e) {
        const std::vector<std::string> rows = e.of("mirador_process_cpu_busy_ratio");
        return std::count_if(rows.begin(), rows.end(), [](const std::string &row) {
            return row.find("name=\"$GONE\"") != std::string::npos;
        });
    };
    EXPECT_EQ(gone(checked.expositions[0]), 1);
    EXPECT_EQ(gone(checked.expositions[1]), 0);
    EXPECT_EQ(checked.expositions[1].of("mirador_processes")[0], "mirador_processes{} 204");
}

// However many processes, the series are the node's three, three for each
// of the top rows and two for each user and each group.
TEST(Exposition, SeriesAreBoundedByTheTopRowsAndTheGroups) {
    const std::string system = temporaryDirectory() + "/many.sys";
    writeFile(system,
              "processes 3000 cpu=* pin=100 name=$IDLE cgroup=/idle.slice\n"
              "processes 40 cpu=* pin=5000 name=$BUSY busy=2 cgroup=/busy.slice\n"
              "processes 40 cpu=* pin=6000 name=$WORK busy=1 cgroup=/work.slice\n");
    const ProgramRun run = runOn(system, {"--top", "5", "BY", "CPUBUSY"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const CheckedText checked = checkOpenMetrics(run.out);
    SKIP_WITHOUT_OPENMETRICS_PARSER(checked);
    ASSERT_EQ(checked.fault, "");
    ASSERT_EQ(checked.expositions.size(), 1u);
    const ReadExposition &e = checked.expositions[0];
    // The node's four series (the report's time too), then the rows' and groups'.
    EXPECT_EQ(e.samples.size(), 4u + 5 * 3 + 1 * 2 + 3 * 2);
    EXPECT_EQ(e.of("mirador_cgroup_processes")[0],
              "mirador_cgroup_processes{cgroup=\"/busy.slice\"} 40");
    EXPECT_EQ(e.of("mirador_cgroup_cpu_busy_ratio")[1],
              "mirador_cgroup_cpu_busy_ratio{cgroup=\"/work.slice\"} 0.4");
    EXPECT_EQ(e.of("mirador_processes")[0], "mirador_processes{} 3080");
}

// A recording keeps each process's group: its replay gives the same groups
// and sums (a name the format cannot carry with ? for its odd bytes).
TEST(Exposition, AReplayOfARecordingGivesTheSameGroups) {
    const std::string folder = temporaryDirectory();
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{}, std::vector<std::string>{"BY", "CPUBUSY"},
          std::vector<std::string>{"BY", "CPUBUSY", "CYCLE", "5"}}) {
        SCOPED_TRACE(::testing::PrintToString(command));
        const std::string recording = folder + "/fleet-record.sys";
        std::vector<std::string> recorded = {"--record", recording, "--force"};
        recorded.insert(recorded.end(), command.begin(), command.end());
        const ProgramRun original = runOn(fleetFile(), recorded);
        ASSERT_EQ(original.exitStatus, 0) << original.err;
        const ProgramRun replay = runOn(recording, command);
        ASSERT_EQ(replay.exitStatus, 0) << replay.err;
        const CheckedText before = checkOpenMetrics(original.out);
        const CheckedText after = checkOpenMetrics(replay.out);
        SKIP_WITHOUT_OPENMETRICS_PARSER(before);
        ASSERT_EQ(before.fault, "");
        ASSERT_EQ(after.fault, "");
        ASSERT_EQ(after.expositions.size(), before.expositions.size());
        ASSERT_GE(before.expositions.size(), 1u);
        for (size_t k = 0; k < before.expositions.size(); ++k) {
            for (const char *family :
                 {"mirador_cgroup_processes", "mirador_cgroup_cpu_busy_ratio"}) {
                std::vector<std::string> expected = before.expositions[k].of(family);
                for (std::string &sample : expected) {
                    const size_t odd = sample.find("%FF\\u00e9%01");
                    if (odd != std::string::npos) sample.replace(odd, 12, "????");
                }
                EXPECT_EQ(after.expositions[k].of(family), expected) << "exposition " << k;
            }
        }
        EXPECT_NE(readFile(recording).find(" cgroup=\"/system.slice/db store.service\""),
                  std::string::npos);
    }
    std::filesystem::remove_all(folder);
}

// The manual page and docs/metrics.md name every family and label.
TEST(Exposition, EveryFamilyAndLabelIsDescribed) {
    const ProgramRun run = runOn(fleetFile(), {"BY", "CPUBUSY"});
    const std::string manual = readFile(sourcePath("mirador.1"));
    const std::string docs = readFile(sourcePath("docs/metrics.md"));
    std::vector<std::string> names = {"pid", "cpu", "name", "program", "user", "cgroup"};
    for (size_t at = 0; (at = run.out.find("# TYPE ", at)) != std::string::npos; at += 7) {
        const size_t from = at + 7;
        names.push_back(run.out.substr(from, run.out.find(' ', from) - from));
    }
    ASSERT_EQ(names.size(), 6u + 11u);
    // The words in bold of the manual page (".B name", ".BR a ", " b").
    std::vector<std::string> bold;
    std::istringstream lines(manual);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(".B ", 0) != 0 && line.rfind(".BR ", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(' ')));
        for (std::string word; words >> word;) bold.push_back(word);
    }
    for (const std::string &name : names) {
        EXPECT_NE(docs.find("`" + name), std::string::npos) << name << " is not in docs/metrics.md";
        EXPECT_NE(std::find(bold.begin(), bold.end(), name), bold.end())
            << name << " is not in the manual page";
    }
}

// The JSON report names each process's group where it has one, as the
// system gives it (a byte that is no UTF-8 as U+FFFD).
TEST(Exposition, JsonObjectsCarryTheControlGroupWhereKnown) {
    const ProgramRun run = runMirador({"--system", fleetFile(), "--format", "json"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    JsonValue report;
    std::string error;
    ASSERT_TRUE(parseStrictJson(run.out.substr(0, run.out.size() - 1), report, error)) << error;
    std::map<std::string, std::string> groups;
    for (const JsonValue &process : report["processes"].items) {
        const std::vector<std::string> names = process.names();
        const bool has = std::find(names.begin(), names.end(), "cgroup") != names.end();
        groups[process["name"].text] = has ? process["cgroup"].text : "(none)";
    }
    EXPECT_EQ(groups["$DB"], "/system.slice/db store.service");
    EXPECT_EQ(groups["$ODD"], "/odd\\dir%x\xef\xbf\xbd\xc3\xa9\x01");
    EXPECT_EQ(groups["$GONE"], "(none)");
}

}  // namespace

namespace {

// On the host, a process's group is the path its /proc/PID/cgroup gives.
TEST(ExpositionHost, ThisProcessShowsItsOwnControlGroup) {
    const std::string own = readFile("/proc/self/cgroup");
    std::string expected;
    for (size_t at = 0; at < own.size();) {
        const size_t end = own.find('\n', at);
        const std::string line = own.substr(at, end - at);
        if (line.rfind("0::", 0) == 0) expected = line.substr(3);
        at = end == std::string::npos ? own.size() : end + 1;
    }
    if (expected.empty()) GTEST_SKIP() << "no unified hierarchy on this host";
    // Read through /proc, and through the task iterator where it loads.
    for (const char *snapshot : {"proc", "auto"}) {
        SCOPED_TRACE(snapshot);
        const ProgramRun run = runMirador({"--snapshot", snapshot, "--format", "json"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        JsonValue report;
        std::string error;
        ASSERT_TRUE(parseStrictJson(run.out.substr(0, run.out.size() - 1), report, error)) << error;
        size_t known = 0, found = 0;
        for (const JsonValue &process : report["processes"].items) {
            const std::vector<std::string> &names = process.names();
            known += std::find(names.begin(), names.end(), "cgroup") != names.end();
            if (process["pin"].text != std::to_string(::getpid())) continue;
            ++found;
            EXPECT_EQ(process["cgroup"].text, expected);
        }
        EXPECT_EQ(found, 1u);
        // Every process has one, but one that ended between the reads of it
        // (on a busy machine, a few).
        EXPECT_GE(known * 10, report["processes"].items.size() * 9);
    }
}

}  // namespace

namespace {

// 3,000 idle children of this test: one series more for none of them, since
// they are neither among the top rows nor a user or a group of their own.
TEST(ExpositionHost, ThreeThousandIdleProcessesAddNoSeries) {
    const IdleChildren children(3000);
    const ProgramRun run = runMirador({"--format", "openmetrics", "--top", "5", "BY", "CPUBUSY"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const CheckedText checked = checkOpenMetrics(run.out);
    SKIP_WITHOUT_OPENMETRICS_PARSER(checked);
    ASSERT_EQ(checked.fault, "");
    ASSERT_EQ(checked.expositions.size(), 1u);
    const ReadExposition &e = checked.expositions[0];
    const size_t perProcess = e.of("mirador_process_cpu_busy_ratio").size();
    EXPECT_LE(perProcess, 5u);
    EXPECT_EQ(e.of("mirador_process_cpu_seconds_total").size(), perProcess);
    const size_t users = e.of("mirador_user_processes").size();
    const size_t groups = e.of("mirador_cgroup_processes").size();
    EXPECT_EQ(e.samples.size(), 4 + 3 * perProcess + 2 * users + 2 * groups);
    // The children are counted, in this test's user and group.
    const std::string own = readFile("/proc/self/cgroup");
    double inGroups = 0;
    for (const std::string &sample : e.of("mirador_cgroup_processes"))
        inGroups = std::max(inGroups, std::stod(sample.substr(sample.rfind(' ') + 1)));
    if (own.find("0::") != std::string::npos) {
        EXPECT_GE(inGroups, 3000) << ::testing::PrintToString(e.of("mirador_cgroup_processes"));
    }
    double processes = 0;
    for (const std::string &sample : e.of("mirador_user_processes"))
        processes += std::stod(sample.substr(sample.rfind(' ') + 1));
    EXPECT_GE(processes, 3000);
    EXPECT_LT(users + groups, 1000u);
}

}  // namespace
