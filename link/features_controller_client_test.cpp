#include "link/features_controller_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "link/dfoe_layer.h"
#include "link/testing/remote_fixture.h"
#include "net/sat/vlan_layer.h"

namespace Morvane {
namespace {

using Testing::Be16;
using Testing::Be32;
using Testing::Bytes;
using Testing::Cat;
using Testing::kLocal0;
using Testing::kOptions0;
using Testing::kPeer0;
using Testing::kTarget0;
using Testing::OptionsSegment;
using Testing::OptionsSegments;
using Testing::RecordingOptionsRequester;
using Testing::RecordingWritable;
using Testing::SolicitBytes;
using Testing::StoredOptions;
using Testing::TraceCapture;
using Client = FeaturesControllerClient;

// The hub's versions in these tests.
constexpr uint32_t kHubMap = 0x0000AA01u;
constexpr uint32_t kHubSeesRemote = 0x0000BB01u;
constexpr uint32_t kHubOptions = 0x00C0FFEEu;

const char kPushed[] = "[VLAN]\n\tmode = 0\n\tvid = 7\n\n[LL]\n\tll_t1 = 9\n\n";

class RemoteTest : public ::testing::Test, public Testing::RemoteFixture {
  protected:
    // A remote that took the hub's options: "reloaded_acked", data passing.
    void RunToReloadedAcked() {
        ASSERT_TRUE(Reload("[DFOE]\n[LL]\nll_x = 1\nll_t1 = 3\n[VLAN]\nmode = 2\n"));
        Hub(SolicitBytes(0, kHubMap, kHubSeesRemote, kHubOptions));
        Hub(OptionsSegment(kHubOptions, 0, true, StoredOptions(kPushed)));
        Hub(SolicitBytes(1, kHubMap, kHubSeesRemote, kHubOptions));
        ASSERT_EQ(State(), "reloaded_acked");
        Sent();
    }
};

TEST_F(RemoteTest, DefaultsAckTakeTheOptionsAndPassDataOnlyOnceAcked) {
    RecordingOptionsRequester recorder;
    VLAN::Layer vlan;
    ASSERT_TRUE(L().AddOptionsRequester(&recorder));
    ASSERT_TRUE(L().AddOptionsRequester(&vlan));
    EXPECT_FALSE(L().AddOptionsRequester(&recorder));

    ASSERT_TRUE(Reload("[DFOE]\n[LL]\nll_x = 1\nll_t1 = 3\n[VLAN]\nmode = 2\n"));
    EXPECT_EQ(State(), "acking");
    EXPECT_TRUE(Sent().empty());  // entered without an acknowledgement
    EXPECT_FALSE(Down());
    EXPECT_FALSE(Up());
    EXPECT_EQ(LayerStat(DfoeLayer::kPushDownRejected), 1u);
    EXPECT_EQ(LayerStat(DfoeLayer::kPushUpRejected), 1u);

    // The hub solicits; the remote takes its map versions (options only) and
    // acknowledges with its old options version.
    Hub(SolicitBytes(0, kHubMap, kHubSeesRemote, kHubOptions));
    EXPECT_EQ(Sent(), std::vector<Bytes>{
                          Cat({{0x01}, Be32(kHubSeesRemote), Be32(kHubMap), Be32(kOptions0)})});
    EXPECT_EQ(State(), "acking");

    // One options segment: "reloaded", acknowledged with the new version,
    // every requester given the static options merged with the pushed ones.
    Hub(OptionsSegment(kHubOptions, 0, true, StoredOptions(kPushed)));
    EXPECT_EQ(State(), "reloaded");
    EXPECT_EQ(Sent(), std::vector<Bytes>{
                          Cat({{0x01}, Be32(kHubSeesRemote), Be32(kHubMap), Be32(kHubOptions)})});
    ASSERT_EQ(recorder.m_updates.size(), 1u);
    EXPECT_STREQ(recorder.m_last.GetValue("LL", "ll_t1"), "9");
    EXPECT_STREQ(recorder.m_last.GetValue("LL", "ll_x"), "1");
    EXPECT_EQ(vlan.Params().GetInt(VLAN::Layer::kVid), 7);
    EXPECT_EQ(vlan.GetMode(), 1);  // mode 0 with another vid than 1
    EXPECT_TRUE(L().IsRxEnabled());
    EXPECT_FALSE(L().IsDataTransfer());
    EXPECT_TRUE(Up());
    EXPECT_FALSE(Down());
    EXPECT_EQ(LayerStat(DfoeLayer::kPushUpRxOnly), 1u);

    // The hub's acknowledgement agrees on all three: data passes both ways.
    Hub(SolicitBytes(1, kHubMap, kHubSeesRemote, kHubOptions));
    EXPECT_EQ(State(), "reloaded_acked");
    EXPECT_TRUE(L().IsDataTransfer());
    EXPECT_FALSE(L().IsRxEnabled());
    EXPECT_TRUE(Down());
    EXPECT_TRUE(Up());
    EXPECT_EQ(LayerStat(DfoeLayer::kPushDown), 1u);
    EXPECT_EQ(LayerStat(DfoeLayer::kPushUp), 1u);
    EXPECT_EQ(recorder.m_updates.size(), 1u);
    EXPECT_EQ(Stat(Client::kRxOptions), 1u);
    EXPECT_EQ(Stat(Client::kTxSolicitAck), 2u);
    m_wire.Clear();
}

TEST_F(RemoteTest, TransitionsFromTheHubsSolicitationsAndAcknowledgements) {
    RunToReloadedAcked();
    // An agreeing Solicit: back to "reloaded", acknowledged, rx on, data off.
    Hub(SolicitBytes(0, kHubMap, kHubSeesRemote, kHubOptions));
    EXPECT_EQ(State(), "reloaded");
    EXPECT_FALSE(L().IsDataTransfer());
    EXPECT_TRUE(L().IsRxEnabled());
    EXPECT_EQ(Sent().size(), 1u);
    Hub(SolicitBytes(1, kHubMap, kHubSeesRemote, kHubOptions));
    EXPECT_EQ(State(), "reloaded_acked");

    // A disagreeing SolicitAck in "reloaded": "acking" acknowledges at once
    // and rx is off.
    Hub(SolicitBytes(0, kHubMap, kHubSeesRemote, kHubOptions));
    Sent();
    Hub(SolicitBytes(1, kHubMap, kHubSeesRemote, kHubOptions + 1));
    EXPECT_EQ(State(), "acking");
    EXPECT_FALSE(L().IsRxEnabled());
    EXPECT_EQ(Sent(), std::vector<Bytes>{
                          Cat({{0x01}, Be32(kHubSeesRemote), Be32(kHubMap), Be32(kHubOptions)})});
    // An agreeing SolicitAck in "acking" re-enters it and acknowledges again.
    Hub(SolicitBytes(1, kHubMap, kHubSeesRemote, kHubOptions));
    EXPECT_EQ(State(), "acking");
    EXPECT_EQ(Sent().size(), 1u);

    // A segment of the current version is ignored but still moves the
    // machine to "reloaded", which acknowledges without telling requesters.
    RecordingOptionsRequester recorder;
    L().AddOptionsRequester(&recorder);
    Hub(OptionsSegment(kHubOptions, 0, true, StoredOptions("[X]\nk = 1\n")));
    EXPECT_EQ(State(), "reloaded");
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(recorder.m_updates.empty());
    EXPECT_EQ(C().DynamicOptions().FindGroup("X"), nullptr);
}

TEST_F(RemoteTest, OptionsVersionsAssembleAcrossSegmentsAndANewVersionRestarts) {
    ASSERT_TRUE(Reload("[DFOE]\n"));
    // Restarted: "soliciting", which sends a Solicit at once.
    C().RestartExchange();
    EXPECT_EQ(State(), "soliciting");
    EXPECT_EQ(Sent(), std::vector<Bytes>{SolicitBytes(0, kLocal0, kPeer0 - 1, kOptions0)});
    EXPECT_EQ(C().GetTargetPeerFeaturesMapVer(), kTarget0 - 1);

    // A text of three segments, real compression defeated by random text.
    std::string text = "[BIG]\n";
    for (int i = 0; i < 400; ++i)
        text += "\tkey" + std::to_string(i) + " = " + std::to_string(i * 2654435761u) + "\n";
    const std::vector<Bytes> first = OptionsSegments(500, Testing::EncodedOptions(text));
    ASSERT_GE(first.size(), 2u);
    // Version 500 begins, then version 501 arrives whole: 500 is abandoned.
    Hub(first[0]);
    EXPECT_EQ(State(), "soliciting");  // segments do not move "soliciting"
    const std::vector<Bytes> second =
        OptionsSegments(501, Testing::EncodedOptions(text + "x = 1\n"));
    for (size_t i = second.size(); i-- > 0;) Hub(second[i]);  // last first
    EXPECT_EQ(C().GetOptionsFileVer(), 501u);
    EXPECT_STREQ(C().DynamicOptions().FindGroup("BIG")->GetValue("key399"),
                 std::to_string(399 * 2654435761u).c_str());
    EXPECT_EQ(State(), "soliciting");
    EXPECT_TRUE(C().IsReloadPending());
    // Late segments of 500 now start a new assembly that never completes.
    Hub(first[1]);
    EXPECT_EQ(C().GetOptionsFileVer(), 501u);
}

TEST_F(RemoteTest, PassthruIgnoresTheHubAndAReloadWithoutItBounces) {
    ASSERT_TRUE(Reload("[DFOE]\n"));
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_passthru = 1\n"));
    EXPECT_TRUE(L().IsDataTransfer());
    EXPECT_FALSE(C().StateMachine().IsRunning());
    Hub(SolicitBytes(0, kHubMap, kHubSeesRemote, kHubOptions));
    EXPECT_EQ(Stat(Client::kRxSolicit), 0u);
    EXPECT_TRUE(Down());
    m_wire.Clear();
    // Cleared: resumed where it was, then bounced into "soliciting".
    ASSERT_TRUE(Reload("[DFOE]\n"));
    EXPECT_EQ(State(), "soliciting");
    EXPECT_FALSE(L().IsDataTransfer());
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(RemoteTest, AcquisitionLossAndTheirParameters) {
    // Acquisition starts an idle machine and, by default, bounces it.
    C().OnRemoteAcquired();
    EXPECT_EQ(State(), "soliciting");
    C().OnRemoteOutOfNetwork();
    EXPECT_TRUE(C().StateMachine().IsIdle());

    ASSERT_TRUE(Reload("[DFOE]\ndfoe_bounce_on_acquired = 0\ndfoe_ignore_rmt_out = 1\n"));
    C().StateMachine().Stop();
    Sent();
    C().OnRemoteAcquired();
    EXPECT_EQ(State(), "acking");
    EXPECT_TRUE(Sent().empty());
    C().OnRemoteOutOfNetwork();  // ignored
    EXPECT_EQ(State(), "acking");

    // dfoe_always_data_transfer forces data down, not up.
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_always_data_transfer = 1\n"));
    EXPECT_TRUE(Down());
    EXPECT_FALSE(Up());
    EXPECT_EQ(LayerStat(DfoeLayer::kPushDownForced), 1u);
    EXPECT_EQ(L().PullDown(nullptr), nullptr);
    EXPECT_EQ(LayerStat(DfoeLayer::kPullDownForced), 1u);
    EXPECT_EQ(L().PullUp(nullptr), nullptr);
    EXPECT_EQ(LayerStat(DfoeLayer::kPullUpRejected), 1u);
    m_wire.Clear();
}

TEST_F(RemoteTest, ActivitiesRepeatOnTheirIntervals) {
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_solicit_interval = 200\n"));
    C().RestartExchange();
    Sent();
    Advance(1000);
    EXPECT_EQ(Sent().size(), 5u);
}

TEST_F(RemoteTest, ALocalReloadWhileAckedReappliesTheOptionsAndWaitsForTheHub) {
    RunToReloadedAcked();
    RecordingOptionsRequester recorder;
    L().AddOptionsRequester(&recorder);
    ASSERT_TRUE(Reload("[DFOE]\n[LL]\nll_x = 2\n"));
    // No acknowledgement; the static options are the new ones, the pushed
    // ones still over them; rx on, data off until the hub agrees again.
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(State(), "reloaded_acked");
    ASSERT_EQ(recorder.m_updates.size(), 1u);
    EXPECT_STREQ(recorder.m_last.GetValue("LL", "ll_x"), "2");
    EXPECT_STREQ(recorder.m_last.GetValue("VLAN", "vid"), "7");
    EXPECT_FALSE(L().IsDataTransfer());
    EXPECT_TRUE(L().IsRxEnabled());
    Hub(SolicitBytes(1, kHubMap, kHubSeesRemote, kHubOptions));
    EXPECT_TRUE(L().IsDataTransfer());
    EXPECT_FALSE(L().IsRxEnabled());
    EXPECT_EQ(recorder.m_updates.size(), 1u);
}

TEST_F(RemoteTest, FeaturesExchangeWithOptionsOnlyOff) {
    for (uint16_t module : {1, 2})
        C().AddFeature(1, module, 1, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    C().AddFeature(1, 3, 3, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    C().AddFeature(7, 4, 38, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    C().AddFeature(9, 9, 9, kFeatureEnabled, Morvane::string("ours alone"));
    C().AddFeature(2, 2, 2, kFeatureDisabled, Morvane::string("disabled"));
    struct Told : FeaturesRequester {
        void FeaturesUpdated() override {
            ++m_count;
            m_state = GetFeatureState(1, 1, 1);
        }
        int m_count = 0;
        uint8_t m_state = 9;
    } told;
    EXPECT_EQ(told.GetFeatureState(1, 1, 1), kFeatureDisabled);  // not yet registered
    ASSERT_TRUE(L().AddFeaturesRequester(&told));
    EXPECT_EQ(told.GetFeatureState(1, 1, 1), kFeatureOff);  // new features stay OFF

    ASSERT_TRUE(Reload("[DFOE]\ndfoe_options_only = 0\n"));
    const uint32_t local = C().GetLocalFeaturesMapVer();
    EXPECT_EQ(local, kLocal0 + 5);
    // Another hub map version: acknowledged with what the remote knows.
    Hub(SolicitBytes(0, kHubMap, 0x1234, kHubOptions));
    EXPECT_EQ(Sent(), std::vector<Bytes>{SolicitBytes(1, local, kPeer0, kOptions0)});

    // The hub's map in two lists; the second holds a feature the remote lacks.
    Hub(Cat({{0x03},
             Be32(kHubMap),
             Be16(0),
             Be16(2),
             Be16(1),
             Be16(2),
             Be16(1),
             Be16(1),
             Be16(2),
             Be16(1)}));
    EXPECT_EQ(State(), "acking");
    EXPECT_TRUE(Sent().empty());
    Hub(Cat({{0x03},
             Be32(kHubMap),
             Be16(1),
             Be16(2),
             Be16(1),
             Be16(1),
             Be16(3),
             Be16(3),
             Be16(7),
             Be16(1),
             Be16(4),
             Be16(38),
             Be16(8),
             Be16(1),
             Be16(1),
             Be16(1)}));
    EXPECT_EQ(State(), "exchanging");
    EXPECT_EQ(C().GetPeerFeaturesMapVer(), kHubMap);
    // One bit per hub feature in key order: four known (OFF counts), (8,1,1)
    // unknown.
    EXPECT_EQ(Sent(), std::vector<Bytes>{Cat({{0x04}, Be32(local + 1), Be32(kHubMap), {0xF0}})});
    // List 0 of the complete map again: the response again, unchanged.
    Hub(Cat({{0x03}, Be32(kHubMap), Be16(0), Be16(2), Be16(1), Be16(0)}));
    EXPECT_EQ(Sent(), std::vector<Bytes>{Cat({{0x04}, Be32(local + 1), Be32(kHubMap), {0xF0}})});
    EXPECT_EQ(Stat(Client::kNumUpdateFeaturesRsp), 1u);

    // The hub agrees on both maps and the options: features switched, the
    // requester told once.
    Hub(SolicitBytes(0, kHubMap, local + 1, kOptions0));
    EXPECT_EQ(State(), "reloaded");
    EXPECT_EQ(told.m_count, 1);
    EXPECT_EQ(told.m_state, kFeatureEnabled);
    EXPECT_EQ(C().GetFeatureState(7, 4, 38), kFeatureEnabled);
    EXPECT_EQ(C().GetFeatureState(9, 9, 9), kFeatureOff);
    EXPECT_EQ(C().GetFeatureState(2, 2, 2), kFeatureDisabled);
    EXPECT_EQ(C().GetLocalFeaturesMapVer(), local + 1);  // the sync counts nothing
    Hub(SolicitBytes(1, kHubMap, local + 1, kOptions0));
    EXPECT_EQ(State(), "reloaded_acked");
    EXPECT_EQ(told.m_count, 1);
}

TEST_F(RemoteTest, ANewHubMapDiscardsAPartialOneAndAShortBitmapHasTwoBytes) {
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_options_only = 0\n"));
    Hub(Cat({{0x03}, Be32(7), Be16(0), Be16(2), Be16(5), Be16(1), Be16(1), Be16(1)}));
    EXPECT_EQ(C().PeerFeaturesMap().size(), 1u);
    // Version 8 while 7 is incomplete: 7's features go.
    Bytes list = Cat({{0x03}, Be32(8), Be16(0), Be16(1), Be16(6), Be16(9)});
    for (uint16_t m = 1; m <= 9; ++m) list = Cat({list, Be16(m), Be16(1)});
    Hub(list);
    EXPECT_EQ(C().PeerFeaturesMap().size(), 9u);
    EXPECT_EQ(C().PeerFeaturesMap().count(FeatureKey(5, 1, 1)), 0u);
    const Bytes rsp = Testing::DataOf(C().FeaturesResponse());
    // Nine unknown features: two zero bytes.
    EXPECT_EQ(Bytes(rsp.begin() + 9, rsp.end()), (Bytes{0x00, 0x00}));
    // An empty hub map: one list, a single zero group, nothing recorded.
    Hub(Cat({{0x03}, Be32(9), Be16(0), Be16(1), Bytes(4, 0)}));
    EXPECT_TRUE(C().PeerFeaturesMap().empty());
    EXPECT_EQ(C().GetPeerFeaturesMapVer(), 9u);
    Sent();
}

TEST_F(RemoteTest, BadInputIsLoggedAndDroppedAndLeavesTheStateAlone) {
    RunToReloadedAcked();
    const Bytes good = StoredOptions("[A]\nk = 1\n");
    struct Case {
        const char* what;
        Bytes message;
        std::string log;
        std::string state;  // after
    } cases[] = {
        {"short Solicit", Bytes(12, 0), "DFOE:CTRL -- Recvd unrecognized message\n",
         "reloaded_acked"},
        {"short SolicitAck", Cat({{0x01}, Bytes(11, 0)}),
         "DFOE:CTRL -- Recvd unrecognized message\n", "reloaded_acked"},
        {"short FeaturesList", Cat({{0x03}, Bytes(7, 0)}),
         "DFOE:CTRL -- Recvd unrecognized message\n", "reloaded_acked"},
        {"types 2, 6 and 7",
         {0x02, 0, 0},
         "DFOE:CTRL -- Recvd unrecognized message\n",
         "reloaded_acked"},
        {"type 6", Cat({{0x06}, Be32(1), {0, 0, 1, 0, 1}}),
         "DFOE:CTRL -- Recvd unrecognized message\n", "reloaded_acked"},
        {"short segment",
         {0x05, 0x00, 0x01},
         "DFOE:CTRL -- Recvd unrecognized message\n",
         "reloaded"},
        {"segment index 0xFFFF", OptionsSegment(77, 0xFFFF, true, good),
         "FeaturesControllerClient::ProcessOptions() 2 - Invalid Message\n", "reloaded"},
        {"segment index 64", OptionsSegment(77, 64, true, good),
         "FeaturesControllerClient::ProcessOptions() 2 - Invalid segment id\n", "reloaded"},
        {"header only", Cat({{0x05}, Be32(77), Be32(77), Be16(0), {0x80, 0x00}}),
         "FeaturesControllerClient::ProcessOptions() 2 - Invalid Message\n", "reloaded"},
        {"corrupt compressed payload",
         OptionsSegment(77, 0, true, Cat({Be32(1), Be32(8), Be32(40), Bytes(8, 0x5A)})),
         "FeaturesControllerClient::ProcessOptions() - failed to decompress options\n", "reloaded"},
        {"declared length past the bound",
         OptionsSegment(77, 0, true, Cat({Be32(1), Be32(8), Be32(0x20001), Bytes(8, 0)})),
         "FeaturesControllerClient::ProcessOptions() - failed to decompress options\n", "reloaded"},
        {"too short to assemble", OptionsSegment(77, 0, true, {1, 2, 3, 4, 5, 6}),
         "FeaturesControllerClient::ProcessOptions() - failed to assemble options\n", "reloaded"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(State(), "reloaded_acked") << c.what;
        TraceCapture trace;
        RecordingWritable lines;
        C().Trace().AddMember(2, &lines);
        Hub(c.message);
        C().Trace().RemoveMember(&lines);
        EXPECT_TRUE(lines.Has(c.log) || trace.text().find(c.log) != std::string::npos)
            << c.what << ": " << lines.m_text << trace.text();
        EXPECT_EQ(State(), c.state) << c.what;
        EXPECT_EQ(C().GetOptionsFileVer(), kHubOptions) << c.what;
        EXPECT_STREQ(C().DynamicOptions().FindGroup("VLAN")->GetValue("vid"), "7") << c.what;
        // Back to the final state for the next case.
        Hub(SolicitBytes(1, kHubMap, kHubSeesRemote, kHubOptions));
        Sent();
    }
    // A FeaturesList group that runs past the end: the groups before it stay.
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_options_only = 0\n"));
    TraceCapture trace;
    Hub(Cat({{0x03},
             Be32(3),
             Be16(0),
             Be16(2),
             Be16(1),
             Be16(1),
             Be16(4),
             Be16(4),
             Be16(2),
             Be16(3),
             Be16(1),
             Be16(1)}));
    EXPECT_EQ(
        trace.Count(2, "FeaturesControllerClient::AddPeerFeatures() - wrong message format\n"), 1);
    EXPECT_EQ(C().PeerFeaturesMap().size(), 1u);
    EXPECT_EQ(Stat(Client::kRxFeaturesList), 1u);
    Sent();
}

TEST_F(RemoteTest, DuplicateAndForeignSegments) {
    ASSERT_TRUE(Reload("[DFOE]\n"));
    TraceCapture trace;
    const Bytes two = Testing::EncodedOptions("[A]\nk = 1\n");
    Hub(OptionsSegment(90, 0, false, Bytes(two.begin(), two.begin() + 10)));
    Hub(OptionsSegment(90, 0, false, Bytes(two.begin(), two.begin() + 10)));
    EXPECT_TRUE(
        trace.Has(2, "FeaturesControllerClient::ProcessOptions() 2 - Duplicated segment\n"));
    // A segment whose message id is not its version restarts the assembly
    // under that id; the version taken is still the header's.
    Hub(OptionsSegment(91, 0, true, two, 1234));
    EXPECT_TRUE(trace.Has(2, "FeaturesControllerClient::ProcessOptions() - recvd new option (" +
                                 std::to_string(kOptions0) + ")\n"));
    EXPECT_EQ(C().GetOptionsFileVer(), 91u);
    Sent();
}

TEST_F(RemoteTest, ConsoleTranscripts) {
    ASSERT_TRUE(Reload("[DFOE]\n[ENC]\nenc_key = 00112233445566778899\nmode = 1\n"));
    L().SetHDLCAddress(0x1234);
    const std::string usage = "Usage: stats|params|debug|bounce|status|features|state|options\n";
    EXPECT_EQ(Console({}), usage);
    EXPECT_EQ(Console({"bogus"}), usage);
    EXPECT_EQ(
        Console({"status"}),
        "data_transfer = 0\nrx_enabled = 0\nhdlc = 0x1234\n"
        "target_peer_features_map_ver=" +
            std::to_string(kTarget0) +
            "\n"
            "local_features_map_ver = " +
            std::to_string(kLocal0) +
            "\n"
            "peer_features_map_ver = " +
            std::to_string(kPeer0) +
            "\n"
            "options_file_ver = " +
            std::to_string(kOptions0) +
            "\n"
            "start_state = \"acking\"\ncurrent_state = \"acking\"\nstate machine is running\n");
    // "debug" alone: nothing in the layer, the controller's usage.
    EXPECT_EQ(Console({"debug"}), "Usage: debug [on|off|level]\n");
    EXPECT_EQ(Console({"debug", "on"}), "");
    EXPECT_EQ(Console({"debug", "off"}), "");
    EXPECT_EQ(Console({"params", "show", "dfoe_solicit_interval"}),
              "dfoe_solicit_interval = 5000\n");
    EXPECT_EQ(Console({"options", "bogus"}), "Usage: dynamic|static|all\n");
    // The static link key shows, its value never.
    const std::string options = Console({"options", "static"});
    EXPECT_NE(options.find("enc_key = ********"), std::string::npos) << options;
    EXPECT_EQ(options.find("00112233"), std::string::npos) << options;
    EXPECT_EQ(Console({"options", "all"}).find("00112233"), std::string::npos);
    EXPECT_EQ(Console({"state", "status"}),
              "start_state = \"acking\"\ncurrent_state = \"acking\"\nstate machine is running\n");
    C().AddFeature(1, 1, 1, kFeatureEnabled, Morvane::string("Spoof ver 0"));
    EXPECT_EQ(
        Console({"features", "dump"}),
        "this:    DFOE slave controller\nParent:\nChildren:\nSN:  " + std::to_string(kLocal0 + 1) +
            "\n\n   0  <cat=1  ,mod=1   ,ver=1   >  OFF      Spoof ver 0\n");
    const std::string stats = Console({"stats"});
    EXPECT_EQ(stats.find("push_up = 0\npush_down = 0\n"), 0u) << stats;
}

TEST_F(RemoteTest, TheLayersGatesAndSends) {
    ASSERT_TRUE(Reload("[DFOE]\n"));
    // A six-byte frame with the marker is data.
    MssgBuf* six = Testing::BufferOf(Cat({Testing::UnicastHeader(0x42)}), 128);
    EXPECT_FALSE(L().PushUp(six));
    MssgBuf::Release(six, "test");
    EXPECT_EQ(LayerStat(DfoeLayer::kPushUpRejected), 1u);
    // A DFOE frame is the controller's, counted nowhere in the layer.
    Hub(SolicitBytes(0, 1, 2, 3));
    EXPECT_EQ(LayerStat(DfoeLayer::kPushUpRejected), 1u);
    EXPECT_EQ(Stat(Client::kRxSolicit), 1u);
    Sent();

    // A refused send is released; without headroom it is released as well.
    m_wire.m_refuse = true;
    TraceCapture trace;
    EXPECT_TRUE(L().SendDfoeMssg(Testing::BufferOf({1}, 128)));
    EXPECT_FALSE(L().SendDfoeMssgMulticast(Testing::BufferOf({1}, 128)));
    m_wire.m_refuse = false;
    for (MssgBuf* b : m_wire.m_refused) EXPECT_EQ(b->m_free, 1);
    EXPECT_TRUE(L().SendDfoeMssg(Testing::BufferOf({1}, 2)));
    EXPECT_TRUE(trace.Has(0, "DfoeLayer::SendDfoeMssg() -- Failed to InsertHeader\n"));
    EXPECT_FALSE(L().SendDfoeMssgMulticast(Testing::BufferOf({1}, 2)));
    EXPECT_TRUE(trace.Has(1, "DfoeLayer::SendDfoeMssg() -- Failed to InsertHeader\n"));
    EXPECT_FALSE(L().SendDfoeMssg(nullptr));
    // The multicast header.
    EXPECT_TRUE(L().SendDfoeMssgMulticast(Testing::BufferOf({6, 1}, 128)));
    EXPECT_EQ(m_wire.Last(), (Bytes{0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0x06, 0x01}));
    EXPECT_EQ(m_wire.m_taken.back()->m_flags & 0x20000000u, 0u);
    m_wire.Clear();

    RecordingWritable trace_lines;
    L().Trace().AddMember(3, &trace_lines);
    L().SetHDLCAddress(0x10042);
    EXPECT_EQ(trace_lines.Take(), "DFOE: -- SetHDLCAddress(), from 0x42, to 0x10042\n");
    EXPECT_EQ(L().GetHDLCAddress(), 0x42);
}

// The process-wide controller outlives each remote's layer and the timers the
// layer gave it.
TEST(RemoteLayerLifetime, ALayerGoneLeavesTheControllerNoTimerInItsManager) {
    Client& client = Client::Instance();
    {
        auto timers = std::make_unique<Timer::Group>("dfoe-test", 0);
        DfoeLayer layer(false, 0);
        layer.SetTimerManager(timers.get());
        Options options;
        ASSERT_TRUE(options.Parse("[DFOE]\n", false));
        ASSERT_TRUE(layer.Reload(&options));
        client.OnRemoteAcquired();
        ASSERT_TRUE(client.StateMachine().IsActive());
        // The layer goes, then its manager.
    }
    // A new layer's controller leaves the old manager's queue: nothing of it
    // may be read.
    DfoeLayer next(false, 0);
    EXPECT_FALSE(client.StateMachine().IsActive());
    client.StateMachine().Stop();
}

}  // namespace
}  // namespace Morvane
