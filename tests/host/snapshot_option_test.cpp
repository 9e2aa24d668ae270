// --snapshot through the binary: a listing read through the task iterator
// shows the rows that /proc shows, and ends as usual; where the iterator
// cannot be loaded, a run reads /proc as before (auto) or stops saying why
// (bpf); a simulated system ignores the option; and auto's cheap count of
// the machine's threads.
#include "../support/program_run.h"
#include "../support/report_text.h"
#include "host_pass.h"
#include "platform/host/host_system.h"
#include "platform/host/process_count.h"
#include "platform/host/task_iterator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using platform::SnapshotSource;

// A row without its CPU time ("00:00:01:02.123456"), which grows between
// two runs.
std::string withoutCpuTime(const std::string &row) {
    constexpr std::string_view SHAPE = "00:00:00:00.000000";
    for (size_t at = 0; at + SHAPE.size() <= row.size(); ++at) {
        bool matches = true;
        for (size_t i = 0; i < SHAPE.size() && matches; ++i)
            matches = SHAPE[i] == '0' ? std::isdigit(static_cast<unsigned char>(row[at + i])) != 0
                                      : row[at + i] == SHAPE[i];
        if (matches) return row.substr(0, at) + row.substr(at + SHAPE.size());
    }
    return row;
}

// The rows of the listing for the given pids, without the CPU time.
std::vector<std::string> rowsWithoutCpuTime(const std::string &report,
                                            const std::vector<pid_t> &pids) {
    std::vector<std::string> rows;
    for (const pid_t pid : pids)
        for (const std::string &row : rowsOf(report, pid))
            rows.push_back(withoutCpuTime(row));
    return rows;
}

// A machine that other work fills beyond the program's table is no place
// for a listing.
bool tableOverflowed(const ProgramRun &run) {
    return run.exitStatus == 1 && run.err.find("processes exceeded") != std::string::npos;
}

TEST(TaskIterator, AListingShowsTheSameRowsAsProcAndEndsAsUsual) {
    std::string why;
    if (!platform::makeHostSystem(SnapshotSource::bpf, why)) GTEST_SKIP() << why;
    std::vector<pid_t> children;
    for (int i = 0; i < 5; ++i) children.push_back(startChild(threadedChild));
    const ProgramRun viaProc = runMirador({"--snapshot", "proc", "BY", "PROCNAME"});
    const ProgramRun viaIterator = runMirador({"--snapshot", "bpf", "BY", "PROCNAME"});
    for (const pid_t pid : children) endChild(pid);

    if (tableOverflowed(viaProc) || tableOverflowed(viaIterator))
        GTEST_SKIP() << "this machine has more processes than the program holds";
    ASSERT_EQ(viaIterator.exitStatus, 0) << viaIterator.err;
    EXPECT_EQ(viaIterator.err, "");
    ASSERT_EQ(viaProc.exitStatus, 0) << viaProc.err;
    const std::vector<std::string> rows = rowsWithoutCpuTime(viaIterator.out, children);
    EXPECT_EQ(rows.size(), children.size()) << viaIterator.out;
    EXPECT_EQ(rows, rowsWithoutCpuTime(viaProc.out, children));
}

// Where the iterator cannot be loaded, --snapshot bpf stops before the run
// with status 2 and the reason; auto reads /proc, silently and the same.
TEST(TaskIterator, WhereItCannotLoadBpfStopsAndAutoReadsProc) {
    const std::string hostPids = "/proc lists the PIDs of another namespace than this process's";
    struct Case {
        const char *name;
        Launch launch;
        std::string reason;
    };
    std::vector<Case> cases;
    if (platform::host::taskIteratorBuilt()) {
        Case unprivileged{"another user", Launch(), "loading it needs root, or CAP_BPF with CAP_PERFMON"};
        unprivileged.launch.otherUser = true;
        cases.push_back(unprivileged);
        if (::geteuid() == 0 && ::access("/usr/bin/unshare", X_OK) == 0) {
            Case unshared{"a PID namespace of its own", Launch(), hostPids};
            unshared.launch.wrapper = {"/usr/bin/unshare", "--pid", "--fork"};
            cases.push_back(unshared);
        }
    } else {
        cases.push_back({"a build without it", Launch(), "this build has no task iterator"});
    }
    for (Case &test : cases) {
        SCOPED_TRACE(test.name);
        Launch bpf = test.launch, automatic = test.launch, proc = test.launch;
        bpf.arguments = {"--snapshot", "bpf", "BY", "PROCNAME"};
        automatic.arguments = {"--snapshot", "auto", "BY", "PROCNAME"};
        proc.arguments = {"--snapshot", "proc", "BY", "PROCNAME"};
        const ProgramRun refused = runMirador(bpf);
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("mirador: --snapshot bpf: " + test.reason), std::string::npos)
            << refused.err;

        const ProgramRun viaAuto = runMirador(automatic);
        const ProgramRun viaProc = runMirador(proc);
        if (tableOverflowed(viaAuto) || tableOverflowed(viaProc))
            GTEST_SKIP() << "this machine has more processes than the program holds";
        EXPECT_EQ(viaAuto.exitStatus, 0) << viaAuto.err;
        EXPECT_EQ(viaAuto.err, "");
        const pid_t one = 1;  // lives through both runs, in every namespace
        EXPECT_EQ(rowsWithoutCpuTime(viaAuto.out, {one}), rowsWithoutCpuTime(viaProc.out, {one}));
        EXPECT_NE(viaAuto.out.find("Total number of processes: "), std::string::npos);
    }
}

// A simulated system is read from its file whatever --snapshot says.
TEST(TaskIterator, ASimulatedRunIgnoresTheSnapshotOption) {
    Launch launch({"--snapshot", "bpf", "--system",
                   reachableByOtherUsers(std::string(MIRADOR_SOURCE_DIR) + "/examples/small-node.sys"),
                   "BY", "PROCNAME"});
    launch.otherUser = true;
    const ProgramRun run = runMirador(launch);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("Total number of processes: "), std::string::npos);
}

}  // namespace

namespace {

// auto asks whether a one-shot run pays for loading the iterator by the
// thread count of /proc/loadavg before it counts any directory.
TEST(TaskIterator, ThreadCountOfTheLoadAverage) {
    const struct {
        const char *text;
        int64_t threads;
    } cases[] = {
        {"0.52 0.58 0.59 3/1391 12345\n", 1391},
        {"0.00 0.00 0.00 1/7 1", 7},
        {"0.52 0.58 0.59 3/ 12345\n", -1},
        {"garbage", -1},
        {"1 1 1 1/99999999999 1", -1},
        {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(platform::host::threadsInLoadAverage(c.text, static_cast<int64_t>(strlen(c.text))),
                  c.threads)
            << c.text;
}

}  // namespace
