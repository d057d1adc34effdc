#include "platform/sim/sim_ms_timer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "foundation/loop/ms_timer.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"

namespace {

using Morvane::ManualClock;
using Morvane::Sim::MsTimerDevice;
using Morvane::Sim::SimMsTimerIoctl;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;

void* Value(uintptr_t value) { return reinterpret_cast<void*>(value); }

// A board root, the program's MsTimer on the simulated counter, and the
// board's milliseconds driven by the test.
class SimMsTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(m_root.Dir(), 133, 1, &error)) << error;
        Morvane::SetClock(&m_clock);
        AdjustTickOffset(0);
        MsTimerDevice::Shared().Reset();
        Morvane::SetMsTimerIoctl(&SimMsTimerIoctl);
    }
    void TearDown() override {
        MsTimer::Release();
        Morvane::SetMsTimerIoctl(nullptr);
        MsTimerDevice::Shared().Reset();
        Morvane::ResetTickDefaults();
    }

    TempSysRoot m_root{"mrv_sim_ms_timer"};
    ManualClock m_clock;
};

TEST_F(SimMsTimer, TheProgramsCounterStepsOnceEveryTickMillisecondsOfTheBoard) {
    TraceCapture trace;
    ASSERT_TRUE(MsTimer::Instance()->m_open);
    EXPECT_EQ(GetMsTimerCount(), 0u);  // counts from the first request on
    m_clock.AdvanceMs(40);
    EXPECT_EQ(GetMsTimerCount(), 10u);
    m_clock.AdvanceMs(3);
    EXPECT_EQ(GetMsTimerCount(), 10u);
    m_clock.AdvanceMs(1);  // the three milliseconds before count towards this step
    EXPECT_EQ(GetMsTimerCount(), 11u);

    // The time before a change counts at the old rate.
    m_clock.AdvanceMs(6);
    SetMsTimerTick(1);
    EXPECT_EQ(MsTimerDevice::Shared().Tick(), 1u);
    EXPECT_EQ(GetMsTimerCount(), 14u);  // 6 ms at 4, the 2 left over counted at 1
    m_clock.AdvanceMs(5);
    EXPECT_EQ(GetMsTimerCount(), 19u);
    SetMsTimerTick(100);
    m_clock.AdvanceMs(250);
    EXPECT_EQ(GetMsTimerCount(), 21u);
    EXPECT_TRUE(trace.empty()) << trace.tagged();

    // A reopen keeps the count, as the module does.
    MsTimer::Release();
    ASSERT_TRUE(MsTimer::Instance()->m_open);
    m_clock.AdvanceMs(100);
    EXPECT_EQ(GetMsTimerCount(), 22u);
}

TEST_F(SimMsTimer, TheSetRequestStoresOneToAHundredAndIgnoresOthers) {
    ASSERT_TRUE(MsTimer::Instance()->m_open);
    const int fd = MsTimer::Instance()->m_fd;
    for (uintptr_t ignored : {uintptr_t{0}, uintptr_t{101}, uintptr_t{0xffffffff}}) {
        SCOPED_TRACE(ignored);
        EXPECT_EQ(SimMsTimerIoctl(fd, Morvane::kMsTimerSetTick, Value(ignored)), 0);
        EXPECT_EQ(MsTimerDevice::Shared().Tick(), MsTimerDevice::kDefaultTick);
    }
    EXPECT_EQ(SimMsTimerIoctl(fd, Morvane::kMsTimerSetTick, Value(1)), 0);
    EXPECT_EQ(MsTimerDevice::Shared().Tick(), 1u);
    EXPECT_EQ(SimMsTimerIoctl(fd, Morvane::kMsTimerSetTick, Value(100)), 0);
    EXPECT_EQ(MsTimerDevice::Shared().Tick(), 100u);
}

TEST_F(SimMsTimer, RequestsTheNodeDoesNotKnowFailAsTheModuleFailsThem) {
    ASSERT_TRUE(MsTimer::Instance()->m_open);
    const int fd = MsTimer::Instance()->m_fd;
    uint32_t count = 7;
    errno = 0;
    EXPECT_EQ(SimMsTimerIoctl(fd, _IOR('q', 0x16, uint32_t), &count), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(SimMsTimerIoctl(fd, Morvane::kMsTimerReadCount, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    // Another file of the root is no millisecond counter; a closed one is no file.
    const int other = open((m_root.Dir() + "/proc/board_info/model_number").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(SimMsTimerIoctl(other, Morvane::kMsTimerReadCount, &count), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(other);
    EXPECT_EQ(SimMsTimerIoctl(-1, Morvane::kMsTimerReadCount, &count), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(count, 7u);

    // Through the program: the failed set says so.
    TraceCapture trace;
    MsTimer::Release();
    ASSERT_EQ(unlink((m_root.Dir() + Morvane::Sim::kMsTimerNode).c_str()), 0);
    EXPECT_FALSE(MsTimer::Instance()->m_open);
    SetMsTimerTick(10);
    EXPECT_NE(trace.tagged().find("[0][ERROR] fpga_ms_timer:SetMsTimerTick:114\n"),
              std::string::npos)
        << trace.tagged();
}

// The program's open descriptor is taken as the node without a look at the
// file; once closed, its number, given to another file, is no counter.
TEST_F(SimMsTimer, TheProgramsClosedDescriptorIsNoCounterOnceReused) {
    ASSERT_TRUE(MsTimer::Instance()->m_open);
    const int fd = MsTimer::Instance()->m_fd;
    uint32_t count = 7;
    ASSERT_EQ(SimMsTimerIoctl(fd, Morvane::kMsTimerReadCount, &count), 0);
    EXPECT_EQ(count, 0u);
    MsTimer::Release();
    const int other = open((m_root.Dir() + "/proc/board_info/model_number").c_str(), O_RDONLY);
    ASSERT_EQ(other, fd);  // the lowest free number, the one just closed
    count = 7;
    errno = 0;
    EXPECT_EQ(SimMsTimerIoctl(other, Morvane::kMsTimerReadCount, &count), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(count, 7u);
    close(other);
    // Reopened, the program's new descriptor counts on.
    ASSERT_TRUE(MsTimer::Instance()->m_open);
    m_clock.AdvanceMs(8);
    EXPECT_EQ(GetMsTimerCount(), 2u);
}

TEST_F(SimMsTimer, ClockSettingsAndTheTicksWrapNeverMoveTheCountBack) {
    ASSERT_TRUE(MsTimer::Instance()->m_open);
    SetMsTimerTick(1);
    // To just below the tick's wrap, in steps the counter sees as time going on.
    ASSERT_EQ(GetMsTimerCount(), 0u);
    m_clock.AdvanceMs(0x7fffffff);
    EXPECT_EQ(GetMsTimerCount(), 0x7fffffffu);
    m_clock.AdvanceMs(0x7ffffff1);
    ASSERT_EQ(GetTickMs(), 0xfffffff0u);
    EXPECT_EQ(GetMsTimerCount(), 0xfffffff0u);
    const uint32_t before = GetMsTimerCount();
    m_clock.AdvanceMs(32);
    EXPECT_EQ(GetMsTimerCount(), before + 32);  // wrapped with the tick
    EXPECT_EQ(GetMsTimerCount(), 0x10u);

    // Setting the clock back an hour leaves the tick, and so the count, where they were.
    ASSERT_EQ(SetSystemTime(static_cast<int32_t>(m_clock.m_us / 1000000) - 3600), 0);
    m_clock.AdvanceMs(10);
    EXPECT_EQ(GetMsTimerCount(), before + 42);

    // A tick that goes back (the host's clock stepped under the program) holds the count,
    // which goes on from there.
    m_clock.AdvanceMs(-5000);
    EXPECT_EQ(GetMsTimerCount(), before + 42);
    m_clock.AdvanceMs(3);
    EXPECT_EQ(GetMsTimerCount(), before + 45);
}

}  // namespace
