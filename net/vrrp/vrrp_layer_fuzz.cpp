// Arbitrary advertisements into the VRRP layer, whose router id 7 (version 2,
// VLAN 1) runs as Backup and router id 9 (version 3, VLAN 5, the address
// owner) as Master, over the real router, ARP and MAC layers. The first byte
// makes the VRRP checksum right before the packet goes in (bit 0, so that
// the checks behind it are reached), sends it through the router layer
// rather than straight in (bit 1) and gives the number of ticks after it
// (bits 2-5); the rest is the packet in the stack form (VLAN word, EtherType,
// IPv4 header), as much as fits a buffer.
//
// Checks that the layer never keeps the buffer it is handed, that every
// group is in a state of its own, and that after each input every buffer is
// back in the pool.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/lan/mac_layer.h"
#include "net/router/router_layer.h"
#include "net/vrrp/vrrp_layer.h"

namespace {

using namespace Morvane;

constexpr uint32_t kHeadroom = 128;
const uint8_t kPortMac[6] = {0x02, 0x00, 0x00, 0x01, 0x02, 0x03};
const char kOptions[] =
    "[VRRP_1]\nvrrp_id = 7\nvrrp_enabled = 1\nvrrp_addr = 192.168.77.254\n"
    "[VRRP_5]\nvrrp_id = 9\nvrrp_enabled = 1\nvrrp_addr = 10.5.0.1\nvrrp_version = 3\n";

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Wire : public Protocol {
  public:
    Wire() : Protocol("wire") {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        MssgBuf::Release(buffer, "wire");
        return true;
    }
};

struct World {
    World() : router(nullptr, &vlans, "eth0"), arp(&vlans), vrrp(&vlans, &vlan_list) {
        Testing::SilenceTraces();
        vlans.SetAddress(1, IpAddr(0xC0A84D01u));
        vlans.SetNetmask(1, IpAddr(0xFFFFFF00u));
        vlans.SetAddress(5, IpAddr(0x0A050001u));
        vlans.SetNetmask(5, IpAddr(0xFFFF0000u));
        vlan_list.Add(5);
        router.Params().SetInt(Router::Layer::kVerifySource, 0);
        router.SetActive(true);
        router.SetVrrp(&vrrp);
        router.SetLower(&arp);
        arp.SetLower(&mac);
        arp.SetTimerManager(&timers);
        arp.Start(nullptr, kPortMac);
        mac.Reload(nullptr, kPortMac);
        mac.SetLower(&wire);
        vrrp.SetLower(&router);
        vrrp.SetTimerManager(&timers);
        vrrp.Init(&arp, &mac, &third);
        Options options;
        Check(options.Parse(kOptions, false));
        Check(vrrp.Reload(&options));
        vrrp.SetSatInterface(true);
        Check(vrrp.FindById(7)->m_state == VRRP::Group::kBackup);
        Check(vrrp.FindById(9)->m_state == VRRP::Group::kMaster);
    }
    Testing::TestTimerManager timers;
    Config::VLANInterface vlans;
    Config::VLANList vlan_list;
    Router::Layer router;
    ARP::Layer arp;
    MAC::Layer mac;
    Wire wire;
    Protocol third{"int0"};
    VRRP::Layer vrrp;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t before = Testing::Outstanding();
    {
        World world;
        const uint8_t flags = data[0];
        ++data;
        --size;
        const size_t room = MssgBuf::kDataSize - kHeadroom;
        MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
        Check(buffer != nullptr);
        Check(buffer->Append(static_cast<uint32_t>(size < room ? size : room), data));
        uint8_t* ip = buffer->Data() + 4;
        if ((flags & 1) && buffer->m_length >= 24) {
            const uint32_t header = (ip[0] & 0x0Fu) * 4u;
            const uint32_t total = LoadBe16(ip + 2);
            if (header >= 20 && total >= header + 8 && total <= buffer->m_length - 4) {
                if (total - header == 20)
                    VrrpV2SetChecksum(ip);
                else
                    VrrpV3SetChecksum(ip);
            }
        }
        if (flags & 2) {
            if (!world.router.PushUp(buffer)) MssgBuf::Release(buffer, "fuzz");
        } else {
            Check(!world.vrrp.PushDown(buffer));
            MssgBuf::Release(buffer, "fuzz");
        }
        for (int i = 0; i < ((flags >> 2) & 0x0F); ++i) world.vrrp.OnTimeout(0);
        for (VRRP::Group* g = world.vrrp.FirstGroup(); g != nullptr; g = world.vrrp.Next(g))
            Check(g->m_state <= VRRP::Group::kBackup);
    }
    Check(Testing::Outstanding() == before);
    return 0;
}
