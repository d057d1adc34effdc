// Arbitrary RIP datagrams into the RIP layer of a LAN router layer, over a
// core whose VLAN 1 has LAN, satellite and internal routes. The first byte
// picks "verify_source" (bit 0), standby (bit 1), a lower that refuses
// (bit 2) and whether the countdown runs out after the input (bit 3); the rest
// is the message (VLAN word, EtherType, IPv4, UDP, RIP), as much as fits a
// buffer.
//
// Checks that every message the layer sends is live, in no queue and shaped
// as a response to 224.0.0.9, and that after each input the pool holds what it
// held before (a taken response released once, a refused one left to the
// caller). Learned routes are dropped again so that inputs do not pile up.
#include <cstddef>
#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/rip_interface.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/rip/rip_layer.h"
#include "net/router/route.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane;
using Testing::Outstanding;

constexpr uint32_t kHeadroom = 128;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr IpAddr Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

class CheckingSink : public Protocol {
  public:
    explicit CheckingSink(const char* name) : Protocol(name) {}

    bool PushDown(MssgBuf* buffer) override {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        Check(buffer->m_length >= 36 && (buffer->m_length - 36) % 20 == 0);
        Check(buffer->m_length <= 36 + 25 * 20);
        const uint8_t* ip = buffer->Data() + 4;
        Check(ip[0] == 0x45 && ip[9] == 17 && ip[28] == 2 && ip[29] == 2);
        Check(buffer->m_next_hop == Addr(224, 0, 0, 9));
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "sink");
        return true;
    }

    bool m_refuse = false;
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
        settings.SetEnabled(1, true);
        settings.SetEnabled(2, true);
        for (Router::Layer* layer : {&eth0, &sat0, &int0}) {
            layer->SetActive(true);
            layer->SetHandler(&core);
        }
        eth0.SetLower(&eth0_mux);
        rip.SetLower(&eth0);
        eth0.SetRip(&rip);
        core.SetInterfaceListener(&rip);
        AddStatic();
    }

    void AddStatic() {
        core.AddRoute(1, Addr(192, 168, 1, 0), Addr(255, 255, 255, 0), IpAddr(), &eth0, 1, 0, "A");
        core.AddRoute(1, IpAddr(), IpAddr(), Addr(172, 16, 0, 1), &sat0, 1, 0, "S");
        core.AddRoute(1, Addr(10, 20, 0, 0), Addr(255, 255, 0, 0), Addr(172, 16, 0, 1), &sat0, 3, 0,
                      "S");
        core.AddRoute(1, Addr(10, 99, 0, 0), Addr(255, 255, 0, 0), IpAddr(), &int0, 1, 0, "S");
        core.AddRoute(2, Addr(10, 2, 0, 0), Addr(255, 255, 0, 0), IpAddr(), &eth0, 1, 0, "A");
    }

    // Only the dynamic routes an input taught go.
    void DropLearned() {
        for (uint16_t vid : {1, 2}) {
            core.ForEachRoute(
                vid,
                [](Router::Route* route, void* context) {
                    auto* w = static_cast<World*>(context);
                    if (route->IsDynamic()) w->core.DeleteRouteObj(route->GetVlanId(), *route);
                },
                this);
        }
    }

    Router::VLANTable table{NewSlowTable};
    Router::Core core{&table};
    Config::VLANInterface eth_vlans;
    Config::VLANInterface sat_vlans;
    Config::VLANInterface int_vlans;
    Config::RIPInterface settings;
    Config::VLANList vlan_list;
    Router::Layer eth0{&core, &eth_vlans, "eth0"};
    Router::Layer sat0{&core, &sat_vlans, "sat0"};
    Router::Layer int0{&core, &int_vlans, "int0"};
    CheckingSink eth0_mux{"eth0-mux"};
    RIP::Layer rip{&core, &eth0, &eth_vlans, &settings, &vlan_list};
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
    if (size < 1) return 0;
    World& world = TheWorld();
    const uint8_t control = data[0];
    ++data;
    --size;
    if (size > MssgBuf::kDataSize - kHeadroom) size = MssgBuf::kDataSize - kHeadroom;

    world.rip.Params().SetInt(RIP::Layer::kVerifySource, control & 1);
    world.rip.SetStandby((control & 2) != 0);
    world.eth0.SetActive(true);
    world.eth0_mux.m_refuse = (control & 4) != 0;

    const uint32_t before = Outstanding();
    Testing::PoolComplained() = false;
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
    Check(buffer != nullptr);
    Check(buffer->Append(static_cast<uint32_t>(size), data));
    if (!world.rip.PushUp(buffer)) {
        Check(buffer->m_free == 0);
        MssgBuf::Release(buffer, "fuzz");
    }
    if (control & 8) {
        world.rip.SetInterfaceActive(true);
        world.rip.OnTimeout(0);
    }
    world.rip.SetStandby(false);
    world.DropLearned();
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
