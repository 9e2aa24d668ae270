// The control group of a host process: the path that /proc/PID/cgroup gives
// for it, and the table that numbers the names.
#include "platform/host/cgroup_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::host::CgroupNames;
using platform::host::cgroupPathIn;

TEST(CgroupPath, TheUnifiedHierarchysPathElseTheCpuControllers) {
    const struct {
        const char *text;
        const char *path;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/session-3.scope\n",
         "/user.slice/user-1000.slice/session-3.scope"},
        // Both kinds: the unified one, wherever it stands.
        {"12:cpu,cpuacct:/system.slice/a.service\n1:name=systemd:/x\n0::/system.slice/b.service\n",
         "/system.slice/b.service"},
        // Only the old kind: the hierarchy whose controllers include cpu.
        {"5:cpuacct:/acct\n4:memory:/mem\n3:cpuset,cpu,cpuacct:/docker/c0ffee\n2:cpu:/second\n",
         "/docker/c0ffee"},
        {"0::/\n", "/"},
        {"0::/with:colon and blank\n", "/with:colon and blank"},  // the path is all after the second colon
        {"3:cpuset:/set\n", ""},
        {"", ""},
        {"garbage", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cgroupPathIn(c.text), c.path);
    }
}

TEST(CgroupNames, OneNumberANameAndNoneOnceForgotten) {
    CgroupNames names;
    const int32_t a = names.numberOf("/a");
    const int32_t b = names.numberOf("/b");
    EXPECT_NE(a, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(names.numberOf("/a"), a);
    EXPECT_EQ(names.numberOf(""), 0);
    std::string_view name;
    ASSERT_TRUE(names.nameOf(b, name));
    EXPECT_EQ(name, "/b");
    EXPECT_FALSE(names.nameOf(0, name));
    EXPECT_FALSE(names.nameOf(b + 7, name));

    // A sweep keeps /b: its number and name stay; /a's number names nothing,
    // also when its place holds a new name.
    names.beginSweep();
    names.keep(b);
    names.endSweep();
    ASSERT_TRUE(names.nameOf(b, name));
    EXPECT_EQ(name, "/b");
    EXPECT_FALSE(names.nameOf(a, name));
    const int32_t c = names.numberOf("/c");
    EXPECT_NE(c, a);
    ASSERT_TRUE(names.nameOf(c, name));
    EXPECT_EQ(name, "/c");
    EXPECT_FALSE(names.nameOf(a, name));
    EXPECT_EQ(names.numberOf("/b"), b);
    // A name longer than a group's name may be is kept by its beginning.
    ASSERT_TRUE(names.nameOf(names.numberOf(std::string(3000, 'x')), name));
    EXPECT_EQ(name.size(), 1024u);
}

// A long run on a host whose groups come and go: the table forgets and
// keeps working, every live name readable.
TEST(CgroupNames, GroupsThatComeAndGoNeverFillTheTable) {
    CgroupNames names;
    int32_t live[100] = {};
    int sweeps = 0;
    for (int round = 0; round < 2000; ++round) {
        if (names.crowded()) {
            ++sweeps;
            names.beginSweep();
            for (const int32_t number : live) names.keep(number);
            names.endSweep();
        }
        for (int i = 0; i < 100; ++i) {
            live[i] = names.numberOf("/machine.slice/scope-" + std::to_string(round) + "-" +
                                     std::to_string(i) + std::string(200, 'p'));
            ASSERT_NE(live[i], 0) << round;
        }
        std::string_view name;
        ASSERT_TRUE(names.nameOf(live[99], name));
        EXPECT_EQ(name.substr(0, 20), "/machine.slice/scope");
    }
    EXPECT_GT(sweeps, 2);
}

}  // namespace
