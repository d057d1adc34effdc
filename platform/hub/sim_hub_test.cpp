// The simulated hub on a driven clock, with the test playing the remote's
// drivers on the simulated fpga module's nodes: reading the outbound records,
// writing bursts behind their header, the high-priority queue and the SCPC
// transmit node, byte for byte as the drivers write them.
#include "platform/hub/sim_hub.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/test_support.h"
#include "messages/dvbrcs/dvbrcs_messages.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/mesh/mesh_messages.h"
#include "messages/records/si_tables.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rcs_mac.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Testing::RecordingWritable;
using Testing::TempSysRoot;
using Testing::TestTimerManager;

constexpr uint32_t kDid = 0x01020304;
constexpr uint16_t kPlanType = 222;
constexpr uint16_t kInfoType = 64;
constexpr uint16_t kSctType = 272;
constexpr uint16_t kFctType = 273;
constexpr uint16_t kTctType = 274;
constexpr uint16_t kLinkMaintenanceType = 281;
constexpr size_t kControlHeaderSize = 6;

uint16_t TypeOf(const Bytes& frame) {
    return frame.size() >= 10 ? LoadBe16(frame.data() + 8) : 0xFFFF;
}

// What the remote's transmit drivers put in front of every frame: the
// carrier word (TDMA) or the length word, the rest of the 10-byte prefix and
// the demand word; then the OOB header and the body.
Bytes RemoteFrame(uint32_t first_word, uint16_t demand, uint16_t address, uint32_t channel,
                  const Bytes& body) {
    Bytes frame(18);
    StoreBe32(frame.data(), first_word);
    StoreBe16(frame.data() + 10, demand);
    StoreBe16(frame.data() + 12, address);
    StoreBe32(frame.data() + 14, channel);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// An acquisition response, written field by field: header word, TO, FO, PO
// as 4-byte words, a zero position, the sequence answered and the carrier.
Bytes Response(int32_t to, int32_t fo, int32_t po, uint16_t sequence) {
    Bytes body = {0x00, 0x00, 0x01, 0x2E};
    auto word = [&body](uint32_t value) {
        uint8_t bytes[4];
        StoreBe32(bytes, value);
        body.insert(body.end(), bytes, bytes + 4);
    };
    word(static_cast<uint32_t>(to));
    word(static_cast<uint32_t>(fo));
    word(static_cast<uint32_t>(po));
    word(0);
    word(0);
    word(0);
    word(sequence);
    word(0);
    return body;
}

class HubTest : public ::testing::Test {
  protected:
    HubTest() {
        SetClock(&m_clock);
        m_settings.m_did = kDid;
        m_settings.m_timeslots = 4;
        m_settings.m_traffic_slots = 2;
        m_settings.m_to = 5;
        m_settings.m_fo = -7;
        m_settings.m_po = 3;
    }
    ~HubTest() override {
        m_hub.reset();
        m_module.Reset();
        SetClock(nullptr);
    }

    // The outbound node opened as the receive driver opens it, before the hub
    // finds it.
    void OpenOutbound() {
        m_module.AddNode(kHubOutboundNode, std::make_unique<FpgaRxNode>());
        m_rx_fd = m_module.Open(kHubOutboundNode, O_RDONLY | O_NONBLOCK);
        ASSERT_GE(m_rx_fd, 0);
    }

    void StartHub() {
        m_hub = std::make_unique<Hub>(&m_timers, m_settings, &m_log, &m_module);
        std::string error;
        ASSERT_TRUE(m_hub->Start(&error)) << error;
        m_start = GetTickMs();
    }

    // Drives the clock to ms after the start, firing every timer on the way;
    // each_ms runs after every millisecond's timers.
    void RunTo(uint64_t ms, const std::function<void()>& each_ms = nullptr) {
        while (m_now < ms) {
            m_clock.AdvanceMs(1);
            ++m_now;
            m_timers.RunExpired();
            if (each_ms) each_ms();
        }
    }

    // Every record waiting on the outbound node.
    std::vector<Bytes> Outbound() {
        std::vector<Bytes> frames;
        Bytes buffer(1 << 16);
        for (;;) {
            const ssize_t got = m_module.Read(m_rx_fd, buffer.data(), buffer.size());
            if (got <= 0) break;
            size_t at = 0;
            while (at + 4 <= static_cast<size_t>(got)) {
                const uint32_t length = LoadBe32(buffer.data() + at);
                frames.emplace_back(buffer.begin() + at + 4, buffer.begin() + at + 4 + length);
                at += 4 + length;
            }
        }
        return frames;
    }

    static std::map<uint16_t, int> CountTypes(const std::vector<Bytes>& frames) {
        std::map<uint16_t, int> types;
        for (const Bytes& frame : frames) ++types[TypeOf(frame)];
        return types;
    }

    static std::vector<Bytes> OfType(const std::vector<Bytes>& frames, uint16_t type) {
        std::vector<Bytes> found;
        for (const Bytes& frame : frames)
            if (TypeOf(frame) == type) found.push_back(frame);
        return found;
    }

    // The decoded plan of a frame.
    static std::unique_ptr<IGrpTimePlanMsg_9_0> Plan(const Bytes& frame) {
        auto plan = std::make_unique<IGrpTimePlanMsg_9_0>(frame.data() + kControlHeaderSize,
                                                          static_cast<uint32_t>(frame.size() - 6));
        EXPECT_TRUE(plan->IsDecoded());
        return plan;
    }

    // One burst in the current window, written as the burst writer writes it.
    void WriteBurst(const std::vector<Bytes>& frames) {
        if (m_tx_fd < 0) {
            m_tx_fd = m_module.Open(kHubTdmaTxNode, O_WRONLY | O_NONBLOCK);
            ASSERT_GE(m_tx_fd, 0);
        }
        uint8_t length[4];
        StoreBe32(length, static_cast<uint32_t>(frames.size() + 1));
        ASSERT_EQ(m_module.Ioctl(m_tx_fd, FPGA_IOCTL_TX_IOV_LENGTH,
                                 reinterpret_cast<unsigned long>(length)),
                  0);
        uint8_t header[FPGA_BURST_HEADER_SIZE] = {};
        StoreBe32(header + FPGA_BURST_FRAMES, static_cast<uint32_t>(frames.size()));
        std::vector<iovec> vector = {{header, sizeof header}};
        for (const Bytes& frame : frames)
            vector.push_back({const_cast<uint8_t*>(frame.data()), frame.size()});
        ASSERT_EQ(m_module.Writev(m_tx_fd, vector.data(), static_cast<int>(vector.size())),
                  static_cast<ssize_t>(frames.size()));
    }

    ManualClock m_clock;
    TestTimerManager m_timers;
    FpgaModule m_module;
    RecordingWritable m_log;
    HubSettings m_settings;
    std::unique_ptr<Hub> m_hub;
    int m_rx_fd = -1;
    int m_tx_fd = -1;
    uint64_t m_now = 0;
    uint32_t m_start = 0;
};

// ---- Settings ----

TEST(HubSettingsTest, TheFileOverridesTheDefaultsAndBadValuesAreNamed) {
    TempSysRoot root("hub_settings");
    const std::string path = root.Dir() + "/hub.opt";
    auto load = [&path](const std::string& text, HubSettings* out, std::string* error) {
        std::ofstream(path) << text;
        return LoadHubSettings(path, out, error);
    };
    HubSettings settings;
    std::string error;
    ASSERT_TRUE(load("[OTHER]\nmode = scpc\n", &settings, &error)) << error;
    EXPECT_EQ(settings.m_mode, HubSettings::kTdma);
    EXPECT_EQ(settings.m_hdlc, 0x0042);
    EXPECT_EQ(settings.m_timeslots, 100u);
    EXPECT_EQ(settings.m_accept_after, 2u);
    EXPECT_EQ(settings.m_scpc_tx_power, -100);
    EXPECT_EQ(settings.m_scpc_max_tx_power, 50);
    EXPECT_EQ(settings.m_tdma_frequency_hz, 1250000000u);
    EXPECT_EQ(settings.m_threshold_cn, 135u);

    ASSERT_TRUE(load("[HUB]\nmode = SCPC\nhdlc = 0x77\ndid = 4660\npo = -12\ntimeslots = 512\n",
                     &settings, &error))
        << error;
    EXPECT_EQ(settings.m_mode, HubSettings::kScpc);
    EXPECT_EQ(settings.m_hdlc, 0x77);
    EXPECT_EQ(settings.m_did, 4660u);
    EXPECT_EQ(settings.m_po, -12);
    EXPECT_EQ(settings.m_timeslots, 512u);
    EXPECT_EQ(settings.m_frame_ms, 125u);

    // Every key written out reads back the same.
    HubSettings written;
    written.m_mode = HubSettings::kScpc;
    written.m_to = -40;
    written.m_fo = 1234;
    written.m_symbol_rate = 2500000;
    written.m_scpc_frequency_hz = 1200000000;
    written.m_scpc_fec = 8;
    written.m_scpc_modulation = 0;
    written.m_tdma_frequency_hz = 1100000000;
    written.m_threshold_cn = 150;
    written.m_lost_after_ms = 8000;
    written.m_ip_address = IpAddr(0x0A4E0001);
    written.m_multicast_group = IpAddr(0xEF010203);
    written.m_multicast_sources = {IpAddr(0x0A4E0009), IpAddr(0xC0A84D32)};
    written.m_mesh_peer_address = IpAddr(0x0A4D0005);
    written.m_mesh_peer_hdlc = 0x55;
    ASSERT_TRUE(load(HubSettingsText(written), &settings, &error)) << error;
    EXPECT_EQ(HubSettingsText(settings), HubSettingsText(written));
    EXPECT_EQ(settings.m_ip_address, IpAddr(0x0A4E0001));
    EXPECT_EQ(settings.m_multicast_sources, written.m_multicast_sources);
    EXPECT_EQ(settings.m_mesh_peer_address, IpAddr(0x0A4D0005));
    EXPECT_EQ(settings.m_mesh_peer_hdlc, 0x55);
    EXPECT_NE(
        HubSettingsText(written).find("\nmesh_peer_address = 10.77.0.5\nmesh_peer_hdlc = 85\n"),
        std::string::npos);
    EXPECT_NE(HubSettingsText(written).find("\nip_address = 10.78.0.1\nmulticast_group = "
                                            "239.1.2.3\nmulticast_sources = "
                                            "10.78.0.9,192.168.77.50\n"),
              std::string::npos)
        << HubSettingsText(written);
    // No address, no stream and no mesh peer unless the file gives them.
    ASSERT_TRUE(load("[HUB]\nhdlc = 5\n", &settings, &error)) << error;
    EXPECT_EQ(settings.m_ip_address, IpAddr());
    EXPECT_EQ(settings.m_multicast_group, IpAddr());
    EXPECT_TRUE(settings.m_multicast_sources.empty());
    EXPECT_EQ(settings.m_mesh_peer_address, IpAddr());
    EXPECT_EQ(settings.m_mesh_peer_hdlc, 0);
    EXPECT_NE(HubSettingsText(settings).find("\nmulticast_group = 0.0.0.0\nmulticast_sources = \n"),
              std::string::npos);
    // Blanks around the sources and empty places in the list are no sources.
    ASSERT_TRUE(load("[HUB]\nmulticast_sources = 10.78.0.9 ,, 10.78.0.10,\n", &settings, &error))
        << error;
    EXPECT_EQ(settings.m_multicast_sources,
              (std::vector<IpAddr>{IpAddr(0x0A4E0009), IpAddr(0x0A4E000A)}));

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"[HUB]\nmode = fdma\n", "HUB mode: \"fdma\" is neither tdma nor scpc"},
        {"[HUB]\ntimeslots = 513\n", "HUB timeslots: \"513\" is not a number from 1 to 512"},
        {"[HUB]\ntimeslots = 0\n", "HUB timeslots: \"0\" is not a number from 1 to 512"},
        {"[HUB]\nhdlc = 0x7FFF\n", "HUB hdlc: \"0x7FFF\" is not a number from 1 to 32764"},
        {"[HUB]\nframe_ms = fast\n", "HUB frame_ms: \"fast\" is not a number from 1 to 60000"},
        {"[HUB]\npo = 40000\n", "HUB po: \"40000\" is not a number from -32768 to 32767"},
        {"[HUB]\nscpc_fec = 0\n", "HUB scpc_fec: \"0\" is not a number from 1 to 8"},
        {"[HUB]\nscpc_modulation = 3\n", "HUB scpc_modulation: \"3\" is not a number from 0 to 2"},
        {"[HUB]\nip_address = 10.78.0\n", "HUB ip_address: \"10.78.0\" is not an IPv4 address"},
        {"[HUB]\nip_address = 10.78.0.256\n",
         "HUB ip_address: \"10.78.0.256\" is not an IPv4 address"},
        {"[HUB]\nburst_offset = 0x1000000\n",
         "HUB burst_offset: \"0x1000000\" is not a number from 0 to 16777215"},
        {"[HUB]\nmulticast_group = 10.78.0.1\n",
         "HUB multicast_group: \"10.78.0.1\" is not an IPv4 multicast address"},
        {"[HUB]\nmulticast_group = 239.1.2\n",
         "HUB multicast_group: \"239.1.2\" is not an IPv4 address"},
        {"[HUB]\nmulticast_sources = 10.78.0.9,hub\n",
         "HUB multicast_sources: \"hub\" is not an IPv4 address"},
        {"[HUB]\nmulticast_sources = 1.0.0.1,1.0.0.2,1.0.0.3,1.0.0.4,1.0.0.5,1.0.0.6,1.0.0.7,"
         "1.0.0.8,1.0.0.9\n",
         "HUB multicast_sources: more than 8 sources"},
        {"[HUB]\ntdma_frequency = 1.25e9\n",
         "HUB tdma_frequency: \"1.25e9\" is not a number from 0 to 4294967295"},
        {"[HUB]\nthreshold_c_n = 256\n",
         "HUB threshold_c_n: \"256\" is not a number from 0 to 255"},
        {"[HUB]\nmesh_peer_address = peer\n",
         "HUB mesh_peer_address: \"peer\" is not an IPv4 address"},
        {"[HUB]\nmesh_peer_hdlc = 0x7FFD\n",
         "HUB mesh_peer_hdlc: \"0x7FFD\" is not a number from 0 to 32764"},
    };
    for (const auto& c : bad) {
        HubSettings kept;
        kept.m_group = 9;
        EXPECT_FALSE(load(c.text, &kept, &error)) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(kept.m_group, 9u) << "a refused file leaves the settings alone";
    }
    EXPECT_FALSE(LoadHubSettings(root.Dir() + "/missing.opt", &settings, &error));
    EXPECT_NE(error.find("missing.opt"), std::string::npos) << error;
}

TEST_F(HubTest, StartRefusesSettingsOutOfRangeAndANodeOfAnotherKind) {
    for (auto change : {+[](HubSettings* s) { s->m_timeslots = 513; },
                        +[](HubSettings* s) { s->m_traffic_slots = 5; },
                        +[](HubSettings* s) { s->m_accept_after = 0; }}) {
        HubSettings settings = m_settings;
        change(&settings);
        Hub hub(&m_timers, settings, &m_log, &m_module);
        std::string error;
        EXPECT_FALSE(hub.Start(&error));
        EXPECT_FALSE(error.empty());
    }
    m_module.AddNode(kHubHpqNode, std::make_unique<FpgaEventNode>());
    Hub hub(&m_timers, m_settings, &m_log, &m_module);
    std::string error;
    EXPECT_FALSE(hub.Start(&error));
    EXPECT_EQ(error, "/dev/tx-hpq holds another kind of node");
}

TEST_F(HubTest, AddsEveryNodeTheStackOpens) {
    StartHub();
    EXPECT_NE(m_module.Find<FpgaRxNode>(kHubOutboundNode), nullptr);
    EXPECT_NE(m_module.Find<FpgaRxNode>(kHubRx2Node), nullptr);
    EXPECT_NE(m_module.Find<FpgaRxNode>(kHubScpcBtpRxNode), nullptr);
    EXPECT_NE(m_module.Find<FpgaTdmaTxNode>(kHubTdmaTxNode), nullptr);
    EXPECT_NE(m_module.Find<FpgaStreamTxNode>(kHubScpcTxNode), nullptr);
    EXPECT_NE(m_module.Find<FpgaStreamTxNode>(kHubHpqNode), nullptr);
    EXPECT_NE(m_module.Find<FpgaEventNode>(kHubSofNode), nullptr);
    EXPECT_NE(m_module.Find<FpgaEventNode>(kHubBtpReqNode), nullptr);
    EXPECT_NE(m_module.Find<FpgaRcsMacNode>(kHubRcsMacNode), nullptr);
    EXPECT_TRUE(m_log.Has("hub start: tdma, DID 16909060, group 1, frame id 1, HDLC 0x0042\n"))
        << m_log.m_text;
}

// ---- TDMA ----

TEST_F(HubTest, TdmaSendsAPlanAFrameAndTheInformationOnceASecond) {
    OpenOutbound();
    StartHub();
    RunTo(999);
    std::vector<Bytes> first = Outbound();
    const std::map<uint16_t, int> one = {
        {kInfoType, 1}, {kPlanType, 8}, {kSctType, 1}, {kFctType, 1}, {kTctType, 1}};
    EXPECT_EQ(CountTypes(first), one);
    for (const Bytes& frame : first) {
        ASSERT_GE(frame.size(), 10u);
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), Bytes({0xFF, 0xFF, 0x7F, 0xFC, 0, 0}));
    }
    RunTo(1999);
    const std::map<uint16_t, int> two = {
        {kInfoType, 1}, {kPlanType, 8}, {kSctType, 1}, {kFctType, 1}, {kTctType, 1}};
    EXPECT_EQ(CountTypes(Outbound()), two);
    EXPECT_EQ(m_hub->SentOfType(kPlanType), 16u);
    EXPECT_EQ(m_hub->Unsent(), 0u);

    // The plans run two frames ahead, one sequence each.
    std::vector<Bytes> plans = OfType(first, kPlanType);
    for (size_t i = 0; i < plans.size(); ++i) EXPECT_EQ(Plan(plans[i])->GetSequenceNumber(), i + 2);
}

TEST_F(HubTest, TheInvitationIsWrittenAsTheHubSendsIt) {
    OpenOutbound();
    StartHub();
    // Sequence 2: Last|Invitation|DIDBased|Acq, one correction record, the
    // versions, G 1, frame id 1, slots 0 to 3, the HDLC map of the DID, the
    // record {HDLC, PO, 0, TO, FO} and the slots 0, 0, 0, HDLC.
    const Bytes invitation = {
        0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00,              // control frame
        0x00, 0x00, 0x00, 0xDE,                          // type 222, version 0
        0x00, 0x02, 0x05, 0x81, 0x01,                    // sequence, flags, one record
        0x01, 0x01, 0x01,                                // SCT, FCT, TCT versions
        0x00, 0x01, 0x00, 0x01,                          // superframe (G), frame id
        0x00, 0x00, 0x00, 0x03,                          // slots 0 to 3
        0x01, 0x02, 0x03, 0x04, 0x00, 0x42,              // map: DID, HDLC
        0x00, 0x01, 0x00, 0x01, 0x00, 0x01,              // VR ids
        0x00, 0x00, 0x00, 0x42, 0x00, 0x03,              // record: HDLC, PO
        0x00, 0x00, 0x00, 0x00, 0x00, 0x05,              // NC, TO
        0xFF, 0xFF, 0xFF, 0xF9,                          // FO
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x42,  // slots
    };
    std::vector<Bytes> frames = Outbound();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0], invitation);
}

TEST_F(HubTest, TheSiTablesAndInformationCarryTheHubsFrame) {
    OpenOutbound();
    StartHub();
    RunTo(2000);
    const std::vector<Bytes> frames = Outbound();
    for (uint64_t second : {0, 1, 2}) {
        SCOPED_TRACE(second);
        const Bytes sct_frame = OfType(frames, kSctType).at(second);
        SCT sct;
        SctRcsMsg sct_message(&sct, sct_frame.data() + 6, uint32_t(sct_frame.size() - 6));
        ASSERT_TRUE(sct_message.IsDecoded());
        EXPECT_EQ(sct.m_inrouteGroupId, 1u);
        EXPECT_EQ(sct.m_version, 1);
        EXPECT_EQ(sct.m_inrouteDuration, 125u * 27000);
        EXPECT_EQ(sct.m_inroutes, std::vector<uint16_t>({1}));
        // The NCR of the last frame of sequence 0: frames 0, 0 and 16.
        EXPECT_EQ(sct.GetNcrBase(), second == 2 ? 2000ull * 27000 : 0ull);
    }
    const Bytes fct_frame = OfType(frames, kFctType).at(0);
    FCT fct;
    FctRcsMsg fct_message(&fct, fct_frame.data() + 6, uint32_t(fct_frame.size() - 6));
    ASSERT_TRUE(fct_message.IsDecoded());
    const FCT::Frame* frame = fct.FindInroute(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_dur, 125u * 27000);
    EXPECT_EQ(frame->m_tc, 4);
    EXPECT_EQ(frame->m_groups, std::vector<FCT::TimeslotGroup>({{0, 2}, {1, 0}}));

    const Bytes tct_frame = OfType(frames, kTctType).at(0);
    TCT tct;
    TctRcsMsg tct_message(&tct, tct_frame.data() + 6, uint32_t(tct_frame.size() - 6));
    ASSERT_TRUE(tct_message.IsDecoded());
    ASSERT_EQ(tct.m_timeslots.size(), 2u);
    for (uint8_t id : {0, 1}) {
        SCOPED_TRACE(int{id});
        const TCT::TimeslotEntry* slot = tct.FindTimeslot(id);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->m_symbolRate, 1000000u);
        EXPECT_EQ(slot->m_timeslotDuration, 125u * 27000 / 4);
        EXPECT_EQ(slot->m_upstreamModeType, id);
        EXPECT_EQ(slot->m_burstOffset, id == 0 ? 0u : 270000u);
        EXPECT_EQ(slot->m_blockSize, 2u);
    }

    const Bytes info_frame = OfType(frames, kInfoType).at(0);
    OOB_InfoMsg info(info_frame.data() + 6, uint32_t(info_frame.size() - 6));
    ASSERT_TRUE(info.IsDecoded());
    EXPECT_EQ(info.GetInrouteGroup(), 1);
    EXPECT_EQ(info.GetReferenceInrouteId(), 1);
    EXPECT_NE(info.FindInroute(1), nullptr);
}

// The superframe, frame and timeslot tables field by field: the inroute's
// carrier at its frequency (the superframe's centre too), the traffic type
// (mode 0) for all but the last timeslot, the acquisition type (mode 1) with
// the burst offset for the last, both with the C/N their bursts need.
TEST_F(HubTest, TheFrameAndTimeslotTablesAreWrittenAsTheHubSendsThem) {
    m_settings.m_burst_offset = 0x041EB0;
    OpenOutbound();
    StartHub();
    const std::vector<Bytes> frames = Outbound();
    const Bytes sct = {
        0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00,  // control frame
        0x00, 0x01, 0x01, 0x10,              // version 1, type 272
        0xA0,                                // table id
        0x00, 0x00, 0x00, 0x00,              // network id
        0x00, 0x00, 0x00, 0x01,              // inroute group
        0x01,                                // version
        0x80,                                // written 0x80, not read
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // NCR at the start
        0x00, 0x00,                          // sequence number
        0x00, 0xBE, 0xBC, 0x20,              // centre frequency: the inroute's
        0x00, 0x33, 0x7F, 0x98,              // inroute duration
        0xE0,                                // one frame
        0x00, 0x01,                          // its id
        0x00, 0x00, 0x00, 0x00,              // trailer
    };
    EXPECT_EQ(OfType(frames, kSctType).at(0), sct);
    const Bytes fct = {
        0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00,  // control frame
        0x00, 0x01, 0x01, 0x11,              // version 1, type 273
        0xA1,                                // table id
        0x00, 0x00, 0x00, 0x00,              // network id
        0x00, 0x00, 0x00, 0x01,              // inroute group
        0x01,                                // version
        0x80,                                // written 0x80, not read
        0x00,                                // one inroute
        0x00, 0x01,                          // inroute id
        0x00, 0xBE, 0xBC, 0x20,              // centre frequency: 1.25 GHz
        0x00, 0x33, 0x7F, 0x98,              // duration: 125 ms of 27 MHz
        0x00, 0x04,                          // four timeslots
        0x01,                                // two groups
        0x00, 0x00, 0x02,                    // type 0, three timeslots
        0x01, 0x00, 0x00,                    // type 1, one timeslot
        0x00, 0x00, 0x00, 0x00,              // trailer
    };
    EXPECT_EQ(OfType(frames, kFctType).at(0), fct);
    // Each entry: id and symbol rate; duration, mode, block size and FEC;
    // threshold and burst offset; spread and modulation; preamble,
    // postamble, pilot period (its top four bits set), pilot block, sum,
    // polynomial and initial value.
    const Bytes tct = {
        0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00,  // control frame
        0x00, 0x00, 0x01, 0x12,              // type 274
        0xA2,                                // table id
        0x00, 0x00, 0x00, 0x00,              // network id
        0x00, 0x00, 0x00, 0x01,              // inroute group
        0x01,                                // version
        0x80,                                // segment 0, the last
        0x01,                                // two entries
        0x00, 0x0F, 0x42, 0x40,              // 0: 1 Msym/s
        0x0C, 0xDF, 0xE6, 0x22,              // 843750 ticks, mode 0, 438 bytes, 1/2
        0x87, 0x00, 0x00, 0x00,              // C/N 3 dB, no burst offset
        0x01, 0x00, 0x00, 0xF0, 0x14, 0x02,  // unspread QPSK, pilots 2 of 20
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x01, 0x0F, 0x42, 0x40,              // 1: 1 Msym/s
        0x0C, 0xDF, 0xE6, 0x62,              // 843750 ticks, mode 1, 438 bytes, 1/2
        0x87, 0x04, 0x1E, 0xB0,              // C/N 3 dB, burst offset 270000
        0x01, 0x00, 0x00, 0xF0, 0x14, 0x02,  //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x00,              // trailer
    };
    EXPECT_EQ(OfType(frames, kTctType).at(0), tct);
}

// The firmware's side of the burst-event pages: a page handed over is
// taken (its free bit set again) at the next frame start, not before.
TEST_F(HubTest, HandedBurstEventPagesAreTakenAtTheNextFrameStart) {
    StartHub();
    auto* node = m_module.Find<FpgaRcsMacNode>(kHubRcsMacNode);
    ASSERT_NE(node, nullptr);
    RunTo(10);
    // Frame number 2 in the header, one event word behind it.
    const uint8_t handed[] = {0xA0, 0x02, 0x00, 0x02, 0x80, 0x00, 0x04, 0x20};
    std::memcpy(node->Page(0), handed, sizeof handed);
    RunTo(124);
    EXPECT_EQ(node->Header(0), 0xA0020002u);
    EXPECT_EQ(node->Consumed(), 0u);
    RunTo(125);
    EXPECT_EQ(node->Header(0), 0xE0020002u);
    EXPECT_EQ(node->Consumed(), 1u);
    EXPECT_EQ(node->LastPage(), (std::vector<uint32_t>{0xA0020002u, 0x80000420u}));
    RunTo(250);
    EXPECT_EQ(node->Consumed(), 1u) << "a free page is not taken twice";
}

TEST_F(HubTest, FrameEventsAndWindowsFollowTheClock) {
    // The event drivers hold their nodes open from the start.
    auto* sof = static_cast<FpgaEventNode*>(
        m_module.AddNode(kHubSofNode, std::make_unique<FpgaEventNode>()));
    auto* btp = static_cast<FpgaEventNode*>(
        m_module.AddNode(kHubBtpReqNode, std::make_unique<FpgaEventNode>()));
    ASSERT_GE(m_module.Open(kHubSofNode, O_RDONLY | O_NONBLOCK), 0);
    const int btp_fd = m_module.Open(kHubBtpReqNode, O_RDONLY | O_NONBLOCK);
    ASSERT_GE(btp_fd, 0);
    StartHub();
    auto* tx = m_module.Find<FpgaTdmaTxNode>(kHubTdmaTxNode);
    const struct {
        uint64_t at;
        uint16_t sequence;
        uint16_t window;
        size_t sofs;
        size_t requests;
    } ticks[] = {
        {0, 0, 0, 1, 0},   {19, 0, 0, 1, 0},  {20, 0, 1, 1, 0},      {104, 0, 5, 1, 0},
        {105, 0, 5, 1, 1}, {120, 0, 6, 1, 1}, {124, 0, 6, 1, 1},     {125, 1, 0, 2, 1},
        {145, 1, 1, 2, 1}, {230, 1, 5, 2, 2}, {1875, 15, 0, 16, 15}, {2000, 0, 0, 17, 16},
    };
    for (const auto& t : ticks) {
        RunTo(t.at);
        SCOPED_TRACE(t.at);
        EXPECT_EQ(tx->Sequence(), t.sequence);
        EXPECT_EQ(tx->Window(), t.window);
        EXPECT_EQ(sof->Pending(), t.sofs);
        EXPECT_EQ(btp->Pending(), t.requests);
    }

    // A window period the driver set (q/19) holds from the next frame on.
    const int fd = m_module.Open(kHubTdmaTxNode, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    uint8_t period[4];
    StoreBe32(period, 25);
    ASSERT_EQ(
        m_module.Ioctl(fd, FPGA_IOCTL_TX_WINDOW_PERIOD, reinterpret_cast<unsigned long>(period)),
        0);
    RunTo(2020);
    EXPECT_EQ(tx->Window(), 1);
    RunTo(2125);
    EXPECT_EQ(tx->Window(), 0);
    RunTo(2149);
    EXPECT_EQ(tx->Window(), 0);
    RunTo(2150);
    EXPECT_EQ(tx->Window(), 1);
    const size_t before = btp->Pending();
    RunTo(2224);
    EXPECT_EQ(btp->Pending(), before);
    RunTo(2225);  // 125 - 25 into the frame
    EXPECT_EQ(btp->Pending(), before + 1);
    RunTo(2250);
    EXPECT_EQ(tx->Window(), 0);

    // A closed node is not raised.
    ASSERT_EQ(m_module.Close(btp_fd), 0);
    const size_t closed = btp->Pending();
    RunTo(2500);
    EXPECT_EQ(btp->Pending(), closed);
}

TEST_F(HubTest, OnlyResponsesEchoingTheAnsweredInvitationAcceptTheRemote) {
    OpenOutbound();
    StartHub();
    Outbound();
    std::vector<Bytes> pending;
    const uint16_t h = 0x8042;
    // Answered in the next window: a wrong TO, a sequence never invited, a
    // message that does not decode, then two good ones.
    const Bytes answers[] = {
        Response(6, -7, 3, 2), Response(5, -7, 3, 900), Bytes({0x00, 0x00, 0x01, 0x2E, 0x00}),
        Response(5, -7, 3, 2), Response(5, -7, 4, 2),   Response(5, -7, 3, 2),
    };
    size_t next = 0;
    auto* tx = m_module.Find<FpgaTdmaTxNode>(kHubTdmaTxNode);
    uint16_t last_window = 0xFFFF;
    RunTo(300, [&] {
        if (tx->Window() == last_window || next >= std::size(answers)) return;
        last_window = tx->Window();
        WriteBurst({RemoteFrame(0, 0, h, Hub::kResponseChannel, answers[next++])});
    });
    EXPECT_EQ(m_hub->BadEchoes(), 4u);
    EXPECT_EQ(m_hub->GoodEchoes(), 2u);
    EXPECT_TRUE(m_hub->InNetwork());
    EXPECT_TRUE(m_log.Has("remote DID 16909060 in the network\n")) << m_log.m_text;

    // In the network: no invitation, the traffic slots, the zero correction
    // in the first plan and then once a second, each naming the inroute as
    // the nominal carrier and followed by a fake acquisition of the remote.
    std::vector<Bytes> plans = OfType(Outbound(), kPlanType);
    RunTo(2200);
    for (const Bytes& plan : OfType(Outbound(), kPlanType)) plans.push_back(plan);
    ASSERT_EQ(plans.size(), 17u);
    std::vector<size_t> with_record;
    std::vector<size_t> fake;
    for (size_t i = 0; i < plans.size(); ++i) {
        auto plan = Plan(plans[i]);
        EXPECT_EQ(plan->GetSequenceNumber(), i + 3);
        EXPECT_FALSE(plan->HasFlag(IGrpTimePlanMsg_9_0::kAcq));
        EXPECT_TRUE(plan->HasFlag(IGrpTimePlanMsg_9_0::kLast));
        EXPECT_EQ(plan->GetSlot(0), 1);
        EXPECT_EQ(plan->GetSlot(1), 1);
        EXPECT_EQ(plan->GetSlot(2), 0);
        const bool faked = plan->HasFlag(IGrpTimePlanMsg_9_0::kFake);
        if (faked) fake.push_back(i);
        EXPECT_EQ(plan->GetSlot(3), faked ? 0x42 : 0);
        if (plan->GetNumUcp() != 0) {
            with_record.push_back(i);
            EXPECT_EQ(plan->GetNumUcp(), 1);
            const IGrpTimePlanMsg_9_0::UcpEntry& record = plan->GetUcpEntry(0);
            EXPECT_EQ(record.m_inrouteId, 0x42u);
            EXPECT_EQ(record.m_nc, faked ? 0 : 1);
            EXPECT_EQ(record.m_to, 0);
            EXPECT_EQ(record.m_fo, 0);
            EXPECT_EQ(record.m_po, 0);
        }
    }
    EXPECT_EQ(with_record, std::vector<size_t>({0, 1, 8, 9, 16}));
    EXPECT_EQ(fake, std::vector<size_t>({1, 9}));
    const Bytes correction = {
        0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00,              // control frame
        0x00, 0x00, 0x00, 0xDE,                          // type 222, version 0
        0x00, 0x03, 0x04, 0x00, 0x01,                    // sequence, Last, one record
        0x01, 0x01, 0x01,                                // SCT, FCT, TCT versions
        0x00, 0x01, 0x00, 0x01,                          // superframe (G), frame id
        0x00, 0x00, 0x00, 0x03,                          // slots 0 to 3
        0x00, 0x00, 0x00, 0x42, 0x00, 0x00,              // record: HDLC, PO
        0x00, 0x01, 0x00, 0x00, 0x00, 0x00,              // NC: inroute 1; TO
        0x00, 0x00, 0x00, 0x00,                          // FO
        0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // slots: two of VR 1
    };
    EXPECT_EQ(plans[0], correction);
    const Bytes fake_acquisition = {
        0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00,              // control frame
        0x00, 0x00, 0x00, 0xDE,                          // type 222, version 0
        0x00, 0x04, 0x04, 0x04, 0x01,                    // sequence, Last and Fake, one record
        0x01, 0x01, 0x01,                                // SCT, FCT, TCT versions
        0x00, 0x01, 0x00, 0x01,                          // superframe (G), frame id
        0x00, 0x00, 0x00, 0x03,                          // slots 0 to 3
        0x00, 0x00, 0x00, 0x42, 0x00, 0x00,              // record: HDLC, PO
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // NC, TO
        0x00, 0x00, 0x00, 0x00,                          // FO
        0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x42,  // the acquisition slot the remote's
    };
    EXPECT_EQ(plans[1], fake_acquisition);

    m_hub->Reacquire();
    RunTo(m_now + 125);
    std::vector<Bytes> again = OfType(Outbound(), kPlanType);
    ASSERT_FALSE(again.empty());
    EXPECT_TRUE(Plan(again.back())->HasFlag(IGrpTimePlanMsg_9_0::kAcq));
    EXPECT_FALSE(m_hub->InNetwork());
}

// A remote that stops bursting has left the network: after the silence the
// settings allow, the hub invites again; each frame heard restarts the count.
TEST_F(HubTest, ARemoteSilentForTheLossBoundIsInvitedAgain) {
    m_settings.m_lost_after_ms = 3000;
    OpenOutbound();
    StartHub();
    Outbound();
    bool left = false;
    m_hub->SetNetworkListener([&left](bool in) { left = left || !in; });
    const uint16_t h = 0x8042;
    auto* tx = m_module.Find<FpgaTdmaTxNode>(kHubTdmaTxNode);
    uint16_t last_window = 0xFFFF;
    int answered = 0;
    RunTo(300, [&] {
        if (tx->Window() == last_window || answered >= 2) return;
        last_window = tx->Window();
        WriteBurst({RemoteFrame(0, 0, h, Hub::kResponseChannel, Response(5, -7, 3, 2))});
        ++answered;
    });
    ASSERT_TRUE(m_hub->InNetwork()) << m_log.m_text;
    const uint64_t joined = m_now;

    // A keep-alive now and then keeps the remote in.
    for (uint64_t at = joined + 2000; at <= joined + 6000; at += 2000) {
        RunTo(at);
        WriteBurst({RemoteFrame(1, 0, h, Hub::kKeepAliveChannel, {0, 0, 0, 0})});
    }
    RunTo(joined + 8000);
    EXPECT_TRUE(m_hub->InNetwork());
    EXPECT_FALSE(left);

    RunTo(joined + 10000);
    EXPECT_FALSE(m_hub->InNetwork());
    EXPECT_TRUE(left);
    EXPECT_TRUE(m_log.Has(" silent for ")) << m_log.m_text;
    EXPECT_TRUE(m_log.Has("reacquire: inviting again\n")) << m_log.m_text;
    std::vector<Bytes> plans = OfType(Outbound(), kPlanType);
    ASSERT_FALSE(plans.empty());
    EXPECT_TRUE(Plan(plans.back())->HasFlag(IGrpTimePlanMsg_9_0::kAcq));
}

TEST_F(HubTest, FramesAreSortedByChannelAndTheRestGoToTheLinkPeer) {
    OpenOutbound();
    StartHub();
    std::vector<Bytes> to_peer;
    m_hub->SetLinkPeer([&to_peer](const uint8_t* frame, size_t length) {
        to_peer.emplace_back(frame, frame + length);
    });
    const Bytes link_body = {0xAA, 0xBB, 0xCC};
    RunTo(1);
    WriteBurst({RemoteFrame(1, 0x1234, 0x8042, Hub::kKeepAliveChannel, {0, 0, 0, 0}),
                RemoteFrame(0, 0, 0x8042, Hub::kStatusChannel, {1, 2}),
                RemoteFrame(0, 0, 0x8042, 0x12345678, link_body), Bytes({1, 2, 3})});
    auto* hpq = m_module.Find<FpgaStreamTxNode>(kHubHpqNode);
    const int hpq_fd = m_module.Open(kHubHpqNode, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(hpq_fd, 0);
    const Bytes sync = RemoteFrame(22, 0, 0x8042, Hub::kSyncChannel, {9, 9, 9, 9});
    ASSERT_EQ(m_module.Write(hpq_fd, sync.data(), sync.size()), ssize_t(sync.size()));
    RunTo(20);
    EXPECT_EQ(hpq->QueuedFrames(), 0u);

    const std::deque<Hub::Heard>& heard = m_hub->HeardFrames();
    ASSERT_EQ(heard.size(), 5u);
    const Hub::Kind kinds[] = {Hub::kKeepAlive, Hub::kStatus, Hub::kLink, Hub::kShort, Hub::kSync};
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i].m_kind, kinds[i]) << i;
    EXPECT_EQ(heard[0].m_demand, 0x1234);
    EXPECT_EQ(heard[0].m_address, 0x8042);
    EXPECT_EQ(heard[0].m_source, Hub::kBurst);
    EXPECT_EQ(heard[4].m_source, Hub::kHpq);
    EXPECT_EQ(heard[4].m_body, Bytes({9, 9, 9, 9}));
    EXPECT_EQ(m_hub->KeepAlives(), 1u);
    // The peer gets the frame from its OOB header on.
    ASSERT_EQ(to_peer.size(), 1u);
    EXPECT_EQ(to_peer[0], Bytes({0x80, 0x42, 0x12, 0x34, 0x56, 0x78, 0xAA, 0xBB, 0xCC}));

    // And sends on the remote's address.
    Outbound();
    const uint8_t payload[] = {0x01, 0x02};
    ASSERT_TRUE(m_hub->SendLinkFrame(0x00010002, payload, sizeof payload));
    EXPECT_EQ(Outbound(), std::vector<Bytes>({{0x80, 0x42, 0x00, 0x01, 0x00, 0x02, 0x01, 0x02}}));
}

// The remote's status frames and its NMS proxy frames (which still go on to
// the link peer) are named in the log by the type in their header word; a
// long run of them is named up to the bound and then only counted.
TEST_F(HubTest, StatusAndNmsProxyFramesAreLoggedByMessageType) {
    OpenOutbound();
    StartHub();
    std::vector<Bytes> to_peer;
    m_hub->SetLinkPeer([&to_peer](const uint8_t* frame, size_t length) {
        to_peer.emplace_back(frame, frame + length);
    });
    struct Case {
        uint32_t channel;
        Bytes body;
        const char* line;
    };
    const Case cases[] = {
        // Version 6, type 110; then a word of the message.
        {Hub::kNmsProxyChannel,
         {0x00, 0x06, 0x00, 0x6E, 0x00, 0x00, 0x00, 0x01},
         " nms proxy from DID 16909060: NmsNRDRemoteStatusMsg\n"},
        // Version 1, type 381.
        {Hub::kStatusChannel,
         {0x00, 0x01, 0x01, 0x7D, 0x01, 0x02, 0x03, 0x04},
         " status from DID 16909060: RmtLanStatusMsg\n"},
        {Hub::kNmsProxyChannel,
         {0x00, 0x00, 0xFF, 0xFE},
         " nms proxy from DID 16909060: type 65534\n"},
        {Hub::kNmsProxyChannel,
         {0x00, 0x06},
         " nms proxy from DID 16909060: no message (2 bytes)\n"},
    };
    for (const Case& c : cases) {
        const Bytes burst = RemoteFrame(0, 0, 0x8042, c.channel, c.body);
        m_hub->HearFrame(Hub::kBurst, burst.data(), burst.size());
        EXPECT_TRUE(m_log.Has(c.line)) << c.line << m_log.m_text;
    }
    // The NMS proxy frames went on to the peer as they came; the status one
    // is the hub's.
    ASSERT_EQ(to_peer.size(), 3u);
    EXPECT_EQ(to_peer[0], Bytes({0x80, 0x42, 0x7F, 0xE8, 0x00, 0x00, 0x00, 0x06, 0x00, 0x6E, 0x00,
                                 0x00, 0x00, 0x01}));
    // Other link frames are not named.
    const Bytes other = RemoteFrame(0, 0, 0x8042, 0x00004000, {0x00, 0x06, 0x00, 0x6E});
    m_hub->HearFrame(Hub::kBurst, other.data(), other.size());
    EXPECT_EQ(m_log.Count("NmsNRDRemoteStatusMsg"), 1u);
    EXPECT_EQ(m_hub->MessageFrames(), 4u);

    const Bytes status = RemoteFrame(0, 0, 0x8042, Hub::kNmsProxyChannel, cases[0].body);
    for (uint32_t i = 4; i < Hub::kMessageLogLimit + 10; ++i)
        m_hub->HearFrame(Hub::kBurst, status.data(), status.size());
    EXPECT_EQ(m_log.Count("nms proxy from DID"), Hub::kMessageLogLimit - 1);
    EXPECT_EQ(m_log.Count(" 1000 message frames named, the rest only counted\n"), 1u);
    EXPECT_EQ(m_hub->MessageFrames(), Hub::kMessageLogLimit + 10);
}

// The remote's ACM reports (which go on to the link peer too) are named by
// their SNR, power headroom and counter group, up to the bound.
TEST_F(HubTest, AcmReportsAreLoggedWithTheirHeadroom) {
    OpenOutbound();
    StartHub();
    uint32_t to_peer = 0;
    m_hub->SetLinkPeer([&to_peer](const uint8_t*, size_t) { ++to_peer; });
    // The whole 46-byte message: its prefix, then SNR 12.34 dB, headroom 8 dB,
    // no skew adjustment, group 2, the reserved byte and eight counters.
    Bytes report = {0x80, 0x42, 0x7F, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x04, 0xD2, 0x10, 0x00, 0x02};
    report.resize(46, 0x00);
    report[13] = 0xEE;
    report[45] = 0x07;
    Bytes frame(12);
    frame.insert(frame.end(), report.begin(), report.end());
    m_hub->HearFrame(Hub::kBurst, frame.data(), frame.size());
    EXPECT_TRUE(m_log.Has(" acm report from DID 16909060: snr 1234, headroom 16, group 2\n"))
        << m_log.m_text;
    // SNR -5 dB without a current carrier; then one cut short.
    const Bytes faded = RemoteFrame(0, 0, 0x8042, Hub::kAcmReportChannel,
                                    {0xFF, 0xFF, 0xFE, 0x0C, 0xFF, 0x00, 0x03, 0x00});
    m_hub->HearFrame(Hub::kBurst, faded.data(), faded.size());
    EXPECT_TRUE(m_log.Has(" acm report from DID 16909060: snr -500, headroom 255, group 3\n"))
        << m_log.m_text;
    const Bytes cut = RemoteFrame(0, 0, 0x8042, Hub::kAcmReportChannel, {0x00, 0x00, 0x04});
    m_hub->HearFrame(Hub::kBurst, cut.data(), cut.size());
    EXPECT_TRUE(m_log.Has(" acm report from DID 16909060: short (3 bytes)\n")) << m_log.m_text;
    EXPECT_EQ(to_peer, 3u);
    EXPECT_EQ(m_hub->MessageFrames(), 0u) << "a message frame's count of its own";

    for (uint32_t i = 3; i < Hub::kMessageLogLimit + 10; ++i)
        m_hub->HearFrame(Hub::kBurst, frame.data(), frame.size());
    EXPECT_EQ(m_log.Count(" acm report from DID"), Hub::kMessageLogLimit);
    EXPECT_EQ(m_log.Count(" 1000 ACM reports named, the rest only counted\n"), 1u);
    EXPECT_EQ(m_hub->AcmReports(), Hub::kMessageLogLimit + 10);
}

// A frame whose address word has bit 15 clear goes to another remote: the
// hub names it by the mesh header's two addresses and keeps it from its link
// peer; a long run is named up to the bound and then only counted.
TEST_F(HubTest, MeshFramesAreLoggedAndKeptFromTheLinkPeer) {
    OpenOutbound();
    StartHub();
    std::vector<Bytes> to_peer;
    m_hub->SetLinkPeer([&to_peer](const uint8_t* frame, size_t length) {
        to_peer.emplace_back(frame, frame + length);
    });
    // Destination 0x0055, source 0x8042, then the mesh link header and 3 bytes.
    const Bytes mesh = RemoteFrame(0, 0, 0x0055, 0x80427FFF,
                                   {0x80, 0x00, 0xC1, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC});
    m_hub->HearFrame(Hub::kBurst, mesh.data(), mesh.size());
    EXPECT_TRUE(m_log.Has(" mesh frame from HDLC 0x0042 to 0x0055, 15 bytes\n")) << m_log.m_text;
    EXPECT_TRUE(to_peer.empty());
    EXPECT_EQ(m_hub->MeshFramesHeard(), 1u);
    // The remote's own link frames still go to the peer.
    const Bytes link = RemoteFrame(0, 0, 0x8042, 0x00004000, {1});
    m_hub->HearFrame(Hub::kBurst, link.data(), link.size());
    EXPECT_EQ(to_peer.size(), 1u);

    for (uint32_t i = 1; i < Hub::kMessageLogLimit + 5; ++i)
        m_hub->HearFrame(Hub::kBurst, mesh.data(), mesh.size());
    EXPECT_EQ(m_log.Count(" mesh frame from HDLC "), Hub::kMessageLogLimit);
    EXPECT_EQ(m_log.Count(" 1000 mesh frames named, the rest only counted\n"), 1u);
    EXPECT_EQ(m_hub->MeshFramesHeard(), Hub::kMessageLogLimit + 5);
    EXPECT_EQ(to_peer.size(), 1u);
}

// The settings' mesh peer is announced each period, and only while the
// remote is in the network; without a peer nothing is.
TEST_F(HubTest, AMeshPeerIsAnnouncedEachPeriodInTheNetwork) {
    for (const bool with_peer : {true, false}) {
        m_hub.reset();
        m_module.Reset();
        m_rx_fd = -1;
        m_settings.m_mesh_peer_address = with_peer ? IpAddr(0x0A4D0005) : IpAddr();
        m_settings.m_mesh_peer_hdlc = 0x55;
        OpenOutbound();
        StartHub();
        RunTo(m_now + 1000);
        EXPECT_TRUE(OfType(Outbound(), ArpUpdateMsg::kType).empty());
        for (int i = 0; i < 2; ++i) {
            const Bytes burst =
                RemoteFrame(0, 0, 0x8042, Hub::kResponseChannel, Response(5, -7, 3, 4));
            m_hub->HearFrame(Hub::kBurst, burst.data(), burst.size());
        }
        ASSERT_TRUE(m_hub->InNetwork());
        RunTo(m_now + 2000);
        const std::vector<Bytes> updates = OfType(Outbound(), ArpUpdateMsg::kType);
        if (!with_peer) {
            EXPECT_TRUE(updates.empty());
            continue;
        }
        ASSERT_EQ(updates.size(), 2u);
        ArpUpdateMsg update(updates[0].data() + kControlHeaderSize,
                            static_cast<uint32_t>(updates[0].size() - kControlHeaderSize));
        ASSERT_TRUE(update.IsDecoded());
        EXPECT_EQ(update.GetInrouteGroupId(), 1);
        ASSERT_EQ(update.GetCount(), 1u);
        const SatArpEntry& entry = update.GetEntries().First()->m_value;
        EXPECT_EQ(entry.m_ipAddress, 0x0A4D0005u);
        EXPECT_EQ(entry.m_vlan, 1);
        EXPECT_EQ(entry.m_hdlcAddress, 0x55);
        EXPECT_EQ(entry.m_remove, 0u);
    }
}

// Each mismatch-discard write the remote's driver makes on the transmit node
// is logged once, at the next read of the node.
TEST_F(HubTest, TheTransmitNodesMismatchDiscardWritesAreLogged) {
    OpenOutbound();
    StartHub();
    const int fd = m_module.Open(kHubTdmaTxNode, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    for (uint32_t value : {1u, 0u}) {
        uint8_t word[4];
        StoreBe32(word, value);
        ASSERT_EQ(
            m_module.Ioctl(fd, FPGA_IOCTL_MISMATCH_DISCARD, reinterpret_cast<unsigned long>(word)),
            0);
    }
    EXPECT_FALSE(m_log.Has("mismatch discard"));
    RunTo(300);
    EXPECT_EQ(m_log.Count(" transmit node: mismatch discard 1\n"), 1u) << m_log.m_text;
    EXPECT_EQ(m_log.Count(" transmit node: mismatch discard 0\n"), 1u) << m_log.m_text;
    EXPECT_LT(m_log.m_text.find("mismatch discard 1"), m_log.m_text.find("mismatch discard 0"));
}

// What the hub's link end hangs on: a call at each frame's start, the
// remote's entry and loss, whole frames sent as given, and a line a period
// counting the link frames heard.
TEST_F(HubTest, ListenersHearFramesAndTheNetworkAndTrafficIsCountedAPeriod) {
    OpenOutbound();
    StartHub();
    std::vector<uint64_t> frame_starts;
    std::vector<bool> network;
    m_hub->SetFrameListener([&] { frame_starts.push_back(m_now); });
    m_hub->SetNetworkListener([&](bool in) { network.push_back(in); });
    RunTo(400);
    EXPECT_EQ(frame_starts, std::vector<uint64_t>({125, 250, 375}));

    // Two good echoes take the remote in; the listener hears it once.
    for (int i = 0; i < 2; ++i) {
        const Bytes burst = RemoteFrame(0, 0, 0x8042, Hub::kResponseChannel, Response(5, -7, 3, 4));
        m_hub->HearFrame(Hub::kBurst, burst.data(), burst.size());
    }
    EXPECT_EQ(network, std::vector<bool>({true}));
    // Three link frames of 2, 0 and 5 bytes after their 6-byte header.
    for (const Bytes& body : {Bytes{1, 2}, Bytes{}, Bytes{1, 2, 3, 4, 5}}) {
        const Bytes burst = RemoteFrame(0, 0, 0x8042, 0x00004000, body);
        m_hub->HearFrame(Hub::kBurst, burst.data(), burst.size());
    }
    RunTo(1000);
    EXPECT_TRUE(m_log.Has(" traffic from DID 16909060: 3 frames, 25 bytes in the last 1000 ms\n"))
        << m_log.m_text;
    RunTo(2000);
    EXPECT_EQ(m_log.Count("traffic from DID"), 1u);

    m_hub->Reacquire();
    m_hub->Reacquire();
    EXPECT_EQ(network, std::vector<bool>({true, false}));

    // A whole frame goes out as given; one shorter than its header does not.
    Outbound();
    const uint8_t broadcast[] = {0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0xAB};
    ASSERT_TRUE(m_hub->SendFrame(broadcast, sizeof broadcast));
    EXPECT_FALSE(m_hub->SendFrame(broadcast, 5));
    EXPECT_EQ(Outbound(), std::vector<Bytes>({{0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0xAB}}));
}

// ---- SCPC ----

TEST_F(HubTest, ScpcSendsLinkMaintenanceAndAcceptsAfterKeepAlives) {
    m_settings.m_mode = HubSettings::kScpc;
    OpenOutbound();
    StartHub();
    RunTo(999);
    std::vector<Bytes> frames = Outbound();
    const std::map<uint16_t, int> one = {
        {kLinkMaintenanceType, 1}, {kSctType, 1}, {kFctType, 1}, {kTctType, 1}};
    EXPECT_EQ(CountTypes(frames), one);

    auto authorization = [](const Bytes& frame) {
        LinkMaintenanceMsg_14_0 message(frame.data() + 6, uint32_t(frame.size() - 6));
        EXPECT_TRUE(message.IsDecoded());
        EXPECT_TRUE(message.IsLastSegment());
        EXPECT_EQ(message.GetIg(), 1);
        EXPECT_EQ(message.GetSctVersion(), 1);
        uint32_t ig = 0;
        uint16_t hdlc = 0;
        int32_t power = 0, max_power = 0;
        bool in_network = true, rf = true;
        EXPECT_TRUE(
            message.FindAuthorization(kDid, &ig, &hdlc, &power, &max_power, &in_network, &rf));
        EXPECT_EQ(ig, 1u);
        EXPECT_EQ(hdlc, 0x42);
        EXPECT_EQ(power, -100);
        EXPECT_EQ(max_power, 50);
        int16_t po = 1;
        int32_t fo = 1;
        EXPECT_TRUE(message.FindUcpInfo(kDid, &po, &fo));
        EXPECT_EQ(po, 0);
        EXPECT_EQ(fo, 0);
        return in_network;
    };
    EXPECT_FALSE(authorization(OfType(frames, kLinkMaintenanceType).at(0)));
    const Bytes tct_frame = OfType(frames, kTctType).at(0);
    TCT tct;
    TctRcsMsg tct_message(&tct, tct_frame.data() + 6, uint32_t(tct_frame.size() - 6));
    ASSERT_TRUE(tct_message.IsDecoded());
    ASSERT_EQ(tct.m_timeslots.size(), 1u);
    // The return carrier: unspread QPSK of KX4R code 3 at 1450 MHz, in the
    // frame table's 100 Hz steps.
    const TCT::TimeslotEntry& slot = tct.m_timeslots.begin()->second;
    EXPECT_EQ(slot.m_upstreamModeType, 2u);
    EXPECT_EQ(slot.m_fec, 3u);
    EXPECT_EQ(slot.m_modulation, 1u);
    EXPECT_EQ(slot.m_spread, 0u);
    EXPECT_EQ(TCT::GetFecType(slot), 41u);
    FCT fct;
    const Bytes fct_frame = OfType(frames, kFctType).at(0);
    FctRcsMsg fct_message(&fct, fct_frame.data() + 6, uint32_t(fct_frame.size() - 6));
    ASSERT_TRUE(fct_message.IsDecoded());
    const FCT::Frame* frame = fct.FindInroute(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_cf, 14500000u);

    // Keep-alives from another address do not count; two of the remote's do.
    const int fd = m_module.Open(kHubScpcTxNode, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    for (uint16_t address : {0x8043, 0x8042, 0x8042}) {
        const Bytes keep_alive = RemoteFrame(22, 0, address, Hub::kKeepAliveChannel, {0, 0, 0, 1});
        ASSERT_EQ(m_module.Write(fd, keep_alive.data(), keep_alive.size()),
                  ssize_t(keep_alive.size()));
        RunTo(m_now + 20);
        EXPECT_EQ(m_hub->InNetwork(), address == 0x8042 && m_hub->KeepAlives() == 2);
    }
    EXPECT_TRUE(m_hub->InNetwork());
    RunTo(2000);
    EXPECT_TRUE(authorization(OfType(Outbound(), kLinkMaintenanceType).back()));
}

// The operator's change of a running hub: new tables at once under the next
// SI version, then plans of that version and frame; a change the tables do
// not carry keeps the version; the settings' own new version is taken; what
// the remote acquired by cannot change.
TEST_F(HubTest, ReconfiguringARunningHubSendsItsNewTablesAtOnce) {
    OpenOutbound();
    StartHub();
    RunTo(300);
    Outbound();

    // The version of the one table of the type among the frames; -1 when it
    // was not sent once, -2 when it does not decode.
    auto version_of = [](const std::vector<Bytes>& frames, uint16_t type) {
        const std::vector<Bytes> found = OfType(frames, type);
        if (found.size() != 1) return -1;
        const uint8_t* data = found[0].data() + kControlHeaderSize;
        const uint32_t size = uint32_t(found[0].size() - kControlHeaderSize);
        if (type == kSctType) {
            SCT table;
            SctRcsMsg message(&table, data, size);
            return message.IsDecoded() ? int{table.m_version} : -2;
        }
        if (type == kFctType) {
            FCT table;
            FctRcsMsg message(&table, data, size);
            return message.IsDecoded() ? int{table.m_version} : -2;
        }
        TCT table;
        TctRcsMsg message(&table, data, size);
        return message.IsDecoded() ? int{table.m_version} : -2;
    };
    auto tables_of = [&version_of](const std::vector<Bytes>& frames) {
        return std::vector<int>{version_of(frames, kSctType), version_of(frames, kFctType),
                                version_of(frames, kTctType)};
    };
    HubSettings wider = m_settings;
    wider.m_timeslots = 8;
    std::string error;
    ASSERT_TRUE(m_hub->Reconfigure(wider, &error)) << error;
    const std::vector<Bytes> at_once = Outbound();
    EXPECT_EQ(tables_of(at_once), (std::vector<int>{2, 2, 2}));
    FCT fct;
    const Bytes fct_frame = OfType(at_once, kFctType).at(0);
    FctRcsMsg fct_message(&fct, fct_frame.data() + 6, uint32_t(fct_frame.size() - 6));
    ASSERT_TRUE(fct_message.IsDecoded());
    ASSERT_NE(fct.FindInroute(1), nullptr);
    EXPECT_EQ(fct.FindInroute(1)->m_tc, 8);
    EXPECT_TRUE(
        m_log.Has("hub settings changed: SI version 2, 8 timeslots, 2 traffic slots, "
                  "symbol rate 1000000, block size 2\n"))
        << m_log.m_text;
    RunTo(m_now + 125);
    const std::vector<Bytes> plans = OfType(Outbound(), kPlanType);
    ASSERT_EQ(plans.size(), 1u);
    auto plan = Plan(plans[0]);
    EXPECT_EQ(plan->GetSctVersion(), 2);
    EXPECT_EQ(plan->GetEndSlot(), 7);

    struct Case {
        const char* what;
        std::function<void(HubSettings*)> change;
        bool taken;
        uint8_t version;  // after the change
    };
    const Case cases[] = {
        {"traffic slots only", [](HubSettings* s) { s->m_traffic_slots = 3; }, true, 2},
        {"symbol rate", [](HubSettings* s) { s->m_symbol_rate = 2000000; }, true, 3},
        {"own version",
         [](HubSettings* s) {
             s->m_block_size = 1;
             s->m_si_version = 9;
         },
         true, 9},
        {"frame id", [](HubSettings* s) { s->m_frame_id = 2; }, false, 9},
        {"mode", [](HubSettings* s) { s->m_mode = HubSettings::kScpc; }, false, 9},
        {"no timeslot", [](HubSettings* s) { s->m_timeslots = 0; }, false, 9},
        {"traffic beyond the frame", [](HubSettings* s) { s->m_traffic_slots = 9; }, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HubSettings next = m_hub->Settings();
        c.change(&next);
        const HubSettings before = m_hub->Settings();
        EXPECT_EQ(m_hub->Reconfigure(next, &error), c.taken);
        EXPECT_EQ(m_hub->Settings().m_si_version, c.version);
        const std::vector<int> sent = tables_of(Outbound());
        if (c.taken && c.version != before.m_si_version) {
            EXPECT_EQ(sent, (std::vector<int>{c.version, c.version, c.version}));
        } else {
            EXPECT_EQ(sent, (std::vector<int>{-1, -1, -1}));
        }
        if (!c.taken) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(HubSettingsText(m_hub->Settings()), HubSettingsText(before));
        }
    }
    EXPECT_EQ(m_hub->Settings().m_traffic_slots, 3u);
    EXPECT_EQ(m_hub->Settings().m_symbol_rate, 2000000u);
}

// ---- Scripting ----

TEST_F(HubTest, ScriptRulesShapeWhatTheHubSends) {
    OpenOutbound();
    StartHub();
    Outbound();
    // The remote's stop of transmission: type 355, version 1, DID, flag.
    StopTxMsg stop;
    stop.SetDid(kDid);
    const Bytes stop_frame = {0xFF, 0xFF, 0x7F, 0xFC, 0x00, 0x00, 0x00, 0x01, 0x01,
                              0x63, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00};
    ASSERT_TRUE(m_hub->Send(stop));
    EXPECT_EQ(Outbound(), std::vector<Bytes>({stop_frame}));

    using Rule = Hub::Rule;
    auto plan_sequences = [](const std::vector<Bytes>& frames) {
        std::vector<int> sequences;
        for (const Bytes& frame : OfType(frames, kPlanType)) {
            IGrpTimePlanMsg_9_0 plan(frame.data() + 6, uint32_t(frame.size() - 6));
            sequences.push_back(plan.IsDecoded() ? plan.GetSequenceNumber() : -1);
        }
        return sequences;
    };
    // Each case: a rule on the plans from frame 1 on, what frames 1 to 4
    // bring (by sequence; -1 a plan that does not decode).
    const struct {
        const char* name;
        Rule rule;
        std::vector<int> sequences;
    } cases[] = {
        {"drop two", {Rule::kDrop, 0, 2}, {5, 6}},
        {"drop all", {Rule::kDrop, 0, 0}, {}},
        {"delay", {Rule::kDelay, 130, 1}, {4, 3, 5, 6}},
        {"duplicate", {Rule::kDuplicate, 0, 1}, {3, 3, 4, 5, 6}},
        {"reorder", {Rule::kReorder, 0, 1}, {4, 3, 5, 6}},
        {"reorder every pair", {Rule::kReorder, 0, 0}, {4, 3, 6, 5}},
        {"truncate", {Rule::kTruncate, 20, 1}, {-1, 4, 5, 6}},
    };
    uint64_t frame = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_hub->ClearRules();
        m_hub->SetRule(kPlanType, c.rule);
        RunTo(frame * 125 + 4 * 125 - 1);
        std::vector<int> expected;
        for (int s : c.sequences) expected.push_back(s < 0 ? s : s + int(frame) - 1);
        EXPECT_EQ(plan_sequences(Outbound()), expected);
        frame += 4;
        // What is still held or delayed goes out before the next case.
        m_hub->ClearRules();
        RunTo(frame * 125 - 1);
        Outbound();
    }

    // The mutator edits or refuses each message.
    m_hub->ClearRules();
    m_hub->SetMutator([](uint16_t type, Bytes* xdr) {
        if (type == kInfoType) return false;
        if (type == kPlanType) (*xdr)[5] = 0xEE;  // the low byte of the sequence
        return true;
    });
    const uint32_t info_before = m_hub->SentOfType(kInfoType);
    RunTo(((m_now / 1000) + 1) * 1000 + 1);
    std::vector<Bytes> frames = Outbound();
    EXPECT_EQ(m_hub->SentOfType(kInfoType), info_before);
    EXPECT_TRUE(OfType(frames, kInfoType).empty());
    for (int s : plan_sequences(frames)) EXPECT_EQ(s & 0xFF, 0xEE);
    EXPECT_TRUE(m_log.Has("message of type 64 refused by the mutator\n"));
}

TEST_F(HubTest, TheOutboundSwitchStopsTheFramesTellsTheListenerAndTheRoot) {
    TempSysRoot root("hub_outbound");
    ASSERT_FALSE(root.Dir().empty());
    std::filesystem::create_directories(root.Dir() + "/var/lib/simboard/outbound");
    OpenOutbound();
    StartHub();
    auto slurp = [&root](const char* name) {
        std::ifstream in(root.Dir() + "/var/lib/simboard/outbound/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(slurp("rx1"), "1\n");
    std::vector<bool> told;
    m_hub->SetOutboundListener([&told](bool on) { told.push_back(on); });
    Outbound();
    m_hub->SetOutbound(false);
    EXPECT_EQ(slurp("rx1"), "0\n");
    EXPECT_EQ(slurp("rx2"), "0\n");
    RunTo(500);
    EXPECT_TRUE(Outbound().empty());
    EXPECT_EQ(m_hub->Unsent(), 4u);
    m_hub->SetOutbound(false);
    m_hub->SetOutbound(true);
    EXPECT_EQ(told, std::vector<bool>({false, true}));
    EXPECT_EQ(slurp("rx2"), "1\n");
    RunTo(625);
    EXPECT_EQ(CountTypes(Outbound()), (std::map<uint16_t, int>{{kPlanType, 1}}));

    // A closed outbound node carries nothing either.
    ASSERT_EQ(m_module.Close(m_rx_fd), 0);
    const uint32_t unsent = m_hub->Unsent();
    RunTo(750);
    EXPECT_EQ(m_hub->Unsent(), unsent + 1);
}

// The remote's muted modulator sends nothing: while the root's TDMA tx-mute
// field is set its bursts and queued frames are lost and counted, and the log
// names the mute and the silent period; cleared, it is heard again.
TEST_F(HubTest, AMutedTransmitterIsNotHeardAndTheLogNamesItsSilence) {
    TempSysRoot root("hub_tx_mute");
    ASSERT_FALSE(root.Dir().empty());
    const std::string field = root.Dir() + "/proc/fpga/atdma/tx/genctrl/tx-mute";
    std::filesystem::create_directories(std::filesystem::path(field).parent_path());
    auto set_mute = [&field](const char* value) { std::ofstream(field) << value; };
    set_mute("0\n");
    OpenOutbound();
    StartHub();
    const Bytes keep_alive = RemoteFrame(1, 0, 0x8042, Hub::kKeepAliveChannel, {0, 0, 0, 0});
    RunTo(1);
    WriteBurst({keep_alive});
    RunTo(1010);
    EXPECT_EQ(m_hub->HeardFrames().size(), 1u);
    EXPECT_TRUE(m_log.Has("remote DID 16909060 heard: 1 frames in the last 1000 ms\n"))
        << m_log.m_text;

    set_mute("1\n");
    RunTo(1130);
    WriteBurst({keep_alive, keep_alive});
    const int hpq_fd = m_module.Open(kHubHpqNode, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(hpq_fd, 0);
    ASSERT_EQ(m_module.Write(hpq_fd, keep_alive.data(), keep_alive.size()),
              ssize_t(keep_alive.size()));
    RunTo(2010);
    EXPECT_TRUE(m_hub->TransmitterMuted());
    EXPECT_EQ(m_hub->HeardFrames().size(), 1u);
    EXPECT_EQ(m_hub->MutedFrames(), 3u);
    EXPECT_TRUE(m_log.Has("remote DID 16909060 transmitter muted\n")) << m_log.m_text;
    EXPECT_TRUE(m_log.Has("remote DID 16909060 silent: no frame in the last 1000 ms\n"))
        << m_log.m_text;

    set_mute("0\n");
    RunTo(2130);
    WriteBurst({keep_alive});
    RunTo(3010);
    EXPECT_FALSE(m_hub->TransmitterMuted());
    EXPECT_EQ(m_hub->HeardFrames().size(), 2u);
    EXPECT_TRUE(m_log.Has("remote DID 16909060 transmitter unmuted\n")) << m_log.m_text;
}

}  // namespace
}  // namespace Morvane::Sim
