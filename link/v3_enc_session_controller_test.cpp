// The encryption session controller: its control header, receive path,
// configuration and TRANSEC state, and a master and a slave negotiating the
// link algorithm on a driven clock, each over a link-encryption layer.
#include "link/v3_enc_session_controller.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/keyroll_mgr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/enc_layer.h"
#include "pki/keyx/asym_link_request.h"
#include "pki/keyx/v3_keyroll_command.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/cert_checker.h"
#include "pki/x509/revocation_list.h"

namespace Morvane {
namespace {

using Ctl = V3EncryptionSessionController;
using Testing::BufferOf;
using Testing::Bytes;
using Testing::Cat;
using Testing::DataOf;
using Testing::Outstanding;
using Testing::RecordingProtocol;
using Testing::RecordingWritable;

// Header() spells this address out as the literal bytes 81 23, which is 0x8000 OR 0x123, so
// changing the constant alone would break the byte comparisons in Sent() and in the wire tests.
// The expected traces also print it as 0x123.
constexpr uint16_t kHdlc = 0x123;
// Many expected trace strings carry the two device ids in decimal: 0x01000010 is 16777232 and
// 0x01000020 is 16777248. Changing either value means changing those strings as well.
constexpr uint32_t kMasterDid = 0x01000010;
constexpr uint32_t kSlaveDid = 0x01000020;

// Appends the word most significant byte first, because the shift runs 24, 16, 8, 0. The message
// type 1010 therefore becomes 00 00 03 F2, and Sent() recognises a solicitation by the last two of
// those bytes.
void U32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// The control header (address 0x8000 | kHdlc, the tag) and the message word.
Bytes Header(uint32_t tag = 0x7FEC0000) {
    // The result is six bytes, the shortest buffer that still counts as a control message.
    // ControlTagMaskAndWhatPassesUp uses it bare to reach the case where the header is there but
    // the message word is not.
    Bytes b{0x81, 0x23};
    U32(b, tag);
    return b;
}
// The type fills the whole 32-bit message word, so a small type leaves the version in the upper
// half at zero. The tag can be replaced to probe the mask without changing the rest of the
// message.
Bytes Message(uint32_t type, const Bytes& body, uint32_t tag = 0x7FEC0000) {
    Bytes b = Header(tag);
    U32(b, type);
    return Cat({b, body});
}

// A solicitation written field by field, so that the controller's decoding is checked against
// bytes which its own encoder did not produce. The defaults describe a peer with valid keys, both
// of its sessions down (1), receive session id 0x1111, and no certificate, offer or
// acknowledgement. A test sets just the fields it is about. The state fields use the SessionState
// numbers: 0 up, 1 down, 2 opening.
struct Solicit {
    uint32_t did = kMasterDid;
    uint32_t keys_valid = 1;
    uint32_t rx_state = 1;
    uint32_t rd = 0x1111;
    uint32_t ptd = 0;
    uint32_t tx_state = 1;
    uint32_t td = 0;
    uint32_t prd = 0;
    uint32_t cert_state = 0;
    uint32_t rc = 0;
    uint32_t own_cert = 0;
    std::vector<uint32_t> algorithms;
    std::vector<std::pair<uint8_t, uint8_t>> ranges;
    std::string message;

    // Twelve fixed words come first, the second of them zero, followed by three counted lists.
    // With the lists empty the body is 48 + 3 x 4 = 60 bytes. The order of the words is the wire
    // format, so a field added in the middle would shift everything behind it.
    Bytes Body() const {
        Bytes b;
        for (uint32_t w :
             {did, 0u, keys_valid, rx_state, rd, ptd, tx_state, td, prd, cert_state, rc, own_cert})
            U32(b, w);
        U32(b, static_cast<uint32_t>(algorithms.size()));
        for (uint32_t a : algorithms) U32(b, a);
        U32(b, static_cast<uint32_t>(ranges.size()));
        // A range takes two bytes, first and last transport, both included. The pair {2, 4} is
        // written as 02 04 and acknowledges transports 2, 3 and 4.
        for (auto r : ranges) b.insert(b.end(), {r.first, r.second});
        U32(b, static_cast<uint32_t>(message.size()));
        b.insert(b.end(), message.begin(), message.end());
        return b;
    }
};

// Puts the section name in front of the keys, since both Reload helpers look the group up as
// "ENC". Each key needs its own line ending. A key that is left out falls back to its default at
// the next reload and does not keep its earlier value;
// OptimizeKeyrollOffClearsTheCacheOnEveryMessage depends on this.
std::string Group(const std::string& keys) { return "[ENC]\n" + keys; }

// One side: an encryption layer as transport 0 and the controller over a
// recording wire.
struct Side {
    // Wires the controller between two recording ends and makes the real encryption layer the
    // manager of transport 0. The side starts out disabled, because nothing is loaded before
    // Reload(). The trace is attached here already, so that lines written during the first
    // Reload() are caught too.
    explicit Side(Timer::Manager* timers) {
        ctl.SetTimerManager(timers);
        ctl.SetLower(&wire);
        ctl.SetUpper(&upper);
        ctl.SetHDLCAddress(kHdlc);
        ctl.SetTransportKrm(0, &layer);
        ctl.Trace().AddMember(9, &trace);
    }
    ~Side() {
        // The trace is declared after the controller and so is destroyed before it. It has to
        // leave the controller's trace set while both still exist. Clearing the two recorders lets
        // go of the buffers they hold before the fixture compares Outstanding() with its starting
        // figure.
        ctl.Trace().RemoveMember(&trace);
        wire.Clear();
        upper.Clear();
    }
    // The options object belongs to the side, so the group handed to the controller stays alive
    // after the call. A second Reload() destroys the previous object before the new text is
    // parsed, so a group pointer from an earlier call must not be kept.
    bool Reload(const std::string& text) {
        options = std::make_unique<Options>();
        EXPECT_TRUE(options->Parse(text.c_str(), false)) << text;
        return ctl.Reload(options->FindGroup("ENC"));
    }
    bool ReloadLayer(const std::string& text) {
        layer_options = std::make_unique<Options>();
        EXPECT_TRUE(layer_options->Parse(text.c_str(), false));
        return layer.Reload(layer_options->FindGroup("ENC"));
    }
    // Pushes a control message up; true when consumed.
    bool Receive(const Bytes& bytes) {
        // PushUp() decides who owns the buffer: on true it has been taken, on false it is still
        // the caller's and has to be released here. True alone does not show that the controller
        // consumed the message, because the recording upper layer can also accept it. Tests look
        // at upper.m_offered to tell the two apart.
        MssgBuf* buffer = BufferOf(bytes, 128);
        if (ctl.PushUp(buffer)) return true;
        MssgBuf::Release(buffer, "test");
        return false;
    }
    // The solicitations sent since the last call, decoded.
    std::vector<std::unique_ptr<AsymLink::V3_Solicitation>> Sent() {
        // Checks the frame of everything sent, whatever its type, and then returns just the
        // solicitations. Level 188 is kServiceLevel, and 0x20000080 is kLinkControlFlag with
        // kTransecBypassFlag. The address of byte 6 must be a multiple of four, so the message
        // word behind the six-byte header is aligned. The wire is cleared at the end, so each call
        // reports what is new.
        std::vector<std::unique_ptr<AsymLink::V3_Solicitation>> out;
        for (MssgBuf* buffer : wire.m_taken) {
            const Bytes bytes = DataOf(buffer);
            EXPECT_GE(bytes.size(), 10u);
            EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), Header());
            EXPECT_EQ(buffer->m_service_level, 188u);
            EXPECT_EQ(buffer->m_flags & 0x20000080u, 0x20000080u);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->Data() + 6) % 4, 0u);
            // The two bytes 03 F2 are type 1010. Certificates (1011) and key-roll commands (1012)
            // are skipped here, although their frame was checked above. The length test is
            // repeated because EXPECT_GE records a failure without stopping, and the next lines
            // would read past a short message.
            if (bytes.size() < 10 || bytes[8] != 0x03 || bytes[9] != 0xF2) continue;
            auto s = std::make_unique<AsymLink::V3_Solicitation>();
            EXPECT_GT(s->Decode(bytes.data() + 10, static_cast<uint32_t>(bytes.size() - 10)), 0u);
            out.push_back(std::move(s));
        }
        wire.Clear();
        return out;
    }

    // Declared ahead of the controller so that it is destroyed after it, since the controller
    // holds a plain pointer to the layer as transport 0.
    EncLayer layer;
    Ctl ctl;
    RecordingProtocol wire{"wire", RecordingProtocol::kDown};
    RecordingProtocol upper{"upper", RecordingProtocol::kUp};
    RecordingWritable trace;
    std::unique_ptr<Options> options;
    std::unique_ptr<Options> layer_options;
};

class ControllerTest : public ::testing::Test {
  protected:
    // The buffer count is taken before anything can allocate, and the driven clock is installed
    // before a side exists, so sessions and timers start on it. The 50 seconds matter to the
    // certificate fixtures: their authority's base time 1000000050 is the clock's value after this
    // step.
    ControllerTest() : m_outstanding(Outstanding()) {
        SetClock(&m_clock);
        m_clock.AdvanceMs(50000);
        m_saved_did = GetLocalNMDID();
    }
    // The sides go first, so that their buffers are released before the count is compared. The
    // local device id and the clock are process-wide, and are put back so that the next test does
    // not inherit them.
    ~ControllerTest() override {
        m_a.reset();
        m_b.reset();
        SetLocalNMDID(m_saved_did);
        ResetTickDefaults();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }
    // Built on first use. A test can therefore reset m_a and call A() again to get a controller
    // with zero counters, an empty trace and no report spacing running. References obtained before
    // the reset are dead afterwards.
    Side& A() {
        if (!m_a) m_a = std::make_unique<Side>(&m_timers);
        return *m_a;
    }
    Side& B() {
        if (!m_b) m_b = std::make_unique<Side>(&m_timers);
        return *m_b;
    }
    // Moves one millisecond at a time and runs the timers after each step, so a timer that is
    // restarted by its own expiry is served at its proper time within a long advance.
    // m_clock.AdvanceMs() alone moves the time but runs no timer, and some tests use it for that
    // reason.
    void Advance(uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            m_clock.AdvanceMs(1);
            m_timers.RunExpired();
        }
    }
    // Moves what each side sent to the other, until nothing moves.
    void Shuttle(uint32_t ms) {
        // Runs for exactly ms milliseconds, whether or not messages still move, and needs both
        // sides to exist. In each millisecond the timers run first, then the messages of side A
        // are delivered, then those of side B. A reply that B sends from a timer therefore reaches
        // A within the same millisecond.
        for (uint32_t i = 0; i < ms; ++i) {
            Advance(1);
            for (auto [from, to] :
                 {std::pair{m_a.get(), m_b.get()}, std::pair{m_b.get(), m_a.get()}}) {
                // The list is emptied by the swap before delivery starts, so a message sent while
                // another is being delivered lands in a fresh list and does not disturb the loop.
                // The buffers themselves change sides without being copied, and one that is
                // refused is released here.
                std::vector<MssgBuf*> taken;
                taken.swap(from->wire.m_taken);
                for (MssgBuf* buffer : taken)
                    if (!to->ctl.PushUp(buffer)) MssgBuf::Release(buffer, "test");
            }
        }
    }

    uint32_t m_outstanding;
    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    NMDID m_saved_did;
    std::unique_ptr<Side> m_a;
    std::unique_ptr<Side> m_b;
};

// A number outside the enumeration, above it or negative, yields "UNKNOWN" and must not index past
// the table. Transport names are checked the same way: 4 is the last one known and 5 is not.
TEST(ControllerNames, EnumerationsPrintAsTheyAreKnown) {
    EXPECT_STREQ(Ctl::ModeName(0), "MODE_DISABLED");
    EXPECT_STREQ(Ctl::ModeName(3), "MODE_TRANSEC_PLUS_LINKENC");
    EXPECT_STREQ(Ctl::ModeName(6), "MODE_FASTPATH_OVERLAY_PLUS_LINKENC");
    EXPECT_STREQ(Ctl::ModeName(7), "UNKNOWN");
    EXPECT_STREQ(Ctl::RoleName(1), "PEER_SLAVE");
    EXPECT_STREQ(Ctl::RoleName(-1), "UNKNOWN");
    EXPECT_STREQ(Ctl::ChannelStateName(1), "OPENING_CHANNEL");
    EXPECT_STREQ(Ctl::TransecStateName(0), "Undef");
    EXPECT_STREQ(Ctl::TransportName(4), "TRANSEC_MASTER_ACC_NETKEY");
    EXPECT_STREQ(Ctl::TransportName(5), "UNKNOWN");
}

// Fixes the solicitation byte for byte for a slave that has just been configured, so that a change
// of field order or of a default shows up here. Only the receive session id is read from the
// controller, since the test cannot know it beforehand.
TEST_F(ControllerTest, SolicitationOnTheWireAsWrittenByHand) {
    Side& s = A();
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=1\nmy_did=0x01000020\n")));
    const uint32_t rd = s.ctl.GetRxSessionId();
    ASSERT_TRUE(s.ctl.SendSolicitation());
    ASSERT_EQ(s.wire.m_taken.size(), 1u);
    Bytes expected = Header();
    U32(expected, 1010);  // message word: version 0, type 1010
    // In order: own device id, the zero word, keys valid 0, receive state 1 (down), the receive
    // session id, no peer transmit session, transmit state 1 (down), then five zero words. The
    // last three of those say that no certificate is held on either side.
    for (uint32_t w : {kSlaveDid, 0u, 0u, 1u, rd, 0u, 1u, 0u, 0u, 0u, 0u, 0u}) U32(expected, w);
    // The slave offers its link_algid (508) while the master is not up.
    U32(expected, 1);
    U32(expected, 508);
    U32(expected, 0);  // no received transports
    U32(expected, 0);  // no message
    EXPECT_EQ(DataOf(s.wire.m_taken[0]), expected);
    MssgBuf* sent = s.wire.m_taken[0];
    EXPECT_EQ(sent->m_service_level, 188u);
    EXPECT_EQ(sent->m_flags, 0x20000080u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sent->Data() + 6) % 4, 0u);
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kTxSolc), 1u);
    EXPECT_TRUE(s.trace.Has("EncSession(16777248): Sending solicitation to 0x123 rx:DOWN rd:"));
    EXPECT_TRUE(s.trace.EndsWith(" tx:DOWN NC S(508)\n")) << s.trace.m_text;

    // A refusal below keeps the text for the next solicitation.
    s.wire.m_refuse = true;
    // The refused send returns false and leaves the sent counter at 1, so kTxSolc counts what the
    // layer below accepted. The reason is kept as message text and travels in the next
    // solicitation.
    EXPECT_FALSE(s.ctl.SendSolicitation());
    // The length covers the whole message: 6 header bytes, 4 for the message word, 48 for the
    // twelve fixed words, 8 for the offer of one algorithm, and 4 + 4 for the two empty lists,
    // which makes 74.
    EXPECT_TRUE(s.trace.Has("V3EncSession: Failed to push message down(length=74)\n"));
    EXPECT_STREQ(s.ctl.GetMessageText().c_str(), "send down failed");
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kTxSolc), 1u);
}

// Shows which header bits decide. Under the mask 0x7FFC0000 the tags 0x7FEFFFFF and 0xFFEC0000
// both become 0x7FEC0000 and count as control, while 0x7FE80000 and 0x7FDC0000 keep their value
// and pass up. Five bytes are too short to hold the tag. Six bytes are enough for the tag, so that
// buffer is consumed even though it has no message word.
TEST_F(ControllerTest, ControlTagMaskAndWhatPassesUp) {
    Side& s = A();
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\n")));
    const Bytes unknown = Message(1009, {});
    struct Case {
        const char* what;
        Bytes bytes;
        bool consumed;
    } cases[] = {
        {"the tag", Message(1009, {}), true},
        {"bits 17-0 set", Message(1009, {}, 0x7FEFFFFF), true},
        {"bit 31 set", Message(1009, {}, 0xFFEC0000), true},
        {"NMS proxy tag", Message(1009, {}, 0x7FE80000), false},
        {"DFOE tag", Message(1009, {}, 0x7FDC0000), false},
        {"five bytes", Bytes{0x81, 0x23, 0x7F, 0xEC, 0x00}, false},
        {"six bytes", Header(), true},
    };
    for (const Case& c : cases) {
        s.upper.Clear();
        s.upper.m_offered = 0;
        // Receive() gives true in every row, since a buffer that passes up is accepted by the
        // recording upper layer. What separates the rows is whether that layer was offered the
        // buffer.
        EXPECT_EQ(s.Receive(c.bytes), true) << c.what;
        EXPECT_EQ(s.upper.m_offered, c.consumed ? 0 : 1) << c.what;
    }
    // Three of the rows carry the tag together with type 1009 and are counted as unknown. The bare
    // header also carries the tag, but fails before a type can be read, so it gives the decoding
    // error and leaves this counter alone.
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kRxUnknown), 3u);
    EXPECT_EQ(s.trace.Count("EncSession: ERROR unknown message type 1009\n"), 3u);
    EXPECT_EQ(s.trace.Count("EncSession: ERROR decoding control message"), 1u);
    EXPECT_TRUE(s.trace.Has("EncSession(0): received 1009 CHANNEL_ROTATE_UPCM\n") ||
                s.trace.Has("received 1009 CHANNEL_ROTATE_UPCM\n"));
    EXPECT_FALSE(s.trace.Has("processsing"));
    // A solicitation that does not decode is the handler's failure.
    EXPECT_TRUE(s.Receive(Message(1010, {0, 0, 0})));
    // A three-byte body cannot hold even the first word. The message is still consumed and still
    // counted in kRxSolc, so that counter shows solicitations that arrived, not those that were
    // understood.
    EXPECT_TRUE(s.trace.Has("failed to decode solicit\n"));
    EXPECT_TRUE(s.trace.Has("EncSession: ERROR processsing message\n"));
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kRxSolc), 1u);
    // Disabled, the tag passes up like anything else.
    ASSERT_TRUE(s.Reload(Group("enc_enabled=0\n")));
    s.upper.m_offered = 0;
    EXPECT_TRUE(s.Receive(unknown));
    EXPECT_EQ(s.upper.m_offered, 1);
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kRxUnknown), 3u);
}

// Type 969 is kCspResetAckType and its body is one device id. An acknowledgement is expected only
// while its id is in the pending set, and the first one takes it out, so a repeat is reported as
// unexpected. This type also produces no general "received" trace line.
TEST_F(ControllerTest, CspResetAcknowledgement) {
    Side& s = A();
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nmy_did=7\n")));
    Bytes ack = Header();
    U32(ack, 969);
    U32(ack, 4242);
    EXPECT_TRUE(s.Receive(ack));
    EXPECT_TRUE(s.trace.Has("EncSession(7): received unexpected ack for CSP reset of DID 4242\n"));
    s.trace.Clear();
    s.ctl.AddCspResetPendingForTest(4242);
    EXPECT_TRUE(s.Receive(ack));
    EXPECT_FALSE(s.trace.Has("unexpected"));
    EXPECT_TRUE(s.Receive(ack));  // taken out of the set the first time
    EXPECT_TRUE(s.trace.Has("unexpected"));
    EXPECT_FALSE(s.trace.Has("received 969"));
}

// With the optimisation off, any control message wipes the delivery cache, even one of an unknown
// type, as used here. The entry for transport 2 has no manager and is filled by hand, which is
// enough to see both the delivered flag and the session id go back to their defaults.
TEST_F(ControllerTest, OptimizeKeyrollOffClearsTheCacheOnEveryMessage) {
    Side& s = A();
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\noptimize_keyroll=0\n")));
    s.ctl.GetKeyrollMap().GetForTest(2).m_delivered = true;
    s.ctl.GetKeyrollMap().GetForTest(2).m_sid = 9;
    EXPECT_TRUE(s.Receive(Message(1009, {})));
    EXPECT_FALSE(s.ctl.GetKeyrollMap().Get(2).m_delivered);
    EXPECT_EQ(s.ctl.GetKeyrollMap().Get(2).m_sid, 0u);
    EXPECT_TRUE(s.ctl.GetReloadFlag());
    // On by default: a message leaves it.
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\n")));
    s.ctl.GetKeyrollMap().GetForTest(2).m_delivered = true;
    EXPECT_TRUE(s.Receive(Message(1009, {})));
    EXPECT_TRUE(s.ctl.GetKeyrollMap().Get(2).m_delivered);
}

struct Listener : TransecStateListener {
    void TransecStateChanged(bool up) override { calls.push_back(up); }
    std::vector<bool> calls;
};

// Setting the state it already has changes nothing: of the three calls 2, 2, 1 two are counted,
// and the listener hears true, then false. Keys-valid is false after the step to up and true after
// the step to down, and the event in between cannot have touched it because the controller was
// never enabled.
TEST_F(ControllerTest, TransecStateChangesCounted) {
    Side& s = A();
    Listener listener;
    s.ctl.SetTransecStateListener(&listener);
    EXPECT_EQ(s.ctl.GetTransecState(), Ctl::kTransecUndef);
    s.ctl.SetTransecState(2);
    EXPECT_FALSE(s.ctl.GetKeysValid());
    s.ctl.SetTransecState(2);
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kTransecStateChange), 1u);
    s.ctl.PendingForTest() = {};
    s.ctl.OnDecryptNoKey(nullptr);  // disabled: keys-valid untouched
    s.ctl.SetTransecState(1);
    EXPECT_TRUE(s.ctl.GetKeysValid());
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kTransecStateChange), 2u);
    EXPECT_EQ(listener.calls, (std::vector<bool>{true, false}));
    // The listener is a local of this test, while the side lives until the fixture is destroyed.
    // Unregistering it keeps the controller from holding a pointer to an object that is gone.
    s.ctl.SetTransecStateListener(nullptr);
}

// Separates a missing my_did from one that is set to zero: a missing key takes the local device
// id, while an explicit 0 stays 0. The value 3000000000 is above 2147483647, the largest signed
// 32-bit number, so it survives only if the key is read as unsigned.
TEST_F(ControllerTest, MyDidDefaultsToTheModemsOwn) {
    SetLocalNMDID(NMDID(0x02000033u));
    Side& s = A();
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\n")));
    EXPECT_EQ(s.ctl.GetMyDid(), GetLocalDid());
    EXPECT_NE(s.ctl.GetMyDid(), 0u);
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nmy_did=0\n")));
    EXPECT_EQ(s.ctl.GetMyDid(), 0u);
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nmy_did=3000000000\n")));
    EXPECT_EQ(s.ctl.GetMyDid(), 3000000000u);
}

// A reload compares the configuration and resets the sessions only for keys that define who talks
// to whom and how. Changing enc_retry_ms leaves both session ids as they are, while changing
// peer_mode from 1 to 0 starts over with a new receive session id.
TEST_F(ControllerTest, ReloadOfTimingKeepsTheSessions) {
    Side& s = A();
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=1\n")));
    ASSERT_TRUE(s.ReloadLayer(Group("enc_layer_enabled=1\n")));
    EXPECT_TRUE(s.ctl.HasAsymObjects());
    s.ctl.set_host_cert(nullptr);
    const uint32_t tx = s.ctl.GetTxSessionId();
    const uint32_t rx = s.ctl.GetRxSessionId();
    m_clock.AdvanceMs(1000);
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=1\nenc_retry_ms=100\n")));
    EXPECT_EQ(s.ctl.GetTxSessionId(), tx);
    EXPECT_EQ(s.ctl.GetRxSessionId(), rx);
    EXPECT_EQ(s.ctl.Params().GetInt(Ctl::kEncRetryMs), 100);
    // An identity key resets them.
    ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=0\n")));
    EXPECT_NE(s.ctl.GetRxSessionId(), rx);
}

// Loss of acquisition clears the delivery cache whatever the mode or role. Everything else needs a
// TRANSEC or fastpath mode: only then is the event traced and the state taken down. Within those
// modes the roles part: a master counts the event and solicits urgently, whereas a slave takes its
// receive side down and leaves the soliciting to the master.
TEST_F(ControllerTest, OnAcqLostByModeAndRole) {
    struct Case {
        int mode;
        int role;
        uint32_t acq_lost_count;
        int transec_state;
    } cases[] = {
        {2, 0, 0, Ctl::kTransecUndef}, {2, 1, 0, Ctl::kTransecUndef}, {1, 0, 1, Ctl::kTransecDown},
        {1, 1, 0, Ctl::kTransecDown},  {4, 0, 1, Ctl::kTransecDown},  {5, 1, 0, Ctl::kTransecDown},
    };
    for (const Case& c : cases) {
        m_a.reset();
        Side& s = A();
        ASSERT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=" + std::to_string(c.mode) +
                                   "\npeer_mode=" + std::to_string(c.role) + "\n")));
        s.ctl.GetKeyrollMap().GetForTest(0).m_delivered = true;
        s.ctl.PendingForTest() = {};
        // Rows that should end in the down state start in the up state, so that the change is
        // caused by the event. The link-encryption rows start undefined and must remain so.
        s.ctl.SetTransecState(Ctl::kTransecUndef == c.transec_state ? 0 : 2);
        s.ctl.on_acq_lost();
        EXPECT_FALSE(s.ctl.GetKeyrollMap().Get(0).m_delivered) << c.mode << c.role;
        EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kAcqLostCbCount), c.acq_lost_count)
            << c.mode << c.role;
        EXPECT_EQ(s.ctl.GetTransecState(), c.transec_state) << c.mode << c.role;
        const bool transec = c.mode != 2;
        EXPECT_EQ(s.trace.Has("on acq lost("), transec) << c.mode << c.role;
        // The master tries to open a new session as well, but this side has no managers for
        // transports 2 to 4. It therefore stays down, and the solicitation is the one thing
        // queued.
        if (transec && c.role == 0) {
            EXPECT_TRUE(s.ctl.GetPending().m_solicitation);
            EXPECT_TRUE(s.ctl.GetPending().m_urgent);
            EXPECT_TRUE(s.ctl.SendTimerForTest().IsActive());
            // No TRANSEC keys: it cannot open.
            EXPECT_TRUE(s.trace.Has("Cannot enter opening state\n"));
            EXPECT_EQ(s.ctl.GetTxState(), Ctl::kDown);
        } else {
            EXPECT_FALSE(s.ctl.GetPending().m_solicitation) << c.mode << c.role;
        }
        if (transec && c.role == 1) {
            EXPECT_EQ(s.ctl.GetRxState(), Ctl::kDown);
        }
    }
    // Disabled: nothing at all.
    m_a.reset();
    // A new side that has not been through Reload() is disabled, so the event must not even clear
    // the cache, which it does in each enabled row above.
    Side& s = A();
    s.ctl.GetKeyrollMap().GetForTest(0).m_delivered = true;
    s.ctl.on_acq_lost();
    EXPECT_TRUE(s.ctl.GetKeyrollMap().Get(0).m_delivered);
}

// A master and a slave with host certificates, each over its own
// link-encryption layer, wired back to back.
class NegotiationTest : public ControllerTest {
  protected:
    // Neither controller gets a certificate checker. Under the default level a presented
    // certificate is then refused, so the exchange in these tests stops at OPENING. That leaves
    // the choice of the algorithm and the session states to be watched without any key delivery.
    // Tests that need a held certificate put it in with SetPeerCertificateForTest().
    NegotiationTest() {
        auto master_leaf = m_ca.IssueLeaf({.common_name = "DID_16"});
        auto slave_leaf = m_ca.IssueLeaf({.common_name = "DID_32", .serial = 1001});
        EXPECT_TRUE(m_master_host.GetCertificate().SetX509(master_leaf.get()));
        EXPECT_TRUE(m_slave_host.GetCertificate().SetX509(slave_leaf.get()));
        Master().ctl.set_host_cert(&m_master_host);
        Slave().ctl.set_host_cert(&m_slave_host);
    }
    Side& Master() { return A(); }
    Side& Slave() { return B(); }
    // Configures both ends for link encryption but opens nothing. The exchange begins when a test
    // calls need_open_channel() or feeds in a solicitation. The extra keys are appended after the
    // fixed ones.
    void Start(const std::string& master_keys = "", const std::string& slave_keys = "") {
        ASSERT_TRUE(Master().ReloadLayer(Group("enc_layer_enabled=1\n")));
        ASSERT_TRUE(Slave().ReloadLayer(Group("enc_layer_enabled=1\n")));
        ASSERT_TRUE(Master().Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=0\nmy_did=" +
                                          std::to_string(kMasterDid) + "\n" + master_keys)));
        ASSERT_TRUE(Slave().Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=1\nmy_did=" +
                                         std::to_string(kSlaveDid) + "\n" + slave_keys)));
    }

    Testing::TestCa m_ca;
    HostCert m_master_host;
    HostCert m_slave_host;
};

// Follows the opening of a link from one event at the slave. The slave can open by itself, because
// it sets its layer to its own algorithm 508. The master has to wait for the offer, then puts its
// layer in the same mode, generates keys and opens. From the solicitations that cross, each side
// learns the other's transmit session id and opens its receive side on it.
TEST_F(NegotiationTest, SlaveOffersMasterSelectsBothOpenAndAskForCertificates) {
    Start();
    // The slave's layer has traffic: it opens its channel.
    Slave().ctl.need_open_channel();
    EXPECT_EQ(Slave().ctl.GetTxState(), Ctl::kOpening);
    EXPECT_EQ(Slave().layer.GetEncryptionType(), 508);
    EXPECT_EQ(Slave().ctl.GetChannelState(), Ctl::kOpeningChannel);
    EXPECT_TRUE(Slave().ctl.KeyRotateTimerForTest().IsActive());
    // 200 ms covers several response delays but no full retransmit period, so what is checked
    // below comes from immediate answers and not from retries.
    Shuttle(200);
    // The master took the offer onto its layer and generated keys.
    EXPECT_EQ(Master().layer.GetEncryptionType(), 508);
    EXPECT_GE(Master().layer.GetTxKeyRoll()->m_activeIndex, 0);
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kOpening);
    EXPECT_EQ(Slave().ctl.GetTxState(), Ctl::kOpening);
    // Each learnt the other's transmit session and opened its receive side.
    EXPECT_EQ(Master().ctl.GetRxState(), Ctl::kOpening);
    EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kOpening);
    EXPECT_EQ(Master().ctl.GetPeerTxSessionId(), Slave().ctl.GetTxSessionId());
    EXPECT_EQ(Slave().ctl.GetPeerTxSessionId(), Master().ctl.GetTxSessionId());
    EXPECT_TRUE(Master().ctl.PeerKnowsTxSession());
    EXPECT_TRUE(Slave().ctl.PeerKnowsTxSession());
    // Neither holds the other's certificate: both want to present theirs.
    EXPECT_TRUE(Master().ctl.GetPending().m_certificate ||
                Master().ctl.GetPending().m_certificate_sent);
    EXPECT_TRUE(Master().trace.Has("V3Encs(16777232): Need Certificate from Peer\n") ||
                Master().trace.Has("Need Certificate from Peer\n"));
    EXPECT_TRUE(
        Master().trace.Has("V3Enc(16777232) Setup symmetric layer to mode 508 (it says: "
                           "508)\n"));
    EXPECT_GE(Master().ctl.Stats().GetUInt(Ctl::kRxSolc), 1u);
    EXPECT_GE(Slave().ctl.Stats().GetUInt(Ctl::kRxSolc), 1u);
    // The exchange goes on every retransmit period while no certificate
    // arrives, one solicitation each.
    const uint32_t sent = Slave().ctl.Stats().GetUInt(Ctl::kTxSolc);
    const uint32_t retx = Slave().ctl.Stats().GetUInt(Ctl::kRetxTimeoutCount);
    Shuttle(4000);
    // Exactly one retransmit expiry falls within the 4000 ms. The bounds on the number of
    // solicitations allow for the answers that this retry provokes, but not for the two sides
    // answering each other without end.
    EXPECT_EQ(Slave().ctl.Stats().GetUInt(Ctl::kRetxTimeoutCount), retx + 1);
    EXPECT_GE(Slave().ctl.Stats().GetUInt(Ctl::kTxSolc), sent + 1);
    EXPECT_LE(Slave().ctl.Stats().GetUInt(Ctl::kTxSolc), sent + 3);
    EXPECT_STREQ(Master().ctl.UpdateStats().GetValue(Ctl::kCurrentState).AsString(),
                 "OPENING_CHANNEL");
    EXPECT_STREQ(Master().ctl.UpdateStats().GetValue(Ctl::kRetxTimerRunning).AsString(), "Yes");
}

// A master cannot choose from an empty list. It stays down and tells the peer why in the message
// text of its next solicitation. The text is used once: after the send the stored message is empty
// again. An algorithm that the layer does not have leaves the master down too, this time with the
// layer's own failure in the trace.
TEST_F(NegotiationTest, EmptyOfferAnsweredWithTheReason) {
    Start();
    Solicit s;
    s.did = kSlaveDid;
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kDown);
    EXPECT_TRUE(
        Master().trace.Has("SetupSymmetric failed -- need supported algorithm list from "
                           "peer!\n"));
    EXPECT_TRUE(Master().trace.Has("cannot setup symmetric because no common algorithms!\n"));
    // 40 ms is longer than the response delay, so the send timer has expired and the answer is on
    // the wire. Several tests use the same figure for this purpose.
    Advance(40);  // the send timer
    auto sent = Master().Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_STREQ(sent[0]->GetMessage().c_str(), "need supported algorithm list");
    EXPECT_EQ(sent[0]->GetIdList().Size(), 0u);  // a master offers nothing
    EXPECT_EQ(Master().ctl.GetMessageText().Length(), 0u);
    // An algorithm the layer lacks.
    s.algorithms = {1234};
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kDown);
    EXPECT_TRUE(Master().trace.Has("Failed to setup symmetric layer in mode 1234: "));
}

// The master took 509 from the first offer. When the next offer holds only 507, the choice no
// longer suits the peer, so both sessions go down and the transmit keys are cleared, which shows
// as active index -1. A later solicitation can then set the layer up afresh with an algorithm that
// is offered.
TEST_F(NegotiationTest, OpeningMasterDropsBackWhenItsAlgorithmIsNoLongerOffered) {
    Start();
    Solicit s;
    s.did = kSlaveDid;
    s.algorithms = {509};
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    ASSERT_EQ(Master().ctl.GetTxState(), Ctl::kOpening);
    EXPECT_EQ(Master().layer.GetEncryptionType(), 509);
    s.algorithms = {507};
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kDown);
    EXPECT_EQ(Master().ctl.GetRxState(), Ctl::kDown);
    EXPECT_EQ(Master().layer.GetTxKeyRoll()->m_activeIndex, -1);
    EXPECT_TRUE(Master().trace.Has("Returning to down state to re-setup link encryption\n"));
}

// Level 2 asks for the configured device id. A solicitation from 16777249 is dropped before it has
// any effect: no state change, no answer, no send timer, and the layer keeps type -1, meaning not
// set up. The same solicitation with the id 16777248 opens the session.
TEST_F(NegotiationTest, PeerDidCheckIgnoresOtherDevices) {
    Start("auth_level_required=2\npeer_did=" + std::to_string(kSlaveDid) + "\n");
    Solicit s;
    s.did = kSlaveDid + 1;
    s.algorithms = {508};
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kDown);
    EXPECT_FALSE(Master().ctl.GetPending().m_solicitation);
    EXPECT_FALSE(Master().ctl.SendTimerForTest().IsActive());
    EXPECT_TRUE(Master().trace.Has("v3EncSession(16777232): Ignoring solicit from 16777249\n"));
    EXPECT_EQ(Master().layer.GetEncryptionType(), -1);
    s.did = kSlaveDid;
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kOpening);
}

// A solicitation carries two certificate identifiers: the sender's own, and the one it holds of
// the receiver. The master compares both with what it has. The first decides whether it keeps the
// peer certificate, the second whether it must present its own again. The keys-valid word works
// apart from them: 0 means the peer lost its keys, so nothing in the delivery cache can be relied
// on.
TEST_F(NegotiationTest, CertificateIdentifiersAndKeysValid) {
    Start();
    const Certificate& slave_cert = m_slave_host.GetCertificate();
    unsigned int slave_ident = 0;
    ASSERT_TRUE(slave_cert.GetCertificateHash(slave_ident));
    unsigned int master_ident = 0;
    ASSERT_TRUE(m_master_host.GetCertificate().GetCertificateHash(master_ident));
    Master().ctl.SetPeerCertificateForTest(slave_cert);
    ASSERT_TRUE(Master().ctl.HasPeerCertificate());

    // The held certificate announced again, keys valid 0: the cache goes.
    for (int t = 0; t < 5; ++t) Master().ctl.GetKeyrollMap().GetForTest(t).m_delivered = true;
    Solicit s;
    s.did = kSlaveDid;
    s.own_cert = slave_ident;
    s.keys_valid = 0;
    s.cert_state = 1;
    // The peer reports that it holds a certificate (state 1) and names the master's own
    // identifier. With that match the master sees its certificate as delivered and has no
    // presentation pending.
    s.rc = master_ident;
    s.algorithms = {508};
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    for (int t = 0; t < 5; ++t) EXPECT_FALSE(Master().ctl.GetKeyrollMap().Get(t).m_delivered) << t;
    EXPECT_TRUE(Master().ctl.HasPeerCertificate());
    EXPECT_TRUE(Master().ctl.PeerHasMyCertificate());
    EXPECT_FALSE(Master().ctl.GetPending().m_certificate);

    // Keys valid 1 keeps it.
    Master().ctl.GetKeyrollMap().GetForTest(1).m_delivered = true;
    s.keys_valid = 1;
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    EXPECT_TRUE(Master().ctl.GetKeyrollMap().Get(1).m_delivered);

    // Another certificate id: forgotten and solicited urgently.
    Master().ctl.PendingForTest() = {};
    s.own_cert = slave_ident + 1;
    s.rc = master_ident + 1;  // and the peer holds some other certificate of ours
    EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    EXPECT_FALSE(Master().ctl.HasPeerCertificate());
    EXPECT_TRUE(Master().ctl.GetPending().m_urgent || Master().ctl.GetPending().m_solicitation);
    EXPECT_TRUE(Master().trace.Has("v3EncSession: cert cache doesnt match, i have " +
                                   std::to_string(slave_ident) + ", his is " +
                                   std::to_string(slave_ident + 1) + "\n"));
    EXPECT_TRUE(Master().trace.Has("v3EncSession: cert cache doesnt match, mine is " +
                                   std::to_string(master_ident) + ", he has " +
                                   std::to_string(master_ident + 1) + "\n"));
    EXPECT_FALSE(Master().ctl.PeerHasMyCertificate());
    EXPECT_TRUE(Master().ctl.GetPending().m_certificate);
    // Sent at once, not after a retransmit period: urgent passes the guard.
    Master().ctl.PendingForTest().m_solicitation_sent = true;
    // Empties the wire, so that the count below covers only what the next 40 ms bring. The flag
    // set above marks a solicitation as already sent, which would hold back one that is not
    // urgent.
    Master().Sent();
    Advance(40);
    EXPECT_EQ(Master().Sent().size(), 1u);
}

// The peer is played as a master with both sessions up (0). A slave offers algorithms so that the
// master can choose, and once the master is up there is nothing left to choose, so the list is
// empty. The rest of the test walks the receive side through the master's states: the same session
// id changes nothing, a new one asks for an urgent answer, and down takes the receive side down as
// well.
TEST_F(NegotiationTest, SlaveStopsOfferingOnceTheMasterIsUp) {
    Start();
    Slave().ctl.need_open_channel();
    Solicit s;
    s.did = kMasterDid;
    s.rx_state = 0;
    s.tx_state = 0;
    s.td = 77;
    // Naming the slave's current transmit session shows the slave that the master has heard of it.
    s.ptd = Slave().ctl.GetTxSessionId();
    EXPECT_TRUE(Slave().Receive(Message(1010, s.Body())));
    Slave().Sent();
    ASSERT_TRUE(Slave().ctl.SendSolicitation());
    auto sent = Slave().Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->GetIdList().Size(), 0u);
    // A receive session that opened on td 77 stays so for the same td
    // without urgency, and turns urgent for another.
    EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kOpening);
    Slave().ctl.PendingForTest() = {};
    s.tx_state = 2;
    EXPECT_TRUE(Slave().Receive(Message(1010, s.Body())));
    EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kOpening);
    EXPECT_FALSE(Slave().ctl.GetPending().m_urgent);
    s.td = 78;
    EXPECT_TRUE(Slave().Receive(Message(1010, s.Body())));
    EXPECT_TRUE(Slave().ctl.GetPending().m_urgent);
    EXPECT_EQ(Slave().ctl.GetPeerTxSessionId(), 78u);
    // The peer's transmit side down: the receive side follows.
    s.tx_state = 1;
    EXPECT_TRUE(Slave().Receive(Message(1010, s.Body())));
    EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kDown);
}

// With nothing pending the immediate send fails and leaves the retransmit timer stopped, so an
// idle controller does not keep the link busy. Then three events follow within one response delay.
// They share a single timer, so there is one expiry for the three, and its trace names the first
// event because the later ones do not restart the timer.
TEST_F(NegotiationTest, RetransmitFallsSilentWithNothingPending) {
    Start();
    Master().ctl.PendingForTest() = {};
    EXPECT_FALSE(Master().ctl.ImmediateSend());
    EXPECT_FALSE(Master().ctl.RetxTimerForTest().IsActive());
    EXPECT_TRUE(Master().trace.Has("V3EncSessionControl::ImmediateSend() - nothing to do!!\n"));
    // Several events within the response time: one expiry, the first reason.
    Master().ctl.need_open_channel();
    Master().ctl.OnDecryptNoKey(&Master().layer);
    Master().ctl.OnGarbagePacket(&Master().layer);
    Advance(40);
    EXPECT_EQ(Master().ctl.Stats().GetUInt(Ctl::kSendTimeoutCount), 1u);
    EXPECT_TRUE(Master().trace.Has("V3EncSessionControl::OnSendTimerExpire(need_open_channel)\n"));
    EXPECT_EQ(Master().ctl.Stats().GetUInt(Ctl::kNeedChannelCbCount), 1u);
    EXPECT_EQ(Master().ctl.Stats().GetUInt(Ctl::kDecryptNokeyCbCount), 1u);
    EXPECT_EQ(Master().ctl.Stats().GetUInt(Ctl::kGarbagePacketCbCount), 1u);
    EXPECT_FALSE(Master().ctl.GetKeysValid());
    EXPECT_TRUE(Master().ctl.RetxTimerForTest().IsActive());
}

// ---- certificates ----

Bytes DerOf(const X509* cert) {
    // i2d_X509 allocates the output when it is given a null pointer, so the caller has to free it
    // with OPENSSL_free. A failed encoding gives a length of zero or less and becomes an empty
    // byte string.
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert, &der);
    Bytes out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return out;
}

uint32_t IdentOf(const X509* cert) {
    // The identifier that a peer announces for a certificate. It is taken from the certificate's
    // own hash, so it equals what the controller computes when the certificate arrives.
    unsigned int ident = 0;
    EXPECT_TRUE(Certificate(cert).GetCertificateHash(ident));
    return ident;
}

struct PostedEvent {
    uint32_t category;
    uint32_t level;
    uint32_t did;
    std::string text;
};
// A global, because the sinks are plain functions without a place for a context pointer. It
// outlives a single test, so each user clears it before counting.
std::vector<PostedEvent> g_events;

int DropConsole(const char*, ...) { return 0; }
// Formats at once, since the argument list is valid only during the call. The text is cut at 511
// characters, well above the length of the reports expected here.
void RecordEvent(uint32_t category, uint32_t level, uint32_t did, const char* fmt, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, args);
    g_events.push_back({category, level, did, text});
}

// One controller facing a peer the test plays: certificates from a test
// authority whose base time is the driven clock's, a checker that trusts it,
// and the reports caught through the event sinks.
class CertificateTest : public ControllerTest {
  protected:
    // The authority dates its certificates from this moment, and the constructor checks that it
    // equals the driven clock. If the fixture's 50-second advance changed, that check would fail
    // first and explain the wrong validity results behind it.
    static constexpr time_t kBase = 1000000050;
    // The checker gets the root as its anchor and the intermediate only as material for building
    // the chain, so a leaf from this authority verifies and a self-signed one does not. The event
    // sinks are replaced for the whole process and are restored in the destructor.
    CertificateTest() : m_ca(kBase) {
        EXPECT_EQ(m_clock_start(), kBase);
        Certificate root(m_ca.Root());
        Certificate intermediate(m_ca.Intermediate());
        EXPECT_TRUE(m_checker.AddTrustedCert(root));
        EXPECT_TRUE(m_checker.AddUntrustedCert(intermediate));
        auto own = m_ca.IssueLeaf({.common_name = "DID_16", .serial = 900});
        EXPECT_TRUE(m_host.GetCertificate().SetX509(own.get()));
        g_events.clear();
        SetEventReportSinks({&DropConsole, &RecordEvent});
    }
    ~CertificateTest() override {
        // The side points at the checker and the host certificate, which are members of this class
        // and are gone by the time the base destructor runs. It therefore has to be destroyed here
        // and not left to the base.
        m_a.reset();
        ResetEventReportDefaults();
    }
    time_t m_clock_start() {
        timeval now{};
        m_clock.Now(&now);
        return now.tv_sec;
    }
    // A side in link-encryption mode with the role and the extra keys.
    Side& Start(int role, const std::string& keys = "", bool checker = true) {
        // Each call replaces the side, so counters, trace, held certificate and report spacing
        // begin anew, and a reference returned by an earlier call is no longer valid. The device
        // id is the slave's for both roles, which is why the traces in these tests read 16777248
        // throughout.
        m_a.reset();
        Side& s = A();
        s.ctl.set_host_cert(&m_host);
        if (checker) s.ctl.SetCertChecker(&m_checker);
        EXPECT_TRUE(s.Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=" + std::to_string(role) +
                                   "\nmy_did=" + std::to_string(kSlaveDid) + "\n" + keys)));
        return s;
    }
    // The peer announces the identifier in a solicitation, then presents the
    // certificate; true when the controller now holds it.
    bool Present(Side& s, const X509* cert, uint32_t did = kMasterDid) {
        // The order matters: the controller accepts a certificate only if its identifier is the
        // one last announced. The announcement must also come from a device id that the level
        // admits, hence the parameter. The trace is cleared in between, so the caller sees only
        // what the presentation itself produced.
        Solicit announce;
        announce.did = did;
        announce.own_cert = IdentOf(cert);
        EXPECT_TRUE(s.Receive(Message(1010, announce.Body())));
        s.trace.Clear();
        EXPECT_TRUE(s.Receive(Message(1011, DerOf(cert))));
        return s.ctl.HasPeerCertificate();
    }
    void AddRevocations(std::vector<int64_t> serials) {
        // Current for as long as a test moves the clock.
        RevocationList root(m_ca.RootCrl({.next_update = 90 * 86400}).get());
        // The leaves are issued by the intermediate, so their serials belong on its list, while
        // the root's list stays empty. The 90 days have to cover the largest jump of the clock,
        // which takes the 32-bit millisecond tick up to its wrap and is below 49.8 days.
        RevocationList intermediate(
            m_ca.IntermediateCrl({.revoked = serials, .next_update = 90 * 86400}).get());
        EXPECT_TRUE(m_checker.AddRevocationList(root));
        EXPECT_TRUE(m_checker.AddRevocationList(intermediate));
    }

    Testing::TestCa m_ca;
    CertChecker m_checker;
    HostCert m_host;
};

// The body is the bare DER encoding without a length in front, so the receiver takes everything
// behind the message word as the certificate. Without a host certificate nothing is sent and the
// counter stays as it was.
TEST_F(CertificateTest, PresentationOnTheWireIsTheMessageWordAndTheDer) {
    Side& s = Start(Ctl::kPeerSlave);
    ASSERT_TRUE(s.ctl.SendCertificate());
    ASSERT_EQ(s.wire.m_taken.size(), 1u);
    const Bytes der = DerOf(m_host.GetCertificate().GetX509());
    EXPECT_EQ(DataOf(s.wire.m_taken[0]),
              Cat({{0x81, 0x23, 0x7F, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x03, 0xF3}, der}));
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kTxCert), 1u);
    EXPECT_TRUE(s.trace.Has("EncSession(16777248): Sending certificate to 0x123\n"));
    s.wire.Clear();

    s.ctl.set_host_cert(nullptr);
    EXPECT_FALSE(s.ctl.SendCertificate());
    EXPECT_TRUE(s.trace.Has("EncSession(16777248)::SendCertificate i have no cert to send\n"));
    EXPECT_TRUE(s.wire.m_taken.empty());
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kTxCert), 1u);
}

// The level is a set of bits: 1 verifies the chain with the checker, 2 compares the device id in
// the name with peer_did, 3 asks for both and 0 for neither. Level 2 therefore accepts a
// certificate without any checker, while at the default level a missing checker means refusal. In
// the last row the device id is right but the issuer is not, and the certificate is refused.
TEST_F(CertificateTest, AuthLevelsDecideWhichCertificatesAreAccepted) {
    auto rsa = m_ca.IssueLeaf({.common_name = "DID_12345"});
    auto ec = m_ca.IssueLeaf({.common_name = "DID_12345",
                              .key = Testing::TestKeyKind::kP256,
                              .key_slot = 0,
                              .serial = 1002});
    auto foreign = m_ca.SelfSigned({.common_name = "DID_12345", .serial = 1003});
    auto other_did = m_ca.IssueLeaf({.common_name = "DID_12346", .serial = 1004});
    auto no_did = m_ca.IssueLeaf({.common_name = "peer", .serial = 1005});
    struct Case {
        const char* name;
        std::string keys;
        bool checker;
        X509* cert;
        bool accepted;
        std::string text;
    } cases[] = {
        {"default verifies", "", true, rsa.get(), true, "cert accepted"},
        {"P-256 leaf", "", true, ec.get(), true, "cert accepted"},
        {"default, no checker", "", false, rsa.get(), false,
         "Certificate C = US, O = Morvane Test, CN = DID_12345 does not check out: NULL checker\n"},
        {"foreign issuer", "auth_level_required=1\n", true, foreign.get(), false,
         "does not check out: "},
        {"level 0 takes anything", "auth_level_required=0\n", false, foreign.get(), true,
         "cert accepted"},
        {"DID matches", "auth_level_required=2\npeer_did=12345\n", false, rsa.get(), true,
         "cert accepted"},
        {"DID foreign", "auth_level_required=2\npeer_did=12345\n", false, other_did.get(), false,
         "Certificate \"C = US, O = Morvane Test, CN = DID_12346\" has DID 0.12346, expected "
         "0.12345\n"},
        {"no DID", "auth_level_required=2\npeer_did=12345\n", false, no_did.get(), false,
         "Certificate \"C = US, O = Morvane Test, CN = peer\" does not have a DID: "},
        {"both bits", "auth_level_required=3\npeer_did=12345\n", true, rsa.get(), true,
         "cert accepted"},
        {"both bits, foreign issuer", "auth_level_required=3\npeer_did=12345\n", true,
         foreign.get(), false, "does not check out: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Side& s = Start(Ctl::kPeerSlave, c.keys, c.checker);
        // With peer_did set, a solicitation from another device is ignored at level 2. The
        // announcement would then be lost, and the presentation would fail for that reason instead
        // of the one named in the row.
        const uint32_t did = c.keys.find("peer_did") != std::string::npos ? 12345u : kMasterDid;
        EXPECT_EQ(Present(s, c.cert, did), c.accepted);
        EXPECT_TRUE(s.trace.Has(c.text)) << s.trace.m_text;
        // Counted on arrival, so a refused certificate gives 1 just like an accepted one. The side
        // is new in each row, so the figure does not build up.
        EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kRxCert), 1u);
        if (c.accepted) {
            EXPECT_EQ(s.trace.m_text.find("ERROR processsing"), std::string::npos);
            EXPECT_TRUE(s.ctl.GetPending().m_solicitation);
            EXPECT_TRUE(s.ctl.GetPending().m_urgent);
            EXPECT_TRUE(s.ctl.SendTimerForTest().IsActive());
            EXPECT_TRUE(s.ctl.GetReloadFlag());
        } else {
            EXPECT_TRUE(s.trace.Has("EncSession: ERROR processsing message\n"));
        }
    }
    // A slave reports nothing, whatever failed.
    EXPECT_TRUE(g_events.empty());
}

TEST_F(CertificateTest, LevelZeroIsTracedAtReload) {
    Side& s = Start(Ctl::kPeerSlave, "auth_level_required=0\n");
    EXPECT_TRUE(s.trace.Has(
        "EncSession(16777248): auth_level_required 0: the peer certificate is not verified\n"));
    // Start() destroys the side behind s, so only d may be used from here on. At the default level
    // the line about the missing verification must not appear.
    Side& d = Start(Ctl::kPeerSlave);
    EXPECT_FALSE(d.trace.Has("auth_level_required"));
}

// Goes through the ways in which a presentation can be off: unreadable bytes, a certificate other
// than the announced one, a repeat of the held one, and a new one that takes the place of the held
// one. The first two leave the controller without a certificate, and the repeat changes nothing
// and calls for no answer.
TEST_F(CertificateTest, UndecodableUnannouncedRetransmittedAndReplaced) {
    auto peer = m_ca.IssueLeaf({.common_name = "DID_12345"});
    auto second = m_ca.IssueLeaf({.common_name = "DID_12345", .serial = 1010});
    Side& s = Start(Ctl::kPeerSlave);

    // Not DER, and a certificate with bytes behind it that do not belong.
    const Bytes der = DerOf(peer.get());
    // The first body declares three content bytes but has two, the second is empty, and the third
    // is a real certificate short of its last byte. All three end in the same decoding failure.
    for (const Bytes& body :
         {Bytes{0x30, 0x03, 0x01, 0x02}, Bytes{}, Bytes(der.begin(), der.end() - 1)}) {
        s.trace.Clear();
        EXPECT_TRUE(s.Receive(Message(1011, body)));
        EXPECT_TRUE(
            s.trace.Has("v3EncSession(16777248): Rxd Certificate, failed to decode cert: "));
        EXPECT_FALSE(s.ctl.HasPeerCertificate());
    }

    // Announced: the second; presented: the first.
    Solicit announce;
    announce.own_cert = IdentOf(second.get());
    EXPECT_TRUE(s.Receive(Message(1010, announce.Body())));
    s.trace.Clear();
    EXPECT_TRUE(s.Receive(Message(1011, der)));
    EXPECT_FALSE(s.ctl.HasPeerCertificate());
    EXPECT_TRUE(s.trace.Has(string::Format("v3EncSession(16777248): Received cert with id %u, but "
                                           "I am expecting a cert with id %u\n",
                                           IdentOf(peer.get()), IdentOf(second.get()))
                                .c_str()));

    ASSERT_TRUE(Present(s, peer.get()));
    EXPECT_TRUE(s.trace.Has(
        string::Format("v3EncSession(16777248): cert accepted %u\n", IdentOf(peer.get())).c_str()));
    s.ctl.PendingForTest() = {};
    s.trace.Clear();
    // The peer sends its certificate again when it has not seen that it arrived. The held one is
    // kept and no solicitation is queued, since an answer to every repeat would only add traffic.
    EXPECT_TRUE(s.Receive(Message(1011, der)));
    EXPECT_TRUE(
        s.trace.Has("v3EncSession(16777248): Received unneeded RETX of cert C = US, O = Morvane "
                    "Test, CN = DID_12345!!\n"));
    EXPECT_FALSE(s.ctl.GetPending().m_solicitation);
    EXPECT_TRUE(s.ctl.HasPeerCertificate());

    // A certificate arriving while another is held replaces it and drops the
    // link transmit keys made for the old one.
    Solicit next;
    next.own_cert = IdentOf(second.get());
    EXPECT_TRUE(s.Receive(Message(1010, next.Body())));  // drops the held one
    // Puts the first certificate back as the held one, while the identifier of the second is still
    // the one expected. The presentation that follows then meets a held certificate and must
    // replace it, along with the keys made for it.
    s.ctl.SetPeerCertificateForTest(Certificate(peer.get()));
    s.trace.Clear();
    EXPECT_TRUE(s.Receive(Message(1011, DerOf(second.get()))));
    EXPECT_TRUE(s.trace.Has("v3EncSession(16777248): Clearing keyroll for new cert\n"));
    EXPECT_TRUE(s.trace.Has(string::Format("cert accepted %u\n", IdentOf(second.get())).c_str()));
    EXPECT_TRUE(s.ctl.HasPeerCertificate());
}

// A change of the revocation lists leads to a new check of the held certificate, so what counts is
// the level and the serial. Level 0 does not verify and keeps it, a list naming only another
// serial keeps it, and a list naming 1020 drops it. After that the controller solicits, marks the
// key for reloading, and refuses the same certificate when it is presented again.
TEST_F(CertificateTest, RevocationDropsThePeerCertificateOnCrlAndOnRecheck) {
    auto peer = m_ca.IssueLeaf({.common_name = "DID_12345", .serial = 1020});
    // Level 0 keeps what it took.
    Side& lax = Start(Ctl::kPeerSlave, "auth_level_required=0\n");
    ASSERT_TRUE(Present(lax, peer.get()));
    AddRevocations({1020});
    lax.ctl.on_crl();
    EXPECT_TRUE(lax.ctl.HasPeerCertificate());

    // Reset() empties the checker, including the root and the intermediate, so both have to be
    // added again before the next certificate can verify. Without the reset, the list from the
    // step before would still revoke serial 1020.
    m_checker.Reset();
    Certificate root(m_ca.Root());
    Certificate intermediate(m_ca.Intermediate());
    ASSERT_TRUE(m_checker.AddTrustedCert(root));
    ASSERT_TRUE(m_checker.AddUntrustedCert(intermediate));
    Side& s = Start(Ctl::kPeerSlave);
    ASSERT_TRUE(Present(s, peer.get()));
    AddRevocations({999});
    s.ctl.PendingForTest() = {};
    s.ctl.on_crl();
    EXPECT_TRUE(s.ctl.HasPeerCertificate());  // another serial

    m_checker.Reset();
    ASSERT_TRUE(m_checker.AddTrustedCert(root));
    ASSERT_TRUE(m_checker.AddUntrustedCert(intermediate));
    AddRevocations({1020});
    s.ctl.on_crl();
    EXPECT_FALSE(s.ctl.HasPeerCertificate());
    EXPECT_TRUE(s.ctl.GetPending().m_solicitation);
    EXPECT_TRUE(s.ctl.GetReloadFlag());
    // Nor will it take it again.
    EXPECT_FALSE(Present(s, peer.get()));
    EXPECT_TRUE(s.trace.Has("does not check out: "));
}

// The recheck rides on the receive-session-id timer but has its own spacing of one minute. The
// first expiry, at 1 second, checks and finds the certificate good. The next 59 end at 60 seconds,
// which is 59 after that check and too early. The expiry at 61 seconds makes the full 60, so the
// revocation is noticed there. The second pass repeats this with the tick wrapping on the way.
TEST_F(CertificateTest, ReceiveSessionIdExpiryRechecksAtTheConfiguredSpacing) {
    auto peer = m_ca.IssueLeaf({.common_name = "DID_12345", .serial = 1030});
    // Once as the clock stands, once with the tick wrapping inside the minute.
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "across the wrap" : "as it stands");
        g_events.clear();
        m_checker.Reset();
        Certificate root(m_ca.Root());
        Certificate intermediate(m_ca.Intermediate());
        ASSERT_TRUE(m_checker.AddTrustedCert(root));
        ASSERT_TRUE(m_checker.AddUntrustedCert(intermediate));
        // Sets the tick to 0xFFFFFFFF - 30000 = 0xFFFF8ACF, so that it wraps about 30 seconds into
        // the minute. The spacing holds only if the elapsed time is computed as an unsigned
        // difference. After 61 seconds the tick reads 30999, which the check for less than 60000
        // confirms.
        if (wrap) m_clock.AdvanceMs(static_cast<uint32_t>(0xFFFFFFFFu - 30000u - GetTickMs()));
        Side& s = Start(Ctl::kPeerMaster,
                        "recheck_cert_in_min=1\nenc_rxid_period_ms=1000\npeer_did=77\n");
        ASSERT_TRUE(Present(s, peer.get()));
        if (wrap) {
            EXPECT_GT(GetTickMs(), 0xFFFF0000u);
        }
        // The first expiry rechecks (and finds it good).
        s.ctl.StartRxidTimer();
        Advance(1000);
        EXPECT_TRUE(s.ctl.HasPeerCertificate());
        AddRevocations({1030});
        // Within the minute: not looked at.
        for (int i = 0; i < 59; ++i) {
            // The receive side is down in this test, so an expiry does not restart the timer and
            // the loop has to do it.
            s.ctl.StartRxidTimer();
            Advance(1000);
        }
        EXPECT_TRUE(s.ctl.HasPeerCertificate());
        s.ctl.StartRxidTimer();
        Advance(1000);
        EXPECT_FALSE(s.ctl.HasPeerCertificate());
        EXPECT_TRUE(s.ctl.GetPending().m_solicitation);
        EXPECT_TRUE(s.ctl.GetReloadFlag());
        if (wrap) {
            EXPECT_LT(GetTickMs(), 60000u);
        }
        // The master reports what it dropped, about the peer.
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].category, 29u);
        EXPECT_EQ(g_events[0].level, 1u);
        EXPECT_EQ(g_events[0].did, 77u);
        EXPECT_EQ(g_events[0].text, "certificate is invalid\n");
    }
}

// The dates and the verification are judged apart, and their order shows in the rows. An expired
// certificate is reported as expired even when it is verified, a foreign one that is close to its
// end is reported as invalid, and the coming expiry is reported for it only when verification is
// skipped. A certificate with 10 days left falls inside the warning threshold.
TEST_F(CertificateTest, ReportsByValidityAndSpacing) {
    const int64_t day = 86400;
    auto valid = m_ca.IssueLeaf({.serial = 1040});
    auto expiring = m_ca.IssueLeaf({.not_after = 10 * day, .serial = 1041});
    auto expired = m_ca.IssueLeaf({.not_before = -3 * day, .not_after = -day, .serial = 1042});
    auto foreign = m_ca.SelfSigned({.serial = 1043});
    auto foreign_expiring = m_ca.SelfSigned({.not_after = 10 * day, .serial = 1044});
    auto date = [](X509* cert) {
        string text;
        EXPECT_TRUE(Certificate(cert).GetValidityText(text, true));
        return std::string(text.c_str());
    };
    struct Case {
        X509* cert;
        bool skip_verify;
        std::string event;
        std::string log;
    } cases[] = {
        {valid.get(), false, "certificate is valid\n", " certificate is valid \n"},
        {valid.get(), true, "certificate is valid\n", " certificate  OK: "},
        {foreign.get(), false, "certificate is invalid\n", " certificate is invalid \n"},
        {foreign.get(), true, "certificate is valid\n", " certificate  OK: "},
        {expiring.get(), false, "certificate will expire on " + date(expiring.get()) + "\n",
         " certificate will expire on "},
        {foreign_expiring.get(), false, "certificate is invalid\n", " certificate is invalid \n"},
        {foreign_expiring.get(), true,
         "certificate will expire on " + date(foreign_expiring.get()) + "\n",
         " certificate will expire on "},
        {expired.get(), false, "certificate has expired on " + date(expired.get()) + "\n",
         " certificate has expired on "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event + (c.skip_verify ? " skipping" : ""));
        g_events.clear();
        // A new controller for each row, since a second report from the same one would fall within
        // the spacing and be dropped.
        Side& s = Start(Ctl::kPeerMaster, "peer_did=55\n");
        EXPECT_TRUE(s.ctl.NmsReport(Certificate(c.cert), c.skip_verify));
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].category, 29u);
        EXPECT_EQ(g_events[0].level, 1u);
        EXPECT_EQ(g_events[0].did, 55u);
        EXPECT_EQ(g_events[0].text, c.event);
        EXPECT_TRUE(s.trace.Has("V3EncryptionSessionController::NmsReport\n"));
        EXPECT_TRUE(s.trace.Has("V3EncryptionSessionController::NmsReport" + c.log))
            << s.trace.m_text;
    }

    // Spacing: five minutes, inclusive.
    g_events.clear();
    Side& s = Start(Ctl::kPeerMaster);
    const Certificate cert(valid.get());
    EXPECT_TRUE(s.ctl.NmsReport(cert, true));
    // After exactly 300 seconds the report is still held back, because the limit itself counts as
    // too early. The call returns true all the same, so true does not mean that an event was
    // posted. One more second lets the next report through, which makes two.
    m_clock.AdvanceMs(300000);
    s.trace.Clear();
    EXPECT_TRUE(s.ctl.NmsReport(cert, true));
    EXPECT_TRUE(
        s.trace.Has(string::Format("V3EncryptionSessionController::NmsReport ignored(%u, %u)\n",
                                   static_cast<unsigned>(kBase), static_cast<unsigned>(kBase + 300))
                        .c_str()));
    m_clock.AdvanceMs(1000);
    EXPECT_TRUE(s.ctl.NmsReport(cert, true));
    EXPECT_EQ(g_events.size(), 2u);

    // No checker: refused, and the spacing left alone.
    Side& bare = Start(Ctl::kPeerMaster, "", false);
    EXPECT_FALSE(bare.ctl.NmsReport(cert, true));
    EXPECT_TRUE(
        bare.trace.Has("V3EncryptionSessionController::NmsReport no certificate checker\n"));
    // The refused call did not start the spacing, so this one reports at once and brings the total
    // to three. Had the refusal been recorded as a report, the new one would be ignored.
    bare.ctl.SetCertChecker(&m_checker);
    EXPECT_TRUE(bare.ctl.NmsReport(cert, true));
    // A slave, or a disabled controller, never reports.
    Side& slave = Start(Ctl::kPeerSlave);
    // For a slave the call succeeds without doing anything, not even a trace line, so callers need
    // not ask for the role first.
    EXPECT_TRUE(slave.ctl.NmsReport(cert, true));
    EXPECT_FALSE(slave.trace.Has("NmsReport"));
    EXPECT_EQ(g_events.size(), 3u);
}

// ---- the receive-session-id, key-rotation, delay and monitor timers ----

TEST_F(ControllerTest, ReceiveSessionIdExpiryMovesTheIdAndRestartsOnlyWhileRxIsNotDown) {
    // The receive session id goes up by one when its period ends, which makes commands addressed
    // to the old id useless. The timer rearms itself only while the receive side is opening or up.
    // Here it is down, so a single expiry at 500 ms is all that happens.
    Side& s = A();
    ASSERT_TRUE(
        s.Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=1\nenc_rxid_period_ms=500\n")));
    ASSERT_EQ(s.ctl.GetRxState(), Ctl::kDown);
    const uint32_t id = s.ctl.GetRxSessionId();
    s.ctl.StartRxidTimer();
    Advance(499);
    EXPECT_EQ(s.ctl.GetRxSessionId(), id);
    Advance(1);
    EXPECT_EQ(s.ctl.GetRxSessionId(), id + 1);
    EXPECT_FALSE(s.ctl.RxidTimerForTest().IsActive());
    EXPECT_TRUE(s.trace.Has("V3EncSessionControl::OnRxidTimerExpire\n"));
}

// The rotation acts on the link transmit keys of transport 0, so it depends on both the mode and
// the manager. In TRANSEC mode starting the timer has no effect. In link mode it fires, finds no
// manager, and stops without counting a rotation or rearming.
TEST_F(ControllerTest, KeyRotationNeedsALinkModeAndATransportZeroManager) {
    Side& s = A();
    // Side installs its encryption layer as transport 0, so it has to be taken out to reach the
    // case without a manager.
    s.ctl.SetTransportKrm(0, nullptr);
    ASSERT_TRUE(
        s.Reload(Group("enc_enabled=1\nenc_mode=1\npeer_mode=0\n"
                       "enc_link_tx_key_rotate_period=100\n")));
    s.ctl.StartKeyRotateTimer();
    Advance(100);
    EXPECT_FALSE(s.trace.Has("OnKeyRotateTimerExpire"));
    ASSERT_TRUE(
        s.Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=0\n"
                       "enc_link_tx_key_rotate_period=100\n")));
    s.ctl.StartKeyRotateTimer();
    Advance(100);
    EXPECT_TRUE(s.trace.Has("V3Enc::OnKeyRotateTimerExpire failed to get channel 0 KRM\n"));
    EXPECT_FALSE(s.ctl.KeyRotateTimerForTest().IsActive());
    EXPECT_EQ(s.ctl.Stats().GetUInt(Ctl::kKeyRotateCount), 0u);
}

// Outside the channel the delay is drawn from 1 up to max_first_keyroll_delay_seconds, 12 by
// default, and a large scale such as 100 does not lift it beyond that. A limit of zero or below,
// on either of the two settings, gives no delay at all.
TEST_F(ControllerTest, KeyrollDelayRangesOutsideTheChannel) {
    struct Case {
        const char* keys;
        uint32_t low;
        uint32_t high;
    } cases[] = {
        {"", 1, 12},
        {"max_first_keyroll_delay_seconds=1\n", 1, 1},
        // No range, or no cap: no delay, never a division by zero.
        {"max_first_keyroll_delay_seconds=0\n", 0, 0},
        {"max_first_keyroll_delay_seconds=-5\n", 0, 0},
        {"max_keyroll_delay_seconds=0\n", 0, 0},
        {"max_keyroll_delay_seconds=-1\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        m_a.reset();
        Side& s = A();
        ASSERT_TRUE(
            s.Reload(Group(std::string("enc_enabled=1\nenc_mode=1\npeer_mode=0\n") + c.keys)));
        // The delay is random, so one call would prove little. The draws are repeated to make a
        // value outside the range likely to show.
        for (int i = 0; i < 64; ++i) {
            const uint32_t delay = s.ctl.KeyrollDelay(100);
            EXPECT_GE(delay, c.low);
            EXPECT_LE(delay, c.high);
        }
    }
}

// The monitor wakes each second, but reports only when 80 seconds plus the session's jitter have
// gone by. The report spacing is set to zero so that it cannot hide the monitor's own, and level 0
// makes the report skip verification, so the empty checker is sufficient.
TEST_F(ControllerTest, TransecMonitorReportsAtItsSpacingWithTheSessionsJitter) {
    Testing::TestCa ca(1000000050);
    auto leaf = ca.IssueLeaf({.common_name = "DID_12345"});
    CertChecker checker;
    g_events.clear();
    SetEventReportSinks({&DropConsole, &RecordEvent});
    const auto& reports = g_events;
    Side& s = A();
    s.ctl.SetCertChecker(&checker);
    ASSERT_TRUE(
        s.Reload(Group("enc_enabled=1\nenc_mode=1\npeer_mode=0\npeer_did=77\n"
                       "auth_level_required=0\nnms_report_freq_in_min=0\n"
                       "transec_monitor_timer_in_sec=1\ntransec_monitor_freq_in_sec=80\n")));
    ASSERT_TRUE(s.ctl.TransecMonitorTimerForTest().IsActive());
    // The jitter is 0 to 10 and is derived from the transmit session id and the peer's device id.
    // It stays the same throughout a session, and differs between controllers so that they do not
    // report together.
    const uint32_t jitter = (s.ctl.GetTxSessionId() ^ 77u) % 11;
    // No certificate yet: the spacing still moves.
    Advance(1000);
    EXPECT_TRUE(
        s.trace.Has("V3EncSession::OnTransecMornitorTimerExpire(): now_secs = 1000000051\n"));
    EXPECT_TRUE(s.trace.Has(
        "V3EncSession::OnTransecMonitorTimerExpire(): m_last_transec_monitor = 1000000051, no peer "
        "cert yet\n"));
    // Set directly, because no peer takes part in this test. The spacing counts from the first
    // wake-up, which moved the time although there was no certificate to report on.
    s.ctl.SetPeerCertificateForTest(Certificate(leaf.get()));
    uint32_t seconds = 0;
    while (reports.empty() && seconds < 200) {
        Advance(1000);
        ++seconds;
        EXPECT_TRUE(s.ctl.TransecMonitorTimerForTest().IsActive());
    }
    // Level 0 reports without verifying.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "certificate is valid\n");
    EXPECT_EQ(reports[0].did, 77u);
    // The elapsed time must exceed the spacing and not merely reach it, hence the extra second.
    // With a jitter of 3, for example, the report comes 84 seconds after the first wake-up.
    EXPECT_EQ(seconds, 80 + jitter + 1);
    EXPECT_LE(jitter, 10u);
    EXPECT_TRUE(s.trace.Has("has peer cert\n"));
    EXPECT_EQ(s.trace.m_text.find("OnTransecMornitorTimerExpire(): m_last"), std::string::npos);

    // A negative spacing is taken unsigned: no division by zero, no report.
    ASSERT_TRUE(
        s.Reload(Group("enc_enabled=1\nenc_mode=1\npeer_mode=0\n"
                       "transec_monitor_timer_in_sec=1\ntransec_monitor_freq_in_sec=-8\n")));
    // Taken as unsigned, -8 becomes 4294967288 seconds. Three further wake-ups therefore bring no
    // second report.
    Advance(3000);
    EXPECT_EQ(reports.size(), 1u);
    ResetEventReportDefaults();
}

// ---- key-roll delivery ----

// A key roll of 32-byte keys: slot active valid with key bytes fill + slot,
// and the slots listed in valid.
KeyRollCommandMssg RollCommand(uint8_t active, uint8_t fill, std::vector<uint8_t> valid = {}) {
    // The active slot goes in first and the listed ones follow. RollCommand(1, 0x10, {2}) has
    // active 1, next 2 and roll time 1016, with 32 bytes of 0x11 in slot 1 and of 0x12 in slot 2.
    // The next slot wraps, so active 3 gives next 0. Different fill values give different keys and
    // times, which is how the tests tell the rolls apart.
    KeyRollCommandMssg c;
    c.m_activeIndex = active;
    c.m_nextIndex = (active + 1) % 4;
    c.m_rollTime = 1000 + fill;
    valid.insert(valid.begin(), active);
    for (uint8_t slot : valid) {
        KeyRollCommandMssg::Entry& e = c.m_entries[c.m_count++];
        e.m_index = slot;
        e.m_valid = true;
        std::vector<uint8_t> key(32, static_cast<uint8_t>(fill + slot));
        e.m_key.SetBytes(key.data(), 32);
    }
    return c;
}

// A TRANSEC manager whose fourth apply operation is recorded.
struct TransecKrm : MemoryKeyrollMgr {
    TransecKrm() {
        string error;
        EXPECT_TRUE(Init(508, 32, &error, nullptr));
    }
    // Keeps the roll in a place of its own and leaves the transmit roll alone. The tests can then
    // see whether the slave treated transport 3 as transmit keys or as this fourth kind.
    bool ApplyIV(const KeyRollCommandMssg& command) override {
        ++m_iv_applied;
        return Apply(&m_iv, command);
    }
    // Transmit, receive and ACC rolls with keys of their own.
    void Fill(uint8_t fill) {
        // The offsets 0x40 and 0x80 keep the three rolls apart. Fill(0x10) gives transmit keys of
        // 0x11 and 0x12, receive keys of 0x52 and 0x53, and an ACC key of 0x90, with roll times
        // 1016, 1080 and 1144. A roll applied to the wrong place would then not compare equal.
        EXPECT_TRUE(ApplyTx(RollCommand(1, fill, {2})));
        EXPECT_TRUE(ApplyRx(RollCommand(2, fill + 0x40, {3})));
        EXPECT_TRUE(ApplyAcc(RollCommand(0, fill + 0x80)));
    }
    int m_iv_applied = 0;
    KeyRoll m_iv;
};

// A master and a slave with RSA certificates and host keys from one test
// authority that both trust, ready to deliver keys.
class KeyrollTest : public ControllerTest {
  public:
    static constexpr time_t kBase = 1000000050;
    // The master uses key slot 2 and the slave slot 3. The helpers that sign as the master or open
    // a message as the slave name these slots directly, so the numbers have to match. Both sides
    // use the same checker, which lets each accept the other's certificate.
    KeyrollTest() : m_ca(kBase) {
        Certificate root(m_ca.Root());
        Certificate intermediate(m_ca.Intermediate());
        EXPECT_TRUE(m_checker.AddTrustedCert(root));
        EXPECT_TRUE(m_checker.AddUntrustedCert(intermediate));
        Issue(m_master_host, "DID_16", 2, 700);
        Issue(m_slave_host, "DID_32", 3, 701);
        Master().ctl.set_host_cert(&m_master_host);
        Slave().ctl.set_host_cert(&m_slave_host);
        Master().ctl.SetCertChecker(&m_checker);
        Slave().ctl.SetCertChecker(&m_checker);
    }
    void Issue(HostCert& host, const char* name, int slot, int64_t serial,
               Testing::TestKeyKind kind = Testing::TestKeyKind::kRsa2048) {
        auto leaf =
            m_ca.IssueLeaf({.common_name = name, .key = kind, .key_slot = slot, .serial = serial});
        EXPECT_TRUE(host.GetCertificate().SetX509(leaf.get()));
        // A P-256 host gets its certificate but no private host key, because the key record is
        // filled from an RSA key here.
        if (kind != Testing::TestKeyKind::kP256) {
            EXPECT_TRUE(host.GetKey().LoadFromRsaKey("host", Testing::TestKey(kind, slot)));
        }
    }
    Side& Master() { return A(); }
    Side& Slave() { return B(); }
    // Both ends in mode with the TRANSEC managers as transports 2-4.
    void StartTransec(int mode, const std::string& master_keys = "") {
        for (int t = 2; t < 5; ++t) {
            Master().ctl.SetTransportKrm(t, &m_master_krm);
            Slave().ctl.SetTransportKrm(t, &m_slave_krm);
        }
        // The master's managers are installed and filled before the reload, since it opens its
        // transmit session during the reload and can do so only if it already has keys to deliver.
        // The slave's managers start empty.
        m_master_krm.Fill(0x10);
        ASSERT_TRUE(Master().Reload(Group("enc_enabled=1\nenc_mode=" + std::to_string(mode) +
                                          "\npeer_mode=0\nmy_did=" + std::to_string(kMasterDid) +
                                          "\n" + master_keys)));
        ASSERT_TRUE(
            Slave().Reload(Group("enc_enabled=1\nenc_mode=" + std::to_string(mode) +
                                 "\npeer_mode=1\nmy_did=" + std::to_string(kSlaveDid) + "\n")));
    }
    void StartLinkenc(const std::string& keys = "") {
        ASSERT_TRUE(Master().ReloadLayer(Group("enc_layer_enabled=1\n")));
        ASSERT_TRUE(Slave().ReloadLayer(Group("enc_layer_enabled=1\n")));
        ASSERT_TRUE(Master().Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=0\nmy_did=" +
                                          std::to_string(kMasterDid) + "\n" + keys)));
        ASSERT_TRUE(Slave().Reload(Group("enc_enabled=1\nenc_mode=2\npeer_mode=1\nmy_did=" +
                                         std::to_string(kSlaveDid) + "\n" + keys)));
        // The slave has to move first: the master has no algorithm of its own to begin with and
        // opens in answer to the offer.
        Slave().ctl.need_open_channel();
    }

    static uint32_t Ident(HostCert& host) {
        unsigned int ident = 0;
        EXPECT_TRUE(host.GetCertificate().GetCertificateHash(ident));
        return ident;
    }
    // The side learns the peer's certificate as a peer presents it.
    void Present(Side& to, HostCert& from, uint32_t did) {
        Solicit announce;
        announce.did = did;
        announce.own_cert = Ident(from);
        EXPECT_TRUE(to.Receive(Message(1010, announce.Body())));
        EXPECT_TRUE(to.Receive(Message(1011, DerOf(from.GetCertificate().GetX509()))));
        EXPECT_TRUE(to.ctl.HasPeerCertificate());
    }
    // The slave, played here, holds the master's certificate, is rx OPENING
    // on the master's session with rd 0x1111 and has applied acked.
    void SlaveSolicits(std::vector<std::pair<uint8_t, uint8_t>> acked = {}) {
        // Plays a slave that is ready for keys. It holds the master's certificate, its receive
        // side is opening (2), and it names the master's current transmit session. The ranges tell
        // which transports it has applied, so passing {2, 4} acknowledges 2 to 4 and an empty list
        // asks for everything.
        Solicit s;
        s.did = kSlaveDid;
        s.own_cert = Ident(m_slave_host);
        s.cert_state = 1;
        s.rc = Ident(m_master_host);
        s.rx_state = 2;
        s.ptd = Master().ctl.GetTxSessionId();
        s.ranges = acked;
        EXPECT_TRUE(Master().Receive(Message(1010, s.Body())));
    }
    // The key-roll commands the master sent since the last call.
    std::vector<Bytes> SentCommands() {
        std::vector<Bytes> out;
        for (MssgBuf* buffer : Master().wire.m_taken) {
            const Bytes bytes = DataOf(buffer);
            // The bytes 03 F4 are type 1012, a key-roll command. Solicitations and certificates
            // sent in the same period are dropped together with the rest of the wire.
            if (bytes.size() > 10 && bytes[8] == 0x03 && bytes[9] == 0xF4) out.push_back(bytes);
        }
        Master().wire.Clear();
        return out;
    }
    // The master, played here: a command from its key (slot 2) for the
    // slave's certificate.
    Bytes MasterCommand(AsymLink::V3KeyrollPayload& payload, HostCert* for_cert = nullptr) {
        RsaIf sign;
        RsaIf encrypt;
        EVP_PKEY* key = Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2);
        // The test key is shared by the whole program and AdoptKey() takes over a reference, so
        // one is added first. Without it the shared key would be freed together with this signer.
        EVP_PKEY_up_ref(key);
        EXPECT_TRUE(sign.AdoptKey(key));
        AsymLink::V3_Keyroll_Command command(nullptr);
        string error;
        EXPECT_TRUE(command.Encrypt(&sign, &encrypt, &payload,
                                    &(for_cert ? for_cert : &m_slave_host)->GetCertificate(),
                                    nullptr, &error))
            << error.c_str();
        uint8_t buffer[1200];
        // Encode() writes the message word as well, so only the six header bytes are put in front.
        const uint32_t n = command.Encode(buffer, sizeof buffer);
        EXPECT_GT(n, 0u);
        return Cat({Header(), Bytes(buffer, buffer + n)});
    }

    Testing::TestCa m_ca;
    CertChecker m_checker;
    HostCert m_master_host;
    HostCert m_slave_host;
    TransecKrm m_master_krm;
    TransecKrm m_slave_krm;
};

// Delivery of TRANSEC keys from start to finish. Transports 2 and 3 fill the first command and 4
// goes in a second one, since a command takes at most two. Once the slave's acknowledgement of all
// three has come back, the master's transmit side is up. With no keys to deliver in return, the
// slave's receive side alone decides that its channel is open.
TEST_F(KeyrollTest, TransecMasterDeliversThreeTransportsInTwoCommands) {
    StartTransec(Ctl::kModeTransec);
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kOpening);
    Shuttle(10000);
    EXPECT_TRUE(
        Master().trace.Has("EncSession(16777232): Sending keyroll command 0 for (2-3) to "
                           "0x123\n"));
    EXPECT_TRUE(
        Master().trace.Has("EncSession(16777232): Sending keyroll command 1 for (4) to "
                           "0x123\n"));
    EXPECT_TRUE(Master().trace.Has("V3EncSession: building command for transport 2 alg 508\n"));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
    EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kUp);
    EXPECT_EQ(Master().ctl.GetChannelState(), Ctl::kInChannel);
    EXPECT_EQ(Slave().ctl.GetChannelState(), Ctl::kInChannel);
    // The slave receives with the master's transmit keys and sends with its
    // receive keys; the ACC keys are shared.
    EXPECT_TRUE(*m_slave_krm.GetRxKeyRoll() == *m_master_krm.GetTxKeyRoll());
    // The directions cross over: what the master receives with is what the slave must send with.
    // Comparing transmit with transmit here would hide a slave that applied the rolls without
    // swapping them.
    EXPECT_TRUE(*m_slave_krm.GetTxKeyRoll() == *m_master_krm.GetRxKeyRoll());
    EXPECT_TRUE(*m_slave_krm.GetAccKeyRoll() == *m_master_krm.GetAccKeyRoll());
    EXPECT_EQ(m_slave_krm.m_iv_applied, 0);
    EXPECT_EQ(Slave().ctl.Stats().GetUInt(Ctl::kApplyDccCmmd), 2u);
    EXPECT_EQ(Slave().ctl.Stats().GetUInt(Ctl::kApplyAccCmmd), 1u);
    EXPECT_EQ(Master().ctl.Stats().GetUInt(Ctl::kTxUpdateCmmd), 2u);
    EXPECT_STREQ(RangeListText(Slave().ctl.GetReceivedTransports()).c_str(), "2-4");
    for (int t = 2; t < 5; ++t) EXPECT_TRUE(Master().ctl.GetKeyrollMap().IsCached(t)) << t;
    EXPECT_TRUE(Slave().trace.Has(
        "EncSession(16777248): applied commandset for transport TRANSEC_MASTER_ACC_NETKEY (4)\n"));
    EXPECT_TRUE(
        Slave().trace.Has("V3EncSession::ProcessKeyrollUpdate update processed, set RX UP\n"));
}

// In link mode each side has transmit keys of its own and delivers them as transport 0, so there
// is one command in each direction and both sides end with both sessions up. The second half then
// sends real traffic through the two layers, which shows that the agreed keys work and do not
// merely compare equal.
TEST_F(KeyrollTest, LinkEncryptionOpensBothWaysAndCarriesTraffic) {
    StartLinkenc();
    Shuttle(10000);
    for (Side* side : {&Master(), &Slave()}) {
        EXPECT_EQ(side->ctl.GetTxState(), Ctl::kUp);
        EXPECT_EQ(side->ctl.GetRxState(), Ctl::kUp);
        EXPECT_EQ(side->ctl.GetChannelState(), Ctl::kInChannel);
        EXPECT_STREQ(RangeListText(side->ctl.GetReceivedTransports()).c_str(), "0");
    }
    // Each sends with the keys the other receives with.
    EXPECT_TRUE(*Slave().layer.GetRxKeyRoll() == *Master().layer.GetTxKeyRoll());
    EXPECT_TRUE(*Master().layer.GetRxKeyRoll() == *Slave().layer.GetTxKeyRoll());
    EXPECT_TRUE(Master().trace.Has("Sending keyroll command 0 for (0) to 0x123\n"));
    EXPECT_TRUE(Slave().trace.Has("Sending keyroll command 0 for (0) to 0x123\n"));
    // A slave keeps no delivery cache.
    EXPECT_FALSE(Slave().ctl.GetKeyrollMap().Get(0).m_delivered);
    EXPECT_EQ(Slave().ctl.GetKeyrollMap().Get(0).m_cached.m_activeIndex, -1);

    // Traffic enciphered by one layer is read by the other, both ways.
    struct Wire : RecordingProtocol {
        // The encryption layer asks whether the layer below can take a buffer before it sends, so
        // the recorder has to say yes.
        Wire() : RecordingProtocol("wire", kDown) {}
        bool CanPushDown(MssgBuf*) override { return true; }
    } wire;
    RecordingProtocol upper{"upper", RecordingProtocol::kUp};
    for (auto [from, to] : {std::pair{&Master(), &Slave()}, std::pair{&Slave(), &Master()}}) {
        from->layer.SetLower(&wire);
        to->layer.SetUpper(&upper);
        const Bytes plain = Cat({Bytes{0x00, 0x01, 0x08, 0x00}, Bytes(60, 0x3C)});
        ASSERT_TRUE(from->layer.PushDown(BufferOf(plain, 128)));
        ASSERT_EQ(wire.m_taken.size(), 1u);
        EXPECT_NE(DataOf(wire.m_taken[0]), plain);
        MssgBuf* ciphered = wire.m_taken[0];
        // The buffer is passed on to the other layer, which consumes it. The list is emptied by
        // hand so that the recorder does not keep a pointer to it.
        wire.m_taken.clear();
        ASSERT_TRUE(to->layer.PushUp(ciphered));
        ASSERT_EQ(upper.m_taken.size(), 1u);
        EXPECT_EQ(DataOf(upper.m_taken[0]), plain);
        upper.Clear();
        // Both recorders are locals of this test, so the layers must let go of them before the
        // test ends.
        from->layer.SetLower(nullptr);
        to->layer.SetUpper(nullptr);
    }
}

uint32_t ReadU32(const Bytes& b, size_t at) {
    // Reads the most significant byte first, the reverse of U32(). It does not check the length,
    // so callers make sure that at + 3 lies within the message.
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A KeyRollCommandMssg as coded: active, count, next, time, then the
// entries (slot, valid, and a 32-byte key of fill + slot when valid).
Bytes RollBytes(uint8_t active, uint32_t next, uint32_t time,
                std::vector<std::pair<uint8_t, int>> entries) {
    // The fixed part is 10 bytes. A valid slot adds 38 (slot, flag, key length, 32 key bytes) and
    // an invalid one just 2, which is what a negative fill asks for. The transmit roll with two
    // valid slots and one invalid is therefore 10 + 38 + 38 + 2 = 88 bytes.
    Bytes b{active, static_cast<uint8_t>(entries.size())};
    U32(b, next);
    U32(b, time);
    for (auto [slot, fill] : entries) {
        b.insert(b.end(), {slot, static_cast<uint8_t>(fill >= 0)});
        if (fill < 0) continue;
        U32(b, 32);
        b.insert(b.end(), 32, static_cast<uint8_t>(fill + slot));
    }
    return b;
}

// What the slave reads: the signature recovered with the master's key
// (slot 2) must be the SHA-256 of the block, which its own key (slot 3)
// opens.
Bytes SlaveOpensRsa(const Bytes& message) {
    // Fixed offsets, which hold because both keys are 2048 bits: the block takes bytes 14 to 269,
    // the name of the signature scheme 274 to 295 and the signature 302 to 557. Two zero words
    // close the message at 566 bytes. In the EC form those fields are the ones in use.
    EXPECT_EQ(ReadU32(message, 10), 256u);
    const Bytes block(message.begin() + 14, message.begin() + 270);
    EXPECT_EQ(ReadU32(message, 270), 22u);
    EXPECT_EQ(std::string(message.begin() + 274, message.begin() + 296), "MORVANE_SIG_RSA_SHA256");
    EXPECT_EQ(ReadU32(message, 298), 256u);
    const Bytes signature(message.begin() + 302, message.begin() + 558);
    EXPECT_EQ(message.size(), 566u);
    EXPECT_EQ(ReadU32(message, 558), 0u);
    EXPECT_EQ(ReadU32(message, 562), 0u);
    uint8_t digest[32];
    SHA256(block.data(), block.size(), digest);
    EVP_PKEY_CTX* v =
        EVP_PKEY_CTX_new(Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2), nullptr);
    EVP_PKEY_verify_recover_init(v);
    EVP_PKEY_CTX_set_rsa_padding(v, RSA_PKCS1_PADDING);
    uint8_t recovered[256];
    size_t recovered_length = sizeof recovered;
    // No digest type is set on the context, so the recovery returns everything under the padding.
    // A length of exactly 32 means that the bare SHA-256 value was signed, without the usual
    // structure naming the algorithm, which would make it 51 bytes.
    const bool signed_ok = EVP_PKEY_verify_recover(v, recovered, &recovered_length,
                                                   signature.data(), signature.size()) == 1;
    EVP_PKEY_CTX_free(v);
    EXPECT_TRUE(signed_ok && recovered_length == 32 && memcmp(recovered, digest, 32) == 0);
    EVP_PKEY_CTX* d =
        EVP_PKEY_CTX_new(Testing::TestKey(Testing::TestKeyKind::kRsa2048, 3), nullptr);
    EVP_PKEY_decrypt_init(d);
    EVP_PKEY_CTX_set_rsa_padding(d, RSA_PKCS1_PADDING);
    uint8_t plain[256];
    size_t plain_length = sizeof plain;
    const bool opened = EVP_PKEY_decrypt(d, plain, &plain_length, block.data(), 256) == 1;
    EVP_PKEY_CTX_free(d);
    EXPECT_TRUE(opened);
    return opened ? Bytes(plain, plain + plain_length) : Bytes();
}

// Checks the content of both commands as the slave would read them. The first holds 12 bytes of
// ids and count, twice 8 + 88 for the two transports, and a closing zero word, 208 bytes in all. A
// 2048-bit RSA block with this padding takes at most 245, so the third transport, another 60
// bytes, would not fit and goes into a command of its own.
TEST_F(KeyrollTest, CommandsOnTheWireAsWrittenByHand) {
    StartTransec(Ctl::kModeTransec);
    Present(Master(), m_slave_host, kSlaveDid);
    Master().wire.Clear();
    SlaveSolicits();
    Advance(40);
    const std::vector<Bytes> sent = SentCommands();
    ASSERT_EQ(sent.size(), 2u);
    const uint32_t td = Master().ctl.GetTxSessionId();
    for (const Bytes& message : sent)
        EXPECT_EQ(Bytes(message.begin(), message.begin() + 10),
                  Cat({{0x81, 0x23, 0x7F, 0xEC, 0x00, 0x00, 0x00, 0x00, 0x03, 0xF4}}));
    // Transports 2 (the transmit roll: active 1, slots 1-3) and 3 (the
    // receive roll: active 2, slots 2, 3 and 0), then 4 (the ACC roll).
    Bytes first;
    U32(first, td);
    U32(first, 0x1111);
    U32(first, 2);
    U32(first, 2);
    U32(first, 508);
    // Slot 3 has no key and is still listed, marked as invalid. A roll is sent as three
    // consecutive slots from the active one, wrapping after 3, so the receive roll with active
    // slot 2 lists 2, 3 and 0.
    first = Cat({first, RollBytes(1, 2, 1000 + 0x10, {{1, 0x10}, {2, 0x10}, {3, -1}})});
    U32(first, 3);
    U32(first, 508);
    first = Cat({first, RollBytes(2, 3, 1000 + 0x50, {{2, 0x50}, {3, 0x50}, {0, -1}})});
    U32(first, 0);
    EXPECT_EQ(SlaveOpensRsa(sent[0]), first);
    Bytes second;
    U32(second, td);
    U32(second, 0x1111);
    U32(second, 1);
    U32(second, 4);
    U32(second, 508);
    second = Cat({second, RollBytes(0, 1, 1000 + 0x90, {{0, 0x90}, {1, -1}, {2, -1}})});
    U32(second, 0);
    EXPECT_EQ(SlaveOpensRsa(sent[1]), second);
    EXPECT_TRUE(Master().trace.Has("TX KEYROLL CMMD: 256 byte RSA block:\n"));
    // Counts one, although two commands went out: the limit on resends applies to whole updates,
    // not to single messages.
    EXPECT_EQ(Master().ctl.GetResendCount(), 1u);
    // The peer's key and the host key were loaded once: the next update
    // reaches the slave all the same.
    EXPECT_FALSE(Master().ctl.GetReloadFlag());
    ASSERT_TRUE(m_master_krm.ApplyTx(RollCommand(3, 0x60)));
    // Clearing the cache makes the next update send the transports again. The reload flag is
    // already false, so this send has to work with the keys loaded for the first one.
    Master().ctl.GetKeyrollMap().ClearAll();
    EXPECT_TRUE(Master().ctl.SendKeyrollUpdate());
    const std::vector<Bytes> again = SentCommands();
    ASSERT_EQ(again.size(), 2u);
    const Bytes opened = SlaveOpensRsa(again[0]);
    ASSERT_GT(opened.size(), 24u);
    EXPECT_EQ(ReadU32(opened, 12), 2u);  // transport 2, with the new key
    // The active index follows five words of four bytes: the two session ids, the count, the
    // transport and the algorithm. Byte 20 therefore shows that the roll set just above was sent
    // and not the cached one.
    EXPECT_EQ(opened[20], 3);
}

// What a side delivers follows from mode and role. Transport 0 belongs to the link modes and both
// roles deliver it. Transport 1 is added only for a master that has a manager for it. Transports 2
// and 3 are delivered by a master in the TRANSEC and fastpath modes, and 4 in the TRANSEC modes
// alone. A TRANSEC slave delivers nothing.
TEST_F(KeyrollTest, NeededTransportsByModeAndRole) {
    MemoryKeyrollMgr multicast;
    struct Case {
        int mode;
        int role;
        bool t1;
        const char* needed;
    } cases[] = {
        {Ctl::kModeLinkenc, Ctl::kPeerMaster, false, "0"},
        {Ctl::kModeLinkenc, Ctl::kPeerMaster, true, "0-1"},
        {Ctl::kModeLinkenc, Ctl::kPeerSlave, true, "0"},
        {Ctl::kModeTransec, Ctl::kPeerMaster, false, "2-4"},
        {Ctl::kModeTransec, Ctl::kPeerSlave, false, ""},
        {Ctl::kModeTransecPlusLinkenc, Ctl::kPeerMaster, false, "0,2-4"},
        {Ctl::kModeFastpath, Ctl::kPeerMaster, false, "2-3"},
        {Ctl::kModeFastpathPlusLinkenc, Ctl::kPeerMaster, true, "0-3"},
        {Ctl::kModeFastpathOverlayPlusLinkenc, Ctl::kPeerSlave, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Ctl::ModeName(c.mode)) + " " + Ctl::RoleName(c.role));
        m_a.reset();
        // Set before the reload, because the list of needed transports is worked out there.
        Master().ctl.SetTransportKrm(1, c.t1 ? &multicast : nullptr);
        ASSERT_TRUE(Master().Reload(Group("enc_enabled=1\nenc_mode=" + std::to_string(c.mode) +
                                          "\npeer_mode=" + std::to_string(c.role) + "\n")));
        EXPECT_STREQ(RangeListText(Master().ctl.GetNeededTransports()).c_str(), c.needed);
    }
}

// Three key updates, which send nothing, one transport and everything in turn. An update begins a
// new transmit session even if no key changed, and the slave still has to confirm that session.
// This is why the first one sends a command with an empty list of transports, and the counter goes
// from 2 to 3. The delay is set to zero so that the updates start at once.
TEST_F(KeyrollTest, CacheSparesUnchangedKeysAndOptimizeOffResendsAll) {
    StartTransec(Ctl::kModeTransec, "max_keyroll_delay_seconds=0\n");
    Shuttle(10000);
    ASSERT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
    ASSERT_EQ(Master().ctl.Stats().GetUInt(Ctl::kTxUpdateCmmd), 2u);
    // A new session with the same keys: one command without transports.
    Master().trace.Clear();
    Master().ctl.key_update_occurred(false, 1);
    Shuttle(10000);
    for (int t : {2, 3, 4})
        EXPECT_TRUE(Master().trace.Has("transport " + std::to_string(t) +
                                       " has already been sent before.\n"));
    EXPECT_TRUE(Master().trace.Has("EncSession(16777232): No Need to Send keyroll command\n"));
    EXPECT_TRUE(Master().trace.Has("Sending keyroll command 0 for () to 0x123\n"));
    EXPECT_EQ(Master().ctl.Stats().GetUInt(Ctl::kTxUpdateCmmd), 3u);
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
    EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kUp);

    // A new ACC key: only transport 4 goes.
    ASSERT_TRUE(m_master_krm.ApplyAcc(RollCommand(1, 0xA0)));
    Master().trace.Clear();
    Master().ctl.key_update_occurred(false, 1);
    Shuttle(10000);
    EXPECT_TRUE(Master().trace.Has("Sending keyroll command 0 for (4) to 0x123\n"));
    EXPECT_FALSE(Master().trace.Has("Sending keyroll command 1"));
    EXPECT_EQ(Master().ctl.Stats().GetUInt(Ctl::kTxUpdateCmmd), 4u);
    EXPECT_TRUE(*m_slave_krm.GetAccKeyRoll() == *m_master_krm.GetAccKeyRoll());

    // Without the optimisation every message clears the cache: all again.
    ASSERT_TRUE(Master().Reload(
        Group("enc_enabled=1\nenc_mode=1\npeer_mode=0\nmy_did=" + std::to_string(kMasterDid) +
              "\nmax_keyroll_delay_seconds=0\noptimize_keyroll=0\n")));
    Master().trace.Clear();
    Master().ctl.key_update_occurred(false, 1);
    Shuttle(10000);
    EXPECT_TRUE(Master().trace.Has("Sending keyroll command 0 for (2-3) to 0x123\n"));
    EXPECT_TRUE(Master().trace.Has("Sending keyroll command 1 for (4) to 0x123\n"));
    EXPECT_FALSE(Master().trace.Has("has already been sent before"));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
}

// With a limit of 2, two updates of two commands each go out and the third is refused. The master
// then moves to a new transmit session, which the peer does not know yet, and asks for contact
// with a solicitation. A peer that never answers is thus not sent keys without end. An answer that
// shows it holds the master's certificate sets the count back to 0.
TEST_F(KeyrollTest, MaximumResendsBeginANewTransmitSession) {
    StartTransec(Ctl::kModeTransec, "enc_max_key_resend=2\n");
    Present(Master(), m_slave_host, kSlaveDid);
    SlaveSolicits();
    const uint32_t td = Master().ctl.GetTxSessionId();
    EXPECT_TRUE(Master().ctl.SendKeyrollUpdate());
    EXPECT_TRUE(Master().ctl.SendKeyrollUpdate());
    EXPECT_EQ(SentCommands().size(), 4u);
    Master().ctl.PendingForTest() = {};
    EXPECT_FALSE(Master().ctl.SendKeyrollUpdate());
    EXPECT_TRUE(Master().trace.Has(
        "V3Encs(16777232)::SendKeyrollUpdate: maximum attempts exceeded, require contact from "
        "peer\n"));
    EXPECT_TRUE(SentCommands().empty());
    EXPECT_EQ(Master().ctl.GetTxSessionId(), td + 1);
    EXPECT_FALSE(Master().ctl.PeerKnowsTxSession());
    EXPECT_TRUE(Master().ctl.GetPending().m_solicitation);
    // A solicitation showing that the peer holds our certificate starts
    // the count again.
    SlaveSolicits();
    EXPECT_EQ(Master().ctl.GetResendCount(), 0u);
    EXPECT_TRUE(Master().ctl.SendKeyrollUpdate());
}

// An update is built only when the peer is ready and every transport can be filled. If all
// transports are already acknowledged, nothing is sent, yet the call succeeds and the transmit
// side goes straight to up. A transport without a manager, without key rolls or without an active
// key stops the whole update, so the slave does not get an incomplete set.
TEST_F(KeyrollTest, WhatTheSenderNeedsBeforeItBuilds) {
    StartTransec(Ctl::kModeTransec);
    // No peer certificate: not ready, a solicitation instead.
    Master().ctl.PendingForTest() = {};
    EXPECT_FALSE(Master().ctl.SendKeyrollUpdate());
    EXPECT_TRUE(Master().ctl.GetPending().m_solicitation);
    EXPECT_TRUE(SentCommands().empty());
    Present(Master(), m_slave_host, kSlaveDid);
    SlaveSolicits();
    // Every transport acknowledged: nothing to send, tx UP at once.
    SlaveSolicits({{2, 4}});
    Master().wire.Clear();
    ASSERT_EQ(Master().ctl.GetTxState(), Ctl::kOpening);
    EXPECT_TRUE(Master().ctl.SendKeyrollUpdate());
    EXPECT_TRUE(Master().trace.Has(
        "V3EncSession::SendKeyrollUpdate no unacked transports to send, bailing\n"));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
    EXPECT_TRUE(SentCommands().empty());

    // A manager without key rolls, a roll without an active key, and no
    // manager at all each stop the update.
    MemoryKeyrollMgr uninitialised;
    struct Case {
        const char* name;
        std::function<void(Side&, TransecKrm&)> set;
        const char* text;
    } cases[] = {
        {"no keyrolls", [&](Side& m, TransecKrm&) { m.ctl.SetTransportKrm(2, &uninitialised); },
         "V3EncSession::SendKeyrollUpdate krm for transport TRANSEC_MASTER_TX_NETKEY has no "
         "keyrolls\n"},
        {"no active key", [](Side&, TransecKrm& krm) { krm.ClearTx(); },
         "V3EncSession::SendKeyrollUpdate no active key for transport TRANSEC_MASTER_TX_NETKEY\n"},
        {"no manager", [](Side& m, TransecKrm&) { m.ctl.SetTransportKrm(2, nullptr); },
         "V3EncSession::SendKeyrollUpdate no krm for transport TRANSEC_MASTER_TX_NETKEY\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransecKrm krm;
        krm.Fill(0x20);
        Master().ctl.SetTransportKrm(2, &krm);
        c.set(Master(), krm);
        Master().ctl.GetKeyrollMap().ClearAll();
        // Needed in each round: it makes the peer ready again and acknowledges nothing. Without it
        // the call would end earlier, for another reason than the one named in the row.
        SlaveSolicits();
        Master().trace.Clear();
        EXPECT_FALSE(Master().ctl.SendKeyrollUpdate());
        EXPECT_TRUE(Master().trace.Has(c.text));
        EXPECT_TRUE(SentCommands().empty());
        // Puts the fixture's manager back before the local one goes out of scope, because the
        // controller keeps a plain pointer.
        Master().ctl.SetTransportKrm(2, &m_master_krm);
    }
}

// The slave facing a master the test plays.
class KeyrollReceiveTest : public KeyrollTest {
  public:
    // The decimal value 28672 appears in the expected traces about session ids that do not match.
    static constexpr uint32_t kTd = 0x7000;
    // Brings the slave to the point where it accepts a command: it holds the master's certificate
    // and its receive side is opening on session 0x7000. Afterwards it drains the answers that
    // this caused, so that pending flags, wire and trace show only what the command under test
    // brings about.
    void StartSlave(int mode, const std::string& keys = "") {
        for (int t = 2; t < 5; ++t) Slave().ctl.SetTransportKrm(t, &m_slave_krm);
        ASSERT_TRUE(Slave().Reload(Group("enc_enabled=1\nenc_mode=" + std::to_string(mode) +
                                         "\npeer_mode=1\nmy_did=" + std::to_string(kSlaveDid) +
                                         "\n" + keys)));
        Present(Slave(), m_master_host, kMasterDid);
        Solicit s;
        s.did = kMasterDid;
        s.own_cert = Ident(m_master_host);
        s.cert_state = 1;
        s.rc = Ident(m_slave_host);
        s.tx_state = 2;
        s.td = kTd;
        EXPECT_TRUE(Slave().Receive(Message(1010, s.Body())));
        ASSERT_EQ(Slave().ctl.GetRxState(), Ctl::kOpening);
        Slave().ctl.PendingForTest() = {};
        Advance(100);
        Slave().wire.Clear();
        Slave().trace.Clear();
    }
    static void Add(AsymLink::V3KeyrollPayload& p, int t, const KeyRollCommandMssg& c,
                    int algorithm = 508) {
        auto* node = new Dlist<AsymLink::V3TransportCmmd>::Node();
        // Takes any transport number, including those outside the table, because some tests need a
        // command that the controller's own sender would not build.
        node->m_value.m_transport = t;
        node->m_value.m_algorithm = algorithm;
        node->m_value.m_command = c;
        p.m_commands.PushBack(node);
    }
    // Reads the slave's receive session id at the moment of the call. The id moves when its timer
    // expires, so a payload filled in earlier can be out of date by the time it arrives.
    void Ids(AsymLink::V3KeyrollPayload& p) {
        p.m_tx_session_id = kTd;
        p.m_peer_rx_session_id = Slave().ctl.GetRxSessionId();
    }
    // Nothing applied, and a solicitation on its way.
    void ExpectRefused() {
        EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kOpening);
        EXPECT_TRUE(Slave().ctl.GetReceivedTransports().IsEmpty());
        // The three active indexes at -1 show that no roll was applied, whichever step refused the
        // command. The slave must also ask for new keys soon, as otherwise the master would learn
        // of the refusal only through its own retries.
        EXPECT_EQ(m_slave_krm.GetRxKeyRoll()->m_activeIndex, -1);
        EXPECT_EQ(m_slave_krm.GetTxKeyRoll()->m_activeIndex, -1);
        EXPECT_EQ(m_slave_krm.GetAccKeyRoll()->m_activeIndex, -1);
        EXPECT_TRUE(Slave().ctl.GetPending().m_solicitation);
        EXPECT_TRUE(Slave().ctl.SendTimerForTest().IsActive());
        EXPECT_TRUE(
            Slave().trace.Has("V3EncSessionControl::StartSendTimer(ProcessKeyrollUpdate)\n"));
    }
};

// Transport 2 becomes the slave's receive roll in both modes. Transport 3 depends on the mode: in
// TRANSEC it is the transmit roll, in fastpath it goes to ApplyIV() and the transmit roll stays
// untouched. Success also asks for an urgent solicitation, which carries the acknowledgement.
TEST_F(KeyrollReceiveTest, AppliedByTransportRoleAndMode) {
    struct Case {
        int mode;
        int iv_applied;
        bool tx_applied;
    } cases[] = {{Ctl::kModeTransec, 0, true}, {Ctl::kModeFastpath, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_b.reset();
        // The manager belongs to the fixture and keeps its rolls when the side is replaced. It is
        // emptied and set up again so that the second mode does not find the keys of the first.
        m_slave_krm.ZeroizeAll();
        string error;
        ASSERT_TRUE(m_slave_krm.Init(508, 32, &error, nullptr));
        m_slave_krm.m_iv_applied = 0;
        Slave().ctl.set_host_cert(&m_slave_host);
        Slave().ctl.SetCertChecker(&m_checker);
        StartSlave(c.mode);
        AsymLink::V3KeyrollPayload p;
        Ids(p);
        Add(p, 2, RollCommand(1, 0x10));
        Add(p, 3, RollCommand(2, 0x50));
        EXPECT_TRUE(Slave().Receive(MasterCommand(p)));
        EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kUp);
        EXPECT_EQ(m_slave_krm.GetRxKeyRoll()->m_activeIndex, 1);
        EXPECT_EQ(m_slave_krm.m_iv_applied, c.iv_applied);
        EXPECT_EQ(m_slave_krm.GetTxKeyRoll()->m_activeIndex, c.tx_applied ? 2 : -1);
        EXPECT_EQ(m_slave_krm.m_iv.m_activeIndex, c.tx_applied ? -1 : 2);
        EXPECT_TRUE(
            Slave().trace.Has("V3EncSession::ProcessKeyrollUpdate update processed, set RX UP\n"));
        EXPECT_TRUE(Slave().ctl.GetPending().m_urgent);
        // A transport the mode does not use is skipped, and the update
        // still succeeds; a number past the table finds no manager.
        AsymLink::V3KeyrollPayload more;
        Ids(more);
        Add(more, 4, RollCommand(3, 0x90));
        Slave().trace.Clear();
        const Bytes command = MasterCommand(more);
        EXPECT_TRUE(Slave().Receive(command));
        // In fastpath transport 4 is not in use. It is traced and left out, but it does not make
        // the command fail, so the receive side stays up. This differs from a transport without
        // any handler, which refuses the command in the next test.
        if (c.mode == Ctl::kModeFastpath) {
            EXPECT_TRUE(Slave().trace.Has(
                "EncSession(16777248): Failed to apply commandset for transport "
                "TRANSEC_MASTER_ACC_NETKEY (4): not used in mode: MODE_FASTPATH-PEER_SLAVE\n"));
            EXPECT_EQ(m_slave_krm.GetAccKeyRoll()->m_activeIndex, -1);
        } else {
            EXPECT_EQ(m_slave_krm.GetAccKeyRoll()->m_activeIndex, 3);
        }
        EXPECT_TRUE(Slave().trace.Has("update processed, set RX UP\n"));
    }
}

// One row for each step at which a command can fail: decoding, the signature, the decryption, the
// two session ids, the lookup of the transport, and the manager's own check of the roll. Whatever
// the step, the outcome is the same: the message is consumed, nothing is applied, the receive side
// stays in opening, and a solicitation is queued.
TEST_F(KeyrollReceiveTest, BadCommandsRefusedWithNothingApplied) {
    Testing::TestCa other(kBase);
    HostCert stranger;
    auto leaf = other.IssueLeaf({.common_name = "DID_32", .key_slot = 1, .serial = 5});
    ASSERT_TRUE(stranger.GetCertificate().SetX509(leaf.get()));
    struct Case {
        const char* name;
        std::function<Bytes(KeyrollReceiveTest&)> make;
        const char* text;
    } cases[] = {
        {"undecodable",
         [](KeyrollReceiveTest&) {
             // After the message word the block claims 256 bytes and only one follows.
             return Cat({Header(), Bytes{0, 0, 3, 0xF4, 0, 0, 1, 0, 7}});
         },
         "v3EncSession: Failed to XDR Decode V3_Keyroll_Command\n"},
        {"bad signature",
         [](KeyrollReceiveTest& t) {
             AsymLink::V3KeyrollPayload p;
             t.Ids(p);
             Add(p, 2, RollCommand(1, 0x10));
             Bytes b = t.MasterCommand(p);
             // Byte 400 lies between 302 and 557, where the RSA form has its signature. The block
             // is left intact, so it is the signature check that has to notice.
             b[400] ^= 0x01;  // inside the signature
             return b;
         },
         "EncSession(16777248): Failed to decrypt keyroll command Failed to verify signature: "},
        {"for another key",
         [&](KeyrollReceiveTest& t) {
             AsymLink::V3KeyrollPayload p;
             t.Ids(p);
             Add(p, 2, RollCommand(1, 0x10));
             return t.MasterCommand(p, &stranger);
         },
         "EncSession(16777248): Failed to decrypt keyroll command Failed to rsa decrypt payload"},
        {"old tx session",
         [](KeyrollReceiveTest& t) {
             AsymLink::V3KeyrollPayload p;
             t.Ids(p);
             p.m_tx_session_id = kTd - 1;
             Add(p, 2, RollCommand(1, 0x10));
             return t.MasterCommand(p);
         },
         "dont match mine (28672,"},
        {"other rx session",
         [](KeyrollReceiveTest& t) {
             AsymLink::V3KeyrollPayload p;
             t.Ids(p);
             p.m_peer_rx_session_id += 1;
             Add(p, 2, RollCommand(1, 0x10));
             return t.MasterCommand(p);
         },
         "EncSession(16777248): Got valid keyroll, but session id's (28672,"},
        {"transport 5",
         [](KeyrollReceiveTest& t) {
             AsymLink::V3KeyrollPayload p;
             t.Ids(p);
             Add(p, 5, RollCommand(1, 0x10));
             return t.MasterCommand(p);
         },
         "EncSession(16777248): Failed to apply commandset for transport UNKNOWN (5) in mode "
         "MODE_TRANSEC-PEER_SLAVE: no handler\n"},
        {"transport 200",
         [](KeyrollReceiveTest& t) {
             AsymLink::V3KeyrollPayload p;
             t.Ids(p);
             Add(p, 200, RollCommand(1, 0x10));
             return t.MasterCommand(p);
         },
         "Failed to apply commandset for transport UNKNOWN (200) in mode MODE_TRANSEC-PEER_SLAVE: "
         "no handler\n"},
        {"a roll the manager refuses",
         [](KeyrollReceiveTest& t) {
             AsymLink::V3KeyrollPayload p;
             t.Ids(p);
             KeyRollCommandMssg c = RollCommand(1, 0x10);
             // A roll has slots 0 to 3, so an active index of 9 is refused by the manager. The
             // command is otherwise correct and passes all the steps before that.
             c.m_activeIndex = 9;
             Add(p, 2, c);
             return t.MasterCommand(p);
         },
         "EncSession(16777248): Failed to apply RX commandset for transport "
         "TRANSEC_MASTER_TX_NETKEY: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the side is replaced. The manager can be used again as it is, because each row ends
        // by checking that nothing was applied to it.
        m_b.reset();
        Slave().ctl.set_host_cert(&m_slave_host);
        Slave().ctl.SetCertChecker(&m_checker);
        StartSlave(Ctl::kModeTransec);
        EXPECT_TRUE(Slave().Receive(c.make(*this)));
        EXPECT_TRUE(Slave().trace.Has(c.text)) << Slave().trace.m_text;
        ExpectRefused();
    }
}

// A command that cannot be decoded may still contain key material, so the handler clears the whole
// storage of the buffer, not just the used part, and sets length and headroom to zero. It does not
// release the buffer: the caller still owns it, which is why the test does so itself. The length
// of 3 is what makes the decoding fail.
TEST_F(KeyrollReceiveTest, UndecodableCommandWipesItsBuffer) {
    StartSlave(Ctl::kModeTransec);
    MssgBuf* buffer = BufferOf(Bytes(40, 0xAB), 128);
    EXPECT_FALSE(Slave().ctl.ProcessKeyrollUpdate(buffer->Data(), 3, buffer));
    EXPECT_EQ(buffer->m_length, 0u);
    EXPECT_EQ(buffer->m_headroom, 0u);
    EXPECT_EQ(Bytes(buffer->m_data, buffer->m_data + MssgBuf::kDataSize),
              Bytes(MssgBuf::kDataSize, 0));
    MssgBuf::Release(buffer, "test");
    ExpectRefused();
}

TEST_F(KeyrollReceiveTest, CommandForAnOldReceiveSessionIdRefusedAfterTheTimer) {
    StartSlave(Ctl::kModeTransec, "enc_rxid_period_ms=1000\n");
    ASSERT_TRUE(Slave().ctl.RxidTimerForTest().IsActive());
    AsymLink::V3KeyrollPayload p;
    Ids(p);
    Add(p, 2, RollCommand(1, 0x10));
    const Bytes command = MasterCommand(p);
    const uint32_t rd = Slave().ctl.GetRxSessionId();
    // One full period passes, so the id moves on by exactly one while the command above is still
    // addressed to the previous id. Its signature and encryption remain correct, and the session
    // id alone makes the slave refuse it.
    Advance(1000);
    ASSERT_EQ(Slave().ctl.GetRxSessionId(), rd + 1);
    Slave().ctl.PendingForTest() = {};
    EXPECT_TRUE(Slave().Receive(command));
    EXPECT_TRUE(Slave().trace.Has("EncSession(16777248): Got valid keyroll, but session id's (" +
                                  std::to_string(kTd) + "," + std::to_string(rd) +
                                  ") dont match mine (" + std::to_string(kTd) + "," +
                                  std::to_string(rd + 1) + ") \n"));
    ExpectRefused();
}

// Shows the order of the checks that come before decryption: the layer's setup, then the peer
// certificate, then the state of the receive side. The payload has no session ids filled in, which
// does not matter because none of these cases gets as far as reading them.
TEST_F(KeyrollReceiveTest, RefusedWithoutCertificateOrWhileRxIsDown) {
    // The receive side is down until the master's session opens.
    for (int t = 2; t < 5; ++t) Slave().ctl.SetTransportKrm(t, &m_slave_krm);
    ASSERT_TRUE(Slave().Reload(Group("enc_enabled=1\nenc_mode=1\npeer_mode=1\n")));
    AsymLink::V3KeyrollPayload p;
    Add(p, 2, RollCommand(1, 0x10));
    EXPECT_TRUE(Slave().Receive(MasterCommand(p)));
    EXPECT_TRUE(Slave().trace.Has(
        "V3EncSession::ProcessKeyrollUpdate dont have peer cert, cannot verify!\n"));
    Present(Slave(), m_master_host, kMasterDid);
    EXPECT_TRUE(Slave().Receive(MasterCommand(p)));
    EXPECT_TRUE(Slave().trace.Has(
        "V3EncSession::ProcessKeyrollUpdate: rx state is down, refusing update!\n"));
    EXPECT_EQ(m_slave_krm.GetRxKeyRoll()->m_activeIndex, -1);
    EXPECT_TRUE(Slave().ctl.GetPending().m_solicitation);
    // Without a host certificate the layer is not set up.
    Slave().ctl.set_host_cert(nullptr);
    // The null body is not touched, since the missing host certificate ends the call first.
    EXPECT_FALSE(Slave().ctl.ProcessKeyrollUpdate(nullptr, 0));
    EXPECT_TRUE(Slave().trace.Has("V3EncSession::ProcessKeyrollUpdate: layer not setup right\n"));
    EXPECT_FALSE(Slave().ctl.SendKeyrollUpdate());
    EXPECT_TRUE(Slave().trace.Has("V3EncSession::SendKeyrollUpdate not setup right\n"));
}

// What a slave with a P-256 key (slot 0) reads of an EC command: the
// signature recovered with the master's key (slot 2), the secret from its
// key and the sent point, the block opened with AES-256-CBC.
Bytes SlaveOpensEc(const Bytes& message) {
    // The EC form starts with two zero words in place of the RSA fields. Then come the block, the
    // sender's point and the 16-byte IV. A P-256 point in compressed form has 33 bytes: one for
    // the sign and 32 for the coordinate. The signature is the last field and is still made with
    // the master's RSA key over the SHA-256 of the block.
    size_t at = 10;
    EXPECT_EQ(ReadU32(message, at), 0u);
    EXPECT_EQ(ReadU32(message, at + 4), 0u);
    at += 8;
    const uint32_t block_length = ReadU32(message, at);
    EXPECT_EQ(block_length, 256u);
    const Bytes block(message.begin() + at + 4, message.begin() + at + 4 + block_length);
    at += 4 + block_length;
    const uint32_t point_length = ReadU32(message, at);
    EXPECT_EQ(point_length, 33u);
    const Bytes point(message.begin() + at + 4, message.begin() + at + 4 + point_length);
    at += 4 + point_length;
    const Bytes iv(message.begin() + at, message.begin() + at + 16);
    at += 16 + 4 + 24;
    const uint32_t signature_length = ReadU32(message, at);
    const Bytes signature(message.begin() + at + 4, message.begin() + at + 4 + signature_length);
    EXPECT_EQ(at + 4 + signature_length, message.size());

    uint8_t digest[32];
    SHA256(block.data(), block.size(), digest);
    EVP_PKEY_CTX* v =
        EVP_PKEY_CTX_new(Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2), nullptr);
    EVP_PKEY_verify_recover_init(v);
    EVP_PKEY_CTX_set_rsa_padding(v, RSA_PKCS1_PADDING);
    uint8_t recovered[256];
    size_t recovered_length = sizeof recovered;
    const bool signed_ok = EVP_PKEY_verify_recover(v, recovered, &recovered_length,
                                                   signature.data(), signature.size()) == 1;
    EVP_PKEY_CTX_free(v);
    EXPECT_TRUE(signed_ok && recovered_length == 32 && memcmp(recovered, digest, 32) == 0);

    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                         const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<uint8_t*>(point.data()), point.size()),
        OSSL_PARAM_construct_end()};
    EVP_PKEY* sender = nullptr;
    EVP_PKEY_fromdata_init(pctx);
    EVP_PKEY_fromdata(pctx, &sender, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(pctx);
    if (!sender) return {};
    EVP_PKEY_CTX* d = EVP_PKEY_CTX_new(Testing::TestKey(Testing::TestKeyKind::kP256, 0), nullptr);
    EVP_PKEY_derive_init(d);
    EVP_PKEY_derive_set_peer(d, sender);
    uint8_t secret[32];
    size_t secret_length = sizeof secret;
    const bool derived = EVP_PKEY_derive(d, secret, &secret_length) == 1;
    EVP_PKEY_CTX_free(d);
    EVP_PKEY_free(sender);
    if (!derived) return {};
    uint8_t key[32];
    // The AES key is the SHA-256 of the 32-byte shared secret and not the secret itself. Both ends
    // have to derive it the same way.
    SHA256(secret, secret_length, key);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(c, EVP_aes_256_cbc(), nullptr, key, iv.data());
    // The block is filled up with zeros and not with the usual padding, so OpenSSL must not try to
    // remove any. The result keeps its full 256 bytes and the caller checks the zeros.
    EVP_CIPHER_CTX_set_padding(c, 0);
    Bytes plain(block.size());
    int n = 0;
    int last = 0;
    EVP_DecryptUpdate(c, plain.data(), &n, block.data(), static_cast<int>(block.size()));
    EVP_DecryptFinal_ex(c, plain.data() + n, &last);
    EVP_CIPHER_CTX_free(c);
    plain.resize(static_cast<size_t>(n + last));
    return plain;
}

// The form of a command follows the key in the peer's certificate: for a P-256 key the block is
// encrypted under a secret agreed by ECDH. The other direction has no counterpart, because a
// signature is checked by recovering it with the peer's RSA key, which an EC certificate does not
// offer. The master therefore refuses such a command and stays in opening.
TEST_F(KeyrollTest, EcPeerGetsTheEcFormAndItsOwnCommandsAreRefused) {
    HostCert ec_slave;
    Issue(ec_slave, "DID_32", 0, 702, Testing::TestKeyKind::kP256);
    // Only the certificate is exchanged. The slave's host key record still holds the RSA key from
    // the constructor, but the slave's part is played by the test here.
    m_slave_host.GetCertificate() = ec_slave.GetCertificate();
    StartTransec(Ctl::kModeTransec);
    Present(Master(), m_slave_host, kSlaveDid);
    Master().wire.Clear();
    SlaveSolicits();
    Advance(40);
    const std::vector<Bytes> sent = SentCommands();
    ASSERT_EQ(sent.size(), 2u);
    Bytes expected;
    U32(expected, Master().ctl.GetTxSessionId());
    U32(expected, 0x1111);
    U32(expected, 1);
    U32(expected, 4);
    U32(expected, 508);
    expected = Cat({expected, RollBytes(0, 1, 1000 + 0x90, {{0, 0x90}, {1, -1}, {2, -1}})});
    U32(expected, 0);
    const Bytes opened = SlaveOpensEc(sent[1]);
    ASSERT_EQ(opened.size(), 256u);
    EXPECT_EQ(Bytes(opened.begin(), opened.begin() + expected.size()), expected);
    // The payload for transport 4 is 12 + 8 + 52 + 4 = 76 bytes, so 180 zero bytes follow it in
    // the block.
    EXPECT_EQ(Bytes(opened.begin() + expected.size(), opened.end()),
              Bytes(256 - expected.size(), 0));
    // A command from the EC peer cannot carry a signature its key checks:
    // refused, nothing applied.
    Solicit opening;
    opening.did = kSlaveDid;
    opening.own_cert = Ident(m_slave_host);
    opening.tx_state = 2;
    opening.td = 0x4444;
    EXPECT_TRUE(Master().Receive(Message(1010, opening.Body())));
    ASSERT_EQ(Master().ctl.GetRxState(), Ctl::kOpening);
    Master().trace.Clear();
    // Hands the master's own command back to it as if it came from the peer. Any well-formed
    // command would do, since no signature can be checked against the EC certificate.
    EXPECT_TRUE(Master().Receive(sent[0]));
    EXPECT_TRUE(Master().trace.Has("EncSession(16777232): Failed to decrypt keyroll command "));
    EXPECT_EQ(Master().ctl.GetRxState(), Ctl::kOpening);
    EXPECT_TRUE(Master().ctl.GetReceivedTransports().IsEmpty());
}

// Tests the cache without a controller. An entry counts as cached only if it was acknowledged
// under the session it was recorded for and its manager's roll has not changed since. Numbers
// outside the table, 7, 5 and 200 here, are ignored wherever they are passed in.
TEST(KeyrollMapTest, RecordMarkAndPrint) {
    KeyrollMap map;
    struct Krm : MemoryKeyrollMgr {
        Krm() {
            string error;
            EXPECT_TRUE(Init(508, 32, &error, nullptr));
            EXPECT_TRUE(ApplyTx(RollCommand(0, 0x10)));
            EXPECT_TRUE(ApplyRx(RollCommand(1, 0x20)));
        }
    } krm;
    map.SetKrm(2, &krm);
    map.SetKrm(3, &krm);
    map.SetKrm(7, &krm);  // no such transport
    EXPECT_EQ(map.Krm(7), nullptr);
    EXPECT_EQ(map.CurrentKeyRoll(3), krm.GetRxKeyRoll());
    map.Record(2, 9);
    map.Record(3, 9);
    map.Record(4, 9);  // no manager: nothing kept
    map.Record(5, 9);
    EXPECT_EQ(map.Get(4).m_sid, 0u);
    TransportSet acked;
    RangeSetInsert(acked, 2, 2);
    RangeSetInsert(acked, 200, 200);
    map.MarkDelivered(acked, 8);  // another session
    EXPECT_FALSE(map.IsCached(2));
    map.MarkDelivered(acked, 9);
    EXPECT_TRUE(map.IsCached(2));
    EXPECT_FALSE(map.IsCached(3));
    Testing::RecordingWritable out;
    // Only transports that have a manager are listed, so 0, 1 and 4 are missing. The word "cached"
    // follows IsCached(), and transport 3 lacks it because it was recorded but not acknowledged.
    map.Print(&out);
    EXPECT_EQ(out.Take(),
              "   KeyrollMap State\n"
              "   \tTRANSEC_MASTER_TX_NETKEY cached\n"
              "   \tTRANSEC_MASTER_RX_NETKEY \n");
    // A changed key roll is no longer cached, and recording it again
    // clears the delivered flag.
    ASSERT_TRUE(krm.ApplyTx(RollCommand(1, 0x30)));
    // The delivered flag is still set at this point. It is the comparison of the cached copy with
    // the current roll that gives false, so a change of keys takes effect before anything is
    // recorded again.
    EXPECT_FALSE(map.IsCached(2));
    map.Record(2, 10);
    EXPECT_FALSE(map.Get(2).m_delivered);
    EXPECT_TRUE(map.Get(2).m_cached == *krm.GetTxKeyRoll());
    map.ClearAll();
    EXPECT_EQ(map.Get(2).m_cached.m_activeIndex, -1);
    EXPECT_EQ(map.Get(2).m_sid, 0u);
}

// The tick just below the wrap, so that what follows crosses it.
void NearTheWrap(ManualClock& clock, uint32_t before) {
    // Leaves the tick at 0xFFFFFFFF - before, so it wraps to zero one millisecond after that many
    // have passed. The difference is computed in 32 bits and is correct wherever the tick stands.
    clock.AdvanceMs(static_cast<uint32_t>(0xFFFFFFFFu - before - GetTickMs()));
}

// Inside the channel the range grows with the scale: 1 to scale x 60 seconds, up to the limit of
// 1800. A scale of 30 just reaches the limit and 100 is cut to it. Multiplying 0x7FFFFFFF by 60
// would overflow 32 bits, so this row shows that the cap holds there too. A scale of zero or below
// gives no delay.
TEST_F(KeyrollTest, KeyrollDelayInsideTheChannelAndItsTimer) {
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "across the wrap" : "as the clock stands");
        m_a.reset();
        m_b.reset();
        Master().ctl.set_host_cert(&m_master_host);
        Slave().ctl.set_host_cert(&m_slave_host);
        Master().ctl.SetCertChecker(&m_checker);
        Slave().ctl.SetCertChecker(&m_checker);
        if (wrap) NearTheWrap(m_clock, 12000);
        StartTransec(Ctl::kModeTransec);
        Shuttle(10000);
        ASSERT_EQ(Master().ctl.GetChannelState(), Ctl::kInChannel);
        // scale x 60 s, capped at 1800 s, computed without overflow.
        struct Case {
            int scale;
            uint32_t high;
        } cases[] = {{1, 60}, {100, 1800}, {30, 1800}, {0x7FFFFFFF, 1800}, {0, 0}, {-5, 0}};
        for (const Case& c : cases) {
            uint32_t highest = 0;
            for (int i = 0; i < 64; ++i) {
                const uint32_t delay = Master().ctl.KeyrollDelay(c.scale);
                EXPECT_GE(delay, c.high ? 1u : 0u) << c.scale;
                EXPECT_LE(delay, c.high) << c.scale;
                highest = std::max(highest, delay);
            }
            // With a range of 1800 seconds, at least one of 64 draws is all but certain to exceed
            // 60. This catches a delay that ignores the scale, which the upper bound alone would
            // not.
            if (c.high > 60) {
                EXPECT_GT(highest, 60u) << c.scale;
            }
        }
        // A key update waits for its delay, then renews the session.
        Master().trace.Clear();
        Master().ctl.key_update_occurred(false, 1);
        const std::string& text = Master().trace.m_text;
        const size_t at = text.find("keyroll delay = ");
        ASSERT_NE(at, std::string::npos);
        // The delay is random, so the test takes the drawn value from the trace. The text searched
        // for is 16 characters long, and the number begins right behind it.
        const uint32_t delay = static_cast<uint32_t>(std::stoul(text.substr(at + 16)));
        ASSERT_GE(delay, 1u);
        EXPECT_TRUE(Master().trace.Has(
            "V3EncSessionControl::StartKeyrollDelayTimer() for key_update_occurred\n"));
        EXPECT_TRUE(Master().trace.Has("is in channel = Yes"));
        const uint32_t td = Master().ctl.GetTxSessionId();
        // Stops one millisecond short, where the session must still be the old one. The single
        // step that follows is the expiry, and the transmit session id goes up by one.
        Shuttle(delay * 1000 - 1);
        EXPECT_EQ(Master().ctl.GetTxSessionId(), td);
        EXPECT_FALSE(Master().trace.Has("KeyrollDelay timer expired\n"));
        Shuttle(1);
        EXPECT_TRUE(Master().trace.Has("KeyrollDelay timer expired\n"));
        EXPECT_EQ(Master().ctl.GetTxSessionId(), td + 1);
        Shuttle(10000);
        EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
        if (wrap) {
            EXPECT_LT(GetTickMs(), 0x80000000u);
        }
    }
}

// The rotation makes new link keys and begins a new transmit session, and the peer has to receive
// the keys before both sides are up again. The period is given to both ends, so each renews its
// own transmit keys and the check runs in both directions.
TEST_F(KeyrollTest, KeyRotationRenewsTheLinkKeysAndBothComeBackUp) {
    for (bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "across the wrap" : "as the clock stands");
        m_a.reset();
        m_b.reset();
        Master().ctl.set_host_cert(&m_master_host);
        Slave().ctl.set_host_cert(&m_slave_host);
        Master().ctl.SetCertChecker(&m_checker);
        Slave().ctl.SetCertChecker(&m_checker);
        // The link takes up to 10 seconds to come up and the first rotation is due at about 20, so
        // a wrap after 15 falls while the rotation timer is running.
        if (wrap) NearTheWrap(m_clock, 15000);
        StartLinkenc("enc_link_tx_key_rotate_period=20000\n");
        Shuttle(10000);
        ASSERT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
        ASSERT_EQ(Slave().ctl.GetRxState(), Ctl::kUp);
        // A copy, not a reference, because the layer changes its roll in place when it rotates.
        const KeyRoll before = *Master().layer.GetTxKeyRoll();
        const uint32_t td = Master().ctl.GetTxSessionId();
        // Together with the 10 seconds before it, this ends at about 30 seconds. The rotation at
        // 20 then has 10 seconds for the new exchange, and the second rotation at 40 is not
        // reached.
        Shuttle(20000);
        EXPECT_TRUE(Master().trace.Has("V3Enc(16777232)::OnKeyRotateTimerExpire rotating keys\n"));
        EXPECT_GE(Master().ctl.Stats().GetUInt(Ctl::kKeyRotateCount), 1u);
        EXPECT_GT(Master().ctl.GetTxSessionId(), td);
        EXPECT_FALSE(*Master().layer.GetTxKeyRoll() == before);
        // The slave receives with the rotated keys, and both are up again.
        EXPECT_TRUE(*Slave().layer.GetRxKeyRoll() == *Master().layer.GetTxKeyRoll());
        EXPECT_TRUE(*Master().layer.GetRxKeyRoll() == *Slave().layer.GetTxKeyRoll());
        for (Side* side : {&Master(), &Slave()}) {
            EXPECT_EQ(side->ctl.GetTxState(), Ctl::kUp);
            EXPECT_EQ(side->ctl.GetRxState(), Ctl::kUp);
        }
        EXPECT_TRUE(Master().ctl.KeyRotateTimerForTest().IsActive());
    }
}

// The same delivery as in the TRANSEC test, but through real negotiation in fastpath mode.
// Transport 4 is not needed, so the two others fit into a single command. The slave passes the
// master's receive roll to ApplyIV() once and keeps its own transmit roll empty.
TEST_F(KeyrollTest, FastpathMasterDeliversTwoTransportsTheSlaveAppliesTheIv) {
    StartTransec(Ctl::kModeFastpath);
    Shuttle(10000);
    EXPECT_TRUE(Master().trace.Has("Sending keyroll command 0 for (2-3) to 0x123\n"));
    EXPECT_FALSE(Master().trace.Has("Sending keyroll command 1"));
    EXPECT_EQ(Master().ctl.GetTxState(), Ctl::kUp);
    EXPECT_EQ(Slave().ctl.GetRxState(), Ctl::kUp);
    EXPECT_EQ(m_slave_krm.m_iv_applied, 1);
    EXPECT_TRUE(m_slave_krm.m_iv == *m_master_krm.GetRxKeyRoll());
    EXPECT_EQ(m_slave_krm.GetTxKeyRoll()->m_activeIndex, -1);
    EXPECT_TRUE(*m_slave_krm.GetRxKeyRoll() == *m_master_krm.GetTxKeyRoll());
}

}  // namespace
}  // namespace Morvane
