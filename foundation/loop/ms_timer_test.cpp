#include "foundation/loop/ms_timer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::TraceCapture;

// What the stand-in driver saw and how it answers.
struct Request {
    int fd;
    unsigned long request;
    uintptr_t arg;
};
std::vector<Request> g_requests;
uint32_t g_count = 0;
bool g_fail = false;

int FakeIoctl(int fd, unsigned long request, void* arg) {
    g_requests.push_back({fd, request, reinterpret_cast<uintptr_t>(arg)});
    if (g_fail || fd < 0) {
        errno = fd < 0 ? EBADF : EIO;
        return -1;
    }
    if (request == Morvane::kMsTimerReadCount) {
        *static_cast<uint32_t*>(arg) = g_count;
        return 0;
    }
    if (request == Morvane::kMsTimerSetTick) return 0;
    errno = ENOTTY;
    return -1;
}

// A simulated root of its own, the stand-in driver and captured traces.
class MsTimerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/mrv-ms-timer-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
        if (const char* old = getenv(Morvane::kSysRootVariable)) m_old_root = old;
        setenv(Morvane::kSysRootVariable, m_root.c_str(), 1);
        g_requests.clear();
        g_count = 0;
        g_fail = false;
        Morvane::SetMsTimerIoctl(FakeIoctl);
    }

    void TearDown() override {
        MsTimer::Release();
        Morvane::SetMsTimerIoctl(nullptr);
        if (m_old_root)
            setenv(Morvane::kSysRootVariable, m_old_root->c_str(), 1);
        else
            unsetenv(Morvane::kSysRootVariable);
        unlink(DevicePath().c_str());
        rmdir((m_root + "/dev").c_str());
        rmdir(m_root.c_str());
    }

    std::string DevicePath() const { return m_root + "/dev/ms-timer"; }

    // A plain file where the device node would be.
    void CreateDevice() {
        ASSERT_EQ(mkdir((m_root + "/dev").c_str(), 0755), 0);
        FILE* f = fopen(DevicePath().c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }

    std::string Traced() const { return m_capture.tagged(); }

    TraceCapture m_capture;
    std::string m_root;
    std::optional<std::string> m_old_root;
};

TEST_F(MsTimerTest, WithoutTheDeviceTheCountIsZeroAndEveryReadSaysSo) {
    MsTimer* timer = MsTimer::Instance();
    EXPECT_FALSE(timer->m_open);
    EXPECT_EQ(timer->m_fd, -1);
    EXPECT_EQ(Traced(), "[0]FATAL ERROR - Could not open device \"" + DevicePath() +
                            "\": 2 No such file or directory\n");

    m_capture.ClearLines();
    EXPECT_EQ(GetMsTimerCount(), 0u);
    EXPECT_EQ(GetMsTimerCount(), 0u);
    EXPECT_EQ(Traced(),
              "[0]ERROR: fpga_ms_timer:GetMsTimerCount:94\n"
              "[0]ERROR: fpga_ms_timer:GetMsTimerCount:94\n");
    EXPECT_TRUE(g_requests.empty());
    // Not opened again behind the caller's back.
    EXPECT_EQ(MsTimer::Instance(), timer);
}

TEST_F(MsTimerTest, ReleaseLetsTheNextInstanceOpenAgain) {
    EXPECT_FALSE(MsTimer::Instance()->m_open);
    CreateDevice();
    EXPECT_FALSE(MsTimer::Instance()->m_open);  // still the failed instance
    MsTimer::Release();
    m_capture.ClearLines();
    MsTimer* timer = MsTimer::Instance();
    EXPECT_TRUE(timer->m_open);
    EXPECT_GE(timer->m_fd, 0);
    EXPECT_EQ(Traced(), "");
}

TEST_F(MsTimerTest, ReadsTheDriversCount) {
    CreateDevice();
    g_count = 0xdeadbeef;
    EXPECT_EQ(GetMsTimerCount(), 0xdeadbeefu);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].fd, MsTimer::Instance()->m_fd);
    EXPECT_EQ(g_requests[0].request, 0x80047114UL);
    EXPECT_EQ(Traced(), "");
}

TEST_F(MsTimerTest, AFailingReadGivesZeroAndLogs79) {
    CreateDevice();
    g_count = 5;
    g_fail = true;
    EXPECT_EQ(GetMsTimerCount(), 0u);
    EXPECT_EQ(Traced(), "[0]ERROR: fpga_ms_timer:GetMsTimerCount:79\n");
}

TEST_F(MsTimerTest, TickIsSentOnlyWithinOneToHundred) {
    CreateDevice();
    struct Case {
        int tick;
        bool sent;
    };
    const Case cases[] = {{0, false}, {1, true}, {100, true}, {101, false}, {-5, false}};
    for (const Case& c : cases) {
        m_capture.ClearLines();
        g_requests.clear();
        SetMsTimerTick(c.tick);
        if (c.sent) {
            ASSERT_EQ(g_requests.size(), 1u) << c.tick;
            EXPECT_EQ(g_requests[0].request, 0x40047115UL);
            // The tick itself is the argument, not an address.
            EXPECT_EQ(g_requests[0].arg, static_cast<uintptr_t>(c.tick));
            EXPECT_EQ(Traced(), "") << c.tick;
        } else {
            EXPECT_TRUE(g_requests.empty()) << c.tick;
            EXPECT_EQ(Traced(), "[0]SetMsTimerTick:106 tick [" + std::to_string(c.tick) +
                                    "] out of bounds (0, 100]\n");
        }
    }
}

TEST_F(MsTimerTest, AFailingTickRequestLogs114) {
    CreateDevice();
    g_fail = true;
    SetMsTimerTick(10);
    EXPECT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(Traced(), "[0][ERROR] fpga_ms_timer:SetMsTimerTick:114\n");
}

TEST_F(MsTimerTest, TheTickIsSentEvenWithoutTheDevice) {
    MsTimer::Instance();
    m_capture.ClearLines();
    SetMsTimerTick(10);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].fd, -1);
    EXPECT_EQ(Traced(), "[0][ERROR] fpga_ms_timer:SetMsTimerTick:114\n");
}

}  // namespace
