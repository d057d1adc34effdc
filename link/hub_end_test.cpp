/*
 * Drives a HubEnd from both sides, as the remote and the hub's own program would, and compares the
 * frames it sends byte for byte. The fixture feeds raw frames through Receive, draws the answers
 * with Pump into one sink and collects delivered payloads in another. Time comes from a manual
 * clock and a test timer manager, so it passes when a test advances it. The encryption tests build
 * the remote's half by hand and carry buffers back and forth in a loop. When a test ends, the
 * number of outstanding buffers must be back where it began.
 */
#include "link/hub_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/ll_state.h"
#include "link/ll_state_mgr.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/cert_checker.h"

namespace Morvane::Link {
namespace {

using Testing::BufferOf;
using Testing::Bytes;
using Testing::Cat;
using Testing::DataOf;
using Testing::Outstanding;

constexpr uint16_t kRemote = 0x0123;

// Records what a callback is handed, then releases it.
struct Sink {
    void Take(MssgBuf* buffer) {
        frames.push_back(DataOf(buffer));
        flags.push_back(buffer->m_flags);
        MssgBuf::Release(buffer, "sink");
    }
    std::vector<Bytes> frames;
    std::vector<uint32_t> flags;
};

// Header bytes for the remote's address 0x0123: 0x81 0x23, then the control word.
Bytes Frame(uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3, const Bytes& payload = {}) {
    // Six header bytes and then the payload: Frame(0xF6, 0, 0, 0) is 81 23 F6 00 00 00. The
    // encryption tests strip these six to get at the ciphertext.
    return Cat({{0x81, 0x23, c0, c1, c2, c3}, payload});
}

// Flag bit 0 makes the hub queue the buffer as unreliable; without it the buffer is reliable and
// waits for a pull that allows it.
MssgBuf* Payload(const Bytes& bytes, uint32_t flags = 0) {
    MssgBuf* buffer = BufferOf(bytes, 128, "hub traffic");
    buffer->m_flags |= flags;
    return buffer;
}

class HubEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_outstanding = Outstanding();
        SetClock(&m_clock);
    }
    void TearDown() override {
        // The hub goes first: it releases what it still holds, so the count below also covers a
        // test that ends with traffic queued, and it is gone before the clock is reset.
        m_hub.reset();
        ResetTickDefaults();
        EXPECT_EQ(Outstanding(), m_outstanding);
    }

    void Make(const Group* overlay = nullptr) {
        m_hub = std::make_unique<HubEnd>(&m_timers, kRemote, overlay);
        m_hub->SetDeliverCallback(MakeCallback(&m_delivered, &Sink::Take));
        m_hub->SetSendCallback(MakeCallback(&m_sent, &Sink::Take));
    }
    void Receive(const Bytes& bytes) { m_hub->Receive(BufferOf(bytes, 128, "remote")); }
    std::string State() { return m_hub->GetLayer().GetStateMgr().GetState()->GetName(); }
    // The remote opens; the hub answers.
    void Establish() {
        // 0xF6 is the SABME that opens the session and 0xC6 the hub's UA. An ASSERT that fails
        // here ends this helper, not the test that called it.
        Receive(Frame(0xF6, 0, 0, 0));
        ASSERT_EQ(m_hub->Pump(1), 1u);
        ASSERT_EQ(m_sent.frames.back(), Frame(0xC6, 0, 0, 0));
        ASSERT_EQ(State(), "Established");
    }

    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    Sink m_delivered;
    Sink m_sent;
    std::unique_ptr<HubEnd> m_hub;
    uint32_t m_outstanding = 0;
};

TEST_F(HubEndTest, WaitsForTheRemotesSabmeAndAnswersWithUa) {
    Make();
    EXPECT_EQ(m_hub->GetLayer().GetStateMgr().Params().GetInt(LLStateMgr::kOpenActive), 0);
    EXPECT_EQ(State(), "Opening");
    // Nothing to say before the remote opens, however long it waits.
    m_clock.AdvanceMs(60000);
    m_timers.RunExpired();
    EXPECT_EQ(m_hub->Pump(10), 0u);
    EXPECT_TRUE(m_sent.frames.empty());
    Establish();
    EXPECT_EQ(m_hub->GetLayer().GetPullRecord().m_bytes[9], 1);
}

TEST_F(HubEndTest, OverlayKeysReachTheLayerAndMayMakeItOpen) {
    // The group's name plays no part: Reload copies the keys into an "LL" group of its own.
    Group overlay("anything");
    overlay.SetValue("ll_tx_window", "16");
    overlay.SetValue("ll_open_active", "1");
    Make(&overlay);
    auto& params = m_hub->GetLayer().GetStateMgr().Params();
    EXPECT_EQ(params.GetInt(LLStateMgr::kTxWindow), 16);
    // The hub now speaks first and sends its own SABME, one frame although four were allowed.
    EXPECT_EQ(m_hub->Pump(4), 1u);
    EXPECT_EQ(m_sent.frames, std::vector<Bytes>{Frame(0xF6, 0, 0, 0)});

    // A later reload without the overlay makes it passive again.
    m_hub->Reload();
    EXPECT_EQ(params.GetInt(LLStateMgr::kOpenActive), 0);
    // The window is back at 1024, since the reload starts from a new group that has no
    // "ll_tx_window".
    EXPECT_EQ(params.GetInt(LLStateMgr::kTxWindow), 1024);
}

TEST_F(HubEndTest, CarriesTrafficBothWaysOnceEstablished) {
    Make();
    Establish();
    // I frame N(S) 0, N(R) 0 with payload; the hub delivers the payload alone.
    Receive(Frame(0x00, 0x00, 0x00, 0x00, {0xDE, 0xAD}));
    ASSERT_EQ(m_delivered.frames, std::vector<Bytes>{Bytes({0xDE, 0xAD})});
    EXPECT_EQ(m_delivered.flags[0] & 0x801u, 0u);

    // Hub traffic: an I frame N(S) 0 acknowledging the remote's frame (N(R) 1),
    // then UI (N(R) 1) and ETHu for the unreliable kinds.
    EXPECT_TRUE(m_hub->Send(Payload({0x01})));
    EXPECT_TRUE(m_hub->Send(Payload({0x02}, 0x1)));
    EXPECT_TRUE(m_hub->Send(Payload({0x03}, 0x1 | 0x800)));
    EXPECT_TRUE(m_hub->Send(Payload({0x04}, 0x800)));
    EXPECT_EQ(m_hub->Queued(), 4u);
    EXPECT_EQ(m_hub->Pump(10), 4u);
    // N(S) stands 14 bits up in the control word and N(R) in its low bits: the second reliable
    // buffer has N(S) 1 and N(R) 1, so 0x4000 + 1 gives the bytes 0x40 0x01. The two unreliable
    // frames sent in between do not use up an N(S).
    const std::vector<Bytes> expected = {
        Frame(0x00, 0x00, 0x00, 0x01, {0x01}),
        Frame(0xC0, 0x00, 0x00, 0x01, {0x02}),
        Frame(0xE0, 0x00, 0x00, 0x00, {0x03}),
        Frame(0x20, 0x00, 0x40, 0x01, {0x04}),
    };
    ASSERT_EQ(m_sent.frames.size(), 5u);
    EXPECT_EQ(std::vector<Bytes>(m_sent.frames.begin() + 1, m_sent.frames.end()), expected);
    EXPECT_EQ(m_hub->Queued(), 0u);
}

TEST_F(HubEndTest, HoldsReliableTrafficUntilThePullAllowsIt) {
    Make();
    // Not established: the layer asks for unreliable traffic only, sent as UD.
    m_hub->Send(Payload({0x0A}));
    m_hub->Send(Payload({0x0B}, 0x1));
    m_hub->Send(Payload({0x0C}));
    // Ten frames were allowed but just the unreliable one went: it passes 0x0A, which was queued
    // before it, while both reliable buffers stay.
    EXPECT_EQ(m_hub->Pump(10), 1u);
    EXPECT_EQ(m_sent.frames, std::vector<Bytes>{Frame(0xC1, 0, 0, 0, {0x0B})});
    EXPECT_EQ(m_hub->Queued(), 2u);

    Establish();
    EXPECT_EQ(m_hub->Pump(10), 2u);
    // The UD frame, the UA and the two held buffers, which keep their order and become N(S) 0 and
    // 1.
    ASSERT_EQ(m_sent.frames.size(), 4u);
    EXPECT_EQ(m_sent.frames[2], Frame(0x00, 0x00, 0x00, 0x00, {0x0A}));
    EXPECT_EQ(m_sent.frames[3], Frame(0x00, 0x00, 0x40, 0x00, {0x0C}));
}

TEST_F(HubEndTest, BothKindsGoInTheOrderTheyWereQueued) {
    Make();
    Establish();
    // The kinds alternate, so the two queues have to be merged by age to give 1, 2, 3, 4.
    m_hub->Send(Payload({1}, 0x1));
    m_hub->Send(Payload({2}));
    m_hub->Send(Payload({3}, 0x1));
    m_hub->Send(Payload({4}));
    EXPECT_EQ(m_hub->Pump(2), 2u);  // the budget holds
    EXPECT_EQ(m_hub->Pump(10), 2u);
    ASSERT_EQ(m_sent.frames.size(), 5u);
    std::vector<uint8_t> order;
    // With one-byte payloads, the last byte of a frame tells which buffer it carries; index 0 is
    // the UA and is left out.
    for (size_t i = 1; i < m_sent.frames.size(); ++i) order.push_back(m_sent.frames[i].back());
    EXPECT_EQ(order, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(HubEndTest, SendBeyondTheBoundDropsAndCounts) {
    Make();
    m_hub->SetSendBound(2);
    EXPECT_TRUE(m_hub->Send(Payload({1})));
    EXPECT_TRUE(m_hub->Send(Payload({2}, 0x1)));
    // One reliable and one unreliable buffer fill a bound of 2, since it counts both kinds
    // together. The null that follows is refused without being counted as a drop.
    EXPECT_FALSE(m_hub->Send(Payload({3})));
    EXPECT_FALSE(m_hub->Send(nullptr));
    EXPECT_EQ(m_hub->GetSendDrops(), 1u);
    EXPECT_EQ(m_hub->Queued(), 2u);
    // A buffer that sits in another queue is not taken.
    MssgQueue other("other");
    MssgBuf* linked = other.PushBack(Payload({4}));
    // Room is made first, so the refusal that follows comes from the link to the other queue and
    // not from the bound. The test still owns the buffer and takes it out itself.
    m_hub->SetSendBound(10);
    EXPECT_FALSE(m_hub->Send(linked));
    EXPECT_EQ(linked->m_queue, &other);
    MssgBuf::Release(other.Remove(linked), "test");
}

TEST_F(HubEndTest, ReleasesWhatNobodyTakes) {
    Make();
    m_hub->SetDeliverCallback(nullptr);
    m_hub->SetSendCallback(nullptr);
    Receive(Frame(0xF6, 0, 0, 0));
    EXPECT_EQ(m_hub->Pump(1), 1u);  // the UA, released for want of a sender
    Receive(Frame(0x00, 0x00, 0x00, 0x00, {0x55}));
    // Destruction with traffic queued and frames unacknowledged in the layer:
    // the fixture checks every buffer came back.
    m_hub->Send(Payload({1}));
    m_hub->Send(Payload({2}));
    m_hub->SetSendCallback(MakeCallback(&m_sent, &Sink::Take));
    // The first buffer is now sent but kept by the layer until it is acknowledged, the second
    // still waits in the hub, and destruction has to release both.
    EXPECT_EQ(m_hub->Pump(1), 1u);
    EXPECT_EQ(m_hub->GetLayer().GetStateMgr().m_unacked.Count(), 1u);
    EXPECT_EQ(m_hub->Queued(), 1u);
}

TEST_F(HubEndTest, TakesEveryFrameFromBelowGoodOrBad) {
    Make();
    const uint32_t before = Outstanding();
    Receive({});
    Receive({0x81});
    Receive(Frame(0x40, 0, 0, 0));               // no such kind
    Receive(Frame(0x00, 0x00, 0x00, 0x00, {}));  // I frame before the session: DM
    EXPECT_EQ(Outstanding(), before);
    EXPECT_EQ(m_hub->Pump(4), 1u);
    EXPECT_EQ(m_sent.frames, std::vector<Bytes>{Frame(0xC4, 0, 0, 0)});
}

// With encryption: the hub's master controller answers a remote slave built
// as the remote stacks it (its encryption layer as transport 0 of its
// controller), the two agree the algorithm, and hub traffic goes out
// enciphered while the remote's arrives deciphered.
TEST_F(HubEndTest, EncryptionNegotiatesAndCarriesTrafficEnciphered) {
    // Built here and not with Make, which leaves encryption off. The arguments after the overlay
    // are no DFOE, no device id, encryption on.
    m_hub = std::make_unique<HubEnd>(&m_timers, kRemote, nullptr, false, 0, true);
    m_hub->SetDeliverCallback(MakeCallback(&m_delivered, &Sink::Take));
    std::vector<MssgBuf*> to_remote;
    // Frames are kept, not released, since the loop hands them on to the remote's controller;
    // until then the test owns them.
    struct Keep {
        void Take(MssgBuf* buffer) { kept->push_back(buffer); }
        std::vector<MssgBuf*>* kept;
    } keep{&to_remote};
    m_hub->SetSendCallback(MakeCallback(&keep, &Keep::Take));
    Options hub_options;
    ASSERT_TRUE(hub_options.Parse(
        "[ENC]\nenc_enabled=1\nenc_mode=2\npeer_mode=0\nenc_layer_enabled=1\n", false));
    ASSERT_TRUE(m_hub->ReloadEncryption(hub_options.FindGroup("ENC")));
    Testing::TestCa ca;
    auto hub_leaf = ca.IssueLeaf({.common_name = "DID_1"});
    auto remote_leaf = ca.IssueLeaf({.common_name = "DID_2", .serial = 1001});
    HostCert hub_host;
    HostCert remote_host;
    ASSERT_TRUE(hub_host.GetCertificate().SetX509(hub_leaf.get()));
    ASSERT_TRUE(remote_host.GetCertificate().SetX509(remote_leaf.get()));
    m_hub->GetEncController()->set_host_cert(&hub_host);

    // The remote's chain: its encryption layer over the wire, its controller
    // at the bottom.
    Testing::RecordingProtocol remote_wire("remote wire", Testing::RecordingProtocol::kDown);
    Testing::RecordingProtocol remote_top("remote top", Testing::RecordingProtocol::kUp);
    // The remote's QoS as a plain FIFO: takes whatever fits.
    struct Fifo : Testing::RecordingProtocol {
        Fifo() : RecordingProtocol("remote queue", kDown) {}
        bool CanPushDown(MssgBuf*) override { return true; }
    } remote_queue;
    EncLayer remote_enc;
    V3EncryptionSessionController remote_ctl;
    remote_enc.SetUpper(&remote_top);
    remote_enc.SetLower(&remote_queue);
    remote_ctl.SetLower(&remote_wire);
    remote_ctl.SetTimerManager(&m_timers);
    remote_ctl.SetHDLCAddress(kRemote);
    remote_ctl.SetTransportKrm(0, &remote_enc);
    remote_ctl.set_host_cert(&remote_host);
    Options remote_options;
    ASSERT_TRUE(remote_options.Parse(
        "[ENC]\nenc_enabled=1\nenc_mode=2\npeer_mode=1\nenc_layer_enabled=1\n", false));
    ASSERT_TRUE(remote_enc.Reload(remote_options.FindGroup("ENC")));
    ASSERT_TRUE(remote_ctl.Reload(remote_options.FindGroup("ENC")));

    // The remote in this test has no link layer, so its SABME is made by hand, and the UA is
    // released here and not passed on to its controller.
    Receive(Frame(0xF6, 0, 0, 0));
    ASSERT_EQ(m_hub->Pump(1), 1u);
    ASSERT_EQ(to_remote.size(), 1u);
    EXPECT_EQ(DataOf(to_remote[0]), Frame(0xC6, 0, 0, 0));
    MssgBuf::Release(to_remote[0], "test");
    to_remote.clear();
    // No key yet: hub traffic is refused and asks for a channel.
    EXPECT_FALSE(m_hub->Send(Payload({0x01})));
    // The refused Send reached need_open_channel through the callback set in the hub's
    // constructor, and the controller counted it.
    EXPECT_EQ(m_hub->GetEncController()->Stats().GetUInt(
                  V3EncryptionSessionController::kNeedChannelCbCount),
              1u);

    remote_ctl.need_open_channel();
    // One simulated millisecond per round: timers first, then the remote's messages up into the
    // hub, then the hub's down to the remote. Both lists are swapped out before they are walked,
    // because handling a message can append to them. Pump is not called; the hub's controller
    // pushes its messages straight down into the send callback.
    for (int ms = 0; ms < 200; ++ms) {
        m_clock.AdvanceMs(1);
        m_timers.RunExpired();
        std::vector<MssgBuf*> up;
        up.swap(remote_wire.m_taken);
        for (MssgBuf* buffer : up) m_hub->Receive(buffer);
        std::vector<MssgBuf*> down;
        down.swap(to_remote);
        for (MssgBuf* buffer : down)
            if (!remote_ctl.PushUp(buffer)) MssgBuf::Release(buffer, "test");
    }
    V3EncryptionSessionController* hub_ctl = m_hub->GetEncController();
    EXPECT_EQ(m_hub->GetEncLayer()->GetEncryptionType(), 508);
    // Both sides have agreed on algorithm and session but are still opening: this test gives the
    // controllers neither host keys nor a checker, so the link keys are carried across by hand
    // below.
    EXPECT_EQ(hub_ctl->GetTxState(), V3EncryptionSessionController::kOpening);
    EXPECT_EQ(remote_ctl.GetTxState(), V3EncryptionSessionController::kOpening);
    EXPECT_EQ(hub_ctl->GetPeerTxSessionId(), remote_ctl.GetTxSessionId());
    // No control message reached the hub's link layer or its deliver callback.
    EXPECT_TRUE(m_delivered.frames.empty());
    EXPECT_EQ(State(), "Established");

    // Key delivery by hand: each side's transmit keys as the other's receive keys.
    KeyRollCommandMssg command;
    Morvane::string error;
    ASSERT_TRUE(m_hub->GetEncLayer()->GetTxKeyRoll()->FillCommand(&command, 3, &error));
    ASSERT_TRUE(remote_enc.ApplyRx(command));
    // The same command object is filled again for the other direction, so the first keys must have
    // been applied by now.
    ASSERT_TRUE(remote_enc.GetTxKeyRoll()->FillCommand(&command, 3, &error));
    ASSERT_TRUE(m_hub->GetEncLayer()->ApplyRx(command));

    // Hub to remote: the I frame carries the payload enciphered, 2 bytes longer.
    const Bytes plain = {0x45, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    ASSERT_TRUE(m_hub->Send(Payload(plain)));
    ASSERT_EQ(m_hub->Pump(4), 1u);
    ASSERT_EQ(to_remote.size(), 1u);
    MssgBuf* frame = to_remote[0];
    to_remote.clear();
    // 6 header bytes, 9 of plaintext and 2 more make 17.
    ASSERT_EQ(frame->m_length, 6 + plain.size() + 2);
    ASSERT_TRUE(frame->StripFront(6));
    EXPECT_NE(DataOf(frame), plain);
    EXPECT_TRUE(remote_enc.PushUp(frame));
    EXPECT_EQ(remote_top.Only(), plain);

    // Remote to hub: enciphered by the remote's layer, delivered in the clear.
    ASSERT_TRUE(remote_enc.PushDown(Payload(plain)));
    ASSERT_EQ(remote_queue.m_taken.size(), 1u);
    Receive(Frame(0x00, 0x00, 0x00, 0x01, DataOf(remote_queue.m_taken[0])));
    ASSERT_EQ(m_delivered.frames.size(), 1u);
    EXPECT_EQ(m_delivered.frames[0], plain);
    for (MssgBuf* buffer : to_remote) MssgBuf::Release(buffer, "test");
    remote_wire.Clear();
    remote_queue.Clear();
    remote_top.Clear();
    // The hub lives in the fixture and would outlast this body, but its controller and send
    // callback refer to locals such as hub_host and keep, so it is destroyed while they exist.
    m_hub.reset();
}

// The same pair with certificates, host keys and a checker on each side:
// the controllers deliver the link keys themselves, both sessions come up
// on both sides, and traffic crosses enciphered both ways.
TEST_F(HubEndTest, EncryptionDeliversTheKeysAndOpensBothWays) {
    m_hub = std::make_unique<HubEnd>(&m_timers, kRemote, nullptr, false, 0, true);
    m_hub->SetDeliverCallback(MakeCallback(&m_delivered, &Sink::Take));
    std::vector<MssgBuf*> to_remote;
    struct Keep {
        void Take(MssgBuf* buffer) { kept->push_back(buffer); }
        std::vector<MssgBuf*>* kept;
    } keep{&to_remote};
    m_hub->SetSendCallback(MakeCallback(&keep, &Keep::Take));
    Options hub_options;
    ASSERT_TRUE(hub_options.Parse(
        "[ENC]\nenc_enabled=1\nenc_mode=2\npeer_mode=0\nenc_layer_enabled=1\n", false));
    ASSERT_TRUE(m_hub->ReloadEncryption(hub_options.FindGroup("ENC")));
    timeval now{};
    m_clock.Now(&now);
    // The CA is given the manual clock's seconds, the time in which this test runs.
    Testing::TestCa ca(now.tv_sec);
    CertChecker checker;
    Certificate root(ca.Root());
    Certificate intermediate(ca.Intermediate());
    // The root alone is trusted; the intermediate is there to build the path from a leaf up to it.
    ASSERT_TRUE(checker.AddTrustedCert(root));
    ASSERT_TRUE(checker.AddUntrustedCert(intermediate));
    HostCert hub_host;
    HostCert remote_host;
    // key_slot must match the slot of the private key loaded below, 2 for the hub and 3 for the
    // remote, or certificate and key would not be a pair.
    auto hub_leaf = ca.IssueLeaf({.common_name = "DID_1", .key_slot = 2});
    auto remote_leaf = ca.IssueLeaf({.common_name = "DID_2", .key_slot = 3, .serial = 1001});
    ASSERT_TRUE(hub_host.GetCertificate().SetX509(hub_leaf.get()));
    ASSERT_TRUE(remote_host.GetCertificate().SetX509(remote_leaf.get()));
    ASSERT_TRUE(hub_host.GetKey().LoadFromRsaKey(
        "hub", Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2)));
    ASSERT_TRUE(remote_host.GetKey().LoadFromRsaKey(
        "remote", Testing::TestKey(Testing::TestKeyKind::kRsa2048, 3)));
    V3EncryptionSessionController* hub_ctl = m_hub->GetEncController();
    hub_ctl->set_host_cert(&hub_host);
    hub_ctl->SetCertChecker(&checker);

    Testing::RecordingProtocol remote_wire("remote wire", Testing::RecordingProtocol::kDown);
    Testing::RecordingProtocol remote_top("remote top", Testing::RecordingProtocol::kUp);
    struct Fifo : Testing::RecordingProtocol {
        Fifo() : RecordingProtocol("remote queue", kDown) {}
        bool CanPushDown(MssgBuf*) override { return true; }
    } remote_queue;
    EncLayer remote_enc;
    V3EncryptionSessionController remote_ctl;
    remote_enc.SetUpper(&remote_top);
    remote_enc.SetLower(&remote_queue);
    remote_ctl.SetLower(&remote_wire);
    remote_ctl.SetTimerManager(&m_timers);
    remote_ctl.SetHDLCAddress(kRemote);
    remote_ctl.SetTransportKrm(0, &remote_enc);
    remote_ctl.set_host_cert(&remote_host);
    remote_ctl.SetCertChecker(&checker);
    Options remote_options;
    ASSERT_TRUE(remote_options.Parse(
        "[ENC]\nenc_enabled=1\nenc_mode=2\npeer_mode=1\nenc_layer_enabled=1\n", false));
    ASSERT_TRUE(remote_enc.Reload(remote_options.FindGroup("ENC")));
    ASSERT_TRUE(remote_ctl.Reload(remote_options.FindGroup("ENC")));

    Receive(Frame(0xF6, 0, 0, 0));
    ASSERT_EQ(m_hub->Pump(1), 1u);
    ASSERT_EQ(to_remote.size(), 1u);
    MssgBuf::Release(to_remote[0], "test");
    to_remote.clear();

    remote_ctl.need_open_channel();
    // Ten simulated seconds, where 200 ms did for agreeing the algorithm: here the keys must also
    // be exchanged before the checks. The loop does not end early when the sessions come up.
    for (int ms = 0; ms < 10000; ++ms) {
        m_clock.AdvanceMs(1);
        m_timers.RunExpired();
        std::vector<MssgBuf*> up;
        up.swap(remote_wire.m_taken);
        for (MssgBuf* buffer : up) m_hub->Receive(buffer);
        std::vector<MssgBuf*> down;
        down.swap(to_remote);
        for (MssgBuf* buffer : down)
            if (!remote_ctl.PushUp(buffer)) MssgBuf::Release(buffer, "test");
    }
    for (V3EncryptionSessionController* ctl : {hub_ctl, &remote_ctl}) {
        EXPECT_EQ(ctl->GetTxState(), V3EncryptionSessionController::kUp);
        EXPECT_EQ(ctl->GetRxState(), V3EncryptionSessionController::kUp);
        EXPECT_EQ(ctl->GetChannelState(), V3EncryptionSessionController::kInChannel);
        EXPECT_GE(ctl->Stats().GetUInt(V3EncryptionSessionController::kTxUpdateCmmd), 1u);
    }
    EXPECT_TRUE(m_delivered.frames.empty());
    EXPECT_EQ(State(), "Established");

    const Bytes plain = {0x45, 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    // No key was applied by hand in this test, so the remote can decipher this frame just because
    // the controllers delivered the keys.
    ASSERT_TRUE(m_hub->Send(Payload(plain)));
    ASSERT_EQ(m_hub->Pump(4), 1u);
    ASSERT_EQ(to_remote.size(), 1u);
    MssgBuf* frame = to_remote[0];
    to_remote.clear();
    ASSERT_TRUE(frame->StripFront(6));
    EXPECT_NE(DataOf(frame), plain);
    EXPECT_TRUE(remote_enc.PushUp(frame));
    EXPECT_EQ(remote_top.Only(), plain);
    ASSERT_TRUE(remote_enc.PushDown(Payload(plain)));
    ASSERT_EQ(remote_queue.m_taken.size(), 1u);
    Receive(Frame(0x00, 0x00, 0x00, 0x01, DataOf(remote_queue.m_taken[0])));
    ASSERT_EQ(m_delivered.frames.size(), 1u);
    EXPECT_EQ(m_delivered.frames[0], plain);
    for (MssgBuf* buffer : to_remote) MssgBuf::Release(buffer, "test");
    remote_wire.Clear();
    remote_queue.Clear();
    remote_top.Clear();
    // Destroyed here because hub_host, checker and keep are locals that the hub still refers to.
    m_hub.reset();
}

}  // namespace
}  // namespace Morvane::Link
