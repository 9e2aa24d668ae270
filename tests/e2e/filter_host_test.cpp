// The filters of the reports' rows on this machine's own processes,
// through the binary.
#include "../support/program_run.h"
#include "filtered_reports.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace filtered_reports;

namespace {

// This machine's processes: two children of the test named after it, found
// by their PIDs, their name, their program, their user and their group.
TEST(FiltersOnTheHost, SelectTheProcessesAsked) {
    // The PID in the name keeps tests running at the same time apart, and the name fits the 15
    // bytes Linux keeps of a process name.
    const std::string name = "mf" + std::to_string(::getpid());
    // Each child writes a byte once it has its name, so after two bytes the parent knows both can
    // be found by it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 2; ++i) {
        const pid_t child = ::fork();
        // A failed ASSERT returns before the kills at the end; the death signal then ends the
        // children when the test process exits.
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::prctl(PR_SET_NAME, name.c_str());
            [[maybe_unused]] const ssize_t written = ::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        children.push_back(child);
    }
    char byte[2];
    ASSERT_EQ(::read(ready[0], byte, 1) + ::read(ready[0], byte + 1, 1), 2);
    ::close(ready[0]);
    ::close(ready[1]);

    const std::string first = std::to_string(children[0]), second = std::to_string(children[1]);
    const std::string me = ::getpwuid(::getuid())->pw_name;
    // The group of the unified hierarchy, where the host has one.
    std::string group = "\n" + readFile("/proc/self/cgroup");
    // The newline put in front lets the search match the first line too. The 4 skips "\n0::", so
    // "\n0::/user.slice\n" gives "/user.slice".
    const size_t unified = group.find("\n0::");
    group = unified == std::string::npos ? "" : group.substr(unified + 4);
    group = group.substr(0, group.find('\n'));
    char program[4096] = {};
    // readlink adds no terminating zero; the zeroed array, filled to one byte less than its size,
    // supplies it.
    ASSERT_GT(::readlink("/proc/self/exe", program, sizeof program - 1), 0);
    const std::string path = program;
    const std::string programName = path.substr(path.rfind('/') + 1);
    const Pins both = {children[0], children[1]};
    struct Case {
        std::vector<std::string> filter;
        Pins pins;
    };
    // Options of different kinds narrow each other, while the PIDs of one list add up. The
    // children run the test's own program, so its name matches the parent as well and needs a PID
    // beside it. The last case names a user who does not own the children and expects no rows.
    std::vector<Case> cases = {
        {{"--pid", first + "," + second}, both},
        {{"--pid", second, "--name", name}, {children[1]}},
        {{"--name", name}, both},
        {{"--name", "?" + name.substr(1)}, both},
        {{"--name", "mf*" + name.substr(2)}, both},
        {{"--name", programName, "--pid", first}, {children[0]}},
        {{"--user", me, "--name", name}, both},
        {{"--user", std::to_string(::getuid()), "--pid", first}, {children[0]}},
        {{"--user", ::getuid() == 0 ? "nobody" : "root", "--name", name}, {}},
    };
    if (!group.empty()) {
        // Forked children start in their parent's control group, so this selects both.
        cases.push_back({{"--cgroup", group, "--name", name}, both});
        // The root group already ends in a slash, so none is added: "/" gives "/mf-none".
        const std::string below = group + (group == "/" ? "" : "/") + "mf-none";
        cases.push_back({{"--cgroup", below, "--name", name}, {}});
    }
    const std::string JSON_PIN = "\"pin\":";
    for (const auto &c : cases) {
        SCOPED_TRACE(joined(c.filter));
        const ProgramRun text = runMirador(Launch(c.filter));
        ASSERT_EQ(text.exitStatus, 0) << text.err;
        const std::vector<Report> reports = textReports(text.out);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].pins, c.pins);
        // Only the footer's end is compared, because the host's total number of processes varies.
        EXPECT_TRUE(reports[0].footer.ends_with("; " + std::to_string(c.pins.size()) + " shown by " +
                                                joined(c.filter)))
            << reports[0].footer;
        const ProgramRun json = runMirador(Launch(with({"--format", "json"}, c.filter)));
        ASSERT_EQ(json.exitStatus, 0) << json.err;
        EXPECT_EQ(pinsAfter(json.out, JSON_PIN), c.pins);
    }
    // The PID exists, yet the unknown user alone stops the run.
    const ProgramRun unknown = runMirador({"--user", "mf-no-such-user", "--pid", first});
    EXPECT_EQ(unknown.exitStatus, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "mirador: --user 'mf-no-such-user': no such user\n");
    // The children wait in pause() until a signal ends them; waitpid then collects them so that no
    // zombies stay.
    for (const pid_t child : children) ::kill(child, SIGKILL);
    for (const pid_t child : children) ::waitpid(child, nullptr, 0);
}

}  // namespace
