// The local frequency control: each family's counter fields and valid bits,
// the options, the NCR windows and counter measurements on driven ticks with
// a scripted lock and NCR adjustment count, the reports by upstream mode, the
// lock statistics, the timer, the facade's two calls and the "lfc" transcripts.
#include "tx/lfc/lfc_ctrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "board/tx_chain.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "tx/ctrl/tx_ctrl_test_support.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Testing::RecordingFieldPort;
using Testing::TestTimerManager;
using Testing::TraceCapture;

// What the receive side answers and what the report destinations got.
struct LfcPeers {
    // Answers come off the front, one per lock query, and once the script is empty m_locked
    // answers. {1, 1, 0, 0, 1} thus steers five polls one by one, while {0} unlocks just the next
    // tick.
    std::deque<uint8_t> m_lock_script;
    uint8_t m_locked = 1;  // after the script
    bool m_lock_answers = true;
    std::vector<uint32_t> m_lock_asked;  // destination of each query
    // The adjustment count has the same scheme. A tick that closes a window takes two entries
    // here: first the closing count, then the start count of the window that opens in its place.
    std::deque<uint32_t> m_adjust_script;
    uint32_t m_adjust = 0;  // after the script
    bool m_adjust_answers = true;
    uint32_t m_adjust_reads = 0;
    std::vector<std::string> m_reports;  // "<event> to <id>: <ppb>"
};

LfcPeers& Peers() {
    static LfcPeers peers;
    return peers;
}

// The one class stands in for every receive device and report destination the controller talks to.
// m_id tells them apart, so a query or report sent to the wrong device shows up in the recorded
// lists.
class LfcPeer : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        LfcPeers& p = Peers();
        switch (event) {
            case E_Event_GetNCRLockStatus: {
                // The query is recorded before the refusal below, so a tick whose query fails
                // still counts as having asked.
                p.m_lock_asked.push_back(m_id);
                if (!p.m_lock_answers) return false;
                uint8_t locked = p.m_locked;
                if (!p.m_lock_script.empty()) {
                    locked = p.m_lock_script.front();
                    p.m_lock_script.pop_front();
                }
                // The bare cast relies on the sender passing a PaddedByte with this event. The
                // other cases likewise trust the sender's record type, so a changed record in the
                // controller has to be changed here too.
                static_cast<EventArgs::PaddedByte*>(argument)->m_value = locked;
                return true;
            }
            case E_Event_GetNcrAdjust: {
                ++p.m_adjust_reads;
                if (!p.m_adjust_answers || m_id != DEV_RX1_HESTRAL) return false;
                uint32_t count = p.m_adjust;
                if (!p.m_adjust_script.empty()) {
                    count = p.m_adjust_script.front();
                    p.m_adjust_script.pop_front();
                }
                static_cast<EventArgs::Word*>(argument)->m_value = count;
                return true;
            }
            case E_Event_DualClkDriftPPB:
            case E_Event_ScpcDualClkPPB:
                // The text holds the event number, the receiving device and the value, so one
                // string comparison checks routing and result together.
                p.m_reports.push_back(Testing::TxLine(
                    "%u to %u: %d", event, m_id,
                    static_cast<int>(static_cast<EventArgs::SignedWord*>(argument)->m_value)));
                return true;
            default:
                return false;
        }
    }
};

Device* MakeLfcPeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new LfcPeer(owner, id, family);
}

// The level-0 lines traced so far, as "0:<text>" (the field accesses trace at level 4).
std::vector<std::string> Level0(const TraceCapture& trace) {
    // Restricting to level 0 lets the tests compare whole transcripts, since the field accesses of
    // every measurement would otherwise be mixed in.
    std::vector<std::string> lines;
    for (const std::string& text : trace.texts(0)) lines.push_back("0:" + text);
    return lines;
}

size_t Mentions(const TraceCapture& trace, const std::string& part) {
    size_t count = 0;
    // The comparison adds 0 or 1, so this counts lines that contain the part, over all levels. A
    // line that holds it twice still counts once.
    for (const std::string& text : trace.texts()) count += text.find(part) != std::string::npos;
    return count;
}

// The TDMA report as LfcPeer writes it: event 109 arriving at device 1. The SCPC test spells out
// its own line, with another event and device.
std::string Report109(int ppb) { return "109 to 1: " + std::to_string(ppb); }

// Board family, model and the counter fields of each.
struct Family {
    int m_family;
    int m_model;
    const char* m_ref;  // the field whose script makes the reference count
    const char* m_fro;
};

// YltraLFCConfig reads its counters under the first directory; Kelvra and Vorna share the second,
// and Vorna adds a sibling 50m-fro directory for its other counter.
constexpr const char kYltraDir[] = "/proc/fpga/pcibrd/fast-fll/";
constexpr const char kBrdDir[] = "/proc/fpga/pci/brd-ctrl/fast-fll/";

class LfcTest : public Testing::TxBoardTest {
  protected:
    void SetUp() override {
        TxBoardTest::SetUp();
        // The peers and the process-wide flags both survive from one test to the next. Without
        // these two resets a converged flag left behind would let the first locked tick of a later
        // test start a measurement.
        Peers() = LfcPeers();
        LFCCtrl::ResetProcessState();
        for (uint32_t id :
             {DEV_RX1_EXPPCI, DEV_RX1_RXCTRL, DEV_RX1_HESTRAL, DEV_COMMON_EXT, DEV_TX_LFO})
            BoardCtrl::SetDeviceCreator(id, &MakeLfcPeer);
        BoardCtrl::SetDeviceCreator(DEV_TX_LFC, &CreateLFCDevice);
    }
    void TearDown() override {
        LFCCtrl::ResetProcessState();
        TxBoardTest::TearDown();
    }
    // A Yltra board in TDMA with the loop on, the time sync set and a 10 MHz reference.
    void Start(int family = 1, int model = 104, bool scpc = false) {
        // The upstream mode is put in the options before the board starts. Without it the reports
        // take the TDMA route.
        if (scpc) m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
        StartBoard(family, model);
        ASSERT_NE(Device(), nullptr);
    }
    void Ready(uint32_t ref_clock = 10000000) {
        // The option has no effect until Reload copies it into the parameters, so the two go
        // together. The time sync and the reference clock arrive as events, as they do from other
        // devices, and the state machine needs the time sync before it opens a window.
        Set("enable_algo", "1");
        Reload();
        TimeSync(1);
        RefClock(ref_clock);
    }
    LFCDevice* Device() { return static_cast<LFCDevice*>(m_board->GetDevice(DEV_TX_LFC)); }
    // Valid after Start on families 1, 4 and 6. For another family Create makes no controller and
    // the reference would be formed from a null pointer.
    LFCCtrl& Ctrl() { return *Device()->Controller(); }
    void Set(const char* key, const char* value, const char* group = "LOCAL_FREQ_CTRL") {
        m_options.SetValue(group, key, value);
    }
    void Reload() { ASSERT_TRUE(Device()->Reload(&m_options)); }
    void TimeSync(uint8_t value) {
        EventArgs::Byte record{value};
        ASSERT_TRUE(
            m_board->SendEvent(E_Event_SetTimeSyncLFO, DEV_COMMON_EXT, DEV_TX_LFC, &record));
    }
    void RefClock(uint32_t hz) {
        EventArgs::Word record{hz};
        ASSERT_TRUE(
            m_board->SendEvent(E_Event_LFC_SetTxRefClock, DEV_TX_TXCTRL, DEV_TX_LFC, &record));
    }
    uint8_t LfoEnabled() {
        // 9 is neither of the expected answers, so a handler that returned true without writing
        // its reply would be noticed.
        EventArgs::Byte reply{9};
        EXPECT_TRUE(m_board->SendEvent(E_Event_isLFOEnabled, DEV_COMMON_EXT, DEV_TX_LFC, &reply));
        return reply.m_value;
    }
    void Tick(int times = 1) {
        // Poll is called directly, without timer or clock. The tick moves on before the call, so
        // the first poll of a test sees 51000 and the second 52000. Windows and measurements count
        // polls, not milliseconds; the step of 1000 matters just for the recorded lock times.
        for (int i = 0; i < times; ++i) Ctrl().Poll(m_tick += 1000);
    }
    ParamSet& Stats() { return Ctrl().Stats(); }
    int32_t Stat(const char* name) { return Ctrl().Stats().GetInt(name); }
    int32_t Param(const char* name) { return Ctrl().Params().GetInt(name); }
    // Yltra's counters valid, as the FPGA gives them.
    void YltraCounts(uint32_t ref, uint32_t fro) {
        // Bit 31 marks a Yltra count as valid, so it is set on both. Counts given here must stay
        // below 0x40000000, because the table drops bit 30.
        m_port.Script(std::string(kYltraDir) + "fast-fll-ref-count", {0x80000000u | ref});
        m_port.Script(std::string(kYltraDir) + "fast-fll-fro-count", {0x80000000u | fro});
    }
    // The measure-enable writes since the last call.
    int MeasureStarts() {
        int starts = 0;
        // Take hands over the recorded writes and empties the list, so each call counts from the
        // previous one. Some tests call this and ignore the result, just to start from zero.
        for (const FieldWrite& write : m_port.Take())
            starts += write.m_path.find("fast-fll-measure-en") != std::string::npos;
        return starts;
    }
    // Locked and converged on the default window: a window opens at the first
    // tick and closes 5 ticks later, starting the first measurement.
    void Converge() {
        Tick();
        ASSERT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrLocked);
        Tick(5);
        ASSERT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrConverged);
        // The measurement began in the sixth tick, so its whole countdown still lies ahead when
        // this returns. Tests can count their ticks from here.
        ASSERT_TRUE(LFCCtrl::Measuring());
    }

    // The tick of the last poll, which the lock statistics record. The value is well above 0, so a
    // recorded time cannot be confused with the initial 0.
    uint32_t m_tick = 50000;
};

// ---- Register tables ----

TEST(LfcConfig, CountsAndValidBitsByFamily) {
    struct Case {
        const char* name;
        int family;
        // Raw field values by path. For Yltra, 0xC0989680 has bits 31 and 30 set; both are
        // dropped, leaving 0x00989680, which is 10000000. For Kelvra, 0xC098 loses its two top
        // bits and becomes 0x98, the low word 0x19680 is cut to 0x9680, and together they give the
        // same count.
        std::vector<std::pair<std::string, uint32_t>> fields;
        bool ref_valid;
        uint32_t ref;
        // Validity is checked per counter. Vorna keeps it in a field of its own, where 2 reads as
        // valid just as 1 does, so any test of bit 0 alone would fail the table.
        bool fro_valid;
        uint32_t fro;
    } cases[] = {
        {"yltra valid, bit 30 dropped",
         1,
         {{"/proc/fpga/pcibrd/fast-fll/fast-fll-ref-count", 0xC0989680u},
          {"/proc/fpga/pcibrd/fast-fll/fast-fll-fro-count", 0xBFFFFFFFu}},
         true,
         10000000,
         true,
         0x3FFFFFFFu},
        {"yltra without bit 31",
         1,
         {{"/proc/fpga/pcibrd/fast-fll/fast-fll-ref-count", 0x40989680u},
          {"/proc/fpga/pcibrd/fast-fll/fast-fll-fro-count", 0x7FFFFFFFu}},
         false,
         0,
         false,
         0},
        {"kelvra: msw bits 0-13 above the lsw's 16",
         4,
         {{"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw", 0xC098u},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-lsw", 0x19680u},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-msw", 0xFFFFu},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-lsw", 0xFFFFu}},
         true,
         0x00989680u,
         true,
         0x3FFFFFFFu},
        {"kelvra without bit 15",
         4,
         {{"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw", 0x7FFFu},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-lsw", 1},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-msw", 0x4098u},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-lsw", 1}},
         false,
         0,
         false,
         0},
        {"vorna at 10 MHz: the whole msw above the lsw's 16",
         6,
         {{"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw-valid", 2},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw", 0xFFFFu},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-lsw", 0x1FFFEu},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-msw-valid", 1},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-msw-meas-cnt", 0x98u},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-lsw", 0x968Au},
          {"/proc/fpga/pci/brd-ctrl/50m-fro/msw-valid", 1},
          {"/proc/fpga/pci/brd-ctrl/50m-fro/msw-meas-cnt", 7},
          {"/proc/fpga/pci/brd-ctrl/50m-fro/lsw", 7}},
         true,
         0xFFFFFFFEu,
         true,
         0x0098968Au},
        {"vorna not valid",
         6,
         {{"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw-valid", 0},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-ref-msw", 1},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-msw-valid", 0},
          {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-fro-msw-meas-cnt", 1}},
         false,
         0,
         false,
         0},
        {"missing fields count as 0", 1, {}, false, 0, false, 0},
        {"missing kelvra fields", 4, {}, false, 0, false, 0},
        {"missing vorna fields", 6, {}, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new port for each case, so that fields scripted for one case cannot answer reads in
        // the next. The cases with missing fields depend on this.
        RecordingFieldPort port;
        for (const auto& [path, value] : c.fields) port.Script(path, {value});
        std::unique_ptr<LFCConfig> config;
        if (c.family == 1) config = std::make_unique<YltraLFCConfig>(DEV_TX_LFC);
        if (c.family == 4) config = std::make_unique<KelvraLFCConfig>(DEV_TX_LFC);
        if (c.family == 6) config = std::make_unique<VornaLFCConfig>(DEV_TX_LFC);
        // Both start at 99 to show that a getter writes 0 when the counter is not valid, and does
        // not leave the caller's old value standing.
        uint32_t ref = 99;
        uint32_t fro = 99;
        EXPECT_EQ(config->GetRefCount(ref), c.ref_valid);
        EXPECT_EQ(ref, c.ref);
        EXPECT_EQ(config->GetFroCount(fro), c.fro_valid);
        EXPECT_EQ(fro, c.fro);
    }
}

TEST(LfcConfig, VornaTakesTheFiftyMegahertzCounterOffTenMegahertz) {
    RecordingFieldPort port;
    const std::string dir = "/proc/fpga/pci/brd-ctrl/";
    VornaLFCConfig config(DEV_TX_LFC);
    EXPECT_EQ(config.RefClock(), 10000000u);
    // 50 MHz is not matched specially: 20 MHz and even 0 pick the same counter. The scripted words
    // join to 0x2FA shifted up 16 bits plus 0xF080, which is 0x02FAF080 or 50000000.
    for (uint32_t clock : {50000000u, 20000000u, 0u}) {
        SCOPED_TRACE(clock);
        config.SetRefClock(clock);
        port.Script(dir + "50m-fro/msw-valid", {1});
        port.Script(dir + "50m-fro/msw-meas-cnt", {0x2FAu});
        port.Script(dir + "50m-fro/lsw", {0xF080u});
        // Cleared so that the check below sees the reads of this one call. It proves that the
        // unused counter is not touched, which the returned value alone would not show.
        port.m_reads.clear();
        uint32_t fro = 0;
        EXPECT_TRUE(config.GetFroCount(fro));
        EXPECT_EQ(fro, 50000000u);
        for (const std::string& read : port.m_reads)
            EXPECT_EQ(read.find("fast-fll"), std::string::npos) << read;
    }
    // Back at 10 MHz the fast-fll counter counts again; the 50 MHz one is not read.
    config.SetRefClock(10000000);
    port.Script(dir + "fast-fll/fast-fll-fro-msw-valid", {1});
    port.Script(dir + "fast-fll/fast-fll-fro-msw-meas-cnt", {0x98u});
    port.Script(dir + "fast-fll/fast-fll-fro-lsw", {0x9680u});
    port.m_reads.clear();
    uint32_t fro = 0;
    EXPECT_TRUE(config.GetFroCount(fro));
    EXPECT_EQ(fro, 10000000u);
    for (const std::string& read : port.m_reads)
        EXPECT_EQ(read.find("50m-fro"), std::string::npos) << read;
}

TEST(LfcConfig, StartMeasurementWritesTheEnableOfEachFamily) {
    RecordingFieldPort port;
    // Comparing the full list proves that arming is one write of 1 per family and that no other
    // field, such as a reset to 0, is written along the way.
    YltraLFCConfig(DEV_TX_LFC).StartMeasurement();
    KelvraLFCConfig(DEV_TX_LFC).StartMeasurement();
    VornaLFCConfig(DEV_TX_LFC).StartMeasurement();
    std::vector<FieldWrite> expected = {
        {"/proc/fpga/pcibrd/fast-fll/fast-fll-measure-en", 1},
        {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-measure-en", 1},
        {"/proc/fpga/pci/brd-ctrl/fast-fll/fast-fll-measure-en", 1},
    };
    EXPECT_EQ(port.Take(), expected);
}

// ---- Device and options ----

TEST_F(LfcTest, EachFamilyAsksItsOwnReceiveDevice) {
    struct Case {
        int family, model;
        // The device expected to get the lock query. Exactly one entry after one tick also shows
        // that a poll asks once.
        uint32_t asked;
    } cases[] = {{1, 104, DEV_RX1_EXPPCI}, {4, 133, DEV_RX1_RXCTRL}, {6, 160, DEV_RX1_RXCTRL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        Start(c.family, c.model);
        Ready();
        Tick();
        EXPECT_EQ(Peers().m_lock_asked, std::vector<uint32_t>{c.asked});
        EXPECT_STREQ(Ctrl().GetName(), "LOCAL_FREQ_CTRL");
        Peers().m_lock_asked.clear();
        m_board->Release();
        m_board = nullptr;
        // Releasing the board does not clear the static flags, so the next family would otherwise
        // inherit this one's open window.
        LFCCtrl::ResetProcessState();
    }
}

TEST_F(LfcTest, OtherFamiliesMakeNothing) {
    // No board is needed, since Create gives up on the family before anything is built. The calls
    // after it must answer false with both pointers null; even the null event argument is never
    // read.
    LFCDevice device(nullptr, DEV_TX_LFC, 2);
    EXPECT_FALSE(device.Create(&m_options));
    EXPECT_EQ(device.Controller(), nullptr);
    EXPECT_EQ(device.Config(), nullptr);
    EXPECT_FALSE(device.Configure());
    EXPECT_FALSE(device.HandleEvent(E_Event_isLFOEnabled, nullptr));
    EXPECT_FALSE(device.RegisterCommands());
}

TEST_F(LfcTest, ReloadTakesTheEnableDefaultFromProductModeAndFamily) {
    struct Case {
        int family, model;
        const char* product_mode;  // null: absent
        const char* enable_key;    // null: absent
        // The key decides when it is a number. Otherwise the default applies: 1 for "dvbs2", 0 for
        // "legacy" on Vorna, and without a product mode 0 on Yltra but 1 on Kelvra. "junk" leaves
        // the default of 1 standing instead of counting as 0.
        int32_t enable;
    } cases[] = {
        {1, 104, nullptr, nullptr, 0}, {1, 104, "dvbs2", nullptr, 1},
        {4, 133, nullptr, nullptr, 1}, {6, 160, "legacy", nullptr, 0},
        {6, 160, nullptr, "1", 1},     {4, 133, nullptr, "0", 0},
        {1, 104, "dvbs2", "junk", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.family << " " << (c.product_mode ? c.product_mode : "-") << " "
                     << (c.enable_key ? c.enable_key : "-"));
        // m_options belongs to the fixture and keeps its keys, so a product mode from the previous
        // case would leak into one that means it to be absent.
        m_options.Clear();
        if (c.product_mode) m_options.SetValue("OPTIONS_FILE", "product_mode", c.product_mode);
        if (c.enable_key) Set("enable_algo", c.enable_key);
        Start(c.family, c.model);
        Reload();
        EXPECT_EQ(Param("enable_algo"), c.enable);
        EXPECT_EQ(LfoEnabled(), c.enable);
        m_board->Release();
        m_board = nullptr;
    }
}

TEST_F(LfcTest, MobileRemoteTypeSetsWindowAndTolerance) {
    struct Case {
        const char* type;  // null: absent
        // Types 1 to 4 trade a short window of one tick for a wider tolerance. Every other value,
        // including 5 and -1, gets the standard 3 and 5.
        int32_t tolerance, window;
    } cases[] = {{nullptr, 3, 5}, {"0", 3, 5},  {"1", 4, 1}, {"2", 6, 1},
                 {"3", 12, 1},    {"4", 35, 1}, {"5", 3, 5}, {"-1", 3, 5}};
    // One controller is reloaded through all cases. As "5" follows "4", it also shows that a
    // reload returns to 3 and 5 and does not keep the 35 and 1 of the previous load.
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "-");
        m_options.Clear();
        if (c.type) Set("mobile_remote_type", c.type, "OPTIONS_FILE");
        Reload();
        EXPECT_EQ(Param("ncr_tick_tolerance"), c.tolerance);
        EXPECT_EQ(Param("ncr_convergence_window_timeout"), c.window);
        // The parameter keeps the number as given, even one outside 1 to 4 that has no settings of
        // its own.
        EXPECT_EQ(Param("mobile_remote_type"), c.type ? std::stoi(c.type) : 0);
    }
    // The group's own keys win over the type, and the others load as they stand.
    Set("mobile_remote_type", "4", "OPTIONS_FILE");
    Set("ncr_tick_tolerance", "7");
    Set("poll_timeout", "250");
    Set("fll_dac_tolerance", "30");
    Set("mobile_remote_type", "2");  // the option file's key wins
    Reload();
    // The group's key replaces the 35 of type 4, while the window has no key and so still comes
    // from the type. The two values are settled separately.
    EXPECT_EQ(Param("ncr_tick_tolerance"), 7);
    EXPECT_EQ(Param("ncr_convergence_window_timeout"), 1);
    EXPECT_EQ(Param("poll_timeout"), 250);
    EXPECT_EQ(Param("fll_dac_tolerance"), 30);
    EXPECT_EQ(Param("mobile_remote_type"), 4);
}

TEST_F(LfcTest, ReloadLogsWindowAndToleranceOnlyWithDebug) {
    Start();
    {
        TraceCapture trace;
        Reload();
        EXPECT_TRUE(Level0(trace).empty());
    }
    TraceCapture trace;
    // The debug key is loaded by the same Reload that logs, so the line depends on the parameters
    // being read before it is written.
    Set("debug", "1");
    Set("mobile_remote_type", "3", "OPTIONS_FILE");
    Reload();
    EXPECT_EQ(Level0(trace),
              std::vector<std::string>{
                  "0:NCR Convergence Timeout = 1\tNCR Clock Delta Tolerance = 12\n"});
}

// ---- Windows and measurements ----

TEST_F(LfcTest, AWindowAtTheToleranceConvergesAndOneAboveFails) {
    struct Case {
        uint32_t start, end;
        // Start minus end, as a signed value, so a count that grew gives a negative delta. 1 -
        // 0xFFFFFFFE wraps to 3 and converges; 0xFFFFFFFE - 2 is 0xFFFFFFFC, which reads as -4 and
        // fails the tolerance of 3.
        int32_t delta;
        bool converged;
    } cases[] = {
        {1000, 997, 3, true},
        {1000, 1003, -3, true},
        {1000, 996, 4, false},
        {1000, 1004, -4, false},
        {5, 5, 0, true},
        // The difference is taken in 32 bits across the wrap.
        {1, 0xFFFFFFFEu, 3, true},
        {0xFFFFFFFEu, 2, -4, false},
    };
    Start();
    Ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.end);
        // This clears the process-wide flags but not the controller's own state, which is why each
        // case also ends with an unlocked tick.
        LFCCtrl::ResetProcessState();
        Peers().m_adjust_script = {c.start, c.end};
        // The script covers the first window's two reads. The third read, which opens the next
        // window, gets this unmistakable value, so the check of the start count proves that the
        // count was read afresh.
        Peers().m_adjust = 424242;
        Tick();  // opens the window
        EXPECT_EQ(LFCCtrl::WindowStartCount(), c.start);
        Tick(4);
        EXPECT_TRUE(LFCCtrl::WindowActive());
        EXPECT_EQ(Ctrl().WindowCountdown(), 1);
        Tick();  // closes it and opens the next in the same tick
        EXPECT_EQ(Stat("ncr_clk_delta_count"), c.delta);
        EXPECT_EQ(LFCCtrl::Converged(), c.converged);
        EXPECT_EQ(Ctrl().NcrState(), c.converged ? LFCCtrl::kNcrConverged : LFCCtrl::kNcrLocked);
        EXPECT_TRUE(LFCCtrl::WindowActive());
        EXPECT_EQ(LFCCtrl::WindowStartCount(), 424242u);
        EXPECT_EQ(Ctrl().WindowCountdown(), 5);
        // A converging window starts the measurement in the tick that closes it, and a failing one
        // starts none.
        EXPECT_EQ(LFCCtrl::Measuring(), c.converged);
        // Back to the unlocked state for the next case.
        Peers().m_lock_script = {0};
        Tick();
        EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrUnlocked);
    }
}

TEST_F(LfcTest, MobileTypeFourClosesAWindowEveryTick) {
    Set("mobile_remote_type", "4", "OPTIONS_FILE");
    Start();
    Ready();
    // Opened at 100; each later tick closes at one count and opens at the next.
    Peers().m_adjust_script = {100};
    Tick();
    EXPECT_EQ(Ctrl().WindowCountdown(), 1);
    EXPECT_FALSE(LFCCtrl::Converged());
    // The entries go in pairs, close and reopen: 100 - 130 = -30, 130 - 165 = -35, 165 - 169 = -4
    // and 169 - 169 = 0. The second sits exactly on the type's tolerance of 35 and still
    // converges.
    Peers().m_adjust_script = {130, 130, 165, 165, 169, 169, 169, 169};
    for (int32_t delta : {-30, -35, -4, 0}) {
        Tick();
        EXPECT_EQ(Stat("ncr_clk_delta_count"), delta);
        EXPECT_TRUE(LFCCtrl::Converged());
        EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrConverged);
        EXPECT_EQ(Ctrl().WindowCountdown(), 1);
    }
    // Four windows converged, yet the counters were armed once. A running measurement is left
    // alone; arming it again at each window would keep it from reaching its sixth tick.
    EXPECT_EQ(MeasureStarts(), 1);
    // 36 is beyond 35; the state stays while the measurement of tick 2 runs.
    Peers().m_adjust_script = {205, 205};
    Tick();
    EXPECT_EQ(Stat("ncr_clk_delta_count"), -36);
    EXPECT_FALSE(LFCCtrl::Converged());
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrConverged);
    // It ends at its sixth tick, and no other starts.
    Peers().m_adjust_script = {300, 300, 400, 400};
    Tick();
    EXPECT_TRUE(LFCCtrl::Measuring());
    Tick();
    EXPECT_FALSE(LFCCtrl::Measuring());
    // The fall back to the locked state waited for the measurement to end. It was armed in the
    // second tick and counted down in ticks 3 to 8, although the window of tick 6 had already
    // failed.
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrLocked);
    EXPECT_EQ(MeasureStarts(), 0);
}

TEST_F(LfcTest, MeasuresAndReportsTheClockErrorAtTenAndFiftyMegahertz) {
    struct Case {
        uint32_t ref_clock;
        uint32_t ref, fro;
        // The difference of the counts over the reference count, times 1e9 at 10 MHz and 5e9 at 50
        // MHz. A difference of 10 over 10000000 gives 1000 or 5000; -1 over 50000000 at 50 MHz
        // gives -100; 1 over 3 gives 333333333.
        int32_t ppb;
    } cases[] = {
        {10000000, 10000000, 10000010, 1000},
        {50000000, 10000000, 10000010, 5000},
        {10000000, 10000000, 9999990, -1000},
        {50000000, 50000000, 49999999, -100},
        // Truncated toward zero both ways.
        {10000000, 10000000, 10000001, 100},
        {10000000, 3, 4, 333333333},
        {10000000, 3, 2, -333333333},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ref_clock << " " << c.ref << " " << c.fro);
        LFCCtrl::ResetProcessState();
        // The reports pile up in the peers, so they are emptied for the comparison with a single
        // expected line.
        Peers() = LfcPeers();
        Ready(c.ref_clock);
        Converge();
        EXPECT_EQ(MeasureStarts(), 1);
        YltraCounts(c.ref, c.fro);
        Tick(5);
        EXPECT_TRUE(Peers().m_reports.empty());
        EXPECT_EQ(MeasureStarts(), 0);
        Tick();  // the sixth tick ends it and starts the next
        EXPECT_EQ(Stat("last_ppb"), c.ppb);
        EXPECT_EQ(Peers().m_reports, std::vector<std::string>{Report109(c.ppb)});
        // The last window still counts as converged, so the next measurement is armed in the tick
        // that ends this one, with its full six ticks ahead.
        EXPECT_EQ(MeasureStarts(), 1);
        EXPECT_EQ(Ctrl().MeasureCountdown(), 6);
        Peers().m_lock_script = {0};
        Tick();
    }
}

TEST_F(LfcTest, ReportsGoByUpstreamMode) {
    Start(4, 133, true);
    Ready();
    Converge();
    // Kelvra's split counts with the valid bit 15 set in each high word. They join to 10000000 and
    // 0x00989675, which is 9999989, so the difference of -11 gives -1100 ppb.
    m_port.Script(std::string(kBrdDir) + "fast-fll-ref-msw", {0x8098u});
    m_port.Script(std::string(kBrdDir) + "fast-fll-ref-lsw", {0x9680u});
    m_port.Script(std::string(kBrdDir) + "fast-fll-fro-msw", {0x8098u});
    m_port.Script(std::string(kBrdDir) + "fast-fll-fro-lsw", {0x9675u});
    Tick(6);
    EXPECT_EQ(Peers().m_reports, std::vector<std::string>{"341 to 28: -1100"});
}

TEST_F(LfcTest, InvalidCountsTimeOutWithoutAReport) {
    TraceCapture trace;
    Set("debug", "1");
    Start();
    Ready();
    Converge();
    // A marker that no case can produce, to show that a timeout leaves the last good result in
    // place.
    Stats().SetInt("last_ppb", 77);
    struct Case {
        const char* name;
        uint32_t ref, fro;  // raw field values
        // Whether the FRO counter is expected to be read at all. It is skipped while the reference
        // count is not valid, since one count alone gives no error.
        bool fro_read;
    } cases[] = {
        {"reference not valid", 10000000, 0, false},
        {"FRO not valid", 0x80000000u | 10000000, 10000010, true},
        {"both cleared", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace.ClearLines();
        m_port.Script(std::string(kYltraDir) + "fast-fll-ref-count", {c.ref});
        if (c.fro_read) m_port.Script(std::string(kYltraDir) + "fast-fll-fro-count", {c.fro});
        m_port.m_reads.clear();
        // Called to drop the write that armed the measurement now running, so the count of 1 below
        // belongs to the one that follows the timeout.
        MeasureStarts();
        Tick(6);
        EXPECT_TRUE(Peers().m_reports.empty());
        EXPECT_EQ(Stat("last_ppb"), 77);
        EXPECT_TRUE(trace.Has(0, "Timed out - No update from firmware after 6 seconds\n"));
        bool fro_read = false;
        for (const std::string& read : m_port.m_reads)
            fro_read |= read.find("fro-count") != std::string::npos;
        EXPECT_EQ(fro_read, c.fro_read);
        // The next measurement starts at once: the last window converged.
        EXPECT_EQ(MeasureStarts(), 1);
        EXPECT_TRUE(LFCCtrl::Measuring());
    }
    // Unreadable fields time out the same way.
    Stats().SetInt("last_ppb", 77);
    // Nothing new is scripted for this run. A field that cannot be read counts as 0, so its valid
    // bit is clear.
    Tick(6);
    EXPECT_TRUE(Peers().m_reports.empty());
    EXPECT_EQ(Stat("last_ppb"), 77);
}

TEST_F(LfcTest, AZeroReferenceCountReportsNothing) {
    TraceCapture trace;
    Set("debug", "1");
    struct Case {
        // The reference counter is valid here but reads 0, which cannot be divided by. The third
        // case has no known clock either, and the zero count still decides: nothing is reported.
        // The log prints the clock in decimal and the counts in hex, so an FRO count of 10 appears
        // as A.
        uint32_t ref_clock, ref, fro;
        const char* line;
    } cases[] = {
        {10000000, 0, 10, "No clock error: ref-clock=10000000, ref-count=0, fro-count=A\n"},
        {50000000, 0, 0, "No clock error: ref-clock=50000000, ref-count=0, fro-count=0\n"},
        {0, 0, 10, "No clock error: ref-clock=0, ref-count=0, fro-count=A\n"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ref_clock << " " << c.ref);
        LFCCtrl::ResetProcessState();
        Ready(c.ref_clock);
        Converge();
        // A preset that must survive, to tell a skipped result from a computed 0.
        Stats().SetInt("last_ppb", -12);
        trace.ClearLines();
        YltraCounts(c.ref, c.fro);
        Tick(6);
        EXPECT_TRUE(Peers().m_reports.empty());
        EXPECT_EQ(Stat("last_ppb"), -12);
        EXPECT_TRUE(trace.Has(0, c.line));
        EXPECT_EQ(Mentions(trace, "clock_error_ppb"), 0u);
        EXPECT_TRUE(LFCCtrl::Measuring());  // the next one is running
        Peers().m_lock_script = {0};
        Tick();
    }
}

// No reference clock named, or one of neither rate: the counters give no
// error, and 0 ppb is reported as any other result.
TEST_F(LfcTest, AnUnknownReferenceClockReportsZero) {
    TraceCapture trace;
    Set("debug", "1");
    Start();
    for (uint32_t ref_clock : {0u, 20000000u}) {
        SCOPED_TRACE(ref_clock);
        LFCCtrl::ResetProcessState();
        Ready(ref_clock);
        Converge();
        Stats().SetInt("last_ppb", -12);
        Peers().m_reports.clear();
        trace.ClearLines();
        YltraCounts(10000000, 10000010);
        Tick(6);
        // The preset of -12 is overwritten, unlike with a zero reference count. Destinations
        // therefore receive a 0 here that they cannot tell from a true match of the clocks.
        EXPECT_EQ(Stat("last_ppb"), 0);
        EXPECT_EQ(Peers().m_reports, std::vector<std::string>{Report109(0)});
        EXPECT_TRUE(trace.Has(0, "clock_error_ppb=0, ref-count=989680, fro-count=98968A\n"));
        EXPECT_EQ(Mentions(trace, "No clock error"), 0u);
        Peers().m_lock_script = {0};
        Tick();
    }
}

TEST_F(LfcTest, CountsBeyondAnyClockSaturateTheError) {
    Start(6, 160);
    // On Vorna this event does two things: it sets the scale of the error and moves the FRO count
    // to the 50m-fro fields. The reference count still comes from fast-fll, so the scripts below
    // use both directories.
    Ready(50000000);
    Converge();
    const std::string dir = "/proc/fpga/pci/brd-ctrl/";
    // fro - ref = 0x7FFFFFFF over a reference of 1: far past 64 bits before the division.
    for (auto [ref_lsw, fro_msw, fro_lsw, ppb] :
         {std::tuple<uint32_t, uint32_t, uint32_t, int32_t>{1, 0x8000u, 0, INT32_MAX},
          {1, 0x8000u, 2, INT32_MIN}}) {
        m_port.Script(dir + "fast-fll/fast-fll-ref-msw-valid", {1});
        m_port.Script(dir + "fast-fll/fast-fll-ref-msw", {0});
        m_port.Script(dir + "fast-fll/fast-fll-ref-lsw", {ref_lsw});
        m_port.Script(dir + "50m-fro/msw-valid", {1});
        // In the second case the words join to 0x80000002. Less the reference of 1 this is
        // 0x80000001, read as the signed value -2147483647, so the result is held at the lower
        // limit.
        m_port.Script(dir + "50m-fro/msw-meas-cnt", {fro_msw});
        m_port.Script(dir + "50m-fro/lsw", {fro_lsw});
        Peers().m_reports.clear();
        Tick(6);
        EXPECT_EQ(Stat("last_ppb"), ppb);
        EXPECT_EQ(Peers().m_reports, std::vector<std::string>{Report109(ppb)});
    }
}

TEST_F(LfcTest, ALockLossKeepsTheConvergedFlag) {
    Start();
    Ready();
    Converge();
    // Stops in the middle of both the window and the measurement, so the lock loss has something
    // to cancel.
    Tick(2);
    Peers().m_lock_script = {0};
    Tick();
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrUnlocked);
    EXPECT_FALSE(LFCCtrl::WindowActive());
    EXPECT_FALSE(LFCCtrl::Measuring());
    EXPECT_TRUE(LFCCtrl::Converged());
    // Unlocked ticks ask nothing of the soft processor and start nothing.
    uint32_t reads = Peers().m_adjust_reads;
    MeasureStarts();
    Peers().m_lock_script = {0, 0};
    Tick(2);
    EXPECT_EQ(Peers().m_adjust_reads, reads);
    EXPECT_EQ(MeasureStarts(), 0);
    // Locked again: the first tick opens a window and, converged still, a
    // measurement, here shorter than the window.
    Ctrl().Params().SetInt("fro_freq_err_measurement_timeout", 3);
    // The converged flag survived the lock loss, so this tick may arm the counters at once. The
    // state is set separately and stays at locked until a window converges again.
    Tick();
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrLocked);
    EXPECT_TRUE(LFCCtrl::WindowActive());
    EXPECT_EQ(MeasureStarts(), 1);
    EXPECT_EQ(Ctrl().MeasureCountdown(), 3);
    // Its result is reported in state 2, before any window converged again.
    YltraCounts(10000000, 10000003);
    // The measurement ends on the third of these ticks, with a difference of 3 over 10000000
    // giving 300 ppb. The window opened along with it has two ticks left.
    Tick(3);
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrLocked);
    EXPECT_EQ(Peers().m_reports, std::vector<std::string>{Report109(300)});
    EXPECT_EQ(MeasureStarts(), 1);
    // A failing window clears the flag: the running measurement still ends,
    // and the next does not start.
    Peers().m_adjust_script = {50, 0};
    // The window closes on the second tick: 0 - 50 is -50, well beyond 3. The measurement armed in
    // the previous step has one of its three ticks left.
    Tick(2);
    EXPECT_FALSE(LFCCtrl::Converged());
    EXPECT_TRUE(LFCCtrl::Measuring());
    Tick();
    EXPECT_FALSE(LFCCtrl::Measuring());
    EXPECT_EQ(MeasureStarts(), 0);
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrLocked);
}

TEST_F(LfcTest, WithoutConvergenceNoMeasurementStarts) {
    TraceCapture trace;
    Set("debug", "1");
    Start();
    Ready();
    trace.ClearLines();
    // The window opens at 0 and closes at 4, a delta of -4 and one beyond the tolerance. The next
    // window opens and closes on the default count of 0, so that one converges.
    Peers().m_adjust_script = {0, 4};
    Tick();
    EXPECT_EQ(Level0(trace), (std::vector<std::string>{
                                 "0:m_lfo_ncr_state = NCR_UNLOCKED\n",
                                 "0:Moving NCR-UNLOCK -> NCR_LOCK\n",
                                 "0:m_lfo_ncr_state = NCR_LOCKED\n",
                                 "0:Cannot Start FLL measurement -  Not Converged\n",
                             }));
    trace.ClearLines();
    Tick(5);
    // One refusal for each tick without a running measurement, including the tick in which the
    // window failed.
    EXPECT_EQ(Mentions(trace, "Cannot Start FLL measurement"), 5u);
    EXPECT_TRUE(trace.Has(0, "NCR could not converge ncr_clock_delta_count_diff = -4\n"));
    EXPECT_EQ(MeasureStarts(), 0);
    // A converging window moves to state 3 and starts the measurement in the same tick.
    trace.ClearLines();
    Tick(5);
    EXPECT_EQ(Level0(trace).back(),
              "0:Moving NCR_LOCKED ->  NCR_CONVERGED ncr_clock_delta_count_diff = 0\n");
    EXPECT_EQ(MeasureStarts(), 1);
    trace.ClearLines();
    YltraCounts(10000000, 10000010);
    Tick(6);
    EXPECT_TRUE(trace.Has(0, "m_lfo_ncr_state = NCR_CONVERGED\n"));
    EXPECT_TRUE(trace.Has(0, "clock_error_ppb=1000, ref-count=989680, fro-count=98968A\n"));
}

TEST_F(LfcTest, WithoutDebugOnlyTheUnknownStateLogs) {
    TraceCapture trace;
    Start();
    Ready();
    Converge();
    YltraCounts(10000000, 10000010);
    Tick(6);
    Peers().m_lock_script = {0};
    Tick();
    // The run passes through lock, convergence, a report and lock loss, so each of those steps
    // must keep its line behind the debug parameter.
    EXPECT_TRUE(Level0(trace).empty());
}

TEST_F(LfcTest, LockStatisticsFollowTheReceiveSideWithoutTheTimeSync) {
    Start();
    Set("enable_algo", "1");
    Reload();
    // Polled at ticks 51000 to 55000. The times move on a change and not on every poll: the second
    // locked poll keeps 51000, and the relock at 55000 leaves the unlock time at 53000.
    Peers().m_lock_script = {1, 1, 0, 0, 1};
    std::vector<std::vector<int32_t>> seen;
    for (int i = 0; i < 5; ++i) {
        Tick();
        seen.push_back({Stat("ncr_lock_state"), Stat("ncr_lock_time"), Stat("ncr_unlock_time")});
    }
    std::vector<std::vector<int32_t>> expected = {
        {1, 51000, 0}, {1, 51000, 0}, {0, 51000, 53000}, {0, 51000, 53000}, {1, 55000, 53000}};
    EXPECT_EQ(seen, expected);
    // No time sync: no window, no measurement, the state stays.
    EXPECT_EQ(Peers().m_adjust_reads, 0u);
    EXPECT_EQ(MeasureStarts(), 0);
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrUnlocked);
    // A failed query counts as not locked; a failed count query as 0.
    Peers().m_lock_answers = false;
    Tick();
    EXPECT_EQ(Stat("ncr_lock_state"), 0);
    // The last scripted answer was locked, so the refused query counts as a change and stamps this
    // tick.
    EXPECT_EQ(Stat("ncr_unlock_time"), 56000);
    Peers().m_lock_answers = true;
    Peers().m_adjust_answers = false;
    TimeSync(1);
    Tick();
    EXPECT_TRUE(LFCCtrl::WindowActive());
    EXPECT_EQ(LFCCtrl::WindowStartCount(), 0u);
    // The time sync off again stops the state machine.
    TimeSync(0);
    EXPECT_FALSE(Ctrl().TimeSyncLfo());
    uint32_t reads = Peers().m_adjust_reads;
    // Six ticks are more than the window of 5, so the window left open would have closed and read
    // the count if the state machine still ran.
    Tick(6);
    EXPECT_EQ(Peers().m_adjust_reads, reads);
}

TEST_F(LfcTest, DisabledLoopHasNoTimerAndAnswersZero) {
    TestTimerManager manager;
    Start();
    Set("enable_algo", "0");
    Reload();
    // The manager is supplied so that the missing timer can have just one cause, the disabled
    // loop. ActivateTimer still answers true, as being switched off is no failure.
    EventArgs::TimerManager record{&manager};
    ASSERT_TRUE(m_board->SendEvent(E_Event_SetMgr, DEV_COMMON_EXT, DEV_TX_LFC, &record));
    TimeSync(1);
    RefClock(10000000);
    EXPECT_TRUE(Device()->ActivateTimer());
    EXPECT_FALSE(Ctrl().IsActive());
    EXPECT_EQ(LfoEnabled(), 0);
    // Polling by hand bypasses the timer and still asks nothing, so Poll checks the enable itself.
    // Switching the loop off by a reload therefore works even while a timer is running.
    Tick(20);
    EXPECT_TRUE(Peers().m_lock_asked.empty());
    EXPECT_EQ(Peers().m_adjust_reads, 0u);
    EXPECT_TRUE(Peers().m_reports.empty());
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_EQ(Stat("ncr_lock_state"), 0);
}

TEST_F(LfcTest, TheTimerPollsEveryPollTimeout) {
    ManualClock clock;
    SetClock(&clock);
    // The start of the timer is spread at random within the first period; a fixed seed makes the
    // run repeatable.
    srand(5);
    TestTimerManager manager;
    Start();
    Set("poll_timeout", "500");
    Ready();
    // Without a manager the timer cannot start.
    EXPECT_TRUE(Device()->ActivateTimer());
    EXPECT_FALSE(Ctrl().IsActive());
    EventArgs::TimerManager record{&manager};
    ASSERT_TRUE(m_board->SendEvent(E_Event_SetMgr, DEV_COMMON_EXT, DEV_TX_LFC, &record));
    EXPECT_EQ(Ctrl().GetManager(), &manager);
    EXPECT_TRUE(Device()->ActivateTimer());
    EXPECT_TRUE(Ctrl().IsActive());
    // The first tick comes within one period, then one every 500 ms.
    for (int i = 0; i < 10; ++i) {
        clock.AdvanceMs(100);
        manager.RunExpired();
    }
    // 1000 ms at a period of 500 ms gives two polls, wherever in the first period the first one
    // falls. The 5000 ms that follow add ten.
    EXPECT_EQ(Peers().m_lock_asked.size(), 2u);
    EXPECT_EQ(Stat("ncr_lock_state"), 1);
    for (int i = 0; i < 50; ++i) {
        clock.AdvanceMs(100);
        manager.RunExpired();
    }
    EXPECT_EQ(Peers().m_lock_asked.size(), 12u);
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrConverged);
    // A new period waits for the next start.
    Set("poll_timeout", "1000");
    Reload();
    Peers().m_lock_asked.clear();
    for (int i = 0; i < 50; ++i) {
        clock.AdvanceMs(100);
        manager.RunExpired();
    }
    // Still the old 500 ms period: at the reloaded 1000 ms these 5000 ms would have held five
    // polls.
    EXPECT_EQ(Peers().m_lock_asked.size(), 10u);
    // The manager and the clock are locals of this test, while the controller lives until TearDown
    // releases the board. The timer has to leave the manager, and the clock has to be taken back,
    // before they go out of scope.
    Ctrl().Deactivate();
    SetClock(nullptr);
    ResetTickDefaults();
}

TEST_F(LfcTest, ProcessStateOutlivesTheController) {
    Start();
    Ready();
    Converge();
    Tick(2);
    m_board->Release();
    m_board = nullptr;
    EXPECT_TRUE(LFCCtrl::Converged());
    EXPECT_TRUE(LFCCtrl::Measuring());
    EXPECT_TRUE(LFCCtrl::WindowActive());
    // A new controller starts in state 1 with its counts at 0; the flags it finds
    // make its first locked tick count down a window it never opened.
    Start();
    Ready();
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrUnlocked);
    EXPECT_EQ(Ctrl().WindowCountdown(), 0);
    // The inherited window ends at once, since the new countdown starts at 0. The start count was
    // kept too and equals the peers' 0, so the delta is 0 and the state goes from unlocked to
    // converged within one tick.
    Tick();
    EXPECT_TRUE(LFCCtrl::Converged());
    EXPECT_EQ(Ctrl().NcrState(), LFCCtrl::kNcrConverged);
}

// ---- The facade ----

TEST_F(LfcTest, TheFacadeSetsTheTimeSyncAndAsksTheEnable) {
    StartBoard(1, 104, true);
    Set("enable_algo", "1");
    Reload();
    // The test calls the facade itself, so DEV_COMMON_EXT must be the real ExtIntf device here and
    // not the LfcPeer that SetUp registers for it. The cast is not checked.
    auto* facade = static_cast<ExtIntf*>(m_board->GetDevice(DEV_COMMON_EXT)->Control());
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->IsLFOEnabled(), 1);
    EXPECT_FALSE(Ctrl().TimeSyncLfo());
    EXPECT_TRUE(facade->SetTimeSyncLFO(1));
    EXPECT_TRUE(Ctrl().TimeSyncLfo());
    // The clock error reaches the carrier group through the facade.
    struct Chain : TxChain {
        double ComputeRxPower(uint32_t, uint32_t) override { return 0; }
        void SetLfoCorrection(int32_t ppb) override { m_ppb.push_back(ppb); }
        std::vector<int32_t> m_ppb;
    } chain;
    // The chain is global while this one lives on the stack, so the previous one is kept and put
    // back before the test ends.
    TxChain* before = GetTxChain();
    SetTxChain(&chain);
    RefClock(10000000);
    Converge();
    // 7 counts below 10000000 at 100 ppb each, hence the -700 that the carrier group receives.
    YltraCounts(10000000, 9999993);
    Tick(6);
    EXPECT_EQ(chain.m_ppb, std::vector<int32_t>{-700});
    SetTxChain(before);
    Set("enable_algo", "0");
    Reload();
    EXPECT_EQ(facade->IsLFOEnabled(), 0);
}

// ---- Console ----

TEST_F(LfcTest, ConsoleTranscripts) {
    Start();
    Ready();
    ASSERT_TRUE(Device()->RegisterCommands());
    LogIn();
    const std::string usage = "Usage: lfc < params|stats|on|off >\r\n";
    for (const char* line : {"lfc", "lfc help", "lfc on", "lfc off", "lfc bogus 1"})
        EXPECT_EQ(Run(line), usage) << line;
    EXPECT_EQ(Run("lfc params"),
              "enable_algo = 1\n"
              "poll_timeout = 1000\n"
              "debug = 0\n"
              "ncr_convergence_window_timeout = 5\n"
              "fro_freq_err_measurement_timeout = 6\n"
              "ncr_tick_tolerance = 3\n"
              "mobile_remote_type = 0\n"
              "fll_dac_convergence_window_timeout = 5\n"
              "fll_dac_tolerance = 25\n");
    // A value set from the console applies to the running controller without a reload. The
    // measurement started further down therefore ends after two ticks instead of six.
    EXPECT_EQ(Run("lfc params set fro_freq_err_measurement_timeout 2"),
              "fro_freq_err_measurement_timeout = 2\n");
    EXPECT_EQ(Param("fro_freq_err_measurement_timeout"), 2);

    // With the clock standing still, the time read here equals the current_time that the command
    // prints a moment later.
    ManualClock clock;
    SetClock(&clock);
    const std::string now = std::to_string(static_cast<int32_t>(GetTickMs()));
    EXPECT_EQ(Run("lfc stats"),
              "ncr_clk_delta_count = 0\n"
              "last_ppb = 0\n"
              "ncr_lock_state = 0\n"
              "ncr_unlock_time = 0\n"
              "ncr_lock_time = 0\n"
              "current_time = " +
                  now +
                  "\n"
                  "fll_dac_count = 0\n"
                  "NCR State: ncr-unlocked\n");
    Converge();
    YltraCounts(10000000, 10000010);
    Tick(2);
    // The state line follows even when a single statistic is asked for.
    EXPECT_EQ(Run("lfc stats show last_ppb"), "last_ppb = 1000\nNCR State: ncr-converged\n");
    // The lock time is the tick handed to Poll, 51000 for the first one, and does not come from
    // the manual clock.
    EXPECT_EQ(Run("lfc stats show ncr_lock_time"),
              "ncr_lock_time = 51000\nNCR State: ncr-converged\n");
    SetClock(nullptr);
    ResetTickDefaults();
}

TEST_F(LfcTest, TheCommandAndItsAccess) {
    Start();
    ASSERT_TRUE(Device()->RegisterCommands());
    std::vector<std::string> list;
    // The callback is a plain function with a void pointer, so the lambda captures nothing and
    // reaches the list through its last argument.
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command& command, void* arg) {
            if (path == "lfc")
                static_cast<std::vector<std::string>*>(arg)->push_back(
                    path + ": " + command.m_help + " " + std::to_string(command.m_access) +
                    (command.m_debug_only ? " debug" : ""));
        },
        &list);
    EXPECT_EQ(list, std::vector<std::string>{"lfc: Local Frequency Control 4 debug"});
    // The controller leaves the console with its device.
    m_board->Release();
    m_board = nullptr;
    list.clear();
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command&, void* arg) {
            if (path == "lfc") static_cast<std::vector<std::string>*>(arg)->push_back(path);
        },
        &list);
    EXPECT_TRUE(list.empty());
}

TEST(LfcNames, StatesAndTheirLines) {
    struct Case {
        int32_t state;
        const char* name;
        const char* line;
    } cases[] = {
        {1, "NCR_UNLOCKED", "NCR State: ncr-unlocked\n"},
        {2, "NCR_LOCKED", "NCR State: ncr-locked\n"},
        {3, "NCR_CONVERGED", "NCR State: ncr-converged\n"},
        {4, "FLL_UNLOCKED", "FLL State: fll-unlocked\n"},
        {5, "FLL_LOCKED", "FLL State: fll-locked\n"},
        {6, "FLL_DAC_CONVERGED", "FLL State: fll-dac-converged\n"},
        {0, "Wrong_state", "invalid-state\n"},
        {7, "Wrong_state", "invalid-state\n"},
        {-1, "Wrong_state", "invalid-state\n"},
    };
    // Both functions are static and need no board. The values on either side of the range, 0 and
    // 7, and a negative one must give the fallback text.
    for (const Case& c : cases) {
        EXPECT_STREQ(LFCCtrl::StateName(c.state), c.name);
        EXPECT_STREQ(LFCCtrl::StateLine(c.state), c.line);
    }
}

}  // namespace
}  // namespace Morvane
