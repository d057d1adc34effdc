/*
 * Drives a service level inside a real distributor core with a simulated clock, and checks the
 * level's counters, limits, rates, demands and console output. A test builds its core from option
 * text through PassThrough or Chopping, pushes packets through the core, moves time with ticks,
 * and then pulls from the core or from the level itself. The fixture holds one core at a time, so
 * a level reference dies when the next core is built. Buffers handed out by a pull belong to the
 * test, which must release them, because the teardown compares the number of outstanding buffers.
 */
#include "qos/distributor/service_level.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/random_below.h"
#include "qos/testing/distributor_support.h"

namespace {

using Morvane::QoS::Distributor::Chopper;
using Morvane::QoS::Distributor::Core;
using Morvane::QoS::Distributor::ServiceLevel;
using Morvane::Testing::Bytes;
using Morvane::Testing::DataOf;
using Morvane::Testing::DrivenCore;
using Morvane::Testing::Outstanding;
using Morvane::Testing::PacketOf;
using Morvane::Testing::PacketSpec;
using Morvane::Testing::RecordingWritable;
using S = ServiceLevel;

constexpr uint32_t kGeneric = Morvane::QoS::Distributor::GENERIC_DISTRIBUTOR;
constexpr uint32_t kRemote = Morvane::QoS::Distributor::REMOTE_DISTRIBUTOR;
constexpr uint32_t kPp = Morvane::QoS::Distributor::PP_DISTRIBUTOR;

// A constant draw in place of the random source, so that each run of a test sees the same numbers.
int EvenDraw() { return 0; }

class ServiceLevelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::SetRandomDraw(&EvenDraw);
        // The baseline for the leak check in TearDown. It is taken before a core exists, so
        // buffers that were already outstanding don't count against this test.
        m_outstanding = Outstanding();
    }
    void TearDown() override {
        // The core must go before the buffers are counted: several tests end with packets still
        // queued or chopped, and those are given back only when the core is destroyed.
        m_driven.reset();
        Morvane::SetRandomDraw(nullptr);
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    // A pass-through core (GENERIC, 100 ms ticks) with service level 1 of
    // these keys.
    ServiceLevel& PassThrough(const std::string& keys, uint32_t type = kGeneric) {
        m_driven.reset();  // its destructor puts the real clock back
        // Without the reset above, the new core would be built first and the assignment would then
        // destroy the old one, whose destructor would put the real clock back under the new core.
        m_driven = std::make_unique<DrivenCore>(type, 0);
        // The PP core takes its settings from a downstream VR group with an ID, the other
        // pass-through types from the plain QoS group. The keys of the caller land at the end of
        // the text, inside the service level group.
        const std::string group =
            type == kPp ? "[DOWNSTREAM_VR]\nvirtual_remote_id = 0\n" : "[QoS]\n";
        EXPECT_TRUE(m_driven->Reload(group + "flush_timeout = 100\n[SERVICE_LEVEL]\n" +
                                     "service_level_id = 1\n" + keys));
        return *TheCore().GetServiceLevel(1);
    }
    // A chopping core (REMOTE, 100 ms ticks) with service level 1 of these
    // keys and the payload size.
    ServiceLevel& Chopping(const std::string& keys, uint32_t payload, bool with_ids = true,
                           const std::string& core_keys = "") {
        m_driven.reset();  // its destructor puts the real clock back
        m_driven = std::make_unique<DrivenCore>(kRemote, 0, 0, with_ids);
        EXPECT_TRUE(m_driven->Reload("[UPSTREAM_VR]\nvirtual_remote_id = 0\nflush_timeout = 100\n" +
                                     core_keys + "[SERVICE_LEVEL]\nservice_level_id = 1\n" + keys));
        // The payload size is set after the reload and before any push, since a packet is fed to a
        // chopper during the push itself. A payload of 0 stands for a core that has not been told
        // its size yet.
        TheCore().SetPayloadSize(payload);
        return *TheCore().GetServiceLevel(1);
    }
    Core& TheCore() { return m_driven->m_core; }
    // Two ticks: the first only sets the core's clock, the second flushes the
    // levels, which refills their credits.
    void Prime() {
        m_driven->Tick(100);
        m_driven->Tick(100);
    }
    // Through the core, as the layers above push.
    bool Push(ServiceLevel& level, PacketSpec spec) {
        // Overwrites whatever level the caller's spec names, so the packet reaches the level under
        // test.
        spec.service_level = level.GetId();
        MssgBuf* packet = PacketOf(spec);
        // A packet that was taken belongs to the level from here on and must not be touched. A
        // refused one stays with the caller, so it is released below; otherwise the buffer count
        // in TearDown would be off.
        const bool taken = TheCore().PushDown(packet);
        if (!taken) MssgBuf::Release(packet, "test");
        return taken;
    }
    // The lengths of what the level releases, in order; the frames are
    // released.
    std::vector<uint32_t> DrainLengths(ServiceLevel& level) {
        std::vector<uint32_t> lengths;
        while (MssgBuf* packet = level.PullPacket()) {
            // The length has to be read before the release, after which the buffer is no longer
            // ours.
            lengths.push_back(packet->m_length);
            MssgBuf::Release(packet, "test");
        }
        return lengths;
    }

    std::unique_ptr<DrivenCore> m_driven;
    uint32_t m_outstanding = 0;
};

// The default byte limit is 16499, and the sum of queued and new bytes must stay below it, while
// the packet limit may be reached: with a limit of 2, two packets are held and the third is
// refused. A limit of -1 switches the test off.
TEST_F(ServiceLevelTest, RoomTestsAtTheLimits) {
    struct Row {
        const char* keys;
        std::vector<uint32_t> queued;
        uint32_t length;
        bool fits;
    };
    const Row rows[] = {
        // 16000 + 499 would reach the limit exactly, which is refused.
        {"", std::vector<uint32_t>(16, 1000), 499, false},
        {"", std::vector<uint32_t>(16, 1000), 498, true},
        {"max_depth_packets = 2\n", {10, 10}, 10, false},
        {"max_depth_packets = -1\n", {10, 10, 10}, 10, true},
        // No byte limit means no packet limit either.
        {"max_depth_bytes = -1\nmax_depth_packets = 2\n", {10, 10, 10}, 1500, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.keys) + " + " + std::to_string(row.length));
        ServiceLevel& level = PassThrough(row.keys);
        for (uint32_t length : row.queued) ASSERT_TRUE(Push(level, {.length = length}));
        EXPECT_EQ(Push(level, {.length = row.length}), row.fits);
        // The packets are reliable, so a refusal is counted as a rejected reliable packet and
        // nothing queued is sacrificed for it.
        EXPECT_EQ(level.GetLevelStats().GetUInt(S::kRejectReliable), row.fits ? 0u : 1u);
        EXPECT_EQ(level.GetLevelStats().GetUInt(S::kDroppedPackets), 0u);
    }
}

// Covers what a full level does with a new packet: drop queued unreliable ones, oldest first,
// until the new one fits, or refuse it. Each row checks the return value, the counters and what is
// left in the queue.
TEST_F(ServiceLevelTest, UnreliablePacketsMakeRoomOldestFirst) {
    struct Row {
        const char* name;
        const char* keys;
        std::vector<PacketSpec> queued;
        PacketSpec incoming;
        bool taken;
        std::vector<uint32_t> left;  // lengths, oldest first
        int stat;                    // counted once
        uint32_t dropped;
    };
    // 1000-byte levels; lengths tell the packets apart.
    const std::vector<PacketSpec> mixed = {{.length = 300},
                                           {.length = 301, .unreliable = true},
                                           {.length = 200},
                                           {.length = 101, .unreliable = true}};
    // The mixed queue holds 300 + 301 + 200 + 101 = 902 bytes. For a 299-byte packet, dropping the
    // 301 leaves 601, and 601 + 299 = 900 fits. For 499 bytes, 601 + 499 = 1100 is still too much,
    // so the 101 goes too and 500 + 499 = 999 just stays under 1000. For 600 bytes, even 500 + 600
    // = 1100 fails after both drops.
    const Row rows[] = {
        {"U1 alone makes room",
         "",
         mixed,
         {.length = 299, .unreliable = true},
         true,
         {300, 200, 101, 299},
         S::kDroppedPacketsQFull,
         1},
        {"both unreliable go",
         "",
         mixed,
         {.length = 499, .unreliable = true},
         true,
         {300, 200, 499},
         S::kDroppedPacketsQFull,
         2},
        {"a reliable packet drops nothing",
         "",
         mixed,
         {.length = 299},
         false,
         {300, 301, 200, 101},
         S::kRejectReliable,
         0},
        {"drop newest",
         "drop_oldest_uis_first = 0\n",
         mixed,
         {.length = 299, .unreliable = true},
         false,
         {300, 301, 200, 101},
         S::kRejectedDropNewest,
         0},
        {"nothing to drop",
         "",
         {{.length = 500}, {.length = 400}},
         {.length = 200, .unreliable = true},
         false,
         {500, 400},
         S::kRejectedAllCannotDrop,
         0},
        // The drops made on the way stay made.
        {"still no room",
         "",
         mixed,
         {.length = 600, .unreliable = true},
         false,
         {300, 200},
         S::kRejectedDepthLimit,
         2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceLevel& level = PassThrough(std::string("max_depth_bytes = 1000\n") + row.keys);
        for (const PacketSpec& spec : row.queued) ASSERT_TRUE(Push(level, spec));
        EXPECT_EQ(Push(level, row.incoming), row.taken);
        const ParamSet& stats = level.GetLevelStats();
        // The queue-full counter goes up once per dropped packet, so it must equal the number of
        // drops. The reject counters go up once per refused push, whatever was dropped before the
        // refusal.
        EXPECT_EQ(stats.GetUInt(row.stat), row.stat == S::kDroppedPacketsQFull ? row.dropped : 1u)
            << stats.GetName(row.stat);
        EXPECT_EQ(stats.GetUInt(S::kDroppedPackets), row.dropped);
        EXPECT_EQ(level.GetNmsStatsRecord()->m_dropped_packets, row.dropped);
        // A refused reliable packet has its own counter and is left out of the rejected totals,
        // both in the level's statistics and in the NMS record.
        const bool rejected = !row.taken && row.stat != S::kRejectReliable;
        EXPECT_EQ(stats.GetUInt(S::kRejectedPackets), rejected ? 1u : 0u);
        EXPECT_EQ(level.GetNmsStatsRecord()->m_rejected_packets, rejected ? 1u : 0u);
        EXPECT_EQ(DrainLengths(level), row.left);
        // Reaching zero after the drain shows that the dropped packets took their bytes out of the
        // depth as well, not only the pulled ones.
        EXPECT_EQ(level.GetDepthBytes(), 0u);
    }
}

// A max_depth_bytes of 0 makes the level time based: its byte limit becomes max_depth_ms x rate /
// 8000, rounded, but at least 3084. For 100 ms at 1000000 bit/s that is 12500 bytes. The derived
// value is written into the parameter itself, which is where the test reads it.
TEST_F(ServiceLevelTest, TimeBasedLimitFollowsTheRate) {
    struct Row {
        int32_t ms;
        uint32_t rate;
        int32_t limit;
    };
    const Row rows[] = {
        {100, 0, 3084},  // before any rate
        {100, 1000000, 12500},
        {100, 64000, 3084},  // 800 is below the floor
        {0, 1000000, 3084},
        {100, 21500000, 268750},
        // Single precision: 7 x 3333333 is 23333331, which a float holds as
        // 23333332; / 8000 + 0.5 truncates to 2917.
        {7, 3333333, 3084},
        {70, 3333333, 29167},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.ms) + " ms at " + std::to_string(row.rate));
        ServiceLevel& level =
            PassThrough("max_depth_bytes = 0\nmax_depth_ms = " + std::to_string(row.ms) + "\n");
        EXPECT_TRUE(level.IsTimeBased());
        TheCore().SetRate(row.rate);
        EXPECT_EQ(level.GetLevelParams().GetInt(S::kMaxDepthBytes), row.limit);
    }
    // The core hands its rate to the levels of a later reload.
    ServiceLevel& level = PassThrough("max_depth_bytes = 0\nmax_depth_ms = 100\n");
    TheCore().SetRate(1000000);
    // The same options are read again, still with max_depth_bytes = 0, and the level object
    // outlives the reload, so the reference stays usable. The limit must come out at 12500 rather
    // than at the floor of 3084.
    ASSERT_TRUE(m_driven->m_core.Reload(m_driven->m_options.get(), 0));
    EXPECT_EQ(level.GetLevelParams().GetInt(S::kMaxDepthBytes), 12500);
    // A configured limit is not touched by the rate.
    ServiceLevel& fixed = PassThrough("max_depth_bytes = 5000\nmax_depth_ms = 100\n");
    TheCore().SetRate(1000000);
    EXPECT_FALSE(fixed.IsTimeBased());
    EXPECT_EQ(fixed.GetLevelParams().GetInt(S::kMaxDepthBytes), 5000);
}

// Checks that a packet rate limit and a bit rate limit each stop the level within a tick and let
// it go on after the next one. With 100 bytes of credit, two 60-byte packets leave 100 - 60 - 60 =
// -20, so the third has to wait.
TEST_F(ServiceLevelTest, PpsAndMirStopWithinATick) {
    struct Row {
        const char* keys;
        uint32_t frames_per_tick;
        int stat;
    };
    // 100 ms ticks: unit bps 80, so max_bps 8000 is 100 bytes a tick; 60-byte
    // packets pass while the credit is above 0, so two a tick.
    const Row rows[] = {
        {"max_pps = 100\n", 10, S::kGetOutOfPpsLimit},
        {"max_bps = 8000\n", 2, S::kGetOutOfBpsLimit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keys);
        ServiceLevel& level = PassThrough(row.keys);
        // 30 packets are more than the 20 that two ticks can release at most, so the queue never
        // runs dry and a null pull can only come from the limit. Their 1800 bytes stay well below
        // the default byte limit.
        for (uint32_t i = 0; i < 30; ++i) ASSERT_TRUE(Push(level, {.length = 60, .seed = i}));
        Prime();
        // 100 packets a second over a 100 ms tick give a slice of 10.
        if (row.stat == S::kGetOutOfPpsLimit) {
            EXPECT_EQ(level.GetLevelStats().GetUInt(S::kPpsSlice), 10u);
        }
        for (int tick = 0; tick < 2; ++tick) {
            for (uint32_t i = 0; i < row.frames_per_tick; ++i) {
                MssgBuf* frame = m_driven->Pull();
                ASSERT_NE(frame, nullptr) << "tick " << tick << " frame " << i;
                MssgBuf::Release(frame, "test");
            }
            EXPECT_EQ(m_driven->Pull(), nullptr);
            // Held back by a limit is not empty.
            EXPECT_FALSE(TheCore().IsEmpty());
            m_driven->Tick(100);
        }
        // One refused pull in each of the two ticks. The core counts them as held back by a limit,
        // not as empty, which keeps the two reasons for a null pull apart.
        EXPECT_EQ(level.GetLevelStats().GetUInt(row.stat), 2u);
        EXPECT_EQ(TheCore().GetCoreStats().GetInt(Core::kNumSlOutOfLimit), 2);
        EXPECT_EQ(TheCore().GetCoreStats().GetInt(Core::kNumEmpty), 0);
    }
}

TEST_F(ServiceLevelTest, ReliableOnlyLevelsHoldAndRejoin) {
    ServiceLevel& level = PassThrough("reliable_only = 1\n");
    ASSERT_TRUE(Push(level, {.length = 40}));
    ASSERT_TRUE(Push(level, {.length = 41}));
    // Unreliable traffic only: the level holds back and asks to rejoin, and
    // the core does not count itself empty.
    EXPECT_EQ(m_driven->Pull(false), nullptr);
    EXPECT_EQ(level.GetLevelStats().GetUInt(S::kNumRejoinRequest), 1u);
    EXPECT_EQ(TheCore().GetCoreStats().GetInt(Core::kNumSlRejoin), 1);
    EXPECT_TRUE(TheCore().IsEmpty());
    // Back in its table at once: the next pull that allows reliable traffic
    // takes its packets in order.
    MssgBuf* first = m_driven->Pull(true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_length, 40u);
    MssgBuf::Release(first, "test");
    // A null request holds nothing back.
    MssgBuf* second = TheCore().PullDown(nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_length, 41u);
    MssgBuf::Release(second, "test");
    // Still 1 from the first pull: neither the pull that allowed reliable traffic nor the one with
    // a null request added a rejoin.
    EXPECT_EQ(TheCore().GetCoreStats().GetInt(Core::kNumSlRejoin), 1);

    // ClearReliableServiceLevels drops what such a level holds.
    ASSERT_TRUE(Push(level, {.length = 40}));
    TheCore().ClearReliableServiceLevels();
    EXPECT_EQ(level.GetDepthPackets(), 0u);
    EXPECT_EQ(level.GetLevelStats().GetUInt(S::kNumClearAll), 1u);
    // Packets thrown away by a clear are counted as dropped, on top of the clear itself.
    EXPECT_EQ(level.GetLevelStats().GetUInt(S::kDroppedPackets), 1u);
}

TEST_F(ServiceLevelTest, EfficiencyFlagHoldsPartialFramesButNotTimedOutOnes) {
    ServiceLevel& level = Chopping("time_out = 30\n", 100);
    ASSERT_TRUE(Push(level, {.length = 20}));
    ASSERT_EQ(level.ChopperCount(), 1u);
    EXPECT_EQ(level.GetDepthPackets(), 0u);  // fed at once
    // 20 bytes don't fill a frame of 100, so with the efficiency flag the level returns null and
    // asks to rejoin, although it does hold data. Null from this method therefore doesn't mean
    // empty.
    EXPECT_EQ(level.PullChoppedFrame(true), nullptr);
    EXPECT_EQ(level.GetLevelStats().GetUInt(S::kNumRejoinRequest), 1u);
    EXPECT_EQ(TheCore().GetCoreStats().GetInt(Core::kNumSlRejoin), 1);
    // Once the partial frame timed out it goes, efficiency or not.
    m_driven->Advance(31);
    // 31 ms is just past the time_out of 30, so the chopper has moved from the partial list to the
    // timeout list, whose frames the efficiency flag no longer holds back.
    EXPECT_EQ(level.GetStateList(Chopper::TIMEOUT).Count(), 1u);
    MssgBuf* frame = level.PullChoppedFrame(true);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->m_length, 24u);  // a long header and the data
    MssgBuf::Release(frame, "test");
    EXPECT_TRUE(level.IsEmpty());
    // Without the flag a partial frame goes at once.
    ASSERT_TRUE(Push(level, {.length = 20}));
    frame = level.PullChoppedFrame(false);
    ASSERT_NE(frame, nullptr);
    MssgBuf::Release(frame, "test");
}

TEST_F(ServiceLevelTest, FullFramesCountAsPendingInTheCore) {
    ServiceLevel& level = Chopping("", 100);
    // 300 bytes to one destination: full frames wait.
    ASSERT_TRUE(Push(level, {.length = 300}));
    EXPECT_TRUE(level.HasFullFrames());
    // The pending count is of levels, not of frames: 300 bytes at a payload of 100 make several
    // frames, yet the level adds just 1.
    EXPECT_EQ(TheCore().GetPendingCount(), 1);
    while (MssgBuf* frame = level.PullChoppedFrame(false)) MssgBuf::Release(frame, "test");
    EXPECT_FALSE(level.HasFullFrames());
    EXPECT_EQ(TheCore().GetPendingCount(), 0);
    // Clearing the choppers takes the level out of the count too.
    ASSERT_TRUE(Push(level, {.length = 300}));
    EXPECT_EQ(TheCore().GetPendingCount(), 1);
    // The choppers are cleared while full frames still wait. If the level did not report this, the
    // core would go on counting it as pending with nothing left to send.
    level.ClearChoppers();
    EXPECT_EQ(TheCore().GetPendingCount(), 0);
    EXPECT_EQ(level.ChopperCount(), 0u);
}

// Each row is a different reason why no chopper can be had for a packet. The level must then drop
// the packet and undo what pulling it from the queue had counted as sent.
TEST_F(ServiceLevelTest, FeedingWithoutAChopperDropsAndTakesBackTheCounts) {
    struct Row {
        const char* name;
        const char* keys;
        uint32_t payload;
        bool with_ids;
    };
    const Row rows[] = {
        {"no packet id manager", "", 100, false},
        {"time_out 0", "time_out = 0\n", 100, true},
        // No room for a byte behind a long header and the HDLC word.
        {"payload too small", "", 6, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceLevel& level = Chopping(row.keys, row.payload, row.with_ids);
        // The push succeeds even though the packet is lost: the level accepts and queues it, then
        // drops it while feeding the choppers in the same call. A true result means that the level
        // took the packet over, not that it will be sent.
        ASSERT_TRUE(Push(level, {.length = 50, .hdlc = 3}));
        ASSERT_TRUE(Push(level, {.length = 60, .hdlc = 3}));
        const ParamSet& stats = level.GetLevelStats();
        EXPECT_EQ(stats.GetUInt(S::kDroppedPackets), 2u);
        EXPECT_EQ(level.GetNmsStatsRecord()->m_dropped_packets, 2u);
        // Feeding takes packets from the queue with PullPacket, which counts them as transmitted,
        // so these zeros show that the count was taken back for each dropped packet.
        EXPECT_EQ(stats.GetUInt(S::kTxPackets), 0u);
        EXPECT_EQ(stats.GetUInt(S::kTxBytes), 0u);
        EXPECT_EQ(level.GetNmsStatsRecord()->m_tx_bytes, 0u);
        EXPECT_EQ(level.ChopperCount(), 0u);
        EXPECT_TRUE(level.IsEmpty());
        m_driven->Tick(100);
        m_driven->Tick(100);
        EXPECT_EQ(stats.GetUInt(S::kReleasedBps), 0u);
        // The incoming side is not taken back, because the packets did arrive: 50 + 60 = 110 bytes
        // in 100 ms are 110 x 8000 / 100 = 8800 bit/s. The first tick only set the clock and left
        // the period's counters alone.
        EXPECT_EQ(stats.GetUInt(S::kIncomingBps), 110u * 80);
    }
}

TEST_F(ServiceLevelTest, EnqueueEstimatesTheHeaderOverhead) {
    struct Row {
        const char* name;
        uint32_t type;
        uint32_t payload;
        uint32_t length;
        uint32_t hdlc;
        uint32_t overhead;  // bytes in one tick
    };
    // A pass-through PP core adds 11 bytes a packet, a GENERIC one none. A chopping core adds 2
    // bytes for each full segment and 4 for the rest, and an HDLC word adds 2 to each of them: 250
    // bytes at a payload of 100 are two full segments and a rest, so 2 + 2 + 4 = 8, or 4 + 4 + 6 =
    // 14 with the word.
    const Row rows[] = {
        {"pass-through PP", kPp, 0, 500, 0, 11},
        {"pass-through GENERIC", kGeneric, 0, 500, 0, 0},
        {"two full segments and a rest", kRemote, 100, 250, 0, 2 * 2 + 4},
        {"with an HDLC word", kRemote, 100, 250, 5, 4 * 2 + 6},
        {"exact multiple", kRemote, 100, 200, 0, 2 * 2},
        {"no payload size yet: one long segment", kRemote, 0, 250, 0, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceLevel& level =
            row.type == kRemote ? Chopping("", row.payload) : PassThrough("", row.type);
        // This tick sets the core's clock, so the packet falls into a period of exactly 100 ms, in
        // which one byte is worth 80 bit/s and one packet 10 a second.
        m_driven->Tick(100);
        ASSERT_TRUE(Push(level, {.length = row.length, .hdlc = row.hdlc}));
        m_driven->Tick(100);
        const ParamSet& stats = level.GetLevelStats();
        EXPECT_EQ(stats.GetUInt(S::kEstOverheadBps), row.overhead * 80);
        EXPECT_EQ(stats.GetUInt(S::kIncomingBps), row.length * 80);
        EXPECT_EQ(stats.GetUInt(S::kIncomingPps), 10u);
    }
}

TEST_F(ServiceLevelTest, FlushTurnsThePeriodIntoRates) {
    ServiceLevel& level = PassThrough("");
    m_driven->Tick(100);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(Push(level, {.length = 100, .seed = i}));
    MssgBuf* frame = m_driven->Pull();
    ASSERT_NE(frame, nullptr);
    MssgBuf::Release(frame, "test");
    // 250 ms since the previous tick.
    m_driven->Tick(250);
    const ParamSet& stats = level.GetLevelStats();
    // Rates use the measured length of the period, not the configured 100 ms: 300 bytes in 250 ms
    // are 9600 bit/s, and 3 packets are 12 a second.
    EXPECT_EQ(stats.GetUInt(S::kIncomingBps), 300u * 8000 / 250);
    EXPECT_EQ(stats.GetUInt(S::kIncomingPps), 12u);
    EXPECT_EQ(stats.GetUInt(S::kReleasedBps), 100u * 8000 / 250);
    EXPECT_EQ(stats.GetUInt(S::kReleasedPps), 4u);
    EXPECT_EQ(stats.GetUInt(S::kTxBytes), 100u);
    EXPECT_EQ(stats.GetUInt(S::kTxPackets), 1u);
    EXPECT_EQ(level.GetNmsStatsRecord()->m_tx_bytes, 100u);
    // A tick without traffic brings the rates to 0, so the flush has to reset the period's
    // counters after using them.
    m_driven->Tick(100);
    EXPECT_EQ(stats.GetUInt(S::kIncomingBps), 0u);
    EXPECT_EQ(stats.GetUInt(S::kReleasedPps), 0u);
}

// The packet is never pulled here, so what fades is the demand from the incoming rate and not the
// depth of the queue.
TEST_F(ServiceLevelTest, RateDemandPersistsAfterInputStops) {
    ServiceLevel& level = PassThrough("demand_persistent_timeout = 450\n");
    EXPECT_EQ(level.GetPersistenceTicks(), 5u);  // 4.5 rounded up
    m_driven->Tick(100);
    ASSERT_TRUE(Push(level, {.length = 100}));
    m_driven->Tick(100);
    const ParamSet& stats = level.GetLevelStats();
    EXPECT_EQ(stats.GetUInt(S::kDemandPersistentCount), 5u);
    // Preset to a value other than 0, so that the check below proves the method wrote it. The last
    // two arguments may be null when the caller doesn't want the flags.
    uint32_t rt = 7;
    // 8000 bit/s over a 100 ms frame: 100 bytes.
    EXPECT_EQ(level.GetRateDemand(100, &rt, nullptr, nullptr), 100u);
    EXPECT_EQ(rt, 0u);
    // The tick that saw the input loaded the countdown with 5. Four silent ticks take it from 4
    // down to 1 with the old demand still reported, and the fifth takes it to 0 and ends the
    // demand.
    for (uint32_t left = 4; left > 0; --left) {
        m_driven->Tick(100);
        EXPECT_EQ(stats.GetUInt(S::kDemandPersistentCount), left);
        EXPECT_EQ(level.GetRateDemand(100, &rt, nullptr, nullptr), 100u) << left;
    }
    m_driven->Tick(100);
    EXPECT_EQ(stats.GetUInt(S::kDemandPersistentCount), 0u);
    EXPECT_EQ(level.GetRateDemand(100, &rt, nullptr, nullptr), 0u);

    // Without the timeout nothing persists.
    ServiceLevel& plain = PassThrough("");
    EXPECT_EQ(plain.GetPersistenceTicks(), 0u);
    m_driven->Tick(100);
    ASSERT_TRUE(Push(plain, {.length = 100}));
    m_driven->Tick(100);
    m_driven->Tick(100);
    EXPECT_EQ(plain.GetRateDemand(100, &rt, nullptr, nullptr), 0u);
}

TEST_F(ServiceLevelTest, DepthDemandCountsQueriesChoppersAndTheMirCap) {
    // Starts at an ID that is not in use, so reading 1 later proves that the callback ran and was
    // asked about this level.
    uint32_t g_asked_for = 99;
    struct Query : CallbackBuffer1<Morvane::Demand::ServiceLevelDepthQuery*> {
        explicit Query(uint32_t* asked) : m_asked(asked) {}
        void invoke(Morvane::Demand::ServiceLevelDepthQuery* query) override {
            *m_asked = query->m_sl_id;
            query->m_bytes = 700;
        }
        uint32_t* m_asked;
    };
    ServiceLevel& level =
        PassThrough("reliable_only = 1\nfeathering_needed = 1\nmin_level_trigger = 1\n");
    TheCore().SetDepthQueryCallback(new Query(&g_asked_for));
    ASSERT_TRUE(Push(level, {.length = 300}));
    bool feather = false;
    bool trigger = false;
    uint32_t rt = 5;
    // The 300 queued bytes plus the 700 the callback reports. The feather and trigger flags come
    // from the level's keys and are set on the way.
    EXPECT_EQ(level.GetDepthDemand(100, &rt, &feather, &trigger), 1000u);
    EXPECT_EQ(g_asked_for, 1u);
    EXPECT_EQ(rt, 0u);
    EXPECT_TRUE(feather);
    EXPECT_TRUE(trigger);
    EXPECT_EQ(level.GetLevelStats().GetUInt(S::kQueriedDemandBytes), 700u);
    EXPECT_EQ(level.GetLevelStats().GetUInt(S::kMinCirDemandCount), 1u);

    // query_demand 0 or a level that is not reliable-only asks nobody.
    ServiceLevel& unasked = PassThrough("query_demand = 0\nreliable_only = 1\n");
    TheCore().SetDepthQueryCallback(new Query(&g_asked_for));
    ASSERT_TRUE(Push(unasked, {.length = 300}));
    // Both flags are true from the first level and must be cleared, as the checks below are about
    // the method leaving them unset.
    feather = trigger = false;
    EXPECT_EQ(unasked.GetDepthDemand(100, &rt, &feather, &trigger), 300u);
    EXPECT_FALSE(feather);
    EXPECT_FALSE(trigger);

    // A chopping level counts the frames its choppers hold at the payload size.
    ServiceLevel& chopped = Chopping("", 100);
    ASSERT_TRUE(Push(chopped, {.length = 250}));
    EXPECT_EQ(chopped.GetDepthPackets(), 0u);
    // The 250 bytes need three frames, and each counts as a full 100, so the demand is higher than
    // the bytes that were pushed.
    EXPECT_EQ(chopped.GetChopperBytes(), 300u);
    EXPECT_EQ(chopped.GetDepthDemand(100, &rt, nullptr, nullptr), 300u);

    // The MIR cap: credit + F x rate / 8000, in 64 bits. At 30 Mbit/s over
    // 100 ms the product passes 2^31; the cap is 375000 bytes plus the credit.
    ServiceLevel& fast = PassThrough("max_depth_bytes = -1\nmax_bps = 30000000\n");
    // 600 x 1500 = 900000 bytes are queued so that the depth exceeds the cap of 750000; with less,
    // the result would be the depth and the cap would go untested. Without a byte limit the level
    // takes them all.
    for (uint32_t i = 0; i < 600; ++i) ASSERT_TRUE(Push(fast, {.length = 1500, .seed = i}));
    Prime();
    const int32_t credit = fast.GetMirRate().m_credit;
    EXPECT_EQ(credit, 375000);
    EXPECT_EQ(fast.GetDepthDemand(100, &rt, nullptr, nullptr), 375000u + credit);
    // Below the cap the whole depth counts.
    ServiceLevel& slow = PassThrough("max_bps = 80000\n");
    ASSERT_TRUE(Push(slow, {.length = 500}));
    // 80000 bit/s over 100 ms allow 1000 bytes, so the 500 queued bytes count in full. Over 1 ms
    // only 10 are allowed, and the cap takes effect.
    EXPECT_EQ(slow.GetDepthDemand(100, &rt, nullptr, nullptr), 500u);
    EXPECT_EQ(slow.GetDepthDemand(1, &rt, nullptr, nullptr), 10u);  // credit 0 before a tick
}

TEST_F(ServiceLevelTest, HasQueuedPacketsLooksAtTheQueueOfEveryLevel) {
    // A pass-through level has no chopper of key 0: its queue still answers.
    ServiceLevel& level = PassThrough("");
    ASSERT_TRUE(Push(level, {.length = 50, .tag = 77}));
    ASSERT_TRUE(Push(level, {.length = 50, .tag = 78}));
    // The packet with tag 78 is second in the queue, so the search has to go past the oldest
    // packet.
    EXPECT_TRUE(level.HasQueuedPackets(78));
    EXPECT_TRUE(TheCore().HasQueuedPackets(1, 77));
    EXPECT_FALSE(level.HasQueuedPackets(79));
    EXPECT_FALSE(TheCore().HasQueuedPackets(5, 77));  // no such level
    // A chopping level asks its key-0 chopper, then the queue. Frames are
    // fresh buffers without the packet's tag: only the no-tag value matches.
    ServiceLevel& chopped = Chopping("", 100);
    ASSERT_TRUE(Push(chopped, {.length = 30, .tag = 5}));
    // With nothing in the queue, the answers below can only come from the chopper's frame.
    EXPECT_EQ(chopped.GetDepthPackets(), 0u);
    EXPECT_FALSE(chopped.HasQueuedPackets(5));
    EXPECT_TRUE(chopped.HasQueuedPackets(Morvane::QoS::kNoSessionTag));
}

// The notice is given when a pull takes the free space across the threshold, not on each pull that
// finds room, so a sender held back by a full level is told once.
TEST_F(ServiceLevelTest, PullingBelowTheNotifyThresholdTellsTheCoreOnce) {
    struct Resume : CallbackBuffer2<unsigned, bool&> {
        explicit Resume(std::vector<std::pair<unsigned, bool>>* seen) : m_seen(seen) {}
        void invoke(unsigned id, bool& more) override { m_seen->push_back({id, more}); }
        std::vector<std::pair<unsigned, bool>>* m_seen;
    };
    std::vector<std::pair<unsigned, bool>> seen;
    // 4000 bytes: room to notify is 1600 free bytes.
    ServiceLevel& level = PassThrough("max_depth_bytes = 4000\n");
    TheCore().SetResumeCallback(new Resume(&seen));
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(Push(level, {.length = 1000, .seed = i}));
    EXPECT_FALSE(TheCore().ServiceLevelHasRoom(1));  // 1000 free
    MssgBuf* packet = level.PullPacket();            // 2000 free now
    MssgBuf::Release(packet, "test");
    EXPECT_TRUE(TheCore().ServiceLevelHasRoom(1));
    packet = level.PullPacket();
    MssgBuf::Release(packet, "test");
    // The first pull went from 1000 to 2000 free bytes and crossed 1600. The second started above
    // the threshold and added nothing.
    EXPECT_EQ(seen, (std::vector<std::pair<unsigned, bool>>{{1, false}}));
    EXPECT_EQ(level.GetLevelStats().GetUInt(S::kNumQueueAvailableDispatch), 1u);
    // The flag handed over turns at every notice.
    for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(Push(level, {.length = 1200, .seed = i}));
    // 1000 + 1200 + 1200 = 3400 bytes are queued. Pulling the oldest leaves 2400, so exactly 1600
    // are free, which is enough: the threshold itself counts as room.
    packet = level.PullPacket();
    MssgBuf::Release(packet, "test");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.back().second);
    while ((packet = level.PullPacket())) MssgBuf::Release(packet, "test");
    EXPECT_FALSE(TheCore().ServiceLevelHasRoom(9));
}

TEST_F(ServiceLevelTest, ReloadTakesTheNmsIdsAndDefaults) {
    ServiceLevel& level = PassThrough("service_level_nms_id = 40\nvirtual_remote_nms_id = 9\n");
    EXPECT_EQ(level.GetNmsStatsRecord()->m_sl_id, 40u);
    EXPECT_EQ(level.GetNmsStatsRecord()->m_vrid, 9u);
    EXPECT_STREQ(level.GetName(), "ServiceLevel_1");
    EXPECT_EQ(level.GetUnitType(), 20);
    ServiceLevel& plain = PassThrough("");
    // Without an NMS ID of its own, the level reports its service level ID.
    EXPECT_EQ(plain.GetNmsStatsRecord()->m_sl_id, 1u);
    EXPECT_EQ(plain.GetNmsStatsRecord()->m_vrid, 0u);  // the core's VR
    const ParamSet& params = plain.GetLevelParams();
    EXPECT_STREQ(plain.GetTypeText(), "best_effort");
    EXPECT_EQ(params.GetInt(S::kMaxPps), -1);
    EXPECT_EQ(params.GetInt(S::kMaxDepthPackets), 768);
    // RoomTestsAtTheLimits uses this default in its first rows, so a change here moves their
    // numbers too.
    EXPECT_EQ(params.GetInt(S::kMaxDepthBytes), 16499);
    EXPECT_EQ(params.GetInt(S::kTimeOut), 30);
    EXPECT_EQ(params.GetInt(S::kQueryDemand), 1);
    // These counts match the enumerators of ParamIndex and StatIndex, so adding a parameter or a
    // statistic means changing them here as well.
    EXPECT_EQ(params.Count(), 12u);
    EXPECT_EQ(plain.GetLevelStats().Count(), 31u);
    EXPECT_STREQ(plain.GetLevelStats().GetName(S::kIncomingBps), "incomoing_bps");
    EXPECT_STREQ(plain.GetLevelStats().GetName(S::kDroppedPacketsQFull), "dropped_packets_q_full");
}

TEST_F(ServiceLevelTest, ConsoleTranscripts) {
    ServiceLevel& level = PassThrough("service_level_nms_id = 4\n");
    ASSERT_TRUE(Push(level, {.length = 120}));
    ASSERT_TRUE(Push(level, {.length = 80}));
    RecordingWritable out;
    // Clears the output before each command, so a transcript holds the text of that command alone.
    auto run = [&](std::vector<const char*> words) {
        out.Clear();
        level.Console(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ(run({}),
              "Usage:\ttrace|NMSSLstats|chopper {status|ID|*}|params|gparams|stats|gstats|status|"
              "gstatus|alloc|NMSGQoSstats|debug {level|off}");
    EXPECT_EQ(run({"chopper", "7", "stats", "show"}), "\n\"ServiceLevel_1\"\nInvalid Chopper ID\n");
    // A missing ID, or a word that is not a number, prints the level's name only. The error text
    // is for a number that no chopper has.
    EXPECT_EQ(run({"chopper"}), "\n\"ServiceLevel_1\"\n");
    EXPECT_EQ(run({"chopper", "x7"}), "\n\"ServiceLevel_1\"\n");
    EXPECT_EQ(run({"chopper", "status"}),
              "\n\"ServiceLevel_1\"\n0 choppers created: 0[TIMEOUT], 0[FULL], 0[PARTIAL], "
              "0[IDLE]\n\nCHOPPER   \tDEST      \tSTATE       \tPKT_ID1\tDEPTH1\tPKT_ID2\tDEPTH2");
    EXPECT_EQ(run({"NMSSLstats"}),
              "\n\"ServiceLevel_1\"\n\tm_sl_id            = 4\n\tm_vrid             = 0\n"
              "\tm_tx_bytes         = 0\n\tm_tx_packets       = 0\n\tm_rejected_packets = 0\n"
              "\tm_dropped_packets  = 0\n");
    // The command is a switch: the first call attaches this output to the level's trace at level
    // 5, which is why the next pull prints a line, and the second call takes it off again.
    EXPECT_EQ(run({"trace"}), "\n\"ServiceLevel_1\"\n");
    EXPECT_EQ(level.GetTraceChannel().GetLevel(&out), 5);
    MssgBuf* packet = level.PullPacket();
    EXPECT_EQ(out.Take(), Morvane::Testing::Format("ServiceLevel_1 Pull 120 bytes [Mssg 0x%p]\n",
                                                   static_cast<void*>(packet)));
    MssgBuf::Release(packet, "test");
    EXPECT_EQ(run({"trace"}), "\n\"ServiceLevel_1\"\n");
    EXPECT_TRUE(level.GetTraceChannel().IsEmpty());
    // The status line of the core's table.
    level.PrintLocalStatus(&out);
    // The line reflects the pull above: 80 bytes in 1 packet still wait, and 120 bytes in 1 packet
    // were sent.
    EXPECT_EQ(out.Take(),
              "ServiceLevel_1  1      80         1         120        1        0        0       "
              "0        0   \r\n");
    // Anything else is the unit's.
    EXPECT_EQ(run({"params", "show", "max_pps"}), "\n\"ServiceLevel_1\"\nmax_pps = -1\n");
    EXPECT_EQ(run({"gparams", "show", "cost"}), "\n\"ServiceLevel_1\"\ncost = 1.000000\n");

    // With a chopper of key 6 (HDLC address 3).
    ServiceLevel& chopped = Chopping("", 100);
    ASSERT_TRUE(Push(chopped, {.length = 30, .hdlc = 3}));
    ASSERT_NE(chopped.FindChopper(6), nullptr);
    out.Clear();
    const char* words[] = {"chopper", "6", "params", "show", "time_out"};
    // The words after the ID go on to the chopper with that key, which answers with its own
    // time_out, here the level's default of 30.
    chopped.Console(&out, 5, words);
    EXPECT_EQ(out.Take(), "\n\"ServiceLevel_1\"\ntime_out = 30\n");
}

}  // namespace
