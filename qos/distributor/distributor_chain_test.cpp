// A sending and a receiving distributor core on driven time: traffic pushed
// per tick, frames pulled per slot, reassembled on the far side.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "foundation/core/random_below.h"
#include "qos/testing/distributor_support.h"
#include "qos/testing/traffic_source.h"

namespace {

using Morvane::QoS::Distributor::Core;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::DrivenTime;
using Morvane::Testing::OptionsOf;
using Morvane::Testing::Outstanding;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::SlotSource;
using Morvane::Testing::TestTimerManager;
using Morvane::Testing::TrafficSource;
namespace D = Morvane::QoS::Distributor;

int ZeroDraw() { return 0; }

constexpr uint32_t kPayload = 436;
constexpr uint32_t kSlots = 10;
constexpr uint32_t kSenderHdlc = 7;

// 100 ms ticks, so one unit of the tree is 80 bit/s: the priority level's
// CIR and MIR of 80 kbit/s are 1000 bytes a tick.
const char kSenderOptions[] =
    "[UPSTREAM_VR]\nvirtual_remote_id = 0\nflush_timeout = 100\n"
    "[SERVICE_LEVEL_A]\nservice_level_id = 1\ntype = priority\npriority = 10\n"
    "cir_bps = 80000\nmax_bps = 80000\n"
    "[SERVICE_LEVEL_B]\nservice_level_id = 2\ntype = cost_based\ncost = 1\n"
    "[SERVICE_LEVEL_C]\nservice_level_id = 3\ntype = cost_based\ncost = 2\n"
    "[SERVICE_LEVEL_D]\nservice_level_id = 4\ntype = best_effort\n";

class DistributorChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetRandomDraw(&ZeroDraw);
        Morvane::SetClock(&m_clock);
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        Morvane::ResetTickDefaults();
        Morvane::SetRandomDraw(nullptr);
    }

    Morvane::ManualClock m_clock;
    TestTimerManager m_timers;
    uint32_t m_outstanding = 0;
};

TEST_F(DistributorChainTest, SaturatedLevelsShareByPriorityRateAndCost) {
    {
        D::PacketIdMgr ids;
        Core sender(&ids, D::REMOTE_DISTRIBUTOR, 0, 0);
        Core receiver(nullptr, D::REMOTE_DISTRIBUTOR, 0, 1);
        RecordingProtocol upper("upper");
        sender.Morvane::Timer::Periodic::SetManager(&m_timers);
        receiver.Morvane::Timer::Periodic::SetManager(&m_timers);
        receiver.SetUpper(&upper);
        auto sender_options = OptionsOf(kSenderOptions);
        ASSERT_TRUE(sender.Reload(sender_options.get(), 0));
        auto receiver_options = OptionsOf("[UPSTREAM_VR]\nvirtual_remote_id = 0\n");
        ASSERT_TRUE(receiver.Reload(receiver_options.get(), 0));
        ASSERT_EQ(receiver.GetChopParams().GetInt(Core::kRxPassthru), 0);
        sender.SetPayloadSize(kPayload);

        DrivenTime time{&m_clock, &m_timers};
        TrafficSource traffic(&sender, 7);
        traffic.Record(true);
        std::vector<size_t> rows;
        for (uint32_t level : {1u, 2u, 3u, 4u}) {
            rows.push_back(traffic.AddRow({.service_level = level,
                                           .min_size = 40,
                                           .max_size = 1400,
                                           .per_tick = level == 1 ? 4u : 8u}));
        }
        PullRequest context;
        context.SetReliableAllowed(true);
        SlotSource slots(&sender, kSlots, context);
        std::map<uint32_t, uint64_t> frame_bytes;  // by service level
        bool counting = false;
        slots.SetSink([&](MssgBuf* frame) {
            EXPECT_LE(frame->m_length, kPayload);
            if (counting) frame_bytes[frame->m_service_level] += frame->m_length;
            frame->m_sat_mac_id = kSenderHdlc;
            receiver.PushUp(frame);
        });

        // Saturation: far more offered than the 4360 bytes a tick carries.
        constexpr uint32_t kWarmUp = 200;
        constexpr uint32_t kTicks = 3000;
        uint64_t frames_before = 0;
        uint32_t demand_ticks = 0;
        for (uint32_t tick = 0; tick < kWarmUp + kTicks; ++tick) {
            time.Advance(100);
            traffic.Push();
            if (tick == kWarmUp) {
                counting = true;
                frames_before = slots.Frames();
            }
            slots.Frame();
            bool feather = false;
            uint32_t rt = 0;
            if (sender.GetDemand(0, &feather, &rt, nullptr) > 0) ++demand_ticks;
        }
        EXPECT_EQ(slots.Frames() - frames_before, uint64_t{kTicks} * kSlots);  // no empty slot
        EXPECT_EQ(demand_ticks, kWarmUp + kTicks);
        const double per_tick_1 = double(frame_bytes[1]) / kTicks;
        EXPECT_NEAR(per_tick_1, 1000.0, 20.0);
        ASSERT_GT(frame_bytes[3], 0u);
        EXPECT_NEAR(double(frame_bytes[2]) / double(frame_bytes[3]), 2.0, 0.05);
        // Best effort waits while the cost-based group has traffic.
        EXPECT_EQ(frame_bytes[4], 0u);
        for (size_t row : rows) EXPECT_GT(traffic.GetCounts(row).refused, 0u);

        // Drain: no new traffic until every level is empty.
        for (uint32_t tick = 0; tick < 20000; ++tick) {
            bool data = false;
            for (uint32_t level = 0; level <= 4; ++level)
                data = data || !sender.GetServiceLevel(level)->IsEmpty();
            if (!data) break;
            time.Advance(100);
            slots.Frame();
        }
        for (uint32_t level = 0; level <= 4; ++level)
            ASSERT_TRUE(sender.GetServiceLevel(level)->IsEmpty()) << level;
        time.Advance(100);
        slots.Frame();
        time.Advance(100);
        bool feather = false;
        uint32_t rt = 0;
        EXPECT_EQ(sender.GetDemand(0, &feather, &rt, nullptr), 0u);

        // Every packet taken arrived whole and in order within its level.
        std::map<uint32_t, std::vector<Bytes>> received;
        for (const MssgBuf* packet : upper.m_taken)
            received[packet->m_service_level].push_back(DataOf(packet));
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(received[static_cast<uint32_t>(i + 1)].size(), traffic.Sent(rows[i]).size());
            EXPECT_TRUE(received[static_cast<uint32_t>(i + 1)] == traffic.Sent(rows[i]));
        }
        EXPECT_EQ(sender.GetChopStats().GetUInt(D::kTxDropInvalidSize), 0u);
        EXPECT_EQ(receiver.GetChopStats().GetUInt(D::kRxFailPushUp), 0u);
        upper.Clear();
    }
    EXPECT_EQ(Outstanding(), m_outstanding);
}

}  // namespace
