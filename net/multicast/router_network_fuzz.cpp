// Arbitrary stack packets into the router networks of a multicast router:
// the first byte picks the way (up from "eth0", "sat0" or "tun0", or down
// into one of them), its bit 7 switches "eth0" and "sat0" to IGMPv2-only
// queries and leaves ignored; the rest is the packet, which ends where the
// buffer's data area ends. Then the timers run past a poll and a timeout so
// that the groups it made are queried and expire. Every packet that reaches a
// layer below holds a whole IPv4 header, and nothing is held twice or lost.
#include <cstddef>
#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/multicast/router_multicast.h"
#include "net/multicast/router_network.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Sink : public Protocol {
  public:
    Sink() : Protocol("sink") {}
    bool PushDown(MssgBuf* buffer) override {
        Check(buffer->m_length >= 4 + 20);
        MssgBuf::Release(buffer, "sink");
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > MssgBuf::kDataSize + 1) return 0;
    static bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    using namespace Morvane;

    Config::VLANInterface vlans;
    vlans.SetAddress(1, IpAddr(0xC0A80101u));
    vlans.SetAddress(3, IpAddr(0x0A030001u));
    Config::VLANList vlan_list;
    vlan_list.Add(3);
    Options options;
    options.Parse("[ETH0_1]\nexclude = 239.2.0.0-239.2.255.255\n[ETH0_3]\nexclude = 239.1.1.1\n",
                  false);

    Sink sink;
    Router::Multicast multicast;
    Router::EthernetNetwork eth0(&vlans, "eth0");
    Router::SatelliteNetwork sat0(&vlans, "sat0", 0);
    Router::TunnelNetwork tun0(&vlans, "tun0");
    Router::Network* networks[3] = {&eth0, &sat0, &tun0};
    for (Router::Network* network : networks) {
        network->SetLower(&sink);
        multicast.AddNetwork(network, network->GetName().c_str());
        network->Params().SetInt("igmp_pollrate", 3);
        network->Params().SetInt("igmp_timeout", 2);
        network->UpdateExpiryLimit();
    }
    eth0.ReloadVlans(&options, &vlan_list);
    if (data[0] & 0x80) {
        for (Router::Network* network :
             {static_cast<Router::Network*>(&eth0), static_cast<Router::Network*>(&sat0)}) {
            network->Params().SetInt("igmpv3_query_off", 1);
            network->Params().SetInt("igmp_leave_ignore", 1);
        }
    }
    eth0.SetGroupTimer(1, IpAddr(0xEF010203u), 3);
    sat0.SetGroupTimer(1, IpAddr(0xEFFC0001u), 3);
    tun0.SetGroupTimer(3, IpAddr(0xEF010203u), 0);

    const uint32_t length = static_cast<uint32_t>(size - 1);
    MssgBuf* buffer = MssgBuf::Allocate("fuzz", MssgBuf::kDataSize - length);
    if (buffer == nullptr) return 0;
    if (!buffer->Append(length, data + 1)) {
        MssgBuf::Release(buffer, "fuzz");
        return 0;
    }
    const unsigned way = data[0] & 0x7Fu;
    Router::Network* network = networks[way % 3];
    const bool taken = way / 3 % 2 == 0 ? network->PushUp(buffer) : network->PushDown(buffer);
    if (!taken) MssgBuf::Release(buffer, "fuzz");

    for (uint32_t tick = 1; tick <= 12; ++tick) multicast.OnTimeout(tick * 1000);
    return 0;
}
