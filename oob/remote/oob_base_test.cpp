#include "oob/remote/oob_base.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/options/file_options.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

using OOB::Base;
using Testing::RecordingWritable;

class FakeHardware : public OOB::BaseHardware {
  public:
    bool IsNcrLocked() override { return m_locked; }
    uint16_t GetRefClockDac() override { return m_dac; }
    void SetRefClockDac(uint16_t value) override { m_set.push_back(value); }
    int GetCalibratedRefClockDac() override { return 777; }

    bool m_locked = false;
    uint16_t m_dac = 0;
    std::vector<uint16_t> m_set;
};

// Records which hooks ran, as one letter each.
class Layer : public Base {
  public:
    Layer() : Base("test-oob") {}
    void OnTimer10ms() override { m_log += 't'; }
    void OnTimer50ms() override { m_log += '5'; }
    void OnTimer100ms() override { m_log += 'h'; }
    void OnTimer250ms() override { m_log += 'q'; }
    void OnTimer500ms() override { m_log += 'H'; }
    void OnTimer1s() override {
        m_log += 'S';
        Base::OnTimer1s();
    }
    void OnTimer20min() override { m_log += 'M'; }
    bool ForceShortFllDacPeriod() override { return m_short; }

    std::string Take() {
        std::string log;
        log.swap(m_log);
        return log;
    }
    std::string m_log;
    bool m_short = false;
};

// The upper or lower neighbour: takes buffers or refuses them.
class Neighbour : public Protocol {
  public:
    Neighbour() : Protocol(Morvane::string("neighbour")) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    MssgBuf* PullDown(void*) override {
        MssgBuf* buffer = m_pull;
        m_pull = nullptr;
        return buffer;
    }
    bool Take(MssgBuf* buffer) {
        if (!m_take) return false;
        MssgBuf::Release(buffer, "neighbour");
        ++m_taken;
        return true;
    }
    bool m_take = true;
    int m_taken = 0;
    MssgBuf* m_pull = nullptr;
};

std::vector<std::string> g_posted;
std::vector<uint32_t> g_posted_did;
int NoConsole(const char*, ...) { return 0; }
void Post(uint32_t, uint32_t, uint32_t did, const char* fmt, va_list args) {
    g_posted.push_back(Testing::VFormat(fmt, args));
    g_posted_did.push_back(did);
}

class OobBaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Base::ResetProcessValuesForTest();
        SetClock(&m_clock);
        g_posted.clear();
        g_posted_did.clear();
        SetEventReportSinks({&NoConsole, &Post});
        m_layer.SetHardware(&m_hardware);
    }
    void TearDown() override {
        Base::ResetProcessValuesForTest();
        ResetEventReportDefaults();
        PublishExtras(nullptr);
        ResetTickDefaults();
    }

    std::string Fll(const char* word) {
        RecordingWritable out;
        const char* argv[] = {"fll", word};
        Base::FllCommand(&m_layer, &out, word ? 2 : 1, argv);
        return out.m_text;
    }
    void Sample(bool locked, uint16_t dac) {
        m_hardware.m_locked = locked;
        m_hardware.m_dac = dac;
        m_layer.SampleFllDac();
    }

    ManualClock m_clock;
    FakeHardware m_hardware;
    Layer m_layer;
};

TEST_F(OobBaseTest, HookLadderAtDrivenTicks) {
    struct Step {
        uint32_t now;
        const char* hooks;
    };
    // The last-call ticks start at 0, so nothing slower runs in the first 50 ms.
    const Step steps[] = {
        {0, "t"},     {40, "t"},     {60, "t5"},           {100, "th"},
        {110, "t5"},  {250, "t5hq"}, {260, "t"},           {999, "t5hqH"},
        {1000, "tS"}, {1050, "t5"},  {1200000, "t5hqHSM"}, {1200010, "t"},
    };
    for (const Step& step : steps) {
        m_layer.OnTick(step.now);
        EXPECT_EQ(m_layer.Take(), step.hooks) << step.now;
    }
}

TEST_F(OobBaseTest, HookLadderAcrossTheWrap) {
    const uint32_t start = 0xFFFFFFF0u;
    m_layer.OnTick(start);  // far from 0: every hook runs and takes this tick
    EXPECT_EQ(m_layer.Take(), "t5hqHSM");
    m_layer.OnTick(start + 40);  // 0x18 after the wrap
    EXPECT_EQ(m_layer.Take(), "t");
    m_layer.OnTick(start + 60);
    EXPECT_EQ(m_layer.Take(), "t5");
    m_layer.OnTick(start + 1000);
    EXPECT_EQ(m_layer.Take(), "t5hqHS");
}

TEST_F(OobBaseTest, LayersOfTheProcessShareOneLadder) {
    Layer second;
    m_layer.OnTick(60);
    EXPECT_EQ(m_layer.Take(), "t5");
    second.OnTick(70);
    EXPECT_EQ(second.Take(), "t");
    second.OnTick(111);
    EXPECT_EQ(second.Take(), "t5h");
    m_layer.OnTick(120);
    EXPECT_EQ(m_layer.Take(), "t");
}

TEST_F(OobBaseTest, PassthruCarriesOrDropsAndCounts) {
    Neighbour upper;
    Neighbour lower;
    m_layer.SetUpper(&upper);
    m_layer.SetLower(&lower);
    struct Case {
        int passthru;
        bool take;
        int taken;
        int dropped;
    };
    const Case cases[] = {{1, true, 1, 0}, {1, false, 0, 1}, {0, true, 0, 1}};
    for (const Case& c : cases) {
        Base fresh("case");
        fresh.SetUpper(&upper);
        fresh.SetLower(&lower);
        fresh.Params().SetInt(Base::kPassthru, c.passthru);
        upper.m_take = lower.m_take = c.take;
        upper.m_taken = lower.m_taken = 0;
        EXPECT_TRUE(fresh.PushUp(MssgBuf::Allocate("test", 16)));
        EXPECT_TRUE(fresh.PushDown(MssgBuf::Allocate("test", 16)));
        EXPECT_EQ(upper.m_taken, c.taken) << c.passthru << c.take;
        EXPECT_EQ(lower.m_taken, c.taken);
        EXPECT_EQ(fresh.Stats().GetInt(Base::kRxPackets), 1);
        EXPECT_EQ(fresh.Stats().GetInt(Base::kRxDropped), c.dropped);
        EXPECT_EQ(fresh.Stats().GetInt(Base::kTxPackets), 1);
        EXPECT_EQ(fresh.Stats().GetInt(Base::kTxDropped), c.dropped);
    }
    // Pulls count only what comes, and nothing comes with passthru 0.
    EXPECT_EQ(m_layer.PullDown(nullptr), nullptr);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kTxPackets), 0);
    upper.m_pull = MssgBuf::Allocate("test", 16);
    m_layer.Params().SetInt(Base::kPassthru, 0);
    EXPECT_EQ(m_layer.PullDown(nullptr), nullptr);
    m_layer.Params().SetInt(Base::kPassthru, 1);
    MssgBuf* pulled = m_layer.PullDown(nullptr);
    EXPECT_NE(pulled, nullptr);
    MssgBuf::Release(pulled, "test");
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kTxPackets), 1);
}

TEST_F(OobBaseTest, TablesStartAtTheirDefaults) {
    EXPECT_EQ(m_layer.Params().Count(), 33u);
    EXPECT_EQ(m_layer.Stats().Count(), 36u);
    EXPECT_EQ(m_layer.MsgStats().Count(), 25u);
    EXPECT_EQ(m_layer.Params().GetInt("fll_dac_effective_sec"), 86400);
    EXPECT_EQ(m_layer.Params().GetValue("power_corr_step_amt").AsDouble(), 0.5);
    EXPECT_EQ(m_layer.Params().GetUInt("demod_unlock_tolerance"), 15000u);
    EXPECT_EQ(m_layer.Params().GetInt("show_timeplan_vrid"), -1);
    EXPECT_EQ(m_layer.Stats().GetInt("lm_stale_count"), -1);
    EXPECT_EQ(m_layer.Stats().GetInt("btp_enable"), 1);
    EXPECT_EQ(m_layer.Stats().GetValue("tx_bytes").GetKind(), Value::kUnsigned);
    EXPECT_STREQ(m_layer.MsgStats().GetName(0), "TimePlan");
    EXPECT_STREQ(m_layer.MsgStats().GetName(24), "Unknown");
    EXPECT_STREQ(m_layer.Stats().GetName(35), "current_state_last_seconds");
    EXPECT_STREQ(m_layer.Params().GetName(32), "demod_unlock_tolerance");
}

TEST_F(OobBaseTest, ReloadRestoresDefaultsLoadsAndStartsTheTimer) {
    Options options;
    options.SetValue("OOB", "passthru", "0");
    options.SetValue("OOB", "si_ttl_sec", "45");
    EXPECT_FALSE(m_layer.Reload(&options));  // no timer manager yet
    EXPECT_EQ(m_layer.Params().GetInt(Base::kPassthru), 0);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kSiTtlSec), 45);
    m_layer.Stats().SetInt(Base::kRxPackets, 5);

    Testing::TestTimerManager manager;
    m_layer.SetManager(&manager);
    Options empty;
    m_layer.m_short = true;
    EXPECT_TRUE(m_layer.Reload(&empty));
    EXPECT_TRUE(m_layer.IsActive());
    EXPECT_EQ(m_layer.Params().GetInt(Base::kPassthru), 1);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kSiTtlSec), 90);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kFllDacEffectiveSec), 10);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kRxPackets), 5);  // statistics survive
    // The option still wins over the short period.
    options.SetValue("OOB", "fll_dac_effective_sec", "20");
    m_layer.Reload(&options);
    EXPECT_EQ(m_layer.Params().GetInt(Base::kFllDacEffectiveSec), 20);
    m_layer.Deactivate();
}

TEST_F(OobBaseTest, FlashWaitsForAFullDayOfLockAndAnUnlockRestartsIt) {
    EXPECT_FALSE(m_layer.IsFllDacFlashAllowed());
    Sample(true, 500);
    const uint32_t began = GetTickMs();
    EXPECT_EQ(m_layer.FllLockForTest().m_tick, began);
    Sample(true, 480);
    Sample(true, 530);
    Sample(true, 510);
    EXPECT_EQ(m_layer.FllLockForTest().m_min, 480);
    EXPECT_EQ(m_layer.FllLockForTest().m_max, 530);
    m_clock.AdvanceMs(86400000);
    EXPECT_FALSE(m_layer.IsFllDacFlashAllowed());  // exactly a day is not more
    m_clock.AdvanceMs(1);
    EXPECT_TRUE(m_layer.IsFllDacFlashAllowed());

    Sample(false, 0);
    EXPECT_FALSE(m_layer.IsFllDacFlashAllowed());
    Sample(true, 600);
    EXPECT_EQ(m_layer.FllLockForTest().m_tick, GetTickMs());
    EXPECT_EQ(m_layer.FllLockForTest().m_min, 600);
    m_clock.AdvanceMs(86400001);
    EXPECT_TRUE(m_layer.IsFllDacFlashAllowed());
    // Without hardware the sample reads not locked.
    m_layer.SetHardware(nullptr);
    m_layer.SampleFllDac();
    EXPECT_FALSE(m_layer.FllLockForTest().m_locked);
}

TEST_F(OobBaseTest, FllConsoleTranscript) {
    Testing::TempSysRoot root;
    const std::string path = root.Dir() + "/extras.opt";
    Testing::Put(path, "[MODEM_PARAMETERS]\nref_clock_dac = 1\n");
    FileOptions extras(path.c_str(), false);

    EXPECT_EQ(Fll(nullptr), "fll status|flash|reset|cal|<value>\n");
    EXPECT_EQ(Fll("bogus"), "fll status|flash|reset|cal|<value>\n");
    EXPECT_EQ(Fll("status"), "FLL DAC value 0\nFLL/DAC IS NOT locked\n");
    EXPECT_EQ(Fll("cal"), "FLL DAC from cal file: 777\n");

    // Not allowed yet, and no extras: both refusals, nothing written.
    EXPECT_EQ(Fll("flash"), "");
    Sample(true, 900);
    m_clock.AdvanceMs(3723000);
    Sample(true, 905);
    EXPECT_EQ(Fll("status"),
              "FLL DAC value 905\nFLL/DAC IS locked\n[MIN] 900 [MAX] 905 Over [1h:2m:3s]\n");
    m_layer.Params().SetInt(Base::kFllDacEffectiveSec, 3600);
    EXPECT_EQ(Fll("flash"), "Flashing with calibrated FLL DAC value 905\n");
    EXPECT_EQ(g_posted, (std::vector<std::string>{"FLL/DAC Flash Not Allowed",
                                                  "No Extra for FLL/DAC Flash"}));

    // The console's value wins once, then the measured one is used again.
    PublishExtras(&extras);
    g_posted.clear();
    EXPECT_EQ(Fll("1234"), "This FLL DAC value 1234 will be applied on fll flash command.\n");
    EXPECT_EQ(Fll("flash"), "Overwritng calibrated FLL DAC value with 1234\n");
    EXPECT_EQ(Testing::Slurp(path).find("ref_clock_dac = 1234") != std::string::npos, true);
    EXPECT_EQ(Fll("flash"), "Flashing with calibrated FLL DAC value 905\n");
    EXPECT_NE(Testing::Slurp(path).find("ref_clock_dac = 905"), std::string::npos);
    EXPECT_EQ(g_posted,
              (std::vector<std::string>{"FLL/DAC Flash Succeed", "FLL/DAC Flash Succeed"}));
    EXPECT_EQ(m_hardware.m_set, (std::vector<uint16_t>{1234, 905}));

    // A pending value is dropped by a refused flash too.
    EXPECT_EQ(Fll("77"), "This FLL DAC value 77 will be applied on fll flash command.\n");
    EXPECT_EQ(Fll("reset"), "");
    EXPECT_FALSE(m_layer.FllLockForTest().m_locked);
    EXPECT_EQ(Fll("flash"), "");
    Sample(true, 905);
    m_clock.AdvanceMs(3600001);
    EXPECT_EQ(Fll("flash"), "Flashing with calibrated FLL DAC value 905\n");
}

TEST_F(OobBaseTest, FlashReportsAFailedSave) {
    Testing::TempSysRoot root;
    const std::string path = root.Dir() + "/gone/extras.opt";
    FileOptions extras;
    extras.SetValue("MODEM_PARAMETERS", "ref_clock_dac", "1");
    extras.Load(path.c_str(), false);  // the folder does not exist: the save fails
    PublishExtras(&extras);
    m_layer.Params().SetInt(Base::kFllDacEffectiveSec, 0);
    Sample(true, 42);
    m_clock.AdvanceMs(1);
    m_layer.FlashFllDac(0);
    EXPECT_EQ(g_posted, std::vector<std::string>{"FLL/DAC Flash Failed"});
    EXPECT_STREQ(extras.GetValue("MODEM_PARAMETERS", "ref_clock_dac"), "42");
}

TEST_F(OobBaseTest, RxLockAndUnlockLeds) {
    Testing::TempSysRoot root;
    Testing::FixedBoardQueries queries(4, 133);
    SetBoardQueries(&queries);
    LED_API_LIB::ResetLedForTest();
    ASSERT_TRUE(LED_API_LIB::CreateLedObject());
    m_layer.SetTxLed(3);
    m_layer.OnRxLock();
    // Object states: 1 on, 3 warning, 0 off.
    EXPECT_EQ(LED_API_LIB::GetLedState(1), 1);
    EXPECT_EQ(LED_API_LIB::GetLedState(0), 0);
    EXPECT_EQ(LED_API_LIB::GetLedState(4), 3);
    m_layer.OnRxUnlock();
    EXPECT_EQ(LED_API_LIB::GetLedState(1), 3);
    EXPECT_EQ(LED_API_LIB::GetLedState(0), 0);
    EXPECT_EQ(LED_API_LIB::GetLedState(4), 3);
    LED_API_LIB::ResetLedForTest();
    SetBoardQueries(nullptr);
}

TEST_F(OobBaseTest, TpDebugReadsDecimalHexAndOctal) {
    RecordingWritable out;
    const char* show[] = {"tp/debug"};
    Base::TpDebugCommand(&m_layer, &out, 1, show);
    EXPECT_EQ(out.Take(), "tp_global_debug_level = 0\n");
    struct Case {
        const char* text;
        int level;
    };
    const Case cases[] = {{"0x10", 16}, {"010", 8}, {"12", 12}, {"-3", -3}};
    for (const Case& c : cases) {
        const char* argv[] = {"tp/debug", c.text};
        Base::TpDebugCommand(&m_layer, &out, 2, argv);
        EXPECT_EQ(OOB::tp_global_debug_level, c.level) << c.text;
    }
    Base::TpDebugCommand(&m_layer, &out, 1, show);
    EXPECT_EQ(out.Take(), "tp_global_debug_level = -3\n");
}

TEST_F(OobBaseTest, StatsCommandSelectsTheSet) {
    RecordingWritable out;
    m_layer.MsgStats().SetUInt(Base::kMsgUnknown, 3);
    const char* msg[] = {"msgstats", "show", "Unknown"};
    EXPECT_TRUE(m_layer.StatsCommand(&out, 3, msg));
    EXPECT_EQ(out.Take(), "Unknown = 3\n");
    const char* stats[] = {"stats", "show", "lm_stale_count"};
    EXPECT_TRUE(m_layer.StatsCommand(&out, 3, stats));
    EXPECT_EQ(out.Take(), "lm_stale_count = -1\n");
    const char* set[] = {"params", "set", "show_demand", "1"};
    EXPECT_TRUE(m_layer.StatsCommand(&out, 4, set));
    EXPECT_EQ(m_layer.Params().GetInt(Base::kShowDemand), 1);
    const char* other[] = {"counters"};
    EXPECT_FALSE(m_layer.StatsCommand(&out, 1, other));
    EXPECT_FALSE(m_layer.StatsCommand(&out, 0, other));
}

}  // namespace
}  // namespace Morvane
