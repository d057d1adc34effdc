// The satellite column's members that exist, wired with the column's
// neighbour pointers: MUX-IP, NAT, GRE, a stand-in for classifier, jitter and
// power management, the upper statistics layer, IPv4 with the real ICMP and
// L2TP handlers and recording stand-ins for TCP spoofing and the UDP session
// manager, a queue standing for the VLAN layer and the distributors, the lower
// statistics layer and a puller standing for the link layer.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/tick.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/records/ip_stats.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/config/vlan_interface.h"
#include "net/icmp/icmp_intercept.h"
#include "net/ipv4/ipv4_header.h"
#include "net/mux/mux.h"
#include "net/nat/nat_layer.h"
#include "net/nat/nat_test_flows.h"
#include "net/sat/gre_layer.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/l2tp_protocol.h"
#include "net/stats/stats_layer.h"

namespace {

using Morvane::GetGlobalIpStats;
using Morvane::GRELayer;
using Morvane::IpStats;
using Morvane::IPv4Protocol;
using Morvane::L2TPCompressionLayer;
using Morvane::StatsLayer;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using namespace Morvane::NatTestFlows;

constexpr IpAddr kPublic(0xC6336402u);   // 198.51.100.2, VLAN 1's satellite address (NAT on)
constexpr IpAddr kPublic2(0xC6336403u);  // 198.51.100.3, VLAN 2 (NAT off)

// The TCP and UDP flows (kTcpOut, kTcpIn, kUdpOut and their translated forms)
// are the NAT tests' own, in net/nat/nat_test_flows.h.

// The LAN host tells 203.0.113.5 that the SYN-ACK was too big: destination
// unreachable, fragmentation needed, MTU 1400, quoting the SYN-ACK as the host
// got it (its quoted checksum is not read). ICMP 0x2172 -> de8d; IPv4 0xcef4
// -> 310b, and with the public source NAT writes 0xeb77 -> 1488.
const Bytes kFragNeeded = {
    0x00, 0x01, 0x08, 0x00,                          // VLAN 1, IPv4
    0x45, 0x00, 0x00, 0x38, 0x00, 0x02, 0x00, 0x00,  // 56 bytes
    0x40, 0x01, 0x31, 0x0b, 0xc0, 0xa8, 0x4d, 0x0a,  // ICMP, 192.168.77.10
    0xcb, 0x00, 0x71, 0x05,                          // 203.0.113.5
    0x03, 0x04, 0xde, 0x8d, 0x00, 0x00, 0x05, 0x78,  // 3/4, MTU 1400
    0x45, 0x00, 0x05, 0xdc, 0x00, 0x09, 0x40, 0x00,  // quoted: 1500 bytes, DF
    0x3f, 0x06, 0x00, 0x00, 0xcb, 0x00, 0x71, 0x05,  // TCP, 203.0.113.5
    0xc0, 0xa8, 0x4d, 0x0a,                          // 192.168.77.10
    0x00, 0x50, 0x04, 0x01, 0x00, 0x00, 0x01, 0x00,  // 80 -> 1025, sequence 0x100
};

// Tunnel GRE_1 on VLAN 2 (NAT off) between the LAN router 192.168.2.1 and
// 192.0.2.9, crossing the satellite on VLAN 7. The inner packet is UDP
// 10.2.0.5:5000 -> 10.9.0.7:6000 without a UDP checksum: IPv4 0x994d -> 66b2.
const Bytes kInner = {
    0x45, 0x00, 0x00, 0x20, 0x00, 0x05, 0x00, 0x00, 0x40, 0x11, 0x66, 0xb2, 10,   2,    0,    5,
    10,   9,    0,    7,    0x13, 0x88, 0x17, 0x70, 0x00, 0x0c, 0x00, 0x00, 0xde, 0xad, 0xbe, 0xef,
};
// The answer 10.9.0.7:6000 -> 10.2.0.5:5000: IPv4 0x9952 -> 66ad.
const Bytes kInnerAnswer = {
    0x45, 0x00, 0x00, 0x20, 0x00, 0x0a, 0x00, 0x00, 0x40, 0x11, 0x66, 0xad, 10,   9,    0,    7,
    10,   2,    0,    5,    0x17, 0x70, 0x13, 0x88, 0x00, 0x0c, 0x00, 0x00, 0xfe, 0xed, 0xfa, 0xce,
};
// Outer header 192.168.2.1 -> 192.0.2.9, GRE, 56 bytes: 0x0a21 -> f5de; then
// the GRE header (no flags, version 0, IPv4).
const Bytes kTunnelled =
    Cat({{0x00, 0x02, 0x08, 0x00, 0x45, 0x00, 0x00, 0x38, 0x00, 0x06, 0x00, 0x00, 0x40, 0x2f,
          0xf5, 0xde, 192,  168,  2,    1,    192,  0,    2,    9,    0x00, 0x00, 0x08, 0x00},
         kInner});
// The answer wrapped again: identification 0x1234, TTL 125, addresses the
// other way round: 0x594f -> a6b0.
const Bytes kAnswerTunnelled =
    Cat({{0x00, 0x02, 0x08, 0x00, 0x45, 0x00, 0x00, 0x38, 0x12, 0x34, 0x00, 0x00, 0x7d, 0x2f,
          0xa6, 0xb0, 192,  0,    2,    9,    192,  168,  2,    1,    0x00, 0x00, 0x08, 0x00},
         kInnerAnswer});

// The process-wide counters in the record's field order.
using Fields = std::array<uint32_t, 17>;

Fields FieldsOf(const IpStats& s) {
    return {s.m_txUdpBytes,  s.m_txUdpPackets,  s.m_txTcpBytes,  s.m_txTcpPackets,
            s.m_txIcmpBytes, s.m_txIcmpPackets, s.m_rxUdpBytes,  s.m_rxUdpPackets,
            s.m_rxTcpBytes,  s.m_rxTcpPackets,  s.m_rxIcmpBytes, s.m_rxIcmpPackets,
            s.m_txHttpBytes, s.m_txHttpPackets, s.m_rxHttpBytes, s.m_rxHttpPackets,
            s.m_reserved};
}

// A record grown by the named fields only.
struct Growth {
    Fields fields{};
    Growth& TxTcp(uint32_t bytes) { return Add(2, 3, bytes); }
    Growth& TxUdp(uint32_t bytes) { return Add(0, 1, bytes); }
    Growth& TxIcmp(uint32_t bytes) { return Add(4, 5, bytes); }
    Growth& TxHttp(uint32_t bytes) { return Add(12, 13, bytes); }
    Growth& RxUdp(uint32_t bytes) { return Add(6, 7, bytes); }
    Growth& RxTcp(uint32_t bytes) { return Add(8, 9, bytes); }
    Growth& RxHttp(uint32_t bytes) { return Add(14, 15, bytes); }

  private:
    Growth& Add(int bytes_field, int packets_field, uint32_t bytes) {
        fields[bytes_field] += bytes;
        fields[packets_field] += 1;
        return *this;
    }
};

// A handler stand-in: keeps a copy of what crosses it and passes it on, as the
// spoofing and UDP managers do with what they do not accelerate.
class PassingRecorder : public Protocol {
  public:
    explicit PassingRecorder(const char* name) : Protocol(name) {}
    bool PushDown(MssgBuf* buffer) override {
        m_down.push_back(DataOf(buffer));
        return Protocol::PushDown(buffer);
    }
    bool PushUp(MssgBuf* buffer) override {
        m_up.push_back(DataOf(buffer));
        return Protocol::PushUp(buffer);
    }
    // The spoofing manager's answer to the ICMP intercept.
    void OnMtuExceeded(ICMP_mtu_exceeded* report) {
        m_reports.push_back(*report);
        report->m_handled = true;
    }
    std::vector<Bytes> m_down;
    std::vector<Bytes> m_up;
    std::vector<ICMP_mtu_exceeded> m_reports;
};

// The VLAN layer and the distributors: what goes down waits until the link
// pulls it; what comes up goes straight on.
class Queue : public Protocol {
  public:
    Queue() : Protocol("VLAN+distributors") {}
    ~Queue() override {
        for (MssgBuf* buffer : m_waiting) MssgBuf::Release(buffer, "test");
    }
    bool PushDown(MssgBuf* buffer) override {
        m_waiting.push_back(buffer);
        return true;
    }
    MssgBuf* PullDown(void*) override {
        if (m_waiting.empty()) return nullptr;
        MssgBuf* buffer = m_waiting.front();
        m_waiting.pop_front();
        return buffer;
    }
    std::deque<MssgBuf*> m_waiting;
};

struct SatelliteColumn : ::testing::Test {
    SatelliteColumn() : nat(&vlans, &nat_settings, &rules), before(Outstanding()) {
        Morvane::SetClock(&clock);
        vlans.SetAddress(1, kPublic);
        vlans.SetAddress(2, kPublic2);
        nat_settings.SetEnabled(1, true);
        nat_settings.SetIdleTimeout(1, 10800000);
        nat_settings.SetCloseTimeout(1, 30000);
        nat_settings.SetEnabled(2, false);

        mux_ip.SetUpper(&router);
        mux_ip.SetLower(&nat);
        nat.SetUpper(&mux_ip);
        nat.SetLower(&gre);
        gre.SetUpper(&nat);
        gre.SetLower(&qos);
        qos.SetUpper(&gre);
        qos.SetLower(&upper_stats);
        upper_stats.SetUpper(&qos);
        upper_stats.SetLower(&ipv4);
        ipv4.SetTcpHandler(&spoof);
        ipv4.SetUdpHandler(&udp);
        ipv4.SetIcmpHandler(&icmp);
        ipv4.SetL2tpHandler(&l2tp);
        ipv4.SetUpper(&upper_stats);
        ipv4.SetLower(&vlan);
        icmp.SetMtuExceededHandler(new MemberCallback1<PassingRecorder, ICMP_mtu_exceeded*>(
            &spoof, &PassingRecorder::OnMtuExceeded));
        vlan.SetUpper(&ipv4);
        vlan.SetLower(&lower_stats);
        lower_stats.SetUpper(&vlan);
        lower_stats.SetLower(&link);
        link.SetUpper(&lower_stats);

        EXPECT_TRUE(
            options.Parse("[L2TP]\npassthru = 0\n"
                          "[GRE_1]\norigin_vlan_id = 2\ngre_vlan_id = 7\n"
                          "local_addr = 192.168.2.1\nremote_addr = 192.0.2.9\n",
                          false));
        nat.SetManager(&timers);
        EXPECT_TRUE(nat.Reload(&options));
        EXPECT_TRUE(gre.Reload(&options));
        EXPECT_TRUE(ipv4.Reload(&options));
        EXPECT_TRUE(l2tp.Reload(&options));
        EXPECT_TRUE(icmp.Reload(nullptr));
    }
    ~SatelliteColumn() override {
        router.Clear();
        link.Clear();
        while (MssgBuf* left = vlan.PullDown(nullptr)) MssgBuf::Release(left, "test");
        EXPECT_EQ(Outstanding(), before);
        Morvane::ResetTickDefaults();
    }

    // From the LAN router down; the MUX answers false for a packet it refuses.
    bool Send(const Bytes& packet) {
        MssgBuf* buffer = BufferOf(packet, 128);
        const bool taken = mux_ip.PushDown(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    // What the link layer pulls next, taken over by the test; empty when none.
    Bytes Pull(uint32_t* flags = nullptr) {
        MssgBuf* buffer = lower_stats.PullDown(nullptr);
        if (buffer == nullptr) return Bytes();
        const Bytes bytes = DataOf(buffer);
        if (flags != nullptr) *flags = buffer->m_flags;
        MssgBuf::Release(buffer, "test");
        return bytes;
    }
    // From the satellite up.
    bool Receive(const Bytes& packet) {
        MssgBuf* buffer = BufferOf(packet, 128);
        const bool taken = lower_stats.PushUp(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    Fields Grown() const {
        Fields now = FieldsOf(GetGlobalIpStats());
        for (size_t i = 0; i < now.size(); ++i) now[i] -= stats_before[i];
        return now;
    }

    Morvane::ManualClock clock;
    Morvane::Testing::TestTimerManager timers;
    Morvane::Config::VLANInterface vlans;
    Morvane::Config::NATInterface nat_settings;
    Morvane::Config::RuleList rules;
    Options options;

    RecordingProtocol router{"router", RecordingProtocol::kUp};
    Morvane::MUX::IP::Down mux_ip;
    Morvane::NAT::Layer nat;
    GRELayer gre;
    Protocol qos{"classifier+jitter+power"};
    Morvane::UpperStatsLayer upper_stats;
    IPv4Protocol ipv4;
    Morvane::IcmpV4Intercept icmp;
    Morvane::L2tpProtocol l2tp;
    PassingRecorder udp{"udp sessions"};
    PassingRecorder spoof{"spoofing"};
    Queue vlan;
    Morvane::LowerStatsLayer lower_stats;
    RecordingProtocol link{"link", RecordingProtocol::kDown};

    uint32_t before;
    Fields stats_before = FieldsOf(GetGlobalIpStats());
};

TEST_F(SatelliteColumn, ATcpFlowToPort80IsTranslatedBothWaysAndCountedWhereItCrossesTheLink) {
    ASSERT_TRUE(Send(kTcpOut));
    // Waiting below the VLAN layer: classified, not yet counted.
    EXPECT_EQ(Grown(), Fields{});
    ASSERT_EQ(spoof.m_down, std::vector<Bytes>{kTcpOutNat});
    uint32_t flags = 0;
    EXPECT_EQ(Pull(&flags), kTcpOutNat);
    EXPECT_EQ(flags & (StatsLayer::kLinkMark | 1u), StatsLayer::kLinkMark | 1u);
    EXPECT_EQ(Grown(), Growth().TxTcp(40).TxHttp(40).fields);
    EXPECT_EQ(Pull(), Bytes());
    EXPECT_EQ(nat.SessionCount(), 1u);

    ASSERT_TRUE(Receive(kTcpIn));
    EXPECT_EQ(spoof.m_up, std::vector<Bytes>{kTcpIn});
    EXPECT_EQ(router.Only(), kTcpInNat);
    EXPECT_EQ(Grown(), Growth().TxTcp(40).TxHttp(40).RxTcp(40).RxHttp(40).fields);
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumTxTcpPkts), 1u);
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumRxTcpPkts), 1u);
    EXPECT_TRUE(link.m_taken.empty());
}

TEST_F(SatelliteColumn, AUdpPacketGoesThroughTheSessionManagerAndIsCountedWhenPulled) {
    ASSERT_TRUE(Send(kUdpOut));
    EXPECT_EQ(Grown(), Fields{});
    EXPECT_EQ(udp.m_down, std::vector<Bytes>{kUdpOutNat});
    EXPECT_EQ(Pull(), kUdpOutNat);
    EXPECT_EQ(Grown(), Growth().TxUdp(32).fields);
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumTxUdpPkts), 1u);
}

TEST_F(SatelliteColumn, FragmentationNeededAboutATranslatedFlowReachesTheSpoofingManager) {
    ASSERT_TRUE(Send(kTcpOut));
    ASSERT_EQ(Pull(), kTcpOutNat);
    ASSERT_TRUE(Receive(kTcpIn));
    ASSERT_EQ(router.Only(), kTcpInNat);

    ASSERT_TRUE(Send(kFragNeeded));
    // NAT rewrites the outer source only, so the quoted flow keeps the LAN
    // host's own address and port.
    ASSERT_EQ(spoof.m_reports.size(), 1u);
    const ICMP_mtu_exceeded& report = spoof.m_reports[0];
    EXPECT_EQ(report.m_key.m_vlan, 1u);
    EXPECT_EQ(report.m_key.m_addr_a, 0xCB007105u);
    EXPECT_EQ(report.m_key.m_port_a, 80u);
    EXPECT_EQ(report.m_key.m_addr_b, 0xC0A84D0Au);
    EXPECT_EQ(report.m_key.m_port_b, 1025u);
    EXPECT_EQ(report.m_mtu, 1400u);
    // Handled: released by the intercept, nothing for the link.
    EXPECT_EQ(Pull(), Bytes());
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumTxIcmpPkts), 1u);

    // Unhandled, the same message leaves translated for the link.
    icmp.SetMtuExceededHandler(nullptr);
    ASSERT_TRUE(Send(kFragNeeded));
    Bytes translated = kFragNeeded;
    translated[14] = 0x14;
    translated[15] = 0x88;
    translated[16] = 198;
    translated[17] = 51;
    translated[18] = 100;
    translated[19] = 2;
    EXPECT_EQ(Pull(), translated);
    EXPECT_EQ(Grown(), Growth().TxTcp(40).TxHttp(40).RxTcp(40).RxHttp(40).TxIcmp(56).fields);
}

TEST_F(SatelliteColumn, AGreTunnelCrossesOnItsVlanAndTheAnswerIsWrappedAgain) {
    ASSERT_TRUE(Send(kTunnelled));
    uint32_t flags = 0;
    EXPECT_EQ(Pull(&flags), Cat({{0x00, 0x07, 0x08, 0x00}, kInner}));
    EXPECT_EQ(flags & GRELayer::kGreMark, GRELayer::kGreMark);
    EXPECT_EQ(udp.m_down.size(), 1u);
    EXPECT_EQ(Grown(), Growth().TxUdp(32).fields);

    // The identification the wrapper takes next is 0x1234.
    while (IpNextIdentification() != 0x1233) {
    }
    ASSERT_TRUE(Receive(Cat({{0x00, 0x07, 0x08, 0x00}, kInnerAnswer})));
    EXPECT_EQ(router.Only(), kAnswerTunnelled);
    EXPECT_EQ(Grown(), Growth().TxUdp(32).RxUdp(32).fields);
    EXPECT_EQ(gre.Stats().GetUInt(GRELayer::kPushDownPackets), 1u);
    EXPECT_EQ(gre.Stats().GetUInt(GRELayer::kPushUpPackets), 1u);
    EXPECT_EQ(nat.SessionCount(), 0u);
}

TEST_F(SatelliteColumn, AnL2tpPayloadIsCompressedAcrossTheLinkAndRestored) {
    // 192.168.2.20 -> 198.51.100.40 on VLAN 2, 996 bytes: the 40-byte block,
    // then 960 bytes that compress well.
    Bytes payload(16, 0xC3);
    for (int i = 0; i < 60; ++i) {
        const char* line = "PPP frame bytes ";
        payload.insert(payload.end(), line, line + 16);
    }
    Bytes packet = Cat({{0x00, 0x02, 0x08, 0x00, 0x45, 0x00, 0x03, 0xe4, 0x00, 0x0b, 0x00, 0x00,
                         0x40, 0x73, 0x00, 0x00, 192,  168,  2,    20,   198,  51,   100,  40},
                        payload});
    Ipv4SetHeaderChecksum(packet.data() + 4);
    ASSERT_TRUE(Send(packet));

    const Bytes over = Pull();
    ASSERT_GT(over.size(), 40u);
    EXPECT_LT(over.size(), packet.size());
    EXPECT_EQ(Bytes(over.begin(), over.begin() + 40), Bytes(packet.begin(), packet.begin() + 40));
    EXPECT_EQ(l2tp.Compression().Stats().GetUInt(L2TPCompressionLayer::kCompressed), 1u);
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumTxL2tpPkts), 1u);

    // The far end's packet of the same bytes comes back whole.
    ASSERT_TRUE(Receive(over));
    EXPECT_EQ(router.Only(), packet);
    EXPECT_EQ(l2tp.Compression().Stats().GetUInt(L2TPCompressionLayer::kDecompressed), 1u);
    EXPECT_EQ(ipv4.Stats().GetUInt(IPv4Protocol::kNumRxL2tpPkts), 1u);
    // Neither TCP, UDP nor ICMP: the link counts nothing.
    EXPECT_EQ(Grown(), Fields{});
}

}  // namespace
