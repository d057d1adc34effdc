/*
 * Negotiates link encryption and TRANSEC keys with a peer through control messages that share the
 * link with other traffic. PushUp takes these messages out of the stream; their handlers move the
 * transmit and receive states, mark what is owed in m_pending and start a short send timer. When
 * it fires, ImmediateSend turns the marks into a certificate, a solicitation or a key-roll
 * command, and the retransmission timer repeats what stays unanswered. Reload must have enabled
 * the session and built the asymmetric objects before keys can be exchanged. KeyrollMap remembers
 * which key-rolls the peer has confirmed.
 */
#include "link/v3_enc_session_controller.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <vector>

#include "crypto/keyroll_mgr.h"
#include "crypto/random.h"
#include "crypto/vesko.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "pki/certified/certified_messages.h"
#include "pki/keyx/asym_link_request.h"
#include "pki/keyx/v3_keyroll_command.h"
#include "pki/rsa/ecdh.h"
#include "pki/rsa/rsa_if.h"
#include "pki/store/cert_stores.h"
#include "pki/x509/cert_checker.h"

namespace Morvane {

using AsymLink::V3_Solicitation;

namespace {

// An entry's position is its index in m_params, so the order has to follow the kEncEnabled,
// kEncMode, ... constants. Units differ from entry to entry: enc_link_tx_key_rotate_period has
// none in its name but is passed to the timer as milliseconds, 7200000 being two hours, while the
// keyroll delays are seconds and the certificate checks minutes.
const ParamDef kParamDefs[] = {
    {"enc_enabled", Value(0)},
    {"enc_mode", Value(0)},
    {"peer_mode", Value(0)},
    {"auth_level_required", Value(1)},
    {"peer_did", Value(0u)},
    {"my_did", Value(0u)},
    {"enc_retry_ms", Value(4000)},
    {"enc_response_ms", Value(35)},
    {"enc_rxid_period_ms", Value(900000)},
    {"enc_link_tx_key_rotate_period", Value(7200000)},
    {"enc_max_key_resend", Value(6)},
    {"link_algid", Value(508)},
    {"per_rmt_keyroll_delay_seconds", Value(60)},
    {"max_keyroll_delay_seconds", Value(1800)},
    {"max_first_keyroll_delay_seconds", Value(12)},
    {"optimize_keyroll", Value(1)},
    {"recheck_cert_in_min", Value(1440)},
    {"expiration_warning_thresh_in_min", Value(43200)},
    {"nms_report_freq_in_min", Value(5)},
    {"transec_monitor_timer_in_sec", Value(3600)},
    {"transec_monitor_freq_in_sec", Value(86400)},
};

// The first two entries are texts that UpdateStats fills in on request; the rest are counters
// raised as events happen. As with the parameters, the position is the index.
const ParamDef kStatDefs[] = {
    {"CurrentState", Value("CHANNEL_CLOSED")},
    {"RetxTimerRunning", Value("No")},
    {"RetxTimeoutCount", Value(0u)},
    {"SendTimeoutCount", Value(0u)},
    {"Tx_SOLC", Value(0u)},
    {"Tx_UPDATE_CMMD", Value(0u)},
    {"Tx_CERT", Value(0u)},
    {"Rx_SOLC", Value(0u)},
    {"Rx_UPDATE_CMMD", Value(0u)},
    {"Apply_ACC_CMMD", Value(0u)},
    {"Apply_DCC_CMMD", Value(0u)},
    {"Rx_CERT", Value(0u)},
    {"RxUnknown", Value(0u)},
    {"NeedChannelCbCount", Value(0u)},
    {"DecryptNokeyCbCount", Value(0u)},
    {"GarbagePacketCbCount", Value(0u)},
    {"KeyRotateCount", Value(0u)},
    {"UpdateReqDecryptFail", Value(0u)},
    {"AcqLostCbCount", Value(0u)},
    {"TransecStateChange", Value(0u)},
};

// The parameter set is told to use kParamCount entries, so a shorter table would be read past its
// end. This catches a missing entry but not two entries in the wrong order.
static_assert(sizeof kParamDefs / sizeof kParamDefs[0] ==
              V3EncryptionSessionController::kParamCount);
static_assert(sizeof kStatDefs / sizeof kStatDefs[0] == V3EncryptionSessionController::kStatCount);

// Owner tags for the buffer calls. The numbered ones tell the failing exits of the send function
// apart: 1 for a field that does not encode, 2 for a message that is too large, 3 for a refused
// push.
const char kOwnerPushUp[] = "V3EncryptionSessionController::PushUp";
const char kOwnerSend[] = "V3EncryptionSessionController::SendEncSessionControlMessage";
const char kOwnerSend1[] = "V3EncryptionSessionController::SendEncSessionControlMessage 1";
const char kOwnerSend2[] = "V3EncryptionSessionController::SendEncSessionControlMessage 2";
const char kOwnerSend3[] = "V3EncryptionSessionController::SendEncSessionControlMessage 3";

// Assembles the value byte by byte, so p needs no alignment. The caller must have made sure that
// four bytes are there.
uint32_t ReadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Replaces the target and does not add to it: what a peer confirmed in an earlier solicitation is
// gone unless the new one lists it again. Ranges include both ends.
void CopySet(TransportSet* to, const Dlist<range_t<int>>& from) {
    RangeSetClear(*to);
    for (auto* node = from.First(); node; node = from.Next(node))
        RangeSetInsert(*to, node->m_value.m_low, node->m_value.m_high);
}

// Whether every member of need is in have.
bool Covers(const TransportSet& have, const TransportSet& need) {
    // An empty need is covered by anything. That matters on a master whose key-rolls are all
    // cached: nothing is left to confirm, so the transmit side can go up without sending a
    // command.
    for (auto* node = need.First(); node; node = need.Next(node))
        for (int t = node->m_value.m_low; t <= node->m_value.m_high; ++t)
            if (!RangeSetContains(have, t)) return false;
    return true;
}

}  // namespace

// ---- names ----

const char* V3EncryptionSessionController::ModeName(int mode) {
    // The position is the mode number. CanEnterOpening and SendKeyrollUpdate test modes 1, 3, 4, 5
    // and 6 by number, so these names are also the key to reading those tests.
    static const char* const kNames[] = {"MODE_DISABLED",
                                         "MODE_TRANSEC",
                                         "MODE_LINKENC",
                                         "MODE_TRANSEC_PLUS_LINKENC",
                                         "MODE_FASTPATH",
                                         "MODE_FASTPATH_PLUS_LINKENC",
                                         "MODE_FASTPATH_OVERLAY_PLUS_LINKENC"};
    return mode >= 0 && mode < 7 ? kNames[mode] : "UNKNOWN";
}

const char* V3EncryptionSessionController::RoleName(int role) {
    if (role == kPeerMaster) return "PEER_MASTER";
    if (role == kPeerSlave) return "PEER_SLAVE";
    return "UNKNOWN";
}

const char* V3EncryptionSessionController::ChannelStateName(int state) {
    static const char* const kNames[] = {"CHANNEL_CLOSED", "OPENING_CHANNEL", "IN_CHANNEL"};
    return state >= 0 && state < 3 ? kNames[state] : "UNKNOWN";
}

const char* V3EncryptionSessionController::TransecStateName(int state) {
    static const char* const kNames[] = {"Undef", "Down", "Up"};
    return state >= 0 && state < 3 ? kNames[state] : "UNKNOWN";
}

const char* V3EncryptionSessionController::TransportName(int transport) {
    // Transport numbers are used as bare 0 to 4 throughout the code: 0 and 1 belong to link
    // encryption, 2 to 4 to TRANSEC, with 2 and 3 also used by the fastpath modes.
    static const char* const kNames[] = {"LINKENC_TX_UNICAST", "LINKENC_TX_MULTICAST",
                                         "TRANSEC_MASTER_TX_NETKEY", "TRANSEC_MASTER_RX_NETKEY",
                                         "TRANSEC_MASTER_ACC_NETKEY"};
    return transport >= 0 && transport < kTransports ? kNames[transport] : "UNKNOWN";
}

bool V3EncryptionSessionController::IsControlMessage(const MssgBuf* buffer) {
    // The tag sits in bytes 2 to 5, behind the two address bytes, so six bytes are needed before
    // it can be read. The length test has to come first.
    return buffer && buffer->m_length > 5 &&
           (ReadBE32(buffer->Data() + 2) & kControlMask) == kControlTag;
}

bool V3EncryptionSessionController::TransportUsedInMode(int transport, int mode) {
    // Fastpath modes use transports 2 and 3 but not 4. A mode that combines link encryption with
    // another kind answers true for the transports of both.
    if (transport == 0 || transport == 1) return IsLinkEncMode(mode);
    if (transport == 2 || transport == 3) return IsTransecMode(mode) || IsFastpathMode(mode);
    if (transport == 4) return IsTransecMode(mode);
    return false;
}

// ---- lifecycle ----

V3EncryptionSessionController::V3EncryptionSessionController()
    : Protocol("V3EncryptionSessionController"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_send_timer("V3LinkEncSessCntrl.m_send_timer",
                   new MemberCallback2<V3EncryptionSessionController, unsigned int, void*>(
                       this, &V3EncryptionSessionController::OnSendTimerExpire)),
      m_retx_timer("V3LinkEncSessCntrl.m_retx_timer",
                   new MemberCallback2<V3EncryptionSessionController, unsigned int, void*>(
                       this, &V3EncryptionSessionController::OnRetxTimerExpire)),
      m_rxid_timer("V3LinkEncSessCntrl.m_rxid_timer",
                   new MemberCallback2<V3EncryptionSessionController, unsigned int, void*>(
                       this, &V3EncryptionSessionController::OnRxidTimerExpire)),
      m_keyrotate_timer("V3LinkEncSessCntrl.m_keyrotate_timer",
                        new MemberCallback2<V3EncryptionSessionController, unsigned int, void*>(
                            this, &V3EncryptionSessionController::OnKeyRotateTimerExpire)),
      m_keyroll_delay_timer("V3LinkEncSessCntrl.m_keyroll_delay_timer",
                            new MemberCallback2<V3EncryptionSessionController, unsigned int, void*>(
                                this, &V3EncryptionSessionController::OnKeyrollDelayTimerExpire)),
      m_transec_monitor_timer(
          "V3LinkEncSessCntrl.m_transec_monitor_timer",
          new MemberCallback2<V3EncryptionSessionController, unsigned int, void*>(
              this, &V3EncryptionSessionController::OnTransecMonitorTimerExpire)) {
    m_params.Reset();
    m_stats.Reset();
}

V3EncryptionSessionController::~V3EncryptionSessionController() {
    // Each callback holds a pointer to this object. The timers are stopped first, so that none can
    // fire into a callback that has been released or an object that is half gone.
    for (Timer::CallbackTimer* timer :
         {&m_send_timer, &m_retx_timer, &m_rxid_timer, &m_keyrotate_timer, &m_keyroll_delay_timer,
          &m_transec_monitor_timer}) {
        timer->Deactivate();
        timer->m_callback.Release();
    }
    while (auto* node = m_csp_reset_pending.First()) delete node;
    m_stored_key.Clear();
    m_peer_cert.Scrub();
    RangeSetClear(m_needed);
    RangeSetClear(m_peer_acked);
    RangeSetClear(m_received);
}

void V3EncryptionSessionController::Log(int level, const char* fmt, ...) {
    // Leaves before any formatting when nobody listens. The arguments are still evaluated by the
    // caller, so a costly text such as FormatLinkEncState is built either way.
    if (m_trace.IsEmpty()) return;
    va_list args;
    va_start(args, fmt);
    m_trace.VPrintfLevel(level, fmt, args);
    va_end(args);
}

void V3EncryptionSessionController::SetTimerManager(Timer::Manager* manager) {
    for (Timer::CallbackTimer* timer :
         {&m_send_timer, &m_retx_timer, &m_rxid_timer, &m_keyrotate_timer, &m_keyroll_delay_timer,
          &m_transec_monitor_timer})
        timer->SetManager(manager);
}

void V3EncryptionSessionController::SetTransportKrm(int transport, KeyrollMgr* manager) {
    m_map.SetKrm(transport, manager);
}

// The identity is sent in each solicitation, and the peer compares it with the certificate it
// holds. It is 0 without a host and stays 0 when the hash cannot be taken. The host object is kept
// by pointer, not copied.
void V3EncryptionSessionController::set_host_cert(HostCert* host) {
    m_host = host;
    m_host_cert_ident = 0;
    if (!host) return;
    unsigned int ident = 0;
    if (host->GetCertificate().GetCertificateHash(ident))
        m_host_cert_ident = static_cast<uint32_t>(ident);
    else
        TracePrintf(
            "V3EncryptionSessionController::set_host_cert Failed to get subject hash from cert\n");
}

void V3EncryptionSessionController::SetPeerCertificateForTest(const Certificate& certificate) {
    m_peer_cert = certificate;
    unsigned int ident = 0;
    m_have_peer_cert = m_peer_cert.GetCertificateHash(ident);
    m_peer_cert_ident = ident;
}

void V3EncryptionSessionController::AddCspResetPendingForTest(uint32_t did) {
    m_csp_reset_pending.PushBack(new Dlist<uint32_t>::Node(did));
}

bool V3EncryptionSessionController::Reload(Group* group) {
    // The comparisons with the group must run before Wipe and Load below replace the old values.
    // The same holds for the two mode flags that follow.
    bool reinit = !HasAsymObjects();
    // A change in one of these five alters who the peer is or how it is dealt with, so the session
    // has to start over. Other options, such as the timer periods, take effect without dropping
    // the channel.
    for (int i : {kEncEnabled, kEncMode, kPeerMode, kAuthLevelRequired, kPeerDid})
        reinit = reinit || m_params.Differs(i, group);
    const bool was_transec = IsTransecMode(GetMode());
    const bool was_fastpath = IsFastpathMode(GetMode());
    m_params.Wipe();
    m_params.Reset();
    m_params.Load(group);
    CancelTransecMonitorTimer();
    // A disabled session forgets the peer's certificate and sets m_reload, so enabling it later
    // does not rely on the key loaded before. The asymmetric objects stay; the change of
    // enc_enabled itself makes the next Reload rebuild them.
    if (!Enabled()) {
        m_have_peer_cert = false;
        m_reload = true;
        return true;
    }
    // The local DID stands in when the group does not name one. This has to precede InitAsym,
    // because ResetState mixes the DID into the receive session id.
    if (!group || !group->FindKey("my_did")) m_params.SetUInt(kMyDid, GetLocalDid());
    if (IsMaster() && TransecOrFastpath()) StartTransecMonitorTimer();
    if ((m_params.GetInt(kAuthLevelRequired) & 1) == 0)
        Log(0, "EncSession(%d): auth_level_required %d: the peer certificate is not verified\n",
            Did(), m_params.GetInt(kAuthLevelRequired));
    // Gaining or losing TRANSEC or fastpath takes the TRANSEC state down, since an Up reached
    // under the old mode says nothing about the new one. A change that touches neither leaves it
    // alone here.
    if (was_transec != IsTransecMode(GetMode()) || was_fastpath != IsFastpathMode(GetMode()))
        SetTransecState(kTransecDown);
    return reinit ? InitAsym() : true;
}

// Rebuilds the ECDH object and both RSA interfaces from nothing, then resets the whole session,
// because keys loaded into the old interfaces are gone with them. On failure m_message holds the
// reason and ResetState is not reached. The AES object is kept across calls.
bool V3EncryptionSessionController::InitAsym() {
    if (!Enabled()) return true;
    m_rsa[0].reset();
    m_rsa[1].reset();
    m_ecdh.reset();
    m_ecdh = std::make_unique<ECDH>();
    if (!m_ecdh) {
        m_message = "V3EncryptionSessionController:failed to alloc ECDH";
        TraceLevelPrintf(0, "%s\n", m_message.c_str());
        return false;
    }
    for (auto& rsa : m_rsa) {
        rsa = std::make_unique<RsaIf>();
        if (!rsa) {
            m_message = "V3EncryptionSessionController:failed to alloc rsaif";
            TraceLevelPrintf(0, "%s\n", m_message.c_str());
            return false;
        }
    }
    for (auto& rsa : m_rsa) {
        if (!rsa->Init()) {
            m_message = string::Format(
                "V3EncryptionSessionController: Asymmetric Interface failed to init: %s",
                rsa->GetError());
            TraceLevelPrintf(0, "%s\n", m_message.c_str());
            return false;
        }
    }
    if (!m_aes) m_aes = std::make_unique<VeskoOsslAes>();
    ResetState(true);
    return true;
}

// Puts both directions to DOWN and drops what was received and confirmed. With clear_cache the
// delivery cache and the stored key go too, so the next commands carry every needed key-roll
// again; without it, key-rolls the peer has already confirmed are not sent a second time.
void V3EncryptionSessionController::ResetState(bool clear_cache) {
    m_channel_state = kChannelClosed;
    if (m_listener) m_listener->TransecStateChanged(false);
    m_peer_has_my_cert = false;
    m_have_peer_cert = false;
    m_tx_state = m_rx_state = m_peer_tx_state = m_peer_rx_state = kDown;
    m_peer_tx_session_id = 0;
    m_peer_rx_session_id = 0;
    m_resend_count = 0;
    // Key-roll commands must name this id. Mixing the tick with the DID gives a value that a
    // command built before the reset is unlikely to carry, so ProcessKeyrollUpdate turns such a
    // command away.
    m_rx_session_id = GetTickMs() ^ GetMyDid();
    m_tx_session_id = 0;
    RangeSetClear(m_needed);
    RangeSetClear(m_peer_acked);
    RangeSetClear(m_received);
    NeededTransports(&m_needed);
    if (clear_cache) ClearAllCache();
    // The transmit side starts at a random id and counts up from there in NewTxSession. If no
    // random bytes are available the id stays 0 and the session still goes on.
    if (IsMaster() || LinkEnc()) {
        uint8_t bytes[4];
        if (RandomBytes(bytes, sizeof bytes)) {
            m_tx_session_id = ReadBE32(bytes);
        } else {
            TraceLevelPrintf(0, "V3Enc(%u) Failed to generate random starting session id\n",
                             GetMyDid());
        }
    }
    // A master whose keys are already active need not wait for a key-roll event and begins an
    // update at once. Transport 3 is checked on its receive key-roll because the master receives
    // there. The fastpath modes do without transport 4.
    if (IsMaster() && TransecOrFastpath()) {
        KeyrollMgr* t2 = Krm(2);
        KeyrollMgr* t3 = Krm(3);
        KeyrollMgr* t4 = Krm(4);
        const bool ready = t2 && HasActiveKey(t2->GetTxKeyRoll()) && t3 &&
                           HasActiveKey(t3->GetRxKeyRoll()) &&
                           (IsFastpathMode(GetMode()) || (t4 && HasActiveKey(t4->GetAccKeyRoll())));
        if (ready) start_key_update();
    }
    if (!IsMaster() && TransecOrFastpath() && clear_cache) m_keys_valid = false;
    if (clear_cache) {
        m_reload = true;
        ClearStoredKey();
    }
}

// Afterwards HostKeyToLoad no longer finds a match, so the host key is loaded again for the next
// command.
void V3EncryptionSessionController::ClearStoredKey() { m_stored_key.Clear(); }

// Clears just the flag. m_peer_cert keeps its contents until another certificate replaces it, so
// the flag has to be checked before the certificate is relied on.
void V3EncryptionSessionController::ForgetPeerCertificate() { m_have_peer_cert = false; }

// ---- the delivery cache ----

KeyrollMap::~KeyrollMap() { ClearAll(); }

void KeyrollMap::SetKrm(int t, KeyrollMgr* manager) {
    if (Valid(t)) m_entries[t].m_krm = manager;
}

// Picks the key-roll that the numbered transport stands for: the receive side for 3, ACC for 4 and
// the transmit side for 0, 1 and 2. Null without a manager, which the callers take as nothing to
// record or compare.
KeyRoll* KeyrollMap::CurrentKeyRoll(int t) const {
    KeyrollMgr* krm = Krm(t);
    if (!krm) return nullptr;
    if (t == 3) return krm->GetRxKeyRoll();
    if (t == 4) return krm->GetAccKeyRoll();
    return krm->GetTxKeyRoll();
}

// Notes what is about to be sent and in which session. A key-roll that differs from the cached
// copy loses its delivered mark; an unchanged one keeps the mark and just moves to the new session
// id.
void KeyrollMap::Record(int t, uint32_t sid) {
    KeyRoll* roll = CurrentKeyRoll(t);
    if (!roll) return;
    Entry& entry = m_entries[t];
    // A negative active index marks an entry that holds no key-roll yet. It is given the algorithm
    // and key length of the current one before the two are compared.
    if (entry.m_cached.m_activeIndex < 0)
        entry.m_cached.Reset(roll->m_algorithm, roll->m_keyLength);
    if (!(entry.m_cached == *roll)) {
        entry.m_cached = *roll;
        entry.m_delivered = false;
    }
    entry.m_sid = sid;
}

void KeyrollMap::Clear(int t) {
    if (!Valid(t)) return;
    m_entries[t].m_cached.Clear();
    m_entries[t].m_delivered = false;
    m_entries[t].m_sid = 0;
}

void KeyrollMap::ClearAll() {
    for (int t = 0; t < kTransports; ++t) Clear(t);
}

// A transport counts as delivered when the peer listed it and the entry was recorded under this
// very session. If transport 2 was recorded under id 700 and the session has moved on to 701, a
// confirmation for 701 does not mark it.
void KeyrollMap::MarkDelivered(const TransportSet& list, uint32_t sid) {
    for (int t = 0; t < kTransports; ++t)
        if (RangeSetContains(list, t) && m_entries[t].m_sid == sid) m_entries[t].m_delivered = true;
}

// The delivered mark alone is not enough. The copy must still equal the manager's current
// key-roll, so a rotated key stops being cached by itself, without anyone having to clear the
// entry.
bool KeyrollMap::IsCached(int t) const {
    const KeyRoll* roll = CurrentKeyRoll(t);
    return roll && m_entries[t].m_delivered && m_entries[t].m_cached == *roll;
}

void KeyrollMap::Print(Writable* out) const {
    out->Printf("   KeyrollMap State\n");
    for (int t = 0; t < kTransports; ++t)
        if (CurrentKeyRoll(t))
            out->Printf("   \t%s %s\n", V3EncryptionSessionController::TransportName(t),
                        IsCached(t) ? "cached" : "");
}

// The transports this side has to send keys for. A master in a mode with TRANSEC and link
// encryption gets 0 to 4, with 1 left out if it has no manager; a slave gets 0 with link
// encryption and otherwise nothing.
void V3EncryptionSessionController::NeededTransports(TransportSet* out) {
    RangeSetClear(*out);
    if (LinkEnc()) {
        if (IsMaster() && Krm(1)) RangeSetInsert(*out, 1, 1);
        RangeSetInsert(*out, 0, 0);
    }
    if (IsMaster() && TransecOrFastpath()) {
        RangeSetInsert(*out, 2, 3);
        if (!IsFastpathMode(GetMode())) RangeSetInsert(*out, 4, 4);
    }
}

// What the peer still has to confirm: the needed transports minus those a master already has
// cached. A slave does not consult the cache, so for it the set equals m_needed.
void V3EncryptionSessionController::UnconfirmedTransports(TransportSet* out) {
    RangeSetClear(*out);
    for (int t = 0; t < kTransports; ++t) {
        if (!RangeSetContains(m_needed, t)) continue;
        if (IsMaster() && m_map.IsCached(t)) continue;
        RangeSetInsert(*out, t, t);
    }
}

// ---- receive path ----

bool V3EncryptionSessionController::PushUp(MssgBuf* buffer) {
    // Traffic that is not a control message goes up untouched. From here on the buffer belongs to
    // this method, so it returns true and releases the buffer even when the message is bad;
    // returning false would leave the caller holding a freed buffer.
    if (!Enabled() || !IsControlMessage(buffer)) return Protocol::PushUp(buffer);
    if (!buffer->StripFront(kHeaderLength) || buffer->m_length < 4) {
        Log(3, "EncSession: ERROR decoding control message");
        MssgBuf::Release(buffer, kOwnerPushUp);
        return true;
    }
    const uint8_t* data = buffer->Data();
    const uint32_t length = buffer->m_length;
    // After the link header comes a four-byte word whose low half is the message type. The
    // handlers get the body behind it, hence data + 4 and length - 4; the length check above
    // guarantees that the subtraction does not wrap.
    const int type = static_cast<int>(ReadBE32(data) & 0xFFFF);
    if (type == kCspResetAckType) {
        CSPResetAckMsg ack(data, length);
        if (ack.IsDecoded()) {
            bool found = false;
            for (auto* node = m_csp_reset_pending.First(); node;
                 node = m_csp_reset_pending.Next(node)) {
                if (node->m_value == ack.GetDid()) {
                    // Deleting the node takes it off the list, so the loop must end here: its step
                    // would read the node just freed. One acknowledgement clears one pending
                    // entry.
                    delete node;
                    found = true;
                    break;
                }
            }
            if (!found)
                Log(4, "EncSession(%d): received unexpected ack for CSP reset of DID %u\n", Did(),
                    ack.GetDid());
        }
        MssgBuf::Release(buffer, kOwnerPushUp);
        return true;
    }
    Log(4, "EncSession(%d): received %d %s\n", Did(), type, AsymLink::RequestTypeName(type));
    // With the optimization off, each control message other than a CSP reset acknowledgement
    // forgets what was delivered and loaded. Key-rolls are then sent in full and the host key is
    // loaded again every time.
    if (m_params.GetInt(kOptimizeKeyroll) == 0) {
        ClearAllCache();
        m_reload = true;
        ClearStoredKey();
    }
    bool handled = true;
    switch (type) {
        case AsymLink::kV3Solicitation:
            m_stats.IncUInt(kRxSolc);
            handled = ProcessSolicitation(data + 4, length - 4);
            break;
        case AsymLink::kV3CertificatePresentation:
            m_stats.IncUInt(kRxCert);
            handled = ProcessCertificate(data + 4, length - 4);
            break;
        case AsymLink::kV3KeyrollCommand:
            m_stats.IncUInt(kRxUpdateCmmd);
            handled = ProcessKeyrollUpdate(data + 4, length - 4, buffer);
            break;
        default:
            m_stats.IncUInt(kRxUnknown);
            Log(3, "EncSession: ERROR unknown message type %d\n", type);
            break;
    }
    if (!handled) Log(3, "EncSession: ERROR processsing message\n");
    MssgBuf::Release(buffer, kOwnerPushUp);
    return true;
}

bool V3EncryptionSessionController::PushDown(MssgBuf* buffer) { return Protocol::PushDown(buffer); }

// ---- send path ----

bool V3EncryptionSessionController::ImmediateSend() {
    Log(7, "V3Enc(%d) ImmediateSend\n", Did());
    // Taken before the marks are cleared below, because it decides on the retransmission timer and
    // the return value. It is also true when all that is marked was already sent in this period;
    // the timer then has to run so that the mark is served later.
    const bool pending = m_pending.m_solicitation || m_pending.m_certificate || m_pending.m_update;
    if (!m_pending.m_certificate_sent && m_pending.m_certificate) {
        m_pending.m_certificate = false;
        m_pending.m_certificate_sent = true;
        SendCertificate();
    }
    if (m_pending.m_solicitation && (!m_pending.m_solicitation_sent || m_pending.m_urgent)) {
        m_pending.m_solicitation = false;
        m_pending.m_urgent = false;
        m_pending.m_solicitation_sent = true;
        SendSolicitation();
    }
    if (!m_pending.m_update_sent && m_pending.m_update) {
        m_pending.m_update = false;
        // Set before the call, whose result is not looked at. A failed update is therefore not
        // repeated until the retransmission timer has fired.
        m_pending.m_update_sent = true;
        SendKeyrollUpdate();
    }
    if (!pending) {
        Log(5, "V3EncSessionControl::ImmediateSend() - nothing to do!!\n");
    } else {
        StartRetxTimer("ImmediateSend");
    }
    return pending;
}

// Encodes the request straight into a fresh buffer, puts the link header in front and pushes it
// down. Each failing exit releases the buffer, since a refused push leaves it with this method.
bool V3EncryptionSessionController::SendEncSessionControlMessage(AsymLink::Request& request) {
    MssgBuf* buffer = MssgBuf::Allocate(kOwnerSend, kHeadroom);
    if (!buffer) return false;
    // The message word on a 4-byte boundary in memory.
    const uintptr_t word = reinterpret_cast<uintptr_t>(buffer->m_data) + kHeadroom + kHeaderLength;
    buffer->m_headroom = kHeadroom - static_cast<uint32_t>(word % 4);
    const uint32_t capacity = MssgBuf::kDataSize - kHeaderLength - buffer->m_headroom;
    uint8_t* header = buffer->Data();
    const uint32_t written = request.Encode(header + kHeaderLength, capacity);
    if (written == 0) {
        // Too large, or a field that does not encode: told apart by trying
        // again with room to spare.
        std::vector<uint8_t> spare(64 * 1024);
        const uint32_t needed = request.Encode(spare.data(), static_cast<uint32_t>(spare.size()));
        if (needed > capacity) {
            Log(3, "V3EncSession: Failed to build Message (length=%u)\n", needed + kHeaderLength);
            MssgBuf::Release(buffer, kOwnerSend2);
        } else {
            Log(3, "V3EncSession: Failed to encode Message: %s\n", request.GetError().c_str());
            MssgBuf::Release(buffer, kOwnerSend1);
        }
        return false;
    }
    // The top bit is set on the HDLC address, so 0x42 is sent as 80 42. Bytes 2 to 5 then carry
    // the tag by which IsControlMessage knows the message at the other end.
    const uint16_t address = 0x8000 | m_hdlc;
    header[0] = static_cast<uint8_t>(address >> 8);
    header[1] = static_cast<uint8_t>(address);
    header[2] = static_cast<uint8_t>(kControlTag >> 24);
    header[3] = static_cast<uint8_t>(kControlTag >> 16);
    header[4] = 0;
    header[5] = 0;
    (void)buffer->Append(kHeaderLength + written);
    buffer->m_service_level = kServiceLevel;
    buffer->m_flags |= kTransecBypassFlag | kLinkControlFlag;
    // Read now for the trace below: once the buffer has been pushed down successfully it belongs
    // to the lower layer.
    const uint32_t length = buffer->m_length;
    if (!Protocol::PushDown(buffer)) {
        Log(3, "V3EncSession: Failed to push message down(length=%u)\n", length);
        // Ends up in the text of the next solicitation, so the peer's trace shows the reason as
        // well.
        m_message = "send down failed";
        MssgBuf::Release(buffer, kOwnerSend3);
        return false;
    }
    return true;
}

// Tells the peer everything it needs to decide its next step: both states with their session ids,
// the receive id its key-rolls must name, the certificate held from it and the transports received
// so far. It thereby also serves as the acknowledgement of a key-roll command.
bool V3EncryptionSessionController::SendSolicitation() {
    V3_Solicitation s;
    s.SetDid(GetMyDid());
    s.SetKeysValid(m_keys_valid ? 1 : 0);
    s.SetCertIdent(m_host_cert_ident);
    s.SetRd(m_rx_session_id);
    if (m_tx_state == kUp)
        s.SetTxUp(m_tx_session_id, m_peer_tx_session_id);
    else if (m_tx_state == kOpening)
        s.SetTxOpening(m_tx_session_id);
    else
        s.SetTxDown();
    if (m_rx_state == kUp)
        s.SetRxUp(m_peer_tx_session_id);
    else if (m_rx_state == kOpening)
        s.SetRxOpening(m_peer_tx_session_id);
    else
        s.SetRxDown();
    // These ranges are the confirmation of applied transports; the peer compares them with what it
    // still waits for before it takes its transmit side up.
    for (auto* node = m_received.First(); node; node = m_received.Next(node))
        s.GetRanges().PushBack(new Dlist<range_t<int>>::Node(node->m_value));
    if (m_have_peer_cert)
        s.SetRxCert(m_peer_cert_ident);
    else
        s.ClearRxCert();
    // A link encryption slave offers its algorithm until it has seen the peer up in both
    // directions. The master reads the list in SetupSymmetric when it is down and in
    // AlgorithmStillOffered while it is opening.
    if (!IsMaster() && LinkEnc() && (m_peer_rx_state != kUp || m_peer_tx_state != kUp)) {
        const int32_t algorithm = m_params.GetInt(kLinkAlgid);
        (void)s.GetIdList().Append(algorithm);
    }
    s.SetMessage(m_message);
    // Cleared before the send, not after it: a failing send stores its own text in m_message,
    // which must survive for the next solicitation.
    m_message = string();
    Log(2, "EncSession(%d): Sending solicitation to 0x%hX %s\n", Did(), m_hdlc,
        FormatLinkEncState(s).c_str());
    const bool sent = SendEncSessionControlMessage(s);
    if (sent) m_stats.IncUInt(kTxSolc);
    return sent;
}

bool V3EncryptionSessionController::SendCertificate() {
    if (!m_host) {
        Log(2, "EncSession(%d)::SendCertificate i have no cert to send\n", Did());
        return false;
    }
    AsymLink::V3_Certificate_Presentation presentation;
    // The presentation points at the host's certificate and does not own it, so it must not
    // outlive this call. Encoding happens inside the send below, while the pointer is still good.
    presentation.m_outgoing = &m_host->GetCertificate();
    Log(2, "EncSession(%d): Sending certificate to 0x%hX\n", Did(), m_hdlc);
    const bool sent = SendEncSessionControlMessage(presentation);
    if (sent) m_stats.IncUInt(kTxCert);
    return sent;
}

// ---- key-roll delivery ----

string V3EncryptionSessionController::ModeText() const {
    return string::Format("%s-%s", ModeName(GetMode()), RoleName(m_params.GetInt(kPeerMode)));
}

// Null means that the key is already loaded in the first RSA interface. The callers store the key
// in m_stored_key after a command succeeded, so after a failure it is offered again.
KeyRecord* V3EncryptionSessionController::HostKeyToLoad() {
    if (!m_host || m_stored_key == m_host->GetKey()) return nullptr;
    return &m_host->GetKey();
}

// Sends the unconfirmed key-rolls, at most two transports to a command. It needs both certificates
// exchanged and the session id acknowledged. A false return can come after some commands have
// already gone out, because each one is sent as soon as it is built.
bool V3EncryptionSessionController::SendKeyrollUpdate() {
    if (!m_rsa[0] || !m_rsa[1] || !m_host) {
        Log(0, "V3EncSession::SendKeyrollUpdate not setup right\n");
        return false;
    }
    if (!ReadyForUpdate()) return false;
    // With the default of 6, the seventh call without word from the peer sends no keys: it opens a
    // new session and asks for contact. The count returns to 0 when a solicitation shows that the
    // peer holds our certificate, or on a reset, so a silent peer is not flooded.
    if (m_resend_count >= m_params.GetUInt(kEncMaxKeyResend)) {
        Log(3,
            "V3Encs(%u)::SendKeyrollUpdate: maximum attempts exceeded, require contact from "
            "peer\n",
            GetMyDid());
        NewTxSession(false);
        m_pending.m_solicitation = true;
        return false;
    }
    ++m_resend_count;
    bool pending[kTransports] = {};
    bool any = false;
    for (int t = 0; t < kTransports; ++t) {
        // A transport is due if it is needed and missing from the peer's last list. The local
        // array is consumed as commands are built, while m_needed and m_peer_acked stay as they
        // are.
        pending[t] = RangeSetContains(m_needed, t) && !RangeSetContains(m_peer_acked, t);
        any = any || pending[t];
    }
    const bool master = IsMaster();
    if (master) MarkDelivered();
    // The peer has already confirmed everything, so the transmit side goes up here instead of
    // waiting for another solicitation to say so.
    if (!any) {
        Log(0, "V3EncSession::SendKeyrollUpdate no unacked transports to send, bailing\n");
        m_pending.m_update = false;
        m_tx_state = kUp;
        UpdateChannelState();
        return true;
    }
    const int mode = GetMode();
    // Each pass builds one command. For a TRANSEC master with 2, 3 and 4 due, the first pass takes
    // 2 and 3, stops at 4 and leaves it pending; the second pass sends 4 alone.
    for (int k = 0; any; ++k) {
        AsymLink::V3KeyrollPayload payload;
        payload.m_tx_session_id = m_tx_session_id;
        payload.m_peer_rx_session_id = m_peer_rx_session_id;
        TransportSet included;
        int count = 0;
        for (int t = 0; t < kTransports; ++t) {
            if (!pending[t]) continue;
            if (master && m_map.IsCached(t)) {
                Log(3, "transport %d has already been sent before.\n", t);
                pending[t] = false;
                continue;
            }
            // Stops before the third transport loses its pending mark, so that it is picked up by
            // the next pass. Clearing the mark first would drop its key-roll without a trace.
            if (++count > 2) break;
            pending[t] = false;
            RangeSetInsert(included, t, t);
            KeyrollMgr* krm = Krm(t);
            if (!krm) {
                Log(0, "V3EncSession::SendKeyrollUpdate no krm for transport %s\n",
                    TransportName(t));
                return false;
            }
            if (!krm->HasKeyRolls()) {
                Log(0, "V3EncSession::SendKeyrollUpdate krm for transport %s has no keyrolls\n",
                    TransportName(t));
                return false;
            }
            const KeyRoll* roll = TransportKeyRoll(t);
            if (!HasActiveKey(roll)) {
                Log(0, "V3EncSession::SendKeyrollUpdate no active key for transport %s\n",
                    TransportName(t));
                // In modes 5 and 6 a master passes over a TRANSEC transport without an active key
                // and still sends the others. Elsewhere, and for link transport 0, a missing key
                // ends the whole update.
                if (master && (mode == 5 || mode == 6) && t != 0) {
                    Log(0, "V3EncSession::SendKeyrollUpdate trying to add available next key\n");
                    continue;
                }
                return false;
            }
            auto* node = new (std::nothrow) Dlist<AsymLink::V3TransportCmmd>::Node();
            if (!node) {
                Log(0, "V3EncSession: out of memory setting up commandset\n");
                return false;
            }
            node->m_value.m_transport = t;
            node->m_value.m_algorithm = krm->GetEncryptionType();
            // Linked into the payload before it is filled, so the early returns below need not
            // free it.
            payload.m_commands.PushBack(node);
            Log(5, "V3EncSession: building command for transport %d alg %d\n", t,
                node->m_value.m_algorithm);
            // -1 is what the manager reports while its encryption layer has no algorithm; the peer
            // could not use a key sent with it.
            if (node->m_value.m_algorithm == -1) {
                Log(0, "Encsession: enc layer not initialized, cannot send keyroll command\n");
                return false;
            }
            string reason;
            if (!roll->FillCommand(&node->m_value.m_command, 3, &reason)) {
                Log(0, "V3EncSession::SendKeyrollUpdate failed to extract for transport %s\n",
                    TransportName(t));
                return false;
            }
            // Records the key-roll together with the session id, still undelivered. The peer's
            // confirmation for the same session turns it into a cached one.
            if (master) m_map.Record(t, m_tx_session_id);
        }
        if (count == 0) Log(3, "EncSession(%d): No Need to Send keyroll command\n", Did());
        any = false;
        for (bool p : pending) any = any || p;

        std::unique_ptr<AsymLink::V3_Keyroll_Command_Base> command =
            AsymLink::CreateKeyRollCommandObject(m_peer_cert, m_aes.get(), &m_trace, m_ecdh.get());
        KeyRecord* own = HostKeyToLoad();
        string error;
        // The host key pair stays in the first interface, the peer's key in
        // the second, so neither has to be loaded again for every command.
        if (!command || !command->Encrypt(m_rsa[0].get(), m_rsa[1].get(), &payload, PeerToLoad(),
                                          own, &error)) {
            Log(1, "EncSession(%d): Failed to encrypt keyroll command %s \n", Did(), error.c_str());
            return false;
        }
        // Noted after the encryption went through, when the interface is known to hold the key.
        // Setting it earlier would make the next command skip a load that had failed.
        if (own) m_stored_key = *own;
        m_reload = false;
        Log(9, "TX KEYROLL CMMD: %u byte RSA block:\n", command->GetBlock().Size());
        Log(2, "EncSession(%d): Sending keyroll command %d for (%s) to 0x%hX\n", Did(), k,
            RangeListText(included).c_str(), m_hdlc);
        if (!SendEncSessionControlMessage(*command)) {
            Log(1, "EncSession(%d): SendEncSessionControlMessage failed\n", Did());
            return false;
        }
        m_stats.IncUInt(kTxUpdateCmmd);
    }
    return true;
}

// Asks for a solicitation after the response delay. It runs after a processed command as well as a
// refused one: the solicitation lists the received transports and the current session ids, so it
// confirms in one case and tells the peer what to correct in the other.
void V3EncryptionSessionController::RefuseKeyroll() {
    m_pending.m_solicitation = true;
    StartSendTimer("ProcessKeyrollUpdate");
}

// Matches the peer's direction to ours, since what it transmits is what we receive. For the link
// transports a command sets the receive side. On 2 the master applies to transmit and the slave to
// receive, on 3 it is the reverse, and a fastpath slave takes just the IV from 3.
bool V3EncryptionSessionController::ApplyTransport(KeyrollMgr* krm, int t,
                                                   const KeyRollCommandMssg& command) {
    const bool master = IsMaster();
    switch (t) {
        case 0:
        case 1:
            return krm->ApplyRx(command);
        case 2:
            return master ? krm->ApplyTx(command) : krm->ApplyRx(command);
        case 3:
            if (master) return krm->ApplyRx(command);
            return IsFastpathMode(GetMode()) ? krm->ApplyIV(command) : krm->ApplyTx(command);
        default:
            return krm->ApplyAcc(command);
    }
}

// Decrypts a key-roll command and applies it transport by transport. It requires the peer's
// certificate and a receive side that a solicitation has already taken out of DOWN. Apart from the
// setup check, each refusal is answered by a solicitation.
bool V3EncryptionSessionController::ProcessKeyrollUpdate(const uint8_t* body, uint32_t length,
                                                         MssgBuf* buffer) {
    if (!m_rsa[0] || !m_rsa[1] || !m_host) {
        Log(0, "V3EncSession::ProcessKeyrollUpdate: layer not setup right\n");
        return false;
    }
    if (!m_have_peer_cert) {
        Log(0, "V3EncSession::ProcessKeyrollUpdate dont have peer cert, cannot verify!\n");
        RefuseKeyroll();
        return false;
    }
    if (m_rx_state == kDown) {
        Log(0, "V3EncSession::ProcessKeyrollUpdate: rx state is down, refusing update!\n");
        RefuseKeyroll();
        return false;
    }
    std::unique_ptr<AsymLink::V3_Keyroll_Command_Base> command =
        AsymLink::CreateKeyRollCommandObject(m_peer_cert, m_aes.get(), &m_trace, m_ecdh.get());
    if (!command || command->Decode(body, length) == 0) {
        Log(3, "v3EncSession: Failed to XDR Decode V3_Keyroll_Command\n");
        if (buffer) {
            // The whole storage is wiped, headroom included, and the buffer left empty. body
            // points into this storage, so it must not be read after this.
            memset(buffer->m_data, 0, MssgBuf::kDataSize);
            buffer->m_headroom = 0;
            buffer->m_length = 0;
        }
        RefuseKeyroll();
        return false;
    }
    Log(9, "RX KEYROLL CMMD: %u byte RSA block:\n", command->GetBlock().Size());
    AsymLink::V3KeyrollPayload payload;
    KeyRecord* own = HostKeyToLoad();
    string error;
    if (!command->Decrypt(m_rsa[0].get(), m_rsa[1].get(), &payload, PeerToLoad(), own, &error)) {
        Log(1, "EncSession(%d): Failed to decrypt keyroll command %s \n", Did(), error.c_str());
        RefuseKeyroll();
        return false;
    }
    if (own) m_stored_key = *own;
    m_reload = false;
    // Both ids must fit: the sender's transmit id as its last solicitation gave it, and our
    // receive id. If ours has moved from 41 to 42, a command carrying 41 is refused, and the
    // solicitation that follows tells the peer about 42.
    if (payload.m_tx_session_id != m_peer_tx_session_id ||
        payload.m_peer_rx_session_id != m_rx_session_id) {
        Log(1,
            "EncSession(%d): Got valid keyroll, but session id's (%u,%u) dont match mine (%u,%u) "
            "\n",
            Did(), payload.m_tx_session_id, payload.m_peer_rx_session_id, m_peer_tx_session_id,
            m_rx_session_id);
        RefuseKeyroll();
        return false;
    }
    bool result = true;
    const int mode = GetMode();
    for (auto* node = payload.m_commands.First(); node; node = payload.m_commands.Next(node)) {
        const int t = node->m_value.m_transport;
        KeyrollMgr* krm = Krm(t);
        if (!krm) {
            Log(3,
                "EncSession(%d): Failed to apply commandset for transport %s (%d) in mode %s: no "
                "handler\n",
                Did(), TransportName(t), t, ModeText().c_str());
            // A transport without a manager keeps the receive side from going up, but the
            // remaining commands are still tried. One that the mode does not use is skipped below
            // without counting as a failure.
            result = false;
            continue;
        }
        if (!TransportUsedInMode(t, mode)) {
            Log(3,
                "EncSession(%d): Failed to apply commandset for transport %s (%d): not used in "
                "mode: %s\n",
                Did(), TransportName(t), t, ModeText().c_str());
            continue;
        }
        m_stats.IncUInt(t == 4 ? kApplyAccCmmd : kApplyDccCmmd);
        if (!ApplyTransport(krm, t, node->m_value.m_command)) {
            Log(3, "EncSession(%d): Failed to apply RX commandset for transport %s: %s\n", Did(),
                TransportName(t), krm->GetError().c_str());
            result = false;
            continue;
        }
        // Recorded after the key-roll was applied, so the acknowledgement does not name a
        // transport that failed. Those that succeeded are listed even when others did not.
        if (!RangeListInsert(m_received, t)) {
            Log(3, "EncSession(%d): Failed to apply RX commandset for transport %s: memory error\n",
                Did(), TransportName(t));
            result = false;
            continue;
        }
        Log(4, "EncSession(%d): applied commandset for transport %s (%d)\n", Did(),
            TransportName(t), t);
    }
    RefuseKeyroll();
    // The receive side goes up if no command failed. Urgent lets the confirming solicitation pass
    // even when one was already sent in this period; without it the peer could wait a full
    // retransmission period. The send timer fires later, so setting the flag after starting it is
    // in time.
    if (result) {
        Log(3, "V3EncSession::ProcessKeyrollUpdate update processed, set RX UP\n");
        m_rx_state = kUp;
        UpdateChannelState();
        m_pending.m_urgent = true;
    }
    return result;
}

// ---- certificates ----

bool V3EncryptionSessionController::ProcessCertificate(const uint8_t* body, uint32_t length) {
    const uint32_t me = GetMyDid();
    AsymLink::V3_Certificate_Presentation presentation;
    if (presentation.Decode(body, length) == 0) {
        Log(1, "v3EncSession(%u): Rxd Certificate, failed to decode cert: %s\n", me,
            presentation.GetError().c_str());
        return false;
    }
    Certificate& cert = presentation.m_certificate;
    string subject;
    if (!cert.GetSubjectName(subject)) {
        Log(1, "v3EncSession(%u): Rxd Certificate, failed to get subject: %s\n", me,
            cert.GetError().c_str());
        return false;
    }
    const int level = m_params.GetInt(kAuthLevelRequired);
    if ((level & 2) != 0) {
        uint32_t did = 0;
        if (!cert.GetDid(did)) {
            Log(1, "v3EncSession(%u): Certificate \"%s\" does not have a DID: %s\n", me,
                subject.c_str(), cert.GetError().c_str());
            return false;
        }
        const uint32_t expected = m_params.GetUInt(kPeerDid);
        if (did != expected) {
            Log(1, "v3EncSession(%u): Certificate \"%s\" has DID %s, expected %s\n", me,
                subject.c_str(), NMDID::PackedToString(did).c_str(),
                NMDID::PackedToString(expected).c_str());
            return false;
        }
    }
    if ((level & 1) != 0 && !PeerCertificateChecksOut(cert)) {
        // The checker's reason before the report verifies again.
        const string reason = m_checker ? m_checker->GetError() : string("NULL checker");
        // The report may verify the certificate again and so change the checker's error text,
        // which is why the reason was copied before.
        NmsReport(cert, false);
        Log(1, "v3EncSession(%u): Certificate %s does not check out: %s\n", me, subject.c_str(),
            reason.c_str());
        return false;
    }
    unsigned int ident = 0;
    if (!cert.GetCertificateHash(ident)) {
        Log(1, "v3EncSession(%u): Failed to extract cert %s hash: %s\n", me, subject.c_str(),
            cert.GetError().c_str());
        return false;
    }
    if (ident != m_peer_announced_ident) {
        Log(1, "v3EncSession(%u): Received cert with id %u, but I am expecting a cert with id %u\n",
            me, ident, m_peer_announced_ident);
        return false;
    }
    if (m_have_peer_cert) {
        // A repeated copy of the certificate already held changes nothing, so the session and the
        // loaded keys are left alone.
        if (ident == m_peer_cert_ident) {
            Log(1, "v3EncSession(%u): Received unneeded RETX of cert %s!!\n", me, subject.c_str());
            return true;
        }
        // The transmit key-roll of link transport 0 was meant for the holder of the old
        // certificate, so it is dropped before the new certificate takes over.
        if (LinkEnc()) {
            Log(1, "v3EncSession(%u): Clearing keyroll for new cert\n", me);
            if (KeyrollMgr* krm = Krm(0)) krm->ClearTx();
        }
        m_pending.m_solicitation = true;
    }
    // The flag is down while the certificate is replaced and goes up again once the new one is in
    // place.
    m_have_peer_cert = false;
    m_reload = true;
    // The decoded certificate dies with the message: kept as it is, not copied.
    m_peer_cert.Take(cert);
    m_have_peer_cert = true;
    m_peer_cert_ident = ident;
    Log(3, "v3EncSession(%u): cert accepted %u\n", me, ident);
    m_pending.m_urgent = m_pending.m_solicitation = true;
    StartSendTimer("ProcessCertificate");
    return true;
}

// Without a checker the answer is no, so a missing checker makes verification fail instead of
// passing it over.
bool V3EncryptionSessionController::PeerCertificateChecksOut(const Certificate& cert) {
    return m_checker && m_checker->VerifyCert(cert, static_cast<long int>(WallSeconds()));
}

// Times before 1970 come back as 0, so callers that subtract unsigned seconds do not meet a huge
// number made from a negative one.
uint32_t V3EncryptionSessionController::WallSeconds() {
    timeval now{};
    GetWallClock(&now);
    return now.tv_sec < 0 ? 0 : static_cast<uint32_t>(now.tv_sec);
}

// A new revocation list can invalidate a certificate accepted earlier. If it does, the certificate
// is dropped and a solicitation marked, which goes out with the next ImmediateSend; no timer is
// started here.
void V3EncryptionSessionController::on_crl() {
    if (!Enabled()) return;
    TracePrintf("V3EncryptionSessionController::on_crl is called\n");
    if (!m_have_peer_cert || (m_params.GetInt(kAuthLevelRequired) & 1) == 0) return;
    if (PeerCertificateChecksOut(m_peer_cert)) return;
    m_have_peer_cert = false;
    m_pending.m_solicitation = true;
    m_reload = true;
}

void V3EncryptionSessionController::RecheckPeerCertificate() {
    if (!m_have_peer_cert || (m_params.GetInt(kAuthLevelRequired) & 1) == 0) return;
    if (PeerCertificateChecksOut(m_peer_cert)) return;
    m_pending.m_solicitation = true;
    m_reload = true;
    m_have_peer_cert = false;
    // The flag is already cleared, but the certificate object is still filled and can be reported.
    NmsReport(m_peer_cert, false);
}

// Reports the state of a certificate as an event, on the master alone. The result tells whether a
// report could be made, not whether the certificate is good. skip_verify leaves out the checker
// and judges by dates only.
bool V3EncryptionSessionController::NmsReport(const Certificate& cert, bool skip_verify) {
    if (!Enabled() || !IsMaster()) return true;
    static const char kName[] = "V3EncryptionSessionController::NmsReport";
    Log(9, "%s\n", kName);
    if (!m_checker) {
        Log(9, "%s no certificate checker\n", kName);
        return false;
    }
    const uint32_t now = WallSeconds();
    // Signed, so that a negative spacing never holds a report back.
    const int64_t spacing = static_cast<int64_t>(m_params.GetInt(kNmsReportFreqInMin)) * 60;
    // With the default of 5 minutes a second report is held back up to and including 300 seconds
    // after the last. The unsigned difference makes a clock that was set back look like a very
    // long time, so the report then goes out.
    if (static_cast<int64_t>(now - m_last_cert_report) <= spacing) {
        Log(9, "%s ignored(%u, %u)\n", kName, m_last_cert_report, now);
        return true;
    }
    // Set before the outcome is known, so a report that fails below also starts the waiting time.
    m_last_cert_report = now;
    const uint32_t peer = m_params.GetUInt(kPeerDid);
    // The date on which the certificate must still be valid to pass without a warning. The default
    // 43200 minutes are 2592000 seconds, so the warning begins 30 days ahead.
    const int64_t warn = static_cast<int64_t>(now) +
                         static_cast<int64_t>(m_params.GetInt(kExpirationWarningThreshInMin)) * 60;
    string validity;
    if (!cert.CheckValidity(validity, static_cast<time_t>(warn > 0 ? warn : 1), 0, false)) {
        string date;
        if (!cert.GetValidityText(date, true)) {
            Log(9, "%s cannot get certificate date\n", kName);
            return false;
        }
        // The certificate fails at the warning date. Checking it again at the present time
        // separates one that is about to expire from one that has expired already.
        if (cert.CheckValidity(validity, static_cast<time_t>(now), 0, false)) {
            if (!skip_verify && !m_checker->VerifyCert(cert, static_cast<long int>(now))) {
                ReportEvent(kCertEventCategory, kCertEventLevel, peer, "certificate is invalid\n");
                Log(9, "%s certificate is invalid \n", kName);
            } else {
                ReportEvent(kCertEventCategory, kCertEventLevel, peer,
                            "certificate will expire on %s\n", date.c_str());
                Log(9, "%s certificate will expire on %s\n", kName, date.c_str());
            }
        } else {
            ReportEvent(kCertEventCategory, kCertEventLevel, peer,
                        "certificate has expired on %s\n", date.c_str());
            Log(9, "%s certificate has expired on %s\n", kName, date.c_str());
        }
    } else if (skip_verify) {
        ReportEvent(kCertEventCategory, kCertEventLevel, peer, "certificate is valid\n");
        Log(9, "%s certificate  OK: %s\n", kName, validity.c_str());
    } else if (m_checker->VerifyCert(cert, static_cast<long int>(now))) {
        ReportEvent(kCertEventCategory, kCertEventLevel, peer, "certificate is valid\n");
        Log(9, "%s certificate is valid \n", kName);
    } else {
        ReportEvent(kCertEventCategory, kCertEventLevel, peer, "certificate is invalid\n");
        Log(9, "%s certificate is invalid \n", kName);
    }
    return true;
}

// ---- channel and TRANSEC state ----

void V3EncryptionSessionController::UpdateChannelState() {
    const int mode = GetMode();
    if (IsLinkEncMode(mode)) {
        if (m_tx_state == kDown)
            m_channel_state = kChannelClosed;
        else if (m_tx_state == kUp)
            m_channel_state = m_rx_state == kUp ? kInChannel : kOpeningChannel;
        else
            m_channel_state = kOpeningChannel;
    } else if (IsTransecMode(mode) || IsFastpathMode(mode)) {
        const int state = IsMaster() ? m_tx_state : m_rx_state;
        m_channel_state = state == kDown ? kChannelClosed
                          : state == kUp ? kInChannel
                                         : kOpeningChannel;
    }
    if (m_channel_state == kInChannel) {
        Log(1, "EncSession(%d, transec up)\n", Did());
        SetTransecState(kTransecUp);
    } else if (m_transec_state == kTransecUndef) {
        SetTransecState(kTransecDown);
    }
    // The receive id is renewed as long as the receive side is in use. The expiry handler stops
    // rearming when that side is down, so this is where the timer starts again.
    if (m_rx_state != kDown && !m_rxid_timer.IsActive()) StartRxidTimer();
}

void V3EncryptionSessionController::SetTransecState(int state) {
    if (m_transec_state == kTransecUp) m_keys_valid = true;
    // Setting the same state again neither notifies the listener nor raises the counter.
    if (state == m_transec_state) return;
    m_transec_state = state;
    if (m_listener) m_listener->TransecStateChanged(state == kTransecUp);
    m_stats.IncUInt(kTransecStateChange);
}

ParamSet& V3EncryptionSessionController::UpdateStats() {
    m_stats.SetValue(kCurrentState, Value(ChannelStateName(m_channel_state)));
    m_stats.SetValue(kRetxTimerRunning, Value(m_retx_timer.IsActive() ? "Yes" : "No"));
    return m_stats;
}

// ---- event entry points ----

void V3EncryptionSessionController::need_open_channel() {
    if (!Enabled()) return;
    Log(6, "V3EncSessionControl::need_open_channel\n");
    m_stats.IncUInt(kNeedChannelCbCount);
    if (LinkEnc()) {
        if (IsMaster()) {
            if (m_tx_state == kDown) m_pending.m_solicitation = m_pending.m_urgent = true;
        } else if (m_tx_state == kDown && StartOpeningChannel()) {
            Log(6, "V3EncState state OPENING\n");
            m_tx_state = kOpening;
            UpdateChannelState();
            m_pending.m_solicitation = m_pending.m_urgent = true;
        }
    }
    StartSendTimer("need_open_channel");
}

void V3EncryptionSessionController::OnDecryptNoKey(KeyrollMgr*) {
    if (!Enabled()) return;
    m_stats.IncUInt(kDecryptNokeyCbCount);
    if (!LinkEnc()) return;
    m_pending.m_solicitation = true;
    // The next solicitation then says that our keys are not valid, upon which the peer empties its
    // delivery cache and sends them again. A garbage packet, handled below, leaves this flag
    // alone.
    m_keys_valid = false;
    StartSendTimer("notify_decrypt_keynotfound");
}

void V3EncryptionSessionController::OnGarbagePacket(KeyrollMgr*) {
    if (!Enabled()) return;
    m_stats.IncUInt(kGarbagePacketCbCount);
    if (!LinkEnc()) return;
    m_pending.m_solicitation = true;
    StartSendTimer("notify_decrypt_keynotfound");
}

// Losing acquisition makes the peer's keys doubtful, so the cache goes before the mode is looked
// at. A TRANSEC master starts a new transmit session if its keys allow; a slave drops its receive
// side and waits to be solicited.
void V3EncryptionSessionController::on_acq_lost() {
    if (!Enabled()) return;
    ClearAllCache();
    if (!TransecOrFastpath()) return;
    SetTransecState(kTransecDown);
    Log(1, "on acq lost(%d, transec down)\n", Did());
    if (IsMaster()) {
        m_stats.IncUInt(kAcqLostCbCount);
        Log(3, "EncSession(%d) TRANSEC mode: on_acq_lost\n", Did());
        m_pending.m_solicitation = m_pending.m_urgent = true;
        StartSendTimer("encs_acq_lost_cb");
        if (CanEnterOpening()) {
            m_tx_state = kOpening;
            NewTxSession(false);
            UpdateChannelState();
        } else {
            Log(3, "EncSession(%d) Cannot enter opening state\n", Did());
        }
    } else {
        m_rx_state = kDown;
        RangeSetClear(m_received);
        UpdateChannelState();
    }
}

// Keys have changed. Unless the update is immediate it is put off by a random time, so that many
// sessions with the same change do not all send at once; scale widens that time. A drawn delay of
// 0 starts the update directly.
void V3EncryptionSessionController::key_update_occurred(bool immediate, int scale) {
    if (!Enabled()) return;
    const uint32_t delay = immediate ? 0 : KeyrollDelay(scale);
    if (immediate || m_params.GetInt(kOptimizeKeyroll) == 0) {
        ClearAllCache();
        m_reload = true;
        ClearStoredKey();
    }
    Log(4,
        "V3EncryptionSessionController::key_update_occurred: is in channel = %s, keyroll delay = "
        "%u, update immediately = %s, scale = %d\n",
        m_channel_state == kInChannel ? "Yes" : "No", delay, immediate ? "Yes" : "No", scale);
    if (delay != 0)
        StartKeyrollDelayTimer("key_update_occurred", delay);
    else
        start_key_update();
}

void V3EncryptionSessionController::start_key_update() {
    if (!Enabled() || !TransecOrFastpath() || !IsMaster()) return;
    m_stats.IncUInt(kKeyRotateCount);
    Log(2, "EncSession(%d) TRANSEC mode, key_update_occurred\n", Did());
    m_pending.m_solicitation = m_pending.m_urgent = true;
    // Whatever led here, a delay still running would start a second update for the same change.
    CancelKeyrollDelayTimer("start_key_update");
    StartSendTimer("start_key_update");
    if (CanEnterOpening()) {
        m_tx_state = kOpening;
        // The state alone would not do: the new id makes the peer leave its UP state and expect
        // keys, and the old confirmations are dropped with it. The argument has the peer's
        // certificate verified again.
        NewTxSession(true);
        UpdateChannelState();
    } else {
        Log(2, "EncSession(%d) Cannot enter opening state until encryption ready\n", Did());
    }
}

void V3EncryptionSessionController::CloseChannel() {
    if (!Enabled()) return;
    m_channel_state = kChannelClosed;
    if (m_listener) m_listener->TransecStateChanged(false);
    SetTransecState(kTransecDown);
}

void V3EncryptionSessionController::Zeroize() {
    for (int t = 0; t < kTransports; ++t) {
        // The manager must be zeroized before its pointer is dropped, since the map is the way to
        // reach it from here. The cached copy of the key-roll is cleared as well.
        if (KeyrollMgr* krm = Krm(t)) krm->ZeroizeAll();
        m_map.SetKrm(t, nullptr);
        m_map.Clear(t);
    }
    for (auto& rsa : m_rsa)
        if (rsa) rsa->ClearKey();
    m_params.Wipe();
    m_stats.Wipe();
}

// Forces a renegotiation with a new session id. Link encryption is put to DOWN first, because
// need_open_channel starts nothing from another state. The TRANSEC branch wants managers on 2, 3
// and 4, and a master also needs key-rolls in each of them.
void V3EncryptionSessionController::update(Writable* out) {
    if (out) out->Printf("V3Enc(%u) Provoking renegotiation\n", GetMyDid());
    NewTxSession(true);
    CancelKeyrollDelayTimer("update");
    if (LinkEnc()) {
        m_tx_state = kDown;
        need_open_channel();
        return;
    }
    if (!TransecOrFastpath() || !Krm(2) || !Krm(3) || !Krm(4)) return;
    if (IsMaster()) {
        if (Krm(2)->HasKeyRolls() && Krm(3)->HasKeyRolls() && Krm(4)->HasKeyRolls()) {
            m_pending.m_solicitation = m_pending.m_urgent = true;
            if (CanEnterOpening()) m_tx_state = kOpening;
            m_stats.IncUInt(kKeyRotateCount);
            StartSendTimer("bounce from console command");
        }
    } else {
        m_pending.m_solicitation = m_pending.m_urgent = true;
        StartSendTimer("bounce from console command");
    }
}

// ---- console actions ----

const char* V3EncryptionSessionController::SessionStateName(int state) {
    // The order is that of the state constants, with UP as 0, and differs from the channel and
    // TRANSEC names, where the closed or undefined state comes first.
    static const char* const kNames[] = {"UP", "DOWN", "OPENING"};
    return state >= 0 && state < 3 ? kNames[state] : "UNKNOWN";
}

// The link keys are cleared before the reset, so that the renegotiation in update creates new
// ones. With keep_cache, key-rolls that the peer confirmed earlier are not sent again.
void V3EncryptionSessionController::Bounce(bool keep_cache, Writable* out) {
    out->Printf("V3Enc(%u) Resetting state variable(zeroSentKeyrollCache = %s). \n", GetMyDid(),
                keep_cache ? "No" : "Yes");
    if (LinkEnc()) {
        if (KeyrollMgr* krm = Krm(0)) {
            krm->ClearTx();
            krm->ClearRx();
            m_keys_valid = false;
        }
    }
    ResetState(!keep_cache);
    update(out);
}

// Drops the certificate without sending anything. The next solicitation we send no longer names a
// certificate, which makes the peer present its own again.
void V3EncryptionSessionController::BounceCert(Writable* out) {
    string subject;
    if (m_have_peer_cert && m_peer_cert.GetSubjectName(subject))
        out->Printf("Forgetting CERT:\"%s\"\n", subject.c_str());
    m_have_peer_cert = false;
    m_reload = true;
}

void V3EncryptionSessionController::Rotate(Writable* out) {
    if (!LinkEnc()) {
        out->Printf("V3Enc(%u) Link Encryption not enabled, cannot rotate keys\n", GetMyDid());
        return;
    }
    out->Printf("V3Enc(%u) Forcing link encryption key rotation\n", GetMyDid());
    // Starting a running timer has no effect, so it is stopped first. The rotation below then
    // begins a full new period instead of keeping the rest of the old one.
    CancelKeyRotateTimer();
    OnKeyRotateTimerExpire(GetTickMs(), nullptr);
}

void V3EncryptionSessionController::PrintState(Writable* out) {
    out->Printf("V3 enc session MODE: %s DID:%s, peer DID:%s\n", ModeText().c_str(),
                NMDID::PackedToString(GetMyDid()).c_str(),
                NMDID::PackedToString(m_params.GetUInt(kPeerDid)).c_str());
    string host("NONE");
    if (m_host) {
        string subject;
        host = m_host->GetCertificate().GetSubjectName(subject) ? subject
                                                                : string("!FAILEDTOGETSUBJECT");
        host.AppendFormat(" (%u)", m_host_cert_ident);
    }
    string peer("NOT RX'd");
    if (m_have_peer_cert) {
        string subject;
        peer = m_peer_cert.GetSubjectName(subject) ? subject : string("!FAILEDTOGETSUBJECT");
        peer.AppendFormat(" (%u)", m_peer_cert_ident);
    }
    out->Printf(" HOST cert: %s, PEER cert: %s\n", host.c_str(), peer.c_str());
    out->Printf(
        "   tx session id: %u, rx session id %u\n   peer tx session id: %u, peer rx session id "
        "%u\n",
        m_tx_session_id, m_rx_session_id, m_peer_tx_session_id, m_peer_rx_session_id);
    out->Printf("   Overall State: %s\n", ChannelStateName(m_channel_state));
    out->Printf("   Transec State: %s\n", TransecStateName(m_transec_state));
    out->Printf("   tx session state: %s\t", SessionStateName(m_tx_state));
    out->Printf("   rx session state: %s\n", SessionStateName(m_rx_state));
    out->Printf("   peer tx session state: %s\t", SessionStateName(m_peer_tx_state));
    out->Printf("   peer rx session state: %s\n", SessionStateName(m_peer_rx_state));
    m_map.Print(out);
}

// Each certificate is printed if asked for, and a failure with the host's does not keep the peer's
// from being shown.
void V3EncryptionSessionController::DumpCert(bool host, bool peer, Writable* out) {
    string text;
    if (host) {
        if (!m_host)
            out->Printf("No cert configured\n");
        else if (!m_host->GetCertificate().FormatHumanReadable(text))
            out->Printf("Failed to format CERT\n");
        else
            out->Printf("Host Cert %u:\n%s\n", m_host_cert_ident, text.c_str());
    }
    if (peer) {
        if (!m_have_peer_cert)
            out->Printf("No cert received from peer\n");
        else if (!m_peer_cert.FormatHumanReadable(text))
            out->Printf("Failed to format CERT\n");
        else
            out->Printf("Peer Cert %u:\n%s\n", m_peer_cert_ident, text.c_str());
    }
}

// ---- negotiation ----

bool V3EncryptionSessionController::ProcessSolicitation(const uint8_t* body, uint32_t length) {
    V3_Solicitation s;
    if (s.Decode(body, length) == 0) {
        Log(1, "v3EncSession(%u): failed to decode solicit\n", GetMyDid());
        return false;
    }
    if ((m_params.GetInt(kAuthLevelRequired) & 2) != 0 &&
        s.GetDid() != m_params.GetUInt(kPeerDid)) {
        Log(1, "v3EncSession(%d): Ignoring solicit from %u\n", Did(), s.GetDid());
        return false;
    }
    Log(3, "EncSession: Rx solicitation: %s\n", FormatLinkEncState(s).c_str());
    if (s.GetMessage().Length() != 0)
        Log(2, "v3EncSession(%d): RX'd solicit with message: %s\n", Did(), s.GetMessage().c_str());

    // The peer's certificate.
    m_peer_announced_ident = s.GetCertIdent();
    if (!m_have_peer_cert) {
        m_pending.m_solicitation = true;
    } else if (m_peer_cert_ident == m_peer_announced_ident) {
        // The peer says its keys are not usable, so the confirmations we remember are worthless
        // and the key-rolls have to be sent again.
        if (s.GetKeysValid() == 0) ClearAllCache();
    } else {
        Log(6, "v3EncSession: cert cache doesnt match, i have %u, his is %u\n", m_peer_cert_ident,
            m_peer_announced_ident);
        ForgetPeerCertificate();
        m_pending.m_solicitation = m_pending.m_urgent = true;
    }
    // Ours as the peer holds it.
    if (s.GetRxCertState() == AsymLink::HAVE_RDX_CERT) {
        const uint32_t rc = s.GetRxCertSubjectIdent();
        if (rc == m_host_cert_ident) {
            m_peer_has_my_cert = true;
            m_pending.m_certificate = false;
            // Hearing that the peer has our certificate is the contact SendKeyrollUpdate waits for
            // after too many attempts.
            m_resend_count = 0;
        } else {
            Log(6, "v3EncSession: cert cache doesnt match, mine is %u, he has %u\n",
                m_host_cert_ident, rc);
            m_pending.m_certificate = true;
            m_peer_has_my_cert = false;
        }
    } else {
        m_pending.m_certificate = true;
        m_peer_has_my_cert = false;
    }

    m_peer_rx_state = s.GetRxState();
    m_peer_tx_state = s.GetTxState();
    m_peer_rx_session_id = s.GetRd();
    // The peer names a transmit session once its receive side has left DOWN. Until then the old
    // answer stays, which NewTxSession has set to false for a new session.
    if (m_peer_rx_state != kDown) m_peer_knows_tx_session = s.GetPtd() == m_tx_session_id;

    // Transmit side.
    const bool master_linkenc = IsMaster() && LinkEnc();
    // Transmit side. A link encryption master picks the algorithm from the peer's list and makes a
    // key before it opens; a slave uses its own configured algorithm. A TRANSEC-only session is
    // not opened here but by start_key_update, on_acq_lost or update.
    if (m_tx_state == kDown) {
        if (master_linkenc) {
            if (!SetupSymmetric(s)) {
                Log(0, "V3Enc (%d) cannot setup symmetric because no common algorithms!\n", Did());
            } else {
                Log(6, "V3EncState TX OPENING\n");
                if (CanEnterOpening()) {
                    m_tx_state = kOpening;
                    UpdateChannelState();
                } else {
                    Log(3,
                        "EncSession(%d)::procsolicit: Cannot enter opening state until link "
                        "transec is ready\n",
                        Did());
                }
                Log(6, "V3EncState RX DOWN\n");
                m_rx_state = kDown;
                RangeSetClear(m_received);
            }
            // Solicits after a failed setup too, so the peer gets the reason that SetupSymmetric
            // left in m_message.
            m_pending.m_solicitation = true;
        } else if (!IsMaster() && LinkEnc() && StartOpeningChannel()) {
            Log(6, "V3EncState TX OPENING\n");
            m_tx_state = kOpening;
            UpdateChannelState();
            m_pending.m_solicitation = true;
        }
    } else if (m_tx_state == kOpening && master_linkenc && !AlgorithmStillOffered(s)) {
        Log(1, "V3Enc(%d) Returning to down state to re-setup link encryption\n", Did());
        Log(6, "V3EncState TX,RX DOWN\n");
        m_tx_state = m_rx_state = kDown;
        RangeSetClear(m_received);
        m_pending.m_solicitation = true;
        if (KeyrollMgr* krm = Krm(0)) {
            krm->ClearTx();
            krm->ClearRx();
            m_keys_valid = false;
        }
        UpdateChannelState();
    } else if (m_tx_state == kOpening) {
        if (m_peer_rx_state == kUp) {
            if (ReadyForUpdate()) {
                CopySet(&m_peer_acked, s.GetRanges());
                TransportSet unconfirmed;
                UnconfirmedTransports(&unconfirmed);
                // The peer must have confirmed all that is not already cached. If 2, 3 and 4 are
                // needed, 2 is cached and the peer lists 3 and 4, the transmit side goes up; with
                // 3 alone another update is sent.
                if (Covers(m_peer_acked, unconfirmed)) {
                    Log(6, "V3EncState TX UP, keyroll tx was fully acked\n");
                    if (IsMaster()) MarkDelivered();
                    m_pending.m_update = false;
                    m_tx_state = kUp;
                    UpdateChannelState();
                } else {
                    Log(6, "V3EncState TX UP, keyroll tx was partially acked: (%s) acked of (%s)\n",
                        RangeListText(m_peer_acked).c_str(), RangeListText(unconfirmed).c_str());
                    m_pending.m_update = m_pending.m_urgent = m_pending.m_solicitation = true;
                }
                RangeSetClear(unconfirmed);
            }
        } else if (m_peer_rx_state == kOpening) {
            CopySet(&m_peer_acked, s.GetRanges());
            if (ReadyForUpdate()) {
                Log(7, "V3Enc, Send Update to peer rx opening\n");
                m_pending.m_update = true;
            }
        } else {
            m_pending.m_solicitation = true;
        }
    } else if (m_tx_state == kUp && (m_peer_rx_state != kUp || !m_peer_knows_tx_session)) {
        if (CanEnterOpening()) {
            Log(6, "V3EncState TX OPENING\n");
            m_tx_state = kOpening;
        } else {
            Log(5, "V3EncState TX DOWN because cannot go to opening\n");
            m_tx_state = kDown;
        }
        UpdateChannelState();
        CopySet(&m_peer_acked, s.GetRanges());
        if (ReadyForUpdate()) {
            Log(7, "V3Enc, RE-Send Update to peer rx opening\n");
            m_pending.m_update = true;
        }
    }

    // Receive side.
    const uint32_t td = s.GetTd();
    if (m_peer_tx_state == kDown) {
        Log(6, "V3EncState RX DOWN\n");
        m_rx_state = kDown;
        RangeSetClear(m_received);
        UpdateChannelState();
        if (!IsMaster() && LinkEnc()) m_pending.m_urgent = m_pending.m_solicitation = true;
    } else if (m_rx_state == kDown) {
        if (CanEnterOpening()) {
            m_peer_tx_session_id = td;
            Log(6, "V3EncState RX OPENING from DOWN\n");
            m_rx_state = kOpening;
            RangeSetClear(m_received);
            UpdateChannelState();
            m_pending.m_urgent = m_pending.m_solicitation = true;
        }
    } else if (m_rx_state == kOpening) {
        // A changed id has to be answered at once. The same id again can wait for the
        // retransmission period, which keeps two opening sides from answering each other without
        // pause.
        m_pending.m_urgent = td != m_peer_tx_session_id;
        m_pending.m_solicitation = true;
        m_peer_tx_session_id = td;
    } else if (m_peer_tx_state == kOpening && td != m_peer_tx_session_id) {
        m_peer_tx_session_id = td;
        Log(6, "V3EncState RX OPENING from UP\n");
        m_rx_state = kOpening;
        RangeSetClear(m_received);
        UpdateChannelState();
        m_pending.m_urgent = m_pending.m_solicitation = true;
    }
    StartSendTimer("ProcessSolicitation");
    return true;
}

// More than a test: if a condition is missing, an urgent solicitation is marked to obtain it.
// Callers can therefore just leave the update undone. The conditions are the peer's certificate,
// its acknowledgement of ours and its acknowledgement of the transmit session id.
bool V3EncryptionSessionController::ReadyForUpdate() {
    if (!m_have_peer_cert) {
        Log(6, "V3Encs(%u): Need Certificate from Peer\n", GetMyDid());
    } else if (!m_peer_has_my_cert) {
        Log(6, "V3Encs(%u) : Want an Ack for our certificate\n", GetMyDid());
    } else if (!m_peer_knows_tx_session) {
        Log(6, "V3Encs(%u): peer has not ack'd my tx session id( %u)\n", GetMyDid(),
            m_tx_session_id);
    } else {
        return true;
    }
    m_pending.m_solicitation = m_pending.m_urgent = true;
    return false;
}

bool V3EncryptionSessionController::SetupSymmetric(const V3_Solicitation& s) {
    Log(6, "V3Enc(%u) SetupSymmetric\n", GetMyDid());
    if (!LinkEnc() || !IsMaster()) {
        Log(6, "V3Enc(%u) SetupSymmetric - not link encryption master!\n", GetMyDid());
        m_message = "not link encryption master";
        return false;
    }
    if (s.GetIdList().Size() == 0) {
        Log(6, "V3Enc(%u) SetupSymmetric failed -- need supported algorithm list from peer!\n",
            GetMyDid());
        m_message = "need supported algorithm list";
        return false;
    }
    // The first entry of the peer's list is taken without looking at the others, so a peer should
    // put the algorithm it prefers in front.
    const int algorithm = s.GetIdList().At(0);
    KeyrollMgr* krm = Krm(0);
    if (!krm) {
        Log(1, "V3Enc(%u) cannot setup symmetric: no krm\n", GetMyDid());
        m_message = "No transport allocated for Link Encryption";
        return false;
    }
    if (krm->GetEncryptionType() == algorithm) {
        Log(6, "V3Enc(%u) AlgId == curmode\n", GetMyDid());
    } else if (!krm->UpdateEncryption(algorithm)) {
        Log(6, "V3Enc(%u) Failed to setup symmetric layer in mode %d: %s\n", GetMyDid(), algorithm,
            krm->GetError().c_str());
        return false;
    }
    bool ok = true;
    if (!krm->GenerateTx()) {
        m_message = string::Format("Failed to generate tx keyroll: %s\n", krm->GetError().c_str());
        TraceLevelPrintf(0, "V3Enc: %s\n", m_message.c_str());
        ok = false;
    } else {
        // Rotation is timed from the moment a transmit key exists; without one there is nothing to
        // rotate.
        StartKeyRotateTimer();
    }
    Log(6, "V3Enc(%u) Setup symmetric layer to mode %d (it says: %d)\n", GetMyDid(), algorithm,
        krm->GetEncryptionType());
    return ok;
}

// Prepares the transmit side on transport 0. A link encryption slave chooses the algorithm and
// generates the key here, and any failure leaves the caller's state as it was.
bool V3EncryptionSessionController::StartOpeningChannel() {
    Log(6, "V3Enc(%u) StartOpeningChannel\n", GetMyDid());
    KeyrollMgr* krm = Krm(0);
    if (!m_host || !krm || !m_rsa[0] || !m_rsa[1]) {
        Log(0, "V3Enc(%u) Unable to initialize Encryption: layer not setup %p %p %p %p\n",
            GetMyDid(), static_cast<void*>(m_host), static_cast<void*>(krm),
            static_cast<void*>(m_rsa[0].get()), static_cast<void*>(m_rsa[1].get()));
        return false;
    }
    if (!IsMaster() && LinkEnc()) {
        if (!krm->UpdateEncryption(m_params.GetInt(kLinkAlgid))) {
            Log(0, "V3Enc(%u) Failed to select algorithm: %s\n", GetMyDid(),
                krm->GetError().c_str());
            return false;
        }
        if (!krm->GenerateTx()) {
            Log(0, "V3Enc(%u) Failed to generate tx keyroll: %s\n", GetMyDid(),
                krm->GetError().c_str());
            return false;
        }
        const KeyRoll* roll = krm->GetTxKeyRoll();
        Log(7, "LINKENC SLAVE Keyroll created: active key id == %d\n",
            roll ? roll->m_activeIndex : -1);
    }
    StartKeyRotateTimer();
    return true;
}

// An empty list counts as not offered, and so does a missing manager.
bool V3EncryptionSessionController::AlgorithmStillOffered(const V3_Solicitation& s) {
    KeyrollMgr* krm = Krm(0);
    if (!krm) return false;
    const int current = krm->GetEncryptionType();
    for (uint32_t i = 0; i < s.GetIdList().Size(); ++i)
        if (s.GetIdList().At(i) == current) return true;
    return false;
}

// Gives the transmit session a new id and forgets what was confirmed for the old one. Going from
// 700 to 701, ReadyForUpdate holds back key-rolls until a solicitation from the peer names 701.
void V3EncryptionSessionController::NewTxSession(bool recheck) {
    ++m_tx_session_id;
    RangeSetClear(m_peer_acked);
    m_peer_knows_tx_session = false;
    if (!recheck || !m_have_peer_cert || (m_params.GetInt(kAuthLevelRequired) & 1) == 0) return;
    if (m_checker && m_checker->VerifyCert(m_peer_cert, 0)) return;
    Log(1, "v3EncSession(%u): Cached Certificate does not check out anymore: %s\n", GetMyDid(),
        m_checker ? m_checker->GetError().c_str() : "NULL checker");
    m_pending.m_solicitation = true;
    ForgetPeerCertificate();
    m_reload = true;
}

// Tells whether the keys to be sent exist, so that OPENING is not entered with nothing to deliver.
// Link encryption needs an active transmit key on 0. A master in mode 1 or 3 also needs 2, 3 and
// 4, in mode 4 just 2 and 3; modes 5 and 6 get by with the link key.
bool V3EncryptionSessionController::CanEnterOpening() {
    if (LinkEnc()) {
        KeyrollMgr* krm = Krm(0);
        if (!krm || !HasActiveKey(krm->GetTxKeyRoll())) return false;
    }
    if (!IsMaster()) return true;
    const int mode = GetMode();
    if (mode == 1 || mode == 3) {
        return Krm(2) && HasActiveKey(Krm(2)->GetTxKeyRoll()) && Krm(3) &&
               HasActiveKey(Krm(3)->GetRxKeyRoll()) && Krm(4) &&
               HasActiveKey(Krm(4)->GetAccKeyRoll());
    }
    if (mode == 4) {
        return Krm(2) && HasActiveKey(Krm(2)->GetTxKeyRoll()) && Krm(3) &&
               HasActiveKey(Krm(3)->GetRxKeyRoll());
    }
    return true;
}

// ---- timers ----

void V3EncryptionSessionController::StartSendTimer(const char* reason) {
    Log(6, "V3EncSessionControl::StartSendTimer(%s)\n", reason);
    if (m_send_timer.IsActive()) {
        Log(6, "\t== already running\n");
        return;
    }
    m_send_reason = reason;
    m_send_timer.Start(static_cast<uint32_t>(m_params.GetInt(kEncResponseMs)));
}

void V3EncryptionSessionController::CancelSendTimer(const char* reason) {
    if (!m_send_timer.IsActive()) return;
    m_send_timer.Deactivate();
    Log(6, "V3EncSession::CancelSendTimer() for %s\n", reason);
}

// A running timer keeps its time, so new messages do not push back the repetition of older ones.
void V3EncryptionSessionController::StartRetxTimer(const char* reason) {
    if (m_retx_timer.IsActive()) {
        Log(6, "V3EncSessionControl::StartRetxTimer() for %s, ALREADY RUNNING\n", reason);
        return;
    }
    Log(4, "V3EncSessionControl::StartRetxTimer() for %s\n", reason);
    m_retx_timer.Start(static_cast<uint32_t>(m_params.GetInt(kEncRetryMs)));
}

void V3EncryptionSessionController::CancelRetxTimer(const char* reason) {
    if (!m_retx_timer.IsActive()) return;
    m_retx_timer.Deactivate();
    Log(6, "V3EncSession::CancelRetxTimer() for %s\n", reason);
}

void V3EncryptionSessionController::StartRxidTimer() {
    Log(6, "V3EncSessionControl::StartRxidTimer()\n");
    if (m_rxid_timer.IsActive()) {
        Log(6, "\t== already running\n");
        return;
    }
    m_rxid_timer.Start(static_cast<uint32_t>(m_params.GetInt(kEncRxidPeriodMs)));
}

void V3EncryptionSessionController::CancelRxidTimer() {
    if (!m_rxid_timer.IsActive()) return;
    m_rxid_timer.Deactivate();
    Log(6, "V3EncSession::CancelRxidTimer()\n");
}

void V3EncryptionSessionController::StartKeyRotateTimer() {
    Log(6, "V3EncSessionControl::StartKeyRotateTimer()\n");
    if (m_keyrotate_timer.IsActive()) {
        Log(6, "\t== already running\n");
        return;
    }
    m_keyrotate_timer.Start(static_cast<uint32_t>(m_params.GetInt(kEncLinkTxKeyRotatePeriod)));
}

void V3EncryptionSessionController::CancelKeyRotateTimer() {
    if (!m_keyrotate_timer.IsActive()) return;
    m_keyrotate_timer.Deactivate();
    Log(6, "V3EncSession::CancelKeyRotateTimer()\n");
}

void V3EncryptionSessionController::StartKeyrollDelayTimer(const char* reason, uint32_t seconds) {
    if (m_keyroll_delay_timer.IsActive()) {
        Log(6, "V3EncSessionControl::StartKeyrollDelayTimer()() for %s, ALREADY RUNNING\n", reason);
        return;
    }
    Log(4, "V3EncSessionControl::StartKeyrollDelayTimer() for %s\n", reason);
    // The delay comes in seconds and the timer counts milliseconds.
    m_keyroll_delay_timer.Start(seconds * 1000);
}

void V3EncryptionSessionController::CancelKeyrollDelayTimer(const char* reason) {
    if (!m_keyroll_delay_timer.IsActive()) return;
    m_keyroll_delay_timer.Deactivate();
    Log(6, "V3EncSession::CancelKeyrollDelayTimer() for %s\n", reason);
}

// Does not test for a running timer as the others do: Reload cancels it first, and the expiry
// handler calls this after the timer has fired.
void V3EncryptionSessionController::StartTransecMonitorTimer() {
    Log(6, "V3EncSessionControl::StartTransecMonitorTimer()\n");
    m_transec_monitor_timer.Start(
        static_cast<uint32_t>(m_params.GetInt(kTransecMonitorTimerInSec)) * 1000);
}

void V3EncryptionSessionController::CancelTransecMonitorTimer() {
    if (!m_transec_monitor_timer.IsActive()) return;
    m_transec_monitor_timer.Deactivate();
    Log(6, "V3EncSession::CancelTransecMonitorTimer()\n");
}

// Draws a delay in seconds from 1 to the range. In the channel the range is scale times 60 by
// default, so 10 gives 600 and 100 is cut from 6000 to 1800. Outside the channel it is 12, which
// is not cut. Without random bytes the answer is 0 and the update starts at once.
uint32_t V3EncryptionSessionController::KeyrollDelay(int scale) {
    const int64_t cap = m_params.GetInt(kMaxKeyrollDelaySeconds);
    // In 64 bits: a large scale must cap, not wrap.
    int64_t range = m_params.GetInt(kMaxFirstKeyrollDelaySeconds);
    if (m_channel_state == kInChannel) {
        range = static_cast<int64_t>(scale) * m_params.GetInt(kPerRmtKeyrollDelaySeconds);
        if (range > cap) range = cap;
    }
    // A range of 0 or less has no delay to draw from.
    if (cap <= 0 || range <= 0) return 0;
    uint8_t bytes[4];
    if (!RandomBytes(bytes, sizeof bytes)) return 0;
    // The remainder lies between 0 and range - 1, and adding 1 keeps 0 free to mean no delay.
    return ReadBE32(bytes) % static_cast<uint32_t>(range) + 1;
}

void V3EncryptionSessionController::OnSendTimerExpire(unsigned int, void*) {
    Log(5, "V3EncSessionControl::OnSendTimerExpire(%s)\n", m_send_reason.c_str());
    m_stats.IncUInt(kSendTimeoutCount);
    ImmediateSend();
}

// Works out from the states what is still missing and sends it again. With both directions up
// nothing new is marked; ImmediateSend then finds nothing pending and does not restart this timer,
// so the repetition ends by itself.
void V3EncryptionSessionController::OnRetxTimerExpire(unsigned int, void*) {
    Log(4, "V3EncSessionControl::OnRetxTimerExpire\n");
    m_stats.IncUInt(kRetxTimeoutCount);
    if (!Enabled()) return;
    if (m_tx_state == kOpening) {
        if (m_have_peer_cert) {
            if (m_peer_rx_state == kOpening && ReadyForUpdate()) {
                Log(7, "\tResending Update\n");
                m_pending.m_update = true;
            } else if (m_peer_rx_state == kDown) {
                Log(7, "Want to ultimately send Update, need to nudge peer into OPENING state\n");
                m_pending.m_solicitation = true;
            } else if (m_peer_rx_state == kUp && ReadyForUpdate()) {
                // The peer is up but its confirmation has not taken us up. A repeated command
                // makes it answer with a solicitation that lists what it received.
                Log(7, "\tResending Update to provoke an ACK\n");
                m_pending.m_update = true;
            }
        } else {
            Log(7, "Want to ultimately send Update, need peer's cert\n");
            m_pending.m_solicitation = true;
        }
    } else if (m_tx_state == kDown && IsMaster() && LinkEnc()) {
        Log(7, "Want to determine cipher support\n");
        m_pending.m_solicitation = true;
    }
    if (m_rx_state == kOpening) {
        Log(7, "Want to receive an update\n");
        m_pending.m_solicitation = true;
    } else if (m_rx_state == kDown && !IsMaster() && TransecOrFastpath()) {
        Log(7, "Transec slave wants to receive an solicit\n");
        m_pending.m_solicitation = true;
    }
    // Opens a new period in which each kind of message may be sent once more. This must happen
    // before ImmediateSend, which would otherwise hold back everything already sent.
    m_pending.m_solicitation_sent = m_pending.m_certificate_sent = m_pending.m_update_sent = false;
    // The messages leave right now, so a pending send timer would only repeat the round.
    CancelSendTimer("OnRetxTimerExpire");
    ImmediateSend();
}

void V3EncryptionSessionController::OnRxidTimerExpire(unsigned int tick, void*) {
    Log(5, "V3EncSessionControl::OnRxidTimerExpire\n");
    const int64_t recheck = static_cast<int64_t>(m_params.GetInt(kRecheckCertInMin)) * 60000;
    // The subtraction is done in 32 bits, so it stays right when the tick wraps: from 0xFFFFFF00
    // to 0x00000100 is 512 ms. The default of 1440 minutes makes the check due once a day.
    if (static_cast<int64_t>(static_cast<uint32_t>(tick - m_last_recheck_ms)) >= recheck) {
        RecheckPeerCertificate();
        m_last_recheck_ms = tick;
    }
    // Key-roll commands built for the old id no longer apply.
    ++m_rx_session_id;
    // With the receive side down the timer stops, and UpdateChannelState starts it again when that
    // side opens.
    if (m_rx_state != kDown) StartRxidTimer();
}

// Rolls the link transmit key over and starts a new session to deliver it. If the rollover fails
// or the keys for OPENING are missing, the timer is not restarted here.
void V3EncryptionSessionController::OnKeyRotateTimerExpire(unsigned int, void*) {
    if (!LinkEnc()) return;
    KeyrollMgr* krm = Krm(0);
    if (!krm) {
        Log(1, "V3Enc::OnKeyRotateTimerExpire failed to get channel 0 KRM\n");
        return;
    }
    if (!krm->RolloverTx()) {
        Log(1, "V3Enc::OnKeyRotateTimerExpire failed to rotate: %s\n", krm->GetError().c_str());
        return;
    }
    Log(3, "V3Enc(%u)::OnKeyRotateTimerExpire rotating keys\n", GetMyDid());
    m_stats.IncUInt(kKeyRotateCount);
    m_pending.m_solicitation = m_pending.m_urgent = true;
    StartSendTimer("need_open_channel");
    if (CanEnterOpening()) {
        m_tx_state = kOpening;
        NewTxSession(true);
        StartKeyRotateTimer();
    } else {
        Log(3, "EncSession(%d) Cannot enter opening state until link transec keys available\n",
            Did());
    }
}

void V3EncryptionSessionController::OnKeyrollDelayTimerExpire(unsigned int, void*) {
    Log(4, "KeyrollDelay timer expired\n");
    start_key_update();
}

void V3EncryptionSessionController::OnTransecMonitorTimerExpire(unsigned int, void*) {
    if (!Enabled()) return;
    // Rearmed before the checks below, so that leaving early does not end the monitoring.
    StartTransecMonitorTimer();
    const uint32_t now = WallSeconds();
    Log(3, "V3EncSession::OnTransecMornitorTimerExpire(): now_secs = %u\n", now);
    // Unsigned, so that a negative option cannot make the divisor 0.
    const uint32_t freq = m_params.GetUInt(kTransecMonitorFreqInSec);
    // Spreads the reports of different sessions by up to an eighth of the period. With the default
    // 86400 the divisor is 10801, so the extra time is 0 to 10800 seconds. It comes from the
    // session id and the peer's DID, not from a fresh random draw.
    const uint32_t jitter = (m_tx_session_id ^ m_params.GetUInt(kPeerDid)) % ((freq >> 3) + 1);
    // The timer fires hourly by default, so the report comes with the first expiry after the
    // period and its extra time have passed.
    if (static_cast<uint64_t>(now - m_last_transec_monitor) <= static_cast<uint64_t>(freq) + jitter)
        return;
    m_last_transec_monitor = now;
    if (m_have_peer_cert) NmsReport(m_peer_cert, (m_params.GetInt(kAuthLevelRequired) & 1) == 0);
    Log(3, "V3EncSession::OnTransecMonitorTimerExpire(): m_last_transec_monitor = %u, %s\n",
        m_last_transec_monitor, m_have_peer_cert ? "has peer cert" : "no peer cert yet");
}

}  // namespace Morvane
