#include "qos/distributor/core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/random_below.h"
#include "foundation/options/param_set.h"
#include "qos/testing/distributor_support.h"
#include "qos/testing/segment_frames.h"

namespace {

using Morvane::QoS::Distributor::Core;
using Morvane::QoS::Distributor::ServiceLevel;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::DrivenCore;
using Morvane::Testing::Outstanding;
using Morvane::Testing::PacketBytes;
using Morvane::Testing::PacketOf;
using Morvane::Testing::PacketSpec;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::RecordingWritable;
using Morvane::Testing::SegmentLayout;
using Morvane::Testing::TraceCapture;
namespace D = Morvane::QoS::Distributor;

int g_draw = 0;
int ScriptedDraw() { return g_draw; }

// A lower layer that counts the signals it gets.
class SignalCounter : public Protocol {
  public:
    SignalCounter() : Protocol(Morvane::string("lower")) {}
    uintptr_t SignalDown(uintptr_t, uintptr_t) override {
        ++m_signals;
        return 0;
    }
    int m_signals = 0;
};

struct WakeRecorder : CallbackBuffer1<unsigned short> {
    explicit WakeRecorder(std::vector<unsigned short>* seen) : m_seen(seen) {}
    void invoke(unsigned short vr) override { m_seen->push_back(vr); }
    std::vector<unsigned short>* m_seen;
};

class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_draw = 0;
        Morvane::SetRandomDraw(&ScriptedDraw);
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        m_upper.Clear();
        m_driven.reset();
        Morvane::GetGlobalParams(Morvane::Params::kGlobal)
            .SetInt(Morvane::Params::kPpDistributorFlushTimeout, 0);
        Morvane::SetRandomDraw(nullptr);
        EXPECT_EQ(Outstanding(), m_outstanding);
    }
    Core& Make(uint32_t type, uint32_t vr, uint8_t mesh = 0, bool with_ids = true) {
        m_driven.reset();  // its destructor puts the real clock back
        m_driven = std::make_unique<DrivenCore>(type, vr, mesh, with_ids);
        m_driven->m_core.SetUpper(&m_upper);
        m_driven->m_core.SetLower(&m_lower);
        return m_driven->m_core;
    }
    bool Push(const PacketSpec& spec) {
        MssgBuf* packet = PacketOf(spec);
        const bool taken = m_driven->m_core.PushDown(packet);
        if (!taken) MssgBuf::Release(packet, "test");
        return taken;
    }
    std::vector<uint32_t> LevelIds() {
        std::vector<uint32_t> ids;
        const auto& list = m_driven->m_core.GetServiceLevelList();
        for (auto* node = list.First(); node; node = list.Next(node))
            ids.push_back(node->m_value->GetId());
        return ids;
    }

    std::unique_ptr<DrivenCore> m_driven;
    RecordingProtocol m_upper{"upper"};
    SignalCounter m_lower;
    uint32_t m_outstanding = 0;
};

TEST_F(CoreTest, ReloadTakesItsGroupsByType) {
    struct Row {
        const char* name;
        uint32_t type;
        uint32_t vr;
        uint8_t mesh;
        const char* text;
        int32_t global_flush;
        int32_t flush;
        uint32_t unit_bps;
        int32_t tx_passthru, rx_passthru, max_efficiency;
        int32_t request_add;
    };
    const Row rows[] = {
        {"GENERIC reads QoS, names are case-insensitive", D::GENERIC_DISTRIBUTOR, 0, 0,
         "[qos]\nflush_timeout = 250\n", 0, 250, 32, 1, 1, 0, 300},
        {"GENERIC defaults", D::GENERIC_DISTRIBUTOR, 0, 0, "", 0, 1000, 8, 1, 1, 0, 300},
        {"REMOTE takes the suffixed group of its VR", D::REMOTE_DISTRIBUTOR, 3, 0,
         "[UPSTREAM_VR_A]\nvirtual_remote_id = 1\nflush_timeout = 20\n"
         "[UPSTREAM_VR_B]\nvirtual_remote_id = 3\nflush_timeout = 50\nrequest_add = 9\n",
         0, 50, 160, 0, 1, 1, 9},
        {"flush_timeout 0 is 1 ms", D::REMOTE_DISTRIBUTOR, 0, 0,
         "[UPSTREAM_VR]\nvirtual_remote_id = 0\nflush_timeout = 0\n", 0, 1, 8000, 0, 1, 1, 5},
        {"PP takes the tunable without its own key", D::PP_DISTRIBUTOR, 0, 0,
         "[DOWNSTREAM_VR]\nvirtual_remote_id = 0\n", 50, 50, 160, 1, 0, 0, 0},
        {"PP keeps its own key over the tunable", D::PP_DISTRIBUTOR, 0, 0,
         "[DOWNSTREAM_VR]\nvirtual_remote_id = 0\nflush_timeout = 70\n", 50, 70, 114, 1, 0, 0, 0},
        {"REMOTE ignores the tunable", D::REMOTE_DISTRIBUTOR, 0, 0, "", 50, 100, 80, 0, 1, 1, 5},
        {"REMOTE always chops", D::REMOTE_DISTRIBUTOR, 0, 0,
         "[DISTRIBUTOR_CHOPPER]\ntx_passthru = 1\nrx_passthru = 1\nmax_efficiency = 0\n", 0, 100,
         80, 0, 1, 0, 5},
        {"a mesh REMOTE also reassembles", D::REMOTE_DISTRIBUTOR, 0, 1,
         "[DISTRIBUTOR_CHOPPER]\ntx_passthru = 1\nrx_passthru = 1\n", 0, 100, 80, 0, 0, 1, 5},
        {"GENERIC chops with a payload size", D::GENERIC_DISTRIBUTOR, 0, 0,
         "[DISTRIBUTOR_CHOPPER]\ntx_passthru = 0\npayload_size = 200\n", 0, 1000, 8, 0, 1, 0, 300},
        {"MULTICAST reads its own groups", D::MULTICAST_DISTRIBUTOR, 0, 0,
         "[MULTICAST_VR]\nvirtual_remote_id = 0\nflush_timeout = 40\n"
         "[MULTICAST_DISTRIBUTOR_CHOPPER]\nrx_passthru = 0\n",
         0, 40, 200, 1, 0, 0, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Morvane::GetGlobalParams(Morvane::Params::kGlobal)
            .SetInt(Morvane::Params::kPpDistributorFlushTimeout, row.global_flush);
        Core& core = Make(row.type, row.vr, row.mesh);
        ASSERT_TRUE(m_driven->Reload(row.text));
        const ParamSet& params = core.GetCoreParams();
        EXPECT_EQ(params.GetInt(Core::kFlushTimeout), row.flush);
        EXPECT_EQ(core.GetUnitBps(), row.unit_bps);
        EXPECT_EQ(core.GetChopParams().GetInt(Core::kTxPassthru), row.tx_passthru);
        EXPECT_EQ(core.GetChopParams().GetInt(Core::kRxPassthru), row.rx_passthru);
        EXPECT_EQ(core.GetChopParams().GetInt(Core::kMaxEfficiency), row.max_efficiency);
        EXPECT_EQ(params.GetInt(Core::kRequestAdd), row.request_add);
        EXPECT_TRUE(m_driven->m_started);
        EXPECT_EQ(core.GetReloadTag(), 0u);
        const std::string name =
            D::DistributorTypeName(row.type).c_str() + std::string("_VR") + std::to_string(row.vr);
        EXPECT_STREQ(core.GetName(), name.c_str());
        EXPECT_STREQ(core.Morvane::Timer::Periodic::GetName(), name.c_str());
        EXPECT_STREQ(core.Protocol::GetName().c_str(), name.c_str());
    }
    // The GENERIC chopping core took its payload size from the group.
    Core& generic = Make(D::GENERIC_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload("[DISTRIBUTOR_CHOPPER]\ntx_passthru = 0\npayload_size = 200\n"));
    EXPECT_EQ(generic.GetPayloadSize(), 200u);
    EXPECT_EQ(generic.GetCoreStats().GetInt(Core::kPayloadSize), 200);
    // The unit's name comes back even when the group names it otherwise.
    Core& named = Make(D::GENERIC_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload("[QoS]\nname = other\n"));
    EXPECT_STREQ(named.GetName(), "GENERIC_DISTRIBUTOR_VR0");
}

TEST_F(CoreTest, ReloadFailuresSayWhy) {
    struct Row {
        const char* name;
        uint32_t type;
        const char* text;  // null: no options at all
        const char* trace;
    };
    const Row rows[] = {
        {"no options", D::REMOTE_DISTRIBUTOR, nullptr,
         "REMOTE_DISTRIBUTOR_VR0 Reload Fail: Invalid type null options pointers\n"},
        {"unknown type", 7, "", "INVALID_DISTRIBUTOR_VR0 Reload Fail: Invalid type 7\n"},
        {"chopping without a payload size", D::PP_DISTRIBUTOR,
         "[DISTRIBUTOR_CHOPPER]\ntx_passthru = 0\n",
         "PP_DISTRIBUTOR_VR0 Reload Fail: chop params payload size not set!\n"},
        {"a VR group without its id", D::REMOTE_DISTRIBUTOR,
         "[UPSTREAM_VR_A]\nflush_timeout = 20\n[UPSTREAM_VR_B]\nvirtual_remote_id = 0\n",
         "REMOTE_DISTRIBUTOR_VR0 Reload Fail: required key virtual_remote_id missing from group "
         "[UPSTREAM_VR_A]\n"},
        {"a service level without its id", D::REMOTE_DISTRIBUTOR,
         "[SERVICE_LEVEL_X]\nvirtual_remote_id = 0\n",
         "REMOTE_DISTRIBUTOR_VR0 Reload Fail: required key service_level_id missing from group "
         "[SERVICE_LEVEL_X]\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Core& core = Make(row.type, 0);
        TraceCapture capture;
        if (row.text) {
            EXPECT_FALSE(m_driven->Reload(row.text));
        } else {
            EXPECT_FALSE(core.Reload(nullptr, 0));
        }
        EXPECT_EQ(capture.text(), row.trace);
        EXPECT_TRUE(core.GetScheduleList().IsEmpty());
    }
    // A group matched before the one without an id ends the search in time.
    Make(D::REMOTE_DISTRIBUTOR, 0);
    EXPECT_TRUE(m_driven->Reload(
        "[UPSTREAM_VR_A]\nvirtual_remote_id = 0\n[UPSTREAM_VR_B]\nflush_timeout = 20\n"));
    // The multicast core without packet ids stops after its chop parameters.
    Core& multicast = Make(D::MULTICAST_DISTRIBUTOR, 0, 0, false);
    EXPECT_TRUE(m_driven->Reload("[SERVICE_LEVEL]\nservice_level_id = 1\n"));
    EXPECT_TRUE(multicast.GetServiceLevelList().IsEmpty());
    EXPECT_FALSE(m_driven->m_started);
    (void)multicast;
}

TEST_F(CoreTest, ServiceLevelsFollowTheConfiguration) {
    const std::string levels =
        "[SERVICE_LEVEL]\nservice_level_id = 2\n"
        "[SERVICE_LEVEL_A]\nservice_level_id = 5\nvirtual_remote_id = 3\n"
        "[SERVICE_LEVEL_B]\nservice_level_id = 7\nvirtual_remote_id = 3\n"
        "[SERVICE_LEVEL_C]\nservice_level_id = 32\nvirtual_remote_id = 3\n";
    // VR 0 always keeps level 0, after the configured ones.
    Make(D::REMOTE_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(levels));
    EXPECT_EQ(LevelIds(), (std::vector<uint32_t>{2, 0}));
    ASSERT_TRUE(m_driven->Reload(""));
    EXPECT_EQ(LevelIds(), (std::vector<uint32_t>{0}));
    // Another VR loses every level no group names; ids above 31 never exist.
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 3);
    ASSERT_TRUE(m_driven->Reload(levels));
    EXPECT_EQ(LevelIds(), (std::vector<uint32_t>{5, 7}));
    EXPECT_EQ(core.GetServiceLevel(32), nullptr);
    EXPECT_EQ(core.FindOrCreateServiceLevel(32), nullptr);
    ServiceLevel* kept = core.GetServiceLevel(7);
    ASSERT_TRUE(
        m_driven->Reload("[SERVICE_LEVEL_B]\nservice_level_id = 7\nvirtual_remote_id = 3\n"
                         "max_pps = 20\n"));
    EXPECT_EQ(LevelIds(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(core.GetServiceLevel(7), kept);
    EXPECT_EQ(kept->GetLevelParams().GetInt(ServiceLevel::kMaxPps), 20);
    ASSERT_TRUE(m_driven->Reload(""));
    EXPECT_TRUE(core.GetServiceLevelList().IsEmpty());
    EXPECT_EQ(core.GetChildren().Count(), 0u);
}

TEST_F(CoreTest, LevelsArePlacedByTheirType) {
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(
        "[SERVICE_LEVEL_P]\nservice_level_id = 1\ntype = priority\npriority = 5\n"
        "[SERVICE_LEVEL_C]\nservice_level_id = 2\ntype = cost_based\npriority = 5\n"
        "[SERVICE_LEVEL_C2]\nservice_level_id = 3\ntype = cost_based\npriority = 1\n"
        "[SERVICE_LEVEL_B]\nservice_level_id = 4\ntype = best_effort\n"));
    std::vector<std::string> schedule;
    for (auto* node = core.GetScheduleList().First(); node;
         node = core.GetScheduleList().Next(node))
        schedule.push_back(node->m_value->GetName());
    EXPECT_EQ(schedule, (std::vector<std::string>{"PriGrp(5)", "CBWFQ", "BESTEFFORT"}));
    auto names = [](const Morvane::GroupQoS::PriorityGroup& group) {
        std::vector<std::string> out;
        for (auto* node = group.GetRequesters().First(); node;
             node = group.GetRequesters().Next(node))
            out.push_back(node->m_value->GetName());
        return out;
    };
    EXPECT_EQ(names(*core.GetScheduleList().First()->m_value),
              (std::vector<std::string>{"ServiceLevel_1"}));
    EXPECT_EQ(names(core.GetCostGroup()),
              (std::vector<std::string>{"ServiceLevel_2", "ServiceLevel_3"}));
    // Level 0 of VR 0 takes the default type.
    EXPECT_EQ(names(core.GetBestEffortGroup()),
              (std::vector<std::string>{"ServiceLevel_4", "ServiceLevel_0"}));
    EXPECT_EQ(core.GetServiceLevel(2)->GetPriorityGroup(), &core.GetCostGroup());
    EXPECT_EQ(core.GetServiceLevel(2)->GetParent(), &core);
    // Only service levels are taken as children.
    TraceCapture capture;
    Morvane::GroupQoS::Unit stranger(Morvane::string("stranger"));
    EXPECT_FALSE(core.AddChild(&stranger));
    EXPECT_FALSE(core.AddChild(nullptr));
    EXPECT_EQ(
        capture.texts(),
        (std::vector<std::string>{
            "REMOTE_DISTRIBUTOR_VR0 Can not accept child stranger who is not service level "
            "type\n",
            "REMOTE_DISTRIBUTOR_VR0 Can not accept child X who is not service level type\n"}));
    // A removed level leaves its group.
    core.RemoveServiceLevel(core.GetServiceLevel(2));
    EXPECT_EQ(names(core.GetCostGroup()), (std::vector<std::string>{"ServiceLevel_3"}));
}

TEST_F(CoreTest, TheFirstPacketAfterAnEmptyPeriodWakesThePullSide) {
    std::vector<unsigned short> woken;
    Core& core = Make(D::GENERIC_DISTRIBUTOR, 0x10005);
    ASSERT_TRUE(
        m_driven->Reload("[SERVICE_LEVEL]\nservice_level_id = 0\nvirtual_remote_id = 65541\n"));
    core.SetWakeCallback(new WakeRecorder(&woken));
    EXPECT_TRUE(core.IsEmpty());
    ASSERT_TRUE(Push({.length = 10}));
    ASSERT_TRUE(Push({.length = 11, .service_level = 9}));  // no level 9: level 0
    EXPECT_EQ(woken, (std::vector<unsigned short>{5}));
    EXPECT_EQ(m_lower.m_signals, 1);
    EXPECT_EQ(core.GetServiceLevel(0)->GetDepthPackets(), 2u);
    for (uint32_t length : {10u, 11u}) {
        MssgBuf* frame = m_driven->Pull();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->m_length, length);
        MssgBuf::Release(frame, "test");
    }
    EXPECT_FALSE(core.IsEmpty());
    EXPECT_EQ(m_driven->Pull(), nullptr);
    EXPECT_TRUE(core.IsEmpty());
    EXPECT_EQ(core.GetCoreStats().GetInt(Core::kNumEmpty), 1);
    ASSERT_TRUE(Push({.length = 12}));
    ASSERT_TRUE(Push({.length = 13}));
    EXPECT_EQ(woken, (std::vector<unsigned short>{5, 5}));
    EXPECT_EQ(m_lower.m_signals, 2);
    // A refused packet wakes nobody.
    while (MssgBuf* frame = m_driven->Pull()) MssgBuf::Release(frame, "test");
    core.GetServiceLevel(0)->GetLevelParams().SetInt(ServiceLevel::kMaxDepthPackets, 0);
    EXPECT_FALSE(Push({.length = 14}));
    EXPECT_EQ(woken.size(), 2u);
    EXPECT_EQ(core.GetCoreStats().GetInt(Core::kNumPulldown), 6);
}

TEST_F(CoreTest, APacketWithoutALevelIsReleased) {
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 2);
    ASSERT_TRUE(m_driven->Reload(""));
    EXPECT_FALSE(core.CanPushDown(nullptr));
    MssgBuf* packet = PacketOf({.length = 10});
    EXPECT_FALSE(core.CanPushDown(packet));
    EXPECT_TRUE(core.PushDown(packet));
    EXPECT_EQ(core.GetCoreStats().GetInt(Core::kNumPushdownNoSlAccept), 1);
    EXPECT_FALSE(core.PushDown(nullptr));
    EXPECT_TRUE(core.IsEmpty());
    // Payload size waits for a level on a REMOTE core, and so does demand.
    core.SetPayloadSize(436);
    EXPECT_EQ(core.GetPayloadSize(), 0u);
    bool feather = false;
    uint32_t rt = 0;
    EXPECT_EQ(core.GetDemand(2, &feather, &rt, nullptr), 0u);
}

TEST_F(CoreTest, OnePullReleasesOneFrameAndShortFramesGetTheEndMarker) {
    struct Row {
        uint32_t packet;  // bytes, one long segment in a partial frame
        bool marker;
    };
    // P = 100: frames of 97, 98 and 99 bytes.
    const Row rows[] = {{93, true}, {94, false}, {95, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.packet);
        Core& core = Make(D::REMOTE_DISTRIBUTOR, 0);
        ASSERT_TRUE(m_driven->Reload("[SERVICE_LEVEL]\nservice_level_id = 1\n"));
        core.SetPayloadSize(100);
        ASSERT_TRUE(Push({.length = row.packet, .service_level = 1, .seed = 3}));
        ASSERT_TRUE(Push({.length = 20, .service_level = 0, .seed = 9}));
        MssgBuf* frame = m_driven->Pull();
        ASSERT_NE(frame, nullptr);
        Bytes expected =
            Cat({{0x00, 0xC0, 0x00, static_cast<uint8_t>(row.packet)}, PacketBytes(row.packet, 3)});
        if (row.marker) expected = Cat({expected, {0x00, 0x00}});
        EXPECT_EQ(DataOf(frame), expected);
        MssgBuf::Release(frame, "test");
        EXPECT_EQ(core.GetChopStats().GetUInt(D::kTxPartialPacket), 1u);
        EXPECT_EQ(core.GetCoreStats().GetInt(Core::kNumPulldown), 1);
        // The other level's frame is still there for the next pull.
        frame = m_driven->Pull();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(DataOf(frame), Cat({{0x00, 0xC0, 0x00, 20}, PacketBytes(20, 9), {0x00, 0x00}}));
        MssgBuf::Release(frame, "test");
    }
    // A full frame counts as one of the payload size; the efficiency is
    // what the frames filled of their capacity.
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(""));
    core.SetPayloadSize(100);
    ASSERT_TRUE(Push({.length = 98}));
    ASSERT_TRUE(Push({.length = 46, .seed = 2}));
    m_driven->Tick(100);
    MssgBuf* full = m_driven->Pull();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(SegmentLayout(DataOf(full)), "00 80 +98");
    MssgBuf::Release(full, "test");
    MssgBuf* partial = m_driven->Pull();
    ASSERT_NE(partial, nullptr);
    EXPECT_EQ(partial->m_length, 52u);
    MssgBuf::Release(partial, "test");
    EXPECT_EQ(core.GetChopStats().GetUInt(D::kTxPayloadSizePacket), 1u);
    m_driven->Tick(100);
    EXPECT_EQ(core.GetChopStats().GetUInt(D::kTxEfficiency), (100u + 50u) * 100 / 200);
}

TEST_F(CoreTest, PassThroughFramesGoWhole) {
    Core& core = Make(D::PP_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(""));
    ASSERT_TRUE(Push({.length = 1500, .seed = 4}));
    MssgBuf* frame = m_driven->Pull();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(DataOf(frame), PacketBytes(1500, 4));
    MssgBuf::Release(frame, "test");
    EXPECT_EQ(core.GetChopStats().GetUInt(D::kTxPassthruPacket), 1u);
    EXPECT_EQ(core.GetPacketOverhead(), 11u);
}

TEST_F(CoreTest, PushUpGoesByReceiveKey) {
    // A mesh REMOTE core reassembles all it receives.
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 0, 1);
    ASSERT_TRUE(m_driven->Reload(""));
    auto frame = [](uint32_t hdlc, uint32_t flags, const Bytes& bytes) {
        MssgBuf* buffer = BufferOf(bytes, 64);
        buffer->m_sat_mac_id = hdlc;
        buffer->m_flags = flags;
        return buffer;
    };
    // A short-form whole packet from HDLC 5, then one of a whole Ethernet frame.
    EXPECT_TRUE(core.PushUp(frame(5, 0, Cat({{0x00, 0x80}, PacketBytes(30, 1)}))));
    EXPECT_TRUE(core.PushUp(
        frame(5, Morvane::QoS::kFlagWholeEthernet, Cat({{0x00, 0x80}, PacketBytes(31, 2)}))));
    // Traffic without an HDLC address has key 0 and goes through an assembler too.
    EXPECT_TRUE(core.PushUp(frame(0, 0, Cat({{0x00, 0xC0, 0x00, 0x03}, {1, 2, 3}, {0, 0}}))));
    EXPECT_EQ(m_upper.Packets(),
              (std::vector<Bytes>{PacketBytes(30, 1), PacketBytes(31, 2), Bytes{1, 2, 3}}));
    EXPECT_EQ(core.AssemblerCount(), 3u);
    EXPECT_EQ(core.GetAssembler(10), core.GetAssembler(10));
    EXPECT_EQ(core.AssemblerCount(), 3u);  // 10, 11 and 0
    EXPECT_EQ(core.GetChopStats().GetUInt(D::kRxNoChop), 3u);
    EXPECT_EQ(core.GetCoreStats().GetInt(Core::kNumPushup), 3);
    EXPECT_FALSE(core.PushUp(nullptr));
    EXPECT_EQ(core.GetCoreStats().GetInt(Core::kNumPushup), 4);
    m_upper.Clear();

    // A plain REMOTE core passes traffic without an HDLC address up as it is.
    Core& plain = Make(D::REMOTE_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(""));
    MssgBuf* passed = frame(0, 0, PacketBytes(40, 7));
    EXPECT_TRUE(plain.PushUp(passed));
    ASSERT_EQ(m_upper.m_taken.size(), 1u);
    EXPECT_EQ(m_upper.m_taken[0], passed);
    EXPECT_EQ(plain.GetChopStats().GetUInt(D::kRxPassthruPacket), 1u);
    EXPECT_EQ(plain.AssemblerCount(), 0u);
    // Without an upper layer the caller keeps the buffer.
    plain.SetUpper(nullptr);
    MssgBuf* kept = frame(0, 0, PacketBytes(40, 7));
    EXPECT_FALSE(plain.PushUp(kept));
    MssgBuf::Release(kept, "test");
}

TEST_F(CoreTest, APayloadChangeChopsAgain) {
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(""));
    core.SetPayloadSize(100);
    ASSERT_TRUE(Push({.length = 300}));
    ServiceLevel* level = core.GetServiceLevel(0);
    EXPECT_EQ(level->ChopperCount(), 1u);
    // Frames of the old size are dropped with their choppers.
    core.SetPayloadSize(436);
    EXPECT_EQ(core.GetCoreStats().GetInt(Core::kPayloadSize), 436);
    EXPECT_EQ(level->ChopperCount(), 0u);
    EXPECT_TRUE(core.GetServiceLevel(0)->IsEmpty());
    ASSERT_TRUE(Push({.length = 300, .seed = 5}));
    MssgBuf* frame = m_driven->Pull();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SegmentLayout(DataOf(frame)), "00 C0 01 2C +300");
    EXPECT_EQ(frame->m_length, 306u);  // and the end marker
    MssgBuf::Release(frame, "test");
    // The same size again changes nothing.
    ASSERT_TRUE(Push({.length = 30}));
    core.SetPayloadSize(436);
    EXPECT_EQ(level->ChopperCount(), 1u);
    // Size 0 clears and feeds nothing.
    core.SetPayloadSize(0);
    EXPECT_EQ(level->ChopperCount(), 0u);
}

TEST_F(CoreTest, TheTickFlushesLevelsAndEndsTracing) {
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(""));
    RecordingWritable console;
    core.GetChannel().AddMember(9, &console);
    core.GetDemandChannel().AddMember(5, &console);
    // 1000 / 100: the tenth tick with a member ends both traces.
    for (int i = 0; i < 9; ++i) m_driven->Tick(100);
    EXPECT_FALSE(core.GetChannel().IsEmpty());
    EXPECT_TRUE(
        console.Has("ServiceLevel_0 <Limit, Key> CIR [0, 0], RT [N/A, 0], MIR [Unlimited, 0], PPS "
                    "[Unlimited, *]"));
    m_driven->Tick(100);
    EXPECT_TRUE(core.GetChannel().IsEmpty());
    EXPECT_TRUE(core.GetDemandChannel().IsEmpty());
    // The PP core's traces last ten times as long.
    Core& pp = Make(D::PP_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(""));
    pp.GetDemandChannel().AddMember(5, &console);
    for (int i = 0; i < 99; ++i) m_driven->Tick(100);
    EXPECT_FALSE(pp.GetDemandChannel().IsEmpty());
    m_driven->Tick(100);
    EXPECT_TRUE(pp.GetDemandChannel().IsEmpty());
}

TEST_F(CoreTest, TheTickAgesTheAssemblersUnlessReceiveIsPassThrough) {
    // A mesh REMOTE core reassembles: a silent sender's half packet goes
    // after obsolete_timeout (120 s) of ticks.
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 0, 1);
    ASSERT_TRUE(m_driven->Reload(""));
    m_driven->Tick(100);  // the first tick only sets the last tick
    MssgBuf* first = BufferOf(Cat({{0x0B, 0x00}, PacketBytes(6, 1)}), 64);
    first->m_sat_mac_id = 5;
    ASSERT_TRUE(core.PushUp(first));
    D::Assembler* assembler = core.GetAssembler(10);
    ASSERT_NE(assembler, nullptr);
    EXPECT_EQ(assembler->GetCountdown(), 120000);
    m_driven->Tick(119999);
    EXPECT_EQ(assembler->GetStats().GetUInt(D::Assembler::kNumDropReset), 0u);
    m_driven->Tick(1);
    EXPECT_EQ(assembler->GetStats().GetUInt(D::Assembler::kNumDropReset), 1u);
    EXPECT_TRUE(m_upper.Packets().empty());

    // A plain REMOTE core receives in pass-through (rx_passthru 1): a frame
    // with an HDLC address still reaches an assembler, but the tick leaves it
    // alone.
    Core& passing = Make(D::REMOTE_DISTRIBUTOR, 0);
    ASSERT_TRUE(m_driven->Reload(""));
    m_driven->Tick(100);
    MssgBuf* half = BufferOf(Cat({{0x0B, 0x00}, PacketBytes(6, 1)}), 64);
    half->m_sat_mac_id = 5;
    ASSERT_TRUE(passing.PushUp(half));
    m_driven->Tick(200000);
    EXPECT_EQ(passing.GetAssembler(10)->GetStats().GetUInt(D::Assembler::kNumDropReset), 0u);
    passing.GetAssembler(10)->ResetIncomplete();
}

TEST_F(CoreTest, StatisticsVisitsStartAtARandomLevel) {
    struct Visitor : D::ServiceLevelStatsVisitor {
        void Visit(Morvane::NMSSLStats* stats) override { m_ids.push_back(stats->m_sl_id); }
        std::vector<uint32_t> m_ids;
    };
    // No level: nothing to move, nothing visited, no fault.
    Core& empty = Make(D::REMOTE_DISTRIBUTOR, 4);
    ASSERT_TRUE(m_driven->Reload(""));
    Visitor none;
    empty.VisitServiceLevelStats(&none);
    EXPECT_TRUE(none.m_ids.empty());
    Core& core = Make(D::REMOTE_DISTRIBUTOR, 4);
    ASSERT_TRUE(
        m_driven->Reload("[SERVICE_LEVEL_A]\nservice_level_id = 1\nvirtual_remote_id = 4\n"
                         "[SERVICE_LEVEL_B]\nservice_level_id = 2\nvirtual_remote_id = 4\n"
                         "[SERVICE_LEVEL_C]\nservice_level_id = 3\nvirtual_remote_id = 4\n"));
    g_draw = 5;  // 5 mod 3: the third level comes first
    Visitor visitor;
    core.VisitServiceLevelStats(&visitor);
    EXPECT_EQ(visitor.m_ids, (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(LevelIds(), (std::vector<uint32_t>{3, 1, 2}));
}

}  // namespace
