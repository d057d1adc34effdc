/*
 * Runs the hub's master controller inside a real DfoeLayer, with a manual clock, a recorded wire
 * below and a recorder above. A test plays the remote: it loads options, signals acquisition,
 * feeds framed messages up through the layer, then checks the state name, the counters and the
 * bytes that went down. Time moves only when a test advances it, so retries and list ticks fall at
 * known milliseconds. The fixture also checks that the count of outstanding buffers ends where it
 * began.
 */
#include "link/features_controller_master.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "link/dfoe_layer.h"
#include "link/features_controller_rx_only.h"
#include "link/testing/dfoe_support.h"
#include "messages/options/compressed_options_data_msg.h"

namespace Morvane {
namespace {

using Testing::Be16;
using Testing::Be32;
using Testing::Bytes;
using Testing::Cat;
using Testing::CountingRandomScope;
using Testing::RecordingProtocol;
using Testing::RecordingWritable;
using Testing::SolicitBytes;
using Testing::TraceCapture;
using Master = FeaturesControllerMaster;

constexpr uint16_t kHdlc = 0x42;
// The remote's versions in these tests.
constexpr uint32_t kRemoteMap = 0x0000CC01u;
// The hub's map version as the remote reports it, which need not be the one the hub holds.
constexpr uint32_t kRemoteSeesHub = 0x0000DD01u;

// The 100 ms intervals replace defaults of 5000, so a retry round costs a test 100 steps. The
// retry limits are not set and stay at 5. [DFOE] and [LL] are local to the hub and must not show
// up in the pushed text.
const char kHubOptions[] =
    "[DFOE]\ndfoe_solicit_interval = 300\ndfoe_options_interval = 100\n"
    "dfoe_features_map_interval = 100\n"
    "[RMT_FASTPATH]\nbase = 3\n[ETH0]\ninterface = ixp0\n[LL]\nll_x = 1\n";

class HubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock(&m_clock);
        m_clock.AdvanceMs(50000);
        // Taken before the layer exists, so that TearDown's comparison also covers buffers the
        // layer takes while it is built.
        m_outstanding = Testing::Outstanding();
        m_layer = std::make_unique<DfoeLayer>(true, 0x01020304u, &m_root);
        m_layer->SetTimerManager(&m_timers);
        m_layer->SetHDLCAddress(kHdlc);
        m_layer->SetLower(&m_wire);
        m_layer->SetUpper(&m_upper);
    }
    // The order matters: the layer goes first and the recorders are emptied before the buffers are
    // counted. The default flush timeout is static, so a value left behind would change the text
    // composed in later tests.
    void TearDown() override {
        m_layer.reset();
        m_wire.Clear();
        m_upper.Clear();
        Master::SetDefaultFlushTimeout(0);
        ResetTickDefaults();
        EXPECT_EQ(Testing::Outstanding(), m_outstanding);
    }
    // The unchecked cast holds because SetUp builds the layer with true as its first argument,
    // which gives it the master controller.
    Master& M() { return *static_cast<Master*>(m_layer->GetController()); }
    std::string State() { return M().StateMachine().CurrentName(); }
    uint32_t Stat(int i) { return M().Stats().GetUInt(i); }
    // Starts from an empty Options each time, so a test that wants to add a key passes kHubOptions
    // again with the new group appended. A group that appears twice in the text is merged.
    bool Reload(const std::string& text) {
        Options options;
        EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
        return m_layer->Reload(&options);
    }
    // Goes in below the layer, so the header is handled before the controller sees the message.
    // PushUp must return true even for a message the controller discards, since true means the
    // layer has taken the buffer.
    void Remote(const Bytes& message) {
        EXPECT_TRUE(
            m_layer->PushUp(Testing::BufferOf(Cat({Testing::UnicastHeader(kHdlc), message}), 128)));
    }
    // Strips the 6-byte header and empties the wire, so a call returns just what went out since
    // the last one. Tests also call it for that effect alone, to drop traffic they do not examine.
    std::vector<Bytes> Sent() {
        std::vector<Bytes> messages;
        for (const Bytes& frame : m_wire.Packets()) {
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 6), Testing::UnicastHeader(kHdlc));
            messages.emplace_back(frame.begin() + 6, frame.end());
        }
        m_wire.Clear();
        return messages;
    }
    // Steps by single milliseconds because the list timer ticks once per millisecond and the
    // timers must run at each of those times.
    void Advance(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            m_clock.AdvanceMs(1);
            m_timers.RunExpired();
        }
    }
    // The options text a series of segments carries.
    static std::string Decode(const std::vector<Bytes>& segments) {
        // The payload starts at byte 13. The pieces are joined in the order given, so they must be
        // passed in index order; a rotated round such as 1 2 0 would not decode.
        Bytes encoded;
        for (const Bytes& s : segments) encoded.insert(encoded.end(), s.begin() + 13, s.end());
        CompressedOptionsDataMsg message;
        CXDR xdr(CXDR::kDecode, encoded.data(), static_cast<uint32_t>(encoded.size()));
        if (!message.XdrProc(&xdr)) return "undecodable";
        return message.GetText().c_str();
    }
    // Acquired, answered with a SolicitAck of the old options: pushing.
    void RunToPushing(const std::string& options = kHubOptions) {
        ASSERT_TRUE(Reload(options));
        M().OnRemoteAcquired();
        ASSERT_EQ(State(), "soliciting");
        Sent();
        Remote(SolicitBytes(1, kRemoteMap, kRemoteSeesHub, 0));
        ASSERT_EQ(State(), "pushing");
    }

    // Declared first, so it is in place before the members below are built and outlasts them.
    CountingRandomScope m_random{0x30000001};
    FeaturesMapNode m_root{Morvane::string("hub features"), nullptr};
    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    RecordingProtocol m_wire{"wire", RecordingProtocol::kDown};
    RecordingProtocol m_upper{"upper", RecordingProtocol::kUp};
    // Works with the root, timers and recorders above, so it must be destroyed before them. The
    // pointer lets TearDown do that ahead of the buffer count.
    std::unique_ptr<DfoeLayer> m_layer;
    uint32_t m_outstanding = 0;
};

TEST_F(HubTest, SolicitsPushesTheOptionsAndAcksWithTheDefaults) {
    const uint32_t options0 = M().GetOptionsFileVer();
    ASSERT_TRUE(Reload(kHubOptions));
    // The pushed groups are new to the controller, so its digest changes and the version rises by
    // exactly one.
    EXPECT_EQ(M().GetOptionsFileVer(), options0 + 1);
    EXPECT_EQ(State(), "idle");
    EXPECT_TRUE(Sent().empty());
    // Forced down by default, nothing up.
    EXPECT_TRUE(m_layer->PushDown(Testing::BufferOf({9}, 128)));
    // Data transfer is still off here. The packet passes because dfoe_always_data_transfer
    // defaults to 1, and it is counted as forced.
    EXPECT_EQ(m_layer->Counters().GetUInt(DfoeLayer::kPushDownForced), 1u);
    m_wire.Clear();

    M().OnRemoteAcquired();
    EXPECT_EQ(State(), "soliciting");
    const uint32_t local = M().GetLocalFeaturesMapVer();
    const uint32_t peer = M().GetPeerFeaturesMapVer();
    EXPECT_EQ(Sent(), std::vector<Bytes>{SolicitBytes(0, local, peer, options0 + 1)});

    // The remote's acknowledgement: the hub adopts its map versions, and the
    // options differ: the segments go out.
    Remote(SolicitBytes(1, kRemoteMap, kRemoteSeesHub, 0x77));
    EXPECT_EQ(State(), "pushing");
    // The fields cross over: a sender puts its own map version first and its view of the other
    // side second. The hub therefore takes the second field as its local version and the first as
    // its peer version, and its own SolicitAck below carries them the other way round.
    EXPECT_EQ(M().GetLocalFeaturesMapVer(), kRemoteSeesHub);
    EXPECT_EQ(M().GetPeerFeaturesMapVer(), kRemoteMap);
    const std::vector<Bytes> segments = Sent();
    ASSERT_EQ(segments.size(), 1u);
    const uint32_t version = options0 + 1;
    // The segment header is a type byte, the options version twice, a 16-bit index at offset 9 and
    // two more bytes: 1 + 4 + 4 + 2 + 2 = 13.
    EXPECT_EQ(Bytes(segments[0].begin(), segments[0].begin() + 13),
              Cat({{0x05}, Be32(version), Be32(version), Be16(0), {0x80, 0x00}}));
    EXPECT_EQ(Decode(segments), "[FASTPATH]\n\tbase = 3\n\n[ETH0]\n\tinterface = ixp0\n\n");
    EXPECT_EQ(Stat(Master::kTxOptions), 1u);
    EXPECT_EQ(Stat(Master::kTxOptionsSegments), 1u);

    // Agreement on all three: "acked", a SolicitAck, data transfer on.
    Remote(SolicitBytes(1, kRemoteMap, kRemoteSeesHub, version));
    EXPECT_EQ(State(), "acked");
    EXPECT_EQ(Sent(), std::vector<Bytes>{SolicitBytes(1, kRemoteSeesHub, kRemoteMap, version)});
    EXPECT_TRUE(m_layer->IsDataTransfer());
    // The same again re-enters "acked": off and on, another SolicitAck.
    RecordingWritable lines;
    m_layer->Trace().AddMember(3, &lines);
    Remote(SolicitBytes(1, kRemoteMap, kRemoteSeesHub, version));
    EXPECT_EQ(lines.Take(), "DFOE: -- Get out of data transfer\nDFOE: -- Get into data transfer\n");
    EXPECT_EQ(Sent().size(), 1u);

    // Unchanged options while acked: no version, no push, the state only
    // hears the reload.
    ASSERT_TRUE(Reload(std::string(kHubOptions) + "[LL]\nll_y = 2\n"));
    // ll_y belongs to a group that is not pushed, so the digest stays the same and "acked" is not
    // left.
    EXPECT_EQ(M().GetOptionsFileVer(), version);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(State(), "acked");
    // A changed remote group while acked pushes a new version.
    ASSERT_TRUE(Reload(std::string(kHubOptions) + "[RMT_FASTPATH]\nbitmap = 5\n"));
    EXPECT_EQ(State(), "pushing");
    // Leaving "acked" switches data transfer off; it stays off until the remote confirms the new
    // version.
    EXPECT_FALSE(m_layer->IsDataTransfer());
    const std::vector<Bytes> next = Sent();
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(Bytes(next[0].begin() + 1, next[0].begin() + 5), Be32(version + 1));
    EXPECT_EQ(Decode(next),
              "[FASTPATH]\n\tbase = 3\n\tbitmap = 5\n\n[ETH0]\n\tinterface = ixp0\n\n");

    // Out of the network: data off, the machine stopped; the next
    // acquisition starts over in "soliciting".
    M().OnRemoteOutOfNetwork();
    EXPECT_TRUE(M().StateMachine().IsIdle());
    M().OnRemoteAcquired();
    EXPECT_EQ(State(), "soliciting");
    Sent();
}

TEST_F(HubTest, TheComposedTextAndItsFlushTimeout) {
    Options options;
    // The cases: a prefix in lower case still matches, a bare [RMT_] has no name left and is
    // dropped, and [OTHER] is ignored. The output does not follow the order of this text: FASTPATH
    // comes ahead of the UPSTREAM_VR groups and ETH0 comes last.
    ASSERT_TRUE(options.Parse(
        "[RMT_UPSTREAM_VR_1]\nrate = 5\n[RMT_UPSTREAM_VR_2]\nflush_timeout = 2\n"
        "[RMT_FASTPATH]\nbase = 3\n[rmt_x]\nk = v\n[RMT_]\nz = 1\n[ETH0]\ninterface = ixp0\n"
        "[OTHER]\nq = 1\n",
        false));
    EXPECT_EQ(Master::ComposeDynamicOptions(options).c_str(),
              std::string("[FASTPATH]\n\tbase = 3\n\n[UPSTREAM_VR_1]\n\trate = 5\n\n"
                          "[UPSTREAM_VR_2]\n\tflush_timeout = 2\n\n[x]\n\tk = v\n\n"
                          "[ETH0]\n\tinterface = ixp0\n\n"));
    Master::SetDefaultFlushTimeout(300);
    EXPECT_EQ(Master::ComposeDynamicOptions(options).c_str(),
              std::string("[FASTPATH]\n\tbase = 3\n\n[UPSTREAM_VR_1]\n\trate = 5\n"
                          "\tflush_timeout = 300\n\n[UPSTREAM_VR_2]\n\tflush_timeout = 2\n\n"
                          "[x]\n\tk = v\n\n[ETH0]\n\tinterface = ixp0\n\n"));
    // The digest follows the same groups: a group of another name does not
    // count, a changed default does.
    EXPECT_TRUE(M().OptionsChanged(options));
    // The call before this one stored the digest, so asking again with the same options gives
    // false. Each true answer moves the baseline for the next call.
    EXPECT_FALSE(M().OptionsChanged(options));
    options.SetValue("OTHER", "q", "2");
    EXPECT_FALSE(M().OptionsChanged(options));
    // Going from 300 back to 0 removes the flush_timeout that was filled into UPSTREAM_VR_1, so
    // the digest differs although the options themselves did not change.
    Master::SetDefaultFlushTimeout(0);
    EXPECT_TRUE(M().OptionsChanged(options));
    options.SetValue("ETH0", "interface", "ixp1");
    EXPECT_TRUE(M().OptionsChanged(options));
}

TEST_F(HubTest, PushRoundsRotateTheSegmentsUpToTheRetryLimit) {
    std::string text = std::string(kHubOptions) + "[RMT_BIG]\n";
    // The unsigned multiply wraps, so i = 2 gives 1013904226. Such scattered values compress
    // badly, which makes the text fill three segments.
    for (int i = 0; i < 500; ++i)
        text += "k" + std::to_string(i) + " = " + std::to_string(i * 2654435761u) + "\n";
    // The first round goes out on entering "pushing" and is still on the wire when this returns,
    // so it is the first one read below.
    RunToPushing(text);
    auto indexes = [&]() {
        std::vector<int> out;
        for (const Bytes& s : Sent()) out.push_back(s[9] << 8 | s[10]);
        return out;
    };
    // Round k starts at segment k: 0 1 2, then 1 2 0, then 2 0 1.
    ASSERT_EQ(indexes(), (std::vector<int>{0, 1, 2}));
    Advance(100);
    EXPECT_EQ(indexes(), (std::vector<int>{1, 2, 0}));
    Advance(100);
    EXPECT_EQ(indexes(), (std::vector<int>{2, 0, 1}));
    // The queue itself is rotated by one segment per round. After three rounds of three segments,
    // index 0 is at its head again.
    EXPECT_EQ(M().Segments().First()->Data()[10], 0);  // the next round's first
    Advance(300);                                      // rounds 4 and 5, then the limit
    // The first push counts towards the limit of 5: rounds go out at 0, 100, 200, 300 and 400 ms,
    // and at 500 ms the hub gives up instead of sending a sixth. The counter is per round, not per
    // segment.
    EXPECT_EQ(Stat(Master::kTxOptions), 5u);
    EXPECT_EQ(Stat(Master::kOptionsRetryLimitExceeded), 1u);
    EXPECT_EQ(State(), "soliciting");
    Sent();
}

TEST_F(HubTest, FeaturesListsGoOutOneATickAndTheResponseSetsTheStates) {
    m_root.AddFeature(1, 1, 1, kFeatureEnabled, Morvane::string("a"));
    m_root.AddFeature(1, 2, 1, kFeatureEnabled, Morvane::string("b"));
    m_root.AddFeature(7, 4, 38, kFeatureEnabled, Morvane::string("c"));
    m_root.AddFeature(2, 9, 9, kFeatureDisabled, Morvane::string("d"));
    // The controller reports what has been agreed with the remote, so a feature enabled at the
    // root reads as off until a response accepts it.
    EXPECT_EQ(M().GetFeatureState(1, 1, 1), kFeatureOff);
    struct Told : FeaturesRequester {
        void FeaturesUpdated() override { ++m_count; }
        int m_count = 0;
    } told;
    m_layer->AddFeaturesRequester(&told);
    // With dfoe_options_only at its default of 1 the acknowledgement would lead straight to
    // "pushing" and no list would be sent.
    ASSERT_TRUE(Reload(std::string(kHubOptions) + "[DFOE]\ndfoe_options_only = 0\n"));
    M().OnRemoteAcquired();
    Sent();
    const uint32_t local = M().GetLocalFeaturesMapVer();
    // The remote does not know this map version: the lists are built, each
    // header and entry traced at level 12, and go out one per millisecond.
    RecordingWritable built;
    M().Trace().AddMember(12, &built);
    Remote(SolicitBytes(1, kRemoteMap, 0x999, 0));
    M().Trace().RemoveMember(&built);
    EXPECT_TRUE(
        built.Has("insert new category header CAT=1\nappend new feature header mod=1, ver=1\n"
                  "append new feature header mod=2, ver=1\ninsert new category header CAT=7\n"
                  "append new feature header mod=4, ver=38\n"))
        << built.m_text;
    // Four features were added, but the disabled one in category 2 is left out of the lists and so
    // gets no bit in the response.
    EXPECT_EQ(built.Count("append new feature header"), 3u);
    EXPECT_EQ(State(), "exchanging");
    EXPECT_TRUE(Sent().empty());
    Advance(1);
    // After the map version and the words 0 and 1 come the categories, each with a count and its
    // (mod, ver) pairs: category 1 has 2, (1, 1) and (2, 1); category 7 has 1, (4, 38). The
    // version is still the hub's own, not the 0x999 from the acknowledgement.
    const Bytes list = Cat({{0x03},
                            Be32(local),
                            Be16(0),
                            Be16(1),
                            Be16(1),
                            Be16(2),
                            Be16(1),
                            Be16(1),
                            Be16(2),
                            Be16(1),
                            Be16(7),
                            Be16(1),
                            Be16(4),
                            Be16(38)});
    EXPECT_EQ(Sent(), std::vector<Bytes>{list});
    // The list timer stops once the last list is out; the next round starts it again.
    EXPECT_FALSE(M().IsListTimerRunning());
    Advance(100);  // a second round
    EXPECT_EQ(Sent(), std::vector<Bytes>{list});
    EXPECT_EQ(Stat(Master::kTxFeaturesMap), 2u);

    // Refused: header only (three features need a byte), a stale map
    // version, and then a duplicate of an accepted one.
    TraceCapture trace;
    Remote(Cat({{0x04}, Be32(0x500), Be32(local)}));
    EXPECT_TRUE(trace.Has(
        0, "FeaturesControllerMaster::ProcessFeaturesRsp, recvd a incorrect format mssg\n"));
    // The bitmap 0xE0 would turn on all three features, but it answers map version local - 1, so
    // nothing is applied.
    Remote(Cat({{0x04}, Be32(0x500), Be32(local - 1), {0xE0}}));
    EXPECT_EQ(State(), "exchanging");
    EXPECT_EQ(M().GetFeatureState(1, 1, 1), kFeatureOff);
    // Accepted: (1,1,1) and (7,4,38) on, (1,2,1) off; the push follows.
    Remote(Cat({{0x04}, Be32(0x500), Be32(local), {0xA0}}));
    EXPECT_EQ(State(), "pushing");
    // Bits are read from the top in list order: 0xA0 is 1010 0000, so the first and third listed
    // features go on and the second stays off.
    EXPECT_EQ(M().GetFeatureState(1, 1, 1), kFeatureEnabled);
    EXPECT_EQ(M().GetFeatureState(1, 2, 1), kFeatureOff);
    EXPECT_EQ(M().GetFeatureState(7, 4, 38), kFeatureEnabled);
    EXPECT_EQ(M().GetPeerFeaturesMapVer(), 0x500u);
    // Requesters are told once per accepted response, not once per feature, and not for the
    // refused ones.
    EXPECT_EQ(told.m_count, 1);
    EXPECT_EQ(Stat(Master::kNumSyncFeaturesMap), 1u);
    Remote(Cat({{0x04}, Be32(0x500), Be32(local), {0xA0}}));
    EXPECT_EQ(Stat(Master::kNumSyncFeaturesMap), 1u);
    // Counts the malformed, stale, accepted and duplicate responses alike; only the accepted one
    // raised kNumSyncFeaturesMap.
    EXPECT_EQ(Stat(Master::kRxFeaturesRsp), 4u);
    Sent();

    // A feature added at the root while soliciting restarts the exchange,
    // which "soliciting" has no transition for: it keeps soliciting.
    Remote(SolicitBytes(0, 0, 0, 0));
    EXPECT_EQ(State(), "soliciting");
    Sent();
    RecordingWritable lines;
    M().Trace().AddMember(3, &lines);
    m_root.AddFeature(3, 3, 3, kFeatureEnabled, Morvane::string("e"));
    EXPECT_TRUE(
        lines.Has("DFOE:CTRL -- FeaturesMap changed during exchaning, Bounce automaticaly\n"
                  "DFOE:CTRL -- Restart features exchange\n"));
    EXPECT_EQ(State(), "soliciting");
    EXPECT_TRUE(Sent().empty());
    // The new feature stays off because no response has covered it yet.
    EXPECT_EQ(M().GetFeatureState(3, 3, 3), kFeatureOff);
}

TEST_F(HubTest, MapRetriesEndInSolicitingAndAnEmptyMapSendsOneZeroGroup) {
    ASSERT_TRUE(Reload(std::string(kHubOptions) + "[DFOE]\ndfoe_options_only = 0\n"));
    M().OnRemoteAcquired();
    Sent();
    Remote(SolicitBytes(1, kRemoteMap, 0x999, 0));
    Advance(1);
    EXPECT_EQ(Sent(),
              std::vector<Bytes>{Cat(
                  {{0x03}, Be32(M().GetLocalFeaturesMapVer()), Be16(0), Be16(1), Bytes(4, 0)})});
    // No answer comes, so the rounds run out as in the options push: five of them 100 ms apart,
    // then back to "soliciting".
    Advance(500);
    EXPECT_EQ(Stat(Master::kFeaturesMapRetryLimitExceeded), 1u);
    EXPECT_EQ(State(), "soliciting");
    Sent();
}

TEST_F(HubTest, PassthruAndBadInput) {
    RunToPushing();
    Sent();
    TraceCapture trace;
    RecordingWritable lines;
    M().Trace().AddMember(2, &lines);
    for (const Bytes& bad :
         std::vector<Bytes>{{0x02}, {0x06, 1, 2}, Cat({{0x01}, Bytes(11, 0)}), {0x04, 0, 0, 0, 0}})
        Remote(bad);
    EXPECT_EQ(Testing::CountOf(lines.Take(), "DFOE:CTRL -- Recvd unrecognized message, discard!\n"),
              4u);
    EXPECT_EQ(State(), "pushing");
    // The one counted is the valid acknowledgement that RunToPushing sent.
    EXPECT_EQ(Stat(Master::kRxSolicitAck), 1u);
    // Five bytes are fewer than the 9-byte header of a FeaturesRsp, so the message is discarded
    // before it is counted. A header without a bitmap, as in the lists test, is counted and
    // refused later.
    EXPECT_EQ(Stat(Master::kRxFeaturesRsp), 0u);

    ASSERT_TRUE(Reload(std::string(kHubOptions) + "[DFOE]\ndfoe_passthru = 1\n"));
    // The reload alone turns data transfer on and stops the state machine; the remote has no part
    // in it.
    EXPECT_TRUE(m_layer->IsDataTransfer());
    EXPECT_FALSE(M().StateMachine().IsRunning());
    Remote(SolicitBytes(0, 1, 2, 3));
    EXPECT_EQ(Stat(Master::kRxSolicit), 0u);
    // Ten retry intervals pass, and with the machine stopped none of them sends anything.
    Advance(1000);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(HubTest, TheMastersConsole) {
    auto console = [&](std::vector<const char*> words) {
        RecordingWritable out;
        m_layer->HandleCommand(&out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    const std::string usage = "Usage: [global] stats|params|debug|bounce|status|features|state\n";
    EXPECT_EQ(console({}), usage);
    EXPECT_EQ(console({"bogus"}), usage);
    // No options have been loaded yet, so these are the built-in defaults the other tests rely on.
    // The lines follow the order of the Param enum.
    EXPECT_EQ(console({"params"}),
              "dfoe_passthru = 0\ndfoe_options_only = 1\ndfoe_solicit_interval = 5000\n"
              "dfoe_features_map_interval = 5000\ndfoe_options_interval = 5000\n"
              "dfoe_features_map_retry_limit = 5\ndfoe_options_retry_limit = 5\n"
              "dfoe_always_data_transfer = 1\n");
    const std::string stats = console({"stats"});
    EXPECT_EQ(stats.substr(0, 12), "push_up = 0\n");
    // The controller's counters follow the layer's, in Stat order. num_update_features_list is
    // already 1 because the list is composed once during set-up, before any reload or message.
    EXPECT_NE(stats.find("tx_solicit = 0\ntx_solicit_ack = 0\ntx_features_map = 0\n"
                         "tx_features_list = 0\ntx_options = 0\ntx_options_segments = 0\n"
                         "rx_solicit = 0\nrx_solicit_ack = 0\nrx_features_rsp = 0\n"
                         "features_map_retry_limit_exceeded = 0\noptions_retry_limit_exceeded = 0\n"
                         "num_update_features_list = 1\nnum_sync_features_map = 0\n"),
              std::string::npos)
        << stats;
    // A find result of 0 means the dump begins with this text; what follows the first state name
    // is not checked.
    EXPECT_EQ(console({"state", "dump"})
                  .find("start_state = \"idle\"\nstate machine is stopped\n"
                        "States:\n   acked               \n"),
              0u);
}

}  // namespace
}  // namespace Morvane
