#include "pwe/spwp.h"

#include <gtest/gtest.h>

#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/pwe/pwe_messages.h"
#include "net/l2/pweth_layer.h"
#include "pwe/pseudowire.h"
#include "pwe/rohc/rohc_stream.h"
#include "pwe/spwp_header.h"
#include "pwe/testing/spwp_bytes.h"
#include "pwe/testing/spwp_pair.h"

namespace Morvane {
namespace {

using Testing::Bytes;
using Testing::Cat;
using Testing::Frame;
using Testing::Ipv4Packet;
using Testing::kMacA;
using Testing::kMacB;
using Testing::RecordingProtocol;
using Testing::RecordingWritable;
using Testing::SatEnd;
using Testing::SpwpPair;
using Testing::TestTimerManager;
using Testing::TraceCapture;

MssgBuf* BufferOf(const Bytes& bytes, uint32_t svn = 0) {
    MssgBuf* buffer = Testing::BufferOf(bytes, 64);
    if (buffer != nullptr) buffer->m_vlan_word = svn;
    return buffer;
}

// One layer over a satellite end and under a recording upper layer.
class LayerTest : public ::testing::Test {
  protected:
    LayerTest() { m_outstanding = Testing::Outstanding(); }
    void Build(bool initiator, bool vlan_definitions = false) {
        layer = std::make_unique<SPWP>(initiator, vlan_definitions, &loop, 0);
        layer->SetLower(&sat);
        layer->SetUpper(&lan);
        layer->Timer::Group::SetManager(&timers);
        layer->DebugChannel().AddMember(9, &log);
    }
    void TearDown() override {
        layer.reset();
        sat.Clear();
        lan.Clear();
        EXPECT_EQ(Testing::Outstanding(), m_outstanding);
    }
    bool Reload(const char* text) {
        auto options = Testing::OptionsOf(text);
        return options && layer->Reload(options.get());
    }
    // Id and SVN of every pseudowire, as "id:svn" joined by blanks.
    std::string Table() {
        std::string text;
        for (int id = 0; id < kSpwpTableSize; ++id) {
            if (PseudoWire* pw = layer->Pw(id)) {
                if (!text.empty()) text += ' ';
                text += std::to_string(id) + ':' + std::to_string(pw->Svn());
            }
        }
        return text;
    }
    std::string Console(std::initializer_list<const char*> words) {
        std::vector<const char*> argv = {"spwp"};
        argv.insert(argv.end(), words.begin(), words.end());
        RecordingWritable out;
        SPWP::Command(layer.get(), &out, static_cast<int>(argv.size()), argv.data());
        return out.m_text;
    }
    bool Feed(const Bytes& bytes) {
        MssgBuf* buffer = BufferOf(bytes);
        const bool taken = layer->PushUp(buffer);
        if (!taken) MssgBuf::Release(buffer, "test");
        return taken;
    }
    void EstablishAll() {
        layer->SetLinkState(true);
        for (int id = 1; id < kSpwpTableSize; ++id)
            if (PseudoWire* pw = layer->Pw(id))
                pw->ChangeState(PwStateEstablished::Instance(), "t");
        sat.Clear();
    }

    EventLoop loop;
    TestTimerManager timers;
    SatEnd sat{"sat"};
    RecordingProtocol lan{"lan", RecordingProtocol::kUp};
    RecordingWritable log;
    std::unique_ptr<SPWP> layer;
    uint32_t m_outstanding = 0;
};

TEST_F(LayerTest, ReloadBuildsThePseudowiresOfTheSvnGroups) {
    Build(true);
    TraceCapture traces;
    ASSERT_TRUE(
        Reload("[SVN_10]\n"
               "[SVN_10_20]\nce_tag_transparency=1\n"
               "[svn_30_40]\nce_tag_transparency=2\n"
               "[SVN_50]\nenabled=0\n"
               "[SVN_60]\nenabled=1\nlocal_id=5_7\nce_tag_transparency=1\n"
               "[SVN_x]\n"));
    EXPECT_EQ(Table(), "0:4294967295 1:10 2:655380 3:1966120 4:60");
    EXPECT_EQ(layer->Pw(2)->CeTagTransparency(), 0) << "1 on a two-part SVN is switched off";
    EXPECT_EQ(layer->Pw(3)->CeTagTransparency(), 1) << "2 stays on";
    EXPECT_EQ(layer->Pw(4)->CeTagTransparency(), 1);
    EXPECT_EQ(layer->FindPwIdBySvn(50), -1);
    bool found = false;
    EXPECT_EQ(layer->VlanToSvn(0x50007, &found), 60u);
    EXPECT_TRUE(found);
    EXPECT_EQ(layer->SvnToVlan(60), 0x50007u);
    EXPECT_EQ(layer->VlanToSvn(99, &found), 99u);
    EXPECT_FALSE(found);
    EXPECT_EQ(layer->SvnToVlan(10), 10u);
    const std::string all = traces.text();
    EXPECT_NE(all.find("WARNING: Ignoring CE Tag Transparency enabled on SVN_10_20, since the SVN "
                       "is a Q-in-Q SVN with SP/CE Tags\n"),
              std::string::npos);
    EXPECT_NE(all.find("SVN_50 [svn=50] is administratively down\n"), std::string::npos);
    EXPECT_NE(all.find("SVN_60 [id=4] [svn=60] [local=327687]: success\n"), std::string::npos);
    EXPECT_NE(all.find("Error parsing SVN"), std::string::npos);
    EXPECT_NE(layer->TestBufferForTest(), nullptr);
    EXPECT_EQ(Console({"svn_map"}),
              "[SVN] -> [PW_ID]\n[ 10 ] -> [ 1 ]\n[ 60 ] -> [ 4 ]\n[ 655380 ] -> [ 2 ]\n"
              "[ 1966120 ] -> [ 3 ]\n"
              "\n[Local SVN] -> [SVN]\n[ 10 ] -> [ 10 ]\n[ 327687 ] -> [ 60 ]\n"
              "[ 655380 ] -> [ 655380 ]\n[ 1966120 ] -> [ 1966120 ]\n");
}

TEST_F(LayerTest, EveryReloadRemakesTheSvnPseudowiresAndDropsTheGroupsThatWent) {
    Build(true);
    const char* text = "[SVN_10]\n[SVN_20]\n";
    ASSERT_TRUE(Reload(text));
    layer->SetLinkState(true);
    loop.RunPass();
    PseudoWire* before = layer->Pw(1);
    ASSERT_EQ(std::string(before->State()->Name()), "Requested");
    sat.Clear();
    ASSERT_TRUE(Reload(text));
    EXPECT_EQ(Table(), "0:4294967295 1:10 2:20");
    EXPECT_EQ(std::string(layer->Pw(1)->State()->Name()), "Idle") << "signalling restarts";
    EXPECT_EQ(layer->FindPwIdBySvn(10), 1);
    // A group that is disabled or gone takes its pseudowire and registry entry along.
    ASSERT_TRUE(Reload("[SVN_20]\nenabled=no\n"));
    EXPECT_EQ(Table(), "0:4294967295");
    EXPECT_TRUE(layer->Registry().empty());
    EXPECT_TRUE(layer->SvnToVlanMap().empty());
}

TEST_F(LayerTest, ReloadReadsTheParametersAndTellsTheMtuListener) {
    Build(true);
    std::vector<uint16_t> mtus;
    struct Sink {
        std::vector<uint16_t>* mtus;
        void Take(uint16_t mtu) { mtus->push_back(mtu); }
    } sink{&mtus};
    layer->SetMtuListener(new MemberCallback1<Sink, uint16_t>(&sink, &Sink::Take));
    ASSERT_TRUE(Reload(""));
    ASSERT_TRUE(Reload("[SPWP]\nmtu=1400\npw_reply_timeout_sec=700\ncompression=0\n"));
    ASSERT_TRUE(Reload("[SPWP]\nmtu=70000\n"));
    EXPECT_EQ(mtus, (std::vector<uint16_t>{1540, 1400, 70000 & 0xFFFF}));
    EXPECT_EQ(layer->Params().GetInt(SPWP::kPwReplyTimeoutSec), 2000) << "back to the default";
    EXPECT_EQ(Console({"params", "show", "compression"}), "compression = 1\n");
}

TEST_F(LayerTest, ResponderPreCreatesPseudowiresOneToFourteen) {
    Build(false);
    ASSERT_TRUE(Reload("[SVN_10]\n"));
    for (int id = 0; id < kSpwpTableSize; ++id) {
        ASSERT_NE(layer->Pw(id), nullptr) << id;
        EXPECT_EQ(layer->Pw(id)->Svn(), kSpwpManagementSvn);
    }
    EXPECT_TRUE(layer->Registry().empty());
    EXPECT_EQ(Console({"pw"}), "Available PseudoWires\n[0]: MGMT, Idle \n");
}

TEST_F(LayerTest, ResponderReloadLoadsEveryPseudowiresHeaderCompressor) {
    Build(false);
    ASSERT_TRUE(Reload("[SVN_10]\n"));
    EXPECT_FALSE(layer->Pw(0)->Context().m_rohc.loaded()) << "the management pseudowire has none";
    for (int id = 1; id < kSpwpTableSize; ++id) {
        const PwContext::RohcEngines& engines = layer->Pw(id)->Context().m_rohc;
        ASSERT_TRUE(engines.loaded()) << id;
        EXPECT_EQ(engines.channel, layer->RohcChannel());
        EXPECT_NE(engines.compressor->root, nullptr);
    }
    // A second reload keeps the pseudowires and builds each a new tree.
    ASSERT_TRUE(Reload("[SPWP]\nrohc_profiles_l2 = 2\n"));
    for (int id = 1; id < kSpwpTableSize; ++id) {
        const PwContext::RohcEngines& engines = layer->Pw(id)->Context().m_rohc;
        EXPECT_EQ(engines.compressor->root, engines.rohc_root);
        EXPECT_EQ(std::string(engines.rohc_root->name()), "Ethernet");
    }
}

TEST_F(LayerTest, VlanDefinitionsAddTheManagementSvnAndSevenSat0Groups) {
    Build(true, true);
    TraceCapture traces;
    ASSERT_TRUE(
        Reload("[SAT0_1]\n[SAT0_2]\n[SAT0_4095]\n[SAT0_x]\n[SAT0_3]\n[SAT0_4]\n[SAT0_5]\n"
               "[SAT0_6]\n[SAT0_7]\n[SAT0_8]\n[SAT0_9]\n"));
    EXPECT_EQ(Table(), "0:4294967295 1:1 2:2 3:3 4:4 5:5 6:6 7:7 8:8");
    EXPECT_NE(traces.text().find("Bad VLAN definition: 'SAT0_4095'\n"), std::string::npos);
    EXPECT_TRUE(log.Has("Skipping native SVN"));
    // SVN 1 is kept, not made again, at the next reload.
    PseudoWire* mgmt = layer->Pw(1);
    ASSERT_TRUE(Reload("[SAT0_2]\n[SAT0_x]\n"));
    EXPECT_EQ(layer->Pw(1), mgmt);
    EXPECT_EQ(Table(), "0:4294967295 1:1 2:2");
    EXPECT_NE(traces.text().find("Unrecognized VLAN definition: 'SAT0_x'\n"), std::string::npos);
}

TEST_F(LayerTest, DefinitionsBeyondFourteenPseudowiresAreIgnored) {
    Build(true);
    std::string text;
    for (int svn = 100; svn < 116; ++svn) text += "[SVN_" + std::to_string(svn) + "]\n";
    TraceCapture traces;
    ASSERT_TRUE(Reload(text.c_str()));
    EXPECT_EQ(layer->Registry().size(), 14u);
    EXPECT_NE(traces.text().find("No PW available; Ignoring SVN definition 'SVN_114'\n"),
              std::string::npos);
    EXPECT_NE(traces.text().find("No PW available; Ignoring SVN definition 'SVN_115'\n"),
              std::string::npos);
}

TEST_F(LayerTest, GoingDownFindsThePseudowireOfTheSvnOrOfItsOuterTag) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\n[SVN_20]\n"));
    EstablishAll();
    const Bytes frame = Frame(Testing::kBroadcast, kMacA, 0x0806, Bytes(28, 1));
    struct Case {
        const char* name;
        uint32_t svn;
        uint8_t header;  // 0: dropped
    };
    const Case cases[] = {
        {"one-part", 20, 0xC2},
        {"two-part, outer registered", 10 << 16 | 7, 0xC1},
        {"unknown", 30, 0},
        {"two-part, outer unknown", 30 << 16 | 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t failed = layer->Stats().GetUInt(SPWP::kNumPushDownFailed);
        EXPECT_TRUE(layer->PushDown(BufferOf(frame, c.svn)));
        if (c.header != 0) {
            ASSERT_EQ(sat.Count(), 1u);
            EXPECT_EQ(sat.Packets()[0], Cat({{c.header, 0x00}, frame}));
        } else {
            EXPECT_EQ(sat.Count(), 0u);
            EXPECT_EQ(layer->Stats().GetUInt(SPWP::kNumPushDownFailed), failed + 1);
        }
        sat.Clear();
    }
    EXPECT_TRUE(log.Has("SPWP::PushDown -- No PW established for SVN 30\n"));
    EXPECT_EQ(layer->Stats().GetUInt(SPWP::kNumPushDown), 2u);
}

TEST_F(LayerTest, RoomCheckAsksBelowWithTheTestBufferAndRefusalLeavesTheFrame) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\n"));
    EstablishAll();
    sat.m_room = false;
    MssgBuf* buffer = BufferOf(Frame(kMacB, kMacA, 0x0806, Bytes(28, 0)), 10);
    EXPECT_FALSE(layer->PushDown(buffer));
    EXPECT_EQ(layer->Stats().GetUInt(SPWP::kCantPushDown), 1u);
    EXPECT_EQ(buffer->m_length, 42u) << "the growth for the check is undone";
    MssgBuf::Release(buffer, "test");

    // The lower layer is asked about the test buffer, with the frame's length and words.
    struct Spy : Protocol {
        Spy() : Protocol(Morvane::string("spy")) {}
        bool CanPushDown(MssgBuf* buffer) override {
            asked = buffer;
            length = buffer->m_length;
            svn = buffer->m_vlan_word;
            return true;
        }
        MssgBuf* asked = nullptr;
        uint32_t length = 0;
        uint32_t svn = 0;
    } spy;
    layer->SetLower(&spy);
    MssgBuf* probe = BufferOf(Bytes(100, 0), 77);
    EXPECT_TRUE(layer->CanPushDown(probe));
    EXPECT_EQ(spy.asked, layer->TestBufferForTest());
    EXPECT_EQ(spy.length, 100u);
    EXPECT_EQ(spy.svn, 77u);
    Console({"off"});
    EXPECT_TRUE(layer->CanPushDown(probe));
    EXPECT_EQ(spy.asked, probe) << "a disabled layer asks about the buffer itself";
    layer->SetLower(nullptr);
    EXPECT_FALSE(layer->CanPushDown(probe));
    MssgBuf::Release(probe, "test");
    layer->SetLower(&sat);
}

TEST_F(LayerTest, ReceivedPacketsAreCheckedCountedAndReleased) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\n"));
    TraceCapture traces;
    PseudoWire& pw1 = *layer->Pw(1);
    struct Case {
        const char* name;
        Bytes packet;
        bool taken;
        int stat;
    };
    const Case cases[] = {
        {"PW id 15", {0xFF, 0x00, 0x00}, false, SPWP::kNumPushUpFailed},
        {"empty slot", {0xF5, 0x00}, false, SPWP::kNumPushUpFailed},
        {"empty packet", {}, false, SPWP::kNumPushUpFailed},
        {"version 0 control",
         {0x31, 0x00, 0x00, 0x00, 0x05, 0xAD, 0x01, 0x03},
         true,
         SPWP::kNumOther},
        {"one byte", {0xF1}, true, SPWP::kNumOther},
        {"unknown control type", {0xF1, 0x00, 0x00, 0x00, 0x07, 0xD0}, true, SPWP::kNumOther},
        {"control body cut before its type", {0xF1, 0x00, 0x00, 0x00, 0x05}, true, SPWP::kNumOther},
        {"format 0 before established", Cat({{0xC1, 0x00}, Bytes(14, 0)}), true, SPWP::kNumOther},
        {"signaled cut before its SVN", {0xE1, 0x00, 0x00, 0x0A}, true, SPWP::kNumOther},
        {"signaled while idle", Cat({{0xE1, 0x00}, Testing::Be32(99), Bytes(14, 3)}), true,
         SPWP::kNumPushUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = layer->Stats().GetUInt(c.stat);
        EXPECT_EQ(Feed(c.packet), c.taken);
        EXPECT_EQ(layer->Stats().GetUInt(c.stat), before + 1);
    }
    EXPECT_EQ(pw1.Counters().GetUInt(PseudoWire::kNumRxInvalidVersion), 1u);
    EXPECT_EQ(pw1.Counters().GetUInt(PseudoWire::kNumRxUnknownControl), 2u);
    EXPECT_EQ(pw1.Counters().GetUInt(PseudoWire::kNumRxSignaledData), 2u);
    EXPECT_TRUE(log.Has("SPWP::PushUp - Unknown PW ID 15 in PW header\n"));
    EXPECT_TRUE(log.Has("PW_1(Idle) received data with invalid version field (0)\n"));
    EXPECT_TRUE(log.Has("PW_1(Idle) - Received unknown control msg type 2000\n"));
    EXPECT_TRUE(log.Has("PW_1(Idle) received unexpected format 0 data\n"));
    EXPECT_EQ(
        traces.texts(-1),
        (std::vector<std::string>{"PW_1(Idle) Dropping the corrupted packet on terminal 0.0\n"}));
    ASSERT_EQ(lan.m_taken.size(), 1u);
    EXPECT_EQ(lan.Packets()[0], Bytes(14, 3));
    EXPECT_EQ(lan.m_taken[0]->m_vlan_word, 99u);
}

TEST_F(LayerTest, EstablishedCarriesFormat0AndSignaledDataOfKnownSvns) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\n"));
    EstablishAll();
    const Bytes frame = Frame(kMacB, kMacA, 0x0806, Bytes(28, 2));
    EXPECT_TRUE(Feed(Cat({{0xC1, 0x06}, frame})));
    EXPECT_TRUE(Feed(Cat({{0xE1, 0x01}, Testing::Be32(10 << 16 | 9), frame})));
    // An unknown SVN is refused: the layer takes the packet and releases it.
    EXPECT_TRUE(Feed(Cat({{0xE1, 0x00}, Testing::Be32(11), frame})));
    ASSERT_EQ(lan.m_taken.size(), 2u);
    EXPECT_EQ(lan.Packets(), (std::vector<Bytes>{frame, frame}));
    EXPECT_EQ(lan.m_taken[0]->m_vlan_word, 10u);
    EXPECT_EQ(lan.m_taken[0]->m_priority, 6u);
    EXPECT_EQ(lan.m_taken[1]->m_vlan_word, uint32_t{10 << 16 | 9});
    EXPECT_TRUE(log.Has("[HandleSignaledMsg] PW_1 unknown svn 11 on incoming signaled data\n"));
    EXPECT_EQ(layer->Stats().GetUInt(SPWP::kNumOther), 1u);
}

TEST_F(LayerTest, ControlSendingMarksAndFramesTheMessage) {
    Build(true);
    ASSERT_TRUE(Reload(""));
    EXPECT_TRUE(layer->RequestFIB());
    ASSERT_EQ(sat.Count(), 1u);
    EXPECT_EQ(sat.Packets()[0], Testing::L2RequestBytes());
    EXPECT_EQ(sat.m_held[0]->m_flags & 0x801u, 0x800u);
    EXPECT_EQ(std::string(sat.m_held[0]->m_owner), "RequestFIB");
    EXPECT_EQ(layer->Stats().GetUInt(SPWP::kNumFibRqst), 1u);
    sat.Clear();
    // The bridge's table goes the same way, whatever the buffer's priority.
    MssgBuf* table = BufferOf({0x00, 0x00, 0x05, 0xC9, 0x00, 0x00});
    table->m_priority = 7;
    table->m_flags = 1;
    layer->SendControlMessage(table);
    EXPECT_EQ(sat.Packets()[0], (Bytes{0xF0, 0x00, 0x00, 0x00, 0x05, 0xC9, 0x00, 0x00}));
    sat.Clear();
    // A refusal below releases the buffer (the fixture checks that nothing leaks).
    sat.m_refuse = true;
    EXPECT_FALSE(layer->SendControl(BufferOf({0x00, 0x00, 0x05, 0xC8, 0x00, 0x00})));
    layer->Pw(0)->SendPwTerminate(3, 0);
    EXPECT_TRUE(layer->RequestFIB());
}

TEST_F(LayerTest, HeaderWriterPlacesEachFieldInItsBits) {
    struct Case {
        uint8_t type;
        int pw_id;
        uint8_t flags;
        uint32_t priority;
        Bytes header;
    };
    const Case cases[] = {
        {kSpwpFormat0Data, 1, 0, 0, {0xC1, 0x00}},
        {kSpwpConnectionData, 14, 0, 5, {0xDE, 0x05}},
        {kSpwpConnectionData, 2, 0x1F, 7, {0xD2, 0xFF}},
        {kSpwpConnectionData, 2, 0x01, 0x0B, {0xD2, 0x0B}},
        {kSpwpSignaledData, 3, 0, 1, {0xE3, 0x01}},
        {kSpwpControl, 0, 0, 0, {0xF0, 0x00}},
    };
    for (const Case& c : cases) {
        MssgBuf* buffer = BufferOf({0xAB});
        buffer->m_priority = c.priority;
        ASSERT_TRUE(WriteSpwpHeader(buffer, c.type, c.pw_id, c.flags));
        EXPECT_EQ(Testing::DataOf(buffer), Cat({c.header, {0xAB}}));
        MssgBuf::Release(buffer, "test");
    }
    MssgBuf* full = Testing::BufferOf({0x01}, 1);
    EXPECT_FALSE(WriteSpwpHeader(full, kSpwpControl, 0, 0));
    EXPECT_EQ(Testing::DataOf(full), Bytes{0x01});
    MssgBuf::Release(full, "test");
}

TEST_F(LayerTest, FibRequestFromThePeerReachesTheListenerOfAnInitiatorOnly) {
    int calls = 0;
    struct Sink {
        int* calls;
        void Take(bool send) { *calls += send ? 1 : 100; }
    } sink{&calls};
    Build(true);
    ASSERT_TRUE(Reload(""));
    Feed(Testing::L2RequestBytes());
    EXPECT_EQ(layer->Pw(0)->Counters().GetUInt(PseudoWire::kNumFibRqstRecvd), 1u);
    layer->SetFibListener(new MemberCallback1<Sink, bool>(&sink, &Sink::Take));
    Feed(Testing::L2RequestBytes());
    EXPECT_EQ(calls, 1);
    Build(false);
    ASSERT_TRUE(Reload(""));
    layer->SetFibListener(new MemberCallback1<Sink, bool>(&sink, &Sink::Take));
    Feed(Testing::L2RequestBytes());
    EXPECT_EQ(calls, 1);
}

TEST_F(LayerTest, PeersMacTableBecomesArpRequestsThatTheBridgeLearns) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\nlocal_id=3\n"));
    PWETH::Layer bridge(layer.get());
    bridge.Params().SetInt(PWETH::Layer::kMacStoreSatSide, 1);
    RecordingProtocol below_bridge("bridge out", RecordingProtocol::kDown);
    bridge.SetLower(&below_bridge);
    layer->SetUpper(&bridge);
    // Two entries: SVN 10 with 00:11:22:33:44:55, SVN 10<<16|4 with 00:66:77:88:99:aa.
    const Bytes table = Cat({{0xF0, 0x00, 0x00, 0x00, 0x05, 0xC9, 0x02, 0x00},
                             Testing::Be32(10),
                             kMacA,
                             Testing::Be32(10 << 16 | 4),
                             kMacB});
    Feed(table);
    EXPECT_EQ(layer->Stats().GetUInt(SPWP::kNumFakeArps), 2u);
    EXPECT_EQ(layer->Pw(0)->Counters().GetUInt(PseudoWire::kNumMacTableRecvd), 1u);
    EXPECT_NE(bridge.Llib().Find(3, kMacA.data()), nullptr);
    EXPECT_EQ(bridge.Stats().GetUInt(PWETH::Layer::kFramesRxSat), 2u);
    ASSERT_EQ(below_bridge.m_taken.size(), 2u);
    // The first as the bridge passed it on: broadcast, the station's MAC, ARP request.
    const Bytes arp = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01, 0x00, 0x11,
                       0x22, 0x33, 0x44, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes got = below_bridge.Packets()[0];
    ASSERT_GE(got.size(), 42u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 12), Cat({Testing::kBroadcast, kMacA}));
    EXPECT_EQ(Bytes(got.end() - 30, got.end()), Cat({{0x08, 0x06}, arp}));
    below_bridge.Clear();
    layer->SetUpper(&lan);
}

TEST_F(LayerTest, MacTableFramesWrittenByHand) {
    Build(true);
    ASSERT_TRUE(Reload(""));
    const Bytes table =
        Cat({{0xF0, 0x00, 0x00, 0x00, 0x05, 0xC9, 0x01, 0x07}, Testing::Be32(10), kMacB});
    Feed(table);
    ASSERT_EQ(lan.m_taken.size(), 1u);
    EXPECT_EQ(lan.Packets()[0],
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x66, 0x77, 0x88, 0x99,
                     0xAA, 0x08, 0x06, 0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,
                     0x00, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(lan.m_taken[0]->m_vlan_word, 10u);
    EXPECT_EQ(lan.m_taken[0]->m_flags & 0x801u, 0x801u);
    EXPECT_TRUE(log.Has("Message decode: type:1481 version:0 #entries:1 ret_code:7\n"));
    EXPECT_TRUE(log.Has("Must add SVN: 10 Mac:00:66:77:88:99:AA\n"));
    // Without an upper layer the frames go back to the pool.
    layer->SetUpper(nullptr);
    TraceCapture traces;
    Feed(table);
    EXPECT_EQ(traces.texts(-1), (std::vector<std::string>{"PushUpFakeArp failed\n"}));
    layer->SetUpper(&lan);
}

TEST_F(LayerTest, CeTagOfAOnePartSvnWordIsTakenOutOfTheFrameGoingUp) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\nce_tag_transparency=1\n"));
    EstablishAll();
    const Bytes untagged = Frame(kMacB, kMacA, 0x0800, Ipv4Packet());
    const Bytes tagged = Cat({kMacB, kMacA, {0x81, 0x00, 0x00, 0x2A, 0x08, 0x00}, Ipv4Packet()});
    Feed(Cat({{0xC1, 0x00}, tagged}));
    Feed(Cat({{0xC1, 0x00}, untagged}));
    ASSERT_EQ(lan.m_taken.size(), 2u);
    EXPECT_EQ(lan.Packets(), (std::vector<Bytes>{untagged, untagged}));
    EXPECT_EQ(lan.m_taken[0]->m_vlan_word, uint32_t{10 << 16 | 42});
    EXPECT_EQ(lan.m_taken[1]->m_vlan_word, 10u);
    EXPECT_TRUE(log.Has("SPWP PushUp: WARNING: expect CE tag in payload 10\n"));
}

TEST_F(LayerTest, ReverseFlagsLoopOneFrameBackOnce) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\n"));
    EstablishAll();
    Console({"pw", "1", "reverse", "ob"});
    const Bytes frame = Frame(Testing::kBroadcast, kMacA, 0x0806, Bytes(28, 0));
    EXPECT_TRUE(layer->PushDown(BufferOf(frame, 10)));
    EXPECT_TRUE(layer->PushDown(BufferOf(frame, 10)));
    EXPECT_EQ(sat.Count(), 2u);
    EXPECT_EQ(lan.Packets(), (std::vector<Bytes>{frame})) << "one copy, up as if received";
    sat.Clear();
    lan.Clear();
    Console({"pw", "1", "reverse", "ib"});
    Feed(Cat({{0xC1, 0x00}, frame}));
    Feed(Cat({{0xC1, 0x00}, frame}));
    EXPECT_EQ(lan.m_taken.size(), 2u);
    EXPECT_EQ(sat.Packets(), (std::vector<Bytes>{Cat({{0xC1, 0x00}, frame})}));
}

TEST_F(LayerTest, HeaderCompressionReadsTheOptionsAsTheyAreNow) {
    Build(true);
    const l2_rohc::point_to_point_channel_t* channel = layer->RohcChannel();
    EXPECT_EQ(channel->spwp, layer.get());
    const int32_t defaults[] = {4, 5000, 5000, 5000, 10, 3, 2, 1, 1, 0};
    for (int i = 0; i < l2_rohc::kRohcOptionCount; ++i) {
        EXPECT_EQ(channel->option(static_cast<l2_rohc::RohcOption>(i)), defaults[i]) << i;
    }
    Console({"params", "set", "rohc_compressor_t1", "7"});
    Console({"params", "set", "rohc_allow_payload_compression", "1"});
    EXPECT_EQ(channel->rohc_compressor_t1(), 7);
    EXPECT_EQ(channel->rohc_allow_payload_compression(), 1);
    EXPECT_EQ(channel->rohc_compressor_n(), 4);
}

TEST_F(LayerTest, RohcStreamWordsReachTheDebugStream) {
    Build(true);
    EXPECT_EQ(Console({"rohc_stream"}), "Usage: debug on|off\n");
    EXPECT_EQ(Console({"rohc_stream", "debug", "on"}),
              "Enabling rohc stream debug output (DebugLevel:9)\n");
    EXPECT_TRUE(rohc::debug_enabled());
    EXPECT_EQ(Console({"rohc_stream", "debug", "off"}), "Disabling rohc stream debug output\n");
    EXPECT_FALSE(rohc::debug_enabled());
}

TEST_F(LayerTest, ConsoleTranscript) {
    Build(true);
    ASSERT_TRUE(Reload("[SVN_10]\n[SVN_20]\nce_tag_transparency=1\n"));
    layer->SetLinkState(true);
    layer->Pw(2)->ChangeState(PwStateEstablished::Instance(), "test");
    sat.Clear();
    EXPECT_EQ(Console({"pw", "list"}),
              "Available PseudoWires\n"
              "[0]: MGMT, Established [0 connections]\n"
              "[1]: SVN=10, Ready \n"
              "[2]: SVN=20, Established [0 connections] CTT=1\n");
    EXPECT_EQ(Console({"svn"}), Console({"pw"}));
    EXPECT_EQ(Console({"pw", "15"}), "Invalid PW 15\n");
    EXPECT_EQ(Console({"pw", "3"}), "PW 3 not found\n");
    EXPECT_EQ(Console({"pw", "x"}),
              "Usage: pw <list|#> | svn <list|#> | svn_map | stats | params | debug "
              "<on|off|level> | on | off | rohc_stream\n");
    EXPECT_EQ(Console({"svn", "20"}), "Available Connections\n");
    EXPECT_EQ(Console({"svn", "30"}), "SVN 30 not found\n");
    EXPECT_EQ(Console({"debug"}), Console({"bogus"}));
    EXPECT_EQ(Console({"debug", "5"}), "Enabling SPWP debug output (DebugLevel:5)\n");
    EXPECT_EQ(Console({"debug", "off"}), "Quenching SPWP debug output\n");
    // Two frames down, one whole (+2) and one dropped: avg_bytes_saved = -2 / 1.
    const Bytes frame = Frame(Testing::kBroadcast, kMacA, 0x0806, Bytes(28, 0));
    EXPECT_TRUE(layer->PushDown(BufferOf(frame, 10)));
    layer->Pw(2)->ChangeState(PwStateEstablished::Instance(), "again");
    EXPECT_TRUE(layer->PushDown(BufferOf(frame, 20)));
    EXPECT_EQ(Console({"stats", "show"}),
              "num_push_down = 0\nnum_push_up = 0\nnum_other = 0\nnum_push_down_failed = 2\n"
              "num_push_up_failed = 0\ncant_push_down = 0\nbytes_saved = 0\n"
              "avg_bytes_saved = 0.000000\nnum_fake_arps = 0\nnum_fib_rqst = 0\n");
    layer->Pw(1)->ChangeState(PwStateEstablished::Instance(), "test");
    EXPECT_TRUE(layer->PushDown(BufferOf(frame, 10)));
    EXPECT_EQ(Console({"stats", "show", "avg_bytes_saved"}), "avg_bytes_saved = -2.000000\n");
    EXPECT_EQ(Console({"stats", "show", "bytes_saved"}), "bytes_saved = -2\n");
    sat.Clear();
}

}  // namespace
}  // namespace Morvane
