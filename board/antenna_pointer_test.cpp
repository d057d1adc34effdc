/*
 * Drives the pointer through a real board facade with every other device slot filled by a scripted
 * peer. The globals hold the answers the receive control gives and collect the voltage codes it is
 * sent, while the port records proc writes and the report sink keeps the formatted lines. A test
 * calls Make, switches pointing on, then sends ticks. Since the first 100 ticks measure nothing,
 * most expectations are about tick 101. SetUp restores the scripted globals, because they outlive
 * each fixture.
 */
#include "board/antenna_pointer.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <deque>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::AntennaPointerCtrl;
using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TestTimerManager;
using Writes = std::vector<FieldWrite>;
namespace Args = Morvane::EventArgs;

const std::string kAp = "/proc/fpga/ap/";

uint32_t g_pwm = 1;
uint32_t g_locked = 0;
// Must never be empty when a power is asked for, because the peer reads the front element.
std::deque<float> g_powers;  // the receive control's answers, the last one repeated
float g_snr = 0;
uint32_t g_power_asks = 0;
std::vector<uint32_t> g_codes;  // console PWM voltage codes reaching the receive control
// At namespace scope, so it outlives the fixture and the board whose timers are attached to it.
TestTimerManager g_manager;

struct Report {
    uint32_t first, second;
    std::string text;
    bool operator==(const Report&) const = default;
};
std::vector<Report> g_reports;

// Formats at once, since the argument list is not valid after the call returns. The third number
// is dropped and so is not compared.
void Post(uint32_t first, uint32_t second, uint32_t, const char* fmt, va_list args) {
    g_reports.push_back({first, second, Morvane::Testing::VFormat(fmt, args)});
}
int Console(const char*, ...) { return 0; }

template <typename T>
void Reply(void* argument, T value) {
    if (argument) *static_cast<T*>(argument) = value;
}

// Stands in for the other devices. Only the first receive control and the transmit control give
// real answers; any other event is accepted with true and leaves its argument untouched.
class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        if (m_id == DEV_RX1_RXCTRL) {
            switch (event) {
                case E_Event_GetPWMMode:
                    return Reply<uint32_t>(argument, g_pwm), true;
                case E_Event_GetDmdLckStatus:
                    return Reply<uint32_t>(argument, g_locked), true;
                case E_Event_GetRxPwr:
                    ++g_power_asks;
                    Reply<float>(argument, g_powers.front());
                    // One answer is used up per question, so a list of two serves the baseline
                    // first and the measurement second.
                    if (g_powers.size() > 1) g_powers.pop_front();
                    return true;
                case E_Event_GetSnr:
                    return Reply<float>(argument, g_snr), true;
                case E_Event_SetConsolePwmVoltage:
                    g_codes.push_back(*static_cast<uint32_t*>(argument));
                    return true;
            }
        }
        // This is where the pointer's timer manager comes from; the own-timer test runs its timers
        // by hand through it.
        if (m_id == DEV_TX_TXCTRL && event == E_Event_GetMgr) {
            static_cast<Args::TimerManager*>(argument)->m_manager = &g_manager;
            return true;
        }
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

class Pointing : public ::testing::Test {
  protected:
    void SetUp() override {
        g_pwm = 1;
        g_locked = 0;
        g_powers = {-40.0f};
        g_snr = 0;
        g_power_asks = 0;
        g_codes.clear();
        g_reports.clear();
        SetEventReportSinks({&Console, &Post});
        Morvane::SetBoardQueries(&m_queries);
        // Fills every slot first; the two real creators below must come after the loop or it would
        // overwrite them.
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_ANTENNA, &Morvane::CreateAntennaPointerDevice);
    }
    void TearDown() override {
        // The board goes while its queries and sinks are still installed. The pointer is null when
        // a test has already released the board itself.
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        ResetEventReportDefaults();
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void Make(int family = 1) {
        m_queries.m_family = family;
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        ASSERT_TRUE(m_board->ReloadDevices());
    }
    bool SetPointing(uint8_t on) {
        Args::Byte record{on};
        return m_board->SendEvent(E_Event_SetPointing, DEV_TX_TXCTRL, DEV_COMMON_EXT, &record);
    }
    // Ticks reach the pointer through the facade, as the loop's do.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i)
            m_board->SendEvent(E_Event_TimerTick, DEV_TX_TXCTRL, DEV_COMMON_EXT, nullptr);
    }
    // Null while pointing is off, because the device itself is then gone.
    AntennaPointerCtrl* Ctrl() {
        Morvane::Device* device = m_board->GetDevice(DEV_COMMON_ANTENNA);
        return device ? static_cast<AntennaPointerCtrl*>(device->Control()) : nullptr;
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    Morvane::Testing::RecordedWaits m_waits;
    BoardCtrl* m_board = nullptr;
};

TEST_F(Pointing, StartResetsThePulseOutputAndSwitchesItOnInPwmMode) {
    Make();
    ASSERT_TRUE(SetPointing(1));
    EXPECT_EQ(m_waits.Waits(), std::vector<uint32_t>{500});
    ASSERT_NE(Ctrl(), nullptr);
    EXPECT_TRUE(Ctrl()->PwmMode());
    EXPECT_EQ(Ctrl()->GetManager(), &g_manager);
    EXPECT_TRUE(Ctrl()->IsActive());
    EXPECT_EQ(m_port.Take(),
              (Writes{{kAp + "period", 100}, {kAp + "width", 0}, {kAp + "active", 1}}));
    ASSERT_TRUE(SetPointing(0));
    // Drops the writes made by switching off, so the next Take shows only the second start.
    m_port.Take();
    g_pwm = 0;
    ASSERT_TRUE(SetPointing(1));
    EXPECT_FALSE(Ctrl()->PwmMode());
    // Without PWM mode the active field is not written at all, not even with 0.
    EXPECT_EQ(m_port.Take(), (Writes{{kAp + "period", 100}, {kAp + "width", 0}}));
}

TEST_F(Pointing, TheFirstHundredTicksOnlyCountAndThe101stTakesTheBaseline) {
    Make();
    ASSERT_TRUE(SetPointing(1));
    m_port.Take();
    g_powers = {-52.5f, -50.5f};
    Tick(100);
    // 99 and not 100, because the first tick sets the counter to 0 instead of raising it.
    EXPECT_EQ(AntennaPointerCtrl::Ticks(), 99);
    EXPECT_TRUE(m_port.m_log.empty());
    EXPECT_TRUE(g_codes.empty());
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(g_power_asks, 0u);
    Tick();
    // Baseline -52.5, then 2 dB above it: 1.0 + 0.3 V.
    EXPECT_EQ(Ctrl()->Baseline(), -52.5f);
    EXPECT_EQ(g_power_asks, 2u);
    // 1.3 / 22 * 4096 = 242.04, cut to 242; the width is 1.3 * 100 / 22 = 5.9, cut to 5.
    EXPECT_EQ(g_codes, std::vector<uint32_t>{242});
    EXPECT_EQ(g_reports, (std::vector<Report>{{0, 23, "1.300000\n"}}));
    EXPECT_EQ(m_port.Take(), (Writes{{kAp + "width", 5}}));
    // From now on every tick measures, against the same baseline.
    Tick();
    // The tick raises the counter to 101 and then puts it back to 100.
    EXPECT_EQ(AntennaPointerCtrl::Ticks(), 100);
    EXPECT_EQ(g_power_asks, 3u);
    EXPECT_EQ(g_codes.size(), 2u);
}

TEST_F(Pointing, VoltageCodeAndWidthFromPowerOrSnr) {
    // Each row gives one input with the report text, code and width expected on tick 101.
    // Unlocked, 3.7 dB gives 3.7 * 0.5 + 0.3 = 2.15 V, so code 400 and width 9. Locked, an SNR of
    // 8 gives 8 * 0.5 + 11 = 15 V, so code 2792 and width 68.
    struct Case {
        uint32_t locked;
        float value;  // received power above the baseline of -40 dB, or SNR
        const char* text;
        uint32_t code;
        uint32_t width;
    } cases[] = {
        {0, 0.0f, "0.300000\n", 55, 1},
        {0, 20.0f, "8.300000\n", 1545, 37},  // held at 8.3
        {0, -6.0f, "0.300000\n", 55, 1},     // below the start: held at 0.3
        {0, 3.7f, "2.150000\n", 400, 9},
        {1, 8.0f, "15.000000\n", 2792, 68},
        {1, -4.0f, "11.000000\n", 2048, 50},  // held at 11
        {1, 2.38f, "12.190001\n", 2269, 55},  // 0.5 x SNR + 11 in float
        // Held at 22 V, whose code would be 4096: a 12-bit DAC reads it as 0,
        // so the code stays at 4095.
        {1, 30.0f, "22.000000\n", 4095, 100},
    };
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(SetPointing(1));  // each period starts again
        g_locked = c.locked;
        // The first value becomes the baseline and the second the reading. In a locked row the
        // second is not asked for, since the voltage then comes from the SNR.
        g_powers = {-40.0f, -40.0f + c.value};
        g_snr = c.value;
        Tick(100);
        // Cleared after the settling ticks, so whatever the restart wrote is gone and only tick
        // 101 is compared.
        m_port.Take();
        g_codes.clear();
        g_reports.clear();
        Tick();
        EXPECT_EQ(g_codes, std::vector<uint32_t>{c.code});
        EXPECT_EQ(g_reports, (std::vector<Report>{{0, 23, c.text}}));
        EXPECT_EQ(m_port.Take(), (Writes{{kAp + "width", c.width}}));
    }
}

TEST_F(Pointing, WithoutPwmModeOnlyTheVoltageMoves) {
    g_pwm = 0;
    Make();
    ASSERT_TRUE(SetPointing(1));
    m_port.Take();
    g_locked = 1;
    g_snr = 8.0f;
    Tick(101);
    EXPECT_EQ(g_codes, std::vector<uint32_t>{2792});
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(Pointing, BaselineOfExactlyZeroIsTakenAgain) {
    Make();
    ASSERT_TRUE(SetPointing(1));
    // Tick 101 takes 0 as baseline and 4 as reading. Tick 102 finds a baseline of 0, asks again,
    // gets -30 and then reads -26. Both ticks see 4 dB, hence the same code and four questions in
    // all.
    g_powers = {0.0f, 4.0f, -30.0f, -26.0f};
    Tick(101);
    EXPECT_EQ(Ctrl()->Baseline(), 0.0f);
    EXPECT_EQ(g_codes, std::vector<uint32_t>{428});  // 4 dB above 0: 2.3 V
    Tick();
    EXPECT_EQ(Ctrl()->Baseline(), -30.0f);
    EXPECT_EQ(g_power_asks, 4u);
    EXPECT_EQ(g_codes.back(), 428u);
}

TEST_F(Pointing, EndingThePeriodResetsTheOutputAndTheNextWaitsAgain) {
    // Family 6 also goes through the Vorna setters, yet the recorded writes must be the same as
    // for family 1.
    for (int family : {1, 6}) {
        SCOPED_TRACE(family);
        Make(family);
        ASSERT_TRUE(SetPointing(1));
        Tick(101);
        ASSERT_EQ(g_codes.size(), 1u);
        m_port.Take();
        g_codes.clear();
        ASSERT_TRUE(SetPointing(0));
        EXPECT_FALSE(m_board->DeviceExists(DEV_COMMON_ANTENNA));
        // The single 0 is sent by the controller's destructor.
        EXPECT_EQ(g_codes, std::vector<uint32_t>{0});
        EXPECT_EQ(m_port.Take(),
                  (Writes{{kAp + "period", 100}, {kAp + "width", 0}, {kAp + "active", 0}}));
        // A new period: a new baseline after 100 silent ticks.
        g_powers = {-60.0f, -50.0f};
        g_power_asks = 0;
        ASSERT_TRUE(SetPointing(1));
        g_codes.clear();
        Tick(100);
        EXPECT_TRUE(g_codes.empty());
        EXPECT_EQ(g_power_asks, 0u);
        Tick();
        EXPECT_EQ(Ctrl()->Baseline(), -60.0f);
        // 5.3 / 22 * 4096 = 986.8, cut to 986.
        EXPECT_EQ(g_codes, std::vector<uint32_t>{986});  // 10 dB above: 5.3 V
        m_board->Release();
        // Nulled so that TearDown does not release the board a second time.
        m_board = nullptr;
        // SetUp does not run between the two families, so the power script is restored by hand.
        g_powers = {-40.0f};
        g_codes.clear();
    }
}

TEST_F(Pointing, OwnTimerTicksLikeTheFacadesAndStopsWithTheDevice) {
    Morvane::ManualClock manual;
    // Installed before the board exists, so the pointer's timer is started against manual time.
    Morvane::SetClock(&manual);
    Make();
    ASSERT_TRUE(SetPointing(1));
    g_locked = 1;
    g_snr = 8.0f;
    // 101 periods hold the 101st tick whatever the timer's phase against the
    // clock, and not a 102nd.
    for (int ms = 0; ms < 101 * 100; ms += 10) {
        manual.AdvanceMs(10);
        g_manager.RunExpired();
    }
    EXPECT_EQ(g_codes, std::vector<uint32_t>{2792});
    ASSERT_TRUE(SetPointing(0));
    // A timer left behind would still be listed in the shared manager after its device was
    // deleted.
    EXPECT_EQ(g_manager.TimeToNext(), Morvane::Timer::kNoTimer);
    // The manual clock is a local object, so it must be uninstalled before the test returns.
    Morvane::ResetTickDefaults();
}

}  // namespace
