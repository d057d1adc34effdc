#include "stack/columns/ethernet_column.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"

namespace {

using Morvane::Column::Ethernet;

const uint8_t kMac[6] = {0x00, 0x0A, 0x35, 0x01, 0x02, 0x03};

using Morvane::Testing::NamesOf;

TEST(EthernetColumn, HoldsItsMembersInTheTabledOrder) {
    Morvane::Config::VLANInterface vlans;
    Ethernet column(&vlans, "eth0");
    EXPECT_STREQ(column.GetName(), "eth0");
    const std::vector<Protocol*> layers = column.Layers();
    EXPECT_EQ(NamesOf(layers),
              (std::vector<std::string>{"MUX-IP", "igmp", "PRECEDENCE", "arp", "MUX-MAC",
                                        "MUX-PW-ETH", "ETHMESH-Layer", "MAC-Layer", "shim"}));
    // Members of one class lie in memory in declaration order, which is also
    // their construction order (and the reverse of their destruction).
    for (size_t i = 1; i < layers.size(); ++i) {
        EXPECT_LT(reinterpret_cast<uintptr_t>(layers[i - 1]),
                  reinterpret_cast<uintptr_t>(layers[i]))
            << layers[i]->GetName().c_str();
    }
    EXPECT_EQ(column.Top(), &column.m_mux_ip);
    EXPECT_EQ(column.Bottom(), &column.m_shim);
    EXPECT_EQ(column.m_igmp.Vlans(), &vlans);
    EXPECT_EQ(column.m_arp.Vlans(), &vlans);
}

TEST(EthernetColumn, WiresEveryMemberAsTabled) {
    Morvane::Config::VLANInterface vlans;
    Ethernet c(&vlans, "eth0");
    struct Link {
        Protocol* layer;
        Protocol* upper;
        Protocol* lower;
    };
    // The router layer above MUX-IP and the device shim below SHIM are the
    // stack manager's; PW-ETH and the mesh layer stay unwired until needed.
    const Link links[] = {
        {&c.m_mux_ip, nullptr, &c.m_prec},  {&c.m_igmp, &c.m_mux_ip, &c.m_prec},
        {&c.m_prec, &c.m_mux_ip, &c.m_arp}, {&c.m_arp, &c.m_prec, &c.m_mac},
        {&c.m_mux_mac, nullptr, nullptr},   {&c.m_mux_pweth, nullptr, nullptr},
        {&c.m_ethmesh, nullptr, nullptr},   {&c.m_mac, &c.m_mux_mac, &c.m_shim},
        {&c.m_shim, &c.m_mac, nullptr},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.layer->GetName().c_str());
        EXPECT_EQ(link.layer->GetUpper(), link.upper);
        EXPECT_EQ(link.layer->GetLower(), link.lower);
    }

    EXPECT_EQ(c.m_mux_ip.Lookup(2), &c.m_igmp);
    EXPECT_EQ(c.m_mux_ip.RegisteredCount(), 1u);
    EXPECT_EQ(c.m_mux_mac.Lookup(0x0806), &c.m_arp);
    EXPECT_EQ(c.m_mux_mac.Lookup(0x0800), &c.m_mux_ip);
    EXPECT_EQ(c.m_mux_mac.RegisteredCount(), 2u);
    EXPECT_EQ(c.m_mux_pweth.RegisteredCount(), 0u);

    EXPECT_EQ(c.m_igmp.GetManager(), &c);
    EXPECT_EQ(c.m_arp.TimerManager(), &c);
}

struct ReloadCase {
    const char* name;
    const char* options;  // null: no options at all
    bool arp_fail;        // the column sits under no timer manager, so ARP's ageing cannot start
    bool result;
    int mac_reloads;
    bool mesh;
};

class EthernetReload : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(EthernetReload, ReloadsArpThenMacAndInsertsTheMeshLayerWhenAsked) {
    const ReloadCase& t = GetParam();
    Options options;
    if (t.options) {
        ASSERT_TRUE(options.Parse(t.options, false));
    }
    const Options* given = t.options ? &options : nullptr;
    Morvane::Config::VLANInterface vlans;
    Morvane::Testing::TestTimerManager timers;
    Ethernet c(&vlans, "eth0");
    if (!t.arp_fail) c.SetManager(&timers);

    EXPECT_EQ(c.Reload(given, kMac), t.result);

    // Each member is handed its own group, or null where the options lack it.
    const Group* arp_group = t.options ? options.FindGroup("ARP") : nullptr;
    const Group* vlan_group = t.options ? options.FindGroup("VLAN") : nullptr;
    const bool oob_group = t.options && options.FindGroup("OOB") != nullptr;
    EXPECT_EQ(c.m_arp.OwnMac(), kMac);
    EXPECT_NE(c.m_arp.GetTable(), nullptr);
    EXPECT_EQ(c.m_arp.Params().GetInt("query"), arp_group ? 0 : 1);
    // The MAC layer keeps the port's address and takes "mode" from its group
    // only when it was reloaded.
    const uint8_t kNoMac[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(c.m_mac.PortMac(), t.mac_reloads ? kMac : kNoMac, 6));
    EXPECT_EQ(c.m_mac.Params().GetInt("mode"), t.mac_reloads && vlan_group ? 0 : 1);
    // The mesh layer's port shows whether it was reloaded from OOB.
    const uint32_t port = c.m_ethmesh.Params().GetUInt("data_rmt_port");
    if (t.mesh) {
        EXPECT_EQ(port, oob_group ? 3000u : 2908u);
        EXPECT_EQ(c.m_mac.GetUpper(), &c.m_ethmesh);
        EXPECT_EQ(c.m_ethmesh.GetUpper(), &c.m_mux_mac);
    } else {
        EXPECT_EQ(port, 2908u);
        EXPECT_EQ(c.m_mac.GetUpper(), &c.m_mux_mac);
        EXPECT_EQ(c.m_ethmesh.GetUpper(), nullptr);
    }
    // The downward path never passes the mesh layer.
    EXPECT_EQ(c.m_arp.GetLower(), &c.m_mac);
    EXPECT_EQ(c.m_mac.GetLower(), &c.m_shim);
    EXPECT_EQ(c.m_ethmesh.GetLower(), nullptr);
}

constexpr const char kAll[] = "[ARP]\nquery = 0\n[VLAN]\nmode = 0\n[OOB]\ndata_rmt_port = 3000\n";
constexpr const char kMesh[] =
    "[ARP]\nquery = 0\n[VLAN]\nmode = 0\n[OOB]\ndata_rmt_port = 3000\n[OPTIONS_FILE]\nis_mesh = "
    "1\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, EthernetReload,
    ::testing::Values(
        ReloadCase{"Plain", kAll, false, true, 1, false},
        ReloadCase{"Mesh", kMesh, false, true, 1, true},
        ReloadCase{"ArpFails", kAll, true, false, 0, false},
        ReloadCase{"ArpFailsButMeshIsInserted", kMesh, true, false, 0, true},
        ReloadCase{"MissingGroupsGoOnAsNull", "[OPTIONS_FILE]\nis_mesh = 2\n", false, true, 1,
                   true},
        ReloadCase{"NoOptions", nullptr, false, true, 1, false},
        ReloadCase{"MeshZero", "[options_file]\nis_mesh = 0\n", false, true, 1, false},
        ReloadCase{"MeshNegative", "[OPTIONS_FILE]\nis_mesh = -1\n", false, true, 1, true},
        ReloadCase{"MeshNotANumber", "[OPTIONS_FILE]\nis_mesh = yes\n", false, true, 1, false}),
    [](const ::testing::TestParamInfo<ReloadCase>& info) { return info.param.name; });

TEST(EthernetColumn, TheMeshLayerStaysInTheUpwardPathOnceInserted) {
    Options mesh, plain;
    ASSERT_TRUE(mesh.Parse(kMesh, false));
    ASSERT_TRUE(plain.Parse(kAll, false));
    Morvane::Config::VLANInterface vlans;
    Morvane::Testing::TestTimerManager timers;
    Ethernet c(&vlans, "eth0");
    c.SetManager(&timers);

    ASSERT_TRUE(c.Reload(&mesh, kMac));
    // A plain reload leaves the mesh layer in place and does not reload it.
    c.m_ethmesh.Params().SetUInt("data_rmt_port", 1u);
    EXPECT_TRUE(c.Reload(&plain, kMac));
    EXPECT_EQ(c.m_ethmesh.Params().GetUInt("data_rmt_port"), 1u);
    EXPECT_EQ(c.m_mac.GetUpper(), &c.m_ethmesh);
    EXPECT_EQ(c.m_ethmesh.GetUpper(), &c.m_mux_mac);
    EXPECT_TRUE(c.m_arp.m_running);
    EXPECT_EQ(0, std::memcmp(c.m_mac.PortMac(), kMac, 6));

    // A second mesh reload reloads the mesh layer again without moving it.
    EXPECT_TRUE(c.Reload(&mesh, kMac));
    EXPECT_EQ(c.m_ethmesh.Params().GetUInt("data_rmt_port"), 3000u);
    EXPECT_EQ(c.m_mac.GetUpper(), &c.m_ethmesh);
    EXPECT_EQ(c.m_ethmesh.GetUpper(), &c.m_mux_mac);
}

}  // namespace
