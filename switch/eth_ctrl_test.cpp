/*
 * Checks the LAN port choice in two stages: first the name, count and kind that ResolveLanPort
 * settles on, then the control that CreateLanPortCtrl makes of them. Board defaults are built by
 * hand, so no Ethernet device is needed. The last tests construct the controls directly to check
 * name ownership and the results of their virtual calls.
 */
#include "switch/eth_ctrl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/options/options.h"

namespace Morvane {
namespace Marvell {
namespace {

TEST(LanPort, NameAndCountFromTheOptionsOrTheBoard) {
    // The first-device board also carries a switch name and four ports, so a result of "ixp0" and
    // 1 shows that these are ignored when the LAN port is not the switch.
    const LanPortDefaults first{false, "eth2", 4};
    const LanPortDefaults four_port{true, "eth2", 4};
    const LanPortDefaults eight_port{true, "ixp1", 8};
    // One row per combination; the label is printed on failure because all rows share the same
    // three checks.
    struct Case {
        const char* m_label;
        const char* m_name;
        int32_t m_count;
        const LanPortDefaults* m_board;
        const char* m_want_name;
        int32_t m_want_count;
        bool m_want_switch;
    };
    const Case cases[] = {
        {"first device, all open", "", 0, &first, "ixp0", 1, false},
        {"first device, null name", nullptr, 0, &first, "ixp0", 1, false},
        {"first device, both given", "eth1", 3, &first, "eth1", 3, false},
        {"four-port switch, all open", "", 0, &four_port, "eth2", 4, true},
        {"eight-port switch, all open", "", 0, &eight_port, "ixp1", 8, true},
        {"switch, name given", "lan0", 0, &eight_port, "lan0", 8, true},
        {"switch, count given", "", 2, &four_port, "eth2", 2, true},
        {"negative count kept", "", -1, &four_port, "eth2", -1, true},
    };
    for (const Case& c : cases) {
        const LanPort port = ResolveLanPort(c.m_name, c.m_count, *c.m_board);
        EXPECT_STREQ(port.m_name, c.m_want_name) << c.m_label;
        EXPECT_EQ(port.m_phy_count, c.m_want_count) << c.m_label;
        EXPECT_EQ(port.m_switch, c.m_want_switch) << c.m_label;
    }
}

TEST(LanPort, LongNameCutAtThirtyTwoCharacters) {
    // 40 characters go in and 32 must come out; comparing through std::string also relies on the
    // terminator after the cut.
    const std::string long_name(40, 'a');
    const LanPort port = ResolveLanPort(long_name.c_str(), 0, LanPortDefaults{});
    EXPECT_EQ(std::string(port.m_name), std::string(32, 'a'));
}

TEST(LanPortCtrl, FirstDeviceGetsAPortSecondASwitch) {
    const std::unique_ptr<EthCtrl> port =
        CreateLanPortCtrl(ResolveLanPort("", 0, LanPortDefaults{false, "eth2", 4}));
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->IsSwitch());
    // The cast checks the concrete type, which IsSwitch alone would not prove.
    EXPECT_NE(dynamic_cast<PortCtrl*>(port.get()), nullptr);
    EXPECT_STREQ(port->GetInterfaceName(), "ixp0");

    const std::unique_ptr<EthCtrl> sw =
        CreateLanPortCtrl(ResolveLanPort("", 0, LanPortDefaults{true, "eth2", 4}));
    ASSERT_NE(sw, nullptr);
    EXPECT_TRUE(sw->IsSwitch());
    const SwitchCtrl* switch_ctrl = dynamic_cast<SwitchCtrl*>(sw.get());
    ASSERT_NE(switch_ctrl, nullptr);
    // The open count of 0 was filled with the board's 4 ports before the control was made.
    EXPECT_EQ(switch_ctrl->GetPhyCount(), 4);
    EXPECT_STREQ(switch_ctrl->GetInterfaceName(), "eth2");
}

TEST(LanPortCtrl, NoneWithoutANameOrForASwitchWithoutPorts) {
    // A default LanPort has an empty name and is no switch; setting the switch flag and 4 ports
    // afterwards shows that the missing name alone is enough for null.
    LanPort no_name;
    EXPECT_EQ(CreateLanPortCtrl(no_name), nullptr);
    no_name.m_switch = true;
    no_name.m_phy_count = 4;
    EXPECT_EQ(CreateLanPortCtrl(no_name), nullptr);

    // Two ways to a switch without ports: -1 is kept as configured, while 0 is replaced by the
    // board's count, which is itself 0 here.
    EXPECT_EQ(CreateLanPortCtrl(ResolveLanPort("", -1, LanPortDefaults{true, "eth2", 4})), nullptr);
    EXPECT_EQ(CreateLanPortCtrl(ResolveLanPort("", 0, LanPortDefaults{true, "eth2", 0})), nullptr);
    // A single port has no PHY count of its own: the count only reaches the PHY monitor.
    EXPECT_NE(CreateLanPortCtrl(ResolveLanPort("", -1, LanPortDefaults{false, "eth2", 4})),
              nullptr);
}

TEST(LanPortCtrl, KeepsItsOwnCopyOfTheName) {
    char name[] = "eth5";
    PortCtrl port(name);
    SwitchCtrl sw(8, name);
    // Changing the caller's buffer to "eth9" after construction would show through if a control
    // had kept the pointer.
    name[3] = '9';
    EXPECT_STREQ(port.GetInterfaceName(), "eth5");
    EXPECT_STREQ(sw.GetInterfaceName(), "eth5");
    // A null name is stored as an empty string, so GetInterfaceName still returns a valid pointer.
    EXPECT_STREQ(PortCtrl(nullptr).GetInterfaceName(), "");
}

TEST(LanPortCtrl, RegistersAndReloadsOnlyWithOptions) {
    Options options;
    options.SetValue("ETH0", "interface", "eth2");
    PortCtrl port("ixp0");
    SwitchCtrl sw(4, "eth2");
    // The casts give both elements one type, which the braced list needs for its element type to
    // be deduced.
    for (EthCtrl* ctrl : {static_cast<EthCtrl*>(&port), static_cast<EthCtrl*>(&sw)}) {
        EXPECT_TRUE(ctrl->RegisterCommands());
        EXPECT_TRUE(ctrl->Reload(&options));
        EXPECT_FALSE(ctrl->Reload(nullptr));
    }
}

}  // namespace
}  // namespace Marvell
}  // namespace Morvane
