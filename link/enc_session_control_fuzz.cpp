// Control messages from the peer into an encryption session controller over
// a link-encryption layer, on a driven clock. The first byte picks the
// settings: the mode (bits 0-2, modulo 7), the role (bit 3: slave),
// "optimize_keyroll" 0 (bit 4), "auth_level_required" (bits 5-6), and bit 7
// first runs a real exchange that leaves the sessions opening and the peer's
// certificate held. TRANSEC managers stand at transports 2-4, a master's
// filled with keys. The rest is a series of items, an operation byte (low
// three bits) and its operands:
//   0 a control message: a type selector (1010, 1011, 1012, 969, 1009, or
//     the next 16 bits), a length byte and that many body bytes;
//   1 a solicitation built field by field from the following bytes;
//   2 a raw buffer: length byte, then the bytes;
//   3 the clock moves on (operand x 20 ms) and the timers fire;
//   4 an event: need a channel, no key, garbage, acquisition lost, key
//     update, renegotiation, close, a TRANSEC state;
//   5 a reload of the timing (operand: the retry period in 10 ms);
//   6 traffic through the encryption layer both ways; with bit 3 of the
//     operation byte, a key-roll command the peer signs for the host key,
//     its session ids and transport commands taken from the input;
//   7 a long control message: 16-bit length (at most 1700), then the body.
// While a buffer other than a key-roll command is pushed up, the bytes behind
// it are poisoned, so a read past its end fails the run. A key-roll command the peer did not sign
// never applies a key or adds a received transport. After each input the objects are gone and every
// buffer is back in the pool, none released twice.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/keyroll_mgr.h"
#include "crypto/random.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/poisoned_tail.h"
#include "foundation/testing/test_support.h"
#include "link/enc_layer.h"
#include "link/testing/dfoe_support.h"
#include "link/v3_enc_session_controller.h"
#include "pki/keyx/v3_keyroll_command.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"
#include "pki/x509/cert_checker.h"

namespace {

using namespace Morvane;
using Testing::Bytes;
using Testing::Outstanding;
using Ctl = V3EncryptionSessionController;

constexpr uint32_t kHeadroom = 128;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr int64_t kStartSeconds = 1000000000;
constexpr uint32_t kFirstRandomWord = 0x10000001u;

ManualClock& TheClock() {
    static ManualClock clock(kStartSeconds);
    return clock;
}

HostCert& Host() {
    static HostCert host;
    return host;
}

// The peer's certificate (DID_7, its key in test slot 3) and a checker that
// trusts their authority.
Certificate& Peer() {
    static Certificate peer;
    return peer;
}

CertChecker& Checker() {
    static CertChecker checker;
    return checker;
}

// The peer's private key, adopted once: adopting runs a pairwise check, two
// private-key operations that would otherwise come with every signed command.
RsaIf& PeerSigner() {
    static RsaIf signer;
    return signer;
}

Bytes DerOf(const Certificate& cert) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.GetX509(), &der);
    Bytes out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return out;
}

void U32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes Control(uint32_t type, const Bytes& body) {
    Bytes b{0x80, 0x42, 0x7F, 0xEC, 0x00, 0x00};
    U32(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

class Sink : public Protocol {
  public:
    Sink() : Protocol("fuzz sink") {}
    bool PushDown(MssgBuf* buffer) override { return Keep(buffer); }
    bool PushUp(MssgBuf* buffer) override { return Keep(buffer); }
    bool CanPushDown(MssgBuf*) override { return true; }

  private:
    bool Keep(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_queue == nullptr && buffer->m_free == 0);
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        MssgBuf::Release(buffer, "fuzz sink");
        return true;
    }
};

class Side {
  public:
    explicit Side(uint8_t settings) : m_settings(settings) {
        m_ctl.SetTimerManager(&m_timers);
        m_ctl.SetHDLCAddress(0x42);
        m_ctl.SetLower(&m_below);
        m_ctl.SetUpper(&m_above);
        m_ctl.SetTransportKrm(0, &m_layer);
        string error;
        Check(m_transec.Init(508, 32, &error, nullptr));
        if (!(settings & 8)) FillTransec();
        for (int t = 2; t < 5; ++t) m_ctl.SetTransportKrm(t, &m_transec);
        m_ctl.set_host_cert(&Host());
        m_ctl.SetCertChecker(&Checker());
        m_layer.SetLower(&m_below);
        m_layer.SetUpper(&m_above);
        m_layer.SetNeedChannelCallback(new MemberCallback<Ctl>(&m_ctl, &Ctl::need_open_channel));
        m_layer.SetNoKeyCallback(
            new MemberCallback1<Ctl, KeyrollMgr*>(&m_ctl, &Ctl::OnDecryptNoKey));
        Options layer;
        layer.SetValue("ENC", "enc_layer_enabled", "1");
        Check(m_layer.Reload(layer.FindGroup("ENC")));
        Reload(40);
        if (settings & 0x80) {
            m_ctl.need_open_channel();
            Bytes body;
            for (uint32_t w : {7u, 0u, 1u, 2u, 5u, m_ctl.GetTxSessionId(), 2u, 9u, 0u, 0u, 0u, 0u})
                U32(body, w);
            U32(body, 1);
            U32(body, 508);
            U32(body, 0);
            U32(body, 0);
            Push(Control(1010, body));
            Advance(100);
            // The peer announces its certificate and holds the host's.
            unsigned int ident = 0;
            Check(Peer().GetCertificateHash(ident));
            unsigned int host = 0;
            Check(Host().GetCertificate().GetCertificateHash(host));
            body.clear();
            for (uint32_t w :
                 {7u, 0u, 1u, 2u, 5u, m_ctl.GetTxSessionId(), 2u, 9u, 0u, 1u,
                  static_cast<uint32_t>(host), static_cast<uint32_t>(ident), 0u, 0u, 0u})
                U32(body, w);
            Push(Control(1010, body));
            Push(Control(1011, DerOf(Peer())));
            Advance(100);
        }
    }
    void FillTransec() {
        for (uint8_t i = 0; i < 3; ++i) {
            KeyRollCommandMssg c;
            c.m_activeIndex = i;
            c.m_count = 1;
            c.m_entries[0].m_index = i;
            c.m_entries[0].m_valid = true;
            const Bytes key(32, static_cast<uint8_t>(0x30 + i));
            c.m_entries[0].m_key.SetBytes(key.data(), 32);
            Check(i == 0   ? m_transec.ApplyTx(c)
                  : i == 1 ? m_transec.ApplyRx(c)
                           : m_transec.ApplyAcc(c));
        }
    }
    // A raw key-roll command is unsigned: whatever it holds, nothing may
    // apply. Other messages go up as they are.
    void PushUnsigned(const Bytes& bytes) {
        const bool keyroll = bytes.size() >= 10 && bytes[8] == 0x03 && bytes[9] == 0xF4;
        if (!keyroll) {
            Push(bytes);
            return;
        }
        const KeyRoll tx = *m_transec.GetTxKeyRoll();
        const KeyRoll rx = *m_transec.GetRxKeyRoll();
        const KeyRoll acc = *m_transec.GetAccKeyRoll();
        const KeyRoll* link = m_layer.GetRxKeyRoll();
        const KeyRoll link_rx = link ? *link : KeyRoll();
        const std::string received = RangeListText(m_ctl.GetReceivedTransports()).c_str();
        const int rx_state = m_ctl.GetRxState();
        Push(bytes);
        Check(*m_transec.GetTxKeyRoll() == tx && *m_transec.GetRxKeyRoll() == rx &&
              *m_transec.GetAccKeyRoll() == acc);
        link = m_layer.GetRxKeyRoll();
        Check(!link || *link == link_rx);
        Check(RangeListText(m_ctl.GetReceivedTransports()).c_str() == received);
        Check(m_ctl.GetRxState() == rx_state);
    }
    // A command the peer signs for the host certificate.
    void PushSigned(Testing::FuzzReader& in) {
        AsymLink::V3KeyrollPayload payload;
        const uint8_t ids = in.Byte();
        payload.m_tx_session_id = ids & 1 ? m_ctl.GetPeerTxSessionId() : in.Word32();
        payload.m_peer_rx_session_id = ids & 2 ? m_ctl.GetRxSessionId() : in.Word32();
        const uint8_t count = in.Byte() % 4;
        for (uint8_t i = 0; i < count; ++i) {
            auto* node = new Dlist<AsymLink::V3TransportCmmd>::Node();
            node->m_value.m_transport = in.Byte() % 8;
            node->m_value.m_algorithm = 508;
            KeyRollCommandMssg& c = node->m_value.m_command;
            const uint8_t active = in.Byte() % 5;
            c.m_activeIndex = active == 4 ? KeyRollCommandMssg::kNoActive : active;
            c.m_count = in.Byte() % 5;
            c.m_nextIndex = in.Byte() % 5;
            c.m_rollTime = in.Byte();
            for (uint8_t e = 0; e < c.m_count; ++e) {
                const uint8_t entry = in.Byte();
                c.m_entries[e].m_index = entry % 5;
                c.m_entries[e].m_valid = (entry & 8) != 0;
                if (!c.m_entries[e].m_valid) continue;
                const Bytes key((entry & 16) ? 31 : 32, entry);
                c.m_entries[e].m_key.SetBytes(key.data(), static_cast<uint32_t>(key.size()));
            }
            payload.m_commands.PushBack(node);
        }
        RsaIf encrypt;
        AsymLink::V3_Keyroll_Command command(nullptr);
        string error;
        if (!command.Encrypt(&PeerSigner(), &encrypt, &payload, &Host().GetCertificate(), nullptr,
                             &error))
            return;  // more than the block holds
        uint8_t buffer[1200];
        const uint32_t n = command.Encode(buffer, sizeof buffer);
        Check(n > 0);
        Bytes message{0x80, 0x42, 0x7F, 0xEC, 0x00, 0x00};
        message.insert(message.end(), buffer, buffer + n);
        Push(message);
    }
    void Reload(uint32_t retry_tens) {
        Options options;
        options.SetValue("ENC", "enc_enabled", "1");
        options.SetValue("ENC", "enc_mode", std::to_string(m_settings % 8 % 7).c_str());
        options.SetValue("ENC", "peer_mode", (m_settings & 8) ? "1" : "0");
        options.SetValue("ENC", "optimize_keyroll", (m_settings & 16) ? "0" : "1");
        options.SetValue("ENC", "auth_level_required",
                         std::to_string((m_settings >> 5) & 3).c_str());
        options.SetValue("ENC", "peer_did", "7");
        options.SetValue("ENC", "my_did", "9");
        options.SetValue("ENC", "enc_retry_ms", std::to_string(retry_tens * 10 + 10).c_str());
        options.SetValue("ENC", "max_keyroll_delay_seconds", "2");
        (void)m_ctl.Reload(options.FindGroup("ENC"));
    }
    void Push(const Bytes& bytes) {
        MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
        Check(buffer != nullptr);
        if (!bytes.empty())
            Check(buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
        // A key-roll command that does not decode wipes its whole buffer, so
        // its tail is not poisoned; the command's decoder has its own target.
        const bool keyroll = bytes.size() >= 10 && bytes[8] == 0x03 && bytes[9] == 0xF4;
        if (!keyroll) Testing::PoisonTail(buffer);
        const bool taken = m_ctl.PushUp(buffer);
        Testing::UnpoisonData(buffer);
        if (!taken) MssgBuf::Release(buffer, "fuzz");
    }
    void Advance(uint32_t ms) {
        for (uint32_t step = 0; step < ms; step += 5) {
            TheClock().AdvanceMs(5);
            m_timers.RunExpired();
        }
    }
    void Event(uint8_t which, uint8_t operand) {
        switch (which % 8) {
            case 0:
                m_ctl.need_open_channel();
                break;
            case 1:
                m_ctl.OnDecryptNoKey(&m_layer);
                break;
            case 2:
                m_ctl.OnGarbagePacket(&m_layer);
                break;
            case 3:
                m_ctl.on_acq_lost();
                break;
            case 4:
                m_ctl.key_update_occurred(operand & 1, operand >> 1);
                break;
            case 5:
                m_ctl.update(nullptr);
                break;
            case 6:
                m_ctl.CloseChannel();
                break;
            case 7:
                m_ctl.SetTransecState(operand % 3);
                break;
        }
    }
    void Traffic(const Bytes& bytes) {
        MssgBuf* down = Testing::BufferOf(bytes, kHeadroom, "fuzz");
        if (down && !m_layer.PushDown(down)) MssgBuf::Release(down, "fuzz");
        MssgBuf* up = Testing::BufferOf(bytes, kHeadroom, "fuzz");
        if (up && !m_layer.PushUp(up)) MssgBuf::Release(up, "fuzz");
    }

  private:
    uint8_t m_settings;
    Testing::TestTimerManager m_timers;
    Sink m_below;
    Sink m_above;
    EncLayer m_layer;
    MemoryKeyrollMgr m_transec;
    Ctl m_ctl;
};

Bytes Solicitation(Testing::FuzzReader& in) {
    Bytes body;
    U32(body, in.Byte() & 1 ? 7 : in.Word32());  // did
    U32(body, 0);
    U32(body, in.Byte() & 1);  // keys valid
    U32(body, in.Byte() % 4);  // rx state
    U32(body, in.Byte());      // rd
    U32(body, in.Byte());      // ptd
    U32(body, in.Byte() % 4);  // tx state
    U32(body, in.Byte());      // td
    U32(body, in.Byte());      // prd
    U32(body, in.Byte() % 3);  // cert state
    U32(body, in.Byte());      // rc
    U32(body, in.Byte());      // own cert
    const uint32_t ids = in.Byte() % 4;
    U32(body, ids);
    static const uint32_t kIds[] = {500, 507, 508, 509, 1, 0xFFFFFFFF, 510, 0};
    for (uint32_t i = 0; i < ids; ++i) U32(body, kIds[in.Byte() % 8]);
    const uint32_t ranges = in.Byte() % 4;
    U32(body, ranges);
    for (uint32_t i = 0; i < ranges; ++i) {
        body.push_back(in.Byte() % 8);
        body.push_back(in.Byte() % 8);
    }
    const Bytes text = in.Take(in.Byte() % 16);
    U32(body, static_cast<uint32_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
    return body;
}

void RunItems(Side& side, Testing::FuzzReader& in) {
    static const uint32_t kTypes[] = {1010, 1011, 1012, 969, 1009};
    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        switch (op & 7) {
            case 0: {
                const uint8_t selector = in.Byte() % 6;
                const uint32_t type = selector < 5 ? kTypes[selector] : in.Word();
                side.PushUnsigned(Control(type, in.Take(in.Byte())));
                break;
            }
            case 1:
                side.Push(Control(1010, Solicitation(in)));
                break;
            case 2:
                side.Push(in.Take(in.Byte()));
                break;
            case 3:
                side.Advance(uint32_t{in.Byte()} * 20);
                break;
            case 4: {
                const uint8_t operand = in.Byte();
                side.Event(op >> 3, operand);
                break;
            }
            case 5:
                side.Reload(in.Byte());
                break;
            case 6:
                if (op & 8)
                    side.PushSigned(in);
                else
                    side.Traffic(in.Take(in.Byte()));
                break;
            case 7: {
                const size_t n = in.Word();
                side.PushUnsigned(
                    Control(1010 + (op >> 3) % 3, in.Take(std::min<size_t>(n, 1700))));
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    SetClock(&TheClock());
    SetRngSourceForTest(&Testing::CountingRandom);
    timeval now{};
    TheClock().Now(&now);
    Testing::TestCa ca(now.tv_sec);
    auto leaf = ca.IssueLeaf({.common_name = "DID_9", .not_after = 3650 * 86400});
    Check(Host().GetCertificate().SetX509(leaf.get()));
    Check(Host().GetKey().LoadFromRsaKey("host",
                                         Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2)));
    auto peer = ca.IssueLeaf(
        {.common_name = "DID_7", .key_slot = 3, .not_after = 3650 * 86400, .serial = 1001});
    Check(Peer().SetX509(peer.get()));
    EVP_PKEY* key = Testing::TestKey(Testing::TestKeyKind::kRsa2048, 3);
    EVP_PKEY_up_ref(key);
    Check(PeerSigner().AdoptKey(key));
    Certificate root(ca.Root());
    Certificate intermediate(ca.Intermediate());
    Check(Checker().AddTrustedCert(root));
    Check(Checker().AddUntrustedCert(intermediate));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Testing::FuzzReader in{data, size};
    const uint32_t before = Outstanding();
    // The clock and the random words start where they did for the first
    // input, so that an input runs the same whatever ran before it.
    TheClock().SetTime(kStartSeconds, 0);
    Testing::NextRandomWord() = kFirstRandomWord;
    Testing::PoolComplained() = false;
    {
        Side side(in.Byte());
        RunItems(side, in);
    }
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
