// The SCPC return remote layer on the remote bench against the simulated hub
// in SCPC mode: the hub's link maintenance and SI tables come up through the
// real receive driver, the layer's frames go out on /dev/scpc-tx, and the
// transmit and LFO devices are stand-ins the tests set.
#include "oob/scpc/scpc_rtn_remote.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/event_codes.h"
#include "crypto/transec_layer.h"
#include "foundation/core/console_output.h"
#include "foundation/core/report_event.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/dvbrcs/dvbrcs_messages.h"
#include "messages/hub_control/hub_control_messages.h"
#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/records/si_tables.h"
#include "oob/remote/remote_hardware.h"
#include "oob/testing/remote_fixture.h"
#include "rx/phy/phy_tables.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using OOB::ScpcRtnRemote;
using Bench = OOB::Testing::RemoteFixture<ScpcRtnRemote>;
using Lm = LinkMaintenanceMsg_14_0;

// A function-local static because Post is a plain function pointer and has no object to write to.
// The list outlives a single test, so SetUp clears it.
std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
}
int NoConsole(const char*, ...) { return 0; }
// The event sink formats a report as "(level,category) text" and ignores the third argument. A
// decode error of level 0 and category 11 is stored as "(0,11) ERROR Decoding LM Message".
void Post(uint32_t level, uint32_t category, uint32_t, const char* fmt, va_list args) {
    Reports().push_back("(" + std::to_string(level) + "," + std::to_string(category) + ") " +
                        Testing::VFormat(fmt, args));
}

Sim::HubSettings Scpc() {
    Sim::HubSettings settings;
    settings.m_mode = Sim::HubSettings::kScpc;
    return settings;
}

// Encode gets the buffer's capacity in length and hands back the bytes used. An empty result means
// that encoding failed. The message is not const: encoding a link maintenance of several segments
// moves it on, so repeated calls give one segment after another.
Bytes EncodeOf(Message& message) {
    Bytes bytes(8192);
    uint32_t length = static_cast<uint32_t>(bytes.size());
    if (!message.Encode(bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

// One link maintenance of one authorisation, as the hub words it.
struct LmSpec {
    uint32_t did = 0;  // 0: the bench's DID
    uint32_t inroute = 1;
    uint16_t hdlc = 0x42;
    // Powers are in tenths of a dB: -100 reaches the transmitter as -10.0 and the maximum of 50 as
    // 5.0.
    int32_t power = -100;
    int32_t max_power = 50;
    bool in_network = false;
    // In the order SCT, FCT, TCT. They have to match the tables the layer already holds, or the
    // message is refused.
    uint8_t versions[3] = {1, 1, 1};
    bool ucp = true;
    int16_t po = 0;
    int32_t fo = 0;
};

// Builds a complete message of a single segment. The DID is settled once and goes into both the
// authorisation and the UCP record, so a spec for a foreign DID is foreign in both.
Bytes LmBytes(const LmSpec& spec, uint32_t local_did) {
    const uint32_t did = spec.did ? spec.did : local_did;
    Lm lm;
    lm.SetVersions(spec.versions[0], spec.versions[1], spec.versions[2]);
    lm.SetIg(1);
    lm.SetSegmentCount(1);
    lm.AddAuthorization(Lm::LinkAuthorization(did, spec.inroute, spec.hdlc, spec.power,
                                              spec.max_power, spec.in_network, false));
    if (spec.ucp) lm.AddUcpInfo(Lm::UCPInfo(spec.fo, spec.po, did));
    return EncodeOf(lm);
}

// The hub's link maintenance rewritten: its authorisations through edit,
// its UCP records kept or dropped.
bool RewriteLm(Bytes* xdr, const std::function<void(Lm::LinkAuthorization&)>& edit, bool ucp) {
    Lm in(xdr->data(), static_cast<uint32_t>(xdr->size()));
    // Bytes that do not decode are left as they are. Mutators return this result to the hub, and
    // false there means that the message is not sent.
    if (!in.IsDecoded()) return false;
    Lm out;
    out.SetVersions(in.GetSctVersion(), in.GetFctVersion(), in.GetTctVersion());
    out.SetIg(in.GetIg());
    out.SetSegmentCount(1);
    // The sequence number is carried over, so the rewritten message still takes its place in the
    // hub's numbering.
    out.SetSequenceNumber(in.GetSequenceNumber());
    for (uint32_t i = 0; i < in.GetAuthorizations().Size(); ++i) {
        // A copy, so edit changes only what goes into the new message and the decoded one stays as
        // received.
        Lm::LinkAuthorization a = in.GetAuthorizations().At(i);
        if (edit) edit(a);
        out.AddAuthorization(a);
    }
    if (ucp) {
        for (uint32_t i = 0; i < in.GetUcpInfos().Size(); ++i)
            out.AddUcpInfo(in.GetUcpInfos().At(i));
    }
    *xdr = EncodeOf(out);
    // EncodeOf gives an empty vector on failure, so a failed rewrite also returns false and the
    // message is held back.
    return !xdr->empty();
}

// Common ground of the tests: a bench with the layer on it, the options the layer loads, and
// captured console, reports and buffer pool complaints. Time passes only when a test advances the
// bench, so the limits in milliseconds are simulated time.
class ScpcRemoteTest : public ::testing::Test {
  public:
    void SetUp() override {
        // The layer writes its LFO log to /tmp/lfo.out under this root, so the directory has to
        // exist before a layer runs.
        std::filesystem::create_directories(m_root.Dir() + "/tmp");
        // The layer keeps some values per process, such as the UCP print switch and the 50 ms
        // count. They are reset before and after a test so that no test sees those of another.
        ScpcRtnRemote::ResetScpcProcessValuesForTest();
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
        SetConsoleOutput(&m_console);
        Reports().clear();
        SetEventReportSinks({&NoConsole, &Post});
    }
    // The order matters: the bench goes first, while the console and the report sinks it may still
    // use are in place. The pool check comes last, so that a buffer released wrongly during the
    // teardown counts too.
    void TearDown() override {
        m_bench.reset();
        // A layer made without the bench leaves the return mode SCPC.
        OOB::Remote::ResetProcessValuesForTest();
        ResetEventReportDefaults();
        SetConsoleOutput(nullptr);
        ScpcRtnRemote::ResetScpcProcessValuesForTest();
        EXPECT_FALSE(Testing::PoolComplained());
    }

    // Builds the bench with a fresh layer and then loads m_options into it. Options therefore have
    // to be set before Start, or be followed by another Reload. False means that the bench did not
    // come up and Layer() must not be used.
    bool Start(const Sim::HubSettings& settings = Scpc()) {
        m_bench =
            std::make_unique<Bench>(settings, [](uint32_t* state, OOB::InNetworkTarget* target) {
                return std::make_unique<ScpcRtnRemote>(nullptr, nullptr, nullptr, state, target);
            });
        std::string error;
        const bool started = m_bench->Start(&error);
        EXPECT_TRUE(started) << error;
        if (!started) return false;
        EXPECT_TRUE(Layer().Reload(&m_options));
        return true;
    }
    // Valid only between Start and the reset of m_bench.
    ScpcRtnRemote& Layer() { return m_bench->GetLayer(); }
    OOB::Testing::StandInTxCtrl& Tx() { return m_bench->TxCtrl(); }
    uint32_t State() const { return m_bench->TxStateWord(); }
    // Advances a millisecond at a time and stops in the one where the state appears, so a
    // short-lived state is not stepped over. With the state already reached it returns at once and
    // no time passes.
    bool RunUntilState(uint32_t state, uint64_t limit) {
        const uint64_t end = m_bench->Now() + limit;
        while (State() != state && m_bench->Now() < end) m_bench->Advance(1);
        return State() == state;
    }
    int32_t Stat(int i) { return Layer().Stats().GetInt(i); }
    // Hands the message straight to the layer, past the hub and the receive driver. The result is
    // the layer's own: true when the message was applied, false when it was refused or is still
    // being assembled.
    bool Feed(const LmSpec& spec) {
        const Bytes bytes = LmBytes(spec, Layer().GetDid());
        return Layer().ProcessLinkMaintenanceMsg(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // One round of link maintenance and tables (sweeping without the
    // tables), then the hub's link maintenance stops.
    bool StartQuiet() {
        if (!Start()) return false;
        // Long enough for one link maintenance and the tables behind it, and too short for the
        // next link maintenance, which would already lead to Detected.
        m_bench->Advance(1050);
        // Only link maintenance is held back. The tables keep coming and stay fresh, so the next
        // authorisation the layer sees is the one a test feeds.
        m_bench->GetHub().SetMutator([](uint16_t type, Bytes*) { return type != Lm::kType; });
        EXPECT_EQ(State(), OOB::kTxSweeping);
        return State() == OOB::kTxSweeping;
    }
    // Up to Acquired against the hub; false when it does not get there.
    bool Acquire() { return RunUntilState(OOB::kTxAcquired, 6000); }

    Testing::TempSysRoot m_root{"mrv_scpc"};
    // Read by the layer only in Reload; a change made later has no effect until Reload is called
    // again.
    Options m_options;
    Testing::RecordingWritable m_console;
    std::unique_ptr<Bench> m_bench;
};

// Follows the whole way in: Off, Sweeping, Detected, Acquired. It checks at each stop what the
// transmitter was told, and at the end the keep-alives that the hub heard.
TEST_F(ScpcRemoteTest, SweepsThenIsDetectedThenJoinsTheHub) {
    struct Hdlc {
        void On(unsigned address) { m_told.push_back(address); }
        std::vector<unsigned> m_told;
    } hdlc;
    // Opened before Start so that the lines of the first state changes are caught as well.
    Testing::TraceCapture trace;
    ASSERT_TRUE(Start());
    Layer().SetHdlcListener(
        OOB::Remote::UnsignedCallback(new MemberCallback1<Hdlc, unsigned>(&hdlc, &Hdlc::On)));
    Sim::Hub& hub = m_bench->GetHub();
    EXPECT_EQ(State(), OOB::kTxOff);
    EXPECT_TRUE(Layer().IsUcpMuted());

    // The first link maintenance comes before the tables.
    ASSERT_TRUE(RunUntilState(OOB::kTxSweeping, 1500)) << trace.tagged();
    EXPECT_TRUE(trace.Has(1, "Moving to STATE_SWEEPING, SI is not allocated\n"));
    // Without the tables there is no carrier to configure, so the transmitter has been told
    // nothing and the UCP stays muted.
    EXPECT_TRUE(Tx().ValuesOf(E_Event_ScpcUpdtFrmeInfo).empty());
    EXPECT_TRUE(Layer().IsUcpMuted());

    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 1500));
    EXPECT_TRUE(trace.Has(1, "Moving to STATE_DETECTED, Waiting for Network Status\n"));
    // A single event with the value 1: the carrier is set up once on detection and not again for
    // later messages with the same content.
    EXPECT_EQ(Tx().ValuesOf(E_Event_ScpcUpdtFrmeInfo), std::vector<double>({1}));
    ASSERT_EQ(Tx().m_carriers.size(), 1u);
    EXPECT_EQ(Tx().m_carriers[0].m_symbol_rate, 1000000u);
    EXPECT_EQ(Tx().m_carriers[0].m_blocks_per_frame, 100u);
    EXPECT_EQ(Tx().ValuesOf(E_Event_ScpcAplyFrqTx), std::vector<double>({1}));
    // The authorisation's tenths become dB here: 50 gives 5.0 for the maximum and -100 gives -10.0
    // for the level.
    EXPECT_EQ(Tx().ValuesOf(E_Event_ScpcSetMxmPwr), std::vector<double>({5.0}));
    EXPECT_EQ(Tx().ValuesOf(E_Event_SetPwrLvl), std::vector<double>({-10.0}));
    EXPECT_FALSE(Layer().IsUcpMuted());
    EXPECT_EQ(Layer().GetHdlc(), 0x42);
    // The listener hears the address once, although the same address comes with later link
    // maintenance too.
    EXPECT_EQ(hdlc.m_told, std::vector<unsigned>({0x42}));
    EXPECT_EQ(Layer().GetAssignedInroute(), 1u);
    EXPECT_EQ(Layer().GetLastPowerValue(), -10);
    EXPECT_EQ(Stat(OOB::Base::kLmAllocated), 1);
    EXPECT_EQ(Stat(OOB::Base::kSiAllocated), 1);
    EXPECT_FALSE(Layer().IsInNetwork());

    ASSERT_TRUE(Acquire()) << m_bench->HubLog();
    EXPECT_TRUE(trace.Has(1, "\nACQ!: In Network\n"));
    EXPECT_TRUE(Layer().IsInNetwork());
    EXPECT_TRUE(hub.InNetwork());
    EXPECT_EQ(Stat(OOB::Base::kNetworkStatus), 1);
    EXPECT_EQ(Stat(OOB::Base::kBtpEnable), 0);
    // No reconfiguration: the carrier did not change on the way in.
    EXPECT_EQ(Tx().ValuesOf(E_Event_ScpcUpdtFrmeInfo).size(), 1u);

    // A keep-alive a second while detected: demand word, OOB header on the
    // keep-alive channel from the HDLC address, the sequence from 1.
    std::vector<const Sim::Hub::Heard*> keep_alives;
    for (const Sim::Hub::Heard& heard : hub.HeardFrames())
        if (heard.m_kind == Sim::Hub::kKeepAlive) keep_alives.push_back(&heard);
    ASSERT_GE(keep_alives.size(), 2u);
    EXPECT_EQ(keep_alives[0]->m_source, Sim::Hub::kScpcTx);
    EXPECT_EQ(keep_alives[0]->m_demand, 0x0000);
    // The HDLC address 0x42 with the top bit set: 0x8000 | 0x42 = 0x8042.
    EXPECT_EQ(keep_alives[0]->m_address, 0x8042);
    EXPECT_EQ(keep_alives[0]->m_channel, 0x7FF80000u);
    // The body is just the sequence number, four bytes with the highest first.
    EXPECT_EQ(keep_alives[0]->m_body, Bytes({0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(keep_alives[1]->m_body, Bytes({0x00, 0x00, 0x00, 0x02}));
    // Nominally 1000 ms; the 20 ms either way leave room for the ticks and the way to the hub.
    const uint64_t gap = keep_alives[1]->m_at_ms - keep_alives[0]->m_at_ms;
    EXPECT_GE(gap, 980u);
    EXPECT_LE(gap, 1020u);
    // The sequence number goes up by one per keep-alive from 1, so it equals the count of those
    // sent.
    EXPECT_EQ(Stat(OOB::Base::kKeepaliveSent), static_cast<int32_t>(Layer().GetKeepAliveSeq()));
}

// Shows that traffic is held back until Acquired and then checks the exact bytes of a keep-alive
// and of a traffic frame.
TEST_F(ScpcRemoteTest, AKeepAliveAndATrafficFrameByteByByte) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    // Detected: no traffic either way.
    MssgBuf* pushed = Testing::BufferOf({1, 2, 3});
    EXPECT_FALSE(Layer().PushDown(pushed));
    // PushDown returned false, so the buffer still belongs to the caller and has to be released
    // here.
    MssgBuf::Release(pushed, "test");
    ASSERT_TRUE(m_bench->Upper().QueueForPull({0xAA, 0xBB}));
    m_bench->Advance(5);
    // The layer did not even take the frame: it stays in the upper queue and is not lost while the
    // remote is only Detected.
    EXPECT_EQ(m_bench->Upper().m_pull_queue.size(), 1u);

    ASSERT_TRUE(Acquire());
    m_bench->Advance(5);
    EXPECT_TRUE(m_bench->Upper().m_pull_queue.empty());

    uint8_t body[8] = {};
    // Read before the two calls below. The one that is refused must not use up a number, so the
    // next keep-alive carries the current one plus 1.
    const uint32_t next = Layer().GetKeepAliveSeq() + 1;
    // The body is four bytes, yet a room of 4 is refused and 5 is the least accepted. The result
    // is the length written, 0 when refused.
    EXPECT_EQ(Layer().PrepareKeepAlive(body, 4), 0u);
    EXPECT_EQ(Layer().PrepareKeepAlive(body, 5), 4u);
    EXPECT_EQ(Bytes(body, body + 4),
              Bytes({static_cast<uint8_t>(next >> 24), static_cast<uint8_t>(next >> 16),
                     static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next)}));

    // Acquired: a frame from above gets the two demand bytes and nothing else.
    ASSERT_TRUE(m_bench->Upper().QueueForPull({0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 0x11, 0x22}));
    // Pulled by hand within the same millisecond, before the bench's transmit side can fetch the
    // frame. The caller owns the result and releases it.
    MssgBuf* frame = Layer().PullDown(nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Bytes(frame->Data(), frame->Data() + frame->m_length),
              Bytes({0x00, 0x00, 0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 0x11, 0x22}));
    // Traffic must not carry the clear text flag, which would let it past the transec prefix.
    EXPECT_EQ(frame->m_flags & ScpcRtnRemote::kClearText, 0u);
    MssgBuf::Release(frame, "test");
    // Nothing above and no keep-alive due: nothing.
    EXPECT_EQ(Layer().PullDown(nullptr), nullptr);

    // Acquired and idle with the link up: a keep-alive every other 100 ms tick.
    m_bench->GetHub().ClearHeard();
    // Ten ticks of 100 ms with a keep-alive on every other one make about five. The bounds of 4
    // and 6 allow for where the second starts between ticks.
    m_bench->Advance(1000);
    std::vector<Bytes> bodies;
    for (const Sim::Hub::Heard& heard : m_bench->GetHub().HeardFrames())
        if (heard.m_kind == Sim::Hub::kKeepAlive) bodies.push_back(heard.m_body);
    // The keep-alive itself is traffic: the tick after it only clears that.
    EXPECT_GE(bodies.size(), 4u);
    EXPECT_LE(bodies.size(), 6u);
    for (size_t i = 1; i < bodies.size(); ++i) {
        // The low two bytes of the number are enough here, as so few keep-alives have been sent.
        // For 00 00 01 02 this gives 0x0102 = 258.
        const uint32_t a = uint32_t{bodies[i - 1][3]} | uint32_t{bodies[i - 1][2]} << 8;
        const uint32_t b = uint32_t{bodies[i][3]} | uint32_t{bodies[i][2]} << 8;
        EXPECT_EQ(b, a + 1);
    }
}

// The result of SendControlMessage tells who owns the buffer, not whether the frame went out:
// false leaves it with the caller, true means that the layer took it. The pool check in TearDown
// catches a second release.
TEST_F(ScpcRemoteTest, FramesWithoutHeadroomOrRefusedByTransecAreReleasedOnce) {
    class FailingPrefix : public OOB::ScpcPrefix {
      public:
        // Refuses without releasing the buffer, so the release is left to the layer.
        bool InsertPrefix(MssgBuf*) override {
            ++m_calls;
            return false;
        }
        int m_calls = 0;
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire());
    // Not a byte of headroom: refused, still the caller's.
    MssgBuf* tight = Testing::BufferOf({1, 2, 3}, 0);
    ASSERT_NE(tight, nullptr);
    // The demand word goes in front of the data and needs headroom, which a buffer made with 0
    // bytes of it cannot give.
    EXPECT_FALSE(Layer().SendControlMessage(tight));
    MssgBuf::Release(tight, "test");

    FailingPrefix prefix;
    Layer().SetTransec(&prefix);
    Testing::TraceCapture trace;
    // Consumed (released by the layer): the caller must not release it.
    EXPECT_TRUE(Layer().SendControlMessage(Testing::BufferOf({1, 2, 3})));
    EXPECT_EQ(prefix.m_calls, 1);
    EXPECT_TRUE(trace.Has(0, "TransecLayer:InsertPrefix failed\n"));
    ASSERT_TRUE(m_bench->Upper().QueueForPull({9, 9}));
    // A pulled frame meets the same refusal. It has already left the upper queue, so the layer
    // drops it and the caller gets null.
    EXPECT_EQ(Layer().PullDown(nullptr), nullptr);
    // The prefix is a local object and the layer lives on until TearDown, so it has to be detached
    // before it goes out of scope.
    Layer().SetTransec(nullptr);
}

// With transec attached, traffic gets a prefix while keep-alives pass without one, and the
// counters of the transec layer have to tell the two apart.
TEST_F(ScpcRemoteTest, TheTransecLayerPrefixesTrafficAndKeepAlivesGoClear) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire());
    m_bench->Advance(5);
    TransecLayer transec(1);
    Layer().SetTransec(&transec);
    ASSERT_TRUE(m_bench->Upper().QueueForPull({0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 0x11, 0x22}));
    // The frame comes out as prefix, demand word and data. The prefix is 00 00 00 0A: 2 bytes of
    // demand and 8 of frame make 10.
    MssgBuf* frame = Layer().PullDown(nullptr);
    ASSERT_NE(frame, nullptr);
    // The length covers the demand word and the frame behind it.
    EXPECT_EQ(Bytes(frame->Data(), frame->Data() + frame->m_length),
              Bytes({0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x80, 0x42, 0x00, 0x01, 0x00, 0x00, 0x11,
                     0x22}));
    MssgBuf::Release(frame, "test");

    // Idle: the keep-alives reach the hub as they are, without a prefix.
    Testing::TraceCapture trace;
    m_bench->GetHub().ClearHeard();
    // Keep-alives sent before transec was attached are in this counter as well, so the checks
    // below use the difference.
    const int32_t sent = Stat(OOB::Base::kKeepaliveSent);
    m_bench->Advance(1000);
    uint32_t heard_keep_alives = 0;
    for (const auto& heard : m_bench->GetHub().HeardFrames())
        if (heard.m_kind == Sim::Hub::kKeepAlive) ++heard_keep_alives;
    EXPECT_GE(heard_keep_alives, 2u);
    EXPECT_GE(Stat(OOB::Base::kKeepaliveSent) - sent, 2);
    // Each keep-alive since then went past the prefix exactly once, so the two counts have to
    // agree.
    EXPECT_EQ(transec.Stats().GetUInt(TransecLayer::kPrefixBypassed),
              static_cast<uint32_t>(Stat(OOB::Base::kKeepaliveSent) - sent));
    // The one prefix is that of the traffic frame pulled above; no keep-alive added to it.
    EXPECT_EQ(transec.Stats().GetUInt(TransecLayer::kPrefixInserted), 1u);
    Layer().SetTransec(nullptr);
}

// The LFO only holds up the first detection. Once there has been one, a carrier change passes
// through Sweeping to Detected even with the LFO gone.
TEST_F(ScpcRemoteTest, TheFirstDetectionWaitsForTheLfoALaterOneDoesNot) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(Start());
    ASSERT_NE(m_bench->Lfo(), nullptr);
    m_bench->Lfo()->m_available = 0;
    // Enough for several link maintenance messages, each of which would lead to Detected if the
    // LFO were there.
    m_bench->Advance(3500);
    EXPECT_EQ(State(), OOB::kTxSweeping);
    EXPECT_TRUE(Layer().IsWaitingOnLfo());
    // The layer tries again instead of giving up after the first wait, so the line shows up
    // repeatedly.
    EXPECT_GE(trace.Count(1, "Waiting for LFO\n"), 2);
    EXPECT_TRUE(Tx().ValuesOf(E_Event_ScpcUpdtFrmeInfo).size() <= 1u);

    // The one-second tick resumes once the LFO is there, with the carrier
    // change it remembered.
    m_bench->Lfo()->m_available = 1;
    // One period of the one-second tick and 100 ms to spare; the tick alone brings the state on.
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 1100));
    EXPECT_FALSE(Layer().IsWaitingOnLfo());
    EXPECT_EQ(Tx().ValuesOf(E_Event_ScpcAplyFrqTx), std::vector<double>({1}));
    EXPECT_FALSE(Layer().IsUcpMuted());

    // A carrier change later, with the LFO gone: detected again at once.
    m_bench->Lfo()->m_available = 0;
    trace.ClearLines();
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes* xdr) {
        if (type != Lm::kType) return true;
        // The maximum power goes from 50 to 40 tenths, which counts as a changed carrier. Later
        // messages carry the same 40 and so change nothing more.
        return RewriteLm(
            xdr, [](Lm::LinkAuthorization& a) { a.m_maxTxPower = 40; }, true);
    });
    m_bench->Advance(1000);
    EXPECT_TRUE(trace.Has(1, "Moving to STATE_SWEEPING, Change in Carrier info\n"));
    EXPECT_FALSE(trace.Has(1, "Waiting for LFO\n"));
    // The sweep is over within the same second, so only the trace line above shows that it took
    // place.
    EXPECT_EQ(State(), OOB::kTxDetected);
    EXPECT_EQ(Tx().ValuesOf(E_Event_ScpcSetMxmPwr).back(), 4.0);
}

// A carrier change while Acquired is applied in place, without the sweep that the same change
// causes in Detected. The test also pins down what does not count as a change.
TEST_F(ScpcRemoteTest, ACarrierChangeInAcquiredReconfiguresWithoutLeaving) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire());
    trace.ClearLines();
    // The number of power settings so far. The new power has to add to it, or the check of the
    // last value could be met by an old entry.
    const size_t mutes = Tx().ValuesOf(E_Event_SetPwrLvl).size();
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes* xdr) {
        if (type != Lm::kType) return true;
        return RewriteLm(
            xdr, [](Lm::LinkAuthorization& a) { a.m_txPower = -120; }, true);
    });
    m_bench->Advance(1000);
    EXPECT_TRUE(trace.Has(1, "Change in Carrier info\n")) << trace.tagged();
    EXPECT_FALSE(trace.Has(1, "Moving to STATE_SWEEPING, Change in Carrier info\n"))
        << trace.tagged();
    EXPECT_EQ(State(), OOB::kTxAcquired);
    EXPECT_TRUE(Layer().IsInNetwork());
    // The last power is kept in whole dB: -120 tenths are -12.
    EXPECT_EQ(Layer().GetLastPowerValue(), -12);
    EXPECT_GT(Tx().ValuesOf(E_Event_SetPwrLvl).size(), mutes);
    EXPECT_EQ(Tx().ValuesOf(E_Event_SetPwrLvl).back(), -12.0);
    EXPECT_FALSE(Layer().IsUcpMuted());
    // Once only: the same power again is no change.
    trace.ClearLines();
    m_bench->Advance(2000);
    EXPECT_FALSE(trace.Has(1, "Change in Carrier info\n"));

    // A power of tenths that a float does not hold exactly is no change either.
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes* xdr) {
        if (type != Lm::kType) return true;
        return RewriteLm(
            xdr, [](Lm::LinkAuthorization& a) { a.m_txPower = -93; }, true);
    });
    // The step from -12.0 to -9.3 is a real change. This second lets it pass, and the lines are
    // cleared after it so that only repeats of -9.3 are judged.
    m_bench->Advance(1000);
    trace.ClearLines();
    m_bench->Advance(3000);
    EXPECT_FALSE(trace.Has(1, "Change in Carrier info\n"));
    EXPECT_EQ(State(), OOB::kTxAcquired);

    // Network status 0 from Acquired: back to Detected without leaving.
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes* xdr) {
        if (type != Lm::kType) return true;
        return RewriteLm(
            xdr,
            [](Lm::LinkAuthorization& a) {
                // The power stays at -93 so that the network status is the only thing that differs
                // from the messages before.
                a.m_txPower = -93;
                a.m_networkStatus = false;
            },
            true);
    });
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 1100));
    EXPECT_EQ(Stat(OOB::Base::kNetworkStatus), 0);
}

// The timeout has to end in Off, not in Sweeping, and has to wipe the authorisation, the tables
// and the carrier, so that nothing of the old link is used when the outbound returns.
TEST_F(ScpcRemoteTest, FifteenSecondsOfDemodulatorUnlockTurnItOff) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire());
    m_bench->GetHub().SetOutbound(false);
    const uint64_t lost = m_bench->Now();
    // Just short of 15 seconds: a timeout that ran early would show here.
    m_bench->Advance(14700);
    EXPECT_EQ(State(), OOB::kTxAcquired);
    ASSERT_TRUE(RunUntilState(OOB::kTxOff, 600));
    // The 15 seconds and one tick of up to 250 ms for noticing them.
    EXPECT_LE(m_bench->Now() - lost, 15250u);
    EXPECT_FALSE(Layer().IsInNetwork());
    EXPECT_EQ(Stat(OOB::Base::kLmAllocated), 0);
    EXPECT_EQ(Stat(OOB::Base::kSiAllocated), 0);
    EXPECT_EQ(Stat(OOB::Base::kNetworkStatus), 0);
    // The value the layer holds while it has no power from an authorisation.
    EXPECT_EQ(Layer().GetLastPowerValue(), -90);
    // With the stored carrier zeroed, the next authorisation differs from it even when the hub
    // sends the same one. That is why the frame info is sent a second time at the end of this
    // test.
    for (uint8_t byte : Layer().m_carrierInfo) EXPECT_EQ(byte, 0);
    // Without an authorisation the BTP receiver is unmuted again.
    m_bench->Advance(1000);
    EXPECT_EQ(Stat(OOB::Base::kBtpEnable), 1);
    // Repeated every tick while the lock stays lost.
    Layer().SetTxMode(OOB::kTxSweeping);
    // One tick is enough to undo the mode forced above, since the lock is still lost.
    m_bench->Advance(250);
    EXPECT_EQ(State(), OOB::kTxOff);

    // The outbound back: the hub still has the remote in its network, so the
    // next link maintenance brings it straight back to Acquired.
    m_bench->GetHub().SetOutbound(true);
    EXPECT_TRUE(RunUntilState(OOB::kTxAcquired, 2100));
    EXPECT_EQ(Tx().ValuesOf(E_Event_ScpcUpdtFrmeInfo).size(), 2u);
}

// Link maintenance keeps coming with a valid authorisation and only its UCP records are missing,
// so neither the authorisation nor the tables can run out and cause the sweep.
TEST_F(ScpcRemoteTest, SixtySecondsWithoutUcpSendItSweeping) {
    Testing::TraceCapture trace;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire());
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes* xdr) {
        return type != Lm::kType || RewriteLm(xdr, nullptr, false);
    });
    const uint64_t start = m_bench->Now();
    uint64_t swept = 0;
    // Notes the first millisecond of Sweeping. The layer may be detected again straight away, so
    // the state at the end of the run would not show it.
    m_bench->SetEachMs([&](uint64_t now) {
        if (swept == 0 && State() == OOB::kTxSweeping) swept = now;
    });
    m_bench->Advance(62000);
    // The callback refers to local variables and must not stay with the bench after this test
    // body.
    m_bench->SetEachMs(nullptr);
    ASSERT_NE(swept, 0u);
    // The default count is 60, one per second without UCP. The margins cover where in a second the
    // records stopped.
    EXPECT_GE(swept - start, 59000u);
    EXPECT_LE(swept - start, 61500u);
    // Exactly once in 62 seconds: the count starts over after the sweep instead of firing again on
    // the next tick.
    EXPECT_EQ(trace.Count(1, "Moving to STATE_SWEEPING, Non-Reception of UCP\n"), 1);
}

// Both times-to-live are cut to 3 seconds, and then the tables and the link maintenance are
// stopped in turn, each with the other still arriving.
TEST_F(ScpcRemoteTest, StaleTablesOrAuthorisationSendItSweeping) {
    m_options.SetValue("OOB", "lm_ttl_sec", "3");
    m_options.SetValue("OOB", "si_ttl_sec", "3");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire());
    // Stale counts are seconds since the last arrival. With the tables coming in regularly, the
    // count gets no further than 1.
    EXPECT_GE(Stat(OOB::Base::kSiStaleCount), 0);
    EXPECT_LE(Stat(OOB::Base::kSiStaleCount), 1);

    // The tables stop: after the SI time-to-live the tables are gone.
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes*) { return type == Lm::kType; });
    uint64_t swept = 0;
    m_bench->SetEachMs([&](uint64_t now) {
        if (swept == 0 && State() == OOB::kTxSweeping) swept = now;
    });
    const uint64_t start = m_bench->Now();
    m_bench->Advance(6000);
    ASSERT_NE(swept, 0u);
    // The 3 seconds of time-to-live and about two more for the age of the last table and the
    // one-second steps of the check.
    EXPECT_LE(swept - start, 5100u);
    m_bench->SetEachMs(nullptr);

    // Tables back and the authorisation stopped instead.
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes*) { return type != Lm::kType; });
    // Half of the time-to-live: the tables are fresh again and the authorisation is already
    // ageing, but has not run out.
    m_bench->Advance(1500);
    EXPECT_LE(Stat(OOB::Base::kSiStaleCount), 1);
    EXPECT_NE(Stat(OOB::Base::kLmStaleCount), 0);
    // Now 5.5 seconds without link maintenance, well past the 3 allowed, so the authorisation is
    // dropped.
    m_bench->Advance(4000);
    EXPECT_EQ(Stat(OOB::Base::kLmAllocated), 0);
    EXPECT_EQ(State(), OOB::kTxSweeping);
    EXPECT_FALSE(Layer().IsInNetwork());
}

// One reason for refusal per case. Whatever the reason, the layer has to stay in Sweeping with the
// UCP muted and the transmitter unconfigured.
TEST_F(ScpcRemoteTest, RefusedLinkMaintenance) {
    struct Case {
        const char* name;
        // Run after StartQuiet, because it changes the layer or the transmitter of a bench that
        // must exist by then. Null means that the spec alone causes the refusal.
        std::function<void(ScpcRemoteTest&)> setup;
        LmSpec spec;
        // A negative level means that no trace line is expected or checked, as for the mobile
        // mute.
        int level;
        std::string text;
        uint32_t state;
    };
    LmSpec other;
    other.did = 777;
    LmSpec no_inroute;
    no_inroute.inroute = 0;
    LmSpec no_hdlc;
    no_hdlc.hdlc = 0;
    LmSpec versions;
    // The last version is the TCT's: the hub's tables are at 1, so a 2 names a table that the
    // layer does not hold.
    versions.versions[2] = 2;
    LmSpec loud;
    // 80 tenths are 8.0 dB, above the default upper limit of 7.0.
    loud.power = 80;
    LmSpec quiet;
    // -360 tenths are -36.0 dB, below the default lower limit of -35.0.
    quiet.power = -360;
    const std::vector<Case> cases = {
        {"netkey",
         [](ScpcRemoteTest& t) { t.Layer().m_isNetKeyValid = false; },
         {},
         0,
         "ERROR LM Message netkey is not valid\n",
         OOB::kTxSweeping},
        {"cli",
         [](ScpcRemoteTest& t) { t.Tx().m_cli = 1; },
         {},
         3,
         "ProcessLinkMaintenanceMsg: Modem in CLI Mode, Ignoring LMM\n",
         OOB::kTxSweeping},
        {"did", nullptr, other, 1, "Received LM msg but DID is not available 0\n",
         OOB::kTxSweeping},
        {"inroute", nullptr, no_inroute, 0, "Error: inroute id 0 hdlc 66\n", OOB::kTxSweeping},
        {"hdlc", nullptr, no_hdlc, 0, "Error: inroute id 1 hdlc 0\n", OOB::kTxSweeping},
        {"versions", nullptr, versions, 0, "LM Msg Error si_version not matching\n",
         OOB::kTxSweeping},
        {"power above", nullptr, loud, 1, "Waiting for Valid Initial tx power\n", OOB::kTxSweeping},
        {"power below", nullptr, quiet, 1, "Waiting for Valid Initial tx power\n",
         OOB::kTxSweeping},
        {"mobile mute",
         [](ScpcRemoteTest& t) { t.Tx().m_mobile_mute = 1; },
         {},
         -2,
         "",
         OOB::kTxSweeping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one SetUp, so the values kept per process are reset here for each new
        // layer.
        ScpcRtnRemote::ResetScpcProcessValuesForTest();
        ASSERT_TRUE(StartQuiet());
        if (c.setup) c.setup(*this);
        // Opened after StartQuiet, so a line left by the start-up cannot pass for the one that
        // Feed has to cause.
        Testing::TraceCapture trace;
        EXPECT_FALSE(Feed(c.spec));
        if (c.level >= 0) {
            EXPECT_TRUE(trace.Has(c.level, c.text)) << trace.tagged();
        }
        EXPECT_EQ(State(), c.state);
        EXPECT_TRUE(Layer().IsUcpMuted());
        EXPECT_TRUE(Tx().ValuesOf(E_Event_ScpcUpdtFrmeInfo).empty());
        // The old bench is taken down before the next case builds its own.
        m_bench.reset();
    }
}

// No part of a message may take effect before the last segment is in, and a broken segment must
// not leave earlier ones behind to be joined with later ones.
TEST_F(ScpcRemoteTest, SegmentsAreAppliedWholeAndABadOneDropsTheAssembly) {
    ASSERT_TRUE(StartQuiet());
    // Two authorisations over two segments: the second carries this DID.
    Lm lm;
    lm.SetVersions(1, 1, 1);
    lm.SetIg(1);
    lm.SetSequenceNumber(7);
    // Sixty authorisations for other remotes, DIDs 1000 to 1059, push the message over the size of
    // one segment.
    for (uint32_t i = 0; i < 60; ++i)
        lm.AddAuthorization(Lm::LinkAuthorization(1000 + i, 1, 5, -100, 50, false, false));
    // Added last, so this remote's authorisation travels in the final segment and cannot be found
    // before that arrives.
    lm.AddAuthorization(Lm::LinkAuthorization(Layer().GetDid(), 1, 0x42, -100, 50, false, false));
    std::vector<Bytes> segments;
    // Each EncodeOf produces the next segment until the message is all sent. The limit of 8 ends
    // the loop should that never be reported.
    while (!lm.IsAllSent() && segments.size() < 8) {
        Bytes bytes = EncodeOf(lm);
        if (bytes.empty()) break;
        segments.push_back(bytes);
    }
    ASSERT_GE(segments.size(), 2u);

    const auto feed = [&](const Bytes& b) {
        return Layer().ProcessLinkMaintenanceMsg(b.data(), static_cast<uint32_t>(b.size()));
    };
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        // False here means "not yet complete": the segment is kept and the state does not move.
        EXPECT_FALSE(feed(segments[i]));
        EXPECT_TRUE(Layer().IsAssembling());
        EXPECT_EQ(State(), OOB::kTxSweeping);
    }
    EXPECT_TRUE(feed(segments.back()));
    EXPECT_FALSE(Layer().IsAssembling());
    EXPECT_EQ(State(), OOB::kTxDetected);

    // A segment that does not decode drops what was gathered, with the report.
    Testing::TraceCapture trace;
    // The first segment once more begins a new assembly, as the finished one left nothing behind.
    EXPECT_FALSE(feed(segments[0]));
    EXPECT_TRUE(Layer().IsAssembling());
    // Nine bytes are too few to decode, so what fails is the decoding and not the check of the
    // segment order.
    const Bytes cut(segments[1].begin(), segments[1].begin() + 9);
    EXPECT_FALSE(feed(cut));
    EXPECT_FALSE(Layer().IsAssembling());
    EXPECT_TRUE(trace.Has(0, "ERROR Decoding LM Message\n"));
    ASSERT_FALSE(Reports().empty());
    // The report carries the same text as the trace line but without its line break.
    EXPECT_EQ(Reports().back(), "(0,11) ERROR Decoding LM Message");
    // The rest of that message alone is not whole.
    EXPECT_FALSE(feed(segments.back()));
    // The final segment has nothing to follow on, and it must not start an assembly of its own
    // either.
    EXPECT_FALSE(Layer().IsAssembling());
}

// Power moves in whole steps of 0.5 dB between -35.0 and 7.0. A correction of less than one step
// is not sent, nor is one asked for while another is running.
TEST_F(ScpcRemoteTest, PowerSteps) {
    m_options.SetValue("UCP", "power_corr_step_interval", "100");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    struct Case {
        double current_tenths;
        // In tenths of a dB, like the current power. A positive value raises the power, and the
        // step count then has the opposite sign.
        int16_t po;
        bool busy;
        bool sent;
        double power;
        int16_t steps;
    };
    // From -10.0, 5 tenths make one step to -9.5, and 31 tenths make 6 whole steps to -7.0, the
    // rest being dropped. From 5.0, 20 dB up is cut to the limit of 7.0, which leaves 4 steps.
    // From 6.8 only 0.2 dB is left below the limit, so nothing is sent.
    const Case cases[] = {
        {-100, 4, false, false, 0, 0},     {-100, -4, false, false, 0, 0},
        {-100, 5, false, true, -9.5, -1},  {-100, -5, false, true, -10.5, 1},
        {50, 200, false, true, 7.0, -4},   {-330, -300, false, true, -35.0, 4},
        {68, 5, false, false, 0, 0},       {-100, 30, true, false, 0, 0},
        {-100, 31, false, true, -7.0, -6},
    };
    // A tick is 4096 cycles of the 108 MHz clock. 100 ms are 10800000 cycles, and shifted right by
    // 12 that gives 2636 ticks.
    const uint16_t ticks = static_cast<uint16_t>((108000u * 100u) >> 12);
    EXPECT_EQ(Layer().GetPowerStepTicks(), ticks);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current_tenths << " " << c.po);
        Testing::TraceCapture trace;
        Tx().m_power_corrections.clear();
        Tx().m_power_tenths = c.current_tenths;
        Tx().m_pwr_ocs = c.busy ? 1 : 0;
        Layer().ApplyPowerCorrection(c.po);
        // An ASSERT, because the lines below read element 0.
        ASSERT_EQ(Tx().m_power_corrections.size(), c.sent ? 1u : 0u);
        if (c.busy) {
            EXPECT_TRUE(trace.Has(
                0, "Could not apply PO correction as previous PO correction is in progress.\n"));
        }
        if (!c.sent) continue;
        EXPECT_DOUBLE_EQ(Tx().m_power_corrections[0].m_power_dbm, c.power);
        EXPECT_EQ(Tx().m_power_corrections[0].m_adjust_steps, c.steps);
        EXPECT_EQ(Tx().m_power_corrections[0].m_adjust_timer, ticks);
        // The kept value is cut toward zero: a power of -9.5 is remembered as -9.
        EXPECT_EQ(Layer().GetLastPowerValue(), static_cast<int32_t>(c.power));
    }
    Tx().m_pwr_ocs = 0;
}

TEST_F(ScpcRemoteTest, FrequencySteps) {
    // A step of at most 10 Hz: 24 steps of the 108 MHz clock's 2^-28.
    m_options.SetValue("UCP", "freq_corr_lfo_limit", "10");
    m_options.SetValue("UCP", "freq_corr_step_interval", "1000");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    Tx().m_mod_code = 0;
    Tx().m_symbol_rate = 1000000;
    // The step amount depends on the modulation, the symbol rate and the limit, so it is worked
    // out again after the two were changed by hand.
    Layer().ComputeFrequencyCorrectionParams();
    // The smallest frequency step, about 0.402 Hz. A limit of 10 Hz holds 24.85 of them, cut to
    // 24, which is about 9.66 Hz per step.
    const double hz = 108000000.0 / 268435456.0;
    EXPECT_EQ(Layer().Params().GetInt(OOB::Base::kFreqCorrStepAmt), 24);
    EXPECT_DOUBLE_EQ(Layer().Params().GetValue(OOB::Base::kFreqCorrStepAmtInFreq).AsDouble(),
                     24 * hz);
    const uint16_t ticks = static_cast<uint16_t>((108000u * 1000u) >> 12);

    struct Case {
        int32_t fo;
        int16_t amount;
        uint16_t steps;
    };
    // 1000 Hz at about 9.66 Hz per step is 103.6, cut to 103 steps.
    const int16_t n = static_cast<int16_t>(1000 / (24 * hz));
    // The direction is in the sign of the amount and the step count stays positive. 100 MHz would
    // need over ten million steps and is held at 32767, the most a signed 16-bit number takes.
    for (const Case& c :
         {Case{1000, 24, static_cast<uint16_t>(n)}, Case{-1000, -24, static_cast<uint16_t>(n)},
          Case{100000000, 24, 32767}, Case{-100000000, -24, 32767}}) {
        SCOPED_TRACE(c.fo);
        Tx().m_calls.clear();
        Tx().m_freq_corrections.clear();
        Layer().ApplyUcp(0, c.fo);
        EXPECT_EQ(Tx().ValuesOf(E_Event_SetFrqStpAmt),
                  std::vector<double>({static_cast<double>(c.amount)}));
        ASSERT_EQ(Tx().m_freq_corrections.size(), 1u);
        EXPECT_EQ(Tx().m_freq_corrections[0].m_adjust_steps, c.steps);
        EXPECT_EQ(Tx().m_freq_corrections[0].m_adjust_timer, ticks);
        // The report right after a correction is skipped, the next one used.
        Layer().ApplyUcp(0, c.fo);
        EXPECT_EQ(Tx().m_freq_corrections.size(), 1u);
        // The skipped report clears the mark, so the first report of the next case is applied.
        EXPECT_FALSE(Layer().IsCorrectionPending());
    }

    // Within the dead band, or 0: nothing.
    Testing::TraceCapture trace;
    Tx().m_freq_corrections.clear();
    // 9 Hz is within the limit of 10 Hz, less than one correction is worth.
    Layer().ApplyUcp(0, 9);
    Layer().ApplyUcp(0, 0);
    EXPECT_TRUE(Tx().m_freq_corrections.empty());
    EXPECT_TRUE(trace.Has(7, "Ignoring the UCP FO as FO 9 is within +/- 10.000000 range\n"));

    // A correction in progress: nothing now, and the next report skipped.
    Tx().m_freq_ocs = 1;
    // The correction cannot be made now, but the report still sets the pending mark. The next
    // report is therefore skipped even though the transmitter is free again by then.
    Layer().ApplyUcp(0, 1000);
    Tx().m_freq_ocs = 0;
    EXPECT_TRUE(Layer().IsCorrectionPending());
    Layer().ApplyUcp(0, 1000);
    EXPECT_TRUE(Tx().m_freq_corrections.empty());

    // A modulation without a step size: nothing is applied.
    Tx().m_mod_code = 5;
    // With -1 the limit no longer gives the step, and for this modulation the amount comes out as
    // 0. The change needs a Reload and then a new computation to take effect.
    m_options.SetValue("UCP", "freq_corr_lfo_limit", "-1");
    ASSERT_TRUE(Layer().Reload(&m_options));
    Layer().ComputeFrequencyCorrectionParams();
    EXPECT_EQ(Layer().Params().GetInt(OOB::Base::kFreqCorrStepAmt), 0);
    Layer().ApplyUcp(0, 1000);
    // Sent twice, so that a report skipped as the one after a correction cannot be the reason why
    // nothing was applied.
    Layer().ApplyUcp(0, 1000);
    EXPECT_TRUE(Tx().m_freq_corrections.empty());
}

// An inverted spectrum changes the sign of the reported offset before it is used, and the sign of
// the step amount once more on its way to the transmitter.
TEST_F(ScpcRemoteTest, SpectralInversionTurnsTheUcpFrequencyAround) {
    m_options.SetValue("UCP", "freq_corr_lfo_limit", "10");
    m_options.SetValue("MODEM_PARAMETERS", "tx_specinv", "1");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    EXPECT_EQ(Layer().GetFreqSign(), -1);
    Layer().ComputeFrequencyCorrectionParams();
    Testing::TraceCapture trace;
    Tx().m_calls.clear();
    Tx().m_freq_corrections.clear();
    Layer().ApplyUcp(0, 1000);
    ASSERT_EQ(Tx().m_freq_corrections.size(), 1u);
    // Applied as -1000 Hz: the amount negated for the sign, then for the
    // inverted spectrum.
    EXPECT_EQ(Tx().ValuesOf(E_Event_SetFrqStpAmt), std::vector<double>({24}));
    bool traced = false;
    for (const std::string& line : trace.texts(7))
        traced |= line.rfind("FO -1000 freq_corr_step_amt-df -24 ", 0) == 0;
    EXPECT_TRUE(traced) << trace.tagged();
}

// Step intervals are held between a lower limit and an upper one that depends on the board family,
// and are then turned into ticks of 4096 clock cycles. The second half checks the defaults and
// that a later Reload replaces them.
TEST_F(ScpcRemoteTest, ReloadClampsTheStepIntervals) {
    struct Queries : public BoardQueries {
        int GetBoardFamily() const override { return m_family; }
        int GetModelNumber() const override { return 133; }
        uint32_t GetSerialNumber() const override { return 1; }
        const char* GetAssemblyPartNumber() const override { return ""; }
        int GetSubFunctionalId() const override { return 0; }
        bool IsDemod2Active() const override { return false; }
        // Changed from case to case, as the layer reads the family from the board during Reload.
        int m_family = 4;
    };
    struct Case {
        int family;
        const char* freq;
        const char* power;
        int32_t freq_interval;
        uint16_t freq_ticks;
        int32_t power_interval;
        uint16_t power_ticks;
    };
    // 250 ms are 27000000 cycles or 6591 ticks, and 32 ms are 843. Requests of 100 and 10 are
    // raised to these two minimums. Family 1 is held at 2240 ms, or 59062 ticks, which still fits
    // 16 bits.
    const Case cases[] = {
        {4, nullptr, nullptr, 250, 6591, 32, 843},
        {4, "100", "10", 250, 6591, 32, 843},
        {4, "1000", "1000", 1000, 26367, 1000, 26367},
        // 2486 gives 65548 ticks, more than the field holds: saturated.
        {4, "5000", "5000", 2486, 0xFFFF, 2486, 0xFFFF},
        {1, "5000", "5000", 2240, 59062, 2240, 59062},
    };
    // The layers here run without a bench, so they get a timer manager of their own. Nothing
    // drives it, so no timer goes off during the checks.
    class Timers : public Timer::Manager {
      public:
        Timers() : Manager("scpc-reload", 0) {}
        bool OnNextChanged() override { return true; }
    } timers;
    Queries queries;
    // Kept to be put back at the end: queries is a local object and must not remain the process's
    // board.
    BoardQueries* old = GetBoardQueries();
    SetBoardQueries(&queries);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << (c.freq ? c.freq : "-"));
        queries.m_family = c.family;
        Options options;
        if (c.freq) options.SetValue("UCP", "freq_corr_step_interval", c.freq);
        if (c.power) options.SetValue("UCP", "power_corr_step_interval", c.power);
        uint32_t state = 0;
        ScpcRtnRemote layer(nullptr, nullptr, nullptr, &state, nullptr);
        // The manager has to be set before Reload, which is where the layer's timing is set up.
        layer.SetManager(&timers);
        ASSERT_TRUE(layer.Reload(&options));
        EXPECT_EQ(layer.Params().GetInt(OOB::Base::kFreqCorrStepInterval), c.freq_interval);
        EXPECT_EQ(layer.GetFreqStepTicks(), c.freq_ticks);
        EXPECT_EQ(layer.Params().GetInt(OOB::Base::kPowerCorrStepInterval), c.power_interval);
        EXPECT_EQ(layer.GetPowerStepTicks(), c.power_ticks);
        EXPECT_DOUBLE_EQ(layer.Params().GetValue(OOB::Base::kPowerCorrStepAmt).AsDouble(), 0.5);
        layer.Deactivate();
    }

    // The SCPC default of the UCP count is 60 (not the table's 20), the
    // group's value when given; the other defaults.
    {
        uint32_t state = 0;
        ScpcRtnRemote layer(nullptr, nullptr, nullptr, &state, nullptr);
        layer.SetManager(&timers);
        Options options;
        ASSERT_TRUE(layer.Reload(&options));
        EXPECT_EQ(layer.Params().GetInt(OOB::Base::kUcpOutOfNetworkCount), 60);
        EXPECT_TRUE(layer.IsUcpEnabled());
        EXPECT_DOUBLE_EQ(layer.GetMaxPowerLimitDb(), 7.0);
        EXPECT_DOUBLE_EQ(layer.GetMinPowerLimitDb(), -35.0);
        EXPECT_EQ(layer.GetLfoCorrectionPeriod(), 6u);
        EXPECT_EQ(layer.GetFreqSign(), 1);
        EXPECT_EQ(layer.GetKeepAlivePeriod(), 1u);
        // The return mode belongs to the process and not to the layer, so it remains after this
        // layer is gone until TearDown resets it.
        EXPECT_EQ(OOB::ReturnMode, OOB::kReturnScpc);
        options.SetValue("OOB", "ucp_out_of_network_count", "7");
        options.SetValue("OOB", "keepalive_timeout", "350");
        options.SetValue("UCP", "enable", "0");
        options.SetValue("UCP", "max_power_level_in_db", "3.5");
        options.SetValue("LOCAL_FREQ_CTRL", "tx_freq_lfo_correction_timeout", "9");
        ASSERT_TRUE(layer.Reload(&options));
        EXPECT_EQ(layer.Params().GetInt(OOB::Base::kUcpOutOfNetworkCount), 7);
        // The period counts ticks of 100 ms: 350 / 100 is cut to 3.
        EXPECT_EQ(layer.GetKeepAlivePeriod(), 3u);
        EXPECT_FALSE(layer.IsUcpEnabled());
        EXPECT_DOUBLE_EQ(layer.GetMaxPowerLimitDb(), 3.5);
        EXPECT_EQ(layer.GetLfoCorrectionPeriod(), 9u);
        layer.Deactivate();
    }
    SetBoardQueries(old);
}

// Each period of 6 seconds the layer compares the LFO offset with the last one and steps the
// frequency against the drift. The log records the reference, the step amount and each correction.
TEST_F(ScpcRemoteTest, LfoCorrectionsOverDrivenSecondsWithTheLogUnderTheRoot) {
    m_options.SetValue("UCP", "freq_corr_lfo_limit", "10");
    m_options.SetValue("UCP", "freq_corr_lfo_upper_thresh", "500");
    ASSERT_TRUE(Start());
    auto& lfo = *m_bench->Lfo();
    Tx().m_mod_code = 0;
    Tx().m_tx_freq = 1400000000;
    Tx().m_ref_lo = 1000;
    // Equal to the reference, so the first period starts without any drift. These values are set
    // before the layer is acquired, as it takes its reference on the way.
    lfo.m_offset = 1000;
    ASSERT_TRUE(Acquire());
    const std::string log_path = m_root.Dir() + "/tmp/lfo.out";
    // lstat looks at the entry itself and not at what a link points to, so the mode checked is
    // that of the file the layer made.
    struct stat info {};
    ASSERT_EQ(::lstat(log_path.c_str(), &info), 0);
    // Readable and writable for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Testing::TraceCapture trace;
    // One whole default correction period of 6 seconds, so the comparison has been made once and
    // found nothing to correct.
    m_bench->Advance(6000);
    const auto read = [&] {
        std::ifstream in(log_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_EQ(read(), "Reference LFO 1000 \nStep amount 24 \n");
    EXPECT_TRUE(Tx().m_freq_corrections.empty());

    // 100 Hz of drift: ten steps of 24 x 2^-28 x 108 MHz.
    lfo.m_offset = 1100;
    m_bench->Advance(6000);
    const double step = 24 * 108000000.0 / 268435456.0;
    char line[128];
    // 100 Hz at about 9.66 Hz per step gives 10 whole steps, and the correction is negative, about
    // -96.6 Hz, because it goes against the drift.
    std::snprintf(line, sizeof line, " %d %lf 1100 1000 0 \n", 10, -10 * step);
    EXPECT_EQ(read(), std::string("Reference LFO 1000 \nStep amount 24 \n") + line);
    ASSERT_EQ(Tx().m_freq_corrections.size(), 1u);
    EXPECT_EQ(Tx().m_freq_corrections[0].m_adjust_steps, 10);
    // The running total holds what was really applied, 10 whole steps, and not the 100 Hz that
    // were measured.
    EXPECT_NEAR(Layer().GetCumulativeCorrection(), -10 * step, 1e-9);

    // A jump above the upper threshold is refused and not taken as the last.
    lfo.m_offset = 1700;
    m_bench->Advance(6000);
    EXPECT_TRUE(trace.Has(0,
                          "LFO Delta too large, Cur delta 600 (prev LFO: 1100 cur LFO: 1700) "
                          "exceeds max delta 500.000000 \n"))
        << trace.tagged();
    // Still the one correction from before: the refused jump reached neither the transmitter nor
    // the total of corrections.
    EXPECT_EQ(Tx().m_freq_corrections.size(), 1u);
}

TEST_F(ScpcRemoteTest, ThePlantedLogLinkIsNotFollowed) {
    const std::string target = m_root.Dir() + "/victim";
    std::ofstream(target) << "keep me";
    // The link has to be there before Start, so that the layer finds it in place of its log when
    // it comes to write.
    ASSERT_EQ(::symlink(target.c_str(), (m_root.Dir() + "/tmp/lfo.out").c_str()), 0);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    Layer().ComputeFrequencyCorrectionParams();
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    // Shortening the target or writing over it would change this line.
    EXPECT_EQ(text, "keep me");
}

// Checks the command's answers word by word, then that the dumps fit together. The command is a
// static function that gets the layer as its first argument.
TEST_F(ScpcRemoteTest, TheScpcConsole) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    const auto run = [&](std::vector<const char*> words) {
        Testing::RecordingWritable out;
        // The command's own name comes first, as on a real command line, so the calls below list
        // only what follows it.
        words.insert(words.begin(), "scpc");
        ScpcRtnRemote::ScpcCommand(&Layer(), &out, static_cast<int>(words.size()), words.data());
        return out.Take();
    };
    EXPECT_EQ(run({}), "usage: scpc si|lm\r\n");
    EXPECT_EQ(run({"bogus"}), "usage: scpc si|lm\r\n");
    EXPECT_EQ(run({"si"}), "usage: scpc si <all|sct|fct|tct|info>\r\n");
    EXPECT_EQ(run({"si", "bogus"}), "usage: scpc si <all|sct|fct|tct|info>\r\n");
    EXPECT_EQ(run({"si", "info", "more"}), "usage: scpc si <all|sct|fct|tct|info>\r\n");
    EXPECT_EQ(run({"lm"}), "usage: scpc lm toggle\r\n");
    EXPECT_EQ(run({"lm", "toggle", "now"}), "usage: scpc lm toggle\r\n");
    // An unknown word after "lm" prints nothing and leaves the dump switch alone, while a wrong
    // number of words prints the usage.
    EXPECT_EQ(run({"lm", "bogus"}), "");
    EXPECT_FALSE(Layer().IsLmDump());
    EXPECT_EQ(run({"lm", "toggle"}), "");
    EXPECT_TRUE(Layer().IsLmDump());
    EXPECT_EQ(run({"lm", "toggle"}), "");
    EXPECT_FALSE(Layer().IsLmDump());

    // The table dumps, each alone and all three in order.
    const std::string sct = run({"si", "sct"});
    const std::string fct = run({"si", "fct"});
    const std::string tct = run({"si", "tct"});
    EXPECT_FALSE(sct.empty());
    EXPECT_FALSE(fct.empty());
    EXPECT_FALSE(tct.empty());
    EXPECT_FALSE(run({"si", "info"}).empty());
    // No time passes between these calls, so the tables are the same and "all" has to equal the
    // three dumps joined, with nothing in between.
    EXPECT_EQ(run({"si", "all"}), sct + fct + tct);
}

// The hub's TCT is rewritten so that the carrier has known coding and modulation, and the rate
// told to the listener is compared with one worked out from the FEC table.
TEST_F(ScpcRemoteTest, TheBitRateOfTheCarrier) {
    struct Rate {
        void On(unsigned rate) { m_told = rate; }
        unsigned m_told = 0;
    } rate;
    ASSERT_TRUE(Start());
    Layer().SetRateListener(
        OOB::Remote::UnsignedCallback(new MemberCallback1<Rate, unsigned>(&rate, &Rate::On)));
    // Block size 2 and FEC 1: FEC type 39; QPSK (1) doubles the symbols' bits.
    m_bench->GetHub().SetMutator([](uint16_t type, Bytes* xdr) {
        // Other messages pass unchanged; only the table that describes the timeslots is rewritten.
        if (type != TctRcsMsg::kType) return true;
        TCT table;
        // Decoding fills the table given to the message, so the entries are edited there and a
        // second message is built from the same table.
        TctRcsMsg in(&table, xdr->data(), static_cast<uint32_t>(xdr->size()));
        for (auto& [id, entry] : table.m_timeslots) {
            entry.m_fec = 1;
            entry.m_modulation = 1;
            entry.m_symbolRate = 256000;
        }
        TctRcsMsg out(&table);
        // The edited table has to be cut into segments and one of them chosen before Encode has
        // anything to write.
        out.SegmentTable();
        out.SetSegmentIndex(0);
        *xdr = EncodeOf(out);
        return !xdr->empty();
    });
    ASSERT_TRUE(RunUntilState(OOB::kTxDetected, 3000));
    const FecParams params = FecTypeParams(39);
    EXPECT_EQ(Tx().m_carriers.back().m_fec_type, 39);
    // Symbols per second times code rate times 2 bits per symbol, so 512000 times the code rate.
    // The 0.5 rounds to the nearest whole bit.
    EXPECT_EQ(rate.m_told, static_cast<uint32_t>(256000 * params.m_code_rate * 2 + 0.5));
    EXPECT_EQ(Layer().GetBitRate(), rate.m_told);
    EXPECT_GT(rate.m_told, 0u);
}

// Covers what the remote sends or prints on request: the LAN status frame, the UCP line and the
// link maintenance dump, and with them the range of the 50 ms count.
TEST_F(ScpcRemoteTest, LanStatusUcpPrintAndTheLinkMaintenanceDump) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Acquire());

    // LAN status of another DID: nothing; of this one: a control frame on
    // the keep-alive channel that the hub hears.
    RmtLanStatus status;
    status.m_remoteDid = Layer().GetDid() + 1;
    // The structure goes in as raw bytes, and its DID decides: one that is not this remote's gives
    // 0 and nothing is sent.
    EXPECT_EQ(Layer().TxRmtLanStatusMsg(reinterpret_cast<const uint8_t*>(&status)), 0u);
    status.m_remoteDid = Layer().GetDid();
    status.m_count = 1;
    status.m_entries[0].m_vlanId = 5;
    status.m_entries[0].m_portState = RmtLanStatus::kPortUp;
    m_bench->GetHub().ClearHeard();
    EXPECT_EQ(Layer().TxRmtLanStatusMsg(reinterpret_cast<const uint8_t*>(&status)), 1u);
    m_bench->Advance(40);
    // Encoded a second time independently of the layer. A frame the hub heard counts as the status
    // only when its body is the same byte for byte.
    RmtLanStatusMsg expected(status);
    const Bytes xdr = EncodeOf(expected);
    bool heard = false;
    for (const Sim::Hub::Heard& frame : m_bench->GetHub().HeardFrames()) {
        if (frame.m_body != xdr) continue;
        heard = true;
        EXPECT_EQ(frame.m_channel, 0x7FF80000u);
        EXPECT_EQ(frame.m_address, 0x8042);
        EXPECT_EQ(frame.m_demand, 0);
    }
    EXPECT_TRUE(heard);

    // The UCP line, and the dump of each link maintenance once toggled on.
    ScpcRtnRemote::SetUcpPrint(true);
    // Empties the console first, so that the line found below was printed in the second that
    // follows.
    m_console.Take();
    m_bench->Advance(1000);
    EXPECT_TRUE(m_console.m_text.find("UCP!: FO(    +0), PO( +0.0) <") != std::string::npos)
        << m_console.m_text;
    // The switch is static and holds for all layers of the process, so it is turned off before the
    // dump is checked; otherwise UCP lines could pass for it.
    ScpcRtnRemote::SetUcpPrint(false);
    m_console.Take();
    const char* toggle[] = {"scpc", "lm", "toggle"};
    Testing::RecordingWritable out;
    ScpcRtnRemote::ScpcCommand(&Layer(), &out, 3, toggle);
    m_bench->Advance(1000);
    EXPECT_FALSE(m_console.m_text.empty());

    // The 50 ms count runs 1 to 100 and round again.
    for (int i = 0; i < 250; ++i) {
        // 250 calls take the count past 100 at least twice wherever it starts, so both ends of the
        // range and the step from 100 to 1 are covered.
        Layer().OnTimer50ms();
        ASSERT_GE(ScpcRtnRemote::Get50msCounter(), 1u);
        ASSERT_LE(ScpcRtnRemote::Get50msCounter(), 100u);
    }
}

}  // namespace
}  // namespace Morvane
