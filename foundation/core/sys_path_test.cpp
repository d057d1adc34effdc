#include "foundation/core/sys_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// Sets MORVANE_SYSROOT for one test and puts back what was there before.
class SysRootGuard {
  public:
    explicit SysRootGuard(const char* value) {
        if (const char* old = getenv(Morvane::kSysRootVariable)) m_old = old;
        if (value)
            setenv(Morvane::kSysRootVariable, value, 1);
        else
            unsetenv(Morvane::kSysRootVariable);
    }
    ~SysRootGuard() {
        if (m_old)
            setenv(Morvane::kSysRootVariable, m_old->c_str(), 1);
        else
            unsetenv(Morvane::kSysRootVariable);
    }

  private:
    std::optional<std::string> m_old;
};

struct SysPathCase {
    const char* root;  // null: unset
    const char* path;
    const char* expected;
};

TEST(SysPath, MapsAbsolutePathsUnderTheRoot) {
    const SysPathCase cases[] = {
        {nullptr, "/proc/board_info", "/proc/board_info"},
        {"", "/dev/ms-timer", "/dev/ms-timer"},
        {"/tmp/sim", "/proc/board_info", "/tmp/sim/proc/board_info"},
        {"/tmp/sim/", "/etc/morvane/talvor/talvor.opt", "/tmp/sim/etc/morvane/talvor/talvor.opt"},
        {"/tmp/sim//", "/sbin/service", "/tmp/sim/sbin/service"},
        {"/", "/var/run/morvane/talvor.heartbeat", "/var/run/morvane/talvor.heartbeat"},
        {"/tmp/sim", "relative/file", "relative/file"},
        {"/tmp/sim", "", ""},
        {"/tmp/sim", "/", "/tmp/sim/"},
    };
    for (const SysPathCase& c : cases) {
        SysRootGuard guard(c.root);
        EXPECT_STREQ(Morvane::SysPath(c.path).c_str(), c.expected)
            << "root " << (c.root ? c.root : "(unset)") << ", path " << c.path;
    }
}

TEST(SysPath, NullPathReadsAsEmpty) {
    SysRootGuard guard("/tmp/sim");
    EXPECT_STREQ(Morvane::SysPath(nullptr).c_str(), "");
}

TEST(SysPath, FollowsTheVariableAtEachCall) {
    SysRootGuard guard("/a");
    EXPECT_STREQ(Morvane::SysPath("/x").c_str(), "/a/x");
    setenv(Morvane::kSysRootVariable, "/b", 1);
    EXPECT_STREQ(Morvane::SysPath("/x").c_str(), "/b/x");
}

}  // namespace
