/*
 * Runs the outdoor unit controllers on a board that the fixture builds, and checks the exact field
 * writes, waits, traces and event replies they produce. A test sets capabilities and options,
 * calls Start to create the board for one family and model, then acts through Reload, Set, Query
 * or the controller itself. Writes gather in the recording port until Take removes them, while
 * waits gather in a shared list that Reload clears, so each comparison covers just the steps since
 * then. A board is tied to the family it was started with, so a test that changes family releases
 * it and calls Start again.
 */
#include "board/odu_ctrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::TraceCapture;
using Writes = std::vector<FieldWrite>;
using Waits = std::vector<uint32_t>;
namespace Args = Morvane::EventArgs;

// These helpers prefix a field name with one driver directory, so expected writes compare by full
// path: C("tx/ifl-pwr-en") gives "/proc/cpld/tx/ifl-pwr-en". They share one signature because Regs
// takes such a function as its directory argument.
std::string C(const char* name) { return std::string("/proc/cpld/") + name; }
std::string A(const char* name) { return std::string("/sys/bus/i2c/drivers/a8287/0-0008/") + name; }
std::string L(const char* name) { return std::string("/proc/lnb16sp/") + name; }
std::string R1(const char* name) { return std::string("/proc/lnb9492isl/rx1/") + name; }
std::string R2(const char* name) { return std::string("/proc/lnb9492isl/rx2/") + name; }
std::string F(const char* name) { return std::string("/proc/fpga/pci/brd-ctrl/") + name; }

// The four registers of a Vorna regulator, written together.
Writes Regs(std::string (*dir)(const char*), uint32_t sr2, uint32_t sr4) {
    // The status and command registers get the same values on each call, so a caller varies just
    // two things: sr2 carries the tone (0x28 off, 0x30 on) and sr4 the power and voltage (0x60
    // off, 0x78 for 13 V).
    return {{dir("sr1-status"), 0},
            {dir("sr2-tone"), sr2},
            {dir("sr3-command"), 0x4A},
            {dir("sr4-control"), sr4}};
}
// Joins expected sequences in order, which matters because the tests compare writes position by
// position. A bare braced list cannot be an operand, which is why the tables spell out Writes{...}
// around literal parts.
Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Answers the board's capability questions from plain members, so a test can change one by
// assignment. The object is installed by address in SetUp, so a change made before Start is what
// the new board sees.
class Capabilities : public Morvane::Testing::FixedBoardQueries {
  public:
    using FixedBoardQueries::FixedBoardQueries;
    bool IsTxIflDcSupported() const override { return m_tx_dc; }
    bool IsTenMhzCapable() const override { return m_ten; }
    bool IsRxIflOscMuxPresent() const override { return m_mux; }
    bool Is27MhzCapable() const override { return m_tone27; }
    bool IsRxIflDcSupported() const override { return m_rx_dc; }

    // The oscillator mux is the one capability that is off by default, so rx/ifl-osc-mux is
    // expected as 0 in tests that leave m_mux alone, even where force_mux_on is set.
    bool m_tx_dc = true, m_ten = true, m_mux = false, m_tone27 = true, m_rx_dc = true;
};

// A board of the family with the facade and the three outdoor units; every
// field goes to the recording port and every wait is recorded.
class OduBoard : public ::testing::Test {
  protected:
    // The queries and creators must be in place before Start, since the board's Init builds its
    // devices from them. The three unit ids share one creator, and the id tells the units apart.
    void SetUp() override {
        Morvane::SetBoardQueries(&m_caps);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        for (uint32_t id : {DEV_TX_ODU, DEV_RX1_ODU, DEV_RX2_ODU})
            BoardCtrl::SetDeviceCreator(id, &Morvane::CreateOduDevice);
    }
    // The board goes first, while the queries its devices may ask are still installed. m_board is
    // null when a test never called Start or has already released the board.
    void TearDown() override {
        if (m_board) m_board->Release();
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }

    // Family 6 also gets the second demodulator, as it is the family whose tests use DEV_RX2_ODU.
    // The capabilities are set before GetInstance and Init so that the units are created for the
    // right family.
    void Start(int family, int model) {
        m_caps.m_family = family;
        m_caps.m_model = model;
        m_caps.m_demod2 = family == 6;
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        // Discards whatever Init wrote, so that the first comparison in a test sees only the
        // writes the test itself caused.
        m_port.Take();
    }
    // The downcast holds only for the three unit ids, because SetUp registers CreateOduDevice for
    // them; do not pass DEV_COMMON_EXT. The pointer belongs to the board and must not be used
    // after Release.
    Morvane::OduCtrl* Ctrl(uint32_t id) {
        auto* device = static_cast<Morvane::OduDevice*>(m_board->GetDevice(id));
        return device ? device->Ctrl() : nullptr;
    }
    // The writes of one reload of the unit.
    Writes Reload(uint32_t id) {
        // Waits are cleared before the reload, so WaitsSoFar afterwards covers this reload and
        // later steps. Writes are not cleared first: any still untaken would come back at the
        // front of the result.
        RecordedWaits::Waits().clear();
        EXPECT_TRUE(m_board->GetDevice(id)->Reload(&m_options));
        return m_port.Take();
    }
    // Goes through the common device with the unit as target, the route that board clients use. A
    // true result means that the event was handled, not that it changed anything, as the
    // wrong-side test shows.
    bool Send(uint32_t event, uint32_t id, void* record) {
        return m_board->SendEvent(event, DEV_COMMON_EXT, id, record);
    }
    // The reply starts as 0xABCD, a value that no tested answer uses, so a reply left untouched
    // can be told from a real answer of 0.
    uint32_t Query(uint32_t event, uint32_t id, uint32_t before = 0xABCD) {
        Args::Word reply{before};
        EXPECT_TRUE(Send(event, id, &reply));
        return reply.m_value;
    }
    void Set(uint32_t event, uint32_t id, uint32_t value) {
        Args::Word record{value};
        EXPECT_TRUE(Send(event, id, &record));
    }
    static const Waits& WaitsSoFar() { return RecordedWaits::Waits(); }

    Capabilities m_caps{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    RecordedWaits m_waits;
    // Set by Start. A test that releases the board itself must also null this, or TearDown would
    // release it a second time.
    BoardCtrl* m_board = nullptr;
};

TEST_F(OduBoard, EachFamilyChoosesItsClassesAndFamilyTwoNone) {
    struct Case {
        int family, model;
        const char* first_dir;
    } cases[] = {{1, 104, "/sys/bus/i2c/drivers/a8287/0-0008/"},
                 {1, 129, "/proc/cpld/"},
                 {1, 132, "/sys/bus/i2c/drivers/a8287/0-0008/"},
                 {4, 133, "/proc/lnb16sp/"},
                 {6, 160, "/proc/cpld/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        m_caps.m_family = c.family;
        m_caps.m_model = c.model;
        // The device is built directly, without a board, because only the choice of controller
        // class matters here. It reads family and model from m_caps, which is changed in place
        // behind the installed pointer.
        Morvane::OduDevice device(nullptr, DEV_TX_ODU, static_cast<uint32_t>(c.family));
        ASSERT_TRUE(device.Create(&m_options));
        EXPECT_STREQ(device.Ctrl()->Config()->GetProcDir(), c.first_dir);
        // The directory alone is not enough: models 129 and 160 both report /proc/cpld/, so the
        // cast is what separates Kestrom from the family 6 class.
        EXPECT_EQ(dynamic_cast<Morvane::KestromOduCtrl*>(device.Ctrl()) != nullptr, c.model == 129);
    }
    // Family 2 has no controller, so Create fails, and the later calls must answer false instead
    // of reaching for a controller that is not there.
    Morvane::OduDevice none(nullptr, DEV_TX_ODU, 2);
    EXPECT_FALSE(none.Create(&m_options));
    EXPECT_FALSE(none.Configure());
    EXPECT_FALSE(none.HandleEvent(E_Event_Odu_GetTxDc, nullptr));
}

TEST_F(OduBoard, ReloadWritesEachFamilysSequenceForEachInstance) {
    struct Option {
        const char* group;
        const char* key;
        const char* value;
    };
    struct Case {
        const char* name;
        int family, model;
        uint32_t id;
        std::vector<Option> options;
        Writes writes;
        Waits waits;
    };
    // An option left out counts as off, so the cases without options show the full switch-off
    // sequence. Values can be traced: 18 V on Yltra gives vsel 8, whose level is 18.042 V. In the
    // last case ODU says 18 but ODU_RX2 says 13, and sr4 is 0x78, the 13 V code, not 0x7A, which
    // proves that the second path reads its own group.
    const Case cases[] = {
        {"Yltra tx",
         1,
         104,
         DEV_TX_ODU,
         {},
         // The tone is applied whatever the instance.
         {{A("ent"), 0}, {C("tx/ifl-pwr-en"), 0}, {C("tx/ifl-10m-en"), 0}},
         {500}},
        {"Yltra tx on",
         1,
         104,
         DEV_TX_ODU,
         {{"ODU", "odu_tx_dc_power", "1"}, {"ODU", "odu_tx_10_mhz", "1"}},
         {{A("ent"), 0}, {C("tx/ifl-pwr-en"), 1}, {C("tx/ifl-10m-en"), 1}},
         {500}},
        {"Yltra rx on at 18 V",
         1,
         104,
         DEV_RX1_ODU,
         {{"ODU", "odu_rx_dc_power", "1"},
          {"ODU", "lnb_dc_voltage", "18"},
          {"ODU", "odu_rx_10_mhz", "1"},
          {"ODU", "lnb_tone_enable", "1"},
          {"ODU", "odu_odt_enable", "0"},
          {"ODU", "lnb_current_limit_700", "0"}},
         {{A("ent"), 1},
          {A("odt"), 0},
          {A("ilimit"), 0},
          {A("vsel"), 8},
          {A("enb"), 1},
          {A("odt"), 0},
          {C("rx/ifl-osc-mux"), 0},
          {C("rx/ifl-10m-en"), 1}},
         // png reads as cleared at once: only the settling wait.
         {10}},
        {"Yltra rx off",
         1,
         104,
         DEV_RX1_ODU,
         {},
         {{A("ent"), 0}, {A("enb"), 0}, {C("rx/ifl-osc-mux"), 0}, {C("rx/ifl-10m-en"), 0}},
         {}},
        {"Kestrom tx",
         1,
         129,
         DEV_TX_ODU,
         {},
         {{C("tx/ifl-pwr-en"), 0}, {C("tx/ifl-10m-en"), 0}},
         {500}},
        // Kestrom refuses Rx DC: only the reference.
        {"Kestrom rx",
         1,
         129,
         DEV_RX1_ODU,
         {{"ODU", "odu_rx_dc_power", "1"}},
         {{C("rx/ifl-osc-mux"), 0}, {C("rx/ifl-10m-en"), 0}},
         {}},
        {"Kelvra tx",
         4,
         133,
         DEV_TX_ODU,
         {},
         {{L("ent"), 0}, {C("tx/ifl-pwr-en"), 0}, {C("tx/ifl-10m-en"), 0}},
         {500}},
        {"Kelvra rx on at 14 V",
         4,
         133,
         DEV_RX1_ODU,
         {{"ODU", "odu_rx_dc_power", "1"}, {"ODU", "lnb_dc_voltage", "14"}},
         {{L("ent"), 0},
          {L("vsel"), 0},
          {L("llc"), 1},
          {L("en"), 1},
          {C("rx/ifl-osc-mux"), 0},
          {C("rx/ifl-10m-en"), 0}},
         {}},
        {"Vorna tx",
         6,
         160,
         DEV_TX_ODU,
         {},
         {{C("led/lnb-buc/rx1-led-debug-en"), 1},
          {C("led/lnb-buc/rx2-led-debug-en"), 1},
          {C("led/lnb-buc/buc-tx"), 0},
          {C("led/lnb-buc/lnb-led-rx1"), 0},
          {C("led/lnb-buc/lnb-led-rx2"), 0},
          {C("tx/ifl-50m-en"), 0},
          {C("tx/ifl-10m-en"), 0},
          {F("ook-debug/en"), 1},
          {F("ook-debug/value"), 1},
          {C("tx/ifl_led"), 0},
          {C("tx/ifl-24v-pwr-en"), 0},
          {C("led/lnb-buc/buc-tx"), 1},
          {C("tx/ifl-10m-en"), 0},
          {C("tx/ifl-50m-en"), 0}},
         {500}},
        // The hook switches the path off, sets the tone, then On does it again.
        {"Vorna rx1 off",
         6,
         160,
         DEV_RX1_ODU,
         {},
         Regs(R1, 0x28, 0x60) +
             Writes{{C("led/lnb-buc/rx1-led-debug-en"), 1}, {C("led/lnb-buc/lnb-led-rx1"), 0}} +
             Regs(R1, 0x28, 0x60) + Regs(R1, 0x28, 0x60) +
             Writes{{C("led/lnb-buc/rx1-led-debug-en"), 1},
                    {C("led/lnb-buc/lnb-led-rx1"), 0},
                    {C("rx/ifl-osc-mux"), 0},
                    {C("rx/ifl-10m-en"), 0}},
         {}},
        // The second path reads ODU_RX2; On's own Rx DC step is the first path's.
        {"Vorna rx2 on at 13 V",
         6,
         160,
         DEV_RX2_ODU,
         {{"ODU_RX2", "odu_rx_dc_power", "1"},
          {"ODU_RX2", "lnb_dc_voltage", "13"},
          {"ODU_RX2", "lnb_tone_enable", "1"},
          {"ODU", "lnb_dc_voltage", "18"}},
         Writes{{C("led/lnb-buc/rx2-led-debug-en"), 0}, {C("led/lnb-buc/lnb-led-rx2"), 2}} +
             Regs(R2, 0x28, 0x78) +
             Writes{{C("led/lnb-buc/lnb-led-rx2"), 0}, {C("led/lnb-buc/lnb-led-rx2"), 2}} +
             Regs(R2, 0x30, 0x78) + Writes{{C("rx/ifl-osc-mux"), 0}, {C("rx/ifl-10m-en"), 0}},
         {100}},
    };
    // Options are replaced for each case, so a setting from one case cannot leak into the next.
    // Reload has to run before the waits are compared, because it both clears and fills that list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_options = Options();
        for (const Option& o : c.options) m_options.SetValue(o.group, o.key, o.value);
        Start(c.family, c.model);
        EXPECT_EQ(Reload(c.id), c.writes);
        EXPECT_EQ(WaitsSoFar(), c.waits);
        m_board->Release();
        m_board = nullptr;
    }
}

TEST_F(OduBoard, StandbySwitchesDcOffAndWritesNoReferenceOrToneWhileTheMembersFollow) {
    m_options.SetValue("OPTIONS_FILE", "is_standby", "1");
    m_options.SetValue("ODU", "odu_tx_dc_power", "1");
    m_options.SetValue("ODU", "odu_tx_10_mhz", "1");
    m_options.SetValue("ODU", "odu_tx_27_mhz", "1");
    m_options.SetValue("ODU", "odu_rx_dc_power", "1");
    m_options.SetValue("ODU", "odu_rx_10_mhz", "1");
    Start(4, 133);
    // Tx power was requested as 1 yet 0 is written, and tx/ifl-10m-en is absent rather than 0:
    // standby leaves the reference untouched, while the controller still remembers the request.
    EXPECT_EQ(Reload(DEV_TX_ODU), (Writes{{L("ent"), 0}, {C("tx/ifl-pwr-en"), 0}}));
    EXPECT_TRUE(Ctrl(DEV_TX_ODU)->TxTenMhzMember());
    // Here too the enable is 0 in spite of the power option, but the voltage is still selected:
    // vsel 1 with llc 1 is the 19 V pair. No mux or 10 MHz write follows.
    EXPECT_EQ(Reload(DEV_RX1_ODU),
              (Writes{{L("ent"), 0}, {L("vsel"), 1}, {L("llc"), 1}, {L("en"), 0}}));
    EXPECT_EQ(Query(E_Event_Odu_GetRx10Mhz, DEV_RX1_ODU), 0u);  // read back: never written
}

TEST_F(OduBoard, MissingCapabilitiesDropTheRequestAndOnlyTenMhzOnTraces) {
    m_caps.m_tx_dc = m_caps.m_ten = m_caps.m_tone27 = false;
    m_options.SetValue("ODU", "odu_tx_10_mhz", "1");
    m_options.SetValue("ODU", "odu_tx_dc_power", "1");
    Start(6, 160);
    {
        TraceCapture trace;
        // Vorna's tx 10 MHz asks nothing, so use Kelvra for the reference below.
        Writes writes = Reload(DEV_TX_ODU);
        for (const FieldWrite& write : writes) {
            EXPECT_NE(write.m_path, C("tx/ifl_led"));    // Tx DC refused
            EXPECT_NE(write.m_path, F("ook-debug/en"));  // 27 MHz refused
        }
        EXPECT_TRUE(trace.texts(0).empty());
    }
    m_board->Release();
    m_board = nullptr;
    Start(4, 133);
    TraceCapture trace;
    // The options set above still apply. Tx power is dropped without a trace, and the refused 10
    // MHz request leaves one error at level 0, so only the tone enable is written.
    EXPECT_EQ(Reload(DEV_TX_ODU), (Writes{{L("ent"), 0}}));
    EXPECT_TRUE(Ctrl(DEV_TX_ODU)->RefusedTenMhz());
    EXPECT_EQ(trace.texts(0),
              std::vector<std::string>{"Error: 10 Mhz Clock not supported on this board\n"});
    Reload(DEV_RX1_ODU);
    // Requests to switch 10 MHz off are not refusals: they add no trace, write nothing, and clear
    // the refused flag that the reload had set.
    Set(E_Event_Odu_SetTx10mhz, DEV_TX_ODU, 0);
    Set(E_Event_Odu_SetRx10Mhz, DEV_RX1_ODU, 0);
    EXPECT_FALSE(Ctrl(DEV_TX_ODU)->RefusedTenMhz());
    EXPECT_EQ(trace.texts(0).size(), 1u);
    // The receive side refuses in the same way, which takes the count from one error to two.
    Set(E_Event_Odu_SetRx10Mhz, DEV_RX1_ODU, 1);
    EXPECT_EQ(trace.texts(0).size(), 2u);
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(OduBoard, OscillatorMuxFollowsItsPresenceAndTheForceOrProduct) {
    // The force option is matched exactly, so "on" gives 1 but "ON" gives 0. The product mode
    // "dvbs2" has the same effect as forcing, and without a mux on the board both give 0.
    struct Case {
        bool present;
        const char* force;
        const char* product;
        uint32_t mux;
    } cases[] = {{true, "on", nullptr, 1},    {true, "off", nullptr, 0},
                 {true, "ON", nullptr, 0},    {false, "on", nullptr, 0},
                 {true, nullptr, "dvbs2", 1}, {false, nullptr, "dvbs2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.present << (c.force ? c.force : "-") << (c.product ? c.product : "-"));
        m_caps.m_mux = c.present;
        m_options = Options();
        m_options.SetValue("ODU", "odu_rx_10_mhz", "1");
        if (c.force) m_options.SetValue("ODU", "force_mux_on", c.force);
        if (c.product) m_options.SetValue("OPTIONS_FILE", "product_mode", c.product);
        // Model 129 refuses Rx DC, so its receive reload consists of just the two reference
        // writes. The 10 MHz enable stays 1 whatever the mux does.
        Start(1, 129);
        EXPECT_EQ(Reload(DEV_RX1_ODU),
                  (Writes{{C("rx/ifl-osc-mux"), c.mux}, {C("rx/ifl-10m-en"), 1}}));
        m_board->Release();
        m_board = nullptr;
    }
}

TEST_F(OduBoard, WrongSideEventsAreHandledAndLeaveTheReplyAlone) {
    Start(1, 104);
    // The order matters for the wait check below: the transmit reload waits 500, and the receive
    // reload that follows clears this and, being off, adds no wait of its own.
    Reload(DEV_TX_ODU);
    Reload(DEV_RX1_ODU);
    for (uint32_t event : {E_Event_Odu_GetRxDc, E_Event_Odu_GetRxDcVlt, E_Event_Odu_GetRx10Mhz,
                           E_Event_Odu_GetToneEnabled})
        EXPECT_EQ(Query(event, DEV_TX_ODU), 0xABCDu) << event;
    for (uint32_t event :
         {E_Event_Odu_GetTxDc, E_Event_Odu_GetTxExtDisStatus, E_Event_Odu_GetTx10Mhz})
        EXPECT_EQ(Query(event, DEV_RX1_ODU), 0xABCDu) << event;
    Args::PaddedShort status{0x77};
    EXPECT_TRUE(Send(E_Event_Odu_Get48vBucStatus, DEV_RX1_ODU, &status));
    EXPECT_EQ(status.m_value, 0x77);
    Set(E_Event_Odu_SetTxDc, DEV_RX1_ODU, 1);
    Set(E_Event_Odu_SetSpaSw, DEV_RX1_ODU, 1);
    Set(E_Event_Odu_SetRxDc, DEV_TX_ODU, 1);
    Set(E_Event_Odu_SetDcVoltage, DEV_TX_ODU, 13);
    // This event carries no record, so null is its normal argument; here it is the receive side
    // that stops the pulse.
    EXPECT_TRUE(Send(E_Event_Odu_SetTxref, DEV_RX1_ODU, nullptr));
    // A null record is refused quietly by every setter.
    EXPECT_TRUE(Send(E_Event_Odu_SetTxExtDisStatus, DEV_TX_ODU, nullptr));
    EXPECT_TRUE(Send(E_Event_Odu_SetTxDc, DEV_TX_ODU, nullptr));
    EXPECT_TRUE(m_port.Take().empty());
    EXPECT_TRUE(WaitsSoFar().empty());

    // The right side answers.
    EXPECT_EQ(Query(E_Event_Odu_GetTxDc, DEV_TX_ODU), 0u);
    Set(E_Event_Odu_SetSpaSw, DEV_TX_ODU, 1);
    EXPECT_EQ(m_port.Take(), (Writes{{C("tx/sspa-sw-en"), 1}}));
    // The clock is reported in Hz, 10000000 being the default 10 MHz, and the receive unit answers
    // as well.
    EXPECT_EQ(Query(E_Event_Odu_GetTxRefClock, DEV_RX1_ODU), 10000000u);  // no side check
}

TEST_F(OduBoard, ReplyWordsCarryTheStateAndTheVoltageAsAFloat) {
    Start(1, 104);
    Reload(DEV_RX1_ODU);
    // The record holds whole volts. Yltra picks the closest step, 13.042 V at vsel 1, while
    // DcVoltage keeps the requested 13.
    Set(E_Event_Odu_SetDcVoltage, DEV_RX1_ODU, 13);
    EXPECT_EQ(m_port.Take(), (Writes{{A("vsel"), 1}}));
    EXPECT_EQ(Ctrl(DEV_RX1_ODU)->DcVoltage(), 13u);
    // The reply is the bit pattern of a float inside a 32-bit word, so it must be copied byte by
    // byte; converting the integer would give a meaningless number.
    const uint32_t word = Query(E_Event_Odu_GetRxDcVlt, DEV_RX1_ODU);
    float volts;
    std::memcpy(&volts, &word, sizeof volts);
    EXPECT_FLOAT_EQ(volts, 13.042f);
    Set(E_Event_Odu_SetRxDc, DEV_RX1_ODU, 1);
    EXPECT_EQ(Query(E_Event_Odu_GetRxDc, DEV_RX1_ODU), 1u);
    Set(E_Event_Odu_SetToneEnabled, DEV_RX1_ODU, 1);
    EXPECT_EQ(Query(E_Event_Odu_GetToneEnabled, DEV_RX1_ODU), 1u);
    // Zero volts is power off.
    m_port.Take();
    Set(E_Event_Odu_SetDcVoltage, DEV_RX1_ODU, 0);
    // Through the event, 0 clears the enable and leaves vsel alone. Calling SetRxDCVoltage(0) on
    // the controller differs: it writes vsel 0, as the next test shows.
    EXPECT_EQ(m_port.Take(), (Writes{{A("enb"), 0}}));
    EXPECT_EQ(Query(E_Event_Odu_GetRxDc, DEV_RX1_ODU), 0u);
}

TEST_F(OduBoard, YltraVoltageStepsAndTheirReadBack) {
    Start(1, 104);
    Morvane::OduCtrl* rx = Ctrl(DEV_RX1_ODU);
    // The cases fit a choice of the nearest step, limited to 0 through 15. Between steps 7 (15.042
    // V) and 8 (18.042 V) the midpoint is 16.542, so 16.5 gives 7 and 16.6 gives 8. Negative and
    // huge values end at 0 and 15.
    struct Case {
        float volts;
        uint32_t vsel;
    } cases[] = {{17.0f, 8},    {13.2f, 1},   {25.0f, 15}, {12.0f, 0}, {16.5f, 7}, {16.6f, 8},
                 {20.375f, 15}, {13.042f, 1}, {0.0f, 0},   {4e9f, 15}, {-5.0f, 0}, {14.2f, 4}};
    for (const Case& c : cases) {
        rx->SetRxDCVoltage(c.volts);
        EXPECT_EQ(m_port.Take(), (Writes{{A("vsel"), c.vsel}})) << c.volts;
    }
    // Steps rise by about a third of a volt, except for the 3 V jump from index 7 to 8. The last
    // entry is the answer for a reading beyond the table.
    const float table[] = {12.709f, 13.042f, 13.375f, 13.709f, 14.042f, 14.375f,
                           14.709f, 15.042f, 18.042f, 18.375f, 18.709f, 19.042f,
                           19.375f, 19.709f, 20.042f, 20.375f, 0.0f};
    // Runs to 16 on purpose, one past the highest step, where the read must give 0 V and not index
    // outside the levels.
    for (uint32_t step = 0; step <= 16; ++step) {
        m_port.Script(A("vsel"), {step});
        EXPECT_FLOAT_EQ(rx->GetRxDCVoltage(), table[step]) << step;
    }
}

TEST_F(OduBoard, KelvraAndVornaVoltagesWithTheirFallback) {
    // For Kelvra, vsel chooses 13 or 18 and llc adds one volt, so 1 and 1 mean 19. Vorna packs the
    // same pair into the low bits of sr4: 0x78 + 2 * vsel + llc, which gives 0x7B for 19. An input
    // of 13.95 counts as 14, so it is not cut down to 13; 12, 15 and -3 match no level and fall
    // back to 19 with a trace.
    struct Case {
        float volts;
        uint32_t vsel, llc, sr4;
        bool traced;
    } cases[] = {{13, 0, 0, 0x78, false}, {14, 0, 1, 0x79, false},     {18, 1, 0, 0x7A, false},
                 {19, 1, 1, 0x7B, false}, {13.95f, 0, 1, 0x79, false}, {12, 1, 1, 0x7B, true},
                 {15, 1, 1, 0x7B, true},  {-3, 1, 1, 0x7B, true}};
    Start(4, 133);
    Morvane::OduCtrl* kelvra = Ctrl(DEV_RX1_ODU);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        TraceCapture trace;
        kelvra->SetRxDCVoltage(c.volts);
        EXPECT_EQ(m_port.Take(), (Writes{{L("vsel"), c.vsel}, {L("llc"), c.llc}}));
        EXPECT_EQ(trace.texts(0),
                  c.traced ? std::vector<std::string>{"supported voltages: 13, 14, 18, 19\n"}
                           : std::vector<std::string>{});
        m_port.Script(L("vsel"), {c.vsel});
        m_port.Script(L("llc"), {c.llc});
        EXPECT_FLOAT_EQ(kelvra->GetRxDCVoltage(),
                        c.vsel ? (c.llc ? 19.0f : 18.0f) : (c.llc ? 14.0f : 13.0f));
    }
    m_board->Release();
    m_board = nullptr;
    Start(6, 160);
    Reload(DEV_RX1_ODU);
    Morvane::OduCtrl* vorna = Ctrl(DEV_RX1_ODU);
    // The reload left sr4 at 0x60, which reads as off. Each voltage set here writes a code that
    // reads as on, so on Vorna choosing a voltage also powers the path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        TraceCapture trace;
        RecordedWaits::Waits().clear();
        vorna->SetRxDCVoltage(c.volts);
        // The indicator is part of the voltage sequence: it is set to 2 before the registers, then
        // goes to 0 and back to 2 after them, with a single wait of 100.
        const Writes expected =
            Writes{{C("led/lnb-buc/rx1-led-debug-en"), 0}, {C("led/lnb-buc/lnb-led-rx1"), 2}} +
            Regs(R1, 0x28, c.sr4) +
            Writes{{C("led/lnb-buc/lnb-led-rx1"), 0}, {C("led/lnb-buc/lnb-led-rx1"), 2}};
        EXPECT_EQ(m_port.Take(), expected);
        EXPECT_EQ(WaitsSoFar(), Waits{100});
        EXPECT_EQ(
            Morvane::Testing::CountOf(trace.text(), "supported voltages: 13, 14, 18, 19(default)"),
            c.traced ? 1u : 0u)
            << trace.text();
        EXPECT_FLOAT_EQ(vorna->GetRxDCVoltage(), c.sr4 == 0x78   ? 13.0f
                                                 : c.sr4 == 0x79 ? 14.0f
                                                 : c.sr4 == 0x7A ? 18.0f
                                                                 : 19.0f);
    }
    // Another path's voltage is not this instance's.
    vorna->SetRx2DCVoltage(13);
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(OduBoard, VornaRegulatorReadingsGiveStateVoltageAndValidity) {
    Start(6, 160);
    Reload(DEV_RX1_ODU);
    auto* vorna = static_cast<Morvane::VornaOduCtrl*>(Ctrl(DEV_RX1_ODU));
    // Only known codes count as valid. 0x60 is a valid reading of off and gives 0 V, while an
    // unknown one such as 0x55 gives off, invalid and -1 V, so callers can tell the two apart.
    struct Case {
        uint32_t sr4;
        bool on, valid;
        float volts;
    } cases[] = {{0x60, false, true, 0.0f},
                 {0x78, true, true, 13.0f},
                 {0x7B, true, true, 19.0f},
                 {0x55, false, false, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sr4);
        TraceCapture trace;
        // Scripted twice so that ReadDc and the voltage read after it both see this value.
        m_port.Script(R1("sr4-control"), {c.sr4, c.sr4});
        // Starts as the opposite of the expected result, so the check fails if ReadDc does not
        // write it.
        bool valid = !c.valid;
        EXPECT_EQ(vorna->ReadDc(1, &valid), c.on);
        EXPECT_EQ(valid, c.valid);
        EXPECT_FLOAT_EQ(vorna->GetRxDCVoltage(), c.volts);
        EXPECT_EQ(Morvane::Testing::CountOf(
                      trace.text(), "VornaOduCtrl::GetRxDC - Invalid reading from LNB #1 (0x55)\n"),
                  c.valid ? 0u : 1u);
    }
    // The second path's readings are not the first instance's.
    EXPECT_FALSE(vorna->GetRx2DC());
    // A path that this instance does not own reads as -1, the same value as an invalid reading.
    EXPECT_FLOAT_EQ(vorna->GetRx2DCVoltage(), -1.0f);
    m_port.Script(R1("sr2-tone"), {0x30});
    EXPECT_TRUE(vorna->GetToneEnabled());
}

TEST_F(OduBoard, YltraPngPollWaitsUntilItClearsOrGivesUpAfter49Reads) {
    m_options.SetValue("ODU", "odu_odt_enable", "1");
    Start(1, 104);
    Reload(DEV_RX1_ODU);
    m_port.Script(A("png"), {1, 1, 0});
    {
        TraceCapture trace;
        RecordedWaits::Waits().clear();
        Set(E_Event_Odu_SetRxDc, DEV_RX1_ODU, 1);
        // Three reads of 1, 1 and 0 give two waits for the busy reads, plus the settling wait that
        // comes even when png is clear at once.
        EXPECT_EQ(WaitsSoFar(), (Waits{10, 10, 10}));
        // The last write puts odt back to the configured value, 1 here from odu_odt_enable.
        EXPECT_EQ(m_port.Take().back(), (FieldWrite{A("odt"), 1}));
        EXPECT_TRUE(trace.texts(0).empty());
    }
    m_port.m_reads.clear();
    // Sixty busy readings are more than the poll will take, so it is the limit that ends it and
    // not the script running out.
    m_port.Script(A("png"), std::vector<uint32_t>(60, 1));
    TraceCapture trace;
    RecordedWaits::Waits().clear();
    Set(E_Event_Odu_SetRxDc, DEV_RX1_ODU, 1);
    size_t png_reads = 0;
    for (const std::string& read : m_port.m_reads) png_reads += read == A("png");
    EXPECT_EQ(png_reads, 49u);
    // 49 busy reads with a wait of 10 each, plus the settling wait, make 50.
    EXPECT_EQ(WaitsSoFar(), Waits(50, 10));
    EXPECT_EQ(
        trace.texts(0),
        std::vector<std::string>{"DISEQ-C PNG did not clear, The LNB DC Voltage is not turned on"});
    EXPECT_EQ(m_port.Take().back(), (FieldWrite{A("odt"), 1}));
}

TEST_F(OduBoard, ReferencePulseHoldsBothSourcesOffForASecond) {
    Start(1, 104);
    Reload(DEV_TX_ODU);
    // Drops the 500 that the transmit reload waited, which would otherwise stand ahead of the
    // pulse's own wait.
    RecordedWaits::Waits().clear();
    EXPECT_TRUE(Send(E_Event_Odu_SetTxref, DEV_TX_ODU, nullptr));
    // Both sources go off before one returns. The pulse ends with the 10 MHz source on and the 50
    // MHz one still off.
    EXPECT_EQ(m_port.Take(),
              (Writes{{C("tx/ref-10-on"), 0}, {C("tx/ref-50-on"), 0}, {C("tx/ref-10-on"), 1}}));
    EXPECT_EQ(WaitsSoFar(), Waits{1000});
}

TEST_F(OduBoard, VornaReferenceFollowsTheClockIn10Or50MHz) {
    // The clock option is in MHz. At most one enable is set, and an unsupported 25 leaves both at
    // 0 although the reference was requested. E_Event_Odu_GetTx10Mhz answers 1 when either enable
    // is set, so it reports 1 for a 50 MHz clock too.
    struct Case {
        const char* mhz;
        uint32_t ten, fifty;
        const char* trace;
        int level;
    } cases[] = {{"10", 1, 0, "Setting reference clock to 10MHz\n", 1},
                 {"50", 0, 1, "Setting reference clock to 50MHz\n", 1},
                 {"25", 0, 0, "Invalid reference clock value\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mhz);
        m_options = Options();
        m_options.SetValue("ODU", "odu_tx_10_mhz", "1");
        m_options.SetValue("ODU", "odu_tx_clk_ref", c.mhz);
        Start(6, 160);
        TraceCapture trace;
        Writes writes = Reload(DEV_TX_ODU);
        // The two iterators below step back from the end, so a shorter list has to stop the test
        // here.
        ASSERT_GE(writes.size(), 2u);
        Writes last(writes.end() - 2, writes.end());
        // Sorting by path lets the two enables be compared whichever was written first.
        std::sort(last.begin(), last.end(),
                  [](const FieldWrite& a, const FieldWrite& b) { return a.m_path < b.m_path; });
        EXPECT_EQ(last, (Writes{{C("tx/ifl-10m-en"), c.ten}, {C("tx/ifl-50m-en"), c.fifty}}));
        EXPECT_EQ(Morvane::Testing::CountOf(trace.text(), c.trace), 1u);
        // Text and level must match on the same line: a clock change is traced at level 1, an
        // invalid value as an error at level 0.
        bool at_level = false;
        for (const auto& line : trace.lines())
            at_level |= line.text == c.trace && line.level == c.level;
        EXPECT_TRUE(at_level);
        // Read back from what was written.
        EXPECT_EQ(Query(E_Event_Odu_GetTx10Mhz, DEV_TX_ODU), c.ten | c.fifty);
        m_board->Release();
        m_board = nullptr;
    }
    // A new clock is stored and applied at once.
    m_options = Options();
    m_options.SetValue("ODU", "odu_tx_10_mhz", "1");
    Start(6, 160);
    Reload(DEV_TX_ODU);
    // The event takes Hz, unlike the option, so 50000000 selects the 50 MHz enable. No reload is
    // needed for it to take effect.
    Set(E_Event_Odu_SetTxRefClock, DEV_TX_ODU, 50000000u);
    EXPECT_EQ(m_port.Take(), (Writes{{C("tx/ifl-10m-en"), 0}, {C("tx/ifl-50m-en"), 1}}));
    EXPECT_EQ(Query(E_Event_Odu_GetTxRefClock, DEV_TX_ODU), 50000000u);
    // The 48 V status comes from the board logic's low 16 bits.
    m_port.Script(C("power-good-status/tx-ifl-48v-sel"), {0x10001});
    Args::PaddedShort status{};
    EXPECT_TRUE(Send(E_Event_Odu_Get48vBucStatus, DEV_TX_ODU, &status));
    EXPECT_EQ(status.m_value, 1);
    // The tone mode reaches Vorna's table; off switches both references off.
    Set(E_Event_Odu_SetTx27Mhz, DEV_TX_ODU, 0x102);
    Set(E_Event_Odu_SetTx10mhz, DEV_TX_ODU, 0);
    // Take covers both calls: the first two writes come from the tone mode, the last two from
    // switching the reference off, which clears both enables whatever clock is selected.
    EXPECT_EQ(m_port.Take(), (Writes{{F("ook-debug/en"), 0},
                                     {F("ook-debug/value"), 1},
                                     {C("tx/ifl-10m-en"), 0},
                                     {C("tx/ifl-50m-en"), 0}}));
}

TEST_F(OduBoard, KestromAndYltraExternalDisable) {
    m_caps.m_model = 132;
    Start(1, 132);
    Reload(DEV_TX_ODU);
    // Yltra keeps its own status; the register takes the inverse.
    EXPECT_EQ(Query(E_Event_Odu_GetTxExtDisStatus, DEV_TX_ODU), 0u);
    Set(E_Event_Odu_SetTxExtDisStatus, DEV_TX_ODU, 1);
    EXPECT_EQ(m_port.Take(), (Writes{{"/proc/cpld/tx/external-disable", 0}}));
    EXPECT_EQ(Query(E_Event_Odu_GetTxExtDisStatus, DEV_TX_ODU), 0u);
    m_board->Release();
    m_board = nullptr;
    Start(1, 129);
    Reload(DEV_TX_ODU);
    // Kestrom answers from the register itself, inverted, so a scripted 0 is reported as 1.
    m_port.Script(C("tx/external-disable"), {0});
    EXPECT_EQ(Query(E_Event_Odu_GetTxExtDisStatus, DEV_TX_ODU), 1u);
    Reload(DEV_RX1_ODU);
    TraceCapture trace;
    // The cast relies on model 129, which gets the Kestrom class. Each side's refusal is an error
    // at level 0.
    static_cast<Morvane::KestromOduCtrl*>(Ctrl(DEV_TX_ODU))->RejectTxDC(true);
    Set(E_Event_Odu_SetRxDc, DEV_RX1_ODU, 1);
    EXPECT_EQ(trace.texts(0), (std::vector<std::string>{"TxDC is not supported on this board",
                                                        "RxDC is not supported on this board"}));
}

TEST_F(OduBoard, ReloadTracesItsOptionsAndOffWalksEverythingOff) {
    m_options.SetValue("ODU", "force_mux_on", "on");
    Start(1, 104);
    {
        TraceCapture trace;
        Reload(DEV_RX1_ODU);
        EXPECT_TRUE(Morvane::Testing::CountOf(trace.text(),
                                              "OduCtrl::Reload(32) m_i_am_rx=1 m_i_am_tx=0\n"));
        EXPECT_TRUE(Morvane::Testing::CountOf(trace.text(), "OduCtrl::Reload(32) is_standby=0\n"));
        EXPECT_TRUE(
            Morvane::Testing::CountOf(trace.text(), "OduCtrl::Reload(32) force_mux_on=1\n"));
        // A receive unit traces only the options that concern it, so no transmit option may
        // appear.
        EXPECT_FALSE(Morvane::Testing::CountOf(trace.text(), "odu_tx_dc_power"));
    }
    Ctrl(DEV_RX1_ODU)->Off();
    // Off touches the enable and the two reference fields, but not ent, which a reload with
    // everything off does write.
    EXPECT_EQ(m_port.Take(),
              (Writes{{A("enb"), 0}, {C("rx/ifl-osc-mux"), 0}, {C("rx/ifl-10m-en"), 0}}));
    RecordedWaits::Waits().clear();
    Reload(DEV_TX_ODU);
    Ctrl(DEV_TX_ODU)->Off();
    EXPECT_EQ(m_port.Take(), (Writes{{C("tx/ifl-pwr-en"), 0}, {C("tx/ifl-10m-en"), 0}}));
    // One wait of 500 comes from the reload, which cleared the list before it started, and the
    // other from Off.
    EXPECT_EQ(WaitsSoFar(), (Waits{500, 500}));
    // An id of neither kind only says so.
    Morvane::YltraOduCtrl neither(nullptr, 0x05);
    TraceCapture trace;
    neither.Reload(&m_options);
    neither.Off();
    // Reload still reaches On for such an id, and neither call fails. The option traces of Reload
    // are not in this list, as they are not at level 0.
    EXPECT_EQ(trace.texts(0), (std::vector<std::string>{"OduCtrl::On(5) NOT a TX or RX!!!\n",
                                                        "OduCtrl::Off(5) NOT a TX or RX!!!\n"}));
}

}  // namespace
