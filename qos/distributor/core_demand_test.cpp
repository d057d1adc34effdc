// The distributor core as a demand source.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/random_below.h"
#include "qos/distributor/core.h"
#include "qos/distributor/demand_scheduler.h"
#include "qos/testing/distributor_support.h"

namespace {

using Morvane::QoS::Distributor::Core;
using Morvane::Testing::DrivenCore;
using Morvane::Testing::Outstanding;
using Morvane::Testing::PacketOf;
using Morvane::Testing::PacketSpec;
using Morvane::Testing::RecordingWritable;
namespace D = Morvane::QoS::Distributor;

int ZeroDraw() { return 0; }

class CoreDemandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetRandomDraw(&ZeroDraw);
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        m_driven.reset();
        Morvane::SetRandomDraw(nullptr);
        EXPECT_EQ(Outstanding(), m_outstanding);
    }
    Core& Make(uint32_t type, uint32_t vr, const std::string& text) {
        m_driven.reset();
        m_driven = std::make_unique<DrivenCore>(type, vr);
        EXPECT_TRUE(m_driven->Reload(text));
        return m_driven->m_core;
    }
    void Push(const PacketSpec& spec) {
        MssgBuf* packet = PacketOf(spec);
        if (!m_driven->m_core.PushDown(packet)) MssgBuf::Release(packet, "test");
    }
    uint32_t Demand(uint16_t vr) {
        bool feather = false;
        bool trigger = false;
        uint32_t rt = 0;
        return m_driven->m_core.GetDemand(vr, &feather, &rt, &trigger);
    }

    std::unique_ptr<DrivenCore> m_driven;
    uint32_t m_outstanding = 0;
};

TEST_F(CoreDemandTest, RequestModesAdjustTheDemand) {
    struct Row {
        int mode;
        int add;
        uint32_t bytes;  // queued on a GENERIC core: the demand before adjustment
        uint32_t demand;
    };
    const Row rows[] = {
        {3, 5, 0, 5}, {3, 5, 7, 10}, {3, 5, 10, 10}, {1, 5, 0, 0},  {1, 5, 7, 12},
        {2, 5, 0, 5}, {2, 5, 7, 12}, {4, 0, 7, 7},   {4, 5, 7, 10}, {4, 5, 0, 0},
        {0, 5, 7, 7}, {9, 5, 7, 7},  {3, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("mode " + std::to_string(row.mode) + " add " + std::to_string(row.add) +
                     " bytes " + std::to_string(row.bytes));
        Make(D::GENERIC_DISTRIBUTOR, 0,
             "[QoS]\nflush_timeout = 100\nrequest_mode = " + std::to_string(row.mode) +
                 "\nrequest_add = " + std::to_string(row.add) + "\n");
        if (row.bytes) Push({.length = row.bytes});
        EXPECT_EQ(Demand(0), row.demand);
    }
}

TEST_F(CoreDemandTest, DepthIsCountedInSlotsOfThePayloadSize) {
    // 2900 bytes chopped into 1000-byte frames hold 3000; a MIR of 200 kbit/s
    // caps the depth at 2500 bytes for a 100 ms frame.
    const std::string levels = "[SERVICE_LEVEL]\nservice_level_id = 1\nmax_bps = 200000\n";
    struct Row {
        const char* smoothing;
        uint32_t slots;
    };
    for (const Row& row : {Row{"1.0", 3}, Row{"0.5", 2}}) {
        SCOPED_TRACE(row.smoothing);
        Core& core = Make(D::REMOTE_DISTRIBUTOR, 0,
                          std::string("[UPSTREAM_VR]\nvirtual_remote_id = 0\n") +
                              "demand_smoothing_scale_factor = " + row.smoothing + "\n" + levels);
        core.SetPayloadSize(1000);
        Push({.length = 1450, .service_level = 1});
        Push({.length = 1450, .service_level = 1, .seed = 3});
        uint32_t rt = 9;
        EXPECT_EQ(core.GetDepthDemand(100, nullptr, &rt, nullptr), row.slots);
        EXPECT_EQ(rt, 0u);
        EXPECT_EQ(core.GetCoreStats().GetInt(Core::kDepthDemand), static_cast<int32_t>(row.slots));
        EXPECT_EQ(
            core.GetServiceLevel(1)->GetLevelStats().GetUInt(D::ServiceLevel::kDepthDemandBytes),
            2500u);
        // request_mode 0: the demand is the larger component.
        EXPECT_EQ(Demand(0), row.slots);
    }
    // A GENERIC core counts bytes.
    Core& generic = Make(D::GENERIC_DISTRIBUTOR, 0, "");
    Push({.length = 1250});
    Push({.length = 1250, .seed = 2});
    EXPECT_EQ(generic.GetDepthDemand(100, nullptr, nullptr, nullptr), 2500u);
}

TEST_F(CoreDemandTest, AnotherVirtualRemoteGetsNothingAndTheOutsStay) {
    Make(D::GENERIC_DISTRIBUTOR, 7,
         "[SERVICE_LEVEL]\nservice_level_id = 0\nvirtual_remote_id = 7\n"
         "feathering_needed = 1\n");
    Push({.length = 100});
    bool feather = true;
    bool trigger = true;
    uint32_t rt = 77;
    EXPECT_EQ(m_driven->m_core.GetDemand(8, &feather, &rt, &trigger), 0u);
    EXPECT_TRUE(feather);
    EXPECT_TRUE(trigger);
    EXPECT_EQ(rt, 77u);
    feather = false;
    EXPECT_EQ(m_driven->m_core.GetDemand(7, &feather, &rt, &trigger), 100u);
    EXPECT_TRUE(feather);
    EXPECT_EQ(rt, 0u);
}

TEST_F(CoreDemandTest, AnEmptyCoreHasNoDepthButItsRateIsStillAsked) {
    Core& core = Make(D::GENERIC_DISTRIBUTOR, 0,
                      "[QoS]\nflush_timeout = 100\nrequest_add = 0\n"
                      "[SERVICE_LEVEL]\nservice_level_id = 0\nmin_level_trigger = 1\n");
    m_driven->Tick(100);
    Push({.length = 100});
    m_driven->Tick(100);  // 8000 bit/s came in
    MssgBuf* frame = m_driven->Pull();
    ASSERT_NE(frame, nullptr);
    MssgBuf::Release(frame, "test");
    EXPECT_EQ(m_driven->Pull(), nullptr);
    ASSERT_TRUE(core.IsEmpty());
    bool feather = true;
    bool trigger = true;
    uint32_t rt = 5;
    EXPECT_EQ(core.GetDepthDemand(100, &feather, &rt, &trigger), 0u);
    EXPECT_FALSE(feather);
    EXPECT_FALSE(trigger);
    EXPECT_EQ(rt, 0u);
    // 8000 bit/s over the interface's frame length of 100 ms.
    EXPECT_EQ(m_driven->m_core.GetDemand(0, &feather, &rt, &trigger), 100u);
    EXPECT_TRUE(trigger);
    EXPECT_EQ(core.GetCoreStats().GetInt(Core::kRateDemand), 100);
    core.SetFrameLength(250);
    EXPECT_EQ(Demand(0), 250u);
}

TEST_F(CoreDemandTest, ReliableLevelsScaleTheirRateDemand) {
    Core& core = Make(D::GENERIC_DISTRIBUTOR, 0,
                      "[QoS]\nflush_timeout = 100\nreliable_scale_factor = 1.5\n"
                      "unreliable_scale_factor = 0.5\n"
                      "[SERVICE_LEVEL_R]\nservice_level_id = 1\nreliable_only = 1\n"
                      "[SERVICE_LEVEL_U]\nservice_level_id = 2\n");
    m_driven->Tick(100);
    Push({.length = 100, .service_level = 1});
    Push({.length = 200, .service_level = 2});
    m_driven->Tick(100);
    EXPECT_EQ(core.GetRateDemand(100, nullptr, nullptr, nullptr), 150u + 100u);
}

TEST_F(CoreDemandTest, TracesGoToTheDemandChannelOnlyWithMembers) {
    Core& core = Make(D::GENERIC_DISTRIBUTOR, 0,
                      "[QoS]\nrequest_mode = 1\nrequest_add = 4\n"
                      "[SERVICE_LEVEL]\nservice_level_id = 1\nfeathering_needed = 1\n");
    Push({.length = 300, .service_level = 1});
    EXPECT_EQ(Demand(0), 304u);
    RecordingWritable console;
    core.GetDemandChannel().AddMember(5, &console);
    EXPECT_EQ(Demand(0), 304u);
    EXPECT_EQ(console.Take(),
              "ServiceLevel_1 Depth Demand 300 [Bytes] RT 0 [Bytes] FLAG [Y] for 100 msec\n"
              "ServiceLevel_0 Depth Demand 0 [Bytes] RT 0 [Bytes] FLAG [Y] for 100 msec\n"
              "GENERIC_DISTRIBUTOR_VR0 Depth Demand 300 [Bytes] 300 [Slots] [Bytes] FLAG [Y]\n"
              "ServiceLevel_1 Rate Demand 0 [Bytes] RT 0 [Bytes] FLAG [Y] for 100 msec\n"
              "ServiceLevel_0 Rate Demand 0 [Bytes] RT 0 [Bytes] FLAG [Y] for 100 msec\n"
              "GENERIC_DISTRIBUTOR_VR0 Demand After Request_Mode Alg 304 [slots]\n\n");
    // At level 4 only the core's lines.
    core.GetDemandChannel().AddMember(4, &console);
    EXPECT_EQ(Demand(0), 304u);
    EXPECT_EQ(console.Take(),
              "GENERIC_DISTRIBUTOR_VR0 Depth Demand 300 [Bytes] 300 [Slots] [Bytes] FLAG [Y]\n"
              "GENERIC_DISTRIBUTOR_VR0 Demand After Request_Mode Alg 304 [slots]\n\n");
}

TEST_F(CoreDemandTest, TheSchedulerAsksEveryCoreButOnlyTheVrsOwnAnswers) {
    DrivenCore one(D::GENERIC_DISTRIBUTOR, 1);
    ASSERT_TRUE(
        one.Reload("[QoS]\nrequest_add = 0\n[SERVICE_LEVEL]\nservice_level_id = 0\n"
                   "virtual_remote_id = 1\n"));
    DrivenCore two(D::GENERIC_DISTRIBUTOR, 2);
    ASSERT_TRUE(
        two.Reload("[QoS]\nrequest_add = 0\n[SERVICE_LEVEL]\nservice_level_id = 0\n"
                   "virtual_remote_id = 2\n"));
    for (auto* driven : {&one, &two}) {
        MssgBuf* packet = PacketOf({.length = driven == &one ? 100u : 250u});
        ASSERT_TRUE(driven->m_core.PushDown(packet));
    }
    Morvane::Demand::Scheduler scheduler;
    ASSERT_TRUE(scheduler.AddInterface(&one.m_core));
    ASSERT_TRUE(scheduler.AddInterface(&two.m_core));
    bool feather = false;
    bool trigger = false;
    uint32_t rt = 0;
    EXPECT_EQ(scheduler.CollectDemand(1, &feather, &rt, &trigger), 100u);
    EXPECT_EQ(scheduler.CollectDemand(2, &feather, &rt, &trigger), 250u);
    EXPECT_EQ(scheduler.CollectDemand(3, &feather, &rt, &trigger), 0u);
    EXPECT_STREQ(static_cast<Morvane::Demand::Interface&>(one.m_core).GetName(),
                 "GENERIC_DISTRIBUTOR_VR1");
}

}  // namespace
