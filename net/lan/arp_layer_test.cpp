#include "net/lan/arp_layer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"

namespace {

using Morvane::ARP::Layer;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::TestTimerManager;

const uint8_t kOwnMac[6] = {0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
const uint8_t kHostMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr IpAddr kHost5(0x0A050009u);  // 10.5.0.9, a host on VLAN 5

// The MAC layer below: keeps what it is handed, or refuses it.
struct Lower : Morvane::Testing::RecordingProtocol {
    Lower() : RecordingProtocol("MAC-Layer", kDown) {}
};

MssgBuf* Make(const Bytes& bytes, uint32_t headroom = 128) {
    return Morvane::Testing::BufferOf(bytes, headroom);
}

Bytes DestinationMac(const MssgBuf* buffer) {
    return Bytes(buffer->m_next_hop_mac, buffer->m_next_hop_mac + 6);
}

// A stack-form IPv4 packet on a VLAN with its next hop set, as the
// precedence layer hands it down; the last byte tells packets apart.
MssgBuf* Packet(uint16_t vlan_id, IpAddr next_hop, uint8_t mark, uint32_t headroom = 128) {
    MssgBuf* buffer = Make({static_cast<uint8_t>(vlan_id >> 8), static_cast<uint8_t>(vlan_id), 0x08,
                            0x00, 0x45, 0x00, 0x00, 0x14, mark},
                           headroom);
    if (buffer != nullptr) buffer->m_next_hop = next_hop;
    return buffer;
}

// The layer started over a recording lower, VLAN 1 at 192.168.77.1 and
// VLAN 5 at 10.5.0.1.
struct Fixture {
    explicit Fixture(const char* options = "[ARP]\n") : layer(&vlans) {
        vlans.SetAddress(1, IpAddr(0xC0A84D01u));
        vlans.SetAddress(5, IpAddr(0x0A050001u));
        layer.SetLower(&lower);
        layer.SetTimerManager(&timers);
        EXPECT_TRUE(opts.Parse(options, false));
        EXPECT_TRUE(layer.Start(opts.FindGroup("ARP"), kOwnMac));
    }
    uint32_t Stat(const char* name) { return layer.Stats().GetUInt(name); }
    void Tick() { layer.OnTimeout(0); }

    TestTimerManager timers;
    Options opts;
    Morvane::Config::VLANInterface vlans;
    Lower lower;
    Layer layer;
};

// RFC 826 request as the layer must build it for 10.5.0.9 on VLAN 5.
const Bytes kRequestFor5 = {
    0x00, 0x05, 0x08, 0x06,              // VLAN word, EtherType ARP
    0x00, 0x01, 0x08, 0x00, 0x06, 0x04,  // Ethernet, IPv4, lengths 6 and 4
    0x00, 0x01,                          // request
    0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC,  // sender MAC: ours
    0x0A, 0x05, 0x00, 0x01,              // sender IP: ours on VLAN 5
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // target MAC: unknown
    0x0A, 0x05, 0x00, 0x09,              // target IP
};

// The host's reply to it.
const Bytes kReplyFrom5 = {
    0x00, 0x05, 0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00,
    0x02, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x0A, 0x05, 0x00, 0x09,  // sender: the host
    0x02, 0x00, 0x00, 0xAA, 0xBB, 0xCC, 0x0A, 0x05, 0x00, 0x01,        // target: us
};

TEST(ArpLayer, StartMakesTheCacheOnceAndAgesEverySecond) {
    Fixture f;
    Morvane::ARP::Table* table = f.layer.GetTable();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(f.layer.IsActive());
    EXPECT_EQ(f.layer.m_interval, 1000u);
    EXPECT_EQ(f.layer.OwnMac(), kOwnMac);
    EXPECT_EQ(f.layer.Params().GetInt("query"), 1);
    EXPECT_EQ(f.layer.Params().GetInt("reply"), 0);

    Options reply;
    ASSERT_TRUE(reply.Parse("[ARP]\nreply = 1\n", false));
    EXPECT_TRUE(f.layer.Start(reply.FindGroup("ARP"), kOwnMac));
    EXPECT_EQ(f.layer.GetTable(), table);
    EXPECT_EQ(f.layer.Params().GetInt("reply"), 1);

    // Without a timer manager the ageing cannot start.
    Layer alone(nullptr);
    EXPECT_FALSE(alone.Start(nullptr, kOwnMac));
    EXPECT_NE(alone.GetTable(), nullptr);
}

// An unknown next hop on VLAN 5: the packets wait with their next hop in
// front, one request goes out, the reply sends them on in order with the
// learned MAC and the prefix gone.
TEST(ArpLayer, QueuedPacketsGoOutWhenTheReplyComes) {
    Fixture f;
    EXPECT_TRUE(f.layer.PushDown(Packet(5, kHost5, 1)));
    EXPECT_TRUE(f.layer.PushDown(Packet(5, kHost5, 2)));
    // Another VLAN's host of the same address waits apart.
    EXPECT_TRUE(f.layer.PushDown(Packet(7, kHost5, 3)));
    ASSERT_EQ(f.layer.Pending().Count(), 3u);
    const MssgBuf* first = f.layer.Pending().First();
    EXPECT_EQ(Bytes(first->Data(), first->Data() + 4), (Bytes{0x0A, 0x05, 0x00, 0x09}));
    EXPECT_EQ(first->m_vlan_id, 5u);

    ASSERT_EQ(f.lower.m_taken.size(), 2u);  // one request per VLAN
    EXPECT_EQ(DataOf(f.lower.m_taken[0]), kRequestFor5);
    EXPECT_EQ(DestinationMac(f.lower.m_taken[0]), kBroadcastMac);
    EXPECT_STREQ(f.lower.m_taken[0]->m_owner, "arp");
    EXPECT_EQ(f.Stat("queries"), 2u);
    EXPECT_EQ(f.Stat("tx_vlan"), 3u);

    MssgBuf* reply = Make(kReplyFrom5);
    EXPECT_FALSE(f.layer.PushUp(reply));  // learned; the frame stays the caller's
    MssgBuf::Release(reply, "test");
    EXPECT_EQ(f.Stat("rx_vlan"), 1u);
    ASSERT_EQ(f.lower.m_taken.size(), 4u);
    for (int i = 0; i < 2; ++i) {
        const MssgBuf* sent = f.lower.m_taken[2 + i];
        EXPECT_EQ(DataOf(sent), (Bytes{0x00, 0x05, 0x08, 0x00, 0x45, 0x00, 0x00, 0x14,
                                       static_cast<uint8_t>(1 + i)}));
        EXPECT_EQ(DestinationMac(sent), Bytes(kHostMac, kHostMac + 6));
    }
    EXPECT_EQ(f.layer.Pending().Count(), 1u);

    // Resolved now: the next packet goes straight down.
    EXPECT_TRUE(f.layer.PushDown(Packet(5, kHost5, 4)));
    ASSERT_EQ(f.lower.m_taken.size(), 5u);
    EXPECT_EQ(DestinationMac(f.lower.m_taken[4]), Bytes(kHostMac, kHostMac + 6));
    EXPECT_EQ(f.Stat("queries"), 2u);
}

TEST(ArpLayer, WithoutAReplyTheWaitingPacketIsDroppedAtTheThirdTick) {
    Fixture f;
    MssgBuf* packet = Packet(5, kHost5, 1);
    EXPECT_TRUE(f.layer.PushDown(packet));
    f.Tick();
    f.Tick();
    EXPECT_EQ(f.layer.Pending().Count(), 1u);
    EXPECT_EQ(packet->m_free, 0);
    f.Tick();
    EXPECT_EQ(f.layer.Pending().Count(), 0u);
    EXPECT_EQ(packet->m_free, 1);
    EXPECT_STREQ(packet->m_releaser, "arp");
    EXPECT_EQ(f.Stat("queries"), 1u);  // the one request of the miss
    // The entry went with it: the next packet asks afresh.
    EXPECT_TRUE(f.layer.PushDown(Packet(5, kHost5, 2)));
    EXPECT_EQ(f.Stat("queries"), 2u);
}

TEST(ArpLayer, BroadcastAndMulticastNextHopsNeedNoLookup) {
    struct Case {
        uint32_t next_hop;
        Bytes mac;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, kBroadcastMac},
        {0xEF010203u, {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}},  // 239.1.2.3
        {0xE0000001u, {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}},  // 224.0.0.1
        {0xEFFF0203u, {0x01, 0x00, 0x5E, 0x7F, 0x02, 0x03}},  // the 24th bit is not mapped
        {0xE0800A0Bu, {0x01, 0x00, 0x5E, 0x00, 0x0A, 0x0B}},
    };
    Fixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(IpAddr(c.next_hop).ToString().c_str());
        f.lower.m_taken.clear();
        MssgBuf* packet = Packet(1, IpAddr(c.next_hop), 9);
        EXPECT_TRUE(f.layer.PushDown(packet));
        ASSERT_EQ(f.lower.m_taken.size(), 1u);
        EXPECT_EQ(f.lower.m_taken[0], packet);
        EXPECT_EQ(DestinationMac(packet), c.mac);
        MssgBuf::Release(packet, "test");
    }
    f.lower.m_taken.clear();
    EXPECT_EQ(f.Stat("queries"), 0u);
    EXPECT_EQ(f.Stat("tx_norm"), 5u);
}

// With "query" 0 an unknown next hop goes to the broadcast MAC; VLAN 1 then
// asks nothing, other VLANs still ask.
TEST(ArpLayer, QueryOffSendsUnresolvedTrafficToBroadcast) {
    Fixture f("[ARP]\nquery = 0\n");
    MssgBuf* packet = Packet(1, IpAddr(0xC0A84D63u), 1);
    EXPECT_TRUE(f.layer.PushDown(packet));
    ASSERT_EQ(f.lower.m_taken.size(), 1u);
    EXPECT_EQ(f.lower.m_taken[0], packet);
    EXPECT_EQ(DestinationMac(packet), kBroadcastMac);
    EXPECT_EQ(f.Stat("queries"), 0u);
    EXPECT_EQ(f.layer.Pending().Count(), 0u);

    EXPECT_TRUE(f.layer.PushDown(Packet(5, kHost5, 2)));
    ASSERT_EQ(f.lower.m_taken.size(), 3u);
    EXPECT_EQ(DataOf(f.lower.m_taken[1]), kRequestFor5);
    EXPECT_EQ(DestinationMac(f.lower.m_taken[2]), kBroadcastMac);
}

TEST(ArpLayer, AFullQueueOrMissingHeadroomReleasesThePacket) {
    Fixture f;
    for (uint32_t i = 0; i < Layer::kPendingLimit; ++i) {
        ASSERT_TRUE(f.layer.PushDown(Packet(5, kHost5, static_cast<uint8_t>(i))));
    }
    MssgBuf* extra = Packet(5, kHost5, 0xEE);
    EXPECT_TRUE(f.layer.PushDown(extra));
    EXPECT_EQ(extra->m_free, 1);
    EXPECT_STREQ(extra->m_releaser, "arp");
    EXPECT_EQ(f.layer.Pending().Count(), Layer::kPendingLimit);
    EXPECT_EQ(f.Stat("queries"), 1u);

    Fixture g;
    MssgBuf* tight = Packet(5, kHost5, 1, 3);
    EXPECT_TRUE(g.layer.PushDown(tight));
    EXPECT_EQ(tight->m_free, 1);
    EXPECT_STREQ(tight->m_releaser, "arp");
    EXPECT_EQ(g.layer.Pending().Count(), 0u);
}

TEST(ArpLayer, WhatTheLowerRefusesIsReleasedAsArp) {
    Fixture f;
    f.lower.m_refuse = true;
    EXPECT_TRUE(f.layer.PushDown(Packet(5, kHost5, 1)));  // waits; the request is refused
    ASSERT_EQ(f.lower.m_refused.size(), 1u);
    EXPECT_EQ(f.lower.m_refused[0]->m_free, 1);
    EXPECT_STREQ(f.lower.m_refused[0]->m_releaser, "arp");

    MssgBuf* reply = Make(kReplyFrom5);
    EXPECT_FALSE(f.layer.PushUp(reply));
    MssgBuf::Release(reply, "test");
    ASSERT_EQ(f.lower.m_refused.size(), 2u);
    EXPECT_EQ(f.lower.m_refused[1]->m_free, 1);
    EXPECT_STREQ(f.lower.m_refused[1]->m_releaser, "arp");
    EXPECT_EQ(f.layer.Pending().Count(), 0u);

    MssgBuf* broadcast = Packet(1, IpAddr(0xFFFFFFFFu), 2);
    EXPECT_TRUE(f.layer.PushDown(broadcast));
    EXPECT_EQ(broadcast->m_free, 1);
}

TEST(ArpLayer, DestructionReleasesTheWaitingPackets) {
    MssgBuf* packet = nullptr;
    {
        Fixture f;
        packet = Packet(5, kHost5, 1);
        EXPECT_TRUE(f.layer.PushDown(packet));
        EXPECT_EQ(packet->m_free, 0);
    }
    EXPECT_EQ(packet->m_free, 1);
    EXPECT_STREQ(packet->m_releaser, "arp");
}

std::string Console(Layer& layer, RecordingWritable& session, std::vector<const char*> words);

// A request from 192.168.77.20 (00:11:22:33:44:55) on a VLAN for a target.
Bytes RequestFrame(uint16_t vlan_id, uint32_t target) {
    return {static_cast<uint8_t>(vlan_id >> 8),
            static_cast<uint8_t>(vlan_id),
            0x08,
            0x06,
            0x00,
            0x01,
            0x08,
            0x00,
            0x06,
            0x04,
            0x00,
            0x01,
            0x00,
            0x11,
            0x22,
            0x33,
            0x44,
            0x55,
            0xC0,
            0xA8,
            0x4D,
            0x14,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            0x00,
            static_cast<uint8_t>(target >> 24),
            static_cast<uint8_t>(target >> 16),
            static_cast<uint8_t>(target >> 8),
            static_cast<uint8_t>(target)};
}

// A request on VLAN 1 from a sender whose MAC is 02:00 and its address, for
// 192.168.77.99, which is not ours.
Bytes RequestFrom(uint32_t sender) {
    const auto b = [sender](int shift) { return static_cast<uint8_t>(sender >> shift); };
    return {0x00,  0x01,  0x08,  0x06,                           // VLAN 1, ARP
            0x00,  0x01,  0x08,  0x00,  0x06, 0x04, 0x00, 0x01,  // Ethernet/IPv4 request
            0x02,  0x00,  b(24), b(16), b(8), b(0),              // sender MAC
            b(24), b(16), b(8),  b(0),                           // sender IP
            0x00,  0x00,  0x00,  0x00,  0x00, 0x00,              // target MAC
            0xC0,  0xA8,  0x4D,  0x63};                          // target IP
}

// One host sending requests from 100000 addresses fills the cache to its
// bound and no further: the packet waiting for a host it pushed out is
// dropped, the full cache is traced once in that second, a host heard after
// the flood is resolved, and the console's texts keep their form.
TEST(ArpLayer, AFloodOfSendersLeavesTheCacheAtItsBound) {
    Fixture f;
    MssgBuf* waiting = Packet(5, kHost5, 1);
    EXPECT_TRUE(f.layer.PushDown(waiting));
    ASSERT_EQ(f.lower.m_taken.size(), 1u);  // its request

    constexpr uint32_t kFlood = 100000;
    Morvane::Testing::TraceCapture capture;
    for (uint32_t i = 0; i < kFlood; ++i) {
        MssgBuf* frame = Make(RequestFrom(0x0A800000u + i));  // 10.128.0.0 on
        ASSERT_NE(frame, nullptr);
        ASSERT_FALSE(f.layer.PushUp(frame));
        MssgBuf::Release(frame, "test");
        // The first replacement takes the waiting host's place; the pool
        // hands its packet's buffer out again soon after.
        if (i == Morvane::ARP::Cache::kMaxEntries - 1) {
            EXPECT_EQ(f.layer.Pending().Count(), 0u);
            EXPECT_EQ(waiting->m_free, 1);
            EXPECT_STREQ(waiting->m_releaser, "arp");
        }
    }
    auto* cache = dynamic_cast<Morvane::ARP::Cache*>(f.layer.GetTable());
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->Count(), Morvane::ARP::Cache::kMaxEntries);
    EXPECT_EQ(cache->CountForTest(), Morvane::ARP::Cache::kMaxEntries);
    EXPECT_EQ(cache->Replaced(), kFlood - (Morvane::ARP::Cache::kMaxEntries - 1));
    EXPECT_EQ(capture.texts(0),
              (std::vector<std::string>{
                  "ARP::Cache full (4096 entries): 10.5.0.9 on VLAN 5 replaced, 1 so far\n"}));
    EXPECT_EQ(f.lower.m_taken.size(), 1u);  // nothing asked or answered meanwhile

    MssgBuf* reply = Make(kReplyFrom5);
    EXPECT_FALSE(f.layer.PushUp(reply));
    MssgBuf::Release(reply, "test");
    EXPECT_TRUE(f.layer.PushDown(Packet(5, kHost5, 2)));
    ASSERT_EQ(f.lower.m_taken.size(), 2u);
    EXPECT_EQ(DestinationMac(f.lower.m_taken[1]), Bytes(kHostMac, kHostMac + 6));

    RecordingWritable session;
    EXPECT_EQ(
        Console(f.layer, session, {"stats"}),
        "queries = 1\nreplies = 0\nrx_norm = 100000\nrx_vlan = 1\ntx_norm = 0\ntx_vlan = 2\n");
    const std::string table = Console(f.layer, session, {"table"});
    const std::string head = "VLAN MAC-Address       IP-Address      [TTL]\r\n";
    ASSERT_EQ(table.compare(0, head.size(), head), 0);
    EXPECT_NE(table.find("   5 00:11:22:33:44:55 10.5.0.9        [ 60] (+)\r\n"),
              std::string::npos);
    // The newest of the flood: 10.128.0.0 + 99999.
    EXPECT_NE(table.find("   1 02:00:0a:81:86:9f 10.129.134.159  [ 60] (-)\r\n"),
              std::string::npos);
    size_t lines = 0;
    for (char c : table) lines += c == '\n';
    EXPECT_EQ(lines, 1 + Morvane::ARP::Cache::kMaxEntries);
}

struct AnswerCase {
    const char* name;
    const char* options;
    uint16_t vlan_id;
    uint32_t own;
    bool answered;
    std::vector<std::string> traces;
};

class ArpAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Requests for our own address: on VLAN 1 only with "reply" set, elsewhere
// always; the requester is learned in every case.
TEST_P(ArpAnswer, AnswersTheOwnAddressAsReplySays) {
    const AnswerCase& t = GetParam();
    Fixture f(t.options);
    RecordingWritable trace;
    f.layer.DebugChannel().AddMember(9, &trace);

    MssgBuf* frame = Make(RequestFrame(t.vlan_id, t.own));
    const bool taken = f.layer.PushUp(frame);
    EXPECT_EQ(taken, t.answered);
    std::string expected;
    for (const std::string& line : t.traces) expected += line;
    EXPECT_EQ(trace.m_text, expected);
    if (t.answered) {
        ASSERT_EQ(f.lower.m_taken.size(), 1u);
        EXPECT_EQ(f.lower.m_taken[0], frame);
        const uint8_t own[4] = {static_cast<uint8_t>(t.own >> 24),
                                static_cast<uint8_t>(t.own >> 16), static_cast<uint8_t>(t.own >> 8),
                                static_cast<uint8_t>(t.own)};
        const Bytes reply = {
            static_cast<uint8_t>(t.vlan_id >> 8),
            static_cast<uint8_t>(t.vlan_id),
            0x08,
            0x06,
            0x00,
            0x01,
            0x08,
            0x00,
            0x06,
            0x04,
            0x00,
            0x02,  // reply
            0x02,
            0x00,
            0x00,
            0xAA,
            0xBB,
            0xCC,
            own[0],
            own[1],
            own[2],
            own[3],  // us
            0x00,
            0x11,
            0x22,
            0x33,
            0x44,
            0x55,
            0xC0,
            0xA8,
            0x4D,
            0x14,  // the requester
        };
        EXPECT_EQ(DataOf(frame), reply);
        EXPECT_EQ(DestinationMac(frame), Bytes(kHostMac, kHostMac + 6));
        EXPECT_EQ(f.Stat("replies"), 1u);
    } else {
        EXPECT_TRUE(f.lower.m_taken.empty());
        EXPECT_EQ(f.Stat("replies"), 0u);
        MssgBuf::Release(frame, "test");
    }
    // Learned at 60 seconds, so our packets to it need no request.
    EXPECT_NE(f.layer.Lookup(t.vlan_id, IpAddr(0xC0A84D14u)), nullptr);
    EXPECT_EQ(f.Stat("queries"), 0u);
}

const std::string kFrom = "Received ARP Request from 192.168.77.20 to ";
const std::string kMine = "ARP request for my address!!!\n";
const std::string kKernel = "Not responding since Kernel would respond for Admin VLAN!!!\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ArpAnswer,
    ::testing::Values(
        AnswerCase{"Vlan1ReplyOff",
                   "[ARP]\n",
                   1,
                   0xC0A84D01u,
                   false,
                   {kFrom + "192.168.77.1\n", kMine, kKernel}},
        AnswerCase{"Vlan1ReplyOn",
                   "[ARP]\nreply = 1\n",
                   1,
                   0xC0A84D01u,
                   true,
                   {kFrom + "192.168.77.1\n", kMine}},
        AnswerCase{"Vlan5ReplyOff", "[ARP]\n", 5, 0x0A050001u, true, {kFrom + "10.5.0.1\n", kMine}},
        AnswerCase{"AnotherHostIsNotProxied",
                   "[ARP]\nreply = 1\n",
                   1,
                   0xC0A84D02u,
                   false,
                   {kFrom + "192.168.77.2\n"}},
        // A VLAN without an address answers nothing, not even 0.0.0.0.
        AnswerCase{
            "NoOwnAddress", "[ARP]\nreply = 1\n", 9, 0x00000000u, false, {kFrom + "0.0.0.0\n"}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// Only Ethernet/IPv4 bodies of lengths 6 and 4 and 28 bytes are read: a
// frame whose own length fields would place the addresses past its end is
// not taken and not touched.
TEST(ArpLayer, FramesOfAnotherFormAreNotTaken) {
    struct Case {
        const char* name;
        size_t at;  // the byte changed, or the length cut to
        int value;  // -1: cut
    };
    const Case cases[] = {
        {"hardware length 255", 8, 0xFF}, {"hardware length 0", 8, 0x00},
        {"protocol length 16", 9, 0x10},  {"hardware type 6", 5, 0x06},
        {"protocol IPv6", 6, 0x86},       {"27 body bytes", 31, -1},
        {"VLAN word only", 2, -1},        {"nothing", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f("[ARP]\nreply = 1\n");
        Bytes bytes = RequestFrame(1, 0xC0A84D01u);
        if (c.value < 0)
            bytes.resize(c.at);
        else
            bytes[c.at] = static_cast<uint8_t>(c.value);
        MssgBuf* frame = Make(bytes);
        ASSERT_NE(frame, nullptr);
        EXPECT_FALSE(f.layer.PushUp(frame));
        EXPECT_EQ(DataOf(frame), bytes);
        EXPECT_TRUE(f.lower.m_taken.empty());
        EXPECT_EQ(f.Stat("replies"), 0u);
        EXPECT_EQ(static_cast<Morvane::ARP::Cache*>(f.layer.GetTable())->CountForTest(), 0u);
        MssgBuf::Release(frame, "test");
    }
}

struct Vrrp {
    void OnRequest(Layer::VRRPReponse_t* answer, MssgBuf* buffer) {
        ++calls;
        EXPECT_EQ(answer->m_reply_ready, 0);
        EXPECT_EQ(answer->m_pass_on, 1);
        seen = buffer;
        answer->m_reply_ready = reply_ready;
        answer->m_pass_on = pass_on;
    }
    int calls = 0;
    MssgBuf* seen = nullptr;
    uint8_t reply_ready = 0;
    uint8_t pass_on = 1;
};

// The VRRP hook sees every request first: a reply it made goes down as it
// stands; a request it keeps for itself is not answered here.
TEST(ArpLayer, TheVrrpHookAnswersOrWithholdsRequests) {
    Fixture f("[ARP]\nreply = 1\n");
    Vrrp vrrp;
    f.layer.SetVrrpRequestHook(
        new MemberCallback2<Vrrp, Layer::VRRPReponse_t*, MssgBuf*>(&vrrp, &Vrrp::OnRequest));

    vrrp.reply_ready = 1;
    MssgBuf* frame = Make(RequestFrame(1, 0xC0A84DFEu));
    const Bytes before = DataOf(frame);
    EXPECT_TRUE(f.layer.PushUp(frame));
    EXPECT_EQ(vrrp.seen, frame);
    ASSERT_EQ(f.lower.m_taken.size(), 1u);
    EXPECT_EQ(DataOf(frame), before);  // the hook's frame, not rewritten here
    EXPECT_EQ(f.Stat("replies"), 1u);

    // Refused below: the answer is the lower's, the frame stays the caller's.
    f.lower.m_refuse = true;
    frame = Make(RequestFrame(1, 0xC0A84DFEu));
    EXPECT_FALSE(f.layer.PushUp(frame));
    MssgBuf::Release(frame, "test");
    f.lower.m_refuse = false;

    vrrp.reply_ready = 0;
    vrrp.pass_on = 0;
    frame = Make(RequestFrame(1, 0xC0A84D01u));  // even our own address
    EXPECT_FALSE(f.layer.PushUp(frame));
    MssgBuf::Release(frame, "test");
    EXPECT_EQ(f.lower.m_taken.size(), 1u);
    EXPECT_EQ(vrrp.calls, 3);

    // Replies do not reach the hook.
    frame = Make(kReplyFrom5);
    EXPECT_FALSE(f.layer.PushUp(frame));
    MssgBuf::Release(frame, "test");
    EXPECT_EQ(vrrp.calls, 3);

    f.layer.SetVrrpRequestHook(nullptr);
    frame = Make(RequestFrame(1, 0xC0A84D01u));
    EXPECT_TRUE(f.layer.PushUp(frame));
    EXPECT_EQ(vrrp.calls, 3);
}

std::string Console(Layer& layer, RecordingWritable& session, std::vector<const char*> words) {
    words.insert(words.begin(), "arp");
    Morvane::ARP::ArpCommand(&layer, &session, static_cast<int>(words.size()), words.data());
    return session.Take();
}

TEST(ArpConsole, TranscriptOfEveryWord) {
    Fixture f;
    RecordingWritable session;
    f.layer.Update(5, kHost5, kHostMac);
    ASSERT_NE(f.layer.Lookup(5, kHost5), nullptr);
    EXPECT_EQ(f.layer.Lookup(1, IpAddr(0xC0A84D0Au)), nullptr);  // waits: 192.168.77.10
    f.Tick();

    EXPECT_EQ(Console(f.layer, session, {"table"}),
              "VLAN MAC-Address       IP-Address      [TTL]\r\n"
              "   5 00:11:22:33:44:55 10.5.0.9        [ 59] (+)\r\n"
              "   1 ff:ff:ff:ff:ff:ff 192.168.77.10   [  2] (+)\r\n");
    EXPECT_EQ(Console(f.layer, session, {"stats"}),
              "queries = 1\nreplies = 0\nrx_norm = 0\nrx_vlan = 0\ntx_norm = 0\ntx_vlan = 0\n");
    EXPECT_EQ(Console(f.layer, session, {"params", "set", "reply", "1"}), "reply = 1\n");
    EXPECT_EQ(Console(f.layer, session, {"params", "show"}), "query = 1\nreply = 1\n");

    const std::string usage = "USAGE: arp {help|stats|params|table}\r\n";
    EXPECT_EQ(Console(f.layer, session, {}), usage);
    EXPECT_EQ(Console(f.layer, session, {"help"}), usage);
    EXPECT_EQ(Console(f.layer, session, {"flush"}), usage);

    EXPECT_EQ(Console(f.layer, session, {"debug", "on"}),
              "Enabling ARP Debug output (DebugLevel:3)\n");
    EXPECT_EQ(f.layer.DebugChannel().GetLevel(&session), 3);
    EXPECT_EQ(Console(f.layer, session, {"debug", "12"}),
              "Enabling ARP Debug output (DebugLevel:12)\n");
    EXPECT_EQ(f.layer.DebugChannel().GetLevel(&session), 12);
    EXPECT_EQ(Console(f.layer, session, {"debug", "loud"}), usage);
    EXPECT_EQ(Console(f.layer, session, {"debug", "off"}), "Quenching ARP Debug output\n");
    EXPECT_TRUE(f.layer.DebugChannel().IsEmpty());
    EXPECT_EQ(Console(f.layer, session, {"debug"}), "Enabling ARP Debug output (DebugLevel:3)\n");
    EXPECT_EQ(f.layer.DebugChannel().GetLevel(&session), 3);

    Layer unstarted(nullptr);
    EXPECT_EQ(Console(unstarted, session, {"table"}),
              "VLAN MAC-Address       IP-Address      [TTL]\r\n");
}

}  // namespace
