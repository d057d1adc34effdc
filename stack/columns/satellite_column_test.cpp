#include "stack/columns/satellite_column.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/loop/event_loop.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "pwe/pseudowire.h"

namespace {

using Morvane::Column::Satellite;
using Morvane::QoS::Distributor::Core;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::NamesOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TraceCapture;

// A column of the remote's kind: both mode flags unless told otherwise,
// under a timer manager so that its members' timers can start.
struct Column {
    explicit Column(uint8_t first = 1, uint8_t second = 1) : c(&vlans, "sat0", first, second) {
        c.SetManager(&timers);
    }
    Morvane::Config::VLANInterface vlans;
    TestTimerManager timers;
    Satellite c;
};

Options Parsed(const std::string& text) {
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
    return options;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(SatColumn, HoldsAndWiresItsMembersAsTabled) {
    Column col;
    Satellite& c = col.c;
    EXPECT_STREQ(c.GetName(), "sat0");
    EXPECT_EQ(c.Top(), &c.m_mux_ip);
    EXPECT_EQ(c.Bottom(), &c.m_shim);

    const std::vector<Protocol*> layers = c.Layers();
    EXPECT_EQ(NamesOf(layers), (std::vector<std::string>{"MUX-IP",
                                                         "igmp",
                                                         "nat",
                                                         "Classifier",
                                                         "powermanagement",
                                                         "jittermanagement",
                                                         "UpperStatsLayer",
                                                         "GRE",
                                                         "IPV4",
                                                         "IcmpV4Intercept",
                                                         "L2tpProtocol",
                                                         "UdpSessionMgr",
                                                         "Spoof",
                                                         "L2Spoof",
                                                         "VLAN-Layer",
                                                         "MUX-DISTRIBUTOR",
                                                         "REMOTE_DISTRIBUTOR_VR0",
                                                         "MUX-DISTRIBUTOR",
                                                         "LowerStatsLayer",
                                                         "Link",
                                                         "LL-Mesh",
                                                         "MUX-PW-SAT",
                                                         "SPWP",
                                                         "Classifier",
                                                         "L2oam",
                                                         "shim"}));
    // Members of one class lie in memory in declaration order, which is also
    // their construction order (and the reverse of their destruction); the
    // two NAT tables and the packet-id manager take their places in it.
    const std::vector<uintptr_t> order = {Address(&c.m_nat_interface),
                                          Address(&c.m_nat_rules),
                                          Address(&c.m_mux_ip),
                                          Address(&c.m_igmp),
                                          Address(&c.m_nat),
                                          Address(&c.m_classifier),
                                          Address(&c.m_power_mgmt),
                                          Address(&c.m_jitter_mgmt),
                                          Address(&c.m_upper_stats),
                                          Address(&c.m_gre),
                                          Address(&c.m_ipv4),
                                          Address(&c.m_icmp),
                                          Address(&c.m_l2tp),
                                          Address(&c.m_udp),
                                          Address(&c.m_spoof),
                                          Address(&c.m_l2_spoof),
                                          Address(&c.m_vlan),
                                          Address(&c.m_mux_distributor_down),
                                          Address(&c.m_distributor),
                                          Address(&c.m_packet_id_mgr),
                                          Address(&c.m_mux_distributor_up),
                                          Address(&c.m_lower_stats),
                                          Address(&c.m_ll),
                                          Address(&c.m_ll_mesh),
                                          Address(&c.m_mux_pwsat),
                                          Address(&c.m_spwp),
                                          Address(&c.m_l2_classifier),
                                          Address(&c.m_l2_oam),
                                          Address(&c.m_shim)};
    for (size_t i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1], order[i]) << "member " << i;

    struct Link {
        Protocol* layer;
        Protocol* upper;
        Protocol* lower;
    };
    // The router layer above MUX-IP and what lies below SHIM are the stack
    // manager's, and so is the layer-2 path (members 24 to 28).
    Protocol* core = &c.m_distributor;
    const Link links[] = {
        {&c.m_mux_ip, nullptr, &c.m_nat},
        {&c.m_igmp, &c.m_mux_ip, &c.m_nat},
        {&c.m_nat, &c.m_mux_ip, &c.m_gre},
        {&c.m_classifier, &c.m_gre, &c.m_jitter_mgmt},
        {&c.m_power_mgmt, &c.m_jitter_mgmt, &c.m_upper_stats},
        {&c.m_jitter_mgmt, &c.m_classifier, &c.m_power_mgmt},
        {&c.m_upper_stats, &c.m_power_mgmt, &c.m_ipv4},
        {&c.m_gre, &c.m_nat, &c.m_classifier},
        {&c.m_ipv4, &c.m_upper_stats, &c.m_vlan},
        // The IPv4 layer's handlers share its neighbours.
        {&c.m_icmp, &c.m_upper_stats, &c.m_vlan},
        {&c.m_l2tp, &c.m_upper_stats, &c.m_vlan},
        {&c.m_udp, &c.m_upper_stats, &c.m_vlan},
        {&c.m_spoof, &c.m_upper_stats, &c.m_vlan},
        {&c.m_l2_spoof, nullptr, nullptr},
        {&c.m_vlan, &c.m_ipv4, &c.m_mux_distributor_down},
        {&c.m_mux_distributor_down, &c.m_vlan, core},
        {core, &c.m_mux_distributor_down, &c.m_mux_distributor_up},
        {&c.m_mux_distributor_up, core, &c.m_lower_stats},
        {&c.m_lower_stats, &c.m_mux_distributor_up, &c.m_ll},
        {&c.m_ll, &c.m_lower_stats, &c.m_shim},
        {&c.m_ll_mesh, nullptr, nullptr},
        {&c.m_mux_pwsat, nullptr, nullptr},
        {&c.m_spwp, nullptr, nullptr},
        {&c.m_l2_classifier, nullptr, nullptr},
        {&c.m_l2_oam, nullptr, nullptr},
        {&c.m_shim, &c.m_ll, nullptr},
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.layer->GetName().c_str());
        EXPECT_EQ(link.layer->GetUpper(), link.upper);
        EXPECT_EQ(link.layer->GetLower(), link.lower);
    }

    EXPECT_EQ(c.m_mux_ip.Lookup(2), &c.m_igmp);
    EXPECT_EQ(c.m_mux_ip.RegisteredCount(), 1u);
    for (Morvane::MUX::Base* mux : {static_cast<Morvane::MUX::Base*>(&c.m_mux_distributor_down),
                                    static_cast<Morvane::MUX::Base*>(&c.m_mux_distributor_up)}) {
        EXPECT_EQ(mux->Lookup(Satellite::kDefaultVrKey), core);
        EXPECT_EQ(mux->RegisteredCount(), 1u);
    }
    EXPECT_EQ(c.m_mux_pwsat.RegisteredCount(), 0u);
    EXPECT_EQ(c.FindDistributor(0), &c.m_distributor);

    // The column manages its members' timers.
    EXPECT_EQ(c.m_igmp.GetManager(), &c);
    EXPECT_EQ(c.m_nat.Morvane::Timer::Periodic::GetManager(), &c);
    EXPECT_EQ(c.m_power_mgmt.Morvane::Timer::Periodic::GetManager(), &c);
    EXPECT_EQ(c.m_udp.Morvane::Timer::Group::GetManager(), &c);
    EXPECT_EQ(c.m_distributor.Morvane::Timer::Periodic::GetManager(), &c);

    EXPECT_EQ(c.m_spoof.GetMode(), 0);
    EXPECT_EQ(c.m_l2_spoof.GetMode(), 1);
    EXPECT_FALSE(c.m_classifier.IsL2Mode());
    EXPECT_TRUE(c.m_l2_classifier.IsL2Mode());
    EXPECT_TRUE(c.m_spwp.IsInitiator());
    EXPECT_EQ(c.m_spwp.Loop(), &GlobalEventLoop());
    EXPECT_EQ(c.m_spwp.TerminalId(), 0u);
    EXPECT_EQ(c.m_distributor.GetVrId(), 0u);
    EXPECT_FALSE(c.m_distributor.IsMesh());
    EXPECT_EQ(c.m_distributor.GetPacketIdMgr(), &c.m_packet_id_mgr);
    EXPECT_EQ(c.m_igmp.Vlans(), &col.vlans);
    EXPECT_EQ(c.m_nat.GetRules(), &c.m_nat_rules);
    EXPECT_EQ(c.ChannelRate(), 0u);
}

struct KindCase {
    uint8_t first;
    uint8_t second;
    uint32_t kind;
};

TEST(SatColumn, MakesRemoteDistributorsOnlyWithBothModeFlags) {
    const KindCase cases[] = {
        {1, 1, Morvane::QoS::Distributor::REMOTE_DISTRIBUTOR},
        {1, 0, Morvane::QoS::Distributor::GENERIC_DISTRIBUTOR},
        {0, 1, Morvane::QoS::Distributor::GENERIC_DISTRIBUTOR},
        {0, 0, Morvane::QoS::Distributor::GENERIC_DISTRIBUTOR},
        {2, 7, Morvane::QoS::Distributor::REMOTE_DISTRIBUTOR},
    };
    for (const KindCase& t : cases) {
        SCOPED_TRACE(std::to_string(t.first) + "," + std::to_string(t.second));
        Column col(t.first, t.second);
        EXPECT_EQ(col.c.DistributorKind(), t.kind);
        EXPECT_EQ(col.c.m_distributor.GetDistributorType(), t.kind);
        EXPECT_EQ(col.c.FirstMode(), t.first);
        EXPECT_EQ(col.c.SecondMode(), t.second);
    }
}

// Each member's mark of a reload: a value its group sets, or a state only a
// reload gives it. The GRE layer's reload sets both bypass flags again, so a
// test clears one first.
constexpr char kMarked[] =
    "[sat0]\nnat_enabled = 1\n"
    "[RULE]\nprotocol = 6\naddress = 192.168.1.5\nport_range = 80\n"
    "[POWER_MANAGEMENT]\nsleep_timeout = 60\n"
    "[IPV4]\nipv4_debug_level = 3\n"
    "[L2TP]\npassthru = 0\n"
    "[ICMP]\nicmp_filter_bad_checksums = 0\n"
    "[UDP]\npassthru = 0\n"
    "[SPOOF]\nspoof_debug_level = 2\n"
    "[VLAN]\nmode = 1\n"
    "[LL]\nll_tx_window = 512\n"
    "[SPWP]\npw_reply_timeout_sec = 9\n"
    "[L2OAM]\nbfd_passthru = 0\n"
    "[QoS]\nflush_timeout = 50\n"
    "[JITTER]\ntimestamp_granularity_ms = 8\n"
    "[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n";

struct Mark {
    const char* member;
    std::function<bool(Satellite&)> reloaded;
};

// In reload order; the last entry is the virtual remotes' step.
std::vector<Mark> Marks() {
    return {
        {"m_nat", [](Satellite& c) { return c.m_nat.Table() != nullptr; }},
        {"m_power_mgmt",
         [](Satellite& c) { return c.m_power_mgmt.GetParams().GetInt("sleep_timeout") == 60; }},
        {"m_gre", [](Satellite& c) { return c.m_gre.m_bypass_tx; }},
        {"m_ipv4", [](Satellite& c) { return c.m_ipv4.Params().GetInt("ipv4_debug_level") == 3; }},
        {"m_l2tp", [](Satellite& c) { return !c.m_l2tp.IsPassthru(); }},
        {"m_icmp",
         [](Satellite& c) { return c.m_icmp.Params().GetInt("icmp_filter_bad_checksums") == 0; }},
        {"m_udp", [](Satellite& c) { return c.m_udp.Options().GetInt("passthru") == 0; }},
        {"m_spoof",
         [](Satellite& c) { return c.m_spoof.Params().GetInt("spoof_debug_level") == 2; }},
        {"m_l2_spoof",
         [](Satellite& c) { return c.m_l2_spoof.Params().GetInt("spoof_debug_level") == 2; }},
        {"m_vlan", [](Satellite& c) { return c.m_vlan.Params().GetInt("mode") == 1; }},
        {"m_ll",
         [](Satellite& c) { return c.m_ll.GetStateMgr().Params().GetInt("ll_tx_window") == 512; }},
        {"m_spwp",
         [](Satellite& c) { return c.m_spwp.Params().GetInt("pw_reply_timeout_sec") == 9; }},
        {"m_classifier",
         [](Satellite& c) { return c.m_classifier.GetHolder().m_classifier != nullptr; }},
        {"m_l2_oam", [](Satellite& c) { return c.m_l2_oam.Params().GetInt("bfd_passthru") == 0; }},
        {"m_l2_classifier",
         [](Satellite& c) { return c.m_l2_classifier.GetHolder().m_classifier != nullptr; }},
        {"m_distributor",
         [](Satellite& c) {
             return c.m_distributor.GetCoreParams().GetInt("flush_timeout") == 50;
         }},
        {"m_jitter_mgmt",
         [](Satellite& c) {
             return c.m_jitter_mgmt.GetParams().GetInt("timestamp_granularity_ms") == 8;
         }},
        {"virtual remotes", [](Satellite& c) { return c.FindDistributor(5) != nullptr; }},
    };
}

struct FailCase {
    const char* member;
    const char* text;
};

class SatelliteReloadFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(SatelliteReloadFailure, StopsAtTheFailingMemberWithItsTextAndLeavesTheLaterOnes) {
    const FailCase& t = GetParam();
    const Options options = Parsed(kMarked);
    // A generic column: its cores read the "QoS" group.
    Column col(1, 0);
    Satellite& c = col.c;
    c.m_gre.m_bypass_tx = false;
    c.FailReloadOfForTest(t.member);

    TraceCapture trace;
    EXPECT_FALSE(c.Reload(&options));
    EXPECT_EQ(trace.texts(-1), std::vector<std::string>{t.text});

    // The NAT settings and rules are read before any member, whatever follows.
    EXPECT_TRUE(c.m_nat_interface.IsEnabled(1));
    EXPECT_EQ(c.m_nat_rules.Count(), 1u);
    bool failed_yet = false;
    for (const Mark& mark : Marks()) {
        SCOPED_TRACE(mark.member);
        // The failing member itself did reload: the answer is what failed.
        EXPECT_EQ(mark.reloaded(c), !failed_yet);
        if (std::string(mark.member) == t.member) failed_yet = true;
    }
    EXPECT_TRUE(failed_yet);
}

INSTANTIATE_TEST_SUITE_P(
    EachMember, SatelliteReloadFailure,
    ::testing::Values(
        FailCase{"m_nat", "Satellite::Reload m_nat.Reload(options) failed\n"},
        FailCase{"m_power_mgmt", "Satellite::Reload m_power_mgmt.Reload(options) failed\n"},
        FailCase{"m_gre", "Satellite::Reload m_gre.Reload(options) failed\n"},
        FailCase{"m_ipv4", "Satellite::Reload m_ipv4.Reload(options) failed\n"},
        FailCase{"m_l2tp", "Satellite::Reload m_l2tp.Reload(options) failed\n"},
        FailCase{"m_icmp", "Satellite::Reload m_icmp.Reload(icmp_group) failed\n"},
        FailCase{"m_udp", "Satellite::Reload m_udp.Reload(options) failed\n"},
        FailCase{"m_spoof", "Satellite::Reload m_spoof.Reload(options) failed\n"},
        FailCase{"m_l2_spoof", "Satellite::Reload m_l2_spoof.Reload(options) failed\n"},
        FailCase{"m_vlan", "Satellite::Reload m_vlan.Reload(options) failed\n"},
        FailCase{"m_ll", "Satellite::Reload m_ll.Reload(options) failed\n"},
        FailCase{"m_spwp", "Satellite::Reload m_spwp.Reload(options) failed\n"},
        FailCase{"m_classifier", "Satellite::Reload m_classifier.Reload(options) failed\n"},
        FailCase{"m_l2_oam", "Satellite::Reload m_l2_oam.Reload failed\n"},
        FailCase{"m_l2_classifier", "Satellite::Reload m_l2_classifier.Reload(options) failed\n"},
        FailCase{"m_distributor", "Satellite::Reload m_distributor.Reload(options) failed\n"},
        FailCase{"m_jitter_mgmt", "Satellite::Reload m_jitter_mgmt.Reload(options) failed\n"}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.member); });

TEST(SatColumn, ReloadsEveryMemberAndBuildsTheVirtualRemotesWhenNothingFails) {
    const Options options = Parsed(kMarked);
    Column col(1, 0);
    Satellite& c = col.c;
    c.m_gre.m_bypass_tx = false;
    TraceCapture trace;
    EXPECT_TRUE(c.Reload(&options));
    EXPECT_TRUE(trace.texts(-1).empty());
    for (const Mark& mark : Marks()) EXPECT_TRUE(mark.reloaded(c)) << mark.member;
}

// What the members themselves refuse ends the chain the same way.
struct RealFailure {
    const char* name;
    bool under_manager;
    const char* options;
    const char* text;
};

TEST(SatColumn, StopsAtAMemberThatRefusesItsOptions) {
    const RealFailure cases[] = {
        // NAT's session timer cannot start without a manager above the column.
        {"NatWithoutTimerManager", false, "", "Satellite::Reload m_nat.Reload(options) failed\n"},
        // A tunnel whose address does not read makes no tunnel.
        {"GreTunnelBadAddress", true, "[GRE_1]\nlocal_addr = 10.1\n",
         "Satellite::Reload m_gre.Reload(options) failed\n"},
        {"SpoofBadPortRange", true, "[SPOOF]\nspoof_accel_port = 80-x\n",
         "Satellite::Reload m_spoof.Reload(options) failed\n"},
        // The classifier builds its rules from the store: without one it
        // cannot reload.
        {"NoOptionsAtAll", true, nullptr,
         "Satellite::Reload m_classifier.Reload(options) failed\n"},
    };
    for (const RealFailure& t : cases) {
        SCOPED_TRACE(t.name);
        const Options options = Parsed(t.options ? t.options : "");
        Morvane::Config::VLANInterface vlans;
        TestTimerManager timers;
        Satellite c(&vlans, "sat0", 1, 1);
        if (t.under_manager) c.SetManager(&timers);
        TraceCapture trace;
        EXPECT_FALSE(c.Reload(t.options ? &options : nullptr));
        // The member may say why before the column says who.
        const std::vector<std::string> texts = trace.texts(-1);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), t.text);
        EXPECT_EQ(trace.Count(-1, t.text), 1);
    }
}

// The virtual-remote step on its own.
struct VrCase {
    const char* name;
    uint8_t second_mode;
    const char* groups;
    bool result;
    std::vector<uint32_t> keys;  // cores registered besides key 0, ascending
};

class SatelliteVirtualRemotes : public ::testing::TestWithParam<VrCase> {};

std::vector<uint32_t> VrKeys(const Satellite& c) {
    std::vector<uint32_t> keys;
    for (uint32_t key = 1; key <= 0xFFFF; ++key) {
        Protocol* down = c.m_mux_distributor_down.Lookup(key);
        Protocol* up = c.m_mux_distributor_up.Lookup(key);
        EXPECT_EQ(down, up) << key;
        if (down != nullptr) keys.push_back(key);
    }
    return keys;
}

TEST_P(SatelliteVirtualRemotes, BuildsOneCorePerUsableGroup) {
    const VrCase& t = GetParam();
    const Options options = Parsed(t.groups);
    Column col(1, t.second_mode);
    TraceCapture trace;
    EXPECT_EQ(col.c.ReloadQos(&options), t.result);
    // Only a core that fails its own reload has anything to say.
    EXPECT_TRUE(trace.texts(-1).empty());
    EXPECT_EQ(VrKeys(col.c), t.keys);
    for (uint32_t key : t.keys) {
        Core* core = col.c.FindDistributor(key);
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(core->GetVrId(), key);
        EXPECT_EQ(core->GetDistributorType(), col.c.DistributorKind());
        EXPECT_EQ(core->GetPacketIdMgr(), &col.c.m_packet_id_mgr);
        EXPECT_EQ(core->Protocol::GetUpper(), &col.c.m_mux_distributor_down);
        EXPECT_EQ(core->Protocol::GetLower(), &col.c.m_mux_distributor_up);
        EXPECT_EQ(core->Morvane::Timer::Periodic::GetManager(), &col.c);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SatelliteVirtualRemotes,
    ::testing::Values(
        VrCase{"TwoGroups",
               1,
               "[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n[UPSTREAM_VR_2]\nvirtual_remote_id = 7\n",
               true,
               {5, 7}},
        // The cores' own reload lists every UPSTREAM_VR group and wants an id
        // in each, so the ignored ones carry one too.
        VrCase{"DeeperAndPlainGroupsIgnored",
               1,
               "[UPSTREAM_VR]\nvirtual_remote_id = 9\n[UPSTREAM_VR_A_B]\nvirtual_remote_id = 8\n"
               "[upstream_vr_x]\nvirtual_remote_id = 6\n",
               true,
               {6}},
        VrCase{"IdsOutOfRangeSkipped",
               1,
               "[UPSTREAM_VR_1]\nvirtual_remote_id = 0\n[UPSTREAM_VR_2]\nvirtual_remote_id = 300\n"
               "[UPSTREAM_VR_3]\nvirtual_remote_id = 256\n[UPSTREAM_VR_4]\nvirtual_remote_id = "
               "255\n[UPSTREAM_VR_5]\nvirtual_remote_id = -3\n[UPSTREAM_VR_6]\nvirtual_remote_id "
               "= 1\n",
               true,
               {1, 255}},
        VrCase{"SameIdTwiceOneCore",
               1,
               "[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n[UPSTREAM_VR_2]\nvirtual_remote_id = 5\n",
               true,
               {5}},
        // A remote distributor's own reload already refuses a group without
        // an id, so these two run on a generic column. Groups come in the
        // store's name order: B before C, C stops the step.
        VrCase{"MissingIdStopsWithoutAText",
               0,
               "[UPSTREAM_VR_B]\nvirtual_remote_id = 5\n[UPSTREAM_VR_C]\nis_mesh = 1\n"
               "[UPSTREAM_VR_D]\nvirtual_remote_id = 7\n",
               false,
               {5}},
        VrCase{"MalformedIdStopsWithoutAText",
               0,
               "[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n[UPSTREAM_VR_2]\nvirtual_remote_id = x\n",
               false,
               {5}}),
    [](const ::testing::TestParamInfo<VrCase>& info) { return std::string(info.param.name); });

TEST(SatColumn, RebuildsTheVirtualRemotesOnEveryReload) {
    Column col;
    Satellite& c = col.c;
    const Options both = Parsed(
        "[UPSTREAM_VR_1]\nvirtual_remote_id = 5\nis_mesh = 1\n"
        "[UPSTREAM_VR_2]\nvirtual_remote_id = 7\n");
    ASSERT_TRUE(c.ReloadQos(&both));
    Core* first5 = c.FindDistributor(5);
    ASSERT_NE(first5, nullptr);
    EXPECT_TRUE(first5->IsMesh());
    EXPECT_FALSE(c.FindDistributor(7)->IsMesh());

    const Options one = Parsed("[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n");
    ASSERT_TRUE(c.ReloadQos(&one));
    EXPECT_EQ(VrKeys(c), std::vector<uint32_t>{5});
    // A new core: the old one went with the rest, and its mesh flag with it.
    EXPECT_FALSE(c.FindDistributor(5)->IsMesh());

    c.RemoveVirtualRemoteDistributors();
    EXPECT_TRUE(VrKeys(c).empty());
    EXPECT_EQ(c.FindDistributor(0), &c.m_distributor);
    EXPECT_EQ(c.m_mux_distributor_up.Lookup(0), &c.m_distributor);
}

TEST(SatColumn, LeavesTheVirtualRemotesAloneWithoutTheFirstModeFlag) {
    Column col(0, 1);
    Satellite& c = col.c;
    // Registered by hand, as the flag-less column never would: no reload
    // removes it.
    Core* own = new Core(&c.m_packet_id_mgr, c.DistributorKind(), 9, 0);
    c.m_mux_distributor_down.Register(9, own);
    c.m_mux_distributor_up.Register(9, own);
    const Options options = Parsed("[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n");
    EXPECT_TRUE(c.ReloadQos(&options));
    EXPECT_EQ(VrKeys(c), std::vector<uint32_t>{9});
    EXPECT_EQ(c.FindDistributor(9), own);
    // The destructor deletes it like any other extra core (ASan would tell).
}

TEST(SatColumn, ACoreThatFailsItsReloadIsNotRegistered) {
    Column col;
    Satellite& c = col.c;
    // A service level of virtual remote 7 without its id fails core 7 alone
    // (the classifier reads only the direct SERVICE_LEVEL_<n> groups).
    const Options options = Parsed(
        "[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n[UPSTREAM_VR_2]\nvirtual_remote_id = 7\n"
        "[UPSTREAM_VR_3]\nvirtual_remote_id = 9\n"
        "[SERVICE_LEVEL_7_X]\nvirtual_remote_id = 7\n");
    TraceCapture trace;
    EXPECT_FALSE(c.ReloadQos(&options));
    const std::vector<std::string> texts = trace.texts(-1);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Distributor for vrid 7 failed to reload\n");
    EXPECT_EQ(VrKeys(c), std::vector<uint32_t>{5});
}

TEST(SatColumn, GivesTheChannelRateToEveryCoreAndToCoresMadeLater) {
    Column col;
    Satellite& c = col.c;
    const Options plain = Parsed("");
    ASSERT_TRUE(c.Reload(&plain));

    c.SetChannelRate(2048000);
    EXPECT_EQ(c.ChannelRate(), 2048000u);
    EXPECT_EQ(c.m_distributor.GetRate(), 2048000u);
    EXPECT_TRUE(VrKeys(c).empty());

    const Options vrs = Parsed(
        "[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n[UPSTREAM_VR_2]\nvirtual_remote_id = 255\n");
    ASSERT_TRUE(c.ReloadQos(&vrs));
    EXPECT_EQ(c.FindDistributor(5)->GetRate(), 2048000u);
    EXPECT_EQ(c.FindDistributor(255)->GetRate(), 2048000u);

    c.SetChannelRate(512000);
    for (uint32_t key : {0u, 5u, 255u}) EXPECT_EQ(c.FindDistributor(key)->GetRate(), 512000u);

    // ApplyChannelRate walks the keys of the downward MUX: a core found only
    // there gets the rate too.
    Core* extra = new Core(&c.m_packet_id_mgr, c.DistributorKind(), 256, 0);
    c.m_mux_distributor_down.Register(256, extra);
    c.ApplyChannelRate();
    EXPECT_EQ(extra->GetRate(), 512000u);
    c.m_mux_distributor_down.Register(256, nullptr);
    delete extra;
}

// Both spoofers hold a packet on service level 3 behind a lower layer that
// refused it; resuming the level sends them in the spoofers' order.
TEST(SatColumn, ResumesAServiceLevelOnBothSpoofersInTheAskedOrder) {
    for (bool l2_first : {true, false}) {
        SCOPED_TRACE(l2_first);
        Column col;
        Satellite& c = col.c;
        const uint32_t outstanding = Outstanding();
        {
            RecordingProtocol lower("lower", RecordingProtocol::kDown);
            c.m_spoof.SetLower(&lower);
            c.m_l2_spoof.SetLower(&lower);
            lower.m_refuse = true;
            MssgBuf* ip = BufferOf(Bytes(40, 0x11));
            MssgBuf* l2 = BufferOf(Bytes(40, 0x22));
            ASSERT_NE(ip, nullptr);
            ASSERT_NE(l2, nullptr);
            c.m_spoof.PushRemoteSlq(0, 3, ip);
            c.m_l2_spoof.PushRemoteSlq(0, 3, l2);
            lower.m_refuse = false;

            // Through the default core's callback, as a service level calls it.
            bool flag = l2_first;
            c.m_distributor.NotifyServiceLevelResume(3, flag);
            ASSERT_EQ(lower.m_taken.size(), 2u);
            EXPECT_EQ(lower.m_taken[0], l2_first ? l2 : ip);
            EXPECT_EQ(lower.m_taken[1], l2_first ? ip : l2);
        }
        EXPECT_EQ(Outstanding(), outstanding);
    }
}

TEST(SatColumn, BindsTheVirtualRemoteCoresResumeToTheColumn) {
    Column col;
    Satellite& c = col.c;
    const Options options = Parsed("[UPSTREAM_VR_1]\nvirtual_remote_id = 5\n");
    ASSERT_TRUE(c.ReloadQos(&options));
    RecordingProtocol lower("lower", RecordingProtocol::kDown);
    c.m_l2_spoof.SetLower(&lower);
    lower.m_refuse = true;
    MssgBuf* l2 = BufferOf(Bytes(40, 0x22));
    ASSERT_NE(l2, nullptr);
    c.m_l2_spoof.PushRemoteSlq(0, 67, l2);  // only the low 6 bits count: level 3
    lower.m_refuse = false;
    bool flag = true;
    c.FindDistributor(5)->NotifyServiceLevelResume(3, flag);
    EXPECT_EQ(lower.m_taken, std::vector<MssgBuf*>{l2});
}

TEST(SatColumn, AnswersWhetherTheDefaultCoreStillHoldsDataOfAnId) {
    Column col(1, 0);
    Satellite& c = col.c;
    const Options options = Parsed("[QoS]\nflush_timeout = 50\n");
    ASSERT_TRUE(c.Reload(&options));
    MssgBuf* packet = BufferOf(Bytes(60, 0x45));
    ASSERT_NE(packet, nullptr);
    packet->m_service_level = 0;
    packet->m_packet_id = 17;
    ASSERT_TRUE(c.m_distributor.PushDown(packet));

    struct Ask {
        int id;
        unsigned level;
        bool answer;
    };
    const Ask asks[] = {
        {17, 0, true}, {18, 0, false}, {17, 1, false}, {17, 32, false}, {17, 40, false}};
    for (const Ask& ask : asks) {
        bool answer = !ask.answer;
        c.QueryServiceLevelBacklog(ask.id, ask.level, answer);
        EXPECT_EQ(answer, ask.answer) << ask.id << " " << ask.level;
    }
}

// Destination unreachable, fragmentation needed (MTU 1400) about a TCP
// segment, behind the stack's prefix (VLAN 5) and an outer IPv4 header. The
// ICMP checksum 0x218C was summed by hand.
const Bytes kFragNeededTcp = {
    0x30, 0x05, 0x08, 0x00,                          // VLAN word, IPv4
    0x45, 0x00, 0x00, 0x38, 0x00, 0x07, 0x00, 0x00,  // outer: 56 bytes
    0x40, 0x01, 0x00, 0x00, 192,  168,  1,    1,     // ICMP, 192.168.1.1
    10,   1,    2,    3,                             // -> 10.1.2.3
    0x03, 0x04, 0x21, 0x8C, 0x00, 0x00, 0x05, 0x78,  // type 3, code 4, checksum, MTU
    0x45, 0x00, 0x05, 0xDC, 0x12, 0x34, 0x40, 0x00,  // quoted: IHL 5, 1500 bytes, DF
    0x3F, 0x06, 0x00, 0x00, 198,  51,   100,  7,     // TCP, 198.51.100.7
    10,   1,    2,    3,                             // -> 10.1.2.3
    0x00, 0x50, 0xC3, 0x50, 0x00, 0x00, 0x00, 0x01,  // ports 80 -> 50000
};

TEST(SatColumn, BindsTheCallbacksOfItsMembers) {
    Column col;
    Satellite& c = col.c;
    const uint32_t outstanding = Outstanding();
    {
        // The ICMP intercept reports fragmentation-needed to the IP spoofer.
        RecordingProtocol lower("lower", RecordingProtocol::kDown);
        c.m_icmp.SetLower(&lower);
        const int32_t before = c.m_spoof.Stats().GetInt("NumICMP_mtu_exceeded");
        MssgBuf* packet = BufferOf(kFragNeededTcp);
        ASSERT_NE(packet, nullptr);
        EXPECT_TRUE(c.m_icmp.PushDown(packet));
        EXPECT_EQ(c.m_spoof.Stats().GetInt("NumICMP_mtu_exceeded"), before + 1);
        EXPECT_EQ(c.m_l2_spoof.Stats().GetInt("NumICMP_mtu_exceeded"), 0);
        // Nobody took it over: it went on down.
        EXPECT_EQ(lower.m_taken.size(), 1u);
    }
    EXPECT_EQ(Outstanding(), outstanding);

    // The link layer's session reports reach the pseudowire layer, whose
    // management pseudowire follows the link.
    ASSERT_NE(c.m_spwp.Pw(0), nullptr);
    c.m_ll.SessionUp();
    EXPECT_STREQ(c.m_spwp.Pw(0)->State()->Name(), "Established");
    c.m_ll.SessionDown();
    EXPECT_STREQ(c.m_spwp.Pw(0)->State()->Name(), "Idle");
}

// A packet in flight in the default core when the column goes: its chopper
// gives its packet id back to the id manager, which must still exist.
TEST(SatColumn, DestroysTheDefaultCoreWhileItsPacketIdsCanStillBeFreed) {
    const uint32_t outstanding = Outstanding();
    {
        Column col(1, 1);
        Satellite& c = col.c;
        const Options options = Parsed(
            "[DISTRIBUTOR_CHOPPER]\npayload_size = 100\n"
            "[SERVICE_LEVEL_1]\nvirtual_remote_id = 0\nservice_level_id = 0\n");
        ASSERT_TRUE(c.Reload(&options));
        c.m_distributor.SetPayloadSize(100);
        MssgBuf* packet = BufferOf(Bytes(400, 0x45));
        ASSERT_NE(packet, nullptr);
        packet->m_service_level = 0;
        ASSERT_TRUE(c.m_mux_distributor_down.PushDown(packet));
        // One piece pulled leaves the rest in a partial chopper.
        MssgBuf* piece = c.m_mux_distributor_up.PullDown(nullptr);
        if (piece != nullptr) MssgBuf::Release(piece, "test");
    }
    EXPECT_EQ(Outstanding(), outstanding);
}

}  // namespace
