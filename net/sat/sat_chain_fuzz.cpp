// Arbitrary packets through the satellite column's NAT, GRE, statistics, IPv4
// and L2TP layers: from the link up the chain or from the LAN down it (and
// pulled by the link), with NAT on VLAN 1, L2TP compression on and two
// tunnels configured. The first input byte picks the direction (bit 0: down)
// and whether the packet ends where the data area ends (bit 1 clear) or starts
// with no headroom at all; the rest is the packet.
//
// Whatever happens, every buffer comes back to the pool, and a packet a tunnel
// handled leaves with an IPv4 total length that matches its bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/config/vlan_interface.h"
#include "net/nat/nat_layer.h"
#include "net/sat/gre_layer.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/l2tp_protocol.h"
#include "net/stats/stats_layer.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr const char kOptions[] =
    "[L2TP]\npassthru = 0\n"
    "[GRE_1]\norigin_vlan_id = 0\ngre_vlan_id = 7\nlocal_addr = 10.0.0.1\nremote_addr = 10.0.0.2\n"
    "[GRE_2]\norigin_vlan_id = 3\ngre_vlan_id = 8\nlocal_addr = 10.0.0.5\nremote_addr = 10.0.0.6\n";

// A packet a tunnel handled: an IPv4 total length matches its bytes.
void CheckTunnelled(const MssgBuf* buffer) {
    if ((buffer->m_flags & Morvane::GRELayer::kGreMark) == 0) return;
    if (buffer->m_length < 8 || buffer->Data()[4] >> 4 != 4) return;  // not IPv4 inside
    Check(LoadBe16(buffer->Data() + 6) == buffer->m_length - 4);
}

// The ends of the chain take everything.
class End : public Protocol {
  public:
    End() : Protocol("end") {}
    bool PushUp(MssgBuf* buffer) override {
        CheckTunnelled(buffer);
        MssgBuf::Release(buffer, "end");
        return true;
    }
    bool PushDown(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "end");
        return true;
    }
};

// Stands for the VLAN layer and the distributors: keeps what comes down until
// the link pulls it.
class Queue : public Protocol {
  public:
    Queue() : Protocol("queue") {}
    bool PushDown(MssgBuf* buffer) override {
        m_waiting.push_back(buffer);
        return true;
    }
    MssgBuf* PullDown(void*) override {
        if (m_waiting.empty()) return nullptr;
        MssgBuf* buffer = m_waiting.back();
        m_waiting.pop_back();
        return buffer;
    }
    std::vector<MssgBuf*> m_waiting;
};

// Stands for the classifier: looks at what GRE passes down.
class Classifier : public Protocol {
  public:
    Classifier() : Protocol("classifier") {}
    bool PushDown(MssgBuf* buffer) override {
        CheckTunnelled(buffer);
        return m_lower->PushDown(buffer);
    }
};

struct Chain {
    Chain() : nat(&vlans, &nat_settings, &rules) {
        Morvane::Testing::SilenceTraces();
        Morvane::SetClock(&clock);
        vlans.SetAddress(1, IpAddr(0xC6336402u));
        nat_settings.SetEnabled(1, true);
        nat_settings.SetIdleTimeout(1, 60000);
        nat_settings.SetCloseTimeout(1, 30000);
        nat.SetManager(&timers);
        nat.SetUpper(&top);
        nat.SetLower(&gre);
        gre.SetUpper(&nat);
        gre.SetLower(&classifier);
        classifier.SetUpper(&gre);
        classifier.SetLower(&upper_stats);
        upper_stats.SetUpper(&classifier);
        upper_stats.SetLower(&ipv4);
        ipv4.SetTcpHandler(&tcp);
        ipv4.SetUdpHandler(&udp);
        ipv4.SetIcmpHandler(&icmp);
        ipv4.SetL2tpHandler(&l2tp);
        ipv4.SetUpper(&upper_stats);
        ipv4.SetLower(&queue);
        queue.SetUpper(&ipv4);
        queue.SetLower(&lower_stats);
        lower_stats.SetUpper(&queue);
        lower_stats.SetLower(&bottom);
        Check(options.Parse(kOptions, false));
        Check(nat.Reload(&options));
        Check(gre.Reload(&options) && gre.TunnelCount() == 2);
        Check(l2tp.Reload(&options) && !l2tp.IsPassthru());
    }
    Morvane::ManualClock clock;
    Morvane::Testing::TestTimerManager timers;
    Morvane::Config::VLANInterface vlans;
    Morvane::Config::NATInterface nat_settings;
    Morvane::Config::RuleList rules;
    Options options;
    End top, bottom;
    Classifier classifier;
    Protocol tcp{"tcp"}, udp{"udp"}, icmp{"icmp"};
    Queue queue;
    Morvane::LowerStatsLayer lower_stats;
    Morvane::UpperStatsLayer upper_stats;
    Morvane::NAT::Layer nat;
    Morvane::GRELayer gre;
    Morvane::L2tpProtocol l2tp;
    Morvane::IPv4Protocol ipv4;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Chain chain;
    if (size < 1 || size - 1 > MssgBuf::kDataSize) return 0;
    const bool down = (data[0] & 1) != 0;
    const auto length = static_cast<uint32_t>(size - 1);
    const uint32_t headroom = (data[0] & 2) != 0 ? 0 : MssgBuf::kDataSize - length;

    MssgBuf* buffer = MssgBuf::Allocate("fuzz", headroom);
    if (buffer == nullptr) return 0;
    // Counted after the allocation, which may have grown the pool.
    const uint32_t free_before = MssgBuf::FreeCount();
    if (!buffer->Append(length, data + 1)) {
        MssgBuf::Release(buffer, "fuzz");
        return 0;
    }
    const bool taken = down ? chain.nat.PushDown(buffer) : chain.lower_stats.PushUp(buffer);
    if (!taken) MssgBuf::Release(buffer, "fuzz");
    while (MssgBuf* sent = chain.lower_stats.PullDown(nullptr)) MssgBuf::Release(sent, "fuzz");
    Check(MssgBuf::FreeCount() == free_before + 1);
    return 0;
}
