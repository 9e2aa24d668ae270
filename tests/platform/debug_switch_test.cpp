// A build that defines DEBUG as its own debugging switch, as -DDEBUG does,
// still declares and calls the procedure of that name.
#define DEBUG 1

#include "fake_system.h"
#include "platform/procedures.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugProcedure, IsCalledWhereTheBuildDefinesDEBUG) {
    FakeSystem &system = installFakeSystem();
    DEBUG();
    EXPECT_EQ(system.debugCalls, 1);
}

}  // namespace
