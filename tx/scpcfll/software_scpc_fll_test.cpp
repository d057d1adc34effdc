// The software FLL through the board controller and its timer: the family
// tables and their directories, the reload with and without options, the
// tuning states with scripted skip-hold answers, the timeouts, the lock-loss
// fallbacks, Kelvra's timers, the console transcripts, and the loop on
// simulated Yltra and Kelvra roots.
#include "tx/scpcfll/software_scpc_fll.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "board/board_devices.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/carrier/tx_chain_install.h"
#include "tx/scpcfll/scpcfll_test_support.h"

namespace {

using Morvane::SoftwareScpcFllCtrl;
using Morvane::Testing::Answers;
using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
using Seen = std::vector<std::string>;
using Stat = SoftwareScpcFllCtrl::Stat;
using Param = SoftwareScpcFllCtrl::Param;

// These prefixes end in a slash so that a field path can be appended directly. Family 1 (Yltra) is
// checked under the first and family 4 (Kelvra) under the second, while both take the lock fields
// from the third.
const std::string kBrd = "/proc/fpga/brd/";
const std::string kPci = "/proc/fpga/pci/brd-ctrl/";
const std::string kRx1 = "/proc/fpga/scpc/rx1/";

// The main directory depends on the family alone. The status directory also depends on the id: for
// Kelvra, DEV_TX_SCPCFLL gives rx1 and 0x3D gives rx2.
TEST(SoftwareScpcFllConfig, DirectoriesFollowTheFamilyAndTheId) {
    struct Case {
        int family;
        uint32_t id;
        const char* main;
        const char* status;
    } cases[] = {
        {0, DEV_TX_SCPCFLL, "/proc/fpga/", "/proc/fpga/scpc/"},
        // The loop's own id watches the first receiver, where the lock fields are.
        {1, DEV_TX_SCPCFLL, "/proc/fpga/brd/", "/proc/fpga/scpc/rx1/"},
        {4, DEV_TX_SCPCFLL, "/proc/fpga/pci/brd-ctrl/", "/proc/fpga/scpc/rx1/"},
        {1, 0x2D, "/proc/fpga/brd/", "/proc/fpga/scpc/rx1/"},
        {4, 0x3D, "/proc/fpga/pci/brd-ctrl/", "/proc/fpga/scpc/rx2/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The pointer stays null unless one of the three branches below matches, so a new row with
        // another family number needs its own branch before the checks dereference it.
        std::unique_ptr<Morvane::SoftwareScpcFllConfig> config;
        if (c.family == 0) config = std::make_unique<Morvane::SoftwareScpcFllConfig>(c.id);
        if (c.family == 1) config = std::make_unique<Morvane::YltraSoftwareScpcFllConfig>(c.id);
        if (c.family == 4) config = std::make_unique<Morvane::KelvraSoftwareScpcFllConfig>(c.id);
        EXPECT_STREQ(config->GetProcDir(), c.main);
        EXPECT_STREQ(config->GetStatusDir(), c.status);
    }
}

// One port records the writes of both configurations. Take() hands over what was recorded and
// empties the list, which is why the Yltra check further down starts from a clean list.
TEST(SoftwareScpcFllConfig, EachFamilyWritesAndReadsItsFields) {
    Morvane::Testing::RecordingFieldPort port;
    Morvane::KelvraSoftwareScpcFllConfig kelvra(DEV_TX_SCPCFLL);
    kelvra.SetDelayTimerT1(39);
    kelvra.SetSkipHoldCheckTimerT2(15);
    kelvra.SetFllEnable(1);
    kelvra.SetRefDac(0x12345678);
    kelvra.EnableFastFllAlgo();
    // The argument is split into 16-bit halves, 0x00030001 giving lsb 1 and msb 3. The order
    // matters in the comparison: the skip-hold start writes lsb first, whereas the reference DAC
    // is written msb first.
    kelvra.StartSkipHold(0x00030001);
    EXPECT_EQ(port.Take(), (Writes{{kPci + "fll-param/delay-timer-t1", 39},
                                   {kPci + "fll-param/skip-hold-check-timer-t2", 15},
                                   {kPci + "common-control/fll-en", 1},
                                   {kPci + "ref-dac-data/msb", 0x1234},
                                   {kPci + "ref-dac-data/lsb", 0x5678},
                                   {kPci + "common-control/fast-fll-algo-en", 1},
                                   {kPci + "skip-hold-stat/lsb", 1},
                                   {kPci + "skip-hold-stat/msb", 3}}));
    // Nothing is scripted for these two reads, so they return what the setters wrote above. The
    // DAC is joined again as 0x1234 << 16 | 0x5678.
    EXPECT_TRUE(kelvra.IsFllEnabled());
    EXPECT_EQ(kelvra.GetRefDac(), 0x12345678u);
    port.Script(kPci + "skip-hold-stat/lsb", {0x1FFFF});  // only 16 bits count
    // The msb field still holds the 3 written by StartSkipHold, and the scripted lsb 0x1FFFF is
    // cut to 0xFFFF, so the count is 3 << 16 | 0xFFFF = 0x3FFFF.
    EXPECT_EQ(kelvra.GetSkipHoldCount(), 0x3FFFFu);
    port.Script(kPci + "skip-hold-stat/status", {3});
    EXPECT_EQ(kelvra.GetSkipHoldStatus(), 3u);
    EXPECT_FALSE(kelvra.IsTdmLocked());  // no field: not locked
    port.Script(kRx1 + "demod-status/tdm", {1});
    port.Script(kRx1 + "demod-status/acq", {2});
    EXPECT_TRUE(kelvra.IsTdmLocked());
    EXPECT_TRUE(kelvra.IsAcquired());

    // On Yltra the two timer setters, the fast-loop enable and the skip-hold start write no field.
    // The expected list therefore holds just the last two calls, and the DAC goes out whole in one
    // field instead of as two halves.
    Morvane::YltraSoftwareScpcFllConfig yltra(DEV_TX_SCPCFLL);
    yltra.SetDelayTimerT1(1);
    yltra.SetSkipHoldCheckTimerT2(1);
    yltra.EnableFastFllAlgo();
    yltra.StartSkipHold(1);
    yltra.SetFllEnable(1);
    yltra.SetRefDac(0x12345);
    EXPECT_EQ(port.Take(),
              (Writes{{kBrd + "common-control/en-fll", 1}, {kBrd + "ref-clk-data", 0x12345}}));
    port.Script(kBrd + "skip-hold-status", {1});
    EXPECT_EQ(yltra.GetSkipHoldStatus(), 1u);
    // Yltra has a skip-hold status but reports a count of 0 even when the status is 1. A tuning
    // run there ends for want of a count, as the simulated root test at the end shows.
    EXPECT_EQ(yltra.GetSkipHoldCount(), 0u);
    EXPECT_EQ(yltra.GetRefDac(), 0x12345u);
}

// Shared fixture for the controller tests. SetUp registers the device creator before a test calls
// Start, so that the board built there gets the software loop. The scripted calibration DAC of
// 30000 is the source of that number throughout the expectations below.
class Fll : public Morvane::Testing::ScpcBoard {
  protected:
    void SetUp() override {
        ScpcBoard::SetUp();
        BoardCtrl::SetDeviceCreator(DEV_TX_SCPCFLL, &Morvane::CreateSoftwareScpcFllDevice);
        Answers().m_cal_dac = 30000;
        Answers().m_demod_timeout = 2;  // fallback at (2 x 12) / 2 = 12 ticks
    }
    // The controller is looked up on every call, so it follows the board through tests that build
    // several in a row. The result must not be kept across a release, and the call needs a board
    // from Start.
    SoftwareScpcFllCtrl* Ctrl() {
        return static_cast<SoftwareScpcFllCtrl*>(m_board->GetDevice(DEV_TX_SCPCFLL)->Control());
    }
    int32_t StatOf(Stat stat) { return Ctrl()->Stats().GetInt(stat); }
    // Sets the lock fields as the receiver would and then drops the recorded writes. This discards
    // everything still pending, not just these two, so a test has to check the controller's own
    // writes before calling it.
    void Lock(bool tdm, bool acq) {
        m_port.Write((kRx1 + "demod-status/tdm").c_str(), tdm);
        m_port.Write((kRx1 + "demod-status/acq").c_str(), acq);
        m_port.Take();
    }
    // Kelvra: the detector's next answer.
    void Skip(uint32_t status, uint32_t count) {
        // Each call queues one answer, good for one poll, so a test that polls on several ticks
        // calls it again before each.
        m_port.Script(kPci + "skip-hold-stat/status", {status});
        if (status != 1 && status != 3) return;  // the count is read only when complete
        // The count is queued as the two halves the controller joins: 1000 becomes msb 0 and lsb
        // 1000, and 0x80000000 becomes msb 0x8000 and lsb 0.
        m_port.Script(kPci + "skip-hold-stat/msb", {count >> 16});
        m_port.Script(kPci + "skip-hold-stat/lsb", {count & 0xFFFF});
    }
    // Kelvra reloads onto its fast hardware loop; the console starts tuning.
    void StartKelvra() {
        // Without a symbol rate the Kelvra reload stops before it writes anything, so the DAC
        // would never get its 30000 and the steps expected by the tests would start from another
        // value.
        m_options.SetValue("MODEM_PARAMETERS", "rx_symrate", "1000000");
        Start(4, 133);
        EXPECT_EQ(Run("rx/swfll on"), "");
        // The writes, waits and carrier calls of the reload and of the activation are dropped
        // here, so the tests see just what the timer ticks cause.
        m_port.Take();
        m_waits.Waits().clear();
        TakeSeen();
    }
};

// An empty option set is enough on Yltra: the algorithm defaults to on, so the reload goes
// straight on into tuning.
TEST_F(Fll, ReloadWithoutOptionsStartsTuning) {
    Start(1, 104);
    // The reload runs at Init: DAC from the calibration, loop off, wait,
    // loop on; Activate finds it on and turns it off while it tunes.
    EXPECT_EQ(m_port.Take(), (Writes{{kBrd + "common-control/en-fll", 0},
                                     {kBrd + "ref-clk-data", 30000},
                                     {kBrd + "common-control/en-fll", 1},
                                     {kBrd + "common-control/en-fll", 0}}));
    EXPECT_EQ(m_waits.Waits(), (std::vector<uint32_t>{100, 10}));
    EXPECT_EQ(TakeSeen(), (Seen{"TxOff"}));
    auto& params = Ctrl()->Params();
    EXPECT_EQ(params.GetInt(Param::kEnableAlgo), 1);
    // The parameter is in milliseconds while the option is in seconds: the next test sets 5 and
    // reads back 5000. The default is thus 120 seconds.
    EXPECT_EQ(params.GetInt(Param::kReadTimeout), 120000);
    EXPECT_EQ(params.GetInt(Param::kDitherBits), -1);
    EXPECT_EQ(params.GetInt(Param::kFastFllEnable), 0);
    // The reload seeds both the initial and the last known good DAC with the calibration value, so
    // a lock loss before any tuning has a usable DAC to fall back to.
    EXPECT_EQ(StatOf(Stat::kDacInitialDacValue), 30000);
    EXPECT_EQ(StatOf(Stat::kDacLastKnownGood), 30000);
    EXPECT_EQ(StatOf(Stat::kActivatedCount), 1);
    EXPECT_EQ(Ctrl()->InitialDac(), 30000u);
    EXPECT_EQ(Ctrl()->CalDac(), 30000u);
    EXPECT_TRUE(Ctrl()->Running());
    EXPECT_TRUE(Ctrl()->IsActive());
    // The timer runs every 500 ms while tuning; the idle loop uses 1000 ms.
    EXPECT_EQ(Ctrl()->m_interval, 500u);
}

// Two decisions are crossed here. The hardware loop is switched on for a remote, or for a
// point-to-point modem when rx_force_fll is 1. Tuning is activated when that loop is on and
// enable_algo is 1. The third row, for instance, has the loop on but the algorithm off, so it ends
// with the loop on and no tuning.
TEST_F(Fll, ReloadKeysAndPointToPoint) {
    struct Case {
        const char* modem_type;
        const char* force;  // null: no key
        const char* enable;
        bool loop_on, activated;
    } cases[] = {
        {"Pnt_To_Pnt", nullptr, "1", false, false},
        {"Pnt_To_Pnt", "1", "1", true, true},
        {"Remote", nullptr, "0", true, false},
        {"Pnt_To_Pnt", "0", "0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modem_type) + " " + (c.force ? c.force : "-") + c.enable);
        // A fresh option set for every row keeps the rx_force_fll of the second row from leaking
        // into the third, which must run without that key.
        m_options = Options();
        m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        m_options.SetValue("OPTIONS_FILE", "modem_type", c.modem_type);
        if (c.force) m_options.SetValue("MODEM_PARAMETERS", "rx_force_fll", c.force);
        m_options.SetValue("FLL", "enable_algo", c.enable);
        m_options.SetValue("FLL", "read_timeout", "5");
        m_options.SetValue("FLL", "dither_bits", "3");
        Start(1, 104);
        // Loop off and calibration DAC are written in every row. The first push is the reload
        // switching the loop on, the second is Activate switching it off again for tuning, so
        // their order is fixed.
        Writes expected{{kBrd + "common-control/en-fll", 0}, {kBrd + "ref-clk-data", 30000}};
        if (c.loop_on) expected.push_back({kBrd + "common-control/en-fll", 1});
        if (c.activated) expected.push_back({kBrd + "common-control/en-fll", 0});
        EXPECT_EQ(m_port.Take(), expected);
        EXPECT_EQ(Ctrl()->Running(), c.activated);
        // A point-to-point modem transmits too.
        EXPECT_EQ(TakeSeen(), c.activated ? Seen{"TxOff"} : Seen{});
        EXPECT_EQ(Ctrl()->Params().GetInt(Param::kReadTimeout), 5000);
        EXPECT_EQ(Ctrl()->Params().GetInt(Param::kDitherBits), 3);
        // Each round ends by dropping the session and then the board, so the next Start builds a
        // new controller whose state and counters begin afresh.
        m_session.reset();
        m_mdm->Release();
        m_mdm = nullptr;
    }
}

// The T1 values fit the symbol rate divided by 25600, rounded down and capped at 511: 1000000
// gives 39 and 20000000 gives 781, hence 511. T2 moves in steps of 7, 15 and 30. The rows 127999
// and 128000 pin the edge where T1 goes from 4 to 5 and T2 from 7 to 15.
TEST_F(Fll, KelvraTimersFromTheSymbolRate) {
    struct Case {
        const char* symrate;
        uint32_t t1, t2;
    } cases[] = {
        {"1000000", 39, 15}, {"100000", 3, 7},  {"20000000", 511, 30},  // 781 capped
        {"127999", 4, 7},    {"128000", 5, 15}, {"2000000", 78, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symrate);
        m_options.SetValue("MODEM_PARAMETERS", "rx_symrate", c.symrate);
        Start(4, 133);
        // The base reload follows, on the fast hardware loop: no tuning.
        EXPECT_EQ(m_port.Take(), (Writes{{kPci + "fll-param/delay-timer-t1", c.t1},
                                         {kPci + "fll-param/skip-hold-check-timer-t2", c.t2},
                                         {kPci + "common-control/fll-en", 0},
                                         {kPci + "ref-dac-data/msb", 0},
                                         {kPci + "ref-dac-data/lsb", 30000},
                                         {kPci + "common-control/fll-en", 1},
                                         {kPci + "common-control/fast-fll-algo-en", 1}}));
        EXPECT_FALSE(Ctrl()->Running());
        EXPECT_EQ(Ctrl()->Params().GetInt(Param::kFastFllEnable), 1);
        m_session.reset();
        m_mdm->Release();
        m_mdm = nullptr;
    }
}

// Two ways for the Kelvra reload to stop before the base reload: a symbol rate of 0 is a failure,
// and a disabled fast loop is a success. Neither writes a field.
TEST_F(Fll, KelvraWithoutSymbolRateOrFastLoop) {
    {
        TraceCapture trace;
        Start(4, 133);
        EXPECT_NE(trace.tagged().find("[0]Rx Symrate From Options returned 0\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(m_port.Take().empty());
    // The device's configure succeeds all the same.
    Morvane::Device* device = m_board->GetDevice(DEV_TX_SCPCFLL);
    EXPECT_FALSE(Ctrl()->Reload(&m_options));
    EXPECT_TRUE(device->Configure());
    // The symbol rate is still absent here, yet the reload now returns true, so the fast-loop
    // option is decided before the rate can make it fail.
    m_options.SetValue("FLL", "fast_fll_enable", "0");
    EXPECT_TRUE(Ctrl()->Reload(&m_options));
    EXPECT_TRUE(m_port.Take().empty());
    // Started by hand before any base reload, the loop works in DAC units.
    Ctrl()->Params().SetInt(Param::kEnableAlgo, 1);
    EXPECT_EQ(Run("rx/swfll on"), "");
    EXPECT_TRUE(Ctrl()->Running());
    // No base reload has run, so the activation itself must have fetched the calibration DAC.
    // Otherwise the "off" below would have no value to restore.
    EXPECT_EQ(Ctrl()->CalDac(), 30000u);
    EXPECT_EQ(Run("rx/swfll off"), "");
    // No fll-en write appears: the hardware loop was not on when tuning began, so it is neither
    // switched off nor back on. Stopping just restores the calibration DAC, 30000 being msb 0 and
    // lsb 30000.
    EXPECT_EQ(m_port.Take(),
              (Writes{{kPci + "ref-dac-data/msb", 0}, {kPci + "ref-dac-data/lsb", 30000}}));
}

// Status 3 then 1, each with 1000 counts: +125000, then the secant lands
// 62500 above the first DAC, and the loop monitors from there.
TEST_F(Fll, TuningStatesThroughTheTick) {
    StartKelvra();
    EXPECT_EQ(Ctrl()->State(), 0u);
    // The tuning states advance only with both TDM lock and acquisition. Without TDM lock a tick
    // counts towards the fallbacks instead.
    Lock(true, true);
    Tick(500);
    // These two writes are StartSkipHold(1), lsb first. They start the measurement at the base
    // DAC, and its answer is polled from the next tick on.
    EXPECT_EQ(m_port.Take(),
              (Writes{{kPci + "skip-hold-stat/lsb", 1}, {kPci + "skip-hold-stat/msb", 0}}));
    EXPECT_EQ(Ctrl()->State(), 1u);
    EXPECT_EQ(Run("rx/swfll status"),
              "Is Running     : Active\n"
              "FLL Status     : Not Tuned\n"
              "Tuning State  : Measurment initiated for base value\n"
              "Message: \n");
    Skip(0, 0);  // still measuring
    Tick(500);
    EXPECT_EQ(Ctrl()->State(), 1u);
    // Status 3 makes the step positive and status 1 makes it negative. The size comes from the
    // count: 10^9 / (2 x 1000) = 500000, and a quarter of that is 125000.
    Skip(3, 1000);
    Tick(500);
    EXPECT_EQ(Ctrl()->State(), 2u);
    EXPECT_EQ(Ctrl()->Step(), 125000);
    EXPECT_EQ(Ctrl()->First().m_dac, 30000u);
    // The new DAC is 30000 + 125000 = 155000, written as msb 2 and lsb 23928.
    EXPECT_EQ(m_port.Take(), (Writes{{kPci + "ref-dac-data/msb", 155000 >> 16},
                                     {kPci + "ref-dac-data/lsb", 155000 & 0xFFFF}}));
    // Moving the DAC and starting the second measurement take separate ticks: state 2 only starts
    // the measurement, and its answer is read in state 3.
    Tick(500);
    EXPECT_EQ(Ctrl()->State(), 3u);
    EXPECT_EQ(m_port.Take(),
              (Writes{{kPci + "skip-hold-stat/lsb", 1}, {kPci + "skip-hold-stat/msb", 0}}));
    Skip(1, 1000);
    Tick(500);
    EXPECT_EQ(Ctrl()->State(), 4u);
    EXPECT_EQ(Ctrl()->Second().m_dac, 155000u);
    // The two errors are equal in size and opposite in sign, +1000 at 30000 and -1000 at 155000.
    // The secant therefore crosses zero halfway between them, at 92500.
    EXPECT_EQ(StatOf(Stat::kDacCorrectedValue), 92500);
    EXPECT_EQ(m_port.Take(), (Writes{{kPci + "ref-dac-data/msb", 92500 >> 16},
                                     {kPci + "ref-dac-data/lsb", 92500 & 0xFFFF}}));
    // The carrier is still off although the corrected DAC is already written; it returns on the
    // next tick, together with the hardware loop.
    EXPECT_TRUE(TakeSeen().empty());
    Tick(500);
    EXPECT_EQ(Ctrl()->State(), 5u);
    EXPECT_TRUE(Ctrl()->Tuned());
    EXPECT_FALSE(Ctrl()->Running());
    // The hardware loop was on when tuning began: on again; the carrier back.
    EXPECT_EQ(m_port.Take(), (Writes{{kPci + "common-control/fll-en", 1}}));
    EXPECT_EQ(TakeSeen(), (Seen{"TxOn"}));
    EXPECT_EQ(Ctrl()->LastSetDac(), 92500u);
    // The second error is -1000, printed as an unsigned 32-bit number: 4294967296 - 1000 =
    // 4294966296.
    EXPECT_STREQ(Ctrl()->Message(), "1st: 30000 1000 Step: 125000 2nd: 155000 4294966296");
    EXPECT_TRUE(Ctrl()->IsActive());                           // monitoring
    // Only the lsb half is changed. The msb still holds the 1 from 92500, so the DAC now reads
    // 65536 + 27000 = 92536.
    m_port.Write((kPci + "ref-dac-data/lsb").c_str(), 27000);  // the DAC moved
    Tick(500);
    // Monitoring records the last known good DAC one tick behind: the first tick stores the 92500
    // that tuning set, and the second stores the moved value.
    EXPECT_EQ(StatOf(Stat::kDacLastKnownGood), 92500);
    Tick(500);
    EXPECT_EQ(StatOf(Stat::kDacLastKnownGood), 65536 + 27000);
    EXPECT_EQ(Run("rx/swfll status"),
              "Is Running     : Inactive\n"
              "FLL Status     : Tuned\n"
              "Tuning State  : Invalid State\n"
              "Message: 1st: 30000 1000 Step: 125000 2nd: 155000 "
              "4294966296\n");
    // A run that ends tuned does not count as a deactivation; the failed runs in the next test
    // count one each.
    EXPECT_EQ(StatOf(Stat::kDeactivatedCount), 0);
    EXPECT_EQ(m_waits.Waits(), (std::vector<uint32_t>{10}));
}

// Each row plays two measurements through the tick and checks the first step, the DAC it leads to
// and the outcome. In the last row the step is 0, so both measurements are taken at 30000 and no
// slope can be formed.
TEST_F(Fll, FirstStepAndUnusableMeasurements) {
    struct Case {
        uint32_t status1, count1, status2, count2;
        int32_t step;
        uint32_t second_dac;
        const char* message;  // null: tuned
        uint32_t corrected;
    } cases[] = {
        // Status 1 with 1000 counts: -((10^9 / 2000) / 4).
        // Below 62500 the secant would end under 0.
        {1, 1000, 3, 1000, -125000, 30000u - 125000u, "DAC correction invalid - out of range",
         30000},
        {3, 1000, 1, 1000, 125000, 155000, nullptr, 92500},
        {3, 0, 0, 0, 0, 0, "Base DAC read invalid - no skip-hold count", 30000},
        {3, 1000, 1, 0, 125000, 155000, "Ref. DAC read invalid - no skip-hold count", 30000},
        // Equal errors at both DACs: no slope.
        {3, 1000, 3, 1000, 125000, 155000, "DAC correction invalid - no usable slope", 30000},
        // Past 2^31 counts the doubled count no longer fits 32 bits.
        {3, 0x80000000u, 1, 1000, 0, 30000, "DAC correction invalid - no usable slope", 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status1 << " " << c.count1 << " " << c.count2);
        StartKelvra();
        Lock(true, true);
        // This tick starts the base measurement. Its two skip-hold writes are dropped, so the next
        // check sees the DAC step alone.
        Tick(500);
        m_port.Take();
        Skip(c.status1, c.count1);
        Tick(500);
        EXPECT_EQ(Ctrl()->Step(), c.step);
        // A base count of 0 ends the run at the first answer with a step of 0, so there is neither
        // a DAC move nor a second measurement to check.
        if (c.count1 != 0) {
            // The step moves the DAC for the second measurement.
            EXPECT_EQ(m_port.Take(), (Writes{{kPci + "ref-dac-data/msb", c.second_dac >> 16},
                                             {kPci + "ref-dac-data/lsb", c.second_dac & 0xFFFF}}));
            // Starts the second measurement. The following tick then reads the answer queued in
            // between.
            Tick(500);
            Skip(c.status2, c.count2);
            Tick(500);
        }
        EXPECT_EQ(StatOf(Stat::kDacCorrectedValue), static_cast<int32_t>(c.corrected));
        if (c.message) {
            EXPECT_STREQ(Ctrl()->Message(), c.message);
            EXPECT_FALSE(Ctrl()->Running());
            EXPECT_FALSE(Ctrl()->IsActive());
            EXPECT_EQ(Ctrl()->State(), 0u);
            EXPECT_EQ(StatOf(Stat::kDeactivatedCount), 1);
            // The calibration DAC is where the loop leaves the reference.
            Writes writes = m_port.Take();
            // When a second measurement was started its skip-hold writes are still in the list, so
            // its length differs between rows and just the final DAC write is compared. The size
            // check guards the index below.
            ASSERT_GE(writes.size(), 2u);
            EXPECT_EQ(writes[writes.size() - 1], (FieldWrite{kPci + "ref-dac-data/lsb", 30000}));
            EXPECT_EQ(TakeSeen(), (Seen{"TxOn"}));
        }
        m_session.reset();
        m_mdm->Release();
        m_mdm = nullptr;
    }
}

// The timeout is tried in both measurements, with status 2 (invalid) and status 0 (in progress),
// since the message names both the measurement and the last status.
TEST_F(Fll, ReadTimeoutsEndTuning) {
    struct Case {
        bool reference;  // the second measurement times out
        uint32_t status;
        const char* message;
        bool tuned;
        int32_t corrected;
    } cases[] = {
        {false, 2, "Base DAC read timeout - invalid", true, 30000},
        {false, 0, "Base DAC read timeout - in progress", true, 30000},
        {true, 2, "Ref. DAC read timeout - invalid", false, 30000},
        // The reference DAC stays where the step put it.
        {true, 0, "Ref. DAC read timeout - in progress", true, 155000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_options.SetValue("FLL", "read_timeout", "1");
        StartKelvra();
        Lock(true, true);
        Tick(500);
        if (c.reference) {
            Skip(3, 1000);
            // The first of these ticks takes the base answer and moves the DAC, the second starts
            // the reference measurement. The time limit below is thus counted from the start of
            // that measurement.
            Tick(500, 2);
        }
        m_port.Take();
        // 500 and 1000 ms are within the second; 1500 is past it.
        for (int tick = 0; tick < 2; ++tick) {
            Skip(c.status, 0);
            Tick(500);
            EXPECT_TRUE(Ctrl()->Running());
        }
        Skip(c.status, 0);
        Tick(500);
        EXPECT_FALSE(Ctrl()->Running());
        EXPECT_FALSE(Ctrl()->IsActive());
        EXPECT_STREQ(Ctrl()->Message(), c.message);
        EXPECT_EQ(Ctrl()->Tuned(), c.tuned);
        EXPECT_EQ(StatOf(Stat::kDacCorrectedValue), c.corrected);
        Writes writes = m_port.Take();
        bool cal_applied = c.corrected == 30000;
        // Where the calibration DAC is restored there are three writes: fll-en, then msb and lsb.
        // Where the DAC stays at 155000, the fll-en write is the sole one.
        EXPECT_EQ(writes.size(), cal_applied ? 3u : 1u);  // the loop on again, then the DAC
        EXPECT_EQ(TakeSeen(), (Seen{"TxOn"}));
        m_session.reset();
        m_mdm->Release();
        m_mdm = nullptr;
    }
}

// Ticks without TDM lock are counted. The first falls back to the last known good DAC and leaves
// the tuning state alone. The twelfth goes back to the calibration DAC, resets the state to 0 and,
// where the hardware loop may run, starts tuning again.
TEST_F(Fll, LockLossFallsBackTwice) {
    struct Case {
        const char* modem_type;
        const char* force;
        bool reactivated;
    } cases[] = {
        {"Remote", nullptr, true},
        {"Pnt_To_Pnt", nullptr, false},
        {"Pnt_To_Pnt", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modem_type) + (c.force ? " forced" : ""));
        m_options.SetValue("OPTIONS_FILE", "modem_type", c.modem_type);
        if (c.force) m_options.SetValue("MODEM_PARAMETERS", "rx_force_fll", c.force);
        Start(1, 104);
        // A value different from the calibration DAC of 30000 lets the writes tell the two
        // fallbacks apart.
        Ctrl()->Stats().SetInt(Stat::kDacLastKnownGood, 31000);
        Lock(true, true);
        // One expiry a tick whether tuning (500 ms) or idle (1000 ms).
        Tick(1000);  // measuring, or idle in state 1
        EXPECT_EQ(Ctrl()->State(), 1u);
        m_port.Take();
        TakeSeen();
        // Locked without acquisition: nothing moves.
        Lock(true, false);
        Tick(1000);
        EXPECT_EQ(Ctrl()->LockRetries(), 0u);
        EXPECT_TRUE(m_port.Take().empty());
        Lock(false, false);
        Tick(1000);
        EXPECT_EQ(m_port.Take(), (Writes{{kBrd + "ref-clk-data", 31000}}));
        EXPECT_STREQ(Ctrl()->Message(),
                     "TDM / CRL lock retry timeout#1: Using last known good DAC.");
        EXPECT_EQ(Ctrl()->State(), 1u);
        // One tick has been counted already, so ten more make 11, one short of the limit of 12.
        Tick(1000, 10);
        EXPECT_EQ(Ctrl()->LockRetries(), 11u);
        EXPECT_TRUE(m_port.Take().empty());
        m_waits.Waits().clear();
        Tick(1000);
        // The calibration DAC comes first. Where the loop may run it is then switched on and, as
        // tuning is activated again, off, just as at reload.
        Writes expected{{kBrd + "ref-clk-data", 30000}};
        if (c.reactivated) expected.push_back({kBrd + "common-control/en-fll", 1});
        if (c.reactivated) expected.push_back({kBrd + "common-control/en-fll", 0});
        EXPECT_EQ(m_port.Take(), expected);
        EXPECT_EQ(StatOf(Stat::kLockFailStatus), 1);
        EXPECT_EQ(Ctrl()->State(), 0u);
        EXPECT_STREQ(Ctrl()->Message(),
                     "TDM / CRL lock retry timeout#2: Using DAC value from Cal tables.");
        // The count is 2 where tuning ran from the reload and was restarted here. The
        // point-to-point modem without the force key never tuned, so it stays at 0 and its carrier
        // is not touched.
        EXPECT_EQ(StatOf(Stat::kActivatedCount), c.reactivated ? 2 : 0);
        EXPECT_EQ(TakeSeen(), c.reactivated ? Seen{"TxOff"} : Seen{});
        // Counting on does not fall back again; the lock clears the count.
        Tick(1000, 3);
        EXPECT_TRUE(m_port.Take().empty());
        Lock(true, true);
        Tick(1000);
        EXPECT_EQ(Ctrl()->LockRetries(), 0u);
        m_session.reset();
        m_mdm->Release();
        m_mdm = nullptr;
    }
}

// The second fallback wins when both fall on the first tick.
TEST_F(Fll, LockLossWithATimeoutOfOneSixth) {
    Answers().m_demod_timeout = 0;  // (0 x 12) / 2: never reached
    Start(1, 104);
    m_port.Take();
    Tick(500);
    EXPECT_EQ(m_port.Take(), (Writes{{kBrd + "ref-clk-data", 30000}}));  // last known good
    EXPECT_EQ(StatOf(Stat::kLockFailStatus), 0);
    // The limit is read again while the loop runs, so the new answer counts at once. One lost tick
    // is already counted: four more make 5, and the next one reaches 6.
    Answers().m_demod_timeout = 1;  // (1 x 12) / 2 = 6
    Tick(500, 4);
    EXPECT_EQ(StatOf(Stat::kLockFailStatus), 0);
    Tick(500);
    EXPECT_EQ(StatOf(Stat::kLockFailStatus), 1);
}

// With the algorithm off the controller is not running, yet its timer still polls the lock and
// starts a measurement, at the idle interval of 1000 ms.
TEST_F(Fll, IdleTimerStillStepsWithTheAlgorithmOff) {
    m_options.SetValue("FLL", "enable_algo", "0");
    m_options.SetValue("MODEM_PARAMETERS", "rx_symrate", "1000000");
    Start(4, 133);
    EXPECT_FALSE(Ctrl()->Running());
    m_port.Take();
    ASSERT_TRUE(m_board->GetDevice(DEV_TX_SCPCFLL)->ActivateTimer());
    EXPECT_EQ(Ctrl()->m_interval, 1000u);
    Lock(true, true);
    Tick(1000);
    EXPECT_EQ(m_port.Take(),
              (Writes{{kPci + "skip-hold-stat/lsb", 1}, {kPci + "skip-hold-stat/msb", 0}}));
    EXPECT_EQ(Ctrl()->State(), 1u);
    // "on" refuses quietly while the algorithm is off.
    EXPECT_EQ(Run("rx/swfll on"), "");
    EXPECT_FALSE(Ctrl()->Running());
}

// The idle loop, never activated: its timeout leaves the calibration DAC
// (not 0), and a Kelvra loop whose reload stopped early steps as a
// reloaded one.
TEST_F(Fll, IdleLoopBeforeAnyActivation) {
    m_options.SetValue("FLL", "enable_algo", "0");
    m_options.SetValue("FLL", "read_timeout", "1");
    Start(1, 104);
    EXPECT_EQ(StatOf(Stat::kActivatedCount), 0);
    Lock(true, true);
    Tick(1000);
    EXPECT_EQ(Ctrl()->State(), 1u);
    // One answer for each of the two idle ticks: 1000 ms is not yet past the one-second limit,
    // 2000 ms is.
    m_port.Script(kBrd + "skip-hold-status", {2, 2});
    Tick(1000, 2);
    EXPECT_STREQ(Ctrl()->Message(), "Base DAC read timeout - invalid");
    // Unlike "swfll off" after a real activation, no en-fll write comes before the DAC, because no
    // activation had switched the hardware loop off.
    EXPECT_EQ(m_port.Take(), (Writes{{kBrd + "ref-clk-data", 30000}}));
    m_session.reset();
    m_mdm->Release();
    m_mdm = nullptr;

    // With the fast loop disabled the Kelvra reload returns before it writes anything, so no
    // symbol rate is needed here. The other two FLL options carry over from the first half.
    m_options.SetValue("FLL", "fast_fll_enable", "0");
    Start(4, 133);
    Lock(true, true);
    Tick(1000);
    m_port.Take();
    Skip(3, 1000);
    Tick(1000);
    EXPECT_EQ(Ctrl()->Step(), 125000);
    // The DAC was never written and reads as 0, so the step lands on 0 + 125000 rather than on the
    // 155000 of a reloaded loop. That is msb 1 and lsb 59464.
    EXPECT_EQ(m_port.Take(), (Writes{{kPci + "ref-dac-data/msb", 1},
                                     {kPci + "ref-dac-data/lsb", 125000 - 65536}}));
}

// Walks the swfll command through one on and off cycle on Yltra. A missing, unknown or shortened
// word prints the usage, so "statu" is not taken as "status".
TEST_F(Fll, SwFllTranscript) {
    Start(1, 104);
    const std::string usage = "Usage: swfll < params|stats|status|on|off >\r\n";
    EXPECT_EQ(Run("rx/swfll"), usage);
    EXPECT_EQ(Run("rx/swfll help"), usage);
    EXPECT_EQ(Run("rx/swfll statu"), usage);
    // The reload has already activated tuning, so a second "on" is refused with a message instead
    // of restarting the run.
    EXPECT_EQ(Run("rx/swfll on"), "Already FLL tuning activated\n");
    EXPECT_EQ(Run("rx/swfll status"),
              "Is Running     : Active\n"
              "FLL Status     : Not Tuned\n"
              "Tuning State  : Invalid State\n"
              "Message: \n");
    m_port.Take();
    EXPECT_EQ(Run("rx/swfll off"), "");
    EXPECT_EQ(m_port.Take(),
              (Writes{{kBrd + "common-control/en-fll", 1}, {kBrd + "ref-clk-data", 30000}}));
    EXPECT_EQ(Run("rx/swfll off"), "FLL tuning not activated\n");
    EXPECT_EQ(Run("rx/swfll params"),
              "enable_algo = 1\n"
              "read_timeout = 120000\n"
              "dither_bits = -1\n"
              "fast_fll_enable = 0\n");
    EXPECT_EQ(Run("rx/swfll stats show activated_count"), "activated_count = 1\n");
    // The reset comes after an activation and a deactivation, so the 0 read next is the result of
    // the reset and not of an unused counter.
    Run("rx/swfll stats reset");
    EXPECT_EQ(Run("rx/swfll stats show deactivated_count"), "deactivated_count = 0\n");
    EXPECT_EQ(Run("rx/swfll on"), "");
    EXPECT_TRUE(Ctrl()->Running());
}

TEST_F(Fll, RefClkDacTranscript) {
    // No symbol rate is set, so the reload stops before writing the DAC. That is why the first
    // read below shows 0x0 and not the calibration value.
    Start(4, 133);
    m_port.Take();
    EXPECT_EQ(Run("rx/refclkdac help"), "Usage: rx refclkdac <value>\n");
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_EQ(Run("rx/refclkdac"), "Rx Ref Clock DAC = 0x0\n");  // not written yet
    EXPECT_EQ(Run("rx/refclkdac 0x12345"), "Rx Ref Clock DAC = 0x12345\n");
    EXPECT_EQ(m_port.Take(),
              (Writes{{kPci + "ref-dac-data/msb", 1}, {kPci + "ref-dac-data/lsb", 0x2345}}));
    // Decimal and 0x-prefixed input are both accepted, and the answer is in hex: 70000 is 65536 +
    // 4464, or 0x11170.
    EXPECT_EQ(Run("rx/refclkdac 70000"), "Rx Ref Clock DAC = 0x11170\n");
    m_port.Take();
    // Not a number: nothing is written.
    EXPECT_EQ(Run("rx/refclkdac fast"), "Usage: rx refclkdac <value>\n");
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(Fll, CommandsAndTheirAccess) {
    Start(1, 104);
    std::vector<std::string> list;
    // The tree takes a plain callback with a void pointer, so the lambda captures nothing and the
    // list travels through the last argument.
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command& command, void* arg) {
            if (path == "rx/swfll" || path == "rx/refclkdac")
                static_cast<std::vector<std::string>*>(arg)->push_back(
                    path + ": " + command.m_help + " " + std::to_string(command.m_access) +
                    (command.m_debug_only ? " debug" : ""));
        },
        &list);
    // A debug-only command would have " debug" appended, so these strings also pin that both
    // commands are available outside debug.
    EXPECT_EQ(list, (std::vector<std::string>{"rx/refclkdac: Rx Ref Clock DAC 4026531838",
                                              "rx/swfll: Software SCPC FLL 4026531838"}));
}

// Vorna has no loop: no controller, and the board's reload goes on past it.
TEST_F(Fll, VornaHasNoLoop) {
    // The board is built by hand with the Vorna factory. The queries are passed on as a raw
    // pointer, so the fixture member has to keep them alive for as long as the board uses them.
    m_queries = std::make_unique<Morvane::Testing::FixedBoardQueries>(6, 160);
    Morvane::SetBoardQueries(m_queries.get());
    m_mdm = Morvane::CreateVornaMdmCtrl(&m_options);
    ASSERT_NE(m_mdm, nullptr);
    m_board = m_mdm->Board();
    Morvane::Device* device = m_board->GetDevice(DEV_TX_SCPCFLL);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Control(), nullptr);
    // The device exists but holds no controller, so each of its entry points has to report false
    // instead of reaching through the null pointer. The board's Init succeeds all the same.
    EXPECT_FALSE(device->Create(&m_options));
    EXPECT_TRUE(m_mdm->Init());
    EXPECT_FALSE(device->RegisterCommands());
    EXPECT_FALSE(device->ActivateTimer());
    EXPECT_FALSE(device->HandleEvent(E_Event_SetMgr, nullptr));
    // A device without even a board must also refuse to configure.
    Morvane::SoftwareScpcFllDevice bare(nullptr, DEV_TX_SCPCFLL, 1);
    EXPECT_FALSE(bare.Configure());
}

// The loop on simulated roots of both families: the fields it writes at
// reload, and the first steps on the root's own files.
TEST(FllOnBoard, TheLoopOnSimulatedRoots) {
    struct Case {
        int family, model;
        std::vector<std::string> zeroed;
        std::string status_field;
        const char* message;
    } cases[] = {
        {1,
         104,
         {"/proc/fpga/brd/ref-clk-data"},
         "/proc/fpga/brd/skip-hold-status",
         "Base DAC read invalid - no skip-hold count"},
        {4,
         133,
         {"/proc/fpga/pci/brd-ctrl/ref-dac-data/lsb"},
         "/proc/fpga/pci/brd-ctrl/skip-hold-stat/status",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Morvane::Testing::TempSysRoot root;
        RecordedWaits waits;
        Morvane::ManualClock clock;
        Morvane::SetClock(&clock);
        Morvane::Testing::TestTimerManager manager;
        std::string error;
        ASSERT_TRUE(Morvane::Sim::CreateRoot(root.Dir(), c.model, 0x51234, &error)) << error;
        Morvane::Testing::FixedBoardQueries queries(c.family, c.model);
        Morvane::SetBoardQueries(&queries);
        // The device creators must be installed before the controller factory runs, since the
        // board is already asked for its devices before Init.
        Morvane::InstallBoardDevices();
        Morvane::InstallTxChain();
        Options options;
        options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        options.SetValue("MODEM_PARAMETERS", "rx_symrate", "1000000");
        Morvane::MdmCtrl* mdm = c.family == 1 ? Morvane::CreateYltraMdmCtrl(&options)
                                              : Morvane::CreateKelvraMdmCtrl(&options);
        ASSERT_NE(mdm, nullptr);
        BoardCtrl* board = mdm->Board();
        Morvane::Device* device = board->GetDevice(DEV_TX_SCPCFLL);
        ASSERT_NE(device, nullptr);
        auto* control = dynamic_cast<SoftwareScpcFllCtrl*>(device->Control());
        ASSERT_NE(control, nullptr);
        // The timer manager is handed over before Init, because the reload in there may already
        // activate tuning and with it the timer.
        Morvane::EventArgs::TimerManager record{&manager};
        board->SendEvent(E_Event_SetMgr, DEV_COMMON_EXT, DEV_TX_SCPCFLL, &record);
        auto field = [&](const std::string& path) {
            std::ifstream in(root.Dir() + path);
            std::string text;
            std::getline(in, text);
            return text;
        };
        auto put = [&](const std::string& path, const char* text) {
            std::ofstream(root.Dir() + path) << text;
        };
        EXPECT_TRUE(mdm->Init());
        if (c.family == 4) control->Activate();  // the software loop beside the fast one
        // The calibration DAC of the simulated root's factory file, 0x8000.
        for (const std::string& path : c.zeroed) EXPECT_EQ(field(path), "32768");
        EXPECT_TRUE(control->Running());
        put("/proc/fpga/scpc/rx1/demod-status/tdm", "1");
        put("/proc/fpga/scpc/rx1/demod-status/acq", "1");
        clock.AdvanceMs(500);
        manager.RunExpired();
        EXPECT_EQ(control->State(), 1u);
        put(c.status_field, "3");
        // The msb file still holds the 0 written when the measurement started, so writing the lsb
        // is enough for a count of 1000. Yltra has no count to supply, so its run ends here with
        // the message in the table.
        if (c.family == 4) put("/proc/fpga/pci/brd-ctrl/skip-hold-stat/lsb", "1000");
        clock.AdvanceMs(500);
        manager.RunExpired();
        EXPECT_STREQ(control->Message(), c.message);
        if (c.family == 4) {
            EXPECT_EQ(control->State(), 2u);
            // 32768 + 125000
            EXPECT_EQ(field("/proc/fpga/pci/brd-ctrl/ref-dac-data/msb"), "2");
            // 32768 + 125000 = 157768, which is 2 x 65536 + 26696.
            EXPECT_EQ(field("/proc/fpga/pci/brd-ctrl/ref-dac-data/lsb"), "26696");
        } else {
            EXPECT_FALSE(control->Running());
        }
        // The board is released while its clock, queries and timer manager still exist. The global
        // pointers are cleared afterwards, as the objects behind them are locals that end with
        // this round.
        mdm->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
        Morvane::SetClock(nullptr);
    }
}

}  // namespace
