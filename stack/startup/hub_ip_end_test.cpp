// The hub's IP end with its echo responder: distributor frames written out by
// hand as the remote's chopper makes them, and a remote's real VLAN layer,
// chopper and receiving distributor on the other side of it.
#include "stack/startup/hub_ip_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/sat/vlan_layer.h"
#include "qos/distributor/chopper.h"
#include "qos/distributor/core.h"
#include "qos/distributor/packet_id_mgr.h"
#include "stack/startup/hub_echo_responder.h"

namespace Morvane {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::Cat;
using Testing::DataOf;
using Testing::Outstanding;
using Testing::RecordingProtocol;

constexpr IpAddr kHub{0x0A4E0001};  // 10.78.0.1

// An echo request (RFC 792) from 10.77.0.2 to 10.78.0.1: identification
// 0x1234, don't fragment, TTL 63, ICMP identifier 0xBEEF, sequence 1, data
// "hub!".
const Bytes kRequest = {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00, 0x3F, 0x01, 0x15,
                        0x0C, 0x0A, 0x4D, 0x00, 0x02, 0x0A, 0x4E, 0x00, 0x01, 0x08, 0x00,
                        0x6E, 0x78, 0xBE, 0xEF, 0x00, 0x01, 0x68, 0x75, 0x62, 0x21};
// Its reply: the addresses swapped, TTL 64, type 0, both checksums anew
// (0x150C - 0x0100 for the TTL, 0x6E78 + 0x0800 for the type).
const Bytes kReply = {0x45, 0x00, 0x00, 0x20, 0x12, 0x34, 0x40, 0x00, 0x40, 0x01, 0x14,
                      0x0C, 0x0A, 0x4E, 0x00, 0x01, 0x0A, 0x4D, 0x00, 0x02, 0x00, 0x00,
                      0x76, 0x78, 0xBE, 0xEF, 0x00, 0x01, 0x68, 0x75, 0x62, 0x21};
// The stack prefix of VLAN 1 and IPv4.
const Bytes kPrefix1 = {0x00, 0x01, 0x08, 0x00};

// What reaches the hub's link end, and what it answers.
class HubIpEndTest : public ::testing::Test {
  protected:
    HubIpEndTest() {
        m_outstanding = Outstanding();
        m_end = std::make_unique<HubIpEnd>([this](MssgBuf* frame) {
            m_sent.push_back(DataOf(frame));
            MssgBuf::Release(frame, "link end");
            return m_link_up;
        });
        m_echo = std::make_unique<HubEchoResponder>(
            kHub, [this](MssgBuf* packet, uint16_t vlan) { return m_end->Send(packet, vlan); });
        m_end->SetSink(m_echo.get());
    }
    ~HubIpEndTest() override {
        m_end.reset();
        m_echo.reset();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    void Reload(const char* vlan_group) {
        Options options;
        ASSERT_TRUE(options.Parse(vlan_group, false));
        ASSERT_TRUE(m_end->Reload(options.FindGroup("VLAN")));
    }
    void Receive(const Bytes& frame) { m_end->Receive(BufferOf(frame, 128)); }

    std::unique_ptr<HubIpEnd> m_end;
    std::unique_ptr<HubEchoResponder> m_echo;
    std::vector<Bytes> m_sent;
    bool m_link_up = true;
    uint32_t m_outstanding = 0;
};

TEST_F(HubIpEndTest, AWholePacketInItsSegmentIsAnsweredWholeBehindTheVlanWord) {
    // Long form, packet id 0, key 1, last, segment 0, 36 bytes, end marker.
    Receive(Cat({{0x01, 0xC0, 0x00, 0x24}, kPrefix1, kRequest, {0x00, 0x00}}));
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0], Cat({kPrefix1, kReply}));
    EXPECT_EQ(m_echo->Count(HubEchoResponder::kRequests), 1u);
    EXPECT_EQ(m_echo->Count(HubEchoResponder::kReplies), 1u);
    EXPECT_EQ(m_end->Count(HubIpEnd::kPacketsUp), 1u);
    EXPECT_EQ(m_end->Count(HubIpEnd::kPacketsDown), 1u);
    EXPECT_EQ(m_end->GetChopStats().GetUInt(QoS::Distributor::kRxNoChop), 1u);

    // Short form: the frame is the one segment, filled to its end.
    m_sent.clear();
    Receive(Cat({{0x00, 0x80}, kPrefix1, kRequest}));
    EXPECT_EQ(m_sent, std::vector<Bytes>{Cat({kPrefix1, kReply})});

    // Two packets in one frame are two replies, in order.
    m_sent.clear();
    Bytes second = kRequest;
    second[27] = 0x02;  // sequence 2
    IcmpSetChecksum(second.data());
    Receive(Cat({{0x00, 0xC0, 0x00, 0x24},
                 kPrefix1,
                 kRequest,
                 {0x00, 0xC0, 0x00, 0x24},
                 kPrefix1,
                 second,
                 {0x00, 0x00}}));
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[0], Cat({kPrefix1, kReply}));
    EXPECT_EQ(m_sent[1][4 + 27], 0x02);
    EXPECT_EQ(m_echo->Count(HubEchoResponder::kReplies), 4u);
}

// An SCPC remote's distributor passes each packet whole: the frame is the
// stack prefix and the packet, no segment header; one in the chopped form,
// or too short to hold a prefix, is no packet.
TEST_F(HubIpEndTest, AnUnchoppingRemotesFrameIsTheWholePacket) {
    m_end->SetChopped(false);
    Receive(Cat({kPrefix1, kRequest}));
    EXPECT_EQ(m_sent, std::vector<Bytes>{Cat({kPrefix1, kReply})});
    EXPECT_EQ(m_end->Count(HubIpEnd::kPacketsUp), 1u);
    EXPECT_EQ(m_end->GetChopStats().GetUInt(QoS::Distributor::kRxNoChop), 0u);
    m_sent.clear();
    Receive(Cat({{0x00, 0xC0, 0x00, 0x24}, kPrefix1, kRequest}));
    Receive({0x00, 0x01});
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ(m_end->Count(HubIpEnd::kDropNotIpv4), 2u);
    EXPECT_EQ(m_end->Count(HubIpEnd::kFramesIn), 3u);
}

TEST_F(HubIpEndTest, ChoppedSegmentsAreJoinedBeforeThePacketIsAnswered) {
    // Packet id 5, key 1: 16 bytes in segment 0, then the last 20 in segment 1.
    const Bytes whole = Cat({kPrefix1, kRequest});
    Receive(Cat({{0x0B, 0x40, 0x00, 0x10}, Bytes(whole.begin(), whole.begin() + 16)}));
    EXPECT_TRUE(m_sent.empty());
    Receive(Cat({{0x0B, 0xC1, 0x00, 0x14}, Bytes(whole.begin() + 16, whole.end()), {0x00, 0x00}}));
    EXPECT_EQ(m_sent, std::vector<Bytes>{Cat({kPrefix1, kReply})});
    EXPECT_EQ(
        m_end->GetAssembler().GetStats().GetUInt(QoS::Distributor::Assembler::kNumAssembleSucceed),
        1u);

    // A first half whose remote then falls silent is dropped once the
    // assembler's obsolete timeout has passed; a late second half alone is
    // no packet.
    m_sent.clear();
    Receive(Cat({{0x0B, 0x40, 0x00, 0x10}, Bytes(whole.begin(), whole.begin() + 16)}));
    m_end->Tick(119999);
    EXPECT_NE(m_end->GetAssembler().GetPacketAssembler(5)->m_max_segment_id, -1);
    m_end->Tick(1);
    EXPECT_EQ(m_end->GetAssembler().GetStats().GetUInt(QoS::Distributor::Assembler::kNumDropReset),
              1u);
    Receive(Cat({{0x0B, 0xC1, 0x00, 0x14}, Bytes(whole.begin() + 16, whole.end())}));
    EXPECT_TRUE(m_sent.empty());
    m_end->GetAssembler().ResetIncomplete();
}

// The VLAN field is undone and written back as the remote's VLAN layer is
// loaded: the bare packet of one VLAN, a 16-bit VLAN id, or the prefix.
TEST_F(HubIpEndTest, TheVlanFieldFollowsTheModeTheRemoteIsLoadedWith) {
    struct Case {
        const char* options;
        Bytes field;  // in front of the packet, both ways
    };
    const Case cases[] = {
        {"", kPrefix1},
        {"[VLAN]\nmode = 2\n", kPrefix1},
        {"[VLAN]\nmode = 1\n", {0x00, 0x14}},
        {"[VLAN]\nmode = 0\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Reload(c.options);
        m_sent.clear();
        const Bytes in = Cat({c.field, kRequest});
        Receive(Cat({{0x00, 0xC0, 0x00, static_cast<uint8_t>(in.size())}, in}));
        EXPECT_EQ(m_sent, std::vector<Bytes>{Cat({c.field, kReply})});
    }
    // A prefixed packet on VLAN 20 is answered on VLAN 20.
    Reload("");
    m_sent.clear();
    Receive(Cat({{0x00, 0xC0, 0x00, 0x24, 0x00, 0x14, 0x08, 0x00}, kRequest}));
    EXPECT_EQ(m_sent, std::vector<Bytes>{Cat({{0x00, 0x14, 0x08, 0x00}, kReply})});
}

TEST_F(HubIpEndTest, AnythingButAnEchoRequestToTheHubIsDroppedAndCounted) {
    using R = HubEchoResponder;
    // Both checksums right again, so only the change itself is wrong; the
    // ICMP one only where the bytes hold the datagram.
    auto fixed = [](Bytes packet) {
        Ipv4SetHeaderChecksum(packet.data());
        if ((packet[2] << 8 | packet[3]) <= static_cast<int>(packet.size()))
            IcmpSetChecksum(packet.data());
        return packet;
    };
    auto with = [](Bytes packet, size_t at, uint8_t value) {
        packet[at] = value;
        return packet;
    };
    struct Case {
        const char* what;
        Bytes packet;
        R::Stat stat;
    };
    const Case cases[] = {
        {"bad header checksum", with(kRequest, 11, 0x0D), R::kDropChecksum},
        {"bad ICMP checksum", with(kRequest, 31, 0x22), R::kDropChecksum},
        {"another destination", fixed(with(kRequest, 19, 0x02)), R::kDropNotOurs},
        {"an echo reply", fixed(with(kRequest, 20, 0x00)), R::kDropNotEcho},
        {"a timestamp request", fixed(with(kRequest, 20, 13)), R::kDropNotEcho},
        {"code 1", fixed(with(kRequest, 21, 0x01)), R::kDropNotEcho},
        {"UDP", fixed(with(kRequest, 9, 17)), R::kDropNotEcho},
        {"more fragments", fixed(with(kRequest, 6, 0x20)), R::kDropFragment},
        {"a later fragment", fixed(with(kRequest, 7, 0x01)), R::kDropFragment},
        {"total length past the data", fixed(with(kRequest, 3, 0x21)), R::kDropMalformed},
        {"total length inside the header", fixed(with(kRequest, 3, 0x10)), R::kDropMalformed},
        {"header length 16", fixed(with(kRequest, 0, 0x44)), R::kDropMalformed},
        {"ICMP header cut", Bytes(kRequest.begin(), kRequest.begin() + 24), R::kDropMalformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes packet = c.packet;
        if (packet.size() == 24) {
            packet[3] = 24;
            Ipv4SetHeaderChecksum(packet.data());
        }
        const uint32_t before = m_echo->Count(c.stat);
        Receive(
            Cat({{0x00, 0xC0, 0x00, static_cast<uint8_t>(packet.size() + 4)}, kPrefix1, packet}));
        EXPECT_EQ(m_echo->Count(c.stat), before + 1);
        EXPECT_TRUE(m_sent.empty());
    }
    EXPECT_EQ(m_echo->Count(R::kRequests), 0u);
    EXPECT_EQ(m_echo->Dropped(), sizeof cases / sizeof cases[0]);

    // Not IPv4 behind the prefix: the end drops it before the sink sees it.
    Receive(Cat({{0x00, 0xC0, 0x00, 0x24, 0x00, 0x01, 0x86, 0xDD}, kRequest}));
    Receive(Cat({{0x00, 0xC0, 0x00, 0x08}, kPrefix1, {0x45, 0x00, 0x00, 0x20}}));
    EXPECT_EQ(m_end->Count(HubIpEnd::kDropNotIpv4), 2u);
    EXPECT_EQ(m_echo->Dropped(), sizeof cases / sizeof cases[0]);
}

TEST_F(HubIpEndTest, BytesBehindTheDatagramAreNotAnsweredAndRefusalsAreCounted) {
    Receive(Cat({{0x00, 0xC0, 0x00, 0x27}, kPrefix1, kRequest, {0xAA, 0xBB, 0xCC}, {0x00, 0x00}}));
    EXPECT_EQ(m_sent, std::vector<Bytes>{Cat({kPrefix1, kReply})});

    // A link end that cannot take the reply: counted on both sides.
    m_link_up = false;
    Receive(Cat({{0x00, 0xC0, 0x00, 0x24}, kPrefix1, kRequest}));
    EXPECT_EQ(m_end->Count(HubIpEnd::kDropRefused), 1u);
    EXPECT_EQ(m_echo->Count(HubEchoResponder::kDropUnsent), 1u);

    // A packet without room for the prefix, and an end without a sink.
    MssgBuf* bare = BufferOf(kReply, 0);
    EXPECT_FALSE(m_end->Send(bare, 1));
    EXPECT_EQ(m_end->Count(HubIpEnd::kDropNoRoom), 1u);
    m_end->SetSink(nullptr);
    Receive(Cat({{0x00, 0xC0, 0x00, 0x24}, kPrefix1, kRequest}));
    EXPECT_EQ(m_end->Count(HubIpEnd::kDropNoSink), 1u);
}

// Multicast takes the VLAN layer's form too, but goes to its own send
// function, never to the link end; without one it is refused and released.
TEST_F(HubIpEndTest, MulticastGoesThroughTheVlanLayerToItsOwnSendFunction) {
    EXPECT_FALSE(m_end->SendMulticast(BufferOf(kReply, 128), 1));
    EXPECT_EQ(m_end->Count(HubIpEnd::kDropRefused), 1u);

    std::vector<Bytes> multicast;
    bool up = true;
    m_end->SetMulticastSend([&](MssgBuf* frame) {
        multicast.push_back(DataOf(frame));
        MssgBuf::Release(frame, "multicast");
        return up;
    });
    EXPECT_TRUE(m_end->SendMulticast(BufferOf(kReply, 128), 1));
    Reload("[VLAN]\nmode = 1\n");
    EXPECT_TRUE(m_end->SendMulticast(BufferOf(kReply, 128), 20));
    EXPECT_EQ(multicast,
              (std::vector<Bytes>{Cat({kPrefix1, kReply}), Cat({{0x00, 0x14}, kReply})}));
    EXPECT_TRUE(m_sent.empty());
    EXPECT_EQ(m_end->Count(HubIpEnd::kMulticastDown), 2u);
    EXPECT_EQ(m_end->Count(HubIpEnd::kPacketsDown), 0u);
    // A refusal of the multicast channel is counted as the link end's is,
    // and the unicast way is untouched by it.
    up = false;
    EXPECT_FALSE(m_end->SendMulticast(BufferOf(kReply, 128), 1));
    EXPECT_EQ(m_end->Count(HubIpEnd::kDropRefused), 2u);
    EXPECT_TRUE(m_end->Send(BufferOf(kReply, 128), 1));
    EXPECT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_end->Count(HubIpEnd::kPacketsDown), 1u);
}

// The remote's side: its VLAN layer and chopper make the frames; what the
// hub answers goes up through the remote's receiving distributor and VLAN
// layer as the remote's satellite column reads it.
class RemoteSide : public QoS::Distributor::ChopperOwner {
  public:
    static constexpr uint32_t kPayload = 40;

    RemoteSide()
        : m_chopper(0, this, m_ids.FindOrAdd(0), kPayload, 30),
          m_core(nullptr, QoS::Distributor::REMOTE_DISTRIBUTOR, 0, 0) {
        m_chopper.SetManager(&m_timers);
        m_core.Timer::Periodic::SetManager(&m_timers);
        Options none;
        m_core.Reload(&none, 0);
        m_vlan.SetLower(&m_below_vlan);
        m_vlan.SetUpper(&m_above_vlan);
        m_core.SetUpper(&m_vlan);
    }
    ~RemoteSide() override {
        m_core.SetUpper(nullptr);
        m_vlan.SetLower(nullptr);
        m_vlan.SetUpper(nullptr);
    }
    void OnChopperStateChange(QoS::Distributor::Chopper*) override {}
    uint32_t GetId() const override { return 0; }

    // The packet through the VLAN layer into the chopper; its frames.
    std::vector<MssgBuf*> Frames(const Bytes& stack_packet) {
        std::vector<MssgBuf*> frames;
        EXPECT_TRUE(m_vlan.PushDown(BufferOf(stack_packet, 128)));
        if (m_below_vlan.m_taken.size() != 1) return frames;
        MssgBuf* packet = m_below_vlan.m_taken[0];
        m_below_vlan.m_taken.clear();
        int id = 0;
        EXPECT_TRUE(m_chopper.CanAccept(packet, &id));
        EXPECT_TRUE(m_chopper.Push(packet, id));
        MssgBuf::Release(packet, "remote");
        while (MssgBuf* frame = m_chopper.GetFrame()) frames.push_back(frame);
        return frames;
    }

    Testing::TestTimerManager m_timers;
    QoS::Distributor::PacketIdMgr m_ids;
    QoS::Distributor::Chopper m_chopper;
    QoS::Distributor::Core m_core;
    VLAN::Layer m_vlan;
    RecordingProtocol m_below_vlan{"below vlan", RecordingProtocol::kDown};
    RecordingProtocol m_above_vlan{"above vlan", RecordingProtocol::kUp};
};

// An echo request of 88 data bytes, more than one frame of the remote's.
Bytes LongRequest() {
    Bytes request = kRequest;
    request.resize(20 + 8 + 88, 0x5A);
    request[3] = static_cast<uint8_t>(request.size());
    Ipv4SetHeaderChecksum(request.data());
    IcmpSetChecksum(request.data());
    return request;
}

TEST_F(HubIpEndTest, ARemotesChoppedRequestIsAnsweredAndItsReplyReadByTheRemote) {
    auto remote = std::make_unique<RemoteSide>();
    // 116 stack bytes: three 40-byte frames.
    const Bytes request = LongRequest();
    std::vector<MssgBuf*> frames = remote->Frames(Cat({kPrefix1, request}));
    ASSERT_GE(frames.size(), 3u);
    for (MssgBuf* frame : frames) {
        EXPECT_LE(frame->m_length, RemoteSide::kPayload);
        m_end->Receive(frame);
    }
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_end->GetChopStats().GetUInt(QoS::Distributor::kRxChopped), frames.size());

    // The remote's distributor passes the hub's frame up whole, and its VLAN
    // layer gives the stack form of the reply.
    EXPECT_TRUE(remote->m_core.PushUp(BufferOf(m_sent[0], 128)));
    ASSERT_EQ(remote->m_above_vlan.m_taken.size(), 1u);
    const Bytes got = remote->m_above_vlan.Only();
    ASSERT_EQ(got.size(), 4 + request.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), kPrefix1);
    EXPECT_EQ(Bytes(got.begin() + 4 + 12, got.begin() + 4 + 20),
              Bytes({0x0A, 0x4E, 0x00, 0x01, 0x0A, 0x4D, 0x00, 0x02}));
    EXPECT_EQ(got[4 + 8], 64);
    EXPECT_EQ(got[4 + 20], 0x00);
    EXPECT_TRUE(Ipv4VerifyHeaderChecksum(got.data() + 4));
    EXPECT_TRUE(Ipv4PayloadChecksumOk(got.data() + 4));
    EXPECT_EQ(Bytes(got.begin() + 4 + 24, got.end()), Bytes(request.begin() + 24, request.end()));
    remote->m_above_vlan.Clear();
    remote.reset();
}

// A TDMA burst has one length: behind a frame the burst's padding follows,
// zeros up to the burst's end. Cut back to the remote's payload size, it never
// joins the data of a full frame's short-form segment.
TEST_F(HubIpEndTest, TheBurstsPaddingBehindAFullFrameIsNotJoinedIntoThePacket) {
    auto remote = std::make_unique<RemoteSide>();
    const Bytes request = LongRequest();
    std::vector<MssgBuf*> frames = remote->Frames(Cat({kPrefix1, request}));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0]->m_length, RemoteSide::kPayload);
    m_end->SetPayloadSize(RemoteSide::kPayload);
    for (MssgBuf* frame : frames) {
        Bytes burst = DataOf(frame);
        MssgBuf::Release(frame, "remote");
        burst.resize(RemoteSide::kPayload + 2, 0x00);
        Receive(burst);
    }
    EXPECT_EQ(m_echo->Count(HubEchoResponder::kRequests), 1u);
    EXPECT_EQ(m_echo->Dropped(), 0u);
    ASSERT_EQ(m_sent.size(), 1u);
    remote.reset();
}

}  // namespace
}  // namespace Morvane
