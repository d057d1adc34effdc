#include "tx/burst/burst_event_ctrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/console_test_support.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rcs_mac.h"
#include "tx/burst/burst_event_test_support.h"

namespace {

using Morvane::BurstEventCtrl;
using Morvane::Testing::BurstCarriers;
using Morvane::Testing::BurstNodes;
using Morvane::Testing::BurstSiTables;
using Morvane::Testing::TraceCapture;
using Words = std::vector<uint32_t>;

struct Sent {
    uint32_t m_to;
    uint32_t m_event;
    uint32_t m_word;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << "{" << s.m_to << ", " << s.m_event << ", " << s.m_word << "}";
}
std::vector<Sent> g_sent;
std::vector<unsigned> g_notified;
void Notified(unsigned value) { g_notified.push_back(value); }
uint32_t g_tx_cutoff = 0;  // the transmit controller's answer to 446

class Peer : public Morvane::Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void* argument) override {
        auto* word = static_cast<uint32_t*>(argument);
        if (event == E_Event_GetTxBandSelectCutoff && word) *word = g_tx_cutoff;
        if (event == E_Event_GetStatFrameSentCntReg && word) *word = 11;
        if (event == E_Event_GetStatKeepAliveCntReg && word) *word = 12;
        if (event == E_Event_GetStatSuperburstCntReg && word) *word = 13;
        if (event == E_Event_GetStatDataCntReg && word) *word = 14;
        if (event == E_Event_GetInvalidNcrReg && word) *word = 15;
        if (event == E_Event_GetDebugCurrentNcrMsbReg && word) *word = 0x2;
        if (event == E_Event_GetDebugCurrentNcrLsbReg && word) *word = 0x10;
        if (event == E_Event_GetDebugStartNcrMsbReg && word) *word = 0x80000401;
        if (event == E_Event_GetDebugStartNcrLsbReg && word) *word = 0x20;
        if (event < 360 || event > 367)
            if (event != E_Event_GetTxBandSelectCutoff && event != E_Event_GetStatDataCntReg)
                g_sent.push_back({m_id, event, word ? *word : 0});
        return true;
    }
};

Morvane::Device* MakePeer(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Peer(owner, id, family);
}

class Queries : public Morvane::Testing::FixedBoardQueries {
  public:
    Queries() : FixedBoardQueries(4, 133) {}
    bool IsTxKeyLineCapable() const override { return m_key_line; }
    uint32_t GetTxBandPassCutoffDefaultFreq() const override { return 1650000000; }
    bool m_key_line = false;
};

class Calibration : public Morvane::BCalibration {
  public:
    bool Reload(Options*) override { return true; }
    bool LoadXml(const Morvane::TreeOptions&) override { return true; }
    uint32_t GetFreqBandCrossover() override { return m_crossover; }
    Morvane::string ToString() override { return Morvane::string("cal v2"); }
    uint32_t m_crossover = 0;
};

// Two inroutes, each with an acquisition entry (1) and a spread traffic
// entry (2): bursts 0 and 1 are inroute 10's, 2 and 3 inroute 20's.
void TwoInroutes(BurstSiTables& si, BurstCarriers& carriers) {
    si.m_sct.m_inrouteDuration = 3375000;
    si.m_sct.m_inroutes = {10, 20};
    si.AddFrame(10, {1, 2});
    si.AddFrame(20, {1, 2});
    TCT::TimeslotEntry acq;
    acq.m_id = 1;
    acq.m_symbolRate = 54000000;
    acq.m_timeslotDuration = 5000;
    acq.m_upstreamModeType = 0;
    acq.m_blockSize = 0;
    acq.m_fec = 2;
    acq.m_modulation = 1;
    acq.m_burstOffset = 100;
    acq.m_spread = 0;
    acq.m_pilot_period = 20;
    acq.m_pilot_block_len = 2;
    acq.m_pilot_polynomial = 0x5678;
    acq.m_pilot_init = 0x1234;
    TCT::TimeslotEntry traffic = acq;
    traffic.m_id = 2;
    traffic.m_symbolRate = 13500000;
    traffic.m_timeslotDuration = 8000;
    traffic.m_upstreamModeType = 1;
    traffic.m_burstOffset = 200;
    traffic.m_spread = 4;
    si.m_tct.m_timeslots[1] = acq;
    si.m_tct.m_timeslots[2] = traffic;
    carriers.m_carriers[10] = {0x1AB, 0x0ABCDEF, 5, 7, 0, 1350000000, 12};
    carriers.m_carriers[20] = {0x22, 0x1234567, 0x41, 2, 0, 1350000001, 30};
}

// What a frame built from TwoInroutes writes before its slots: the carrier,
// burst and IQ band words.
const Words kKelvraConfigurations = {
    0x80000000, 0x070500AB, 0x80000001, 0x00ABCDEF, 0x80000002, 0,          0x80000003, 0x08000000,
    0x80000004, 0x82010022, 0x80000005, 0x01234567, 0x80000006, 0,          0x80000007, 0x48000000,
    0x80000100, 0x12,       0x80000101, 0x0212037A, 0x80000102, 0x12345678, 0x80000103, 0x300,
    0x80000104, 0x2012,     0x80000105, 0x021203D4, 0x80000106, 0x12345678, 0x80000107, 0x300,
    0x80000108, 0x12,       0x80000109, 0x0212037A, 0x8000010A, 0x12345678, 0x8000010B, 0x700,
    0x8000010C, 0x2012,     0x8000010D, 0x021203D4, 0x8000010E, 0x12345678, 0x8000010F, 0x700,
    0x80000400, 0x01010200, 0x80000401, 0x03000400, 0x80000402, 0,          0x80000403, 0,
    0x80000404, 0x01010200, 0x80000405, 0x03000401, 0x80000406, 0,          0x80000407, 0,
};

Words Join(std::initializer_list<Words> parts) {
    Words all;
    for (const Words& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class BurstEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sent.clear();
        g_tx_cutoff = 0;
        BurstEventCtrl::ResetFrameBuilderForTest();
        Morvane::VornaBurstEventCtrl::ResetOokSwitchForTest();
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakePeer);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        Morvane::SetTxCalibration(&m_calibration);
    }
    void TearDown() override {
        m_sessions.clear();
        m_ctrl.reset();
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        Morvane::SetTxCalibration(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }
    // The family's controller on a configured board, reloaded, its device
    // mapped unless told not to.
    BurstEventCtrl* Make(uint32_t family, int model, bool configure = true) {
        m_queries.m_family = static_cast<int>(family);
        m_queries.m_model = model;
        m_board = BoardCtrl::GetInstance(nullptr);
        m_board->Init(&m_options);
        m_board->ReloadDevices();
        auto* ext = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
        switch (family) {
            case 1:
                m_ctrl = std::make_unique<Morvane::YltraBurstEventCtrl>(ext, &m_carriers, &m_nodes);
                break;
            case 6:
                m_ctrl = std::make_unique<Morvane::VornaBurstEventCtrl>(ext, &m_carriers, &m_nodes);
                break;
            default:
                m_ctrl =
                    std::make_unique<Morvane::KelvraBurstEventCtrl>(ext, &m_carriers, &m_nodes);
        }
        m_ctrl->SetSiParser(&m_si);
        EXPECT_TRUE(m_ctrl->Reload(&m_options));
        if (configure) {
            EXPECT_TRUE(m_ctrl->ConfigureDevice());
        }
        g_sent.clear();
        return m_ctrl.get();
    }
    bool Frame(uint16_t number, uint64_t time, bool extra = false, uint32_t value = 0) {
        return m_ctrl->ProcessFrame(m_si.m_id, number, time, 0, 0, 0, 0, 0, extra, value);
    }
    void LogIn(bool debug) {
        Console::Testing::AcceptEveryLogin();
        m_transport = std::make_unique<Console::Testing::FakeTransport>();
        m_session = std::make_unique<Console::Session>(nullptr, m_transport.get(),
                                                       Console::Mode::kPlain, true, "a");
        m_session->Start();
        Console::Testing::Type(*m_session, "admin\nx\n");
        m_session->SetDebugMode(debug);
        m_transport->Take();
    }
    std::string Run(const std::string& line) {
        return Console::Testing::RunLine(*m_session, *m_transport, line);
    }

    Queries m_queries;
    Calibration m_calibration;
    Options m_options;
    BoardCtrl* m_board = nullptr;
    BurstCarriers m_carriers;
    BurstNodes m_nodes;
    BurstSiTables m_si;
    std::unique_ptr<BurstEventCtrl> m_ctrl;
    std::unique_ptr<Console::Testing::FakeTransport> m_transport;
    std::unique_ptr<Console::Session> m_session;
    std::map<int, int> m_sessions;
};

// ---------------------------------------------------------------- the device

TEST_F(BurstEvents, ConfigureDeviceMapsTheModulesPagesAndFreesThem) {
    Make(4, 133, false);
    TraceCapture traces;
    ASSERT_TRUE(m_ctrl->ConfigureDevice());
    EXPECT_EQ(m_nodes.m_opened, "/dev/rcs-mac");
    EXPECT_EQ(m_nodes.m_requests, std::vector<unsigned long>{170});
    EXPECT_EQ(m_nodes.m_map_offset, off_t{0x4A000000});
    EXPECT_EQ(m_nodes.m_map_length, size_t{0x10020});
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m_ctrl->Page(i), m_nodes.Page(0) + i * 0x4008);
        EXPECT_EQ(LoadBe32(m_nodes.Page(i)), 0x40000000u);
        for (size_t b = 4; b < 4 + 2048; ++b) ASSERT_EQ(m_nodes.Page(i)[b], 0) << i << " " << b;
        EXPECT_EQ(m_nodes.Page(i)[4 + 2048], 0xEE);
    }
    EXPECT_TRUE(traces.Has(3,
                           "BurstEventCtrl::ConfigureDevice pa[0x4a000000] bep0[0x4a000000] "
                           "bep1[0x4a004008] bep2[0x4a008010] bep3[0x4a00c018]\n"));
    EXPECT_EQ(g_sent,
              (std::vector<Sent>{{DEV_TX_TXCTRL, E_Event_EnableDMA, 0},
                                 {DEV_TX_TXCTRL, E_Event_SetInrouteFrameDuration, 3375000}}));
}

TEST_F(BurstEvents, ConfigureDeviceFailuresAreLoggedAndMapNothing) {
    struct Case {
        bool open, ioctl, mmap;
        uint32_t size;
        std::string text;
    } cases[] = {
        {true, false, false, 0x10020,
         "Fatal Error - Could not open device \"/dev/rcs-mac\": 2 No such file or directory\n"},
        {false, true, false, 0x10020, "\n Failed to get rcs_mac_info  \n"},
        {false, false, true, 0x10020, "\nFailed to MMAP, Error: Cannot allocate memory\n"},
        // An area too small for four pages is refused before the mapping.
        {false, false, false, 0x10000, "\nFailed to MMAP, Error: Invalid argument\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_ctrl.reset();
        if (m_board) m_board->Release();
        m_board = nullptr;
        m_nodes = BurstNodes();
        m_nodes.m_fail_open = c.open;
        m_nodes.m_fail_ioctl = c.ioctl;
        m_nodes.m_fail_mmap = c.mmap;
        m_nodes.m_size = c.size;
        Make(4, 133, false);
        TraceCapture traces;
        EXPECT_FALSE(m_ctrl->ConfigureDevice());
        EXPECT_TRUE(traces.Has(0, c.text)) << traces.tagged();
        EXPECT_EQ(m_ctrl->Page(0), nullptr);
        EXPECT_TRUE(g_sent.empty());
        EXPECT_FALSE(Frame(1, 0x100000000));
    }
}

// ---------------------------------------------------------------- pages

TEST_F(BurstEvents, AFrameWritesRegistersConfigurationsCarrierChangesSlotsAndTheEnd) {
    TwoInroutes(m_si, m_carriers);
    m_si.m_last_slot = 20;
    Make(4, 133);
    const uint64_t t = 0x100000000;
    // The slots of a frame come once its tables are known.
    ASSERT_TRUE(m_ctrl->BuildConfigurations(1));
    m_ctrl->AddBurst(9, true, t, 20, 0);
    m_ctrl->AddBurst(5, false, t, 10, 0x20);
    ASSERT_TRUE(Frame(7, t));
    const Words expected = Join({
        {0xA0080053},
        {0x80000420, 7, 0x80000440, 0, 0x80000441, 0xFFF9D238},
        kKelvraConfigurations,
        // back to the last traffic carrier one frame before
        {0x00060000, 0xFFCC8068},
        // slot 5: carrier change at the slot less the skip time, the burst
        {0x00060000, 0xFFFF6294, 0x20040001, 0x000000C8},
        // slot 9 on another inroute
        {0x000A0400, 0xFFFF6230, 0x00080401, 0x00000064},
        {0x40060C00, 0xFFFFF830},
    });
    EXPECT_EQ(m_nodes.Words(0), expected);
    EXPECT_EQ(m_ctrl->Stats().m_frequency_hops, 3u);
    // Built twice: by hand before the slots, and by the frame's new id.
    const std::vector<Sent> build = {{DEV_TX_TXCTRL, E_Event_SetInrouteFrameDuration, 3375000},
                                     {DEV_TX_TXCTRL, E_Event_SetAcqBurstOffset, 200},
                                     {DEV_TX_TXCTRL, E_Event_SetAcqBurstOffset, 200}};
    std::vector<Sent> sent = build;
    sent.insert(sent.end(), build.begin(), build.end());
    sent.push_back({DEV_TX_TXCTRL, E_Event_WatchdogKick, 0});
    EXPECT_EQ(g_sent, sent);
    EXPECT_EQ(m_ctrl->PageIndex(), 1u);
    for (size_t i = 0; i < BurstEventCtrl::kSlots; ++i) ASSERT_FALSE(m_ctrl->Slot(i).m_valid);

    // The same tables again: nothing rebuilt, no slot, traffic mode still on.
    ASSERT_TRUE(Frame(8, t + 3375000, true, 0xABCD));
    // T = 0x100337F98: the request at T - 404,936, the change at T less a
    // frame for the cleared slot, the end at T - 2,000.
    EXPECT_EQ(m_nodes.Words(1),
              (Words{0xA009000D, 0x80000420, 8, 0x80000430, 0xABCD, 0x80000440, 1, 0x80000441,
                     0x002D51D0, 0x00020001, 0x00000000, 0x40064C01, 0x003377C8}));
}

TEST_F(BurstEvents, AFrameWithoutSlotsOnVornaHoldsRegistersAndTheEnd) {
    TwoInroutes(m_si, m_carriers);
    Make(6, 146);
    ASSERT_TRUE(Frame(3, 0x300000000));
    const uint64_t t = 0x300000000 + 3375000;
    ASSERT_TRUE(Frame(4, t));
    // T = 0x300337F98: T - 404,936 = 0x3002D51D0; T - 2,000 for the end.
    EXPECT_EQ(m_nodes.Words(1), (Words{0xA0050009, 0x80000420, 4, 0x80000440, 3, 0x80000441,
                                       0x002D51D0, 0x40054C03, 0x003377C8}));
}

TEST_F(BurstEvents, TheCarrierGroupsChangeRewritesTheConfigurations) {
    TwoInroutes(m_si, m_carriers);
    m_si.m_last_slot = 0;
    Make(6, 146);
    ASSERT_TRUE(Frame(1, 0x100000000));
    m_carriers.m_carriers[10].m_a1 = 9;
    m_carriers.m_changed = true;
    ASSERT_TRUE(Frame(2, 0x100000000 + 3375000));
    const Words page = m_nodes.Words(1);
    // 3 registers, 8 carrier, 16 burst and 8 band words, the end.
    ASSERT_EQ(page.size(), 1u + 2 * (3 + 8 + 16 + 8 + 1));
    EXPECT_EQ(page[7], 0x80000000u);
    EXPECT_EQ(page[8] >> 25 & 0x3F, 9u);
}

TEST_F(BurstEvents, AFakeAcquisitionSlotWritesTheAcquisitionCopiesFirst) {
    TwoInroutes(m_si, m_carriers);
    m_si.m_last_slot = 10;
    m_carriers.m_carriers[0] = {0x33, 0x0444444, 3, 0, 0, 1700000000, 0};
    m_carriers.m_to = 50;
    m_carriers.m_alc = 0x3FFFF;
    m_calibration.m_crossover = 1700000000;  // above 1,649,999,999: high band
    Make(1, 104);
    const uint64_t t = 0x100000000;
    ASSERT_TRUE(Frame(1, t));  // builds the tables
    m_ctrl->AddBurst(4, false, t + 3375000, 20, 0x04);
    ASSERT_TRUE(Frame(2, t + 3375000));
    // The slot: inroute 20 (carrier 1), its traffic burst 3, the offset
    // grown by the timing offset: 200 + 50.
    // T = 0x100337F98: the slot at + 250 = 0x100338092.
    const Words expected = {
        0xA003001D, 0x80000420, 2, 0x80000440, 1, 0x80000441, 0x002D51D0,
        // the acquisition copy of carrier 1: inroute 0's words
        0x80000204, 0x83000033, 0x80000205, 0x0444444, 0x80000206, 0x3FFFF, 0x80000207, 0x48000000,
        // and of burst 3
        0x8000030C, 0x2012, 0x8000030D, 0x021203D4, 0x8000030E, 0x12345678, 0x8000030F, 0x700,
        // the carrier change with the fake bit, at the slot less the skip time
        0x000F0401, 0x0032E25E,
        // the burst: the fake bit, burst 3, carrier 1
        0x000D0401, 0x00338092,
        // not traffic mode: the end at T less the skip time and 2,000
        0x4004CC01, 0x0032D994};
    EXPECT_EQ(m_nodes.Words(1), expected);
    EXPECT_EQ(m_carriers.m_traffic, std::vector<bool>{false});
}

TEST_F(BurstEvents, EventTimesWrapAtTheNcrPeriodWithTheFsdAdjust) {
    TwoInroutes(m_si, m_carriers);
    m_si.m_last_slot = 5;
    Make(4, 133);
    const uint64_t last = 0x257FFFFFFFF;
    ASSERT_TRUE(Frame(1, last));
    // 0x257FFFFFFFF + 200 - 195: the slot at 0x25800000004, written as 4.
    m_ctrl->SetFsdAdjust(-195);
    m_ctrl->AddBurst(5, false, last, 10, 0);
    EXPECT_EQ(m_ctrl->Slot(5).m_command, 0x00040000u);
    EXPECT_EQ(m_ctrl->Slot(5).m_time, 4u);
    ASSERT_TRUE(Frame(2, last));
    const Words page = m_nodes.Words(1);
    ASSERT_GE(page.size(), 15u);
    // The carrier change before the slot: 4 - 40,500 wraps back below the end.
    EXPECT_EQ(page[9], 0x00060257u);
    EXPECT_EQ(page[10], 0xFFFF61D0u);
    EXPECT_EQ(page[11], 0x00040000u);
    EXPECT_EQ(page[12], 4u);
    // The end: T - 2,000 - 195.
    EXPECT_EQ(page[13], 0x4004CE57u);
    EXPECT_EQ(page[14], 0xFFFFF76Cu);
}

TEST_F(BurstEvents, FrameSequenceGapsAreCounted) {
    TwoInroutes(m_si, m_carriers);
    m_si.m_last_slot = 0;
    Make(6, 146);
    uint64_t t = 0x100000000;
    for (uint16_t f : {10, 11, 13}) {
        ASSERT_TRUE(Frame(f, t));
        m_nodes.Consume((m_ctrl->PageIndex() + 3) % 4);
    }
    EXPECT_EQ(m_ctrl->Stats().m_missed, 1u);
    EXPECT_EQ(m_ctrl->Stats().m_gap_frame, 12u);
    Words page;
    for (uint16_t f : {65534, 65535, 0}) {
        ASSERT_TRUE(Frame(f, t));
        page = m_nodes.Words((m_ctrl->PageIndex() + 3) % 4);
        m_nodes.Consume((m_ctrl->PageIndex() + 3) % 4);
    }
    // 13 to 65534 is a gap; 65535 to 0 adds nothing and records 65535.
    EXPECT_EQ(m_ctrl->Stats().m_missed, 1u + 65520u);
    EXPECT_EQ(m_ctrl->Stats().m_gap_frame, 65535u);
    ASSERT_EQ(page.size(), 9u);
    EXPECT_EQ(page[0], 0xA0010009u);
    EXPECT_EQ(page[7] >> 14 & 0xF, 1u);
}

TEST_F(BurstEvents, FourBusyPagesDropFramesAndTheFifthResetsTheController) {
    TwoInroutes(m_si, m_carriers);
    m_si.m_last_slot = 0;
    Make(6, 146);
    m_nodes.Hold(0);
    for (uint16_t f = 1; f <= 4; ++f) EXPECT_FALSE(Frame(f, 0x100000000));
    EXPECT_EQ(m_ctrl->Stats().m_dropped, 4u);
    EXPECT_EQ(m_ctrl->Stats().m_last_dropped, 4u);
    EXPECT_TRUE(g_sent.empty());
    ASSERT_TRUE(Frame(5, 0x100000000));
    EXPECT_EQ(m_ctrl->Stats().m_resets, 1u);
    ASSERT_GE(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0], (Sent{DEV_TX_TXCTRL, E_Event_DisableDMA, 0}));
    EXPECT_EQ(g_sent[1], (Sent{DEV_TX_TXCTRL, E_Event_EnableDMA, 0}));
    EXPECT_EQ(m_nodes.Words(0)[0] >> 28, 0xAu);
    EXPECT_EQ(m_nodes.Words(0)[2], 5u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(m_nodes.Words(i)[0], 0x40000000u);
    EXPECT_EQ(m_ctrl->PageIndex(), 1u);
    // The counter started again: one more busy page only drops.
    m_nodes.Hold(1);
    EXPECT_FALSE(Frame(6, 0x100000000));
    EXPECT_EQ(m_ctrl->Stats().m_resets, 1u);
}

TEST_F(BurstEvents, SkipNextFrameAndMissingTablesWriteNoPage) {
    TwoInroutes(m_si, m_carriers);
    Make(4, 133);
    m_ctrl->SetSkipNextFrame();
    EXPECT_TRUE(Frame(1, 0x100000000));
    EXPECT_EQ(m_nodes.Words(0)[0], 0x40000000u);
    EXPECT_EQ(m_ctrl->PageIndex(), 0u);
    m_si.m_have_tct = false;
    EXPECT_FALSE(Frame(2, 0x100000000));
    // Taken and passed, but never handed over.
    EXPECT_EQ(m_nodes.Words(0)[0], 0x40000000u);
    EXPECT_EQ(m_ctrl->PageIndex(), 1u);
}

// ---------------------------------------------------------------- key line

class KeyLine : public BurstEvents {
  protected:
    BurstEventCtrl* MakeKeyLine(const char* warm_up) {
        m_queries.m_key_line = true;
        m_options.SetValue("ODU", "tx_key_line_enable", "1");
        if (warm_up) m_options.SetValue("ODU", "buc_pa_warm_up_ticks", warm_up);
        TwoInroutes(m_si, m_carriers);
        m_si.m_last_slot = 10;
        BurstEventCtrl* ctrl = Make(1, 132);
        EXPECT_TRUE(ctrl->BuildConfigurations(1));
        return ctrl;
    }
};

TEST_F(KeyLine, TheKeyLineOnComesBeforeTheCarrierChangeWhenTheWarmUpIsLonger) {
    MakeKeyLine(nullptr);  // 45,900 against 40,500
    EXPECT_TRUE(m_ctrl->KeyLineEnabled());
    EXPECT_EQ(m_ctrl->WarmUpTicks(), 45900u);
    const uint64_t t = 0x210000000;
    m_ctrl->AddBurst(5, false, t, 10, 0);
    ASSERT_TRUE(Frame(1, t));
    Words page = m_nodes.Words(0);
    const Words tail(page.end() - 10, page.end());
    EXPECT_EQ(tail, (Words{
                        0x00060002, 0x0FCC8068,  // to the last traffic carrier
                        0x40040002, 0x0FFF4D7C,  // key line on: slot - 45,900
                        0x00060002, 0x0FFF6294,  // carrier change: slot - 40,500
                        0x00040002, 0x100000C8,  // the burst at T + 200
                        0x40008C02, 0x0FFFF830,  // the end: T - 2,000, key-line bit clear
                    }));
    // The next frame has no slot: the key line goes off where the last slot
    // ended, then the frame ends.
    m_nodes.Consume(0);
    const uint64_t t2 = t + 3375000;
    ASSERT_TRUE(Frame(2, t2));
    page = m_nodes.Words(1);
    const Words tail2(page.end() - 6, page.end());
    EXPECT_EQ(tail2, (Words{
                         0x00020002, 0x10000000,  // cleared slot table: no fields, T2 - frame
                         0x40080002, 0x10000514,  // key line off at that time + 1,300
                         0x4000CC02, 0x1032C47C,  // the end: T2 - 47,900
                     }));
}

TEST_F(KeyLine, TheKeyLineOnFollowsTheCarrierChangeWhenTheWarmUpIsShorter) {
    MakeKeyLine("30000");
    const uint64_t t = 0x210000000;
    m_ctrl->AddBurst(5, false, t, 10, 0);
    ASSERT_TRUE(Frame(1, t));
    const Words page = m_nodes.Words(0);
    const Words tail(page.end() - 8, page.end());
    EXPECT_EQ(tail, (Words{
                        0x00060002,
                        0x0FFF6294,  // carrier change: slot - 40,500
                        0x40040002,
                        0x0FFF8B98,  // key line on: slot - 30,000
                        0x00040002,
                        0x100000C8,
                        0x40008C02,
                        0x0FFFF830,
                    }));
}

TEST_F(KeyLine, ReloadKeepsTheWarmUpAwayFromTheSkipTime) {
    struct Case {
        const char* warm_up;
        bool capable;
        const char* option;
        uint32_t expected;
        bool enabled;
        uint32_t ext_dis;
    } cases[] = {
        {"40000", true, "1", 41600, true, 0},    // 500 below: 1,600 more
        {"41000", true, "1", 41800, true, 0},    // 500 above: 800 more
        {"39700", true, "1", 39700, true, 0},    // 800 below: kept
        {"500", true, "1", 800, true, 0},        // raised to 800 first
        {"40000", false, "1", 40000, false, 1},  // a board without the line
        {"40000", true, "0", 40000, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warm_up);
        m_ctrl.reset();
        if (m_board) m_board->Release();
        m_board = nullptr;
        m_queries.m_key_line = c.capable;
        m_options.SetValue("ODU", "tx_key_line_enable", c.option);
        m_options.SetValue("ODU", "buc_pa_warm_up_ticks", c.warm_up);
        Make(1, 132, false);
        g_sent.clear();
        TraceCapture traces;
        ASSERT_TRUE(m_ctrl->Reload(&m_options));
        EXPECT_EQ(m_ctrl->WarmUpTicks(), c.expected);
        EXPECT_EQ(m_ctrl->KeyLineEnabled(), c.enabled);
        EXPECT_EQ(m_ctrl->IsKeyLineActive(), c.enabled);
        EXPECT_EQ(g_sent,
                  (std::vector<Sent>{{DEV_TX_ODU, E_Event_Odu_SetTxExtDisStatus, c.ext_dis}}));
        EXPECT_EQ(
            traces.texts(0),
            (std::vector<std::string>{"bool Morvane::BurstEventCtrl::Reload(const Options*)::217\n",
                                      "Skip slot time 40500 ncr ticks (btpReq 404936)\n",
                                      "Transmit Band Select CutOff Frequency = 1650000000\n"}));
    }
}

// ---------------------------------------------------------------- tables

TEST_F(BurstEvents, BuildConfigurationsFillsCarriersAndBursts) {
    TwoInroutes(m_si, m_carriers);
    Make(4, 133);
    ASSERT_TRUE(m_ctrl->BuildConfigurations(1));
    ASSERT_EQ(m_ctrl->CarrierCount(), 2u);
    ASSERT_EQ(m_ctrl->BurstCount(), 4u);
    const auto& c = m_ctrl->Carrier(1);
    EXPECT_EQ(c.m_inroute_id, 20);
    EXPECT_EQ(c.m_acq_burst_index, 2);
    EXPECT_EQ(c.m_acq_slot_id, 1);
    EXPECT_EQ(c.m_acq_burst_offset, 100u);
    EXPECT_EQ(c.m_acq_slot_duration, 5000u);
    EXPECT_EQ(c.m_traffic_burst_index, 3);
    EXPECT_EQ(c.m_traffic_slot_id, 2);
    EXPECT_EQ(c.m_traffic_burst_offset, 200u);
    EXPECT_EQ(c.m_traffic_slot_duration, 8000u);
    EXPECT_EQ(c.m_symbol_rate, 54000000u);  // 13,500,000 spread by 4
    EXPECT_EQ(c.m_burst_rate, 55102u);      // over 980 symbols
    EXPECT_EQ(c.m_ndiv, 0x22);
    EXPECT_EQ(c.m_fdiv, 0x1234567u);
    EXPECT_EQ(c.m_iq_band, 1);
    EXPECT_EQ(m_ctrl->IqBand(1).m_frequency_hz, 1350000001u);
    EXPECT_EQ(m_ctrl->IqBand(2).m_frequency_hz, 0u);
}

TEST_F(BurstEvents, BuildConfigurationsRefusesWhatItCannotSize) {
    struct Case {
        const char* name;
        void (*spoil)(BurstSiTables&, BurstCarriers&);
        bool result;
        uint32_t carriers, bursts;
        int level;
        std::string trace;
    } cases[] = {
        {"no SCT", [](BurstSiTables& si, BurstCarriers&) { si.m_have_sct = false; }, false, 0, 0,
         -2, ""},
        {"no FCT", [](BurstSiTables& si, BurstCarriers&) { si.m_have_fct = false; }, false, 0, 0,
         -2, ""},
        {"group refuses", [](BurstSiTables&, BurstCarriers& c) { c.m_add_ok = false; }, false, 0, 0,
         -2, ""},
        {"pilot period = block",
         [](BurstSiTables& si, BurstCarriers&) { si.m_tct.m_timeslots[2].m_pilot_period = 2; },
         false, 2, 2, 0,
         "BuildConfigurations: time slot 2 has no burst length (block size 0, modulation 1, "
         "pilot 2 of 2)\n"},
        {"block size 3",
         [](BurstSiTables& si, BurstCarriers&) { si.m_tct.m_timeslots[1].m_blockSize = 3; }, false,
         2, 2, 0,
         "BuildConfigurations: time slot 1 has no burst length (block size 3, modulation 1, "
         "pilot 2 of 20)\n"},
        {"unknown payload",
         [](BurstSiTables& si, BurstCarriers&) { si.m_tct.m_timeslots[1].m_upstreamModeType = 2; },
         true, 2, 0, 0, "Unknown payload type\n"},
        {"slot not in the TCT",
         [](BurstSiTables& si, BurstCarriers&) { si.m_tct.m_timeslots.erase(1); }, true, 2, 2, 4,
         "BuildConfigurations: time slot 1 not in the TCT\n"},
        {"inroute not in the FCT",
         [](BurstSiTables& si, BurstCarriers&) { si.m_sct.m_inroutes.push_back(77); }, true, 2, 4,
         4, "BuildConfigurations: inroute 77 not in the FCT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_ctrl.reset();
        if (m_board) m_board->Release();
        m_board = nullptr;
        m_si = BurstSiTables();
        m_carriers = BurstCarriers();
        TwoInroutes(m_si, m_carriers);
        c.spoil(m_si, m_carriers);
        Make(4, 133);
        TraceCapture traces;
        EXPECT_EQ(m_ctrl->BuildConfigurations(1), c.result);
        EXPECT_EQ(m_ctrl->CarrierCount(), c.carriers);
        EXPECT_EQ(m_ctrl->BurstCount(), c.bursts);
        if (c.level >= 0) {
            EXPECT_TRUE(traces.Has(c.level, c.trace)) << traces.tagged();
        }
        EXPECT_EQ(BurstEventCtrl::kSlots, 2048u);
    }
}

TEST_F(BurstEvents, TablesAreBoundedAt64AndSlotsAt2047) {
    m_si.m_sct.m_inrouteDuration = 3375000;
    TCT::TimeslotEntry entry;
    entry.m_id = 1;
    entry.m_upstreamModeType = 1;
    entry.m_blockSize = 0;
    entry.m_fec = 2;
    entry.m_modulation = 1;
    entry.m_spread = 0;
    entry.m_pilot_period = 20;
    entry.m_pilot_block_len = 2;
    m_si.m_tct.m_timeslots[1] = entry;
    // 70 inroutes of one slot each: 64 carriers, 64 bursts.
    for (uint16_t id = 1; id <= 70; ++id) {
        m_si.m_sct.m_inroutes.push_back(id);
        m_si.AddFrame(id, {1});
        m_carriers.m_carriers[id] = {1, 1, 0, 0, 0, 1000000000u + id, 0};
    }
    Make(4, 133);
    TraceCapture traces;
    ASSERT_TRUE(m_ctrl->BuildConfigurations(1));
    EXPECT_EQ(m_ctrl->CarrierCount(), 64u);
    EXPECT_EQ(m_ctrl->BurstCount(), 64u);
    EXPECT_TRUE(traces.Has(4, "BuildConfigurations: inroute 65 past 64 carriers skipped\n"));
    // Four carriers or more: three placed bands, band 3 untouched.
    EXPECT_EQ(m_ctrl->IqBand(0).m_frequency_hz, 1000000001u + 10);
    EXPECT_EQ(m_ctrl->IqBand(3).m_frequency_hz, 0u);

    traces.Clear();
    m_ctrl->AddBurst(2048, false, 0, 1, 0);
    m_ctrl->MarkDebugSlot(4000, 5);
    EXPECT_TRUE(traces.Has(4, "AddBurst: slot 2048 past 2048 skipped\n"));
    EXPECT_TRUE(traces.Has(4, "MarkDebugSlot: slot 4000 past 2048 skipped\n"));
    m_ctrl->AddBurst(2047, false, 0x100000000, 1, 0);
    m_si.m_last_slot = 0xFFFF;
    ASSERT_TRUE(Frame(1, 0x100000000));
    EXPECT_TRUE(traces.Has(4, "ProcessFrame: last slot 65535 past 2048\n"));
    const Words page = m_nodes.Words(0);
    // The slot at 2047 made it: its burst just before the end.
    EXPECT_EQ(page[page.size() - 4], 0x00000001u);
    EXPECT_EQ(page[page.size() - 3], 0u);
}

TEST_F(BurstEvents, AFullPageRefusesTheEventsPastItsEnd) {
    TwoInroutes(m_si, m_carriers);
    Make(4, 133);
    ASSERT_TRUE(Frame(1, 0x100000000));
    m_nodes.Consume(0);
    // Every slot on alternating inroutes: two events each, far past a page.
    for (uint32_t i = 0; i < 2048; ++i)
        m_ctrl->AddBurst(i, false, 0x100000000 + i * 10, i % 2 ? 10 : 20, 0);
    TraceCapture traces;
    ASSERT_TRUE(Frame(2, 0x100000000));
    const Words page = m_nodes.Words(1);
    ASSERT_EQ(page.size(), 4097u);
    EXPECT_EQ(page[0], 0xA0031001u);
    // The last event is still the end of the frame.
    EXPECT_EQ(page[4095], 0x4004CC00u);
    EXPECT_EQ(page[4096], 0xFFFFF830u);
    // 4 + 2048 x 8 bytes: the page's last word and the next page untouched.
    EXPECT_EQ(LoadBe32(m_nodes.Page(1) + 0x4004), 0xEEEEEEEEu);
    EXPECT_EQ(LoadBe32(m_nodes.Page(2)), 0x40000000u);
    EXPECT_TRUE(m_nodes.GuardsIntact());
    // 3 registers, the change before the frame, 4,096 slot events, the end.
    EXPECT_TRUE(traces.Has(0, "TriggerFirmware: 2053 events past the page's end dropped\n"))
        << traces.tagged();
}

TEST_F(BurstEvents, SuperburstOffsetsAndBandCodesChangeOnlyTheTrafficBurst) {
    TwoInroutes(m_si, m_carriers);
    Make(4, 133);
    ASSERT_TRUE(m_ctrl->BuildConfigurations(1));
    TraceCapture traces;
    m_ctrl->SetSBFreqOffset(20, 0x15, true);
    EXPECT_EQ(m_ctrl->Burst(3).m_bc_4, 0x735u);
    EXPECT_TRUE(traces.Has(5, "SetSBFreqOffset offset[21], inroute[20] idx[3]\n"));
    traces.Clear();
    m_ctrl->SetSBFreqOffset(20, 0x15, false);
    EXPECT_EQ(m_ctrl->Burst(3).m_bc_4, 0x715u);
    EXPECT_TRUE(traces.empty());
    m_carriers.m_carriers[20].m_band = 8;
    m_ctrl->UpdateBandCode(20);
    EXPECT_EQ(m_ctrl->Burst(3).m_bc_4, 0x215u);
    m_ctrl->SetSBFreqOffset(99, 1, true);
    m_ctrl->UpdateBandCode(99);
    EXPECT_EQ(m_ctrl->Burst(2).m_bc_4, 0x700u);
    uint8_t code = 0;
    EXPECT_TRUE(m_ctrl->GetBandCode(code, 20));
    EXPECT_EQ(code, 8);
    EXPECT_TRUE(m_ctrl->IsInroutePowerValid(10));
    EXPECT_FALSE(m_ctrl->IsInroutePowerValid(11));
}

// ---------------------------------------------------------------- families

TEST_F(BurstEvents, CarrierWordsPerFamilyAtTheFrequencyEdges) {
    struct Case {
        uint32_t family;
        int model;
        const char* part;
        int64_t crossover;
        uint32_t tx_cutoff;
        bool ook;
        uint32_t hz;
        uint32_t cw_1, cw_2, cw_3;
    } cases[] = {
        {4, 133, "", 0, 0, false, 1350000000, 0x070500AB, 0x0ABCDEF, 0},
        {4, 133, "", 0, 0, false, 1350000001, 0x870500AB, 0x0ABCDEF, 0},
        // Vorna: ndiv 12 bits, the half-dB flag, OOK off, atten1 at 25
        {6, 146, "", 0, 1200000000, false, 1155000000, 0x0B8001AB, 0x02ABCDEF, 0},
        {6, 146, "", 0, 1200000000, false, 1155000001, 0x0B8001AB, 0x00ABCDEF, 0},
        {6, 146, "", 0, 1200000000, false, 1200000000, 0x8B8001AB, 0x00ABCDEF, 0},
        {6, 146, "", 0, 1200000000, true, 1300000000, 0x8A8001AB, 0x00ABCDEF, 0},
        // Yltra: the crossover, else the part number, else the model
        {1, 104, "", 1400000000, 0, false, 1400000000, 0x850000AB, 0x0ABCDEF, 0x1234},
        {1, 104, "", 1400000000, 0, false, 1399999999, 0x050000AB, 0x0ABCDEF, 0x1234},
        {1, 104, "1000-0039-01", 0, 0, false, 1650000000, 0x850000AB, 0x0ABCDEF, 0x1234},
        {1, 104, "1000-0039-01", 0, 0, false, 1649999999, 0x050000AB, 0x0ABCDEF, 0x1234},
        {1, 104, "1000-0921-01", 0, 0, false, 1400000000, 0x850000AB, 0x0ABCDEF, 0x1234},
        {1, 104, "1000-0731-01", 0, 0, false, 1399999999, 0x050000AB, 0x0ABCDEF, 0x1234},
        {1, 104, "1000-0920-01", 0, 0, false, 100000000, 0x850000AB, 0x0ABCDEF, 0x1234},
        {1, 129, "1000-0920-01", 0, 0, false, 2000000000, 0x050000AB, 0x0ABCDEF, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + c.part + " " + std::to_string(c.hz));
        m_ctrl.reset();
        if (m_board) m_board->Release();
        m_board = nullptr;
        m_queries.m_part = c.part;
        m_calibration.m_crossover = c.crossover;
        g_tx_cutoff = c.tx_cutoff;
        m_options.SetValue("ODU", "enable_ook_in_bet", c.ook ? "1" : "0");
        m_carriers.m_carriers[10] = {0x1AB, 0x0ABCDEF, 5, 7, 1, c.hz, 0};
        m_carriers.m_alc = 0xC1234;
        Make(c.family, c.model, false);
        BurstEventCtrl::CarrierRecord record;
        record.m_inroute_id = 10;
        record.m_symbol_rate = 54000000;
        record.m_iq_band = 2;
        m_ctrl->PopulateCarrierWords(record);
        EXPECT_EQ(record.m_cw_1, c.cw_1);
        EXPECT_EQ(record.m_cw_2, c.cw_2);
        EXPECT_EQ(record.m_cw_3, c.cw_3);  // 18 bits of 0xC1234
        EXPECT_EQ(record.m_cw_4, 0x88000000u);
        EXPECT_EQ(record.m_ndiv, 0x1AB);
        EXPECT_EQ(record.m_fdiv, 0x0ABCDEFu);
    }
}

TEST_F(BurstEvents, VornasFirstSwitchToOokTellsTheOutdoorUnitOnce) {
    m_options.SetValue("ODU", "enable_ook_in_bet", "1");
    m_carriers.m_carriers[10] = {1, 1, 0, 0, 0, 1000000000, 0};
    m_carriers.m_carriers[11] = {1, 1, 0, 0, 0, 1400000000, 0};
    Make(6, 146, false);
    BurstEventCtrl::CarrierRecord record;
    record.m_inroute_id = 11;
    m_ctrl->PopulateCarrierWords(record);
    EXPECT_EQ(m_ctrl->OokStatus(), 1);
    EXPECT_TRUE(g_sent.empty());
    record.m_inroute_id = 10;
    m_ctrl->PopulateCarrierWords(record);
    m_ctrl->PopulateCarrierWords(record);
    EXPECT_EQ(m_ctrl->OokStatus(), 0);
    EXPECT_EQ(g_sent, (std::vector<Sent>{{DEV_TX_ODU, E_Event_Odu_SetTx27Mhz, 2}}));
}

TEST_F(BurstEvents, AnUnknownCarrierKeepsItsDividersAndCountsAsZero) {
    Make(4, 133, false);
    BurstEventCtrl::CarrierRecord record;
    record.m_inroute_id = 5;
    record.m_ndiv = 0x77;
    record.m_fdiv = 0x99;
    m_ctrl->PopulateCarrierWords(record);
    EXPECT_EQ(record.m_cw_1, 0x77u);
    EXPECT_EQ(record.m_cw_2, 0x99u);
}

TEST_F(BurstEvents, FamiliesAndTheirDefaults) {
    EXPECT_EQ(Morvane::CreateBurstEventCtrl(2, nullptr), nullptr);
    for (uint32_t family : {1u, 4u, 6u}) {
        SCOPED_TRACE(family);
        m_ctrl.reset();
        if (m_board) m_board->Release();
        m_board = nullptr;
        Make(family, family == 6 ? 146 : 133, false);
        EXPECT_EQ(m_ctrl->SkipTime(), family == 6 ? 18900u : 40500u);
        EXPECT_EQ(m_ctrl->GetFrequencyScale(), family == 6 ? 0x2000000u : 0x10000000u);
        EXPECT_EQ(m_ctrl->BandSelectCutoff(), family == 1 ? 1650000000u : 0u);
        m_ctrl->SetBandSelectCutoff(123);
        m_ctrl->SetFrameStartDelay(77);
        EXPECT_EQ(m_ctrl->BandSelectCutoff(), 123u);
        EXPECT_EQ(m_ctrl->FrameStartDelay(), 77u);
        m_ctrl->ResetCarrierPowers();
        EXPECT_EQ(m_ctrl->Carrier(63).m_ucp_power, -40.0f);
        // The carrier group's notifications reach this object's own.
        g_notified.clear();
        m_ctrl->SetNotifyCallback1(MakeCallback(&Notified));
        m_carriers.m_first.invoke(5u);
        m_carriers.m_second.invoke(6u);
        EXPECT_EQ(g_notified, std::vector<unsigned>{5});
    }
}

// ---------------------------------------------------------------- console

TEST_F(BurstEvents, BtpStatsWithoutAndWithTheKeyLine) {
    const std::string table15 =
        " ATDMA Burst Count                 11\r\n"
        " Keep Alive Count                  12\r\n"
        " Superburst Count                  13\r\n"
        " Data Count                        14\r\n"
        " Invalid NCR                       15\r\n"
        " Current NCR               8589934608\r\n"
        " Start NCR                 4294967328\r\n"
        " Error NCR Event           0x80000401\r\n"
        " Frequency changes                  0\r\n"
        " Frequency Hops                     0\r\n"
        " Skip Slot Time                 40500\r\n"
        " Burst Controller Resets            0\r\n"
        " Missed BTP Count                   0 (0x0)\r\n"
        " Dropped BTP Count                  0 (0x0)\r\n"
        " BTP Req Delay                 404936\r\n";
    Make(4, 133);
    LogIn(false);
    EXPECT_EQ(Run("btp stats"), table15);
    EXPECT_EQ(Run("btp stats more words"), table15);
    EXPECT_EQ(Run("btp"), "usage: btp stats <reset>\n");
    EXPECT_EQ(Run("btp fsd 5"), "usage: btp stats <reset>\n");
    EXPECT_EQ(Run("btp bconfig"), "usage: btp stats <reset>\n");

    m_ctrl.reset();
    m_board->Release();
    m_board = nullptr;
    m_queries.m_key_line = true;
    m_options.SetValue("ODU", "tx_key_line_enable", "1");
    TwoInroutes(m_si, m_carriers);
    Make(1, 132);
    m_nodes.Hold(0);
    Frame(1, 0x100000000);
    g_sent.clear();
    const std::string out = Run("btp stats reset");
    EXPECT_EQ(g_sent, (std::vector<Sent>{{DEV_TX_TXCTRL, E_Event_ResetBTPCount, 0},
                                         {DEV_TX_TXCTRL, E_Event_ResetATDMACount, 0}}));
    EXPECT_NE(out.find(" Buc Warmup Time                45900\r\n Burst Controller Resets"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" Dropped BTP Count                  0 (0x0)\r\n"), std::string::npos);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 16);
}

TEST_F(BurstEvents, BtpDebugForms) {
    TwoInroutes(m_si, m_carriers);
    Make(4, 133);
    LogIn(true);
    const std::string off_table =
        "BTP Signal Debug [Off]\n"
        "BTP Signal[0] is set to slot index[0]\n"
        "BTP Signal[1] is set to slot index[0]\n"
        "BTP Signal[2] is set to slot index[0]\n"
        "BTP Signal[3] is set to slot index[7]\n"
        "BTP Signal[4] is set to slot index[0]\n"
        "BTP Signal[5] is set to slot index[0]\n"
        "BTP Signal[6] is set to slot index[0]\n"
        "BTP Signal[7] is set to slot index[0]\n"
        "BTP Signal[8] is set to slot index[0]\n"
        "BTP Signal[9] is set to slot index[0]\n";
    struct Step {
        const char* line;
        std::string out;
    } steps[] = {
        {"btp debug set 3 7", off_table},
        {"btp debug set 3 2048", "Input Error: slot index must be between 0-2047\n"},
        {"btp debug set 3 12a", "Input Error: Invalid character for slot index: 12a\n"},
        {"btp debug set x3 1", "Input Error: Invalid character for signal index: x3\n"},
        {"btp debug set 10 1", "Input Error: signal index must be between 0-9\n"},
        {"btp debug set -1 1", "Input Error: signal index must be between 0-9\n"},
        {"btp debug set 3", "usage: btp debug set <signal index> <slot index> \n"},
        {"btp debug show", off_table},
        {"btp debug toggle", "BTP Signal Debug [On]" + off_table.substr(22)},
        {"btp debug toggle", ""},
        {"btp debug", "usage: btp debug <set>|reset|toggle|show\r\n"},
        {"btp debug what",
         "usage: btp debug set <signal index> <slot index>|reset|toggle|show\r\n"},
        {"btp debug reset", ""},
        {"btp si sct", "SCT 1\r\n"},
        {"btp si all", "SCT 1\r\nFCT 1\r\nTCT 1\r\n"},
        {"btp si info", "info 1\r\n"},
        {"btp si", "usage: btp si <all|sct|fct|tct|info>\r\n"},
        {"btp si xyz", "usage: btp si <all|sct|fct|tct|info>\r\n"},
        {"btp bevents", "Show Burst Events off\r\n"},
        {"btp bevents", "Show Burst Events on\r\n"},
        {"btp ook", "Current OOK status in BurstEvent table: 0 (0-enabled/1-disabled)\n"},
        {"btp showcal", "cal v2\n"},
        {"btp fsd -25", "FSD -25 -25\r\n\r\nNew FSD adjust [-25]\r\n"},
        {"btp fsd", ""},
        {"btp fsd 12x",
         "usage: btp stats <reset>|si|bconfig|bevents|cconfig|ook|showcal|fsd\n       btp debug "
         "<set>|reset|show|toggle(debug signal on/off)"},
        {"btp what",
         "usage: btp stats <reset>|si|bconfig|bevents|cconfig|ook|showcal|fsd\n       btp debug "
         "<set>|reset|show|toggle(debug signal on/off)"},
        {"btp a b c d e",
         "usage: btp stats <reset>|si|bconfig|bevents|cconfig|ook|showcal|fsd\n       btp debug "
         "<set>|reset|show|toggle(debug signal on/off)"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(Run(step.line), step.out);
    }
    EXPECT_EQ(m_ctrl->FsdAdjust(), -25);
    EXPECT_EQ(Run("btp debug show"), std::string("BTP Signal Debug [Off]\n") +
                                         "BTP Signal[0] is set to slot index[0]\n"
                                         "BTP Signal[1] is set to slot index[0]\n"
                                         "BTP Signal[2] is set to slot index[0]\n"
                                         "BTP Signal[3] is set to slot index[0]\n"
                                         "BTP Signal[4] is set to slot index[0]\n"
                                         "BTP Signal[5] is set to slot index[0]\n"
                                         "BTP Signal[6] is set to slot index[0]\n"
                                         "BTP Signal[7] is set to slot index[0]\n"
                                         "BTP Signal[8] is set to slot index[0]\n"
                                         "BTP Signal[9] is set to slot index[0]\n");

    ASSERT_TRUE(m_ctrl->BuildConfigurations(1));
    EXPECT_EQ(Run("btp bconfig"),
              "Number of Burst Configurations:  [4]\r\n"
              "tid:1: bc_1[0x12] bc_2[0x212037a] bc_3[0x12345678] bc_4[0x300]\r\n"
              "tid:2: bc_1[0x2012] bc_2[0x21203d4] bc_3[0x12345678] bc_4[0x300]\r\n"
              "tid:1: bc_1[0x12] bc_2[0x212037a] bc_3[0x12345678] bc_4[0x700]\r\n"
              "tid:2: bc_1[0x2012] bc_2[0x21203d4] bc_3[0x12345678] bc_4[0x700]\r\n");
    EXPECT_EQ(Run("btp cconfig"),
              "Number of Carrier Configurations:  [2]\r\n"
              "cid:0(10): cw_1[0x70500ab] cw_2[0xabcdef] cw_3[0x0] cw_4[0x8000000]r\n"
              "cid:1(20): cw_1[0x82010022] cw_2[0x1234567] cw_3[0x0] cw_4[0x48000000]r\n");
    EXPECT_EQ(Run("btp bcalconfig"),
              "Index   Frequency   i dc offset   q dc offset   iq phase   iq gain\r\n"
              "------------------------------------------------------------------\r\n"
              "    0  1350000000           101           200        300       400\r\n"
              "    1  1350000001           101           200        300       401\r\n"
              "    2           0             0             0          0         0\r\n"
              "    3           0             0             0          0         0\r\n");
}

TEST_F(BurstEvents, TxKeylineOnModel132) {
    m_queries.m_key_line = true;
    m_options.SetValue("ODU", "tx_key_line_enable", "1");
    Make(1, 132);
    LogIn(false);
    const std::string usage =
        "Usage: tx keyline [status,default,disable]\n       default -- do whatever is in the "
        "option file.\n       disable -- Disable keyline feature and enable keyline to BUC all "
        "the time.\n";
    struct Step {
        const char* line;
        std::string out;
        std::vector<Sent> sent;
    } steps[] = {
        {"tx/keyline status",
         "Keyline status is default (options file tx_key_line_enable = 1)\n",
         {}},
        {"tx/keyline disable", "", {{DEV_TX_ODU, E_Event_Odu_SetTxExtDisStatus, 1}}},
        {"tx/keyline status",
         "Keyline status is disable (options file tx_key_line_enable = 1)\n",
         {}},
        {"tx/keyline default", "", {{DEV_TX_ODU, E_Event_Odu_SetTxExtDisStatus, 0}}},
        {"tx/keyline", usage, {}},
        {"tx/keyline status now", usage, {}},
        {"tx/keyline on", usage, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        g_sent.clear();
        EXPECT_EQ(Run(step.line), step.out);
        EXPECT_EQ(g_sent, step.sent);
    }
    EXPECT_TRUE(m_ctrl->KeyLineEnabled());

    m_ctrl.reset();
    m_board->Release();
    m_board = nullptr;
    ConsoleClearCommands();
    Make(1, 104);
    LogIn(false);
    EXPECT_EQ(Run("tx/keyline status").find("Keyline status"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------- modem controller and facade

BurstCarriers* g_wired_carriers = nullptr;
BurstNodes* g_wired_nodes = nullptr;
int g_made = 0;
Morvane::BurstEventIntf* MakeWired(uint32_t family, Morvane::ExtIntf* facade) {
    ++g_made;
    if (family != 4) return Morvane::CreateBurstEventCtrl(family, facade);
    return new Morvane::KelvraBurstEventCtrl(facade, g_wired_carriers, g_wired_nodes);
}

class Wired : public BurstEvents {
  protected:
    void SetUp() override {
        BurstEvents::SetUp();
        g_made = 0;
        g_wired_carriers = &m_carriers;
        g_wired_nodes = &m_nodes;
        Morvane::SetBurstEventCreator(&MakeWired);
    }
    void TearDown() override {
        if (m_mdm) m_mdm->Release();
        Morvane::SetBurstEventCreator(nullptr);
        BurstEvents::TearDown();
    }
    bool Deliver(uint32_t event, void* record) {
        return m_mdm->Board()->SendEvent(event, DEV_TX_TXCTRL, DEV_COMMON_EXT, record);
    }
    Morvane::MdmCtrl* m_mdm = nullptr;
};

TEST_F(Wired, ATdmaUpstreamGetsTheFamilysControllerThroughTheFacade) {
    m_queries.m_key_line = true;
    m_options.SetValue("ODU", "tx_key_line_enable", "1");
    m_mdm = Morvane::CreateKelvraMdmCtrl(&m_options);
    ASSERT_NE(m_mdm, nullptr);
    auto* burst = dynamic_cast<Morvane::KelvraBurstEventCtrl*>(m_mdm->BurstEvents());
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(m_mdm->Ext()->GetBurstEventCtrl(), burst);
    EXPECT_TRUE(m_nodes.m_opened.empty());
    ASSERT_TRUE(m_mdm->Init());
    EXPECT_EQ(m_nodes.m_opened, "/dev/rcs-mac");

    TraceCapture traces;
    EXPECT_EQ(m_mdm->Reload(&m_options), 1);
    EXPECT_TRUE(traces.Has(0, "bool Morvane::BurstEventCtrl::Reload(const Options*)::217\n"));
    EXPECT_TRUE(traces.Has(0, "modem_control reload returns with return value of: 1\n"));
    EXPECT_TRUE(burst->KeyLineEnabled());

    // The facade's handlers answer for the controller.
    Morvane::EventArgs::Word word{77};
    ASSERT_TRUE(Deliver(E_Event_ExpectedBtpSeq, &word));
    EXPECT_EQ(word.m_value, 0u);
    Morvane::EventArgs::Byte byte;
    ASSERT_TRUE(Deliver(E_Event_GetKeyLineStatus, &byte));
    EXPECT_EQ(byte.m_value, 1);
    word.m_value = 1234;
    ASSERT_TRUE(Deliver(E_Event_SetFrameStartDelay, &word));
    EXPECT_EQ(burst->FrameStartDelay(), 1234u);
    word.m_value = 1500000000;
    ASSERT_TRUE(Deliver(E_Event_SetBandSelectCutoff, &word));
    EXPECT_EQ(burst->BandSelectCutoff(), 1500000000u);

    // Its forwarders reach it, the table id kept to a byte.
    TwoInroutes(m_si, m_carriers);
    Morvane::ExtIntf* ext = m_mdm->Ext();
    ext->SetSiParser(&m_si);
    EXPECT_TRUE(ext->BuildConfigurations(1));
    EXPECT_FALSE(ext->BuildConfigurations(0x101));
    EXPECT_EQ(burst->CarrierCount(), 2u);
    ext->ResetCarrierPowers();
    EXPECT_EQ(ext->GetInrouteCarrierPower(20), -40);
    EXPECT_EQ(ext->GetInrouteCarrierPower(21), 0);
    ext->AddBurst(3, false, 0x100000000, 10, 0);
    EXPECT_TRUE(burst->Slot(3).m_valid);
    EXPECT_TRUE(ext->ProcessFrame(1, 1, 0x100000000, 0, 0, 0, 0, 0, false, 0));
    EXPECT_EQ(m_nodes.Words(0)[0] >> 16, 0xA002u);

    // The controller's notifications reach the stack manager's callback.
    g_notified.clear();
    m_mdm->SetNotificationCallback(MakeCallback(&Notified));
    m_carriers.m_first.invoke(9u);
    EXPECT_EQ(g_notified, std::vector<unsigned>{9});
}

TEST_F(Wired, AnScpcUpstreamOrAnotherFamilyGetsNone) {
    m_options.SetValue("OPTIONS_FILE", "upstream_product_mode", "morvane_scpc");
    m_mdm = Morvane::CreateKelvraMdmCtrl(&m_options);
    EXPECT_EQ(m_mdm->BurstEvents(), nullptr);
    EXPECT_EQ(g_made, 0);
    EXPECT_TRUE(m_mdm->Init());
    EXPECT_EQ(m_mdm->Reload(&m_options), 1);
    // Without a controller the facade answers for none.
    Morvane::EventArgs::Byte byte{5};
    ASSERT_TRUE(Deliver(E_Event_GetKeyLineStatus, &byte));
    EXPECT_EQ(byte.m_value, 0);
    EXPECT_FALSE(m_mdm->Ext()->ProcessFrame(1, 1, 0, 0, 0, 0, 0, 0, false, 0));
    EXPECT_EQ(m_mdm->Ext()->GetInrouteCarrierPower(1), 0);
}

// ---------------------------------------------------------------- the simulated module

TEST_F(BurstEvents, FramesThroughTheSimulatedModulesNode) {
    Morvane::Sim::FpgaModule module;
    auto* node = static_cast<Morvane::Sim::FpgaRcsMacNode*>(
        module.AddNode("/dev/rcs-mac", std::make_unique<Morvane::Sim::FpgaRcsMacNode>()));
    Morvane::SimFpgaNodes nodes(&module);
    TwoInroutes(m_si, m_carriers);
    m_si.m_last_slot = 0;
    Make(6, 146, false);
    m_ctrl.reset();
    auto* ext = static_cast<Morvane::ExtDevice*>(m_board->GetDevice(DEV_COMMON_EXT))->Facade();
    m_ctrl = std::make_unique<Morvane::VornaBurstEventCtrl>(ext, &m_carriers, &nodes);
    m_ctrl->SetSiParser(&m_si);
    ASSERT_TRUE(m_ctrl->Reload(&m_options));
    ASSERT_TRUE(m_ctrl->ConfigureDevice());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(node->Header(i), 0x40000000u);

    ASSERT_TRUE(Frame(3, 0x300000000));
    ASSERT_TRUE(node->Consume());
    // The page the firmware took: registers, 32 configuration writes, the end.
    ASSERT_EQ(node->LastPage().size(), 1u + 2 * 36);
    EXPECT_EQ(node->LastPage()[0], 0xA0040049u);
    EXPECT_EQ(node->Header(0), 0xE0040049u);
    // Held busy: the controller drops the frame on a page it has not got back.
    for (uint16_t f = 4; f <= 7; ++f) ASSERT_TRUE(Frame(f, 0x300000000 + (f - 3) * 3375000));
    EXPECT_FALSE(Frame(8, 0x300000000));
    EXPECT_EQ(m_ctrl->Stats().m_dropped, 1u);
    EXPECT_TRUE(node->Consume());
    EXPECT_EQ(node->Consumed(), 5u);
    // Page 3, the last taken, held frame 6 at T = 0x3009A7EC8.
    EXPECT_EQ(node->LastPage(), (Words{0xA0070009, 0x80000420, 6, 0x80000440, 3, 0x80000441,
                                       0x00945100, 0x4005CC03, 0x009A76F8}));
    EXPECT_TRUE(Frame(9, 0x300000000));
    m_ctrl.reset();  // unmaps before the module goes
}
