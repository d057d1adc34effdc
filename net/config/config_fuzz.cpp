// Arbitrary bytes as option text, parsed by every settings table under the
// prefixes their owners use, and read back through every accessor the layers
// call. Checks the invariants a layer relies on: list counts stay within the
// table, every counted rule has a port range in order, and ids beyond the
// table are refused without creating anything.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/config/nat_interface.h"
#include "net/config/rip_interface.h"
#include "net/config/route_list.h"
#include "net/config/rule_list.h"
#include "net/config/static_mcast_addr.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/config/vrrp_interface.h"

namespace {

using namespace Morvane::Config;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const char* const kPrefixes[] = {"ETH0", "SAT0", "ROUTE", "RULE", "VRRP", "sat0", ""};

void FuzzOptions(Options& options) {
    for (const char* prefix : kPrefixes) {
        VLANList vlans;
        vlans.Parse(prefix, &options);
        Check(vlans.GetCount() >= 1 && vlans.GetCount() <= 4096);
        Check(vlans.GetVlanId(0) == 1);
        for (uint32_t i = 0; i < vlans.GetCount(); ++i) Check(vlans.GetVlanId(i) < 4096);

        VLANInterface addresses;
        addresses.Parse(prefix, &options);
        RIPInterface rip;
        rip.Parse(prefix, &options);
        NATInterface nat;
        nat.Parse(prefix, &options);
        for (uint32_t i = 0; i < vlans.GetCount(); ++i) {
            uint16_t vlan = vlans.GetVlanId(i);
            addresses.GetAddress(vlan);
            addresses.GetNetmask(vlan);
            addresses.GetGateway(vlan);
            rip.IsEnabled(vlan);
            nat.GetIdleTimeout(vlan);
            nat.GetCloseTimeout(vlan);
        }

        RouteList routes;
        routes.Parse(prefix, &options);
        for (uint32_t i = 0; i < routes.GetCount(); ++i) {
            const char* name = routes.GetInterface(i);
            Check(name != nullptr);
            size_t length = 0;
            while (length <= 15 && name[length]) ++length;
            Check(length <= 15);
            Check(routes.GetId(i) < 4096);
        }

        RuleList rules;
        rules.Parse(prefix, &options);
        for (uint32_t i = 0; i < rules.Count(); ++i) {
            const Morvane::NAT::Rule* rule = rules.Get(i);
            Check(rule != nullptr && rule->GetFirstPort() <= rule->GetLastPort());
        }

        StaticMcastAddr groups;
        groups.Parse(prefix, &options);
        for (uint32_t i = 0; i < groups.GetCount(); ++i) Check(groups.GetVlanId(i) < 4096);

        VRRPInterface vrrp;
        vrrp.Parse(prefix, &options);
        for (uint32_t id = 1; id <= 255; ++id) {
            if (!vrrp.IsEnabled(id)) continue;
            Check(vrrp.GetPriority(id) >= 1 && vrrp.GetPriority(id) <= 255);
            Check(vrrp.GetVersion(id) == 2 || vrrp.GetVersion(id) == 3);
            Check(vrrp.GetAdverInterval(id) >= 100);
        }

        // Beyond the table nothing is stored and nothing is made.
        uint32_t before = addresses.Table().EntryCount();
        addresses.GetAddress(4096);
        Check(!addresses.SetAddress(4096, IpAddr(1u)));
        Check(addresses.Table().EntryCount() == before);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The VRRP priority texts would cost more than the parses.
    static const bool quiet = (Morvane::Testing::SilenceTraces(), true);
    (void)quiet;
    if (size > 16384) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    Options options;
    options.Parse(text.data(), false);
    FuzzOptions(options);
    return 0;
}
