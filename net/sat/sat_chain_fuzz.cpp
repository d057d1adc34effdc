// Arbitrary packets through the satellite column's GRE, IPv4 and L2TP layers:
// from the link up the chain or from the LAN down it, with L2TP compression on
// and two tunnels configured. The first input byte picks the direction (bit 0:
// down) and whether the packet ends where the data area ends (bit 1 clear) or
// starts with no headroom at all; the rest is the packet.
//
// Whatever happens, every buffer comes back to the pool, and a packet a tunnel
// handled leaves with an IPv4 total length that matches its bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/sat/gre_layer.h"
#include "net/sat/ipv4_protocol.h"
#include "net/sat/l2tp_protocol.h"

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
    Chain() {
        Morvane::Testing::SilenceTraces();
        gre.SetUpper(&top);
        gre.SetLower(&classifier);
        classifier.SetUpper(&gre);
        classifier.SetLower(&ipv4);
        ipv4.SetTcpHandler(&tcp);
        ipv4.SetUdpHandler(&udp);
        ipv4.SetIcmpHandler(&icmp);
        ipv4.SetL2tpHandler(&l2tp);
        ipv4.SetUpper(&classifier);
        ipv4.SetLower(&bottom);
        Check(options.Parse(kOptions, false));
        Check(gre.Reload(&options) && gre.TunnelCount() == 2);
        Check(l2tp.Reload(&options) && !l2tp.IsPassthru());
    }
    Options options;
    End top, bottom;
    Classifier classifier;
    Protocol tcp{"tcp"}, udp{"udp"}, icmp{"icmp"};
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
    const bool taken = down ? chain.gre.PushDown(buffer) : chain.ipv4.PushUp(buffer);
    if (!taken) MssgBuf::Release(buffer, "fuzz");
    Check(MssgBuf::FreeCount() == free_before + 1);
    return 0;
}
