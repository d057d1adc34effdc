#include "accel/spoof/spoof_mgr.h"

#include <gtest/gtest.h>

#include "accel/testing/spoof_harness.h"
#include "foundation/options/param_set.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Segment;
using Testing::SpoofPair;

TEST(SpoofMgrTables, OptionsAndCountersStandInTheirOrder) {
    SpoofMgr spoof(1);
    EXPECT_EQ(spoof.Params().Count(), 44u);
    EXPECT_EQ(spoof.Stats().Count(), 71u);
    EXPECT_STREQ(spoof.GetName().c_str(), "L2Spoof");
    EXPECT_STREQ(spoof.Params().GetName(SpoofMgr::kAccelPort), "spoof_accel_port");
    EXPECT_STREQ(spoof.Params().GetName(SpoofMgr::kEthertype), "spoof_ethertype");
    EXPECT_STREQ(spoof.Params().GetName(SpoofMgr::kAccelMss), "spoof_accel_mss");
    EXPECT_STREQ(spoof.Stats().GetName(SpoofMgr::NumICMP_mtu_exceeded), "NumICMP_mtu_exceeded");
    EXPECT_STREQ(spoof.Stats().GetName(SpoofMgr::TotalDemand), "TotalDemand");
    // Kinds: two texts and two unsigned among the ints.
    EXPECT_STREQ(spoof.Params().GetValue(SpoofMgr::kAccelPort).AsString(), "80");
    EXPECT_STREQ(spoof.Params().GetValue(SpoofMgr::kAllowedTcpOptions).AsString(), "1");
    EXPECT_EQ(spoof.Params().GetValue(SpoofMgr::kOosBufferSize).GetKind(), Value::kUnsigned);
    EXPECT_EQ(spoof.Params().GetValue(SpoofMgr::kCfgOosBufferSize).GetKind(), Value::kUnsigned);
    EXPECT_EQ(spoof.Option(SpoofMgr::kPassthru), 1);
    EXPECT_EQ(spoof.Option(SpoofMgr::kEthertype), 0x011D);
    EXPECT_EQ(spoof.Option(SpoofMgr::kMaxSessions), -1);
    EXPECT_TRUE(spoof.IsCompressionOn());
}

TEST(SpoofMgrTables, TheCounterResetKeepsSessionCount) {
    SpoofMgr spoof(0);
    spoof.Stats().SetInt(SpoofMgr::SessionCount, 3);
    spoof.Stats().SetInt(SpoofMgr::NumBypassUp, 9);
    spoof.Stats().Reset();
    EXPECT_EQ(spoof.Counter(SpoofMgr::SessionCount), 3);
    EXPECT_EQ(spoof.Counter(SpoofMgr::NumBypassUp), 0);
}

TEST(SpoofMgrTables, TheIpInstanceTakesTheGlobalSetAndTheL2OneTheDefaults) {
    ParamSet& global = GetGlobalParams(Params::kSpoof);
    global.Reset();
    SpoofMgr ip(0);
    SpoofMgr l2(1);
    ASSERT_TRUE(ip.Reload(nullptr));
    ASSERT_TRUE(l2.Reload(nullptr));
    EXPECT_EQ(ip.Option(SpoofMgr::kPassthru), 0);
    EXPECT_EQ(ip.Params().GetUInt(SpoofMgr::kOosBufferSize), 32240u);
    EXPECT_EQ(ip.Option(SpoofMgr::kTimeout), 5);
    EXPECT_EQ(ip.Option(SpoofMgr::kFadeTimeout), 120000);
    EXPECT_EQ(l2.Option(SpoofMgr::kPassthru), 1);
    EXPECT_EQ(l2.Params().GetUInt(SpoofMgr::kOosBufferSize), 64240u);
    EXPECT_EQ(l2.Option(SpoofMgr::kTimeout), 1000);
}

struct ReloadCase {
    uint8_t mode;
    uint16_t l2_mss;  // set before the reload, 0 for none
    const char* text;
    bool ok;
    int option;
    int32_t expected;
};

TEST(SpoofMgrReload, Cases) {
    const ReloadCase cases[] = {
        {0, 0, "spoof_accel_mss=0\n", true, SpoofMgr::kAccelMss, 1460},
        {0, 0, "spoof_accel_mss=100\n", true, SpoofMgr::kAccelMss, 536},
        {0, 0, "spoof_accel_mss=2000\n", true, SpoofMgr::kAccelMss, 1460},
        {0, 0, "spoof_accel_mss=1000\n", true, SpoofMgr::kAccelMss, 1000},
        {1, 1400, "spoof_default_max_mss=1460\n", true, SpoofMgr::kDefaultMaxMss, 1400},
        {1, 0, "spoof_passthru=0\n", true, SpoofMgr::kPassthru, 0},
        {1, 0, "spoof_passthru=0\nspoof_passthru_l2=1\n", true, SpoofMgr::kPassthru, 1},
        {0, 0, "spoof_passthru_l2=1\nspoof_passthru=0\n", true, SpoofMgr::kPassthru, 0},
        {0, 0, "spoof_accel_port=80-\n", false, SpoofMgr::kPassthru, 0},
        {0, 0, "spoof_allowed_tcp_options=a\n", false, SpoofMgr::kPassthru, 0},
        {0, 0, "spoof_accel_port=80,8000-8080\n", true, SpoofMgr::kPassthru, 0},
    };
    for (const ReloadCase& c : cases) {
        SpoofMgr spoof(c.mode);
        if (c.l2_mss != 0) spoof.SetL2MaxMss(c.l2_mss);
        Options options;
        ASSERT_TRUE(options.Parse((std::string("[SPOOF]\n") + c.text).c_str(), false));
        EXPECT_EQ(spoof.Reload(options.FindGroup("SPOOF")), c.ok) << c.text;
        EXPECT_EQ(spoof.Option(c.option), c.expected) << c.text;
    }
}

TEST(SpoofMgrReload, RatePoolListsAndCompressionSwitch) {
    SpoofMgr spoof(1);
    Options options;
    ASSERT_TRUE(
        options.Parse("[SPOOF]\nspoof_peer_retx_buffer_size=100000\nspoof_rate_factor=1000\n"
                      "spoof_accel_port=8080-8000, 443\nspoof_compression_threshold=1000\n",
                      false));
    spoof.SetCompressionOn(false);
    ASSERT_TRUE(spoof.Reload(options.FindGroup("SPOOF")));
    EXPECT_EQ(spoof.RatePool(), 100u);
    EXPECT_EQ(spoof.Counter(SpoofMgr::ConfiguredRate), 100);
    EXPECT_STREQ(RangeListText(spoof.AccelPorts()).c_str(), "443,8000-8080");
    EXPECT_STREQ(RangeListText(spoof.AllowedTcpOptions()).c_str(), "1");
    EXPECT_EQ(spoof.Option(SpoofMgr::kCompressionOn), 0);
    EXPECT_EQ(spoof.Option(SpoofMgr::kMergeOn), 0);
    EXPECT_EQ(SpoofMgr::CompressionBufferSize(0), 1000u + 1756u);
    EXPECT_EQ(SpoofMgr::CompressionBufferSize(1), static_cast<uint32_t>(2756 * 1.01) + 15);
    // The hub's options come through the same reload.
    spoof.SetCompressionOn(true);
    spoof.OptionsUpdated(&options);
    EXPECT_EQ(spoof.Option(SpoofMgr::kCompressionOn), 1);
    spoof.OptionsUpdated(nullptr);
    EXPECT_EQ(spoof.Option(SpoofMgr::kPassthru), 1);
}

TEST(SpoofMgrFeatures, TheHubSwitchesSpoofingOnThroughFeatureOneOneOne) {
    FeaturesControllerClient::ResetInstanceForTest();
    SpoofMgr spoof(0);
    ASSERT_TRUE(spoof.Reload(nullptr));
    spoof.FeaturesUpdated();  // no controller: unknown
    EXPECT_EQ(spoof.Option(SpoofMgr::kPassthru), 1);
    spoof.FeaturesRequester::SetController(&FeaturesControllerClient::Instance());
    spoof.FeaturesUpdated();  // not in the map
    EXPECT_EQ(spoof.Option(SpoofMgr::kPassthru), 1);
    SpoofMgr::AddFeatures(FeaturesControllerClient::Instance());
    const FeaturesMap::Entries& features = FeaturesControllerClient::Instance().GetFeatures();
    EXPECT_EQ(features.size(), 4u);
    EXPECT_EQ(features.count(FeatureKey(7, 4, 38)), 1u);
    EXPECT_STREQ(features.at(FeatureKey(1, 3, 3)).m_text.c_str(), "Spoof ver 0");
    SpoofMgr::RegisterFeatures();
    SpoofMgr::RegisterFeatures();  // once per process: nothing is added twice
    EXPECT_EQ(features.size(), 4u);
    Testing::SetFeatureState(1, 1, 1, kFeatureEnabled);
    spoof.FeaturesUpdated();
    EXPECT_EQ(spoof.Option(SpoofMgr::kPassthru), 0);
    Testing::SetFeatureState(1, 1, 1, kFeatureOff);
    spoof.FeaturesUpdated();
    EXPECT_EQ(spoof.Option(SpoofMgr::kPassthru), 1);
    spoof.FeaturesRequester::SetController(nullptr);
    FeaturesControllerClient::ResetInstanceForTest();
}

// ---- the wire between two managers

TEST(SpoofWire, PassThroughMovesOnlyTheBypassCountersInBothModes) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        SpoofPair pair(mode, "[SPOOF]\nspoof_passthru=1\n");
        Segment syn;
        syn.frame = mode == 1;
        const Bytes wire = syn.Wire();
        ASSERT_TRUE(pair.Remote().PushDown(syn.Buffer()));
        ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
        EXPECT_EQ(pair.m_remote_sat.Held()[0], wire);
        EXPECT_TRUE(pair.m_remote_sat.m_held.front()->m_flags & kSpoofFlagPassThru);
        EXPECT_EQ(pair.DeliverToHub(), 1);
        EXPECT_EQ(pair.m_hub_lan.Only(), wire);
        for (int i = 0; i < SpoofMgr::kCounterCount; ++i) {
            if (i == SpoofMgr::ConfiguredRate) continue;  // the pool's gauge, set at reload
            const int32_t expected =
                (i == SpoofMgr::NumBypassDown || i == SpoofMgr::NumBypassUp) ? 1 : 0;
            EXPECT_EQ(pair.Remote().Counter(i) + pair.Hub().Counter(i), expected)
                << "mode " << int(mode) << " " << pair.Remote().Stats().GetName(i);
        }
        EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
    }
}

TEST(SpoofWire, AnL2FrameOfAnotherEthertypeIsNeverSpoofed) {
    SpoofPair pair(1);
    Segment syn;
    syn.frame = true;
    syn.ethertype = 0x86DD;
    const Bytes wire = syn.Wire();
    ASSERT_TRUE(pair.Remote().PushDown(syn.Buffer()));
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::NumBypassDown), 1);
    EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
    EXPECT_EQ(pair.m_remote_sat.Held()[0], wire);  // no retag: marked pass-through
    pair.DeliverToHub();
    EXPECT_EQ(pair.m_hub_lan.Only(), wire);
    EXPECT_EQ(pair.Hub().Counter(SpoofMgr::NumBypassUp), 1);
    EXPECT_EQ(pair.m_hub_lan.m_taken[0]->m_ingress_kind, 1u);
}

// A reset and a keepalive from 10.0.0.2:4000 to 192.0.2.9:80 (seq 1000,
// window 8192), written out with their checksums worked out apart.
const Bytes kResetBytes = {0x00, 0x05, 0x08, 0x00,                          // VLAN 5, IPv4
                           0x45, 0x00, 0x00, 0x28, 0x00, 0x00, 0x40, 0x00,  //
                           0x40, 0x06, 0x6e, 0xc5, 0x0a, 0x00, 0x00, 0x02,  //
                           0xc0, 0x00, 0x02, 0x09,                          //
                           0x0f, 0xa0, 0x00, 0x50, 0x00, 0x00, 0x03, 0xe8,  // ports, seq
                           0x00, 0x00, 0x00, 0x00, 0x50, 0x04, 0x20, 0x00,  // ack, RST
                           0xaf, 0xfd, 0x00, 0x00};
const Bytes kKeepaliveBytes = {0x00, 0x05, 0x08, 0x00,                          //
                               0x45, 0x00, 0x00, 0x28, 0x00, 0x00, 0x40, 0x00,  //
                               0x40, 0x06, 0x6e, 0xc5, 0x0a, 0x00, 0x00, 0x02,  //
                               0xc0, 0x00, 0x02, 0x09,                          //
                               0x0f, 0xa0, 0x00, 0x50, 0x00, 0x00, 0x03, 0xe8,  //
                               0x00, 0x00, 0x13, 0x88, 0x50, 0x10, 0x20, 0x00,  // ack 5000
                               0x9c, 0x69, 0x00, 0x00};

TEST(SpoofWire, AResetAndAKeepaliveWithoutSessionCrossWithTheirMarkers) {
    struct Case {
        const Bytes* bytes;
        uint8_t marker_low;
        int local_counter;
        int remote_counter;
    };
    const Case cases[] = {
        {&kResetBytes, 0xFF, SpoofMgr::LocalResetPassthru, SpoofMgr::RemoteResetPassthru},
        {&kKeepaliveBytes, 0xFE, SpoofMgr::LocalKAPassthru, SpoofMgr::RemoteKAPassthru},
    };
    for (const Case& c : cases) {
        SpoofPair pair;
        MssgBuf* buffer = Testing::BufferOf(*c.bytes, 128);
        buffer->m_flags = kSpoofFlagAccelerate;
        ASSERT_TRUE(pair.Remote().PushDown(buffer));
        EXPECT_EQ(pair.Remote().Counter(c.local_counter), 1);
        EXPECT_TRUE(pair.Remote().Sessions().IsEmpty());
        Bytes marked = *c.bytes;
        marked[40] = 0xFF;
        marked[41] = c.marker_low;
        ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
        EXPECT_EQ(pair.m_remote_sat.Held()[0], marked);
        EXPECT_FALSE(pair.m_remote_sat.m_held.front()->m_flags & kSpoofFlagPassThru);
        EXPECT_TRUE(pair.m_remote_sat.m_held.front()->m_flags & kSpoofFlagStarOnly);
        pair.DeliverToHub();
        EXPECT_EQ(pair.Hub().Counter(c.remote_counter), 1);
        EXPECT_EQ(pair.m_hub_lan.Only(), *c.bytes);
        EXPECT_TRUE(pair.Hub().Sessions().IsEmpty());
    }
}

TEST(SpoofWire, ABadChecksumFromTheLanIsNotTaken) {
    SpoofPair pair;
    Segment syn;
    syn.checksum_field = 0x1234;
    MssgBuf* buffer = syn.Buffer();
    EXPECT_FALSE(pair.Remote().PushDown(buffer));
    MssgBuf::Release(buffer, "test");
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::NumChecksumFailed), 1);
}

TEST(SpoofWire, ReservedMarkersAreDroppedAndCounted) {
    for (int marker : {0xFFF4, 0xFFF5, 0xFFFD}) {
        SpoofPair pair;
        Segment ack;
        ack.flags = Testing::kAck;
        ack.checksum_field = marker;
        MssgBuf* buffer = ack.Buffer();
        EXPECT_FALSE(pair.Hub().PushUp(buffer)) << marker;
        MssgBuf::Release(buffer, "test");
        EXPECT_EQ(pair.Hub().Counter(SpoofMgr::DropUnknownPassthruFromRemote), 1);
        EXPECT_TRUE(pair.m_hub_lan.m_taken.empty());
    }
}

TEST(SpoofWire, TheLengthIsRepairedFromWhatArrivedInIpModeOnly) {
    Segment reset;
    reset.flags = Testing::kRst;
    reset.payload = {1, 2, 3, 4};
    reset.checksum_field = 0xFFFF;
    // The length field says 40 where 44 bytes arrived.
    Bytes wire = reset.Wire();
    wire[6] = 0;
    wire[7] = 40;
    SpoofPair pair;
    ASSERT_TRUE(pair.Hub().PushUp(Testing::BufferOf(wire, 128)));
    Bytes got = pair.m_hub_lan.Only();
    ASSERT_EQ(got.size(), wire.size());
    EXPECT_EQ(got[6], 0);
    EXPECT_EQ(got[7], 44);
    EXPECT_EQ(Testing::IpChecksumOf(got.data() + 4), (got[14] << 8) | got[15]);
    EXPECT_EQ(Testing::TcpChecksumOf(got.data() + 4), (got[40] << 8) | got[41]);
}

TEST(SpoofWire, ACompressedMarkIsRestoredBeforeTheSegmentIsLookedAt) {
    Segment reset;
    reset.flags = Testing::kRst;
    reset.checksum_field = 0xFFFF;
    Bytes wire = reset.Wire();
    wire[4] = 0x8a;
    SpoofPair pair;
    Testing::RecordingWritable trace;
    pair.Hub().Trace().AddMember(7, &trace);
    ASSERT_TRUE(pair.Hub().PushUp(Testing::BufferOf(wire, 128)));
    EXPECT_TRUE(trace.Has("Compressed segment received from remote spoofer"));
    reset.checksum_field = -1;
    EXPECT_EQ(pair.m_hub_lan.Only(), reset.Wire());
}

TEST(SpoofWire, TheRetagIsUndoneWhenTheLayerBelowRefuses) {
    SpoofPair pair(1);
    Segment reset;
    reset.frame = true;
    reset.flags = Testing::kRst;
    pair.m_remote_sat.m_refuse_all = true;
    ASSERT_TRUE(pair.Remote().PushDown(reset.Buffer()));
    // Kept first on its level with EtherType 0x0800, ready to be retagged.
    ServiceLevelQueue& level = pair.Remote().Slq(0);
    ASSERT_EQ(level.m_bypass_packets.Count(), 1u);
    EXPECT_EQ(Testing::DataOf(level.m_bypass_packets.First())[12], 0x08);
    EXPECT_EQ(Testing::DataOf(level.m_bypass_packets.First())[13], 0x00);
    pair.m_remote_sat.m_refuse_all = false;
    pair.Remote().ResumeServiceLevel(64);
    ASSERT_EQ(pair.m_remote_sat.Held().size(), 1u);
    EXPECT_EQ(pair.m_remote_sat.Held()[0][12], 0x01);
    EXPECT_EQ(pair.m_remote_sat.Held()[0][13], 0x1D);
    pair.DeliverToHub();
    reset.checksum_field = -1;
    EXPECT_EQ(pair.m_hub_lan.Only(), reset.Wire());
}

// Header lengths are checked against the bytes before anything behind them
// is read: from the satellite a bad one is dropped as short, from the LAN
// it is not taken.
TEST(SpoofWire, HeaderLengthsOutsideTheSegmentAreRefused) {
    struct Case {
        const char* what;
        int at;  // offset in the wire bytes
        uint8_t value;
    };
    const Case cases[] = {
        {"ihl 4", 4, 0x44},
        {"ihl 15", 4, 0x4F},
        {"data offset 4", 36, 0x40},
        {"data offset 15", 36, 0xF0},
    };
    for (const Case& c : cases) {
        Segment ack;
        ack.flags = Testing::kAck;
        ack.checksum_field = 0xFFFE;
        Bytes wire = ack.Wire();
        wire[c.at] = c.value;
        SpoofPair pair;
        Testing::RecordingWritable trace;
        pair.Hub().Trace().AddMember(2, &trace);
        MssgBuf* up = Testing::BufferOf(wire, 128);
        EXPECT_FALSE(pair.Hub().PushUp(up)) << c.what;
        MssgBuf::Release(up, "test");
        EXPECT_TRUE(trace.Has("SpoofMgr::PushUp: dropping message of length 44\n")) << c.what;
        MssgBuf* down = Testing::BufferOf(wire, 128);
        down->m_flags = kSpoofFlagAccelerate;
        EXPECT_FALSE(pair.Remote().PushDown(down)) << c.what;
        MssgBuf::Release(down, "test");
        EXPECT_EQ(pair.Remote().Counter(SpoofMgr::NumChecksumFailed), 0) << c.what;
    }
}

TEST(SpoofWire, OnlyThePeerMarksAHeaderCompressed) {
    // From the LAN 0x8a reads as ten words of header, more than the segment.
    Segment reset;
    reset.flags = Testing::kRst;
    Bytes wire = reset.Wire();
    wire[4] = 0x8a;
    SpoofPair pair;
    MssgBuf* down = Testing::BufferOf(wire, 128);
    down->m_flags = kSpoofFlagAccelerate;
    EXPECT_FALSE(pair.Remote().PushDown(down));
    MssgBuf::Release(down, "test");
    EXPECT_EQ(pair.Remote().Counter(SpoofMgr::LocalResetPassthru), 0);
}

TEST(SpoofWire, ShortAndUnknownCompressedAcknowledgementsAreConsumed) {
    SpoofPair pair;
    for (size_t length : {size_t{5}, size_t{14}}) {
        Bytes record(length, 0);
        record[2] = 0x08;
        record[4] = 0x89;
        EXPECT_TRUE(pair.Hub().PushUp(Testing::BufferOf(record, 128))) << length;
    }
    EXPECT_EQ(pair.Hub().Counter(SpoofMgr::RxCompressedAck), 0);
    EXPECT_TRUE(pair.m_hub_lan.m_taken.empty());
    EXPECT_EQ(pair.Leaked(), 0);
}

TEST(SpoofWire, OtherVersionEightBytesAndShortSegmentsAreNotTaken) {
    SpoofPair pair;
    Bytes odd = {0, 5, 8, 0, 0x81, 0, 0, 0};
    MssgBuf* buffer = Testing::BufferOf(odd, 128);
    EXPECT_FALSE(pair.Hub().PushUp(buffer));
    MssgBuf::Release(buffer, "test");
    Segment ack;
    Bytes wire = ack.Wire();
    wire.resize(43);
    buffer = Testing::BufferOf(wire, 128);
    EXPECT_FALSE(pair.Hub().PushUp(buffer));
    MssgBuf::Release(buffer, "test");
    // With spoof_passthru on, a version-8 byte is still not passed up.
    ASSERT_TRUE(pair.Load("[SPOOF]\nspoof_passthru=1\n"));
    buffer = Testing::BufferOf(odd, 128);
    EXPECT_FALSE(pair.Hub().PushUp(buffer));
    MssgBuf::Release(buffer, "test");
}

}  // namespace
}  // namespace Morvane
