// Arbitrary frames from below into a router layer of a LAN/satellite pair with
// routes in VLANs 1 and 2 and every companion present. The first byte picks
// the receiving layer (bit 0), the verify keys that are off (bits 1-4), a
// lower that refuses (bit 5) and companions that are absent (bit 6); the
// second the MTU of both layers (68 + 8 x byte); the rest is the frame (VLAN
// word, EtherType, IPv4), as much as fits a buffer.
//
// Checks that every buffer the layers hand on is live and in no queue, that
// nothing handed to a lower exceeds its MTU, and that after each input the
// pool holds exactly what it held before, with no buffer released twice.
#include <cstddef>
#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/multicast/router_network.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane;

constexpr uint32_t kHeadroom = 128;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The pool writes to the system log only when a buffer is misused (released
// twice, released while queued).
using Morvane::Testing::Outstanding;

constexpr IpAddr Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

class CheckingSink : public Protocol {
  public:
    explicit CheckingSink(const char* name, Router::Layer* above = nullptr)
        : Protocol(name), m_above(above) {}

    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override {
        if (m_above) {
            Check(int64_t{buffer->m_length} - 4 <= m_above->Params().GetInt(Router::Layer::kMtu));
        }
        return Take(buffer);
    }

    bool m_refuse = false;

  private:
    bool Take(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        if (m_refuse) return false;
        MssgBuf::Release(buffer, GetName().c_str());
        return true;
    }

    Router::Layer* m_above;
};

class CheckingNetwork : public Router::Network {
  public:
    CheckingNetwork() : Router::Network(nullptr, "eth0", Router::Network::kEthernet) {}
    bool PushUp(MssgBuf* buffer) override { return m_sink.PushUp(buffer); }
    CheckingSink m_sink{"network"};
};

Router::Table* NewSlowTable() { return new Router::SlowTable(); }

struct World {
    World() {
        eth_vlans.SetAddress(1, Addr(192, 168, 1, 1));
        eth_vlans.SetNetmask(1, Addr(255, 255, 255, 0));
        eth_vlans.SetAddress(2, Addr(10, 2, 0, 1));
        eth_vlans.SetNetmask(2, Addr(255, 255, 0, 0));
        sat_vlans.SetAddress(1, Addr(172, 16, 0, 2));
        sat_vlans.SetNetmask(1, Addr(255, 255, 255, 252));
        sat_vlans.SetAddress(2, Addr(172, 16, 0, 2));
        sat_vlans.SetNetmask(2, Addr(255, 255, 255, 252));
        for (Router::Layer* layer : {&eth0, &sat0}) layer->SetActive(true);
        eth0.SetLower(&eth0_mux);
        sat0.SetLower(&sat0_mux);
        eth0.SetPeer(&sat0);
        sat0.SetPeer(&eth0);
        for (uint16_t vid : {1, 2}) {
            const IpAddr lan = vid == 1 ? Addr(192, 168, 1, 0) : Addr(10, 2, 0, 0);
            const IpAddr mask = vid == 1 ? Addr(255, 255, 255, 0) : Addr(255, 255, 0, 0);
            core.AddRoute(vid, lan, mask, IpAddr(), &eth0, 1, 0, "S");
            core.AddRoute(vid, Addr(10, 0, 0, 0), Addr(255, 0, 0, 0), Addr(192, 168, 1, 254), &eth0,
                          2, 0, "S");
            core.AddRoute(vid, Addr(172, 16, 0, 0), Addr(255, 255, 255, 252), IpAddr(), &sat0, 1, 0,
                          "S");
            core.AddRoute(vid, IpAddr(), IpAddr(), Addr(172, 16, 0, 1), &sat0, 1, 0, "S");
        }
    }

    void SetCompanions(bool present) {
        eth0.SetRip(present ? &rip : nullptr);
        eth0.SetVrrp(present ? &vrrp : nullptr);
        eth0.SetNetwork(present ? &network : nullptr);
        sat0.SetNetwork(present ? &network : nullptr);
    }

    Router::VLANTable table{NewSlowTable};
    Router::Core core{&table};
    Config::VLANInterface eth_vlans;
    Config::VLANInterface sat_vlans;
    Router::Layer eth0{&core, &eth_vlans, "eth0"};
    Router::Layer sat0{&core, &sat_vlans, "sat0"};
    CheckingSink eth0_mux{"eth0-mux", &eth0};
    CheckingSink sat0_mux{"sat0-mux", &sat0};
    CheckingSink rip{"RIP"};
    CheckingSink vrrp{"VRRP"};
    CheckingNetwork network;
};

World& TheWorld() {
    static World* world = new World();
    return *world;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    TheWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    World& world = TheWorld();
    const uint8_t control = data[0];
    const int32_t mtu = 68 + 8 * int32_t{data[1]};
    data += 2;
    size -= 2;
    if (size > MssgBuf::kDataSize - kHeadroom) size = MssgBuf::kDataSize - kHeadroom;

    static const int kVerify[] = {Router::Layer::kVerifyVersion, Router::Layer::kVerifyLength,
                                  Router::Layer::kVerifySource, Router::Layer::kVerifyChecksum};
    for (Router::Layer* layer : {&world.eth0, &world.sat0}) {
        for (int i = 0; i < 4; ++i)
            layer->Params().SetInt(kVerify[i], (control >> (1 + i)) & 1 ? 0 : 1);
        layer->Params().SetInt(Router::Layer::kMtu, mtu);
    }
    world.eth0_mux.m_refuse = world.sat0_mux.m_refuse = (control & 0x20) != 0;
    world.SetCompanions((control & 0x40) == 0);

    const uint32_t before = Outstanding();
    Testing::PoolComplained() = false;
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
    Check(buffer != nullptr);
    Check(buffer->Append(static_cast<uint32_t>(size), data));
    Router::Layer& layer = (control & 1) ? world.sat0 : world.eth0;
    if (!layer.PushUp(buffer)) {
        Check(buffer->m_free == 0);
        MssgBuf::Release(buffer, "fuzz");
    }
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
