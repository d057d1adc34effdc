// The TDMA remote's mesh control against the simulated hub: the hub's ARP,
// tx-mode and route updates come up through the real receive driver and the
// layer's dispatch; the SBC's hellos are the stack manager's, so the tests
// call the layer as that link does.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crypto/mesh_marker_layer.h"
#include "foundation/core/console_output.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/mesh/mesh_messages.h"
#include "mgmt/console_command.h"
#include "net/config/vlan_interface.h"
#include "net/mux/mux.h"
#include "net/router/route.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_interface.h"
#include "net/router/vlan_table.h"
#include "oob/mesh/mesh_arp.h"
#include "oob/mesh/oob_mesh.h"
#include "oob/remote/remote_hardware.h"
#include "oob/tdma/tdma_hardware.h"
#include "oob/tdma/tdma_remote.h"
#include "oob/testing/remote_fixture.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using OOB::TdmaRemote;
using Plan = IGrpTimePlanMsg_9_0;
using Bench = OOB::Testing::RemoteFixture<TdmaRemote>;

constexpr uint16_t kHdlc = 0x42;
constexpr uint16_t kVlan = 10;
constexpr IpAddr kOwn{0x0A010101};    // 10.1.1.1, this remote on VLAN 10
constexpr IpAddr kPeerA{0x0A010105};  // 10.1.1.5
constexpr IpAddr kPeerB{0x0A010106};  // 10.1.1.6

Router::Table* NewSlowTable() { return new Router::SlowTable(); }

class RouteRecorder : public Router::RouteListener {
  public:
    void OnRouteDeleted(const Router::Route& route) override {
        m_deleted.push_back(route.GetNetwork().ToString().c_str() + std::string("/") +
                            std::to_string(route.GetMetric()));
    }
    std::vector<std::string> m_deleted;
};

// The MUX's layer toward one peer: takes and releases what it is sent.
class PeerLayer : public Protocol {
  public:
    PeerLayer() : Protocol(Morvane::string("peer")) {}
    bool PushDown(MssgBuf* buffer) override {
        ++m_taken;
        MssgBuf::Release(buffer, "peer");
        return true;
    }
    int m_taken = 0;
};

Sim::HubSettings SmallTdma() {
    Sim::HubSettings settings;
    settings.m_timeslots = 4;
    settings.m_traffic_slots = 2;
    settings.m_hdlc = kHdlc;
    return settings;
}

SatArpEntry Arp(IpAddr address, uint16_t vlan, uint16_t hdlc, uint32_t remove = 0) {
    SatArpEntry entry;
    entry.m_ipAddress = address.ToU32();
    entry.m_vlan = vlan;
    entry.m_hdlcAddress = hdlc;
    entry.m_remove = remove;
    return entry;
}

class TdmaMeshHubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string offset = m_root.Dir() + "/proc/fpga/pci/btp/sync-msg-word-offset";
        std::filesystem::create_directories(std::filesystem::path(offset).parent_path());
        std::ofstream(offset, std::ios::binary) << "";
        TdmaRemote::ResetTdmaProcessValuesForTest();
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
        SetConsoleOutput(&m_console);
        m_vlans.SetAddress(kVlan, kOwn);
        m_core.SetRouteListener(&m_routes);
    }
    void TearDown() override {
        m_bench.reset();
        delete RmtMeshArp::Instance();
        ConsoleRemoveCommand(RmtMeshArp::kCommand);
        SetConsoleOutput(nullptr);
        TdmaRemote::ResetTdmaProcessValuesForTest();
        EXPECT_FALSE(Testing::PoolComplained());
    }

    // The layer on the bench with the VLAN table and the router core, its
    // mesh flags set before its Reload, as the stack manager sets them.
    bool Start(bool mesh_receive = false, bool tx_only = false) {
        m_bench = std::make_unique<Bench>(SmallTdma(), [=, this](uint32_t* state,
                                                                 OOB::InNetworkTarget* target) {
            Sim::FpgaModule::Shared().AddNode(Sim::kHubHpqNode,
                                              std::make_unique<Sim::FpgaStreamTxNode>());
            auto layer = std::make_unique<TdmaRemote>(&m_vlans, &m_core, nullptr, state, target);
            m_tdma_hw = std::make_unique<OOB::FacadeTdmaHardware>(m_bench->Facade());
            m_remote_hw = std::make_unique<OOB::FacadeRemoteHardware>(m_bench->Facade());
            layer->SetTdmaHardware(m_tdma_hw.get());
            layer->SetFpgaNodes(&m_nodes);
            layer->SetManager(&m_bench->Timers());
            layer->SetRemoteHardware(m_remote_hw.get());
            layer->SetStackManager(&m_bench->Stack());
            layer->SetMeshEnabled(mesh_receive);
            layer->SetMeshTxOnly(tx_only);
            layer->SetMeshRouteInterface(&m_mesh_if);
            if (!layer->Reload(&m_options)) return std::unique_ptr<TdmaRemote>();
            return layer;
        });
        std::string error;
        const bool started = m_bench->Start(&error);
        EXPECT_TRUE(started) << error;
        if (!started) return false;
        TdmaRemote& layer = m_bench->GetLayer();
        layer.SetLowerShim(&m_bench->TxShim());
        m_bench->TxCtrl().m_fsd = 5000;
        m_bench->SetTimePlanHandler(
            [&layer](OOB::timeplan_if* plan) { layer.OnTimePlanRequest(plan); });
        // The shim serves its queue of pushed frames only in the network.
        layer.SetStateListener(TdmaRemote::UnsignedCallback(
            new MemberCallback1<TdmaMeshHubTest, unsigned>(this, &TdmaMeshHubTest::OnState)));
        return true;
    }
    void OnState(unsigned state) { m_bench->TxShim().SetTxMode(state); }
    TdmaRemote& Layer() { return m_bench->GetLayer(); }
    Sim::Hub& Hub() { return m_bench->GetHub(); }
    uint32_t State() const { return m_bench->TxStateWord(); }
    bool RunUntilState(uint32_t state, uint64_t limit) {
        const uint64_t end = m_bench->Now() + limit;
        while (State() != state && m_bench->Now() < end) m_bench->Advance(1);
        return State() == state;
    }
    bool Acquire() { return RunUntilState(OOB::kTxAcquired, 5000); }
    // The stack manager on an SBC hello with sender state 1.
    void EnterMesh() {
        Layer().SetSbcSilenceCounter(0);
        Layer().SetTxMode(OOB::kTxMesh);
    }
    // A hub message has reached the layer once the next frame has passed.
    void Deliver() { m_bench->Advance(200); }
    std::vector<uint16_t> TableHdlcs() const {
        std::vector<uint16_t> hdlcs;
        if (const RmtMeshArp* table = RmtMeshArp::Instance())
            table->ForEach(
                [&hdlcs](const RmtMeshArp::RmtMeshArpEntry& e) { hdlcs.push_back(e.m_hdlc); });
        return hdlcs;
    }
    std::string Console(const std::vector<std::string>& words) {
        Testing::RecordingWritable out;
        Console::Caller caller{&out, nullptr, Console::kLevelUser, false};
        Console::GlobalCommandTree().Execute(words, caller);
        return out.m_text;
    }
    const Router::Route* Route(uint32_t network, uint32_t netmask, uint32_t gateway) {
        return m_core.FindRoute(kVlan, IpAddr(network), IpAddr(netmask), IpAddr(gateway),
                                &m_mesh_if);
    }

    Testing::TempSysRoot m_root{"mrv_tdma_mesh"};
    Options m_options;
    Testing::RecordingWritable m_console;
    Config::VLANInterface m_vlans;
    Router::VLANTable m_route_tables{NewSlowTable};
    Router::Core m_core{&m_route_tables};
    RouteRecorder m_routes;
    Router::Interface m_mesh_if{"mesh-test", 1};
    std::unique_ptr<OOB::FacadeRemoteHardware> m_remote_hw;
    SimFpgaNodes m_nodes{&Sim::FpgaModule::Shared()};
    std::unique_ptr<OOB::FacadeTdmaHardware> m_tdma_hw;
    std::unique_ptr<Bench> m_bench;
};

TEST_F(TdmaMeshHubTest, ArpUpdatesAreLearntOnlyInMeshOrTxOnlyAndNeverTheOwnAddress) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    ASSERT_EQ(Layer().GetSuperframeId(), 1);
    m_bench->Stack().m_mesh_enabled = true;
    Layer().SetFrameScale(1000);

    // In star the dispatch holds the update back: no table is even made.
    ASSERT_TRUE(Hub().SendArpUpdate({Arp(kPeerA, kVlan, 0x0105)}));
    Deliver();
    EXPECT_EQ(RmtMeshArp::Instance(), nullptr);

    EnterMesh();
    ASSERT_TRUE(Hub().SendArpUpdate({Arp(kOwn, kVlan, 0x0101), Arp(kPeerA, kVlan, 0x0105),
                                     Arp(kPeerB, kVlan, 0x0106), Arp(kOwn, 20, 0x0107)}));
    Deliver();
    ASSERT_NE(RmtMeshArp::Instance(), nullptr);
    // 10.1.1.1 is this remote on VLAN 10 only: on VLAN 20 it is another's.
    EXPECT_EQ(TableHdlcs(), std::vector<uint16_t>({0x0105, 0x0106, 0x0107}));
    EXPECT_EQ(RmtMeshArp::Instance()->GetManager(), &m_bench->Timers());
    EXPECT_EQ(Console({"rmtarp"}),
              "\t HDLC\t VLAN\t     IP Address\tTTL\n\n"
              "\t  261\t   10\t       10.1.1.5\t  3\n"
              "\t  262\t   10\t       10.1.1.6\t  3\n"
              "\t  263\t   20\t       10.1.1.1\t  3\n"
              "\nMesh Tx Mode : MESH\n");

    // A removal names all three fields; another group's update is ignored.
    ASSERT_TRUE(
        Hub().SendArpUpdate({Arp(kPeerA, kVlan, 0x0199, 1), Arp(kPeerB, kVlan, 0x0106, 1)}));
    ArpUpdateMsg other;
    other.SetInrouteGroupId(2);
    ASSERT_TRUE(other.Add(Arp(IpAddr(0x0A010109), kVlan, 0x0109)));
    ASSERT_TRUE(Hub().Send(other));
    Deliver();
    EXPECT_EQ(TableHdlcs(), std::vector<uint16_t>({0x0105, 0x0107}));

    // Lookups through the packet MUX's hook find the learnt peer.
    MUX::PM::Down mux;
    PeerLayer peer;
    mux.Register(0x0105, &peer);
    mux.SetMeshArpLookup(MeshArpLookup());
    MssgBuf* packet = Testing::BufferOf({0x45, 0x00});
    packet->m_flags = 1;  // an IPv4 packet on its way down
    packet->m_vlan_id = kVlan;
    packet->m_meta_c = kPeerA.ToU32();
    EXPECT_TRUE(mux.PushDown(packet));
    EXPECT_EQ(peer.m_taken, 1);

    // The mesh marker resolves the same peer through the table's callbacks;
    // the table's star mode sends everything the star way.
    MeshMarkerLayer marker;
    Testing::RecordingProtocol below("classifier");
    marker.SetLower(&below);
    marker.SetMeshArp(MeshArpResolver(), MeshArpModeReader());
    const std::vector<uint8_t> to_peer = {0x00, 0x0A, 0x08, 0x00, 0x45, 0x00, 0x00, 0x14,
                                          0x00, 0x00, 0x00, 0x00, 0x40, 0x11, 0x00, 0x00,
                                          10,   1,    1,    9,    10,   1,    1,    5};
    for (uint8_t mode : {RmtMeshArp::kModeMesh, RmtMeshArp::kModeStar}) {
        RmtMeshArp::Instance()->SetMode(mode);
        MssgBuf* ip = Testing::BufferOf(to_peer);
        ip->m_vlan_id = kVlan;
        ASSERT_TRUE(marker.PushDown(ip));
        EXPECT_EQ(ip->m_sat_mac_id, mode == RmtMeshArp::kModeMesh ? 0x0105u : 0u);
    }
    RmtMeshArp::Instance()->SetMode(RmtMeshArp::kModeMesh);

    // Back in star, the tx-only remote still learns.
    Layer().SetTxMode(OOB::kTxAcquired);
    Layer().SetMeshTxOnly(true);
    ASSERT_TRUE(Hub().SendArpUpdate({Arp(kPeerB, kVlan, 0x0106)}));
    Deliver();
    EXPECT_EQ(TableHdlcs(), std::vector<uint16_t>({0x0105, 0x0107, 0x0106}));
}

TEST_F(TdmaMeshHubTest, TxModeWordsForThisRemoteSetTheModeAndOthersChangeNothing) {
    ASSERT_TRUE(Start(true));
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    std::vector<uint32_t>& hellos = m_bench->Stack().m_sbc_hellos;

    ASSERT_TRUE(Hub().SendTxmodeUpdate({0x8000 | 0x0043, 0x8000 | 0x0142}));
    Deliver();
    ASSERT_NE(RmtMeshArp::Instance(), nullptr);
    RmtMeshArp& table = *RmtMeshArp::Instance();
    EXPECT_EQ(table.GetMode(), RmtMeshArp::kModeMesh);
    EXPECT_TRUE(hellos.empty());

    // The first word naming this remote counts.
    ASSERT_TRUE(Hub().SendTxmodeUpdate({0x0043, 0x8000 | kHdlc, kHdlc}));
    Deliver();
    EXPECT_EQ(table.GetMode(), RmtMeshArp::kModeStar);
    EXPECT_EQ(hellos, std::vector<uint32_t>({3}));

    ASSERT_TRUE(Hub().SendTxmodeUpdate({kHdlc}));
    Deliver();
    EXPECT_EQ(table.GetMode(), RmtMeshArp::kModeMesh);
    EXPECT_EQ(hellos.size(), 1u);

    // Star again, in mesh this time: the SBC is told once more.
    Layer().SetFrameScale(1000);
    m_bench->Stack().m_mesh_enabled = true;
    EnterMesh();
    ASSERT_TRUE(Hub().SendTxmodeUpdate({0x8000 | kHdlc}));
    Deliver();
    EXPECT_EQ(table.GetMode(), RmtMeshArp::kModeStar);
    EXPECT_EQ(hellos, std::vector<uint32_t>({3, 3}));

    // Without the mesh-receive flag the dispatch holds the update back.
    Layer().SetMeshEnabled(false);
    ASSERT_TRUE(Hub().SendTxmodeUpdate({kHdlc}));
    Deliver();
    EXPECT_EQ(table.GetMode(), RmtMeshArp::kModeStar);
}

// "remotestate" of a transmit-only remote: no mode line until the hub's
// first tx-mode update makes the table, then the mode that update set.
TEST_F(TdmaMeshHubTest, RemoteStateShowsTheTxModeTheHubSet) {
    ASSERT_TRUE(Start(false, true));
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    auto remote_state = [this] {
        Testing::RecordingWritable out;
        const char* words[] = {"remotestate"};
        OOB::Remote::ShowRemoteState(&Layer(), &out, 1, words);
        return out.m_text;
    };
    const std::string tx_only = "  (In Mesh TX ONLY mode)\n";
    const std::string mode = "  (Mesh Tx Current Operating Mode : ";
    std::string shown = remote_state();
    EXPECT_NE(shown.find(tx_only), std::string::npos) << shown;
    EXPECT_EQ(shown.find(mode), std::string::npos) << shown;

    ASSERT_TRUE(Hub().SendTxmodeUpdate({kHdlc}));
    Deliver();
    ASSERT_NE(RmtMeshArp::Instance(), nullptr);
    shown = remote_state();
    EXPECT_NE(shown.find(tx_only + mode + "MESH)\n"), std::string::npos) << shown;

    ASSERT_TRUE(Hub().SendTxmodeUpdate({0x8000 | kHdlc}));
    Deliver();
    shown = remote_state();
    EXPECT_NE(shown.find(tx_only + mode + "STAR)\n"), std::string::npos) << shown;
}

struct RouteCase {
    const char* m_name;
    const char* m_before;  // the source of a route there before; null: none
    uint8_t m_metric;      // in the update
    uint32_t m_gateway;
    bool m_after;          // a route afterwards
    const char* m_source;  // and its source
    uint8_t m_after_metric;
};

TEST_F(TdmaMeshHubTest, RouteUpdatesFollowTheTableOfCases) {
    constexpr uint32_t kMask = 0xFFFFFF00;
    constexpr uint32_t kGateway = 0x0A010105;
    const RouteCase cases[] = {
        {"new route learnt", nullptr, 2, kGateway, true, "M", 2},
        {"mesh route refreshed", "M", 5, kGateway, true, "M", 5},
        {"mesh route withdrawn", "M", 16, kGateway, false, nullptr, 0},
        {"withdrawal of an unknown route adds none", nullptr, 16, kGateway, false, nullptr, 0},
        {"static route kept against a metric", "S", 3, kGateway, true, "S", 1},
        {"static route kept against a withdrawal", "A", 16, kGateway, true, "A", 1},
        {"another dynamic source is not withdrawn", "R", 16, kGateway, true, "R", 1},
        {"a route through this remote is skipped", nullptr, 2, kOwn.ToU32(), false, nullptr, 0},
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    m_bench->Stack().m_mesh_enabled = true;
    Layer().SetFrameScale(1000);
    EnterMesh();

    std::vector<MeshRouteEntry> update;
    uint32_t network = 0xC0A80000;  // 192.168.n.0/24 for case n
    for (const RouteCase& c : cases) {
        if (c.m_before) {
            ASSERT_TRUE(m_core.AddRoute(kVlan, IpAddr(network), IpAddr(kMask), IpAddr(c.m_gateway),
                                        &m_mesh_if, 1, 1000, c.m_before));
        }
        MeshRouteEntry entry;
        entry.m_vlan = kVlan;
        entry.m_metric = c.m_metric;
        entry.m_network = network;
        entry.m_netmask = kMask;
        entry.m_nextHop = c.m_gateway;
        update.push_back(entry);
        network += 0x100;
    }
    ASSERT_TRUE(Hub().SendMeshRouteUpdate(update));
    Deliver();

    network = 0xC0A80000;
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.m_name);
        const Router::Route* route = Route(network, kMask, c.m_gateway);
        ASSERT_EQ(route != nullptr, c.m_after);
        if (route) {
            EXPECT_STREQ(route->GetSource(), c.m_source);
            EXPECT_EQ(route->GetMetric(), c.m_after_metric);
            if (std::strcmp(c.m_source, "M") == 0) {
                EXPECT_TRUE(route->IsDynamic());
                EXPECT_EQ(route->GetAge(), 90);  // three updates of 30 s
            }
        }
        network += 0x100;
    }
    EXPECT_EQ(m_routes.m_deleted, std::vector<std::string>({"192.168.2.0/255"}));

    // Another group's update is not applied, nor one without an interface.
    MeshrpUpdateMsg other;
    other.SetInrouteGroupId(7);
    MeshRouteEntry entry = update[0];
    entry.m_network = 0xC0A86400;
    other.GetEntries().PushBack(new Dlist<MeshRouteEntry>::Node(entry));
    ASSERT_TRUE(Hub().Send(other));
    Deliver();
    EXPECT_EQ(Route(0xC0A86400, kMask, kGateway), nullptr);
    Layer().SetMeshRouteInterface(nullptr);
    Testing::TraceCapture trace(Testing::TraceCapture::kTrace);
    ASSERT_TRUE(Hub().SendMeshRouteUpdate({entry}));
    Deliver();
    EXPECT_EQ(Route(0xC0A86400, kMask, kGateway), nullptr);
    EXPECT_NE(trace.text().find("m_interface = 0x0\n"), std::string::npos) << trace.text();
}

TEST_F(TdmaMeshHubTest, TheSbcSilenceLimitDropsTheRemoteToStarWithAnEmptyTable) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    m_bench->Stack().m_mesh_enabled = true;
    EnterMesh();
    ASSERT_TRUE(Hub().SendArpUpdate({Arp(kPeerA, kVlan, 0x0105)}));
    Testing::TraceCapture trace(Testing::TraceCapture::kTrace);
    // No limit given yet: the first second in mesh ends it.
    EXPECT_EQ(TdmaRemote::GetSbcSilenceLimit(), 0u);
    ASSERT_TRUE(RunUntilState(OOB::kTxAcquired, 1100));
    EXPECT_EQ(Layer().GetSbcSilenceCounter(), 1u);
    EXPECT_NE(trace.text().find("lost sync with SBC , fall to 'star' from 'in mesh'\n"),
              std::string::npos);

    Layer().SetFrameScale(5);
    EXPECT_EQ(TdmaRemote::GetSbcSilenceLimit(), 15u);
    EnterMesh();
    ASSERT_TRUE(Hub().SendArpUpdate({Arp(kPeerA, kVlan, 0x0105)}));
    Deliver();
    ASSERT_EQ(TableHdlcs(), std::vector<uint16_t>({0x0105}));
    while (Layer().GetSbcSilenceCounter() < 15 && State() == OOB::kTxMesh) m_bench->Advance(1);
    EXPECT_EQ(State(), OOB::kTxMesh);
    m_bench->Advance(900);
    EXPECT_EQ(State(), OOB::kTxMesh);
    ASSERT_TRUE(RunUntilState(OOB::kTxAcquired, 200));
    EXPECT_EQ(Layer().GetSbcSilenceCounter(), 16u);
    EXPECT_TRUE(TableHdlcs().empty());
    // The fall sends no status frame.
    for (const Sim::Hub::Heard& heard : Hub().HeardFrames()) {
        EXPECT_NE(heard.m_kind, Sim::Hub::kStatus);
    }

    // A hello each second keeps it in mesh; a remote that is not a mesh
    // remote never counts the silence.
    EnterMesh();
    for (int i = 0; i < 20; ++i) {
        m_bench->Advance(1000);
        Layer().SetSbcSilenceCounter(0);
    }
    EXPECT_EQ(State(), OOB::kTxMesh);
    m_bench->Stack().m_mesh_enabled = false;
    m_bench->Advance(20000);
    EXPECT_EQ(State(), OOB::kTxMesh);
    EXPECT_EQ(Layer().GetSbcSilenceCounter(), 0u);
}

TEST_F(TdmaMeshHubTest, MeshStatusGoesWithEachCorrectionButTheJoiningOne) {
    ASSERT_TRUE(Start(true));
    // The corrections for this remote the hub sends once the remote is in
    // (its fake acquisitions are none).
    int corrections = 0;
    Hub().SetMutator([this, &corrections](uint16_t type, Bytes* xdr) {
        if (type != Plan::kType || State() != OOB::kTxAcquired) return true;
        Plan plan(xdr->data(), static_cast<uint32_t>(xdr->size()));
        if (plan.HasFlag(Plan::kFake)) return true;
        for (uint32_t i = 0; i < plan.GetNumUcp(); ++i)
            if (plan.GetUcpEntry(i).m_inrouteId == kHdlc) ++corrections;
        return true;
    });
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    m_bench->Advance(100);
    auto statuses = [this] {
        std::vector<Bytes> bodies;
        for (const Sim::Hub::Heard& heard : Hub().HeardFrames())
            if (heard.m_kind == Sim::Hub::kStatus) bodies.push_back(heard.m_body);
        return bodies;
    };
    EXPECT_TRUE(statuses().empty());
    while (corrections < 3) m_bench->Advance(1);
    m_bench->Advance(400);
    const Bytes star = {0x00, 0x00, 0x01, 0x65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(statuses(), std::vector<Bytes>(3, star));
    for (const Sim::Hub::Heard& heard : Hub().HeardFrames())
        if (heard.m_kind == Sim::Hub::kStatus) {
            EXPECT_EQ(heard.m_address, 0x8000 | kHdlc);
        }

    // The stack manager's call after a hello moved it into mesh.
    Hub().ClearHeard();
    Hub().SetMutator(nullptr);
    Hub().SetRule(Plan::kType, {Sim::Hub::Rule::kDrop, 0, 0});
    m_bench->Stack().m_mesh_enabled = true;
    Layer().SetFrameScale(1000);
    EnterMesh();
    Layer().UpdateMeshStatusChange();
    m_bench->Advance(300);
    Bytes mesh = star;
    mesh.back() = 1;
    EXPECT_EQ(statuses(), std::vector<Bytes>({mesh}));
}

TEST_F(TdmaMeshHubTest, TheStarAndMeshSecondsAndTheCurrentStateSeconds) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    m_bench->Stack().m_mesh_enabled = true;
    Layer().SetFrameScale(1000);
    uint32_t before[3] = {};
    Layer().GetTimingRecord(before);
    m_bench->Advance(5000);
    uint32_t record[3] = {};
    Layer().GetTimingRecord(record);
    EXPECT_EQ(record[0], 0u);
    EXPECT_EQ(record[1] - before[1], 5u);
    EXPECT_EQ(record[2] - before[2], 5u);
    EXPECT_EQ(Layer().Stats().GetUInt(OOB::Base::kOxameshInStarSeconds), record[1]);

    // Into mesh the current-state count starts again.
    EnterMesh();
    m_bench->Advance(3000);
    uint32_t in_mesh[3] = {};
    Layer().GetTimingRecord(in_mesh);
    EXPECT_EQ(in_mesh[0], 3u);
    EXPECT_EQ(in_mesh[1], record[1]);
    EXPECT_EQ(in_mesh[2], 3u);
    EXPECT_EQ(Layer().Stats().GetUInt(OOB::Base::kOxameshInMeshSeconds), 3u);
    EXPECT_EQ(Layer().Stats().GetUInt(OOB::Base::kCurrentStateLastSeconds), 3u);

    // The two words of the hello are kept for the stack manager.
    Layer().SetFrameTiming(0x11, 0x22);
    uint32_t a = 0, b = 0;
    Layer().GetFrameTiming(a, b);
    EXPECT_EQ(a, 0x11u);
    EXPECT_EQ(b, 0x22u);
}

TEST_F(TdmaMeshHubTest, MeshFramesPushedDownAreCounted) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    while (Layer().GetSlots() == 0) m_bench->Advance(1);
    // Address word 0x0105 (bit 15 clear) on channel 0x00010000: a mesh frame.
    ASSERT_TRUE(Layer().PushDown(Testing::BufferOf({0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 1, 2, 3})));
    // Toward the hub, and test data to a peer: not mesh frames.
    ASSERT_TRUE(Layer().PushDown(Testing::BufferOf({0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 1})));
    ASSERT_TRUE(Layer().PushDown(Testing::BufferOf({0x01, 0x05, 0x7F, 0xF9, 0x00, 0x00, 1})));
    uint32_t frames = 0, bytes = 0;
    Layer().GetFrameCounters(frames, bytes);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(bytes, 3u);
    m_bench->Advance(500);
}

TEST_F(TdmaMeshHubTest, TheTableMainMadeIsReloadedAndShownByTheLayer) {
    // As main makes it for a remote board, before the stack builds the layer.
    auto* table = new RmtMeshArp();
    RmtMeshArp::SetInstance(table);
    table->Update(0x0105, kVlan, kPeerA);
    m_options.GetGroup("OOB_PARAMS", true)->SetValue("mesh_update_timeout_sec", "45");
    ASSERT_TRUE(Start(true));
    table->SetManager(&m_bench->Timers());
    // The layer's Reload ran before the table had its timers: run it again.
    ASSERT_TRUE(Layer().Reload(&m_options));
    EXPECT_EQ(table->Count(), 0u);
    EXPECT_EQ(table->GetAgeInterval(), 45u);
    EXPECT_TRUE(table->IsActive());
    EXPECT_EQ(Console({"rmtarp", "x"}), "Usage: rmtarp\n");
    Layer().SetMeshEnabled(false);
    ASSERT_TRUE(Layer().Reload(&m_options));
    EXPECT_FALSE(table->IsActive());
}

// The three handlers on raw bytes written out by hand: the group is the
// second word; a message too short to hold it is ignored.
class TdmaMeshRawTest : public TdmaMeshHubTest {};

TEST_F(TdmaMeshRawTest, HandMadeUpdatesAndShortMessages) {
    ASSERT_TRUE(Start(true));
    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    TdmaRemote& layer = Layer();
    // Type 1000, group 1, two entries: 10.1.1.5 on VLAN 10 at 0x0105, and
    // 10.1.1.6 on VLAN 10 at 0x0106 with the remove flag.
    const Bytes arp = {0x00, 0x00, 0x03, 0xE8, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02,
                       0x0A, 0x01, 0x01, 0x05, 0x00, 0x0A, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00,
                       0x0A, 0x01, 0x01, 0x06, 0x00, 0x0A, 0x01, 0x06, 0x00, 0x00, 0x00, 0x01};
    for (uint32_t length = 0; length < 8; ++length) {
        layer.ProcessArpUpdateMsg(length ? arp.data() : nullptr, length);
        layer.ProcessMeshTxmodeUpdateMsg(arp.data(), length);
        layer.ProcessMeshrpUpdateMsg(arp.data(), length);
    }
    EXPECT_EQ(RmtMeshArp::Instance(), nullptr);

    Testing::TraceCapture trace(Testing::TraceCapture::kTrace);
    layer.ProcessArpUpdateMsg(arp.data(), 20);  // the group, but not the entries
    EXPECT_NE(trace.text().find("RemoteOOBLayer::ProcessArpUpdateMsg: Error Decoding the ARP "
                                "Update Message!\n"),
              std::string::npos);
    EXPECT_EQ(RmtMeshArp::Instance(), nullptr);
    layer.ProcessArpUpdateMsg(arp.data(), static_cast<uint32_t>(arp.size()));
    EXPECT_EQ(TableHdlcs(), std::vector<uint16_t>({0x0105}));

    // Type 1002, group 1, one word: 0x8042, star for this remote.
    const Bytes txmode = {0x00, 0x00, 0x03, 0xEA, 0x00, 0x00, 0x00, 0x01,
                          0x00, 0x00, 0x00, 0x01, 0x80, 0x42, 0x00, 0x00};
    layer.ProcessMeshTxmodeUpdateMsg(txmode.data(), static_cast<uint32_t>(txmode.size()));
    EXPECT_EQ(RmtMeshArp::Instance()->GetMode(), RmtMeshArp::kModeStar);
    Bytes mesh_word = txmode;
    mesh_word[7] = 2;
    mesh_word[12] = 0x00;  // 0x0042: mesh, but of group 2
    layer.ProcessMeshTxmodeUpdateMsg(mesh_word.data(), static_cast<uint32_t>(mesh_word.size()));
    EXPECT_EQ(RmtMeshArp::Instance()->GetMode(), RmtMeshArp::kModeStar);
    mesh_word[7] = 1;
    layer.ProcessMeshTxmodeUpdateMsg(mesh_word.data(), static_cast<uint32_t>(mesh_word.size()));
    EXPECT_EQ(RmtMeshArp::Instance()->GetMode(), RmtMeshArp::kModeMesh);

    // Type 1001, group 1: 192.168.9.0/24 via 10.1.1.5, metric 4, VLAN 10.
    const Bytes route = {0x00, 0x00, 0x03, 0xE9, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                         0x00, 0x01, 0x00, 0x0A, 0x04, 0x00, 0xC0, 0xA8, 0x09, 0x00,
                         0xFF, 0xFF, 0xFF, 0x00, 0x0A, 0x01, 0x01, 0x05};
    layer.ProcessMeshrpUpdateMsg(route.data(), static_cast<uint32_t>(route.size()));
    const Router::Route* learnt = Route(0xC0A80900, 0xFFFFFF00, 0x0A010105);
    ASSERT_NE(learnt, nullptr);
    EXPECT_EQ(learnt->GetMetric(), 4);
    layer.ProcessMeshrpUpdateMsg(route.data(), 27);
    EXPECT_NE(trace.text().find("RemoteOOBLayer::ProcessMeshrpUpdateMsg: Error Decoding the Mesh "
                                "Routing Message!\n"),
              std::string::npos);
}

TEST_F(TdmaMeshRawTest, TheMeshStatusEncodesByHandAndFailsOnNoRoom) {
    ASSERT_TRUE(Start());
    uint8_t buffer[32] = {};
    ASSERT_EQ(Layer().PrepareMeshStatusMessage(buffer, sizeof buffer), 20u);
    EXPECT_EQ(Bytes(buffer, buffer + 20),
              Bytes({0x00, 0x00, 0x01, 0x65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Layer().PrepareMeshStatusMessage(buffer, 19), 0u);
}

// The mesh layer on the hub's second receive node, under the real receive
// driver and shim as the stack wires them: a burst to this remote's mesh
// address goes up, one to another remote does not, and the remote's own
// bursts come back while it is in the network.
TEST_F(TdmaMeshHubTest, TheMeshLayerHearsTheSecondReceiveNode) {
    ASSERT_TRUE(Start(true));
    uint32_t state = OOB::kTxOff;
    OOB::Mesh mesh(&state);
    Testing::RecordingProtocol above("above", Testing::RecordingProtocol::kUp);
    mesh.SetUpper(&above);
    ASSERT_TRUE(mesh.Reload(&m_options, 98, 100));
    EXPECT_EQ(mesh.GetAddress(), OOB::Testing::kFixtureSerial);

    OOB::Testing::SecondReceiver rx2(&mesh);
    ASSERT_TRUE(rx2.Open());

    const std::vector<uint8_t> frame = {0x04, 0xD2, 0x01, 0x23, 0x00, 0x00, 0xAA, 0xBB};
    ASSERT_TRUE(Hub().SendMeshBurst(frame));
    std::vector<uint8_t> other = frame;
    other[1] = 0xD3;
    ASSERT_TRUE(Hub().SendMeshBurst(other));
    Sim::MeshStatus bad_crc;
    bad_crc.m_words[8] = 0;
    ASSERT_TRUE(Hub().SendMeshBurst(frame, bad_crc));
    rx2.Drain();
    ASSERT_EQ(above.Packets().size(), 1u);
    // The frame cut to the burst length behind the receiver word: its 8 bytes
    // and the zeros up to 96.
    std::vector<uint8_t> expected(96, 0);
    std::copy(frame.begin(), frame.end(), expected.begin());
    EXPECT_EQ(above.Packets()[0], expected);
    EXPECT_EQ(mesh.GetCrcErrors(), 1u);

    ASSERT_TRUE(Acquire());
    while (Layer().GetSlots() == 0) m_bench->Advance(1);
    state = State();
    Hub().SetMeshLoopback(true);
    const uint32_t before = Hub().MeshBurstsSent();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(Layer().PushDown(Testing::BufferOf({0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 1})));
    m_bench->Advance(500);
    rx2.Drain();
    EXPECT_GE(Hub().MeshBurstsSent() - before, 2u);
    EXPECT_EQ(mesh.GetOwnBursts(), Hub().MeshBurstsSent() - before);
    EXPECT_EQ(above.Packets().size(), 1u);
}

}  // namespace
}  // namespace Morvane
