/*
 * Exercises the rx-only exchange from both ends. RxOnlyTest feeds hand-built frames to a receiver
 * whose handler is a real MulticastFP over simulated nodes, and reads the outcome from the
 * recorded filter calls, the counters and the trace. RxOnlySenderTest adds the hub's sender in a
 * DfoeLayer, driven by a manual clock and a test timer manager, and gives one of its frames to the
 * same receiver. Both fixtures end by comparing the number of outstanding buffers with the number
 * at the start, so a buffer left unreleased fails the test.
 */
#include "link/dfoe_rx_only.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "drivers/fastpath/multicast_fp.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "link/dfoe_layer.h"
#include "link/features_controller_rx_only.h"
#include "link/testing/dfoe_support.h"
#include "platform/sim/sim_fpga_fastpath.h"

namespace Morvane {
namespace {

using Testing::Be32;
using Testing::Bytes;
using Testing::Cat;
using Testing::RecordingProtocol;
using Testing::RecordingWritable;
using Testing::TraceCapture;

// The four bytes all differ, so a wrong byte order would show as a foreign id. In decimal it is
// 168496141, the form the trace lines use.
constexpr uint32_t kDid = 0x0A0B0C0Du;
// These are the six bytes the receiver strips as the link header before it looks at the message.
const Bytes kMulticastHeader = {0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00};

// The fast path's filter programming as "base bitmap" lines.
class Hardware : public MulticastFpHardware {
  public:
    // Both values are written in decimal, so a base sent as 0x0064 is recorded as "100".
    bool SetMcastCtrl(bool, uint32_t base, uint32_t bitmap, bool) override {
        m_ctrl.push_back(std::to_string(base) + " " + std::to_string(bitmap));
        return true;
    }
    bool SetMcastCtrlQueue(bool, bool) override { return true; }
    uint32_t GetMcastTotalCnt(bool) override { return 0; }
    uint32_t GetMcastRmtCnt(bool) override { return 0; }
    uint32_t ResetMcastTotalCnt(bool) override { return 0; }
    uint32_t ResetMcastRmtCnt(bool) override { return 0; }
    void SetMcFpEncryption(bool, bool) override {}
    uint32_t GetProductMode() override { return 1; }
    int GetBoardFamily() override { return 6; }
    bool IsDemod2Active() override { return false; }
    std::vector<std::string> m_ctrl;
};

// Answers for whatever name is asked, with index 7 and the address bytes 0 to 5, so the fast path
// finds its LAN interface without a real one.
class Lookup : public LanInterfaceLookup {
  public:
    bool Find(const char*, uint32_t* index, uint8_t mac[6]) override {
        *index = 7;
        for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(i);
        return true;
    }
};

struct Holder : MulticastFpKeyHolder {
    void SetMulticastFpKey(MulticastFpEncryption*, MulticastFpToTransecCtrlTx*) override {}
};

class RxOnlyTest : public ::testing::Test {
  protected:
    // The buffer count is taken before the fast path is built, as the baseline for TearDown. The
    // zero bitmap leaves the path closed, which the assertion confirms, and clearing m_ctrl drops
    // what Reload may have recorded, so later lines come from received messages.
    void SetUp() override {
        SetFipsMode(false);
        m_outstanding = Testing::Outstanding();
        m_module.AddNode("/dev/mcast-fp-rx", std::make_unique<Sim::FpgaFastPathNode>());
        m_fp = std::make_unique<MulticastFP>(&m_holder, false, &m_hardware, nullptr, &m_nodes,
                                             &m_lookup);
        Options options;
        ASSERT_TRUE(options.Parse(
            "[ETH0]\ninterface = ixp0\n[VLAN]\nmode = 1\nvid = 4000\n[FASTPATH]\nbitmap = 0\n",
            false));
        m_fp->Reload(&options);
        ASSERT_FALSE(m_fp->IsOpen());
        m_hardware.m_ctrl.clear();
        m_receiver.SetHandler(m_fp.get());
    }
    // The fast path is destroyed before the module whose nodes it uses is reset, and the buffer
    // count is compared last, when both are done.
    void TearDown() override {
        m_fp.reset();
        m_module.Reset();
        SetFipsMode(false);
        EXPECT_EQ(Testing::Outstanding(), m_outstanding);
    }
    // A frame in the multicast header, through the receiver.
    void Receive(const Bytes& message) {
        EXPECT_TRUE(m_receiver.ProcessRxOnlyMessage(
            Testing::BufferOf(Cat({kMulticastHeader, message}), 128)));
    }
    // Takes a DfoeRxOnly::Counter value as the index.
    uint32_t Count(int i) { return m_receiver.Counters().GetUInt(i); }

    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes{&m_module};
    Hardware m_hardware;
    Lookup m_lookup;
    Holder m_holder;
    std::unique_ptr<MulticastFP> m_fp;
    DfoeRxOnly m_receiver{"DFOE Rx-Only", kDid};
    uint32_t m_outstanding = 0;
};

// Lays out a five-byte record with the high byte first: Record(0, 300, 1) gives 00 01 2C 00 01.
Bytes Record(uint8_t type, uint16_t base, uint16_t bitmap) {
    return {type, static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base),
            static_cast<uint8_t>(bitmap >> 8), static_cast<uint8_t>(bitmap)};
}

// The cases share one receiver and one fast path, so their order matters: the counts are running
// totals, and "the same pair" expects no filter call because the case before it already set 100
// and 3. Reordering or inserting a case changes the numbers expected after it.
TEST_F(RxOnlyTest, MessagesForThisRemoteReachTheFastPathOncePerNewPair) {
    struct Case {
        const char* what;
        Bytes message;  // behind the link header
        std::vector<std::string> ctrl;
        uint32_t received, rejected, errors;  // counts after
    } cases[] = {
        {"another DID", Cat({{0x06}, Be32(kDid + 1), Record(0, 100, 3)}), {}, 0, 1, 0},
        {"record then type 3",
         Cat({{0x06}, Be32(kDid), Record(0, 100, 3), Record(3, 1, 1)}),
         {"100 3"},
         1,
         1,
         0},
        {"the same pair", Cat({{0x06}, Be32(kDid), Record(0, 100, 3)}), {}, 2, 1, 0},
        {"no record", Cat({{0x06}, Be32(kDid)}), {}, 3, 1, 0},
        {"type byte not read", Cat({{0x09}, Be32(kDid), Record(0, 200, 3)}), {"200 3"}, 4, 1, 0},
        {"a short second record",
         Cat({{0x06}, Be32(kDid), Record(0, 300, 1), {0, 1, 2, 3}}),
         {"300 1"},
         4,
         1,
         1},
        {"no header", {}, {}, 4, 1, 2},
        {"short header", {0x06, 0x0A, 0x0B, 0x0C}, {}, 4, 1, 3},
    };
    // The recorded calls are cleared for each case while the counters run on. In "a short second
    // record" the pair 300 and 1 is programmed although the message ends as an error, since
    // records are handed on as they are read.
    for (const Case& c : cases) {
        m_hardware.m_ctrl.clear();
        Receive(c.message);
        EXPECT_EQ(m_hardware.m_ctrl, c.ctrl) << c.what;
        EXPECT_EQ(Count(DfoeRxOnly::kPacketsReceived), c.received) << c.what;
        EXPECT_EQ(Count(DfoeRxOnly::kPacketsRejected), c.rejected) << c.what;
        EXPECT_EQ(Count(DfoeRxOnly::kPacketsErrors), c.errors) << c.what;
    }
    // Setup left the path closed, so it was the received pairs that opened it.
    EXPECT_TRUE(m_fp->IsOpen());
    // Fewer than six bytes: the link header itself is missing.
    TraceCapture trace;
    EXPECT_TRUE(m_receiver.ProcessRxOnlyMessage(Testing::BufferOf({0xFF, 0xFD, 0x7F}, 128)));
    EXPECT_EQ(trace.texts(1), std::vector<std::string>{"DfoeRxOnly::ProcessRxOnlyMessage() -- "
                                                       "failed to RemoveHeader: LLHeader\n"});
    // No buffer is passed here; the call only adds to the rejected count, which stood at 1 from
    // the first case.
    m_receiver.RejectInNetwork();
    EXPECT_EQ(Count(DfoeRxOnly::kPacketsRejected), 2u);
    // With a null buffer there is nothing to release or count, and the answer is still true.
    EXPECT_TRUE(m_receiver.ProcessRxOnlyMessage(nullptr));
}

TEST_F(RxOnlyTest, TraceLinesAndConsole) {
    RecordingWritable trace;
    // Level 9 is needed for the "Rejected" lines, which are printed at 9, while "Received" is
    // printed at 7.
    m_receiver.Trace().AddMember(9, &trace);
    Receive(Cat({{0x06}, Be32(kDid + 1), Record(0, 1, 2)}));
    Receive(Cat({{0x06}, Be32(kDid), Record(0, 0x10, 0xBEEF)}));
    m_receiver.RejectInNetwork();
    EXPECT_EQ(trace.Take(),
              "DFOE RX-ONLY -- Rejected: DID=168496142\n"
              "DFOE RX-ONLY -- Received: DID=168496141 Base=0x0010 Bitmap=0xbeef\n"
              "DFOE RX-ONLY -- Rejected: Remote already in network\n");
    // The trace recorder is local but the receiver belongs to the fixture and outlives it, so it
    // must leave the channel before the test body ends.
    m_receiver.Trace().RemoveMember(&trace);

    // Runs one command in a session of its own and returns the output, followed by the session's
    // debug level in brackets if it has one. The session is taken off the channel before it goes
    // out of scope, so no call depends on the one before.
    auto console = [&](std::vector<const char*> words) {
        RecordingWritable out;
        m_receiver.HandleCommand(&out, static_cast<int>(words.size()), words.data());
        const int level = m_receiver.Trace().GetLevel(&out);
        m_receiver.Trace().RemoveMember(&out);
        return out.Take() + (level >= 0 ? "[" + std::to_string(level) + "]" : "");
    };
    const std::string usage = "Usage: stats|debug [on|off|level]\n";
    // With no words argc is 0, and the receiver must not look at argv[0].
    EXPECT_EQ(console({}), usage);
    EXPECT_EQ(console({"debug"}), usage);
    EXPECT_EQ(console({"debug", "on"}), "Enabling DFOE Rx-Only Debug output (DebugLevel:3)\n[3]");
    // Upper case is a level, and reads as 0.
    EXPECT_EQ(console({"debug", "ON"}), "Enabling DFOE Rx-Only Debug output (DebugLevel:0)\n[0]");
    EXPECT_EQ(console({"debug", "9"}), "Enabling DFOE Rx-Only Debug output (DebugLevel:9)\n[9]");
    EXPECT_EQ(console({"debug", "off"}), "Quenching DFOE Rx-Only Debug output\n");
    // The two rejections are the frame for kDid + 1 and the RejectInNetwork call above.
    EXPECT_EQ(console({"stats"}),
              "packets_received = 1\npackets_rejected = 2\npackets_errors = 0\n");
    // In FIPS mode a session without CSP access gets the refusal only.
    SetFipsMode(true);
    EXPECT_EQ(console({"stats"}), "% CSP access denied\n");
}

// The hub's sender, in a master layer, read back by a receiver.
class RxOnlySenderTest : public RxOnlyTest {
  protected:
    // The manual clock is installed and moved to 70 seconds before the layer is built.
    void SetUp() override {
        RxOnlyTest::SetUp();
        SetClock(&m_clock);
        m_clock.AdvanceMs(70000);
        Make(kDid);
    }
    // The layer holds pointers to the wire, the timers and the root node, so it goes first. The
    // wire is emptied before the base class compares buffer counts, and the tick defaults return
    // while m_clock still exists.
    void TearDown() override {
        m_layer.reset();
        m_wire.Clear();
        ResetTickDefaults();
        RxOnlyTest::TearDown();
    }
    // The old layer is destroyed before its successor is built, so two never share the wire and
    // the timers. Counters and settings start afresh with the new one.
    void Make(uint32_t did) {
        m_layer.reset();
        m_layer = std::make_unique<DfoeLayer>(true, did, &m_root);
        m_layer->SetTimerManager(&m_timers);
        m_layer->SetLower(&m_wire);
    }
    // Looks the controller up on each call, because a reference kept across Make would point into
    // the destroyed layer.
    FeaturesControllerRxOnly& S() { return *m_layer->GetRxOnlyController(); }
    bool Reload(const std::string& text) {
        Options options;
        EXPECT_TRUE(options.Parse(text.c_str(), false));
        return m_layer->Reload(&options);
    }
    // Moves on second by second; the messages sent meanwhile.
    std::vector<Bytes> Run(uint32_t seconds) {
        // Time moves in steps of 100 ms with the timers run after each, so Run(10) is 100 steps
        // and repeated expiries are handled one by one instead of in a single jump.
        for (uint32_t i = 0; i < seconds * 10; ++i) {
            m_clock.AdvanceMs(100);
            m_timers.RunExpired();
        }
        // The packets are copied out before the wire is cleared, so each Run returns just those
        // sent during it.
        std::vector<Bytes> sent = m_wire.Packets();
        m_wire.Clear();
        return sent;
    }

    Testing::CountingRandomScope m_random{0x40000001};
    FeaturesMapNode m_root{Morvane::string("hub"), nullptr};
    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    RecordingProtocol m_wire{"wire", RecordingProtocol::kDown};
    std::unique_ptr<DfoeLayer> m_layer;
};

TEST_F(RxOnlySenderTest, SendsEveryPeriodWithAFloorOfTenSeconds) {
    TraceCapture trace;
    ASSERT_TRUE(
        Reload("[DFOE]\ndfoe_rxonly_multicast = 1\ndfoe_multicast_timeout_sec = 5\n"
               "[RMT_FASTPATH]\nbase = 0x12345\nbitmap = 3\n"));
    EXPECT_EQ(trace.texts(1), std::vector<std::string>{"DFOE RX-ONLY -- timeout is less then 10 "
                                                       "seconds, changed to 10 seconds\n"});
    // The configured 5 is replaced in the parameters themselves, so the console and the timer work
    // from 10.
    EXPECT_EQ(S().RxOnlyParams().GetUInt(FeaturesControllerRxOnly::kMulticastTimeoutSec), 10u);
    const std::vector<Bytes> first = Run(10);
    // One period of 10 seconds fits into the run, and the first message comes at its end, not at
    // the reload.
    ASSERT_EQ(first.size(), 1u);
    // Base 0x12345 goes as 0x2345.
    EXPECT_EQ(first[0], (Bytes{0xFF, 0xFD, 0x7F, 0xDC, 0x00, 0x00, 0x06, 0x0A, 0x0B, 0x0C, 0x0D,
                               0x00, 0x23, 0x45, 0x00, 0x03}));
    EXPECT_EQ(Run(30).size(), 3u);
    // Read by the remote's receiver: the fast path is told the pair once.
    for (int i = 0; i < 2; ++i) m_receiver.ProcessRxOnlyMessage(Testing::BufferOf(first[0], 128));
    // 0x2345 is 9029. The second delivery of the same frame adds no line, since the pair did not
    // change.
    EXPECT_EQ(m_hardware.m_ctrl, std::vector<std::string>{"9029 3"});

    // Silent while acquired; after the loss the first comes within a period.
    S().OnRemoteAcquired();
    EXPECT_TRUE(Run(60).empty());
    S().OnRemoteOutOfNetwork();
    EXPECT_EQ(Run(10).size(), 1u);
    // One message from the first run, three from the 30 seconds and one after the loss make 5.
    EXPECT_EQ(S().Stats().GetUInt(FeaturesControllerRxOnly::kPacketsSent), 5u);

    // Exactly 10 stays, without the line; sending off means silence.
    trace.Clear();
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_multicast_timeout_sec = 10\ndfoe_rxonly_multicast = 0\n"));
    EXPECT_TRUE(trace.texts(1).empty());
    EXPECT_TRUE(Run(60).empty());
    S().OnRemoteOutOfNetwork();
    // Losing the remote restarts sending only when it is enabled in the options.
    EXPECT_TRUE(Run(60).empty());
}

TEST_F(RxOnlySenderTest, AcquiredBeforeTheFirstExpiryAndANullDid) {
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_rxonly_multicast = 1\ndfoe_multicast_timeout_sec = 20\n"));
    S().OnRemoteAcquired();
    // The 100 seconds would hold five periods of 20, so one missed stop would show.
    EXPECT_TRUE(Run(100).empty());

    Make(0);
    TraceCapture trace;
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_rxonly_multicast = 1\ndfoe_multicast_timeout_sec = 10\n"));
    EXPECT_TRUE(Run(30).empty());
    // Three periods of 10 seconds bring three attempts, each counted as an error and none as sent.
    EXPECT_EQ(S().Stats().GetUInt(FeaturesControllerRxOnly::kPacketsErrors), 3u);
    EXPECT_EQ(S().Stats().GetUInt(FeaturesControllerRxOnly::kPacketsSent), 0u);
    EXPECT_EQ(trace.Count(1,
                          "FeaturesControllerRxOnly::SendRxOnlyDFOEMessage() -- tried to send "
                          "message with null DID\n"),
              3);
    // A refused send is counted as an error and as sent.
    Make(kDid);
    // Make built a fresh layer, so both counts below start from zero.
    m_wire.m_refuse = true;
    ASSERT_TRUE(Reload("[DFOE]\ndfoe_rxonly_multicast = 1\ndfoe_multicast_timeout_sec = 10\n"));
    Run(10);
    EXPECT_EQ(S().Stats().GetUInt(FeaturesControllerRxOnly::kPacketsErrors), 1u);
    EXPECT_EQ(S().Stats().GetUInt(FeaturesControllerRxOnly::kPacketsSent), 1u);
    m_wire.m_refuse = false;
}

TEST_F(RxOnlySenderTest, TheSendersConsole) {
    // Goes through the static Command, so the command's own word is put in front as argv[0].
    auto console = [&](std::vector<const char*> words) {
        RecordingWritable out;
        std::vector<const char*> all = {"dfoerxonly"};
        all.insert(all.end(), words.begin(), words.end());
        FeaturesControllerRxOnly::Command(&S(), &out, static_cast<int>(all.size()), all.data());
        return out.Take();
    };
    const std::string usage =
        "Usage: params [rxonly|fastpath] | stats | debug [on|off|level] | enable | disable | "
        "timeout <value> | bounce\n";
    // Without words the state is printed ahead of the usage. The checks that follow walk through
    // its three forms: Disabled, Active once enabled, and Inactive while a remote is acquired.
    EXPECT_EQ(console({}), "DFOE Rx-Only is: Disabled\n" + usage);
    EXPECT_EQ(console({"enable"}), "");
    EXPECT_EQ(console({}), "DFOE Rx-Only is: Active\n" + usage);
    S().OnRemoteAcquired();
    EXPECT_EQ(console({}), "DFOE Rx-Only is: Inactive\n" + usage);
    S().OnRemoteOutOfNetwork();
    EXPECT_EQ(console({"timeout"}), "dfoerxonly timeout <value>\n");
    // The console refuses a value below 10 and keeps the old one, whereas Reload raises it to 10.
    EXPECT_EQ(console({"timeout", "9"}), "Timeout unchanged. Timeout should be >= 10 seconds\n");
    EXPECT_EQ(console({"timeout", "30"}), "");
    EXPECT_EQ(console({"params", "rxonly"}),
              "dfoe_rxonly_multicast = 1\ndfoe_multicast_timeout_sec = 30\n");
    // No options were loaded in this test, so the fast path values are still 0.
    EXPECT_EQ(console({"params", "fastpath"}), "base = 0\nbitmap = 0\n");
    EXPECT_EQ(console({"params"}), "params rxonly|fastpath\n");
    // The clock does not move in this test, so no period has expired and nothing was sent.
    EXPECT_EQ(console({"stats"}), "packets_sent = 0\npackets_errors = 0\n");
    EXPECT_EQ(console({"debug", "5"}), "Enabling DFOE Rx-Only Debug output (DebugLevel:5)\n");
    EXPECT_EQ(console({"debug", "off"}), "Quenching DFOE Rx-Only Debug output\n");
    // An unknown word gets a shorter usage line than the one printed without words.
    EXPECT_EQ(console({"bogus"}), "Usage: stats|debug [on|off|level]\n");
    EXPECT_EQ(console({"bounce"}), "");
    EXPECT_TRUE(S().IsSending());
    EXPECT_EQ(console({"disable"}), "");
    EXPECT_FALSE(S().IsSending());
}

}  // namespace
}  // namespace Morvane
