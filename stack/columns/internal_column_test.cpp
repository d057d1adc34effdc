/*
 * Pins the structure of the host column: names and order of its members, their neighbours, the MUX
 * registrations and the result of a reload. No packet is sent; the tests read the pointers that
 * the constructor left behind. Each test declares the VLAN interface before the column, because
 * the column's members keep its address and must go first.
 */
#include "stack/columns/internal_column.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "net/config/vlan_interface.h"

namespace {

using Morvane::Column::Internal;

TEST(InternalColumn, HoldsItsMembersInTheTabledOrder) {
    Morvane::Config::VLANInterface vlans;
    Internal column(&vlans, "int0");
    EXPECT_STREQ(column.GetName(), "int0");
    const std::vector<Protocol*> layers = column.Layers();
    // The VLAN stripper carries the column's name.
    EXPECT_EQ(Morvane::Testing::NamesOf(layers),
              (std::vector<std::string>{"MUX-IP", "MUX-UDP", "MUX-TCP", "ICMP", "igmp", "int0",
                                        "shim", "Null"}));
    // Eight layers give seven comparisons. The pointers are compared as integers, since the
    // language does not define an order between pointers to unrelated objects.
    for (size_t i = 1; i < layers.size(); ++i) {
        EXPECT_LT(reinterpret_cast<uintptr_t>(layers[i - 1]),
                  reinterpret_cast<uintptr_t>(layers[i]))
            << layers[i]->GetName().c_str();
    }
    EXPECT_EQ(column.Top(), &column.m_mux_ip);
    EXPECT_EQ(column.Bottom(), &column.m_shim);
    EXPECT_EQ(column.m_icmp.Vlans(), &vlans);
    EXPECT_EQ(column.m_igmp.Vlans(), &vlans);

    // A second column on the same VLAN interface shows that the stripper's name comes from the
    // constructor argument and is not fixed.
    Internal second(&vlans, "int1");
    EXPECT_STREQ(second.m_stripper.GetName().c_str(), "int1");
}

TEST(InternalColumn, WiresEveryMemberAsTabled) {
    Morvane::Config::VLANInterface vlans;
    Internal c(&vlans, "int0");
    struct Link {
        Protocol* layer;
        Protocol* upper;
        Protocol* lower;
    };
    const Link links[] = {
        {&c.m_mux_ip, nullptr, &c.m_stripper},      {&c.m_mux_udp, &c.m_mux_ip, &c.m_stripper},
        {&c.m_mux_tcp, &c.m_mux_ip, &c.m_stripper}, {&c.m_icmp, &c.m_mux_ip, &c.m_stripper},
        {&c.m_igmp, &c.m_mux_ip, &c.m_null},        {&c.m_stripper, &c.m_mux_ip, &c.m_shim},
        {&c.m_shim, &c.m_stripper, &c.m_null},      {&c.m_null, nullptr, nullptr},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.layer->GetName().c_str());
        EXPECT_EQ(link.layer->GetUpper(), link.upper);
        EXPECT_EQ(link.layer->GetLower(), link.lower);
    }

    // Plain protocol numbers are used here, so a wrong constant in the constructor would show up.
    EXPECT_EQ(c.m_mux_ip.Lookup(17), &c.m_mux_udp);
    EXPECT_EQ(c.m_mux_ip.Lookup(6), &c.m_mux_tcp);
    EXPECT_EQ(c.m_mux_ip.Lookup(1), &c.m_icmp);
    EXPECT_EQ(c.m_mux_ip.Lookup(2), &c.m_igmp);
    EXPECT_EQ(c.m_mux_ip.RegisteredCount(), 4u);
    // The DNS and DHCP demultiplexers are the stack manager's to register.
    EXPECT_EQ(c.m_mux_udp.RegisteredCount(), 0u);
    EXPECT_EQ(c.m_mux_tcp.RegisteredCount(), 0u);

    EXPECT_EQ(c.m_igmp.GetManager(), &c);
}

TEST(InternalColumn, ReloadSucceedsWithOrWithoutOptions) {
    Morvane::Config::VLANInterface vlans;
    Internal c(&vlans, "int0");
    Options options;
    ASSERT_TRUE(options.Parse("[OPTIONS_FILE]\nis_mesh = 1\n", false));
    EXPECT_TRUE(c.Reload(&options));
    EXPECT_TRUE(c.Reload(nullptr));
    // The setting is_mesh = 1 moves a layer in the Ethernet column; here SHIM must still end in
    // the Null layer.
    EXPECT_EQ(c.m_shim.GetLower(), &c.m_null);
}

}  // namespace
