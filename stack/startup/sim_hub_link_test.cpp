// The hub's end of the link session joined to the simulated hub, on a driven
// clock, with the test playing the remote below its real link and DFOE
// layers: its frames reach the hub as bursts (transmit prefix, demand word,
// then the link frame), and what the hub sends comes back off the outbound
// node. The remote acquires by answering the hub's invitations, so the end
// hears of the acquisition and the loss as the hub sees them.
#include "stack/startup/sim_hub_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accel/spoof/spoof_mgr.h"
#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/pull_request.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_layer.h"
#include "link/features_controller_client.h"
#include "link/link_layer.h"
#include "link/ll_state.h"
#include "link/testing/dfoe_support.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "oob/oobc/oobc.h"
#include "platform/hub/sim_hub.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using Testing::BufferOf;
using Testing::DataOf;

constexpr uint32_t kDid = 0x00C0FFEE;
constexpr uint16_t kHdlc = 0x0042;

const char kDfoeOptions[] =
    "[DFOE]\ndfoe_solicit_interval = 1000\ndfoe_options_interval = 1000\n"
    "dfoe_features_map_interval = 1000\ndfoe_features_rsp_interval = 1000\n";

// The remote's frame as its burst carries it: a 10-byte transmit prefix, the
// demand word, then the frame from its address word on.
Bytes Burst(const Bytes& frame) {
    Bytes burst(12, 0);
    burst.insert(burst.end(), frame.begin(), frame.end());
    return burst;
}

// An acquisition response to the invitation: response channel, header word,
// the correction echoed as 4-byte words, zeros, the sequence and a zero.
Bytes Response(const IGrpTimePlanMsg_9_0::UcpEntry& correction, uint16_t sequence) {
    Bytes frame = {0x80, 0x42, 0x7F, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2E};
    for (uint32_t word :
         {static_cast<uint32_t>(correction.m_to), static_cast<uint32_t>(correction.m_fo),
          static_cast<uint32_t>(correction.m_po), 0u, 0u, 0u, static_cast<uint32_t>(sequence),
          0u}) {
        uint8_t bytes[4];
        StoreBe32(bytes, word);
        frame.insert(frame.end(), bytes, bytes + 4);
    }
    return frame;
}

// Below the remote's DFOE layer: sends each frame as a burst to the hub.
class Air : public Protocol {
  public:
    Air() : Protocol("air") {}
    bool PushDown(MssgBuf* buffer) override {
        m_sent.push_back(DataOf(buffer));
        if (buffer->m_length >= 6 && LoadBe32(buffer->Data() + 2) == 0x7FE00000) ++m_segments;
        MssgBuf::Release(buffer, "air");
        return true;
    }
    std::vector<Bytes> m_sent;
    // Frames of the oobc layer's segment marker.
    uint32_t m_segments = 0;
};

// Above the remote's link layer: hands out what is waiting, keeps what arrives.
class RemoteUpper : public Protocol {
  public:
    RemoteUpper() : Protocol("remote upper") {}
    bool PushUp(MssgBuf* buffer) override {
        m_received.push_back(DataOf(buffer));
        MssgBuf::Release(buffer, "remote upper");
        return true;
    }
    MssgBuf* PullDown(void* request) override {
        if (m_waiting.empty() || static_cast<const uint8_t*>(request)[1] == 0) return nullptr;
        MssgBuf* buffer = BufferOf(m_waiting.front(), 128, "remote upper");
        m_waiting.erase(m_waiting.begin());
        return buffer;
    }
    std::vector<Bytes> m_waiting;
    std::vector<Bytes> m_received;
};

class SimHubLinkTest : public ::testing::Test {
  protected:
    SimHubLinkTest() {
        FeaturesControllerClient::ResetInstanceForTest();
        srand(1);
        m_outstanding = Testing::Outstanding();
        SetClock(&m_clock);
        m_settings.m_did = kDid;
        m_settings.m_hdlc = kHdlc;
        m_settings.m_timeslots = 4;
        m_settings.m_traffic_slots = 2;
        m_settings.m_to = 3;
        m_settings.m_fo = -9;
        m_settings.m_po = 1;
        m_module.AddNode(Sim::kHubOutboundNode, std::make_unique<Sim::FpgaRxNode>());
        m_rx_fd = m_module.Open(Sim::kHubOutboundNode, O_RDONLY | O_NONBLOCK);

        // The remote's DFOE layer takes the process-wide client made afresh above.
        m_remote = std::make_unique<Link::Layer>(&m_timers);
        m_remote_dfoe = std::make_unique<DfoeLayer>(false, 0);
        m_remote->GetStateMgr().SetHdlcAddress(kHdlc);
        m_remote_dfoe->SetTimerManager(&m_timers);
        m_remote_dfoe->SetHDLCAddress(kHdlc);
        m_remote->SetUpper(&m_upper);
        m_upper.SetLower(m_remote.get());
        m_remote->SetLower(m_remote_dfoe.get());
        m_remote_dfoe->SetUpper(m_remote.get());
        m_remote_dfoe->SetLower(&m_air);
        m_air.SetUpper(m_remote_dfoe.get());
    }
    ~SimHubLinkTest() override {
        m_link.reset();
        m_hub.reset();
        m_remote_dfoe.reset();
        m_remote.reset();
        FeaturesControllerClient::ResetInstanceForTest();
        ResetTickDefaults();
        EXPECT_EQ(Testing::Outstanding(), m_outstanding);
    }

    void Start(const std::string& hub_options = kDfoeOptions,
               const std::string& remote_options = kDfoeOptions) {
        ASSERT_GE(m_rx_fd, 0);
        m_hub = std::make_unique<Sim::Hub>(&m_timers, m_settings, &m_log, &m_module);
        std::string error;
        ASSERT_TRUE(m_hub->Start(&error)) << error;
        Options options;
        ASSERT_TRUE(options.Parse(hub_options.c_str(), false));
        m_link = std::make_unique<SimHubLink>(&m_timers, m_hub.get(), &options, &m_log);
        Options remote;
        ASSERT_TRUE(remote.Parse(remote_options.c_str(), false));
        ASSERT_TRUE(m_remote_dfoe->Reload(&remote));
        m_remote->ReloadFromGroup(&remote);
    }

    // Each millisecond: the timers, then the remote reads the outbound (its
    // link frames up, the invitations answered) and its layers' next frames
    // go out as bursts.
    void Run(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            m_clock.AdvanceMs(1);
            m_timers.RunExpired();
            for (const Bytes& frame : Outbound()) {
                if (frame.size() < 6) continue;
                if (LoadBe16(frame.data()) == 0xFFFF) {
                    Answer(frame);
                } else if (LoadBe16(frame.data()) == (0x8000 | kHdlc)) {
                    m_downlink.push_back(frame);
                    m_remote_dfoe->PushUp(BufferOf(frame, 64, "downlink"));
                } else if (LoadBe16(frame.data()) == 0xFFFD) {
                    m_multicast.push_back(frame);
                }
            }
            PullRequest request;
            request.SetByte0(1);
            request.SetReliableAllowed(true);
            for (int n = 0; n < 4; ++n) {
                MssgBuf* frame = m_remote_dfoe->PullDown(request.m_bytes);
                if (frame == nullptr) break;
                m_air.PushDown(frame);
            }
            for (const Bytes& frame : m_air.m_sent) {
                const Bytes burst = Burst(frame);
                m_hub->HearFrame(Sim::Hub::kBurst, burst.data(), burst.size());
            }
            m_air.m_sent.clear();
        }
    }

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

    // The newest invitation to this DID is answered with its correction; the
    // remote's DFOE hears of the acquisition when the hub takes it in.
    void Answer(const Bytes& frame) {
        if (!m_answering || frame.size() < 10 ||
            LoadBe16(frame.data() + 8) != IGrpTimePlanMsg_9_0::kType)
            return;
        IGrpTimePlanMsg_9_0 plan(frame.data() + 6, static_cast<uint32_t>(frame.size() - 6));
        if (!plan.IsDecoded() || !plan.HasFlag(IGrpTimePlanMsg_9_0::kAcq) ||
            plan.GetHdlcMap().m_acqId != kDid)
            return;
        IGrpTimePlanMsg_9_0::UcpEntry correction;
        plan.GetFirstUcpEntry(&correction);
        const Bytes burst = Burst(Response(correction, plan.GetSequenceNumber()));
        m_hub->HearFrame(Sim::Hub::kBurst, burst.data(), burst.size());
        if (m_hub->InNetwork() && !m_told_acquired) {
            m_told_acquired = true;
            m_remote_dfoe->GetController()->OnRemoteAcquired();
        }
    }

    std::string RemoteState() { return m_remote->GetStateMgr().GetState()->GetName(); }

    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    Sim::FpgaModule m_module;
    Testing::RecordingWritable m_log;
    Sim::HubSettings m_settings;
    std::unique_ptr<Sim::Hub> m_hub;
    std::unique_ptr<SimHubLink> m_link;
    int m_rx_fd = -1;
    Testing::CountingRandomScope m_random{0x50000001};
    std::unique_ptr<Link::Layer> m_remote;
    std::unique_ptr<DfoeLayer> m_remote_dfoe;
    RemoteUpper m_upper;
    Air m_air;
    std::vector<Bytes> m_downlink;
    std::vector<Bytes> m_multicast;
    bool m_answering = true;
    bool m_told_acquired = false;
    uint32_t m_outstanding = 0;
};

TEST_F(SimHubLinkTest, TheRemoteAcquiresItsSessionOpensAndDataPassesBothWays) {
    Start();
    EXPECT_TRUE(m_log.Has("link session with HDLC 0x0042: "));
    Run(2000);
    ASSERT_TRUE(m_hub->InNetwork()) << m_log.m_text;
    EXPECT_TRUE(m_log.Has(" link end: remote acquired\n")) << m_log.m_text;
    EXPECT_EQ(m_log.Count("link end: remote acquired"), 1u);

    // The features exchange first, then the remote opens and the hub's end
    // answers.
    Run(8000);
    ASSERT_EQ(RemoteState(), "Established") << m_log.m_text;
    EXPECT_STREQ(m_link->SessionState(), "Established");
    EXPECT_TRUE(m_log.Has(" link session with HDLC 0x0042: Established\n")) << m_log.m_text;
    EXPECT_GT(m_link->FramesIn(), 0u);
    EXPECT_GT(m_link->FramesOut(), 0u);
    EXPECT_EQ(m_link->Unsent(), 0u);
    // Every frame the end sent went out on the remote's address.
    for (const Bytes& frame : m_downlink) EXPECT_EQ(LoadBe16(frame.data()), 0x8042);

    const uint32_t delivered = m_link->Delivered();
    m_upper.m_waiting.push_back({1, 2, 3, 4, 5});
    ASSERT_TRUE(m_link->GetEnd().Send(BufferOf({9, 8, 7}, 128, "hub")));
    m_downlink.clear();
    Run(1000);
    EXPECT_EQ(m_link->Delivered(), delivered + 1);
    EXPECT_EQ(m_upper.m_received, (std::vector<Bytes>{{9, 8, 7}}));
    // The hub's I frame, as the outbound carried it: the remote's address,
    // a control word of an I frame, and the payload.
    bool seen = false;
    for (const Bytes& frame : m_downlink) {
        if (frame.size() == 9 && (frame[2] & 0xC0) == 0x00)
            seen |= Bytes(frame.begin() + 6, frame.end()) == Bytes({9, 8, 7});
    }
    EXPECT_TRUE(seen);

    // The hub counts the remote's traffic once a period.
    Run(1000);
    EXPECT_TRUE(m_log.Has(" traffic from DID 12648430: ")) << m_log.m_text;
}

// A run whose hub network cannot be reached: the line says why, and the echo
// responder stays the IP end's sink.
TEST_F(SimHubLinkTest, AHubNetworkOutOfReachLeavesTheEchoResponderInPlace) {
    m_settings.m_ip_address = IpAddr(0x0A4E0001);
    Start();
    EXPECT_FALSE(m_link->AttachTun("/nonexistent/netns/hub", "hub0", nullptr, nullptr));
    EXPECT_EQ(m_link->GetTun(), nullptr);
    EXPECT_TRUE(
        m_log.Has(" hub IP end: no tun hub0 in /nonexistent/netns/hub: cannot open the "
                  "namespace: No such file or directory\n"))
        << m_log.m_text;
    // 192.168.77.10 to 10.78.0.1: an echo request of 8 bytes.
    const Bytes request = {0x45, 0x00, 0x00, 0x24, 0xab, 0xcd, 0x40, 0x00, 0x40, 0x01, 0x77, 0x0a,
                           0xc0, 0xa8, 0x4d, 0x0a, 0x0a, 0x4e, 0x00, 0x01, 0x08, 0x00, 0x3f, 0x55,
                           0x12, 0x34, 0x00, 0x01, 0x6d, 0x6f, 0x72, 0x76, 0x61, 0x6e, 0x65, 0x21};
    Bytes frame = {0x00, 0xC0, 0x00, 0x28, 0x00, 0x01, 0x08, 0x00};
    frame.insert(frame.end(), request.begin(), request.end());
    m_link->GetIpEnd().Receive(BufferOf(frame, 64, "remote"));
    EXPECT_EQ(m_link->GetEchoResponder()->Count(HubEchoResponder::kReplies), 1u);
}

// An SCPC remote's return is a stream of frames, each a whole packet.
TEST_F(SimHubLinkTest, AnScpcHubsIpEndTakesEachFrameWhole) {
    m_settings.m_mode = Sim::HubSettings::kScpc;
    Start();
    EXPECT_EQ(m_link->GetIpEnd().PayloadSize(), 0u);
    EXPECT_FALSE(m_link->GetIpEnd().Chopped());
}

// An echo request to the hub network's address, as the remote's distributor
// hands it to its link layer (one long-form segment behind the VLAN word and
// EtherType), is answered over the session by the hub's IP end.
TEST_F(SimHubLinkTest, TheHubAnswersAnEchoRequestToItsNetworkAddressOverTheSession) {
    m_settings.m_ip_address = IpAddr(0x0A4E0001);
    Start();
    EXPECT_TRUE(m_log.Has(" ip end: echo replies from 10.78.0.1\n")) << m_log.m_text;
    ASSERT_NE(m_link->GetEchoResponder(), nullptr);
    // The hub's 438-byte block: a frame payload of 436 bytes, less the link
    // and OOB headers the remote puts in front of its distributor's frame.
    EXPECT_EQ(m_link->GetIpEnd().PayloadSize(), 428u);
    EXPECT_TRUE(m_link->GetIpEnd().Chopped());
    Run(10000);
    ASSERT_EQ(RemoteState(), "Established") << m_log.m_text;

    const Bytes prefix = {0x00, 0x01, 0x08, 0x00};
    // From 10.77.0.2: identification 0x1234, TTL 63, identifier 0xBEEF,
    // sequence 1, data "hub!".
    const Bytes request = {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00, 0x3F, 0x01, 0x15,
                           0x0C, 0x0A, 0x4D, 0x00, 0x02, 0x0A, 0x4E, 0x00, 0x01, 0x08, 0x00,
                           0x6E, 0x78, 0xBE, 0xEF, 0x00, 0x01, 0x68, 0x75, 0x62, 0x21};
    const Bytes reply = {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00, 0x40, 0x01, 0x14,
                         0x0C, 0x0A, 0x4E, 0x00, 0x01, 0x0A, 0x4D, 0x00, 0x02, 0x00, 0x00,
                         0x76, 0x78, 0xBE, 0xEF, 0x00, 0x01, 0x68, 0x75, 0x62, 0x21};
    m_upper.m_waiting.push_back(Testing::Cat({{0x00, 0xC0, 0x00, 0x24}, prefix, request, {0, 0}}));
    m_upper.m_received.clear();
    Run(1000);
    EXPECT_EQ(m_upper.m_received, std::vector<Bytes>{Testing::Cat({prefix, reply})});
    EXPECT_EQ(m_link->GetEchoResponder()->Count(HubEchoResponder::kReplies), 1u);

    // A packet for another address gets nothing back.
    Bytes elsewhere = request;
    elsewhere[19] = 0x09;
    elsewhere[11] = 0x04;  // the header checksum, 8 less
    m_upper.m_waiting.push_back(Testing::Cat({{0x00, 0xC0, 0x00, 0x24}, prefix, elsewhere}));
    m_upper.m_received.clear();
    Run(1000);
    EXPECT_TRUE(m_upper.m_received.empty());
    EXPECT_EQ(m_link->GetEchoResponder()->Count(HubEchoResponder::kDropNotOurs), 1u);
}

// As in the remote's stack, its features-exchange answers go down as whole
// messages that its oobc layer cuts into segments: the hub's end gets them
// back whole, and the session opens.
TEST_F(SimHubLinkTest, TheRemotesSegmentedFeaturesAnswersAreReassembledAtTheHub) {
    oobc remote_oobc(&m_timers);
    ASSERT_TRUE(remote_oobc.Reload(nullptr, 0));
    remote_oobc.SetHdlcAddress(kHdlc);
    m_remote_dfoe->SetLower(&remote_oobc);
    remote_oobc.SetLower(&m_air);
    Start();
    Run(10000);
    EXPECT_GT(m_air.m_segments, 0u);
    EXPECT_EQ(RemoteState(), "Established") << m_log.m_text;
    EXPECT_STREQ(m_link->SessionState(), "Established");
    m_remote_dfoe->SetLower(&m_air);
}

// A requester's message larger than a slot comes as oobc segments behind
// the segment header; put back together it is the NMS proxy's (its header
// heads it): the hub's log names its class and size, and the session's end
// never sees it.
TEST_F(SimHubLinkTest, AReassembledManagementMessageIsNamedByClassAndSize) {
    Start();
    // The length prefix (34), the NMS proxy header, then 28 bytes of
    // ServiceLevelStatsMsg (version 0, type 125) in two SAR segments of queue
    // id 2: 0x0800 the first, 0x0803 the last.
    const Bytes first = {0x80, 0x42, 0x7F, 0xE0, 0x00, 0x00, 0x08, 0x00, 0x00, 0x22,
                         0x80, 0x42, 0x7F, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7D,
                         0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    const Bytes last = {0x80, 0x42, 0x7F, 0xE0, 0x00, 0x00, 0x08, 0x03, 0x00, 0x00, 0x00, 0x01,
                        0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (const Bytes& segment : {first, last}) {
        const Bytes burst = Burst(segment);
        m_hub->HearFrame(Sim::Hub::kBurst, burst.data(), burst.size());
    }
    EXPECT_TRUE(
        m_log.Has(" oobc from DID 12648430: ServiceLevelStatsMsg of 28 bytes reassembled\n"))
        << m_log.m_text;
    EXPECT_EQ(m_link->Reassembled(), 1u);
    EXPECT_EQ(m_link->Delivered(), 0u);
    EXPECT_STREQ(m_link->SessionState(), "Opening");

    // A type no class has is named by its number; past the bound only a
    // count is kept.
    for (uint32_t i = 1; i <= SimHubLink::kReassembledLogLimit + 1; ++i) {
        const uint8_t sar = static_cast<uint8_t>((i % 8) << 7 | 1);
        const Bytes alone = {0x80, 0x42, 0x7F, 0xE0, 0x00, 0x00, 0x08, sar,  0x00, 0x0A,
                             0x80, 0x42, 0x7F, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x12, 0x67};
        const Bytes burst = Burst(alone);
        m_hub->HearFrame(Sim::Hub::kBurst, burst.data(), burst.size());
    }
    EXPECT_EQ(m_link->Reassembled(), SimHubLink::kReassembledLogLimit + 2);
    EXPECT_EQ(m_log.Count(" oobc from DID 12648430: type 4711 of 4 bytes reassembled\n"),
              SimHubLink::kReassembledLogLimit - 1);
    EXPECT_EQ(m_log.Count(" 1000 reassembled messages named, the rest only counted\n"), 1u);
}

// The hub's map holds the spoofing features. When both ends run the features
// exchange, the log names each one as the remote's answer left it: on for a
// remote that has it, off for one that does not; with the exchange of
// options only, no such line.
struct FeaturesCase {
    bool m_remote_features;
    bool m_exchange;
    const char* m_line;
};

std::string CaseName(const FeaturesCase& c) {
    return std::string(c.m_remote_features ? "Remote" : "Bare") +
           (c.m_exchange ? "Exchanging" : "OptionsOnly");
}
// Names the case in test listings, which would otherwise print its bytes.
void PrintTo(const FeaturesCase& c, std::ostream* out) { *out << CaseName(c); }

class SimHubLinkFeaturesTest : public SimHubLinkTest,
                               public ::testing::WithParamInterface<FeaturesCase> {};

TEST_P(SimHubLinkFeaturesTest, TheFeaturesExchangeIsLoggedWithTheRemotesAnswer) {
    const FeaturesCase& c = GetParam();
    if (c.m_remote_features) SpoofMgr::AddFeatures(FeaturesControllerClient::Instance());
    const std::string options =
        std::string(kDfoeOptions) + (c.m_exchange ? "dfoe_options_only = 0\n" : "");
    Start(options, options);
    ASSERT_NE(m_link->GetEnd().GetFeaturesRoot(), nullptr);
    EXPECT_EQ(m_link->GetEnd().GetFeaturesRoot()->Size(), 4u);
    Run(10000);
    ASSERT_TRUE(m_hub->InNetwork()) << m_log.m_text;
    if (c.m_line != nullptr) {
        EXPECT_EQ(m_log.Count(c.m_line), 1u) << m_log.m_text;
    } else {
        EXPECT_FALSE(m_log.Has("features exchanged")) << m_log.m_text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SimHubLinkFeaturesTest,
    ::testing::Values(
        FeaturesCase{true, true,
                     " dfoe: features exchanged: 1/1/1 on, 1/2/1 on, 1/3/3 on, 7/4/38 on\n"},
        FeaturesCase{false, true,
                     " dfoe: features exchanged: 1/1/1 off, 1/2/1 off, 1/3/3 off, 7/4/38 off\n"},
        FeaturesCase{true, false, nullptr}),
    [](const ::testing::TestParamInfo<FeaturesCase>& info) { return CaseName(info.param); });

TEST_F(SimHubLinkTest, TheHubsReacquisitionIsTheEndsLoss) {
    Start();
    Run(2000);
    ASSERT_TRUE(m_hub->InNetwork());
    m_answering = false;
    m_hub->Reacquire();
    EXPECT_TRUE(m_log.Has(" link end: remote out of the network\n")) << m_log.m_text;
    // A hub not in the network that is told to reacquire again says nothing.
    m_hub->Reacquire();
    EXPECT_EQ(m_log.Count("link end: remote out of the network"), 1u);
}

// The hub network's multicast stream goes out once a period, in or out of the
// network, one datagram a source, each a UD frame to the multicast address
// with the VLAN form the hub file gives (the stack prefix by default).
TEST_F(SimHubLinkTest, TheMulticastStreamGoesOutOnTheMulticastAddressEveryPeriod) {
    m_settings.m_multicast_group = IpAddr(0xEF010203);
    m_settings.m_multicast_sources = {IpAddr(0x0A4E0009), IpAddr(0xC0A84D32)};
    m_answering = false;
    Start();
    EXPECT_TRUE(
        m_log.Has(" ip end: multicast to 239.1.2.3 from 10.78.0.9, 192.168.77.50 every 1000 ms\n"))
        << m_log.m_text;
    Run(500);
    // 10.78.0.9 to 239.1.2.3, id 1, TTL 16, UDP 5004 to 5004 without a
    // checksum, "hub multicast 1".
    const Bytes first = {0xFF, 0xFD, 0xC1, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x45,
                         0x00, 0x00, 0x2B, 0x00, 0x01, 0x00, 0x00, 0x10, 0x11, 0xAF, 0x66,
                         0x0A, 0x4E, 0x00, 0x09, 0xEF, 0x01, 0x02, 0x03, 0x13, 0x8C, 0x13,
                         0x8C, 0x00, 0x17, 0x00, 0x00, 'h',  'u',  'b',  ' ',  'm',  'u',
                         'l',  't',  'i',  'c',  'a',  's',  't',  ' ',  '1'};
    Bytes second = first;
    second[20] = 0xAB;
    second[21] = 0xE2;
    second[22] = 0xC0;
    second[23] = 0xA8;
    second[24] = 0x4D;
    second[25] = 0x32;
    ASSERT_EQ(m_multicast, (std::vector<Bytes>{first, second}));
    EXPECT_EQ(m_link->MulticastSent(), 2u);
    EXPECT_EQ(m_link->GetIpEnd().Count(HubIpEnd::kMulticastDown), 2u);
    Run(1000);
    ASSERT_EQ(m_multicast.size(), 4u);
    EXPECT_EQ(m_multicast[3].back(), '2');
    EXPECT_FALSE(m_hub->InNetwork());
    // With the outbound off nothing goes, and nothing is counted as sent.
    m_hub->SetOutbound(false);
    Run(1000);
    EXPECT_EQ(m_multicast.size(), 4u);
    EXPECT_EQ(m_link->MulticastSent(), 4u);
}

TEST_F(SimHubLinkTest, WithoutHubOptionsTheEndStillRunsOnItsDefaults) {
    ASSERT_GE(m_rx_fd, 0);
    m_hub = std::make_unique<Sim::Hub>(&m_timers, m_settings, &m_log, &m_module);
    std::string error;
    ASSERT_TRUE(m_hub->Start(&error)) << error;
    m_link = std::make_unique<SimHubLink>(&m_timers, m_hub.get(), nullptr, nullptr);
    EXPECT_NE(m_link->GetEnd().GetDfoe(), nullptr);
    // Without a hub network address nothing answers what the IP end hears.
    EXPECT_EQ(m_link->GetEchoResponder(), nullptr);
    EXPECT_NE(m_link->GetEnd().GetEncController(), nullptr);
    // A frame too short for a link header is left alone; one from the remote
    // reaches the end.
    const Bytes short_burst = Burst({0x80, 0x42, 0x00, 0x00, 0x00});
    m_hub->HearFrame(Sim::Hub::kBurst, short_burst.data(), short_burst.size());
    EXPECT_EQ(m_link->FramesIn(), 0u);
    const Bytes sabme = Burst({0x80, 0x42, 0xF6, 0x00, 0x00, 0x00});
    m_hub->HearFrame(Sim::Hub::kBurst, sabme.data(), sabme.size());
    EXPECT_EQ(m_link->FramesIn(), 1u);
    // Gone, the end takes its listeners back: the hub runs on alone.
    m_link.reset();
    m_hub->HearFrame(Sim::Hub::kBurst, sabme.data(), sabme.size());
    Run(300);
    m_hub->Reacquire();
}

}  // namespace
}  // namespace Morvane
