/*
 * Runs a real PullEngine between a scripted layer above, a recording protocol below and two
 * scripted requesters on a recording manager. The fixture wires these up in its constructor; a
 * test then loads options, queues traffic or messages, pulls slots and reads back counters, lists
 * and the VRs that were asked. The helpers mark byte 0 of each buffer with its source, so one
 * number tells what a slot carried. Time moves only where a test calls OnTimeout or advances the
 * manual clock. After every test the buffers still outstanding must equal those waiting in known
 * queues.
 */
#include "qos/pull/pull_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/testing/distributor_support.h"
#include "qos/testing/scripted_requester.h"

namespace Morvane::Testing {
namespace {

using QoS::PullEngine;
using QoS::PullLayer;
using Then = ScriptedRequester::Then;
using Descriptor = std::array<uint8_t, 9>;

// Source tags in byte 0 of every buffer.
constexpr uint8_t kActiveTag = 0xA0;
constexpr uint8_t kOpportunisticTag = 0xB0;
constexpr uint8_t kPushTag = 0xD0;
// VR 2 gives 0x12. The tags stay apart from the three above only for low VRs such as these tests
// use; VR 0x90 would give 0xA0, the active tag.
constexpr uint8_t TrafficTag(uint32_t vr) { return static_cast<uint8_t>(0x10 + vr); }

// The layer above the engine: per VR a queue of buffer sizes, pulled by the
// VR in bytes 3-4 of the context; it records every context it is given.
class VrTraffic : public Protocol {
  public:
    VrTraffic() : Protocol(string("VrTraffic")) {}
    MssgBuf* PullDown(void* context) override {
        const auto* bytes = static_cast<const uint8_t*>(context);
        std::array<uint8_t, 10> copy{};
        // Reads ten bytes, one more than a descriptor has, so this method can only be given the
        // engine's own copy of the context.
        std::copy(bytes, bytes + 10, copy.begin());
        m_contexts.push_back(copy);
        const uint32_t vr = LoadBe16(bytes + 3);
        // Noted before the queue is looked at, so VRs that had nothing to send are listed too. The
        // tests read the order of tries from this.
        m_pulled.push_back(vr);
        // The hook runs while the engine is in the middle of its pull, which lets a test call back
        // into the engine at that moment.
        if (m_during) m_during();
        auto& queue = m_queues[vr];
        if (queue.empty()) return nullptr;
        const uint32_t size = queue.front();
        queue.pop_front();
        Bytes data(size, 0x55);
        // The tag needs a first byte, so a queued size has to be at least 1.
        data[0] = TrafficTag(vr);
        return BufferOf(data, 64, "VrTraffic");
    }
    void Add(uint32_t vr, uint32_t size, int count = 1) {
        for (int i = 0; i < count; ++i) m_queues[vr].push_back(size);
    }

    std::map<uint32_t, std::deque<uint32_t>> m_queues;
    std::vector<uint32_t> m_pulled;
    std::vector<std::array<uint8_t, 10>> m_contexts;
    std::function<void()> m_during;
};

// SlotOf(4, 7, 1) gives 1 1 0 0 4 0 7 0 1. The mesh flag at byte 2 is left at 0, so a 1 found
// there after a pull was written by the engine.
Descriptor SlotOf(uint16_t vr, uint16_t inroute = 0, uint16_t mesh_permission = 0) {
    Descriptor d = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    StoreBe16(d.data() + 3, vr);
    StoreBe16(d.data() + 5, inroute);
    StoreBe16(d.data() + 7, mesh_permission);
    return d;
}

class PullEngineTest : public ::testing::Test {
  public:
    PullEngineTest() : m_engine(&m_manager), m_lower("below", RecordingProtocol::kDown) {
        SetClock(&m_clock);
        m_engine.Timer::Periodic::SetManager(&m_timers);
        m_engine.SetUpper(&m_above);
        m_engine.SetLower(&m_lower);
        m_manager.AddRequester(&m_active);
        m_manager.AddRequester(&m_opportunistic);
    }
    ~PullEngineTest() override { ResetTickDefaults(); }
    // The base count is taken after the fixture is built, so nothing allocated by the wiring
    // enters the comparison.
    void SetUp() override { m_start = Outstanding(); }
    // Empties what can be reached, then allows for the buffers still queued. A buffer that is
    // neither released nor in one of the three queues shows up as a difference.
    void TearDown() override {
        Clear();
        m_lower.Clear();
        m_manager.Clear();
        // What is left waits in the engine's and the manager's queues, which
        // release it when they go.
        const uint32_t held = m_engine.GetPushDownQueue().Count() +
                              m_manager.GetActiveQueue().Count() +
                              m_manager.GetOpportunisticQueue().Count();
        EXPECT_EQ(Outstanding(), m_start + held);
    }

    bool Reload(const std::string& text) {
        m_options = OptionsOf(text);
        return m_engine.Reload(m_options.get(), "UPSTREAM_VR", "UPSTREAM_PR_QOS");
    }
    // Layers 0, 1 and 2, the default VR 0, demand VR 1, free VR 9.
    void ThreeLayers(const std::string& extra = "") {
        // The extra text comes before the VR groups and must end with a newline, or the first
        // group header would join its last line. A failed assertion leaves this helper only; the
        // test itself runs on.
        ASSERT_TRUE(Reload(extra + "[UPSTREAM_VR]\nvirtual_remote_id = 0\n"
                                   "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"
                                   "[UPSTREAM_VR_2]\nvirtual_remote_id = 2\n"));
        m_engine.SetDefaultVR(0);
        m_engine.SetFreeVR(9);
    }
    void ArmActive() {
        m_active.Script(40);
        m_active.SetActive();
    }
    void ArmOpportunistic() {
        m_opportunistic.Script(30);
        m_opportunistic.SetOpportunistic();
    }
    // Relies on the push-down being restricted, which is the default, and on no pull being under
    // way. Otherwise the buffer would go straight to the protocol below instead of waiting in the
    // queue.
    void QueuePush(uint32_t size = 20) {
        Bytes data(size, 0x66);
        data[0] = kPushTag;
        MssgBuf* buffer = BufferOf(data, 64, "pusher");
        ASSERT_TRUE(m_engine.PushDown(buffer));
    }
    // The tag of what the slot carried (0 for none); the buffer is released.
    int Slot(Descriptor d) {
        MssgBuf* buffer = m_engine.PullDown(d.data());
        // The descriptor is passed by value, so the caller's stays as it was; the copy the engine
        // may have written to is kept here for tests that look at byte 2.
        m_lastDescriptor = d;
        // Zero stands for an empty slot, so no source may use 0 as its tag.
        if (buffer == nullptr) return 0;
        const int tag = buffer->Data()[0];
        MssgBuf::Release(buffer, "test");
        return tag;
    }
    // Statistics hold signed or unsigned numbers. A signed one is converted, so -1 would read as
    // 0xFFFFFFFF.
    static uint32_t Read(const Value& value) {
        return value.GetKind() == Value::kInt ? static_cast<uint32_t>(value.AsInt())
                                              : value.AsUInt();
    }
    uint32_t Stat(const char* name) { return Read(m_engine.GetLocalStats()->GetValue(name)); }
    // The layer must exist, since the result of the lookup is used without a check.
    uint32_t LayerStat(uint32_t vr, const char* name) {
        return Read(m_engine.FindLayer(vr)->GetLocalStats()->GetValue(name));
    }
    std::vector<uint32_t> Vrs(const Dlist<PullLayer*>& list) {
        std::vector<uint32_t> vrs;
        for (auto* node = list.First(); node; node = list.Next(node)) {
            vrs.push_back(node->m_value->GetVr());
        }
        return vrs;
    }
    // Pulls without a descriptor, which means in the default VR's slot, and stops at the first
    // empty answer. Whatever that slot cannot reach stays where it is, which is why TearDown
    // counts the queues afterwards.
    void Clear() {
        for (MssgBuf* buffer = m_engine.PullDown(nullptr); buffer;
             buffer = m_engine.PullDown(nullptr)) {
            MssgBuf::Release(buffer, "test");
        }
    }

    ManualClock m_clock;
    TestTimerManager m_timers;
    RecordingManager m_manager;
    ScriptedRequester m_active{"ACTIVE", &m_manager, kActiveTag};
    ScriptedRequester m_opportunistic{"OPPORTUNISTIC", &m_manager, kOpportunisticTag};
    PullEngine m_engine;
    VrTraffic m_above;
    RecordingProtocol m_lower;
    std::unique_ptr<Options> m_options;
    Descriptor m_lastDescriptor{};
    uint32_t m_start = 0;
};

// One row per step of the pull order: what waits, which slot pulls, what the
// slot carries and the counters that move.
TEST_F(PullEngineTest, TheOrderOfAPull) {
    // A row lists only the counters that should move; a watched counter the row does not name must
    // read 0. The setup receives the fixture as an argument because the table's lambdas capture
    // nothing.
    struct Case {
        const char* name;
        std::string options;
        std::function<void(PullEngineTest&)> setup;
        uint16_t slot_vr;
        int carried;
        std::map<std::string, uint32_t> counters;
    };
    const std::vector<Case> cases = {
        {"active message first in the demand VR's slot",
         "",
         [](PullEngineTest& t) {
             // Both sources are ready and VR 1 is the demand VR, so the row shows which of them
             // wins, not merely that the message can be sent.
             t.ArmActive();
             t.m_above.Add(1, 100);
         },
         1,
         kActiveTag,
         {{"tx_num_active_mssg", 1}}},
        {"another VR's slot carries its own traffic before the active message",
         "",
         [](PullEngineTest& t) {
             // The same contest in a slot that is not the demand VR's: here the slot's own traffic
             // wins and the message stays waiting.
             t.ArmActive();
             t.m_above.Add(2, 100);
         },
         2,
         TrafficTag(2),
         {}},
        {"the default VR's slot carries a queued push-down first",
         "",
         [](PullEngineTest& t) {
             // VR 0 is the default VR, whose slot looks at the push-down queue before its own
             // traffic.
             t.QueuePush();
             t.m_above.Add(0, 100);
         },
         0,
         kPushTag,
         {{"tx_num_from_pushdown_queue", 1}}},
        {"another VR's slot carries its traffic before the push-down",
         "",
         [](PullEngineTest& t) {
             // In VR 2's slot the order is the other way round, and the push-down is used only
             // when VR 2 has nothing.
             t.QueuePush();
             t.m_above.Add(2, 100);
         },
         2,
         TrafficTag(2),
         {}},
        {"an empty VR's slot takes the active message",
         "",
         [](PullEngineTest& t) { t.ArmActive(); },
         2,
         kActiveTag,
         {{"tx_num_active_mssg", 1}}},
        {"an empty VR's slot takes the push-down",
         "",
         [](PullEngineTest& t) { t.QueuePush(); },
         2,
         kPushTag,
         {{"tx_num_from_pushdown_queue", 1}}},
        {"an empty VR's slot is shared",
         "",
         [](PullEngineTest& t) { t.m_above.Add(0, 100); },
         2,
         TrafficTag(0),
         {}},
        {"no sharing when cross_share_enabled is 0",
         "[PULL_ENGINE]\ncross_share_enabled = 0\n",
         [](PullEngineTest& t) { t.m_above.Add(0, 100); },
         2,
         0,
         {{"tx_num_waste", 1}}},
        {"a free slot is shared even then",
         "[PULL_ENGINE]\ncross_share_enabled = 0\n",
         [](PullEngineTest& t) { t.m_above.Add(2, 100); },
         9,
         TrafficTag(2),
         {}},
        {"a slot without a layer still shares",
         "",
         [](PullEngineTest& t) { t.m_above.Add(1, 100); },
         3,
         TrafficTag(1),
         {{"tx_no_vrid_match", 1}}},
        {"a slot without a layer and nothing waiting is waste",
         "",
         [](PullEngineTest&) {},
         3,
         0,
         {{"tx_no_vrid_match", 1}, {"tx_num_waste", 1}}},
        {"an opportunistic message in the slot that would go empty",
         "",
         [](PullEngineTest& t) { t.ArmOpportunistic(); },
         2,
         kOpportunisticTag,
         {{"tx_num_opportunistic", 1}}},
        {"traffic before the opportunistic message",
         "",
         [](PullEngineTest& t) {
             // VR 2 is empty, but the share pass finds VR 0's buffer before the slot counts as one
             // that would go empty.
             t.ArmOpportunistic();
             t.m_above.Add(0, 100);
         },
         2,
         TrafficTag(0),
         {}},
    };
    const char* watched[] = {"tx_num_active_mssg", "tx_num_from_pushdown_queue",
                             "tx_num_opportunistic", "tx_num_waste", "tx_no_vrid_match"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one engine, so the counters go back to zero before each.
        m_engine.GetEngineStats().Reset();
        // The reload also has to bring defaults back: the row after the two with
        // cross_share_enabled = 0 names no options and expects sharing to work again.
        ThreeLayers(c.options);
        c.setup(*this);
        EXPECT_EQ(Slot(SlotOf(c.slot_vr)), c.carried);
        for (const char* name : watched) {
            const auto it = c.counters.find(name);
            EXPECT_EQ(Stat(name), it == c.counters.end() ? 0u : it->second) << name;
        }
        // One slot is pulled per row, however many layers it tried. The pulls made by the clean-up
        // below are wiped by the next row's reset.
        EXPECT_EQ(Stat("num_pulldown"), 1u);
        // A source that lost the contest is still waiting; left there it would be carried by the
        // next row's slot.
        Clear();
        m_manager.Clear();
        m_above.m_queues.clear();
    }
}

TEST_F(PullEngineTest, AFreeSlotGoesToTheDefaultVrWhenTheTimePlanForbidsSharing) {
    ASSERT_TRUE(
        Reload("[UPSTREAM_VR]\nvirtual_remote_id = 0\nmax_bps = 0\n"
               "[UPSTREAM_VR_2]\nvirtual_remote_id = 2\n"));
    // The default VR has a limit of 0 and so earns no credit, while VR 2 has no limit. Slot 9 is
    // the free VR's.
    m_engine.SetDefaultVR(0);
    m_engine.SetFreeVR(9);
    m_above.Add(0, 100);
    m_above.Add(2, 100);
    // Without the time plan's word the zero MIR credit stops VR 0 and VR 2 shares.
    EXPECT_EQ(Slot(SlotOf(9)), TrafficTag(2));
    // The default VR was tried first and turned away; VR 2 then filled the slot through sharing.
    EXPECT_EQ(LayerStat(0, "num_cannot_pulldown"), 1u);
    m_engine.SetShareDisabledByTimeplan(true);
    m_above.m_pulled.clear();
    // With the plan's flag set, the same free slot goes to VR 0 in spite of its zero credit.
    EXPECT_EQ(Slot(SlotOf(9)), TrafficTag(0));
    EXPECT_EQ(m_above.m_pulled, (std::vector<uint32_t>{0}));  // no share pass
    EXPECT_EQ(Stat("share_disabled_by_timeplan"), 1u);
    // Another VR's empty slot is not shared either.
    m_above.Add(0, 100);
    // VR 2's only buffer left in the first slot, so its own pull finds nothing. VR 0 has one
    // waiting, but that would need the share pass, and the slot counts as waste.
    EXPECT_EQ(Slot(SlotOf(2)), 0);
    EXPECT_EQ(Stat("tx_num_waste"), 1u);
    m_above.m_queues.clear();
}

TEST_F(PullEngineTest, MeshAndInrouteConditions) {
    ASSERT_TRUE(
        Reload("[UPSTREAM_VR_4]\nvirtual_remote_id = 4\nis_mesh = 1\n"
               "[UPSTREAM_VR_5]\nvirtual_remote_id = 5\ndevoted_inroute_id = 5\n"
               "[PULL_ENGINE]\ncross_share_enabled = 0\n"));
    // Sharing is off in these options, so a layer that fails its condition leaves the slot empty
    // and the refusal is visible as 0.
    m_above.Add(4, 100, 2);
    m_above.Add(5, 100, 2);
    // VR 4 is a mesh VR and the slot carries no mesh permission.
    EXPECT_EQ(Slot(SlotOf(4, 0, 0)), 0);
    EXPECT_EQ(LayerStat(4, "num_cannot_pulldown"), 1u);
    EXPECT_EQ(m_lastDescriptor[2], 0);
    // The slot's inroute is 4, while VR 5 is devoted to inroute 5.
    EXPECT_EQ(Slot(SlotOf(5, 4)), 0);
    EXPECT_EQ(LayerStat(5, "num_cannot_pulldown"), 1u);
    // Both refusals came before the layer above was asked, so its queues are untouched.
    EXPECT_TRUE(m_above.m_pulled.empty());

    // The burst writer's descriptor: the mesh flag lands in byte 2 of the
    // descriptor and of the copy passed up; the rest stays as it was.
    Descriptor d = SlotOf(4, 7, 1);
    MssgBuf* buffer = m_engine.PullDown(d.data());
    ASSERT_NE(buffer, nullptr);
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(d, (Descriptor{1, 1, 1, 0, 4, 0, 7, 0, 1}));
    ASSERT_EQ(m_above.m_contexts.size(), 1u);
    // The copy passed up has the nine descriptor bytes and a tenth that is 0.
    EXPECT_EQ(m_above.m_contexts[0], (std::array<uint8_t, 10>{1, 1, 1, 0, 4, 0, 7, 0, 1, 0}));
    EXPECT_TRUE(m_engine.IsMeshVR(4));
    EXPECT_FALSE(m_engine.IsMeshVR(5));

    // The inroute now matches. VR 5 is not mesh, so byte 2 of the descriptor stays 0.
    EXPECT_EQ(Slot(SlotOf(5, 5)), TrafficTag(5));
    EXPECT_EQ(m_lastDescriptor[2], 0);
    EXPECT_EQ(LayerStat(5, "num_pulldown"), 1u);

    // Without a descriptor: flag bytes 1, the default VR, inroute 0, no mesh.
    m_engine.SetDefaultVR(5);
    // Cleared once for both pulls without a descriptor, so the last check covers the two of them.
    m_above.m_contexts.clear();
    MssgBuf* none = m_engine.PullDown(nullptr);
    EXPECT_EQ(none, nullptr);  // devoted to inroute 5
    m_engine.SetDefaultVR(4);
    m_engine.PullDown(nullptr);
    EXPECT_TRUE(m_above.m_contexts.empty());  // a mesh VR, no permission
}

TEST_F(PullEngineTest, DataAndOverTheAirBytesAndTheirRates) {
    ThreeLayers();
    m_engine.SetSlotSize(1000);
    // The slot size is passed on to the sending manager as its burst size.
    EXPECT_EQ(m_manager.GetBurstSize(), 1000u);
    m_above.Add(1, 200);
    EXPECT_EQ(Slot(SlotOf(1)), TrafficTag(1));
    PullLayer* layer = m_engine.FindLayer(1);
    EXPECT_EQ(layer->GetDataBytes(), 200u);
    // The 200 bytes occupy a whole slot, so the over-the-air count rises by the slot size of 1000.
    EXPECT_EQ(layer->GetOtaBytes(), 1000u);
    m_engine.SetSlotSize(0);
    m_above.Add(1, 200);
    Slot(SlotOf(1));
    EXPECT_EQ(layer->GetDataBytes(), 400u);
    // With slot size 0 the buffer's own length is counted instead: 1000 + 200 = 1200.
    EXPECT_EQ(layer->GetOtaBytes(), 1200u);

    // The rates fall due after stats_flush_timeout (1000 ms).
    m_engine.OnTimeout(1000);
    // Exactly 1000 ms have passed, which is not yet enough; the tick at 1200 is the first to
    // compute rates, over the full 1200 ms.
    EXPECT_EQ(Stat("stats_flush_count"), 0u);
    EXPECT_EQ(Stat("ctrl_flush_count"), 1u);
    m_engine.OnTimeout(1200);
    EXPECT_EQ(Stat("stats_flush_count"), 1u);
    // Bytes times 8000 over milliseconds gives bits per second: 400 * 8000 / 1200 is 2666 in whole
    // numbers, and the over-the-air rate comes to 8000.
    EXPECT_EQ(LayerStat(1, "data_bps"), 400u * 8000 / 1200);
    EXPECT_EQ(LayerStat(1, "OTA_bps"), 1200u * 8000 / 1200);
    // The byte counts start over with each rate calculation, so the next rate covers its own
    // interval only.
    EXPECT_EQ(layer->GetDataBytes(), 0u);
}

TEST_F(PullEngineTest, TheMirCreditBoundsDirectPulls) {
    // 40 bit/s per unit: 8000 bit/s is 200 bytes a tick.
    ASSERT_TRUE(
        Reload("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\nmax_bps = 8000\n"
               "[PULL_ENGINE]\ncross_share_enabled = 0\n"));
    PullLayer* layer = m_engine.FindLayer(1);
    // A limited layer starts with no credit and cannot send before the first tick, as the empty
    // slot below shows.
    EXPECT_EQ(layer->GetMirCredit(), 0);
    m_above.Add(1, 150, 4);
    EXPECT_EQ(Slot(SlotOf(1)), 0);
    EXPECT_EQ(LayerStat(1, "num_cannot_pulldown"), 1u);
    m_engine.OnTimeout(200);
    // 8000 bit/s over 200 ms is 1600 bits, or 200 bytes.
    EXPECT_EQ(layer->GetMirCredit(), 200);
    EXPECT_EQ(Slot(SlotOf(1)), TrafficTag(1));
    // A pull needs credit above zero, not enough for the whole buffer: 200 - 150 leaves 50, the
    // next 150 bytes still go and leave -100, and the slot after that is refused.
    EXPECT_EQ(layer->GetMirCredit(), 50);
    EXPECT_EQ(Slot(SlotOf(1)), TrafficTag(1));  // overdraws once
    EXPECT_EQ(layer->GetMirCredit(), -100);
    EXPECT_EQ(Slot(SlotOf(1)), 0);
    // One refusal before the tick and one after the overdraw.
    EXPECT_EQ(LayerStat(1, "num_cannot_pulldown"), 2u);
}

TEST_F(PullEngineTest, ShareRotationIsBoundedAndPersists) {
    ASSERT_TRUE(
        Reload("[PULL_ENGINE]\nmax_num_share_try = 2\n"
               "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n[UPSTREAM_VR_2]\nvirtual_remote_id = 2\n"
               "[UPSTREAM_VR_3]\nvirtual_remote_id = 3\n[UPSTREAM_VR_4]\nvirtual_remote_id = 4\n"
               "[UPSTREAM_VR_5]\nvirtual_remote_id = 5\n"));
    // Only the last layer has traffic, so the bounded search needs more than one slot to reach it.
    m_above.Add(5, 100);
    EXPECT_EQ(Slot(SlotOf(1)), 0);
    // Its own VR, two of the active list, two of the idle list.
    EXPECT_EQ(m_above.m_pulled, (std::vector<uint32_t>{1, 2, 3, 1, 2}));
    // VR 1 found nothing and went idle, then 2 and 3 did the same, which leaves 4 and 5 active.
    // The idle list was 1, 2, 3; trying 1 and 2 moved each to its end, giving 3, 1, 2.
    EXPECT_EQ(Vrs(m_engine.GetActiveLayers()), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(Vrs(m_engine.GetIdleLayers()), (std::vector<uint32_t>{3, 1, 2}));
    m_above.m_pulled.clear();
    // The search resumes at VR 4, not at the start. If the order were rebuilt for each slot, a
    // busy layer behind two empty ones would not be reached with two tries.
    EXPECT_EQ(Slot(SlotOf(1)), TrafficTag(5));
    EXPECT_EQ(m_above.m_pulled, (std::vector<uint32_t>{1, 4, 5}));
    EXPECT_EQ(Vrs(m_engine.GetActiveLayers()), (std::vector<uint32_t>{5}));
    EXPECT_EQ(Vrs(m_engine.GetIdleLayers()), (std::vector<uint32_t>{3, 1, 2, 4}));
    // Only the state lists rotate; the all-list keeps its order.
    EXPECT_EQ(Vrs(m_engine.GetAllLayers()), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    // A layer that does not take part in sharing is passed over.
    ASSERT_TRUE(
        Reload("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"
               "[UPSTREAM_VR_5]\nvirtual_remote_id = 5\ncross_share_enable = 0\n"));
    m_above.Add(5, 100);
    m_above.m_pulled.clear();
    EXPECT_EQ(Slot(SlotOf(1)), 0);
    // VR 1 is asked for its own slot and again from the idle list. VR 5 has traffic but is not
    // asked at all.
    EXPECT_EQ(m_above.m_pulled, (std::vector<uint32_t>{1, 1}));
    m_above.m_queues.clear();
}

TEST_F(PullEngineTest, PushDownPaths) {
    ThreeLayers();
    auto buffer = [](uint32_t size, const char* owner, uint32_t flags = 0) {
        // The fill byte equals the traffic tag of VR 1, but no VR traffic is queued in this test,
        // so 0x11 can only mean a pushed buffer. The owner name is what the latest-owner
        // statistics report.
        MssgBuf* b = BufferOf(Bytes(size, 0x11), 64, owner);
        b->m_flags |= flags;
        return b;
    };
    // Restricted (the default): queued.
    ASSERT_TRUE(m_engine.PushDown(buffer(20, "ownerQ")));
    EXPECT_EQ(Stat("num_pushdown_restricted_queued"), 1u);
    EXPECT_STREQ(m_engine.GetLocalStats()
                     ->GetValue("latest_pushdown_restricted_queued_mssg_owner")
                     .AsString(),
                 "ownerQ");
    EXPECT_EQ(Stat("pushdown_queue_depth"), 1u);
    // Force to go: down at once; its bytes count as uncountable at the next pull.
    ASSERT_TRUE(m_engine.PushDown(buffer(30, "ownerF", PullEngine::kFlagForceToGo)));
    // The recording protocol holds on to what it accepts until TearDown clears it, so the count
    // keeps growing through the test.
    EXPECT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_STREQ(
        m_engine.GetLocalStats()->GetValue("latest_pushdown_force_togo_mssg_owner").AsString(),
        "ownerF");
    // Refused below: counted, the caller keeps it.
    m_lower.m_refuse = true;
    // Forced, so it is offered below at once and meets the refusal instead of entering the queue.
    MssgBuf* kept = buffer(10, "ownerR", PullEngine::kFlagForceToGo);
    EXPECT_FALSE(m_engine.PushDown(kept));
    EXPECT_EQ(Stat("num_pushdown_failed"), 1u);
    MssgBuf::Release(kept, "test");
    m_lower.m_refuse = false;

    // During a pull the layer above's push goes down at once and fills the slot.
    m_above.m_during = [&] {
        m_above.m_during = nullptr;
        EXPECT_TRUE(m_engine.PushDown(buffer(50, "ownerP")));
    };
    EXPECT_EQ(Slot(SlotOf(1)), 0);
    // The pull itself returned nothing, yet the 50 bytes pushed inside it count as the slot's
    // content. That is why there is neither waste nor a share pass.
    EXPECT_EQ(Stat("num_pushdown_during_pulldown"), 1u);
    EXPECT_EQ(Stat("tx_num_waste"), 0u);
    // These are the 30 bytes of the forced push made before this pull; the 50 pushed during it are
    // not added.
    EXPECT_EQ(Stat("tx_uncountable_bytes"), 30u);
    EXPECT_EQ(m_above.m_pulled, (std::vector<uint32_t>{1}));  // nothing more was asked
    EXPECT_EQ(m_lower.m_taken.size(), 2u);
    // The queued one goes in the default VR's slot.
    EXPECT_EQ(Slot(SlotOf(0)), 0x11);
    EXPECT_EQ(Stat("tx_uncountable_bytes"), 30u);

    // Unrestricted: down at once.
    ThreeLayers("[PULL_ENGINE]\npushdown_restricted = 0\n");
    ASSERT_TRUE(m_engine.PushDown(buffer(40, "ownerU")));
    EXPECT_EQ(Stat("num_pushdown_unrestricted_to_go"), 1u);
    // The forced one, the one from inside the pull and this one; the queued and the refused
    // buffers did not come this way.
    EXPECT_EQ(m_lower.m_taken.size(), 3u);
    EXPECT_FALSE(m_engine.PushDown(nullptr));
}

TEST_F(PullEngineTest, ThePushDownQueueIsBounded) {
    ThreeLayers();
    for (uint32_t i = 0; i < PullEngine::kMaxPushDownDepth; ++i) {
        // With no slot pulled in between, each push stays queued until the limit of 256 is
        // reached.
        ASSERT_TRUE(m_engine.PushDown(BufferOf(Bytes(8, 1), 64, "flood")));
    }
    MssgBuf* over = BufferOf(Bytes(8, 1), 64, "flood");
    EXPECT_FALSE(m_engine.PushDown(over));
    // The refused buffer must be linked nowhere, because the caller is about to release it.
    EXPECT_EQ(over->m_queue, nullptr);
    MssgBuf::Release(over, "test");
    EXPECT_EQ(Stat("num_pushdown_failed"), 1u);
    EXPECT_EQ(Stat("num_pushdown_restricted_queued"), PullEngine::kMaxPushDownDepth);
    // The default VR's slot takes one buffer and leaves 255, so the push after it is accepted.
    EXPECT_EQ(Slot(SlotOf(0)), 1);
    EXPECT_TRUE(m_engine.PushDown(BufferOf(Bytes(8, 1), 64, "flood")));
}

TEST_F(PullEngineTest, ReloadRebuildsTheLayers) {
    TraceCapture traces;
    // Creates a layer for VR 0 ahead of any options. The reload then removes it, because no group
    // names VR 0, even though it is the default VR.
    m_engine.SetDefaultVR(0);
    EXPECT_TRUE(
        Reload("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"
               "[UPSTREAM_VR_2]\nvirtual_remote_id = 2\nmax_bps = 64000\n"));
    EXPECT_EQ(Vrs(m_engine.GetAllLayers()), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(m_engine.FindLayer(0), nullptr);
    EXPECT_EQ(m_engine.FindLayer(2)->GetMirRate().m_rate, 64000);
    // A frame of 100 ms times the default factor 2.
    EXPECT_EQ(m_engine.GetEngineParams().GetUInt("ctrl_flush_timeout"), 200u);
    // One unit is a byte per tick: 8 bits every 200 ms is 40 bit/s. The layers take the same
    // value.
    EXPECT_EQ(m_engine.GetUnitBps(), 40u);
    EXPECT_EQ(m_engine.FindLayer(2)->GetUnitBps(), 40u);
    EXPECT_TRUE(m_engine.Timer::Periodic::IsActive());

    // demand_request_vrid without a layer falls back to the last layer's VR.
    EXPECT_TRUE(
        Reload("[PULL_ENGINE]\ndemand_request_vrid = 7\n"
               "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"
               "[UPSTREAM_VR_3]\nvirtual_remote_id = 3\n"));
    EXPECT_EQ(m_engine.GetEngineParams().GetInt("demand_request_vrid"), 3);
    EXPECT_EQ(traces.Count(-1, "PullEngine::Reload() - No VR found for demand_request_vrid = 7\n"),
              1u);
    // VR 2 has no group in this text and is gone, VR 1 stayed and VR 3 is new.
    EXPECT_EQ(Vrs(m_engine.GetAllLayers()), (std::vector<uint32_t>{1, 3}));

    // A failing group stops the reload; stale layers stay.
    EXPECT_FALSE(Reload("[UPSTREAM_VR_4]\nvirtual_remote_id = 4\n[UPSTREAM_VR_X]\nflag = 1\n"));
    EXPECT_TRUE(
        traces.Has(-1, "PullEngine::Reload - [UPSTREAM_VR_X] missing key virtual_remote_id\n"));
    // Group 4 was applied before the bad one was met, so its layer exists. Layers without a group
    // are removed only when all groups load, so 1 and 3 remain.
    EXPECT_EQ(Vrs(m_engine.GetAllLayers()), (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_FALSE(Reload("[UPSTREAM_VR_5]\nvirtual_remote_id = 300\n"));
    EXPECT_TRUE(traces.Has(-1, "PullEngine::Reload - Fail to update pull layer for VR 300\n"));
    // The table covers 0 to 255, so 256 is the first VR without a place.
    EXPECT_EQ(m_engine.GetOrCreateLayer(256), nullptr);
    EXPECT_EQ(m_engine.FindLayer(300), nullptr);
    EXPECT_FALSE(m_engine.Reload(nullptr, "UPSTREAM_VR", "UPSTREAM_PR_QOS"));

    // The physical remote's group sets the engine's own unit.
    EXPECT_TRUE(
        Reload("[UPSTREAM_PR_QOS]\nmax_bps = 128000\n[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"));
    // The group named by the last argument of Reload configures the engine's own node, separate
    // from those of the VRs.
    EXPECT_EQ(m_engine.GetMirRate().m_rate, 128000);
}

TEST_F(PullEngineTest, FrameLengthSetsTheTimer) {
    EXPECT_TRUE(Reload("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"));
    ParamSet& params = m_engine.GetEngineParams();
    m_engine.SetFrameLength(5);  // 10 ms: nothing
    EXPECT_EQ(params.GetUInt("ctrl_flush_timeout"), 200u);
    m_engine.SetFrameLength(100);  // the same product: nothing
    EXPECT_EQ(params.GetUInt("ctrl_flush_timeout"), 200u);
    m_engine.SetFrameLength(750);
    // 750 ms times the factor 2.
    EXPECT_EQ(params.GetUInt("ctrl_flush_timeout"), 1500u);
    // The 1000 ms default would be shorter than one tick and is raised to match it.
    EXPECT_EQ(params.GetInt("stats_flush_timeout"), 1500);
    EXPECT_EQ(m_engine.GetUnitBps(), 40u);  // until the next reload
    // The timer starts at a random phase: two ticks in two periods.
    for (int ms = 0; ms < 3000; ms += 10) {
        // The loop covers 3000 ms in 10 ms steps. Running the timers after each step fires every
        // expiry close to its time, not all of them at the end.
        m_clock.AdvanceMs(10);
        m_timers.RunExpired();
    }
    EXPECT_EQ(Stat("ctrl_flush_count"), 2u);
    EXPECT_TRUE(Reload("[UPSTREAM_VR_1]\nvirtual_remote_id = 1\n"));
    // The unit rate is derived again at reload: 8000 / 1500 is 5 in whole numbers.
    EXPECT_EQ(m_engine.GetUnitBps(), 8000u / 1500);
    // A factor of 0 still leaves a 10 ms timer.
    EXPECT_TRUE(Reload("[PULL_ENGINE]\nflush_frame_factor = 0\n"));
    // 100 * 0 would give a period of zero, so the lower bound applies.
    EXPECT_EQ(params.GetUInt("ctrl_flush_timeout"), 10u);
}

TEST_F(PullEngineTest, DemandOfTheControlVr) {
    ThreeLayers();
    m_active.Script(40);
    // The requester is scripted to answer 2, a value that can be told apart from a mere yes.
    m_active.SetDemandAnswer(2);
    m_active.SetActive();
    // VR 0 is not the demand VR, so it reports nothing although a message waits.
    EXPECT_EQ(m_engine.GetDemand(0, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(m_engine.GetDemand(1, nullptr, nullptr, nullptr), 2u);
    // Counts answers above zero, so neither the call for VR 0 nor the later one that returns 0
    // moves it.
    EXPECT_EQ(Stat("num_non_zero_demand"), 1u);
    EXPECT_EQ(Stat("latest_non_zero_demand"), 2u);
    m_active.SetInactive();
    EXPECT_EQ(m_engine.GetDemand(1, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(Stat("num_non_zero_demand"), 1u);
}

TEST_F(PullEngineTest, IdleLayersAndTheIdleVrCallback) {
    ThreeLayers();
    std::vector<unsigned short> called;
    bool wake = false;
    struct Hook {
        std::vector<unsigned short>* called;
        bool* wake;
        PullEngine* engine;
        void On(unsigned short vr) {
            called->push_back(vr);
            // Calls back into the engine from within its tick, which moves the layer from the idle
            // to the active list while the tick is still going through the layers.
            if (*wake) engine->ActivateVR(vr);
        }
    } hook{&called, &wake, &m_engine};
    m_engine.SetIdleVrCallback(MakeCallback(&hook, &Hook::On));
    // The slot's own pull and the share pass ask all three layers, and each goes idle on its empty
    // answer.
    EXPECT_EQ(Slot(SlotOf(2)), 0);  // every layer found nothing
    EXPECT_EQ(m_engine.GetActiveLayers().Count(), 0u);
    EXPECT_EQ(LayerStat(2, "is_idle"), 1u);
    m_engine.OnTimeout(200);
    EXPECT_EQ(called, (std::vector<unsigned short>{0, 1, 2}));
    wake = true;
    m_engine.OnTimeout(400);
    // All three became active in one tick, so moving a layer from inside the callback made the
    // engine skip none of them.
    EXPECT_EQ(Vrs(m_engine.GetActiveLayers()), (std::vector<uint32_t>{0, 1, 2}));
    // The hook ends with the test body while the engine lives on in the fixture, so the callback
    // is taken back first.
    m_engine.SetIdleVrCallback(nullptr);
    // The value is beyond the table, and its low 16 bits name VR 7, which has no layer either.
    m_engine.ActivateVR(0x10000 | 7);  // no layer: nothing
}

TEST_F(PullEngineTest, LocalQosControlChoosesByCirAndMir) {
    // One unit is a byte a tick (40 bit/s): VR 1 has 200 bytes of CIR and of
    // MIR a tick, VR 2 no CIR and no limit.
    ASSERT_TRUE(
        Reload("[PULL_ENGINE]\nlocal_qos_control = 1\n"
               "[UPSTREAM_VR_1]\nvirtual_remote_id = 1\ncir_bps = 8000\nmax_bps = 8000\n"
               "[UPSTREAM_VR_2]\nvirtual_remote_id = 2\n"));
    m_above.Add(1, 100, 20);
    m_above.Add(2, 100, 20);
    std::map<int, int> carried;
    for (uint32_t tick = 1; tick <= 3; ++tick) {
        // The tick comes before the slots because VR 1 has no credit until the first one.
        m_engine.OnTimeout(tick * 200);
        // Each slot names VR 2, yet VR 1's traffic appears too: the tree picks the VR and the
        // slot's own does not decide. An empty slot would be counted under key 0.
        for (int slot = 0; slot < 5; ++slot) ++carried[Slot(SlotOf(2))];
    }
    EXPECT_EQ(carried[TrafficTag(1)], 6);  // two 100-byte slots a tick
    // Of the five slots in a tick two go to VR 1 and three to VR 2, so three ticks give 6 and 9,
    // which accounts for all 15.
    EXPECT_EQ(carried[TrafficTag(2)], 9);
    EXPECT_EQ(Stat("tx_num_waste"), 0u);
    m_above.m_queues.clear();

    // The SCPC stack forces it without the key.
    PullEngine forced(&m_manager);
    // This engine has loaded no options, so the answer changes through the forcing call alone.
    EXPECT_FALSE(forced.IsLocalQosControl());
    forced.ForceLocalQosControl();
    EXPECT_TRUE(forced.IsLocalQosControl());
}

TEST_F(PullEngineTest, StatusAndConsoleTranscripts) {
    ThreeLayers();
    // Two buffers for two slots: the second serves VR 2's slot. VR 1 stays active since it has not
    // yet come up empty, while 0 and 2 went idle on the way. No tick has run, so the rates are 0.
    m_above.Add(1, 100, 2);
    Slot(SlotOf(1));
    Slot(SlotOf(2));  // shared with VR 1
    auto run = [&](std::vector<const char*> words) {
        RecordingWritable out;
        m_engine.Console(&out, static_cast<int>(words.size()), words.data());
        return out.m_text;
    };
    EXPECT_EQ(run({"status"}),
              "Num VR   = 3\t1 [ACTIVE] 2 [IDLE]\r\nPullDown = 2\r\n"
              "VRID PullDown  DATA_BPS OTA_BPS  STATUS  \r\n"
              "0    0         0        0        [IDLE  ]\r\n"
              "1    2         0        0        [ACTIVE]\r\n"
              "2    0         0        0        [IDLE  ]\r\n");
    const std::string usage =
        "Usage:\tparams|gparams|stats|gstats|status|gstatus|alloc|NMSGQoSstats|debug "
        "{level|off}|reset|opmgr|vr {ID|*}";
    EXPECT_EQ(run({}), usage);
    // A VR beyond the table and one without a layer get the same message. A missing or non-numeric
    // ID prints nothing.
    EXPECT_EQ(run({"vr", "300", "stats"}), "Invalid VR ID\n");
    EXPECT_EQ(run({"vr", "7"}), "Invalid VR ID\n");
    EXPECT_EQ(run({"vr"}), "");
    EXPECT_EQ(run({"vr", "x"}), "");
    EXPECT_EQ(run({"vr", "1", "stats", "show", "num_pulldown"}), "num_pulldown = 2\n");
    // The star runs the command for each layer, here in the order 0, 1, 2.
    EXPECT_EQ(run({"vr", "*", "stats", "show", "is_idle"}),
              "is_idle = 1\nis_idle = 0\nis_idle = 1\n");
    EXPECT_EQ(run({"vr", "2", "params"}),
              "is_mesh = 0\ndevoted_inroute_id = 0\ncross_share_enable = 1\n");
    EXPECT_EQ(run({"reset"}), "");
    // The engine's reset reaches the statistics of its layers as well.
    EXPECT_EQ(run({"vr", "1", "stats", "show", "num_pulldown"}), "num_pulldown = 0\n");
    EXPECT_EQ(run({"stats", "show", "default_vrid"}), "default_vrid = 0\n");
    EXPECT_EQ(run({"stats", "show", "free_vrid"}), "free_vrid = 9\n");
    EXPECT_EQ(run({"params", "show", "ctrl_flush_timeout"}), "ctrl_flush_timeout = 200\n");
    EXPECT_EQ(run({"opmgr"}), "Usage:\tparams|stats|trace|requester");
    EXPECT_EQ(run({"opmgr", "requester", "list"}),
              "Inactive Requester(s)\n"
              "    ACTIVE\t   0[Accepted]\t   0[Rejected]\n"
              "OPPORTUNISTIC\t   0[Accepted]\t   0[Rejected]\n");
    // An unknown word is answered like an empty line, with the usage text.
    EXPECT_EQ(run({"bogus"}), usage);

    // An engine without options has no layers, so its status ends after the column heads and its
    // default VR still reads -1.
    PullEngine fresh(&m_manager);
    RecordingWritable out;
    const char* words[] = {"status"};
    fresh.Console(&out, 1, words);
    EXPECT_EQ(out.m_text,
              "Num VR   = 0\t0 [ACTIVE] 0 [IDLE]\r\nPullDown = 0\r\n"
              "VRID PullDown  DATA_BPS OTA_BPS  STATUS  \r\n");
    const char* stats[] = {"stats", "show", "default_vrid"};
    RecordingWritable defaults;
    fresh.Console(&defaults, 3, stats);
    EXPECT_EQ(defaults.m_text, "default_vrid = -1\n");

    // The "pull_engine" command: the words after its own name.
    const char* command[] = {"pull_engine", "vr", "300"};
    RecordingWritable forwarded, missing;
    QoS::PullEngineCommand(&m_engine, &forwarded, 3, command);
    EXPECT_EQ(forwarded.m_text, "Invalid VR ID\n");
    QoS::PullEngineCommand(nullptr, &missing, 3, command);
    EXPECT_EQ(missing.m_text, "Invalid Pull Engine\r\n");
    // Without a session there is nowhere to write, and the command returns 0 without running.
    EXPECT_EQ(QoS::PullEngineCommand(&m_engine, nullptr, 3, command), 0);
}

TEST_F(PullEngineTest, DestroyingTheEngineReleasesItsQueue) {
    auto engine = std::make_unique<PullEngine>(&m_manager);
    // The buffer stays queued because restriction is the default; this engine has no protocol set
    // below it.
    ASSERT_TRUE(engine->PushDown(BufferOf(Bytes(8, 1), 64, "queued")));
    engine->SetDefaultVR(0);
    EXPECT_EQ(engine->GetAllLayers().Count(), 1u);
    engine.reset();
    // The queued buffer was allocated after SetUp took its count, so equality means that the
    // destructor released it.
    EXPECT_EQ(Outstanding(), m_start);
}

}  // namespace
}  // namespace Morvane::Testing
