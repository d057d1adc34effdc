// Morvane::V3EncryptionSessionController ("V3EncryptionSessionController"):
// agrees link-encryption and TRANSEC keys with the one peer across the
// satellite link, by certificate, and hands them to the key-roll managers.
//
// It is a protocol layer of the satellite column. Going up it lifts out the
// control messages: a buffer of more than five bytes whose 32-bit word at
// bytes 2-5, masked with 0x7FFC0000, is 0x7FEC0000 (bytes 0-1 are 0x8000 OR
// the HDLC address, bytes 6-9 the message word: version in bits 31-16, type
// in bits 15-0). Every other buffer, and every buffer while "enc_enabled" is
// 0, passes up untouched. Going down it passes everything through.
//
// Handlers never send: they set pending flags and start the send timer, so
// that what arrives within "enc_response_ms" is answered at once
// (ImmediateSend); the retransmit timer keeps the exchange going until both
// sessions are up. The roles: the master (peer_mode 0) chooses the link
// algorithm from the slave's offer and alone delivers the TRANSEC keys.
//
// Keys travel in key-roll commands, at most two transports each, encrypted
// for the peer's certificate and signed with the host key. A master keeps
// what it delivered per transport (KeyrollMap) and resends only what changed
// or was not acknowledged.
//
// Ownership: a control message pushed up is always consumed (true); other
// buffers go up and the upper layer's answer is returned. Event-loop thread
// only.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/key_record.h"
#include "crypto/key_roll.h"
#include "foundation/core/protocol.h"
#include "foundation/core/range_set.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "pki/x509/certificate.h"

class Group;
class KeyrollMgr;
class MssgBuf;
class VeskoOsslAes;
class Writable;

namespace Morvane {

class CertChecker;
class ECDH;
class HostCert;
class RsaIf;

namespace AsymLink {
class Request;
class V3_Solicitation;
}  // namespace AsymLink

using TransportSet = RangeSet<int>;

// The delivery cache, one entry per transport 0-4: the transport's key-roll
// manager (not owned), a copy of the key roll last put into a command, whether
// the peer acknowledged that copy and the tx session id it was recorded under.
// Transport numbers outside 0-4 find no entry.
class KeyrollMap {
  public:
    static constexpr int kTransports = 5;
    struct Entry {
        KeyrollMgr* m_krm = nullptr;
        KeyRoll m_cached;
        bool m_delivered = false;
        uint32_t m_sid = 0;
    };

    KeyrollMap() = default;
    KeyrollMap(const KeyrollMap&) = delete;
    KeyrollMap& operator=(const KeyrollMap&) = delete;
    ~KeyrollMap();

    void SetKrm(int t, KeyrollMgr* manager);
    KeyrollMgr* Krm(int t) const { return Valid(t) ? m_entries[t].m_krm : nullptr; }
    // What transport t carries: the manager's receive key roll for 3, its
    // acceleration key roll for 4, its transmit key roll otherwise.
    KeyRoll* CurrentKeyRoll(int t) const;
    // Copies the current key roll when it differs from the cached one
    // (clearing the delivered flag), then keeps sid.
    void Record(int t, uint32_t sid);
    void Clear(int t);
    void ClearAll();
    // Every transport of list whose entry holds sid is delivered.
    void MarkDelivered(const TransportSet& list, uint32_t sid);
    // Delivered, and the cached copy still equals the current key roll.
    bool IsCached(int t) const;
    void Print(Writable* out) const;

    const Entry& Get(int t) const { return m_entries[t]; }
    Entry& GetForTest(int t) { return m_entries[t]; }

  private:
    static bool Valid(int t) { return t >= 0 && t < kTransports; }
    Entry m_entries[kTransports];
};

// The TRANSEC-state listener: told up or down.
class TransecStateListener {
  public:
    virtual ~TransecStateListener() = default;
    virtual void TransecStateChanged(bool up) = 0;
};

class V3EncryptionSessionController : public Protocol {
  public:
    enum Mode : int {
        kModeDisabled = 0,
        kModeTransec,
        kModeLinkenc,
        kModeTransecPlusLinkenc,
        kModeFastpath,
        kModeFastpathPlusLinkenc,
        kModeFastpathOverlayPlusLinkenc
    };
    enum Role : int { kPeerMaster = 0, kPeerSlave = 1 };
    enum ChannelState : int { kChannelClosed = 0, kOpeningChannel = 1, kInChannel = 2 };
    enum SessionState : int { kUp = 0, kDown = 1, kOpening = 2 };
    enum TransecState : int { kTransecUndef = 0, kTransecDown = 1, kTransecUp = 2 };
    static constexpr int kTransports = 5;

    enum Param : int {
        kEncEnabled = 0,
        kEncMode,
        kPeerMode,
        kAuthLevelRequired,
        kPeerDid,
        kMyDid,
        kEncRetryMs,
        kEncResponseMs,
        kEncRxidPeriodMs,
        kEncLinkTxKeyRotatePeriod,
        kEncMaxKeyResend,
        kLinkAlgid,
        kPerRmtKeyrollDelaySeconds,
        kMaxKeyrollDelaySeconds,
        kMaxFirstKeyrollDelaySeconds,
        kOptimizeKeyroll,
        kRecheckCertInMin,
        kExpirationWarningThreshInMin,
        kNmsReportFreqInMin,
        kTransecMonitorTimerInSec,
        kTransecMonitorFreqInSec,
        kParamCount
    };
    enum Stat : int {
        kCurrentState = 0,
        kRetxTimerRunning,
        kRetxTimeoutCount,
        kSendTimeoutCount,
        kTxSolc,
        kTxUpdateCmmd,
        kTxCert,
        kRxSolc,
        kRxUpdateCmmd,
        kApplyAccCmmd,
        kApplyDccCmmd,
        kRxCert,
        kRxUnknown,
        kNeedChannelCbCount,
        kDecryptNokeyCbCount,
        kGarbagePacketCbCount,
        kKeyRotateCount,
        kUpdateReqDecryptFail,
        kAcqLostCbCount,
        kTransecStateChange,
        kStatCount
    };

    static constexpr uint32_t kControlTag = 0x7FEC0000;
    static constexpr uint32_t kControlMask = 0x7FFC0000;
    static constexpr uint32_t kHeaderLength = 6;
    static constexpr uint32_t kHeadroom = 128;
    static constexpr uint32_t kServiceLevel = 188;
    static constexpr uint32_t kTransecBypassFlag = 0x80;
    static constexpr uint32_t kLinkControlFlag = 0x20000000;
    static constexpr uint16_t kCspResetAckType = 969;

    static const char* ModeName(int mode);
    static const char* RoleName(int role);
    static const char* ChannelStateName(int state);
    static const char* TransecStateName(int state);
    static const char* TransportName(int transport);
    // Whether a buffer carries the control header.
    static bool IsControlMessage(const MssgBuf* buffer);
    static bool IsLinkEncMode(int mode) { return mode == 2 || mode == 3 || mode == 5 || mode == 6; }
    static bool IsTransecMode(int mode) { return mode == 1 || mode == 3; }
    static bool IsFastpathMode(int mode) { return mode == 4 || mode == 5 || mode == 6; }

    V3EncryptionSessionController();
    ~V3EncryptionSessionController() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;

    // From the "ENC" group (null: every default). False when the asymmetric
    // objects cannot be made.
    bool Reload(Group* group);
    void SetTransportKrm(int transport, KeyrollMgr* manager);
    void set_host_cert(HostCert* host);
    void SetCertChecker(CertChecker* checker) { m_checker = checker; }
    void SetTimerManager(Timer::Manager* manager);
    void SetTransecStateListener(TransecStateListener* listener) { m_listener = listener; }
    void SetHDLCAddress(uint16_t address) { m_hdlc = address; }
    uint16_t GetHDLCAddress() const { return m_hdlc; }
    void SetTransecState(int state);

    // Event entry points; each does nothing while disabled.
    void need_open_channel();
    void OnDecryptNoKey(KeyrollMgr* manager);
    void OnGarbagePacket(KeyrollMgr* manager);
    void on_acq_lost();
    void key_update_occurred(bool immediate, int scale);
    void start_key_update();
    void CloseChannel();
    void Zeroize();
    // Renegotiation from the console; its line goes to out (null: none).
    void update(Writable* out);

    // The console's actions; each prints to out. Bounce resets and
    // renegotiates, clearing the delivery cache unless keep_cache;
    // BounceCert forgets the peer certificate; Rotate forces a link key
    // rotation; PrintState shows the sessions and the delivery cache;
    // DumpCert prints the host, the peer certificate or both.
    void Bounce(bool keep_cache, Writable* out);
    void BounceCert(Writable* out);
    void Rotate(Writable* out);
    void PrintState(Writable* out);
    void DumpCert(bool host, bool peer, Writable* out);
    static const char* SessionStateName(int state);

    // Sending.
    bool ImmediateSend();
    bool SendEncSessionControlMessage(AsymLink::Request& request);
    bool SendSolicitation();
    bool SendCertificate();
    bool SendKeyrollUpdate();

    // Receiving: the bytes behind the message word.
    bool ProcessSolicitation(const uint8_t* body, uint32_t length);
    bool ProcessCertificate(const uint8_t* body, uint32_t length);
    // A body that does not decode wipes buffer (when given), the buffer it
    // came in.
    bool ProcessKeyrollUpdate(const uint8_t* body, uint32_t length, MssgBuf* buffer = nullptr);

    // Certificates. on_crl: the revocation lists changed. The recheck drops a
    // held peer certificate that no longer verifies (the receive-session-id
    // timer runs it). NmsReport posts the certificate's validity as an event
    // about the peer; a slave never reports.
    void on_crl();
    void RecheckPeerCertificate();
    bool NmsReport(const Certificate& cert, bool skip_verify);
    static constexpr uint32_t kCertEventCategory = 29;
    static constexpr uint32_t kCertEventLevel = 1;

    // Negotiation helpers.
    bool ReadyForUpdate();
    bool SetupSymmetric(const AsymLink::V3_Solicitation& solicitation);
    bool StartOpeningChannel();
    bool AlgorithmStillOffered(const AsymLink::V3_Solicitation& solicitation);
    void NewTxSession(bool recheck);
    bool CanEnterOpening();
    void UpdateChannelState();
    bool InitAsym();
    void ResetState(bool clear_cache);

    // The transports this side delivers.
    void NeededTransports(TransportSet* out);
    // The needed transports less, on a master, those delivered and unchanged.
    void UnconfirmedTransports(TransportSet* out);
    static bool TransportUsedInMode(int transport, int mode);

    // Timers.
    void StartSendTimer(const char* reason);
    void CancelSendTimer(const char* reason);
    void StartRetxTimer(const char* reason);
    void CancelRetxTimer(const char* reason);
    void StartRxidTimer();
    void CancelRxidTimer();
    void StartKeyRotateTimer();
    void CancelKeyRotateTimer();
    void StartKeyrollDelayTimer(const char* reason, uint32_t seconds);
    void CancelKeyrollDelayTimer(const char* reason);
    void StartTransecMonitorTimer();
    void CancelTransecMonitorTimer();
    // The key-update delay in seconds for a scale.
    uint32_t KeyrollDelay(int scale);

    // The statistics with the two texts refreshed.
    ParamSet& UpdateStats();
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    MemberSet& Trace() { return m_trace; }

    // Reads of the state, for the console and tests.
    int GetMode() const { return m_params.GetInt(kEncMode); }
    bool IsMaster() const { return m_params.GetInt(kPeerMode) == kPeerMaster; }
    uint32_t GetMyDid() const { return m_params.GetUInt(kMyDid); }
    int GetTxState() const { return m_tx_state; }
    int GetRxState() const { return m_rx_state; }
    int GetPeerTxState() const { return m_peer_tx_state; }
    int GetPeerRxState() const { return m_peer_rx_state; }
    int GetChannelState() const { return m_channel_state; }
    int GetTransecState() const { return m_transec_state; }
    uint32_t GetTxSessionId() const { return m_tx_session_id; }
    uint32_t GetRxSessionId() const { return m_rx_session_id; }
    uint32_t GetPeerTxSessionId() const { return m_peer_tx_session_id; }
    uint32_t GetPeerRxSessionId() const { return m_peer_rx_session_id; }
    bool GetKeysValid() const { return m_keys_valid; }
    bool HasPeerCertificate() const { return m_have_peer_cert; }
    bool PeerHasMyCertificate() const { return m_peer_has_my_cert; }
    bool PeerKnowsTxSession() const { return m_peer_knows_tx_session; }
    Morvane::string GetMessageText() const { return m_message; }
    const TransportSet& GetReceivedTransports() const { return m_received; }
    const TransportSet& GetPeerAckedTransports() const { return m_peer_acked; }
    const TransportSet& GetNeededTransports() const { return m_needed; }
    bool HasAsymObjects() const { return m_rsa[0] != nullptr; }
    bool GetReloadFlag() const { return m_reload; }

    struct Pending {
        bool m_solicitation = false;
        bool m_urgent = false;
        bool m_certificate = false;
        bool m_update = false;
        bool m_solicitation_sent = false;
        bool m_certificate_sent = false;
        bool m_update_sent = false;
    };
    const Pending& GetPending() const { return m_pending; }
    Pending& PendingForTest() { return m_pending; }
    Timer::CallbackTimer& SendTimerForTest() { return m_send_timer; }
    Timer::CallbackTimer& RetxTimerForTest() { return m_retx_timer; }
    Timer::CallbackTimer& RxidTimerForTest() { return m_rxid_timer; }
    Timer::CallbackTimer& KeyRotateTimerForTest() { return m_keyrotate_timer; }
    Timer::CallbackTimer& TransecMonitorTimerForTest() { return m_transec_monitor_timer; }
    // The peer certificate, until its presentation is handled here.
    void SetPeerCertificateForTest(const Certificate& certificate);
    void AddCspResetPendingForTest(uint32_t did);
    KeyrollMap& GetKeyrollMap() { return m_map; }
    uint32_t GetResendCount() const { return m_resend_count; }
    void SetPeerRxSessionIdForTest(uint32_t id) { m_peer_rx_session_id = id; }

  private:
    bool Enabled() const { return m_params.GetInt(kEncEnabled) != 0; }
    bool LinkEnc() const { return IsLinkEncMode(GetMode()); }
    bool TransecOrFastpath() const { return IsTransecMode(GetMode()) || IsFastpathMode(GetMode()); }
    int Did() const { return static_cast<int>(GetMyDid()); }
    KeyrollMgr* Krm(int t) const { return m_map.Krm(t); }
    KeyRoll* TransportKeyRoll(int t) const { return m_map.CurrentKeyRoll(t); }
    string ModeText() const;
    // The peer certificate while it is to be loaded, the host key while it
    // differs from the copy last loaded.
    const Certificate* PeerToLoad() const { return m_reload ? &m_peer_cert : nullptr; }
    KeyRecord* HostKeyToLoad();
    bool ApplyTransport(KeyrollMgr* krm, int t, const KeyRollCommandMssg& command);
    void RefuseKeyroll();
    static bool HasActiveKey(const KeyRoll* roll) { return roll && roll->m_activeIndex >= 0; }
    void ForgetPeerCertificate();
    bool PeerCertificateChecksOut(const Certificate& cert);
    static uint32_t WallSeconds();
    void ClearAllCache() { m_map.ClearAll(); }
    void MarkDelivered() { m_map.MarkDelivered(m_peer_acked, m_tx_session_id); }
    void ClearStoredKey();
    void Log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    void OnSendTimerExpire(unsigned int tick, void* user);
    void OnRetxTimerExpire(unsigned int tick, void* user);
    void OnRxidTimerExpire(unsigned int tick, void* user);
    void OnKeyRotateTimerExpire(unsigned int tick, void* user);
    void OnKeyrollDelayTimerExpire(unsigned int tick, void* user);
    void OnTransecMonitorTimerExpire(unsigned int tick, void* user);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    MemberSet m_trace;

    // Sessions.
    uint32_t m_tx_session_id = 0;
    uint32_t m_rx_session_id = 0;
    uint32_t m_peer_tx_session_id = 0;
    uint32_t m_peer_rx_session_id = 0;
    int m_tx_state = kDown;
    int m_rx_state = kDown;
    int m_peer_tx_state = kDown;
    int m_peer_rx_state = kDown;
    bool m_peer_knows_tx_session = false;
    uint32_t m_resend_count = 0;
    bool m_keys_valid = false;
    int m_channel_state = kChannelClosed;
    int m_transec_state = kTransecUndef;
    TransportSet m_needed;
    TransportSet m_peer_acked;
    TransportSet m_received;
    uint16_t m_hdlc = 0;

    // Certificates and keys.
    HostCert* m_host = nullptr;
    uint32_t m_host_cert_ident = 0;
    Certificate m_peer_cert;
    uint32_t m_peer_cert_ident = 0;
    bool m_have_peer_cert = false;
    bool m_peer_has_my_cert = false;
    uint32_t m_peer_announced_ident = 0;
    CertChecker* m_checker = nullptr;
    KeyRecord m_stored_key;
    bool m_reload = true;

    std::unique_ptr<RsaIf> m_rsa[2];
    std::unique_ptr<ECDH> m_ecdh;
    std::unique_ptr<VeskoOsslAes> m_aes;
    KeyrollMap m_map;

    Pending m_pending;
    Morvane::string m_message;
    Dlist<uint32_t> m_csp_reset_pending;
    TransecStateListener* m_listener = nullptr;
    Morvane::string m_send_reason;
    uint32_t m_last_recheck_ms = 0;
    uint32_t m_last_transec_monitor = 0;
    uint32_t m_last_cert_report = 0;

    Timer::CallbackTimer m_send_timer;
    Timer::CallbackTimer m_retx_timer;
    Timer::CallbackTimer m_rxid_timer;
    Timer::CallbackTimer m_keyrotate_timer;
    Timer::CallbackTimer m_keyroll_delay_timer;
    Timer::CallbackTimer m_transec_monitor_timer;
};

}  // namespace Morvane
