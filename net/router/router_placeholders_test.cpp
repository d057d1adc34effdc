// The stand-ins of the router's layers and services: what the stack managers'
// tests lean on (links kept, calls counted, failure on demand, buffers freed).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "net/config/rip_interface.h"
#include "net/config/vlan_interface.h"
#include "net/config/vlan_list.h"
#include "net/rip/rip_layer.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/router_multicast.h"
#include "net/router/router_network.h"
#include "net/router/vlan_table.h"
#include "net/vrrp/vrrp_layer.h"

namespace {

using namespace Morvane;

using Manager = Morvane::Testing::TestTimerManager;

TEST(RouterPlaceholders, LayersReleaseEveryBufferUnderTheirName) {
    Router::VLANTable vlans(nullptr);
    Router::Core core(&vlans);
    Router::Layer eth0(&core, nullptr, "eth0");
    Router::Network network("eth0-net");
    Config::VLANInterface vlan_if;
    Config::RIPInterface rip_settings;
    Config::VLANList vlan_list;
    RIP::Layer rip(&core, &eth0, &vlan_if, &rip_settings, &vlan_list);
    VRRP::Layer vrrp(&vlan_if, &vlan_list);

    struct Case {
        Protocol* layer;
        const char* name;
    };
    const Case cases[] = {{&network, "eth0-net"}, {&rip, "RIP"}, {&vrrp, "VRRP"}};
    for (const Case& c : cases) {
        for (bool up : {true, false}) {
            MssgBuf* buffer = MssgBuf::Allocate("test", 64);
            ASSERT_NE(buffer, nullptr);
            EXPECT_TRUE(up ? c.layer->PushUp(buffer) : c.layer->PushDown(buffer)) << c.name;
            EXPECT_EQ(buffer->m_free, 1) << c.name;
            EXPECT_STREQ(buffer->m_releaser, c.name) << (up ? "up " : "down ") << c.name;
        }
    }
}

TEST(RouterPlaceholders, BoolOperationsCountAndFollowTheFailureSwitch) {
    Router::VLANTable vlans(nullptr);
    Router::Core core(&vlans);
    Router::Layer eth0(&core, nullptr, "eth0");
    Router::Network network("eth0");
    Router::Multicast multicast;
    Config::VLANInterface vlan_if;
    Config::RIPInterface rip_settings;
    Config::VLANList vlan_list;
    RIP::Layer rip(&core, &eth0, &vlan_if, &rip_settings, &vlan_list);
    VRRP::Layer vrrp(&vlan_if, &vlan_list);

    struct Case {
        const char* what;
        bool* fail;
        std::function<bool()> call;
        const int* count;
    };
    const Case cases[] = {
        {"Network::Reload(options)", &network.m_fail,
         [&] { return network.Reload(nullptr, &vlan_list); }, &network.m_option_reloads},
        {"Network::Reload(group)", &network.m_fail, [&] { return network.Reload(nullptr); },
         &network.m_group_reloads},
        {"Multicast::AddNetwork", &multicast.m_fail,
         [&] { return multicast.AddNetwork("eth0", &network); }, &multicast.m_adds},
        {"Multicast::Reload", &multicast.m_fail, [&] { return multicast.Reload(); },
         &multicast.m_reloads},
        {"RIP::Start", &rip.m_fail, [&] { return rip.Start(30); }, &rip.m_starts},
        {"VRRP::Init", &vrrp.m_fail, [&] { return vrrp.Init(nullptr, nullptr, nullptr); },
         &vrrp.m_inits},
        {"VRRP::Reload", &vrrp.m_fail, [&] { return vrrp.Reload(nullptr); }, &vrrp.m_reloads},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.call()) << c.what;
        *c.fail = true;
        EXPECT_FALSE(c.call()) << c.what;
        *c.fail = false;
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(*c.count, 3) << c.what;
    }
}

TEST(RouterPlaceholders, MulticastKeepsNetworksByName) {
    Router::Multicast multicast;
    Router::Network int0("int0"), eth0("eth0"), other("eth0");
    EXPECT_TRUE(multicast.AddNetwork("int0", &int0));
    EXPECT_TRUE(multicast.AddNetwork("eth0", &eth0));
    EXPECT_EQ(multicast.GetNetwork("int0"), &int0);
    EXPECT_EQ(multicast.GetNetwork("eth0"), &eth0);
    EXPECT_TRUE(multicast.AddNetwork("eth0", &other));
    EXPECT_EQ(multicast.GetNetwork("eth0"), &other);
    EXPECT_FALSE(multicast.AddNetwork(nullptr, &eth0));
    EXPECT_FALSE(multicast.AddNetwork("sat0", nullptr));
    EXPECT_EQ(multicast.GetNetwork("sat0"), nullptr);
    EXPECT_EQ(multicast.GetNetwork(nullptr), nullptr);

    Manager timers;
    EXPECT_EQ(multicast.TimerManager(), nullptr);
    multicast.SetTimerManager(&timers);
    EXPECT_EQ(multicast.TimerManager(), &timers);
}

TEST(RouterPlaceholders, RipKeepsItsArgumentsAndItsPeriod) {
    Router::VLANTable vlans(nullptr);
    Router::Core core(&vlans);
    Router::Layer eth0(&core, nullptr, "eth0");
    Config::VLANInterface vlan_if;
    Config::RIPInterface rip_settings;
    Config::VLANList vlan_list;
    RIP::Layer rip(&core, &eth0, &vlan_if, &rip_settings, &vlan_list);
    EXPECT_STREQ(rip.GetName().c_str(), "RIP");
    EXPECT_EQ(rip.m_core, &core);
    EXPECT_EQ(rip.m_lan, &eth0);
    EXPECT_EQ(rip.m_vlans, &vlan_if);
    EXPECT_EQ(rip.m_settings, &rip_settings);
    EXPECT_EQ(rip.m_vlan_list, &vlan_list);

    Manager timers;
    rip.SetTimerManager(&timers);
    EXPECT_EQ(rip.TimerManager(), &timers);
    ASSERT_TRUE(rip.Start(30));
    EXPECT_EQ(rip.m_interval, 30);
    EXPECT_TRUE(rip.m_periodic);
    rip.StopPeriodic();
    EXPECT_FALSE(rip.m_periodic);
    EXPECT_EQ(rip.m_stops, 1);
}

TEST(RouterPlaceholders, VrrpKeepsItsLinksAndItsVirtualMacHook) {
    Config::VLANInterface vlan_if;
    Config::VLANList vlan_list;
    VRRP::Layer vrrp(&vlan_if, &vlan_list);
    EXPECT_STREQ(vrrp.GetName().c_str(), "VRRP");
    EXPECT_EQ(vrrp.m_vlans, &vlan_if);
    EXPECT_EQ(vrrp.m_vlan_list, &vlan_list);

    Protocol arp("ARP"), mac("MAC"), internal("int0");
    ASSERT_TRUE(vrrp.Init(&arp, &mac, &internal));
    EXPECT_EQ(vrrp.m_arp, &arp);
    EXPECT_EQ(vrrp.m_mac, &mac);
    EXPECT_EQ(vrrp.m_internal, &internal);

    Manager timers;
    vrrp.SetTimerManager(&timers);
    EXPECT_EQ(vrrp.TimerManager(), &timers);

    EXPECT_FALSE(vrrp.GetVirtualMacHook());
    std::vector<std::string> heard;
    vrrp.SetVirtualMacHook([&](const uint8_t mac_address[6], bool add) {
        char text[32];
        snprintf(text, sizeof text, "%02x:%02x %s", mac_address[0], mac_address[5],
                 add ? "add" : "drop");
        heard.push_back(text);
    });
    const uint8_t virtual_mac[6] = {0x00, 0x00, 0x5e, 0x00, 0x01, 0x07};
    vrrp.GetVirtualMacHook()(virtual_mac, true);
    EXPECT_EQ(heard, (std::vector<std::string>{"00:07 add"}));
}

}  // namespace
