// The tables the protocol columns and the VRRP layer read: NAT per VLAN, the
// port-forwarding rules and the virtual routers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/config/vrrp_interface.h"

namespace {

using namespace Morvane::Config;
using Morvane::Testing::TraceCapture;

Options Load(const char* text) {
    Options options;
    EXPECT_TRUE(options.Parse(text, false)) << text;
    return options;
}

TEST(NATInterfaceTest, KeysAndTheirDefaults) {
    struct Case {
        const char* text;
        bool answer;
        bool enabled;
        uint32_t idle;
        uint32_t close;
    };
    const Case cases[] = {
        {"[sat0_3]\nx = 1\n", true, false, 10800000, 30000},
        {"[sat0_3]\nnat_enabled = 1\nnat_idle_timeout = 5000\nnat_close_timeout = 700\n", true,
         true, 5000, 700},
        // A bad flag is skipped; with no timeout key after it the answer is its.
        {"[sat0_3]\nnat_enabled = yes\n", false, false, 10800000, 30000},
        {"[sat0_3]\nnat_enabled = yes\nnat_idle_timeout = 9\n", true, false, 9, 30000},
        {"[sat0_3]\nnat_enabled = 1\nnat_idle_timeout = 9s\n", false, true, 0, 30000},
        {"[sat0_3]\nnat_idle_timeout = 9s\nnat_close_timeout = 8\n", true, false, 0, 8},
        {"[sat0_3]\nnat_enabled = 1\nnat_close_timeout = -\n", false, true, 10800000, 0},
        {"[sat0_3]\nnat_idle_timeout = -1\n", true, false, 4294967295u, 30000},
    };
    for (const Case& c : cases) {
        NATInterface nat;
        Options options = Load(c.text);
        EXPECT_EQ(nat.Parse("sat0", &options), c.answer) << c.text;
        EXPECT_EQ(nat.IsEnabled(3), c.enabled) << c.text;
        EXPECT_EQ(nat.GetIdleTimeout(3), c.idle) << c.text;
        EXPECT_EQ(nat.GetCloseTimeout(3), c.close) << c.text;
    }
}

// The NAT layer asks per packet, with the VLAN id of the packet: a read
// answers what was last set, at either side of each word of VLANs, and leaves
// the table as it was.
TEST(NATInterfaceTest, EnabledReadsFollowWritesAndCreateNothing) {
    NATInterface nat;
    for (uint32_t vlan : {0u, 1u, 63u, 64u, 4095u, 4096u, 70000u})
        EXPECT_FALSE(nat.IsEnabled(vlan));
    EXPECT_EQ(nat.Table().EntryCount(), 0u);
    for (uint32_t vlan : {0u, 63u, 64u, 4095u}) EXPECT_TRUE(nat.SetEnabled(vlan, true));
    EXPECT_FALSE(nat.SetEnabled(4096, true));
    for (uint32_t vlan : {0u, 63u, 64u, 4095u}) EXPECT_TRUE(nat.IsEnabled(vlan)) << vlan;
    for (uint32_t vlan : {1u, 62u, 65u, 4094u, 4096u}) EXPECT_FALSE(nat.IsEnabled(vlan)) << vlan;
    EXPECT_EQ(nat.Table().EntryCount(), 4u);
    EXPECT_TRUE(nat.SetEnabled(64, false));
    EXPECT_FALSE(nat.IsEnabled(64));
    EXPECT_TRUE(nat.IsEnabled(63));
    nat.Clear();
    for (uint32_t vlan : {0u, 63u, 4095u}) EXPECT_FALSE(nat.IsEnabled(vlan)) << vlan;
    EXPECT_EQ(nat.Table().EntryCount(), 0u);
}

TEST(NATInterfaceTest, ParseClearsTheTable) {
    NATInterface nat;
    Options first = Load("[sat0]\nnat_enabled = 1\n[sat0_9]\nnat_enabled = 1\n");
    EXPECT_TRUE(nat.Parse("sat0", &first));
    EXPECT_TRUE(nat.IsEnabled(1));
    EXPECT_TRUE(nat.IsEnabled(9));
    // A VLAN that the new options leave out reads its defaults again; the bad
    // flag of VLAN 1 leaves NAT off, not as it was.
    Options second = Load("[sat0]\nnat_enabled = yes\nnat_close_timeout = 1\n");
    EXPECT_TRUE(nat.Parse("sat0", &second));
    EXPECT_FALSE(nat.IsEnabled(1));
    EXPECT_FALSE(nat.IsEnabled(9));
    EXPECT_EQ(nat.GetIdleTimeout(9), 0u);
    EXPECT_EQ(nat.GetCloseTimeout(1), 1u);
}

TEST(NATInterfaceTest, IdsBeyondTheTable) {
    NATInterface nat;
    EXPECT_FALSE(nat.IsEnabled(5000));
    EXPECT_EQ(nat.GetIdleTimeout(5000), 0u);
    EXPECT_EQ(nat.GetCloseTimeout(4096), 0u);
    EXPECT_FALSE(nat.SetEnabled(5000, true));
    EXPECT_FALSE(nat.SetIdleTimeout(4096, 1));
    EXPECT_FALSE(nat.SetCloseTimeout(0x10001u, 1));
    EXPECT_EQ(nat.Table().EntryCount(), 0u);
    EXPECT_FALSE(nat.IsEnabled(1));
}

const char* const kRule = "[RULE_4]\nprotocol = 6\naddress = 192.168.0.10\nport_range = ";

TEST(RuleListTest, PortRanges) {
    struct Case {
        const char* range;
        bool answer;
        uint16_t first;
        uint16_t last;
    };
    const Case cases[] = {
        {"80", true, 80, 80},        {"8000-8010", true, 8000, 8010},
        {"0-65535", true, 0, 65535}, {"90-80", false, 0, 0},
        {"1-70000", false, 0, 0},    {"70000", false, 0, 0},
        {"70000-80", false, 0, 0},   {"80-", false, 0, 0},
        {"80x", false, 0, 0},        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        RuleList rules;
        Options options = Load((std::string(kRule) + c.range + "\n").c_str());
        EXPECT_EQ(rules.Parse("RULE", &options), c.answer) << c.range;
        EXPECT_EQ(rules.Count(), c.answer ? 1 : 0) << c.range;
        if (!c.answer) continue;
        const Morvane::NAT::Rule* rule = rules.Get(0);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->GetFirstPort(), c.first) << c.range;
        EXPECT_EQ(rule->GetLastPort(), c.last) << c.range;
        EXPECT_EQ(rule->GetVlanId(), 4);
        EXPECT_EQ(rule->GetProtocol(), 6);
        EXPECT_EQ(rule->GetAddress(), IpAddr(0xC0A8000Au));
    }
}

TEST(RuleListTest, RequiredKeysAndCounting) {
    const char* kBad[] = {
        "[RULE]\naddress = 10.0.0.1\nport_range = 80\n",
        "[RULE]\nprotocol = 65536\naddress = 10.0.0.1\nport_range = 80\n",
        "[RULE]\nprotocol = tcp\naddress = 10.0.0.1\nport_range = 80\n",
        "[RULE]\nprotocol = 17\nport_range = 80\n",
        "[RULE]\nprotocol = 17\naddress = 10.0.0\nport_range = 80\n",
        "[RULE]\nprotocol = 17\naddress = 10.0.0.1\n",
    };
    for (const char* bad : kBad) {
        RuleList rules;
        Options options = Load(bad);
        EXPECT_FALSE(rules.Parse("RULE", &options)) << bad;
        EXPECT_EQ(rules.Count(), 0) << bad;
        // Nothing of a failed group reaches the table.
        EXPECT_EQ(rules.Table().EntryCount(), 0u) << bad;
    }

    RuleList rules;
    Options options = Load(
        "[RULE]\nprotocol = 0\naddress = 10.0.0.1\nport_range = 22\n"
        "[RULE_2_b]\nprotocol = 17\naddress = 10.0.0.2\nport_range = 53-54\n");
    EXPECT_TRUE(rules.Parse("RULE", &options));
    EXPECT_TRUE(rules.Parse("RULE", &options));  // no clear: appended again
    EXPECT_EQ(rules.Count(), 4);
    EXPECT_EQ(rules.Get(3)->GetVlanId(), 2);
    rules.Reset();
    EXPECT_EQ(rules.Count(), 0);
    EXPECT_EQ(rules.Get(3)->GetLastPort(), 54);

    // Get makes a default rule; positions beyond the table are refused.
    const Morvane::NAT::Rule* fresh = rules.Get(100);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetVlanId(), 1);
    EXPECT_EQ(fresh->GetProtocol(), 0);
    EXPECT_EQ(fresh->GetAddress(), IpAddr());
    EXPECT_EQ(rules.Get(4096), nullptr);
    EXPECT_FALSE(rules.Set(5000, Morvane::NAT::Rule()));
}

TEST(VRRPInterfaceTest, ACompleteGroupAndItsDefaults) {
    TraceCapture trace;
    VRRPInterface vrrp;
    Options options = Load(
        "[VRRP_3]\nvrrp_id = 7\nvrrp_enabled = 1\nvrrp_addr = 10.3.0.254\nvrrp_priority = 200\n"
        "vrrp_version = 3\nvrrp_adver_interval = 250\nvrrp_premption_enabled = 0\n"
        "vrrp_accept_enabled = 1\n"
        "[VRRP_4]\nvrrp_id = 8\nvrrp_enabled = 1\nvrrp_addr = 10.4.0.254\n");
    EXPECT_TRUE(vrrp.Parse("VRRP", &options));
    EXPECT_TRUE(vrrp.IsEnabled(7));
    EXPECT_EQ(vrrp.GetVlanId(7), 3u);
    EXPECT_EQ(vrrp.GetAddress(7), IpAddr(0x0A0300FEu));
    EXPECT_EQ(vrrp.GetPriority(7), 200u);
    EXPECT_EQ(vrrp.GetVersion(7), 3u);
    EXPECT_EQ(vrrp.GetAdverInterval(7), 250u);
    EXPECT_FALSE(vrrp.IsPreemptEnabled(7));
    EXPECT_TRUE(vrrp.IsAcceptEnabled(7));

    EXPECT_TRUE(vrrp.IsEnabled(8));
    EXPECT_EQ(vrrp.GetVlanId(8), 4u);
    EXPECT_EQ(vrrp.GetPriority(8), 100u);
    EXPECT_EQ(vrrp.GetVersion(8), 2u);
    EXPECT_EQ(vrrp.GetAdverInterval(8), 1000u);
    EXPECT_TRUE(vrrp.IsPreemptEnabled(8));
    EXPECT_FALSE(vrrp.IsAcceptEnabled(8));
    EXPECT_EQ(trace.tagged(), "[0]no priority 0 configured for VRRP 8 using default value 100\n");
}

TEST(VRRPInterfaceTest, PriorityTexts) {
    struct Case {
        const char* priority;  // the line of the key, or "" without it
        bool enabled;
        uint32_t stored;
        const char* text;
    };
    const Case cases[] = {
        {"vrrp_priority = 0\n", false, 0, "Invalid priority 0 configured. VRRP 9 is disabled\n"},
        {"vrrp_priority = 256\n", false, 0,
         "Invalid priority 256 configured. VRRP 9 is disabled\n"},
        {"vrrp_priority = -1\n", false, 0, "Invalid priority -1 configured. VRRP 9 is disabled\n"},
        {"", true, 100, "no priority 0 configured for VRRP 9 using default value 100\n"},
        // The number read before the stray text is the one in the message.
        {"vrrp_priority = 50x\n", true, 100,
         "no priority 50 configured for VRRP 9 using default value 100\n"},
        {"vrrp_priority = 1\n", true, 1, ""},
        {"vrrp_priority = 255\n", true, 255, ""},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        VRRPInterface vrrp;
        Options options = Load((std::string("[VRRP]\nvrrp_id = 9\nvrrp_enabled = 1\n"
                                            "vrrp_addr = 10.0.0.1\n") +
                                c.priority)
                                   .c_str());
        EXPECT_TRUE(vrrp.Parse("VRRP", &options)) << c.priority;
        EXPECT_EQ(vrrp.IsEnabled(9), c.enabled) << c.priority;
        EXPECT_EQ(vrrp.GetPriority(9), c.stored) << c.priority;
        EXPECT_EQ(trace.texts(0),
                  c.text[0] ? std::vector<std::string>{c.text} : std::vector<std::string>{})
            << c.priority;
    }
}

TEST(VRRPInterfaceTest, VersionsAndIntervals) {
    struct Case {
        const char* keys;
        uint32_t version;
        uint32_t interval;
    };
    const Case cases[] = {
        {"vrrp_version = 3\nvrrp_adver_interval = 50\n", 3, 100},
        {"vrrp_version = 3\nvrrp_adver_interval = 100\n", 3, 100},
        {"vrrp_version = 3\n", 3, 1000},
        {"vrrp_version = 3\nvrrp_adver_interval = 5s\n", 3, 1000},
        {"vrrp_version = 2\nvrrp_adver_interval = 500\n", 2, 1000},
        {"vrrp_version = 2\nvrrp_adver_interval = 3000\n", 2, 3000},
        // 259 is 3 in a byte: it must not count as version 3.
        {"vrrp_version = 259\nvrrp_adver_interval = 500\n", 2, 1000},
        {"vrrp_version = 3x\nvrrp_adver_interval = 500\n", 2, 1000},
        {"vrrp_adver_interval = 500\n", 2, 1000},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        VRRPInterface vrrp;
        Options options = Load((std::string("[VRRP_2]\nvrrp_id = 1\nvrrp_enabled = 1\n"
                                            "vrrp_addr = 10.0.0.1\nvrrp_priority = 10\n") +
                                c.keys)
                                   .c_str());
        EXPECT_TRUE(vrrp.Parse("VRRP", &options)) << c.keys;
        EXPECT_TRUE(vrrp.IsEnabled(1)) << c.keys;
        EXPECT_EQ(vrrp.GetVersion(1), c.version) << c.keys;
        EXPECT_EQ(vrrp.GetAdverInterval(1), c.interval) << c.keys;
    }
}

TEST(VRRPInterfaceTest, IncompleteGroupsDisableOnlyTheRouterTheyName) {
    TraceCapture trace;
    VRRPInterface vrrp;
    Options full = Load(
        "[VRRP]\nvrrp_id = 5\nvrrp_enabled = 1\nvrrp_addr = 10.0.0.5\nvrrp_priority = 10\n"
        "[VRRP_2]\nvrrp_id = 6\nvrrp_enabled = 1\nvrrp_addr = 10.0.0.6\nvrrp_priority = 10\n");
    EXPECT_TRUE(vrrp.Parse("VRRP", &full));
    EXPECT_TRUE(vrrp.IsEnabled(5));
    EXPECT_TRUE(vrrp.IsEnabled(6));

    const char* kIncomplete[] = {
        "[VRRP]\nvrrp_id = 5\nvrrp_addr = 10.0.0.5\n",
        "[VRRP]\nvrrp_id = 5\nvrrp_enabled = 0\nvrrp_addr = 10.0.0.5\n",
        "[VRRP]\nvrrp_id = 5\nvrrp_enabled = yes\nvrrp_addr = 10.0.0.5\n",
        "[VRRP]\nvrrp_id = 5\nvrrp_enabled = 1\n",
        "[VRRP]\nvrrp_id = 5\nvrrp_enabled = 1\nvrrp_addr = 10.0.5\n",
    };
    for (const char* text : kIncomplete) {
        EXPECT_TRUE(vrrp.Parse("VRRP", &full));
        Options options = Load(text);
        EXPECT_TRUE(vrrp.Parse("VRRP", &options)) << text;
        EXPECT_FALSE(vrrp.IsEnabled(5)) << text;
        // Router 6, which no current group names, stays as it was.
        EXPECT_TRUE(vrrp.IsEnabled(6)) << text;
    }

    // A group without a usable router id changes nothing.
    for (const char* id : {"", "vrrp_id = 0\n", "vrrp_id = 256\n", "vrrp_id = x\n"}) {
        EXPECT_TRUE(vrrp.Parse("VRRP", &full));
        Options options =
            Load((std::string("[VRRP]\nvrrp_enabled = 1\nvrrp_addr = 10.0.0.9\n") + id).c_str());
        EXPECT_TRUE(vrrp.Parse("VRRP", &options)) << id;
        EXPECT_TRUE(vrrp.IsEnabled(5)) << id;
        EXPECT_EQ(vrrp.GetAddress(5), IpAddr(0x0A000005u)) << id;
    }
    EXPECT_EQ(vrrp.Table().EntryCount(), 2u);
}

TEST(VRRPInterfaceTest, IdsBeyondTheTable) {
    VRRPInterface vrrp;
    EXPECT_FALSE(vrrp.IsEnabled(5000));
    EXPECT_EQ(vrrp.GetVlanId(5000), 1u);
    EXPECT_EQ(vrrp.GetAddress(4096), IpAddr());
    EXPECT_FALSE(vrrp.SetEnabled(4096, true));
    EXPECT_EQ(vrrp.Table().EntryCount(), 0u);
    EXPECT_TRUE(vrrp.SetEnabled(200, true));
    EXPECT_TRUE(vrrp.IsEnabled(200));
}

}  // namespace
