// The remote layer on the bench of the simulated hub: what the hub sends
// reaches the layer through the real receive driver and is counted by type,
// traffic goes both ways through the shims, the stand-in controllers answer
// through the facade, and a derived layer comes from the factory.
#include "oob/testing/remote_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/mdm_ctrl.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "oob/remote/si_parser.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using OOB::Base;
using OOB::Testing::PassThroughRemote;
using OOB::Testing::RemoteFixture;

uint32_t Msg(OOB::Remote& layer, int stat) { return layer.MsgStats().GetUInt(stat); }

Sim::HubSettings SmallTdma() {
    Sim::HubSettings settings;
    settings.m_timeslots = 4;
    settings.m_traffic_slots = 2;
    return settings;
}

class RemoteFixtureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
    }
    void TearDown() override { EXPECT_FALSE(Testing::PoolComplained()); }
};

TEST_F(RemoteFixtureTest, TheHubsTdmaOutboundIsCountedByTypeInTheLayer) {
    RemoteFixture<> bench(SmallTdma());
    std::string error;
    ASSERT_TRUE(bench.Start(&error)) << error;
    OOB::Remote& layer = bench.GetLayer();
    bench.RunTo(2000);

    // Every message the hub injected came up whole: eight plans a second, the
    // tables and the information once a second.
    const Sim::Hub& hub = bench.GetHub();
    EXPECT_GE(hub.SentOfType(222), 15u);
    EXPECT_EQ(Msg(layer, Base::kMsgTimePlan), hub.SentOfType(222));
    EXPECT_EQ(Msg(layer, Base::kMsgSct), 2u);
    EXPECT_EQ(Msg(layer, Base::kMsgFct), 2u);
    EXPECT_EQ(Msg(layer, Base::kMsgTct), 2u);
    EXPECT_EQ(Msg(layer, Base::kMsgOobInfo), hub.SentOfType(64));
    EXPECT_EQ(Msg(layer, Base::kMsgUnknown), 0u);
    // Control messages end in the layer; none reached the layers above.
    EXPECT_TRUE(bench.Upper().m_up.empty());
    // The drivers opened before frame 0's events.
    EXPECT_EQ(bench.SofCount(), 16);
    EXPECT_EQ(bench.BtpRequestCount(), 16);
}

TEST_F(RemoteFixtureTest, TheHubsTablesBecomeTheParsersCurrentSet) {
    RemoteFixture<> bench(SmallTdma());
    std::string error;
    ASSERT_TRUE(bench.Start(&error)) << error;
    OOB::SiParser& parser = bench.GetLayer().GetSiParser();
    // Until the remote knows its group, the tables are ignored.
    bench.RunTo(1100);
    EXPECT_EQ(parser.GetVersion(), -1);
    parser.SetGroup(1);
    bench.RunTo(2100);
    ASSERT_EQ(parser.GetVersion(), 1);
    const SCT* sct = parser.GetSct(1);
    ASSERT_NE(sct, nullptr);
    EXPECT_EQ(sct->m_inroutes, std::vector<uint16_t>({1}));
    EXPECT_EQ(sct->m_inrouteDuration, 125u * 27000u);
    const FCT::Frame* frame = parser.GetFct(1)->FindInroute(1);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_tc, 4);
    const TCT::TimeslotEntry* slot = parser.GetTct(1)->FindTimeslot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->m_symbolRate, 1000000u);
    EXPECT_EQ(slot->m_upstreamModeType, 0u);
    EXPECT_EQ(slot->m_blockSize, 2u);
    parser.UpdateSlotLimit();
    EXPECT_EQ(parser.GetMaxSlots(), 4u);
    EXPECT_EQ(parser.GetMaxSlotsDuration(), 125u * 27000u / 4u);
}

TEST_F(RemoteFixtureTest, TheReceiveLockFollowsTheOutbound) {
    RemoteFixture<> bench(SmallTdma());
    std::string error;
    ASSERT_TRUE(bench.Start(&error)) << error;
    ExtIntf* facade = bench.Facade();
    bench.RunTo(1000);
    EXPECT_EQ(facade->GetDmdLckStatus(false), 1u);
    EXPECT_EQ(facade->GetNCRLockStatus(), 1u);

    bench.GetHub().SetOutbound(false);
    EXPECT_EQ(facade->GetDmdLckStatus(false), 0u);
    const uint32_t plans = Msg(bench.GetLayer(), Base::kMsgTimePlan);
    bench.Advance(1000);
    EXPECT_EQ(Msg(bench.GetLayer(), Base::kMsgTimePlan), plans);

    bench.GetHub().SetOutbound(true);
    EXPECT_EQ(facade->GetDmdLckStatus(false), 1u);
    bench.Advance(1000);
    EXPECT_GT(Msg(bench.GetLayer(), Base::kMsgTimePlan), plans);
}

TEST_F(RemoteFixtureTest, TheStandInsAnswerThroughTheFacade) {
    RemoteFixture<> bench(SmallTdma());
    std::string error;
    ASSERT_TRUE(bench.Start(&error)) << error;
    ExtIntf* facade = bench.Facade();
    bench.TxCtrl().m_fsd = 4321;
    EXPECT_EQ(facade->GetFSD(), 4321u);
    facade->SetFSD(77);
    EXPECT_EQ(facade->GetFSD(), 77u);
    facade->SetTxCLIEna(1);
    facade->SetCW();
    EXPECT_EQ(facade->IsSetCW(), 1u);
    facade->UnsetCW();
    EXPECT_EQ(facade->IsSetCW(), 0u);
    EXPECT_EQ(bench.TxCtrl().ValuesOf(E_Event_SetTxCLIEna), std::vector<double>({1}));
    EXPECT_EQ(bench.TxCtrl().ValuesOf(E_Event_SetFSD), std::vector<double>({77}));

    // Without a modem controller there is no computed frame-start delay.
    EXPECT_EQ(facade->ComputeFsd(Position()), -1);
    // The burst-event forwarders reach the recording controller.
    facade->AddBurst(5, true, 123456789ull, 1, 0x04);
    facade->MarkDebugSlot(6, 99);
    EXPECT_EQ(
        bench.BurstEvents().m_bursts,
        (std::vector<OOB::Testing::RecordingBurstEvents::Burst>{{5, true, 123456789ull, 1, 0x04}}));
    ASSERT_EQ(bench.BurstEvents().m_debug_slots.size(), 1u);
    EXPECT_EQ(bench.BurstEvents().m_debug_slots[0].first, 6u);
}

TEST_F(RemoteFixtureTest, LinkTrafficCrossesBothWays) {
    RemoteFixture<> bench(SmallTdma());
    std::string error;
    ASSERT_TRUE(bench.Start(&error)) << error;
    // Up: a link frame of the hub reaches the layers above with its header.
    bench.RunTo(200);
    const Bytes payload = {0xAB, 0xCD, 0xEF};
    ASSERT_TRUE(bench.GetHub().SendLinkFrame(0x00010000, payload.data(), payload.size()));
    bench.Advance(5);
    ASSERT_EQ(bench.Upper().m_up.size(), 1u);
    EXPECT_EQ(bench.Upper().m_up[0], Bytes({0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(bench.GetLayer().Stats().GetInt(Base::kRxOther), 1);

    // Down: the plan gives this remote the frame's last slot; a frame the
    // layers above hold goes out in it and the hub hands it to its link peer.
    bench.SetTimePlanHandler([](OOB::timeplan_if* plan) {
        plan->SetTotalSlots(4);
        plan->SetAssignedSlots(1);
        for (uint32_t i = 0; i < 4; ++i) plan->Entry(i)[1] = 0;
        plan->Entry(3)[1] = OOB::timeplan_if::kAssignedBit;
    });
    std::vector<Bytes> peer;
    bench.GetHub().SetLinkPeer(
        [&peer](const uint8_t* frame, size_t length) { peer.emplace_back(frame, frame + length); });
    // Demand word, header (h, a link channel), payload.
    ASSERT_TRUE(
        bench.Upper().QueueForPull({0x00, 0x07, 0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 0x11, 0x22}));
    bench.Advance(500);
    EXPECT_TRUE(bench.Upper().m_pull_queue.empty());
    EXPECT_GT(bench.Upper().m_pulls, 1);
    bool heard = false;
    for (const Sim::Hub::Heard& frame : bench.GetHub().HeardFrames()) {
        if (frame.m_kind != Sim::Hub::kLink) continue;
        heard = true;
        EXPECT_EQ(frame.m_source, Sim::Hub::kBurst);
        EXPECT_EQ(frame.m_demand, 0x0007);
        EXPECT_EQ(frame.m_address, 0x8042);
        EXPECT_EQ(frame.m_channel, 0x00010000u);
        EXPECT_EQ(frame.m_body, Bytes({0x11, 0x22}));
    }
    EXPECT_TRUE(heard);
    EXPECT_EQ(peer.size(), 1u);
}

TEST_F(RemoteFixtureTest, TheScpcHubsLinkMaintenanceAndAKeepAlive) {
    Sim::HubSettings settings;
    settings.m_mode = Sim::HubSettings::kScpc;
    RemoteFixture<> bench(settings);
    std::string error;
    ASSERT_TRUE(bench.Start(&error)) << error;
    OOB::Remote& layer = bench.GetLayer();
    bench.RunTo(2000);
    EXPECT_EQ(Msg(layer, Base::kMsgLinkMaintenance), 2u);
    EXPECT_EQ(Msg(layer, Base::kMsgSct), 2u);
    EXPECT_EQ(Msg(layer, Base::kMsgTimePlan), 0u);

    // A control frame the layer sends goes out on the SCPC node.
    ASSERT_TRUE(layer.SendControlMessage(Testing::BufferOf(
        {0x00, 0x00, 0x80, 0x42, 0x7F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09}, 64, "test")));
    bench.Advance(50);
    EXPECT_EQ(bench.GetHub().KeepAlives(), 1u);
    ASSERT_FALSE(bench.GetHub().HeardFrames().empty());
    EXPECT_EQ(bench.GetHub().HeardFrames().back().m_body, Bytes({0, 0, 0, 9}));
}

// A derived layer with constructor arguments of its own, made by the factory.
class CountingRemote : public PassThroughRemote {
  public:
    CountingRemote(uint32_t* tx_state, OOB::InNetworkTarget* target, int step)
        : PassThroughRemote(tx_state, target), m_step(step) {}
    void OnTxSOF() override { m_sofs += m_step; }
    int m_step;
    int m_sofs = 0;
};

TEST_F(RemoteFixtureTest, ADerivedLayerComesFromTheFactory) {
    RemoteFixture<CountingRemote> bench(
        SmallTdma(), [](uint32_t* tx_state, OOB::InNetworkTarget* target) {
            return std::make_unique<CountingRemote>(tx_state, target, 10);
        });
    std::string error;
    ASSERT_TRUE(bench.Start(&error)) << error;
    bench.RunTo(1000);
    EXPECT_EQ(bench.GetLayer().m_sofs, 10 * bench.SofCount());
    EXPECT_GT(bench.GetLayer().m_sofs, 0);
    // The layer's own DID is the one the hub serves.
    EXPECT_EQ(bench.GetHub().Did(), bench.GetLayer().GetDid());
}

}  // namespace
}  // namespace Morvane
