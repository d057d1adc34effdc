// The TDMA remote layer against the simulated hub: the hub's tables and plans
// come up through the real receive driver, the layer's bursts go out through
// the real transmit driver, and the hub judges the responses it hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/event_codes.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/console_output.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/dvbrcs/dvbrcs_messages.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "oob/remote/remote_hardware.h"
#include "oob/remote/si_parser.h"
#include "oob/tdma/tdma_hardware.h"
#include "oob/tdma/tdma_remote.h"
#include "oob/testing/remote_fixture.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using OOB::TdmaRemote;
using Plan = IGrpTimePlanMsg_9_0;
using Burst = OOB::Testing::RecordingBurstEvents::Burst;
using Bench = OOB::Testing::RemoteFixture<TdmaRemote>;

// The hub's frame of 125 ms in 27 MHz ticks, its four slots, and the advance
// the layer takes: 5000 - (ceil(27 ticks a symbol x 5.5) + 2).
constexpr uint64_t kFrameTicks = 125 * 27000;
constexpr uint64_t kSlotTicks = kFrameTicks / 4;
constexpr uint64_t kAdvance = 5000 - (149 + 2);
// The hub starts its NCR at 0 with sequence 0, one sequence a frame.
constexpr uint64_t SlotTime(uint64_t seq, uint64_t slot) {
    return seq * kFrameTicks + slot * kSlotTicks + kAdvance;
}

Bytes EncodeOf(Message& message) {
    Bytes bytes(8192);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!message.Encode(bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

// The plan again without its UCP records.
Bytes WithoutUcp(const Bytes& xdr) {
    Plan in(xdr.data(), static_cast<uint32_t>(xdr.size()));
    Plan out;
    out.Clear(in.GetSequenceNumber());
    out.SetVersions(in.GetSctVersion(), in.GetFctVersion(), in.GetTctVersion());
    out.SetSuperframeId(in.GetSuperframeId());
    out.SetFrameId(in.GetFrameId());
    out.SetSlotRange(in.GetStartSlot(), in.GetEndSlot());
    for (uint32_t n = in.GetStartSlot(); n <= in.GetEndSlot(); ++n) {
        const uint16_t slot = static_cast<uint16_t>(n);
        (void)out.SetSlot(slot, in.GetSlot(slot), in.GetAltSlot(slot));
    }
    const Plan::HdlcMapBlock& map = in.GetHdlcMap();
    if (in.HasFlag(Plan::kDidBased))
        out.SetHdlcMap(map.m_acqId, map.m_hdlc, map.m_vridMin, map.m_vridMax, map.m_vridAny);
    out.SetFlags(in.GetFlags());
    return EncodeOf(out);
}

// Each table of the hub rewritten with another version and group.
bool RewriteTable(uint16_t type, Bytes* xdr, uint8_t version, uint32_t group) {
    const uint32_t length = static_cast<uint32_t>(xdr->size());
    if (type == SctRcsMsg::kType) {
        SCT table;
        SctRcsMsg in(&table, xdr->data(), length);
        table.m_version = version;
        table.m_inrouteGroupId = group;
        SctRcsMsg out(&table);
        *xdr = EncodeOf(out);
    } else if (type == FctRcsMsg::kType) {
        FCT table;
        FctRcsMsg in(&table, xdr->data(), length);
        table.m_version = version;
        table.m_inrouteGroupId = group;
        FctRcsMsg out(&table);
        *xdr = EncodeOf(out);
    } else if (type == TctRcsMsg::kType) {
        TCT table;
        TctRcsMsg in(&table, xdr->data(), length);
        table.m_version = version;
        table.m_inrouteGroupId = group;
        TctRcsMsg out(&table);
        out.SegmentTable();
        out.SetSegmentIndex(0);
        *xdr = EncodeOf(out);
    }
    return !xdr->empty();
}

Sim::HubSettings SmallTdma() {
    Sim::HubSettings settings;
    settings.m_timeslots = 4;
    settings.m_traffic_slots = 2;
    settings.m_to = 12;
    settings.m_fo = -250;
    settings.m_po = 30;
    return settings;
}

class TdmaRemoteHubTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kFsd = 5000;

    void SetUp() override {
        const std::string offset = m_root.Dir() + "/proc/fpga/pci/btp/sync-msg-word-offset";
        std::filesystem::create_directories(std::filesystem::path(offset).parent_path());
        std::ofstream(offset, std::ios::binary) << "";
        TdmaRemote::ResetTdmaProcessValuesForTest();
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
        SetConsoleOutput(&m_console);
    }
    void TearDown() override {
        m_bench.reset();
        SetConsoleOutput(nullptr);
        TdmaRemote::ResetTdmaProcessValuesForTest();
        EXPECT_FALSE(Testing::PoolComplained());
    }

    // The layer made by the bench's factory on the facade's TDMA hardware and
    // the shared module's nodes; the time-plan callback goes to the layer.
    bool Start(const Sim::HubSettings& settings = SmallTdma()) {
        m_bench = std::make_unique<Bench>(
            settings, [this](uint32_t* state, OOB::InNetworkTarget* target) {
                // The hub finds the high-priority node the layer opens at Init.
                Sim::FpgaModule::Shared().AddNode(Sim::kHubHpqNode,
                                                  std::make_unique<Sim::FpgaStreamTxNode>());
                auto layer = std::make_unique<TdmaRemote>(nullptr, nullptr, nullptr, state, target);
                m_tdma_hw = std::make_unique<OOB::FacadeTdmaHardware>(m_bench->Facade());
                m_remote_hw = std::make_unique<OOB::FacadeRemoteHardware>(m_bench->Facade());
                layer->SetTdmaHardware(m_tdma_hw.get());
                layer->SetFpgaNodes(&m_nodes);
                // Reloaded before Init, as at start-up: this starts its timers.
                layer->SetManager(&m_bench->Timers());
                layer->SetRemoteHardware(m_remote_hw.get());
                layer->SetStackManager(&m_bench->Stack());
                if (!layer->Reload(&m_options)) return std::unique_ptr<TdmaRemote>();
                return layer;
            });
        std::string error;
        const bool started = m_bench->Start(&error);
        EXPECT_TRUE(started) << error;
        if (!started) return false;
        TdmaRemote& layer = m_bench->GetLayer();
        layer.SetLowerShim(&m_bench->TxShim());
        m_bench->TxCtrl().m_fsd = kFsd;
        m_bench->SetTimePlanHandler(
            [&layer](OOB::timeplan_if* plan) { layer.OnTimePlanRequest(plan); });
        return true;
    }
    uint32_t State() const { return m_bench->TxStateWord(); }
    // Runs until the layer holds the state, at most limit ms more.
    bool RunUntilState(uint32_t state, uint64_t limit) {
        const uint64_t end = m_bench->Now() + limit;
        while (State() != state && m_bench->Now() < end) m_bench->Advance(1);
        return State() == state;
    }

    Testing::TempSysRoot m_root{"mrv_tdma_hub"};
    Options m_options;
    Testing::RecordingWritable m_console;
    std::unique_ptr<OOB::FacadeRemoteHardware> m_remote_hw;
    SimFpgaNodes m_nodes{&Sim::FpgaModule::Shared()};
    std::unique_ptr<OOB::FacadeTdmaHardware> m_tdma_hw;
    std::unique_ptr<Bench> m_bench;
};

TEST_F(TdmaRemoteHubTest, AcquiresTheNetworkAndTheHubAcceptsTheEchoes) {
    ASSERT_TRUE(Start());
    TdmaRemote& layer = m_bench->GetLayer();
    Sim::Hub& hub = m_bench->GetHub();
    EXPECT_EQ(State(), OOB::kTxOff);

    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    EXPECT_TRUE(m_console.Has("HDLC Address Updated to 66, VR-ID: [1-1] [1]\r\n"));
    EXPECT_EQ(layer.GetHdlc(), 0x42);
    EXPECT_EQ(m_bench->TxCtrl().ValuesOf(E_Event_SetHdlcAddrReg), std::vector<double>({0x42}));
    EXPECT_FALSE(layer.IsInNetwork());

    ASSERT_TRUE(RunUntilState(OOB::kTxAcquired, 5000)) << m_bench->HubLog();
    EXPECT_TRUE(layer.IsInNetwork());
    EXPECT_TRUE(hub.InNetwork());
    EXPECT_EQ(hub.GoodEchoes(), 2u);
    EXPECT_EQ(hub.BadEchoes(), 0u);
    // The address is written once: the later answers name the same one.
    EXPECT_EQ(m_bench->TxCtrl().ValuesOf(E_Event_SetHdlcAddrReg), std::vector<double>({0x42}));
    // The layers that follow the network state hear of it within 100 ms.
    m_bench->Advance(150);
    ASSERT_FALSE(m_bench->Target().m_told.empty());
    EXPECT_TRUE(m_bench->Target().m_told.back());

    // Each response went out in the invitation's last slot, on the response
    // channel under this remote's address, echoing the offered correction.
    const uint16_t kInvited = Plan::kLast | Plan::kAcq | Plan::kDidBased | Plan::kInvitation;
    int responses = 0;
    for (const Sim::Hub::Heard& heard : hub.HeardFrames()) {
        if (heard.m_kind != Sim::Hub::kResponse) continue;
        ++responses;
        EXPECT_EQ(heard.m_source, Sim::Hub::kBurst);
        EXPECT_EQ(heard.m_channel, TdmaRemote::kAcqChannel);
        EXPECT_EQ(heard.m_address, 0x8042);
        TxParamsRspMsg response(heard.m_body.data(), static_cast<uint32_t>(heard.m_body.size()));
        ASSERT_TRUE(response.IsDecoded());
        EXPECT_EQ(response.GetValue1(), 12);
        EXPECT_EQ(response.GetValue2(), -250);
        EXPECT_EQ(response.GetValue3(), 30);
        const uint64_t seq = response.GetValue4();
        const Burst burst{3, false, SlotTime(seq, 3), 1, kInvited};
        EXPECT_NE(std::find(m_bench->BurstEvents().m_bursts.begin(),
                            m_bench->BurstEvents().m_bursts.end(), burst),
                  m_bench->BurstEvents().m_bursts.end())
            << "no acquisition burst for sequence " << seq;
    }
    EXPECT_EQ(responses, 2);
}

TEST_F(TdmaRemoteHubTest, AcquiredPlansBecomeTrafficBurstsCarryingTheDemandWord) {
    ASSERT_TRUE(Start());
    TdmaRemote& layer = m_bench->GetLayer();
    ASSERT_TRUE(RunUntilState(OOB::kTxAcquired, 5000)) << m_bench->HubLog();
    OOB::Testing::RecordingBurstEvents& events = m_bench->BurstEvents();
    events.m_bursts.clear();
    events.m_frames.clear();
    // The next plan, the fake acquisition that follows the hub's first
    // correction: the hub's two traffic slots, for this remote's VR, and the
    // acquisition slot, outside the frame's record.
    while (events.m_frames.empty()) m_bench->Advance(1);
    ASSERT_EQ(events.m_bursts.size(), 3u);
    const uint16_t seq = events.m_frames[0].m_frame;
    const uint16_t kFaked = Plan::kLast | Plan::kFake;
    EXPECT_EQ(events.m_bursts[0], (Burst{0, true, SlotTime(seq, 0), 1, kFaked}));
    EXPECT_EQ(events.m_bursts[1], (Burst{1, true, SlotTime(seq, 1), 1, kFaked}));
    EXPECT_EQ(events.m_bursts[2], (Burst{3, false, SlotTime(seq, 3), 1, kFaked}));
    const OOB::Testing::RecordingBurstEvents::FrameCall& frame = events.m_frames[0];
    EXPECT_EQ(frame.m_si_table_id, 1);
    EXPECT_EQ(frame.m_time, SlotTime(seq + 1u, 0));
    EXPECT_EQ(frame.m_words[0], 4u);
    EXPECT_EQ(frame.m_words[1], 4u);
    EXPECT_FALSE(frame.m_extra);

    // The record the driver copies: length 4, two bursts, the sequence,
    // applied, VR 1, then each word: block of 438 bytes, frame 1, VR offset 0.
    const uint8_t* record = layer.GetBtp(seq);
    EXPECT_EQ(Bytes(record + 2, record + 11),
              Bytes({0x00, 0x04, 0x00, 0x02, static_cast<uint8_t>(seq >> 8),
                     static_cast<uint8_t>(seq), 0x01, 0x00, 0x01}));
    EXPECT_EQ(Bytes(record + 11, record + 19),
              Bytes({0x01, 0xB6, 0x81, 0x00, 0x01, 0xB6, 0x81, 0x00}));
    EXPECT_EQ(Bytes(record + 19, record + 23), Bytes(4, 0));

    // A frame from above goes out in a traffic slot behind the demand word.
    Sim::Hub& hub = m_bench->GetHub();
    hub.ClearHeard();
    std::vector<Bytes> peer;
    hub.SetLinkPeer(
        [&peer](const uint8_t* bytes, size_t length) { peer.emplace_back(bytes, bytes + length); });
    ASSERT_TRUE(m_bench->Upper().QueueForPull({0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 0x11, 0x22}));
    m_bench->Advance(500);
    EXPECT_TRUE(m_bench->Upper().m_pull_queue.empty());
    int links = 0;
    for (const Sim::Hub::Heard& heard : hub.HeardFrames()) {
        if (heard.m_kind != Sim::Hub::kLink) continue;
        ++links;
        EXPECT_EQ(heard.m_source, Sim::Hub::kBurst);
        EXPECT_EQ(heard.m_demand, layer.GetDemandWord());
        EXPECT_EQ(heard.m_address, 0x8042);
        EXPECT_EQ(heard.m_body, Bytes({0x11, 0x22}));
    }
    EXPECT_EQ(links, 1);
    EXPECT_EQ(peer.size(), 1u);
    EXPECT_EQ(State(), OOB::kTxAcquired);
}

TEST_F(TdmaRemoteHubTest, ASyncPlanSendsTheSyncBurstThroughTheHighPriorityNode) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilState(OOB::kTxAcquired, 5000)) << m_bench->HubLog();
    Sim::Hub& hub = m_bench->GetHub();
    hub.ClearHeard();
    // The hub's next plan with a UCP record for this remote asks for sync.
    bool asked = false;
    hub.SetMutator([&asked](uint16_t type, Bytes* xdr) {
        if (type != Plan::kType || asked) return true;
        Plan plan(xdr->data(), static_cast<uint32_t>(xdr->size()));
        if (plan.GetNumUcp() == 0) return true;
        plan.SetFlags(plan.GetFlags() | Plan::kSync);
        *xdr = EncodeOf(plan);
        asked = true;
        return !xdr->empty();
    });
    m_bench->Advance(1500);
    ASSERT_TRUE(asked);
    int syncs = 0;
    for (const Sim::Hub::Heard& heard : hub.HeardFrames()) {
        if (heard.m_kind != Sim::Hub::kSync) continue;
        ++syncs;
        EXPECT_EQ(heard.m_source, Sim::Hub::kHpq);
        EXPECT_EQ(heard.m_channel, TdmaRemote::kSyncChannel);
        EXPECT_EQ(heard.m_address, 0x8042);
    }
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(State(), OOB::kTxAcquired);
}

TEST_F(TdmaRemoteHubTest, ASuperburstAnswerReachesTheBurstControllerWithTheFrameId) {
    ASSERT_TRUE(Start());
    Sim::Hub& hub = m_bench->GetHub();
    // The hub's invitations ask for superburst operation.
    hub.SetMutator([](uint16_t type, Bytes* xdr) {
        if (type != Plan::kType) return true;
        Plan plan(xdr->data(), static_cast<uint32_t>(xdr->size()));
        if (!plan.HasFlag(Plan::kDidBased)) return true;
        plan.SetFlags(plan.GetFlags() | Plan::kSuperburst);
        *xdr = EncodeOf(plan);
        return !xdr->empty();
    });
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000)) << m_bench->HubLog();
    EXPECT_TRUE(m_bench->GetLayer().IsSuperburst());
    const std::vector<std::string>& log = m_bench->BurstEvents().m_log;
    EXPECT_NE(std::find(log.begin(), log.end(), "UpdateBandCode 1"), log.end());
}

// What the hub does differently, from its start or once the remote is in the
// network, and where the remote stands before and after.
struct HubScript {
    const char* m_name;
    bool m_from_start;
    std::function<void(Sim::Hub&)> m_script;
    uint64_t m_still_ms;  // still in the first state this long after the script
    uint32_t m_still;
    uint64_t m_then_ms;  // and in this one by then
    uint32_t m_then;
    const char* m_trace;  // "": no trace looked for
    bool m_plans_dropped_no_si;
    int32_t m_si_version = 1;  // of the parser's set in use at the end
    // Applied once the first state has been checked; may be empty.
    std::function<void(Sim::Hub&)> m_later = nullptr;
};

bool RefusePlansWithUcp(uint16_t type, Bytes* xdr) {
    if (type != Plan::kType) return true;
    Plan plan(xdr->data(), static_cast<uint32_t>(xdr->size()));
    return plan.GetNumUcp() == 0;
}
bool StripUcp(uint16_t type, Bytes* xdr) {
    if (type == Plan::kType) *xdr = WithoutUcp(*xdr);
    return !xdr->empty();
}
// Rewrites each plan through edit.
Sim::Hub::Mutator EditPlans(std::function<void(Plan&)> edit) {
    return [edit](uint16_t type, Bytes* xdr) {
        if (type != Plan::kType) return true;
        Plan plan(xdr->data(), static_cast<uint32_t>(xdr->size()));
        edit(plan);
        *xdr = EncodeOf(plan);
        return !xdr->empty();
    };
}
Sim::Hub::Mutator Tables(uint8_t version, uint32_t group) {
    return [version, group](uint16_t type, Bytes* xdr) {
        return RewriteTable(type, xdr, version, group);
    };
}

class TdmaRemoteHubScriptTest : public TdmaRemoteHubTest,
                                public ::testing::WithParamInterface<HubScript> {};

TEST_P(TdmaRemoteHubScriptTest, TheRemoteFollowsTheHub) {
    const HubScript& c = GetParam();
    ASSERT_TRUE(Start());
    TdmaRemote& layer = m_bench->GetLayer();
    Sim::Hub& hub = m_bench->GetHub();
    if (c.m_from_start) {
        c.m_script(hub);
    } else {
        ASSERT_TRUE(RunUntilState(OOB::kTxAcquired, 5000)) << m_bench->HubLog();
        m_bench->Advance(300);
    }
    Testing::TraceCapture trace(Testing::TraceCapture::kTrace);
    if (!c.m_from_start) c.m_script(hub);
    const uint64_t start = m_bench->Now();
    m_bench->BurstEvents().m_bursts.clear();
    const int32_t dropped = layer.Stats().GetInt(OOB::Base::kBtpDroppedNoSi);
    m_bench->RunTo(start + c.m_still_ms);
    EXPECT_EQ(State(), c.m_still) << "at " << c.m_still_ms << " ms";
    if (c.m_later) c.m_later(hub);
    m_bench->RunTo(start + c.m_then_ms);
    EXPECT_EQ(State(), c.m_then) << "at " << c.m_then_ms << " ms\n" << m_bench->HubLog();
    if (*c.m_trace) {
        EXPECT_NE(trace.text().find(c.m_trace), std::string::npos) << trace.text();
    }
    EXPECT_EQ(layer.Stats().GetInt(OOB::Base::kBtpDroppedNoSi) > dropped, c.m_plans_dropped_no_si);
    EXPECT_EQ(layer.GetSiParser().GetVersion(), c.m_si_version);
    if (c.m_then == OOB::kTxOff) {
        EXPECT_FALSE(layer.IsInNetwork());
    }
    // A remote that never joined was never heard answering.
    if (c.m_from_start && c.m_then != OOB::kTxAcquired) {
        EXPECT_EQ(hub.GoodEchoes(), 0u);
        EXPECT_FALSE(hub.InNetwork());
    }
    // A remote in the network keeps its bursts.
    if (c.m_then == OOB::kTxAcquired) {
        EXPECT_FALSE(m_bench->BurstEvents().m_bursts.empty());
        EXPECT_TRUE(hub.InNetwork());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, TdmaRemoteHubScriptTest,
    ::testing::Values(
        // Without a plan for ucp_out_of_network_count (20) seconds.
        HubScript{"PlansStopped", false,
                  [](Sim::Hub& hub) {
                      hub.SetRule(Plan::kType, {Sim::Hub::Rule::kDrop, 0, 0});
                  },
                  18500, OOB::kTxAcquired, 22000, OOB::kTxOff, "", false},
        // Plans still come, but none holds a UCP record: off after 120 s.
        HubScript{"UcpStopped", false, [](Sim::Hub& hub) { hub.SetMutator(&RefusePlansWithUcp); },
                  118500, OOB::kTxAcquired, 121500, OOB::kTxOff, "", false},
        // The hub invites again: the remote leaves at once and joins anew.
        HubScript{"AnswerWhileAcquired", false, [](Sim::Hub& hub) { hub.Reacquire(); }, 130,
                  OOB::kTxDetected, 3000, OOB::kTxAcquired, "Network Leave 3\n", false},
        // Tables of version 2 are held while the plans still name version 1,
        // and become the set in use with the first plan naming them.
        HubScript{"SiVersion2WhileVersion1PlansAreServed", false,
                  [](Sim::Hub& hub) { hub.SetMutator(Tables(2, 1)); }, 2500, OOB::kTxAcquired, 5000,
                  OOB::kTxAcquired, "Switching config[v=2]", false, 2,
                  [](Sim::Hub& hub) {
                      hub.SetMutator([](uint16_t type, Bytes* xdr) {
                          if (type != Plan::kType) return RewriteTable(type, xdr, 2, 1);
                          Plan plan(xdr->data(), static_cast<uint32_t>(xdr->size()));
                          plan.SetVersions(2, 2, 2);
                          *xdr = EncodeOf(plan);
                          return !xdr->empty();
                      });
                  }},
        // Another group's tables change nothing of the set in use.
        HubScript{"AnotherGroupsTablesOnceAcquired", false,
                  [](Sim::Hub& hub) { hub.SetMutator(Tables(1, 2)); }, 2500, OOB::kTxAcquired, 5000,
                  OOB::kTxAcquired, "", false},
        // Plans naming versions no table has are dropped: off as without plans.
        HubScript{"UnknownVersions", false,
                  [](Sim::Hub& hub) {
                      hub.SetMutator(EditPlans([](Plan& plan) { plan.SetVersions(9, 9, 9); }));
                  },
                  18500, OOB::kTxAcquired, 22000, OOB::kTxOff, "", true},
        // Plans of another superframe are not this remote's.
        HubScript{"SuperframeMismatch", false,
                  [](Sim::Hub& hub) {
                      hub.SetMutator(EditPlans([](Plan& plan) { plan.SetSuperframeId(2); }));
                  },
                  18500, OOB::kTxAcquired, 22000, OOB::kTxOff, "", false},
        // Only another group's tables: the answer is heard, but no burst can
        // be placed, so the remote never joins.
        HubScript{"OnlyAnotherGroupsTables", true,
                  [](Sim::Hub& hub) { hub.SetMutator(Tables(1, 2)); }, 1500, OOB::kTxDetected, 5000,
                  OOB::kTxDetected, "", true, -1},
        // Plans without UCP records.
        HubScript{"NoUcpRecords", true, [](Sim::Hub& hub) { hub.SetMutator(&StripUcp); }, 1500,
                  OOB::kTxOff, 5000, OOB::kTxOff, "", false, -1}),
    [](const ::testing::TestParamInfo<HubScript>& info) { return std::string(info.param.m_name); });

}  // namespace
}  // namespace Morvane
