// A remote's link layer above its DFOE layer, and a hub end with its DFOE
// layer, across a simulated satellite hop on a driven clock: the exchange
// runs before any link frame passes, the hub's options reach the remote's
// requesters, a changed remote group while acked pushes a new version, lost
// segments are made up by the push rounds, the features exchange with
// "dfoe_options_only" 0, and the rx-only messages of a remote out of the
// network.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/dfoe_layer.h"
#include "link/dfoe_rx_only.h"
#include "link/features_controller_client.h"
#include "link/features_controller_master.h"
#include "link/features_controller_rx_only.h"
#include "link/hub_end.h"
#include "link/link_layer.h"
#include "link/ll_state.h"
#include "link/testing/dfoe_support.h"
#include "net/sat/vlan_layer.h"
#include "platform/sim/sat_channel.h"

namespace Morvane::Link {
namespace {

using Sim::SatChannel;
using Testing::Bytes;
using Testing::RecordingOptionsRequester;

constexpr uint16_t kRemote = 0x0042;
constexpr uint32_t kDid = 0x00ABCDEFu;

// The hub's stand-in wire: pulls pump the hub end, what it sends at other
// times (its DFOE messages) enters the channel at once.
class HubPort : public Protocol {
  public:
    explicit HubPort(HubEnd* hub) : Protocol("hub port"), m_hub(hub) {
        hub->SetSendCallback(MakeCallback(this, &HubPort::Sent));
    }
    MssgBuf* PullDown(void*) override {
        m_slot = nullptr;
        m_pulling = true;
        m_hub->Pump(1);
        m_pulling = false;
        return m_slot;
    }
    bool PushUp(MssgBuf* buffer) override {
        m_hub->Receive(buffer);
        return true;
    }

  private:
    void Sent(MssgBuf* frame) {
        if (m_pulling && m_slot == nullptr) {
            m_slot = frame;
        } else if (m_lower == nullptr || !m_lower->PushDown(frame)) {
            MssgBuf::Release(frame, "hub port");
        }
    }
    HubEnd* m_hub;
    MssgBuf* m_slot = nullptr;
    bool m_pulling = false;
};

// What the remote's out-of-band receive path does with the hub's rx-only
// frames: out of the network they go to the receiver, in it they are
// rejected and dropped; everything else passes up.
class OobStandIn : public Protocol {
  public:
    explicit OobStandIn(DfoeRxOnly* rx_only) : Protocol("oob"), m_rx_only(rx_only) {}
    bool PushUp(MssgBuf* buffer) override {
        const uint8_t* d = buffer->Data();
        if (buffer->m_length >= 6 && LoadBe16(d) == 0xFFFD && LoadBe32(d + 2) == 0x7FDC0000u) {
            if (!m_in_network) return m_rx_only->ProcessRxOnlyMessage(buffer);
            m_rx_only->RejectInNetwork();
            MssgBuf::Release(buffer, "oob");
            return true;
        }
        return m_upper != nullptr && m_upper->PushUp(buffer);
    }
    bool m_in_network = false;

  private:
    DfoeRxOnly* m_rx_only;
};

// Between the hub's port and the channel: drops the first hub frame that
// is options segment m_drop_index.
class SegmentDropper : public Protocol {
  public:
    SegmentDropper() : Protocol("dropper") {}
    bool PushDown(MssgBuf* buffer) override {
        const uint8_t* d = buffer->Data();
        if (m_drop_index >= 0 && buffer->m_length > 16 && d[6] == 5 &&
            LoadBe16(d + 15) == m_drop_index) {
            m_drop_index = -1;
            ++m_dropped;
            MssgBuf::Release(buffer, "dropper");
            return true;
        }
        return m_lower->PushDown(buffer);
    }
    int m_drop_index = -1;
    int m_dropped = 0;
};

// The remote's layer above its link layer: keeps what arrives.
class RemoteUpper : public Protocol {
  public:
    RemoteUpper() : Protocol("remote upper") {}
    bool PushUp(MssgBuf* buffer) override {
        m_received.push_back(Testing::DataOf(buffer));
        MssgBuf::Release(buffer, "remote upper");
        return true;
    }
    MssgBuf* PullDown(void* request) override {
        if (m_waiting.empty() || static_cast<const uint8_t*>(request)[1] == 0) return nullptr;
        MssgBuf* buffer = Testing::BufferOf(m_waiting.front(), 128, "remote upper");
        m_waiting.erase(m_waiting.begin());
        return buffer;
    }
    std::vector<Bytes> m_waiting;
    std::vector<Bytes> m_received;
};

const char kHubOptions[] =
    "[DFOE]\ndfoe_solicit_interval = 1000\ndfoe_options_interval = 1000\n"
    "dfoe_features_map_interval = 1000\n"
    "[RMT_VLAN]\nmode = 0\nvid = 7\n[RMT_FASTPATH]\nbase = 3\n[ETH0]\ninterface = ixp0\n";
const char kRemoteOptions[] =
    "[DFOE]\ndfoe_solicit_interval = 1000\ndfoe_features_rsp_interval = 1000\n"
    "[VLAN]\nmode = 2\n[LL]\nll_x = 1\n";

class DfoeOverSat : public ::testing::Test {
  protected:
    void SetUp() override {
        FeaturesControllerClient::ResetInstanceForTest();
        m_random = std::make_unique<Testing::CountingRandomScope>(0x50000001);
        // The activity timers' first phases come from rand(): the same in
        // every order of the tests.
        srand(1);
        m_outstanding = Testing::Outstanding();
        SetClock(&m_clock);
        m_clock.AdvanceMs(200000);
        m_channel = std::make_unique<SatChannel>();
        m_channel->SetDelayMs(100);

        m_remote_link = std::make_unique<Layer>(&m_timers);
        m_remote_link->GetStateMgr().SetHdlcAddress(kRemote);
        m_remote_dfoe = std::make_unique<DfoeLayer>(false, 0);
        m_remote_dfoe->SetTimerManager(&m_timers);
        m_remote_dfoe->SetHDLCAddress(kRemote);
        m_oob = std::make_unique<OobStandIn>(&m_rx_only);
        m_remote_link->SetUpper(&m_upper);
        m_upper.SetLower(m_remote_link.get());
        m_remote_link->SetLower(m_remote_dfoe.get());
        m_remote_dfoe->SetUpper(m_remote_link.get());
        m_remote_dfoe->SetLower(m_channel->GetPort(0));
        m_oob->SetUpper(m_remote_dfoe.get());
        m_channel->GetPort(0)->SetUpper(m_oob.get());

        m_hub = std::make_unique<HubEnd>(&m_timers, kRemote, nullptr, true, kDid);
        m_hub->SetDeliverCallback(MakeCallback(this, &DfoeOverSat::Delivered));
        m_hub_port = std::make_unique<HubPort>(m_hub.get());
        m_dropper.SetLower(m_channel->GetPort(1));
        m_hub_port->SetLower(&m_dropper);
        m_channel->GetPort(1)->SetUpper(m_hub_port.get());
    }
    void TearDown() override {
        m_channel.reset();
        m_hub_port.reset();
        m_hub.reset();
        m_remote_dfoe.reset();
        m_remote_link.reset();
        m_oob.reset();
        FeaturesControllerClient::ResetInstanceForTest();
        m_random.reset();
        ResetTickDefaults();
        EXPECT_EQ(Testing::Outstanding(), m_outstanding);
    }
    void Delivered(MssgBuf* buffer) {
        m_hub_received.push_back(Testing::DataOf(buffer));
        MssgBuf::Release(buffer, "hub");
    }
    static Options Parse(const std::string& text) {
        Options options;
        EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
        return options;
    }
    void Start(const std::string& hub = kHubOptions, const std::string& remote = kRemoteOptions) {
        Options h = Parse(hub);
        ASSERT_TRUE(m_hub->ReloadDfoe(&h));
        Options r = Parse(remote);
        ASSERT_TRUE(m_remote_dfoe->Reload(&r));
        m_remote_link->ReloadFromGroup(&r);
        m_oob->m_in_network = true;
        m_hub->OnRemoteAcquired();
        m_remote_dfoe->GetController()->OnRemoteAcquired();
    }
    void Run(uint32_t ms) { m_channel->Run(m_clock, m_timers, ms, 5); }
    FeaturesControllerMaster& Master() {
        return *static_cast<FeaturesControllerMaster*>(m_hub->GetDfoe()->GetController());
    }
    FeaturesControllerClient& Client() { return FeaturesControllerClient::Instance(); }
    std::string HubState() { return Master().StateMachine().CurrentName(); }
    std::string RemoteState() { return Client().StateMachine().CurrentName(); }
    std::string LinkState() { return m_remote_link->GetStateMgr().GetState()->GetName(); }
    uint32_t RemoteCount(int i) { return m_remote_dfoe->Counters().GetUInt(i); }

    std::unique_ptr<Testing::CountingRandomScope> m_random;
    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    std::unique_ptr<SatChannel> m_channel;
    RemoteUpper m_upper;
    SegmentDropper m_dropper;
    DfoeRxOnly m_rx_only{"DFOE Rx-Only", kDid};
    std::unique_ptr<OobStandIn> m_oob;
    std::unique_ptr<Layer> m_remote_link;
    std::unique_ptr<DfoeLayer> m_remote_dfoe;
    std::unique_ptr<HubEnd> m_hub;
    std::unique_ptr<HubPort> m_hub_port;
    std::vector<Bytes> m_hub_received;
    uint32_t m_outstanding = 0;
};

TEST_F(DfoeOverSat, TheExchangeRunsFirstThenTheLinkOpensAndDataPasses) {
    RecordingOptionsRequester recorder;
    VLAN::Layer vlan;
    m_remote_dfoe->AddOptionsRequester(&recorder);
    m_remote_dfoe->AddOptionsRequester(&vlan);
    Start();
    // Before the exchange ends nothing of the link passes the remote's gate.
    Run(20);
    EXPECT_GT(RemoteCount(DfoeLayer::kPullDownRejected), 0u);
    EXPECT_EQ(RemoteCount(DfoeLayer::kPushDown) + RemoteCount(DfoeLayer::kPullDown), 0u);
    Run(3000);
    EXPECT_EQ(HubState(), "acked");
    EXPECT_EQ(RemoteState(), "reloaded_acked");
    EXPECT_TRUE(m_remote_dfoe->IsDataTransfer());
    EXPECT_TRUE(m_hub->GetDfoe()->IsDataTransfer());
    EXPECT_EQ(Client().GetOptionsFileVer(), Master().GetOptionsFileVer());
    // The hub's groups, merged over the remote's own, reached the requesters
    // once.
    ASSERT_EQ(recorder.m_updates.size(), 1u);
    EXPECT_STREQ(recorder.m_last.GetValue("VLAN", "vid"), "7");
    EXPECT_STREQ(recorder.m_last.GetValue("LL", "ll_x"), "1");
    EXPECT_STREQ(recorder.m_last.GetValue("FASTPATH", "base"), "3");
    EXPECT_EQ(vlan.Params().GetInt(VLAN::Layer::kVid), 7);

    // The link session opens now and carries data both ways.
    Run(3000);
    EXPECT_EQ(LinkState(), "Established");
    m_upper.m_waiting.push_back({1, 2, 3, 4, 5});
    m_hub->Send(Testing::BufferOf({9, 8, 7}, 128));
    Run(2000);
    EXPECT_EQ(m_hub_received, (std::vector<Bytes>{{1, 2, 3, 4, 5}}));
    EXPECT_EQ(m_upper.m_received, (std::vector<Bytes>{{9, 8, 7}}));
    EXPECT_GT(RemoteCount(DfoeLayer::kPullDown), 0u);
    EXPECT_GT(RemoteCount(DfoeLayer::kPushUp), 0u);

    // A changed remote group while acked: a new version reaches the remote,
    // and both ends come back to their final states.
    const uint32_t version = Master().GetOptionsFileVer();
    Options changed = Parse(std::string(kHubOptions) + "[RMT_VLAN]\nvid = 9\n");
    ASSERT_TRUE(m_hub->ReloadDfoe(&changed));
    EXPECT_EQ(Master().GetOptionsFileVer(), version + 1);
    Run(3000);
    EXPECT_EQ(HubState(), "acked");
    EXPECT_EQ(RemoteState(), "reloaded_acked");
    ASSERT_EQ(recorder.m_updates.size(), 2u);
    EXPECT_EQ(vlan.Params().GetInt(VLAN::Layer::kVid), 9);
    EXPECT_EQ(Client().GetOptionsFileVer(), version + 1);
}

TEST_F(DfoeOverSat, LostSegmentsAreMadeUpAndAllLostEndsAtTheRetryLimit) {
    std::string hub = kHubOptions;
    hub += "[RMT_BIG]\n";
    for (int i = 0; i < 500; ++i)
        hub += "k" + std::to_string(i) + " = " + std::to_string(i * 2654435761u) + "\n";
    // Segment 1 of the first round is lost; the next round starts at 1.
    m_dropper.m_drop_index = 1;
    Start(hub);
    Run(3000);
    EXPECT_EQ(HubState(), "acked");
    EXPECT_EQ(RemoteState(), "reloaded_acked");
    EXPECT_STREQ(Client().DynamicOptions().FindGroup("BIG")->GetValue("k499"),
                 std::to_string(499 * 2654435761u).c_str());
    EXPECT_EQ(Master().Stats().GetUInt(FeaturesControllerMaster::kTxOptions), 2u);
    EXPECT_EQ(m_dropper.m_dropped, 1);

    // Everything lost: five rounds, then back to soliciting.
    SatChannel::Rule rule;
    rule.m_loss = 1;
    ASSERT_TRUE(m_channel->SetRule(1, rule, 7));
    Options changed = Parse(hub + "[RMT_VLAN]\nvid = 11\n");
    ASSERT_TRUE(m_hub->ReloadDfoe(&changed));
    Run(5500);
    EXPECT_EQ(Master().Stats().GetUInt(FeaturesControllerMaster::kOptionsRetryLimitExceeded), 1u);
    EXPECT_EQ(HubState(), "soliciting");
}

TEST_F(DfoeOverSat, FeaturesExchangeWithOptionsOnlyOffOnBothEnds) {
    FeaturesMapNode& hub_root = *m_hub->GetFeaturesRoot();
    hub_root.AddFeature(1, 1, 1, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    hub_root.AddFeature(1, 2, 1, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    hub_root.AddFeature(5, 5, 5, kFeatureEnabled, Morvane::string("hub only"));
    Client().AddFeature(1, 1, 1, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    Client().AddFeature(1, 2, 1, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    Client().AddFeature(9, 9, 9, kFeatureEnabled, Morvane::string("remote only"));
    struct Told : FeaturesRequester {
        void FeaturesUpdated() override { ++m_count; }
        int m_count = 0;
    } remote_told, hub_told;
    m_remote_dfoe->AddFeaturesRequester(&remote_told);
    m_hub->GetDfoe()->AddFeaturesRequester(&hub_told);
    Start(std::string(kHubOptions) + "[DFOE]\ndfoe_options_only = 0\n",
          std::string(kRemoteOptions) + "[DFOE]\ndfoe_options_only = 0\n");
    Run(8000);
    EXPECT_EQ(HubState(), "acked");
    EXPECT_EQ(RemoteState(), "reloaded_acked");
    EXPECT_GT(Master().Stats().GetUInt(FeaturesControllerMaster::kTxFeaturesList), 0u);
    EXPECT_GT(Client().Counters().GetUInt(FeaturesControllerClient::kTxFeaturesRsp), 0u);
    // Switched on where both have them, off where only one side does.
    EXPECT_EQ(Client().GetFeatureState(1, 1, 1), kFeatureEnabled);
    EXPECT_EQ(Client().GetFeatureState(1, 2, 1), kFeatureEnabled);
    EXPECT_EQ(Client().GetFeatureState(9, 9, 9), kFeatureOff);
    EXPECT_EQ(Master().GetFeatureState(1, 1, 1), kFeatureEnabled);
    EXPECT_EQ(Master().GetFeatureState(5, 5, 5), kFeatureOff);
    EXPECT_EQ(remote_told.m_count, 1);
    EXPECT_EQ(hub_told.m_count, 1);
}

TEST_F(DfoeOverSat, PassthruOnBothEndsOpensTheLinkWithoutAnExchange) {
    Start(std::string(kHubOptions) + "[DFOE]\ndfoe_passthru = 1\n",
          std::string(kRemoteOptions) + "[DFOE]\ndfoe_passthru = 1\n");
    Run(3000);
    EXPECT_EQ(LinkState(), "Established");
    // Acquisition starts both machines all the same, but each end ignores
    // what the other sends, and data transfer stays on.
    EXPECT_EQ(Master().Stats().GetUInt(FeaturesControllerMaster::kRxSolicit), 0u);
    EXPECT_EQ(Client().Counters().GetUInt(FeaturesControllerClient::kRxSolicit), 0u);
    EXPECT_TRUE(m_remote_dfoe->IsDataTransfer());
    EXPECT_TRUE(m_hub->GetDfoe()->IsDataTransfer());
    EXPECT_EQ(RemoteCount(DfoeLayer::kPullDownRejected), 0u);
}

TEST_F(DfoeOverSat, OutOfTheNetworkTheRxOnlyMessagesSetTheFastPathMask) {
    Start(std::string(kHubOptions) +
          "[DFOE]\ndfoe_rxonly_multicast = 1\ndfoe_multicast_timeout_sec = 10\n"
          "[RMT_FASTPATH]\nbitmap = 5\n");
    Run(3000);
    ASSERT_EQ(HubState(), "acked");
    // Acquired: the sender is silent.
    Run(20000);
    EXPECT_EQ(m_rx_only.Counters().GetUInt(DfoeRxOnly::kPacketsReceived), 0u);
    EXPECT_FALSE(m_hub->GetDfoe()->GetRxOnlyController()->IsSending());

    m_oob->m_in_network = false;
    m_hub->OnRemoteOutOfNetwork();
    m_remote_dfoe->GetController()->OnRemoteOutOfNetwork();
    EXPECT_FALSE(m_remote_dfoe->IsDataTransfer());
    EXPECT_FALSE(m_hub->GetDfoe()->IsDataTransfer());
    EXPECT_TRUE(Client().StateMachine().IsIdle());
    Run(20500);
    EXPECT_EQ(m_rx_only.Counters().GetUInt(DfoeRxOnly::kPacketsReceived), 2u);
    EXPECT_EQ(m_rx_only.Counters().GetUInt(DfoeRxOnly::kPacketsRejected), 0u);
}

}  // namespace
}  // namespace Morvane::Link
