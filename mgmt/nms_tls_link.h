// The NMS management link: Morvane::TalvorNmsTlsStreamServer, the TLS server
// the NMS connects to, and Morvane::TalvorNmsTlsStreamClient, one accepted
// link.
//
// A link never blocks the loop: the handshake, reads and writes are retried
// whenever OpenSSL asks to read or write, bytes OpenSSL already holds are
// drained after each read (select cannot see them), and an unfinished write
// is retried with the same bytes. Writes go out with MSG_NOSIGNAL, so a
// vanished peer raises no SIGPIPE.
//
// Frames: a 4-byte big-endian length, then that many payload bytes. The length
// is the peer's word: one below 4 (no room for a header) or above
// NmsTexts::kMaxFrame closes the link, so no peer makes the modem allocate
// what it announces.
//
// Login: after the handshake the link sends PasswordChallengeReqMsg(0); the
// first frame must be the answer (type 14), checked against the user names and
// hashes of access levels 4 and then 2, and answered with SecureStatusMsg.
// Until an answer is accepted the link acts on nothing else; a refused answer
// is answered false and the link closes once that verdict is written; a link
// that stays silent for NmsTexts::kLoginTimeoutMs is closed.
//
// Ownership: the server owns its links. Close takes a link off the loop at
// once; the server deletes it from a zero-delay timer, never from inside the
// link's own call stack.
//
// Everything runs on the event-loop thread.
#pragma once

#include <openssl/ssl.h>
#include <sys/time.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/loop/event_loop.h"
#include "foundation/loop/time_keeper.h"
#include "messages/events/events_messages.h"
#include "messages/xdr/message.h"
#include "messages/xdr/message_handler.h"
#include "mgmt/nms_report.h"
#include "mgmt/nms_stack_config.h"
#include "mgmt/systray_status.h"
#include "mgmt/tls_context.h"

class Options;

namespace Morvane {
class PackageDownloadService;
class TalvorNmsTlsStreamServer;

// The per-link registry of message handlers by type.
class XdrMsgHandler_base {
  public:
    using Handler = std::function<void(const uint8_t* data, uint32_t length)>;

    // False when the type already has a handler: the first one stays.
    bool Register(int32_t type, Handler handler);
    // False when the type has none.
    bool Dispatch(int32_t type, const uint8_t* data, uint32_t length) const;
    bool Has(int32_t type) const { return m_handlers.count(type) != 0; }

  private:
    std::map<int32_t, Handler> m_handlers;
};

// The password check the login uses (CheckPasswordHash; tests may stand in).
using NmsPasswordCheck = bool (*)(const char* password, const char* stored);
void SetNmsPasswordCheck(NmsPasswordCheck check);

class TalvorNmsTlsStreamClient : public FileDescriptorHandler, public XdrMsgHandler_base {
  public:
    enum class Phase { kHandshake, kChallenged, kAccepted, kRefused, kClosed };

    // Takes the accepted descriptor and the session; registers the handlers.
    TalvorNmsTlsStreamClient(TalvorNmsTlsStreamServer* server, uint32_t id, int fd, SSL* ssl,
                             const timeval& now);
    ~TalvorNmsTlsStreamClient() override;

    void read() override;
    void write() override;

    // Encodes the message behind its length and queues it; false (and the
    // link closes) when it cannot be encoded or the queue is full; false at
    // once on a closed link.
    bool CbSendData(const Message& message);
    // Queues bytes already framed.
    bool SendFramed(const uint8_t* data, uint32_t length);
    // Leaves the loop and closes; the server deletes the object later.
    void CloseLink();
    // Feeds decrypted stream bytes to the frame reader (the fuzz target's and
    // the I/O path's entry).
    void Receive(const uint8_t* data, uint32_t length);
    // Sends the challenge: the link now waits for its answer.
    bool BeginLogin();
    // Starts the clock of the handshake and the challenge answer.
    void StartLoginClock();
    // The login timer's end: closes a link still waiting for its answer.
    void LoginTimeout();

    uint32_t Id() const { return m_id; }
    Phase GetPhase() const { return m_phase; }
    bool IsOpen() const { return m_phase != Phase::kClosed; }
    uint32_t Frames() const { return m_frames; }
    const std::string& PeerText() const { return m_peer; }
    uint16_t PeerPort() const { return m_peer_port; }
    uint32_t PeerAddress() const { return m_peer_addr; }
    const timeval& Started() const { return m_started; }
    size_t QueuedBytes() const;

  private:
    class LoginTimer : public BaseTimer {
      public:
        explicit LoginTimer(TalvorNmsTlsStreamClient* link, TimeKeeper* keeper)
            : BaseTimer("nms login", keeper), m_link(link) {}
        void Expire(const timeval&) override { m_link->LoginTimeout(); }
        TalvorNmsTlsStreamClient* m_link;
    };

    void Pump();
    bool Handshake();
    bool Flush();
    bool ReadSome();
    void UpdateMask();
    void OnFrame(const uint8_t* data, uint32_t length);
    void OnAnswer(const uint8_t* data, uint32_t length);
    void RegisterHandlers();
    bool SendNotificationStatus();

    // The requests that act on the stack or the hardware (nms_handlers.cpp).
    using Process = void (TalvorNmsTlsStreamClient::*)(const uint8_t* data, uint32_t length);
    void RegisterProcess(int32_t type, Process process);
    void RegisterRequestHandlers();
    NmsStackConfig* StackConfig() const;
    void ProcessModemEnableTxMsg(const uint8_t* data, uint32_t length);
    void ProcessModemDisableTxMsg(const uint8_t* data, uint32_t length);
    void ProcessModemEnableRxMsg(const uint8_t* data, uint32_t length);
    void ProcessModemDisableRxMsg(const uint8_t* data, uint32_t length);
    void ProcessModemResetMsg(const uint8_t* data, uint32_t length);
    void ProcessOptionsUploadReqMsg(const uint8_t* data, uint32_t length);
    void ProcessDownloadPackageMsg(const uint8_t* data, uint32_t length);
    void ProcessResetEthernetStatsReqMsg(const uint8_t* data, uint32_t length);
    void ProcessOfflineReqMsg(const uint8_t* data, uint32_t length);
    void ProcessGeoLocationMsg(const uint8_t* data, uint32_t length);
    void ProcessNmsNRDMeshDebugRequestMsg(const uint8_t* data, uint32_t length);
    void ProcessVariableResetRequestMsg(const uint8_t* data, uint32_t length);
    void ProcessRoleChangeReqMsg(const uint8_t* data, uint32_t length);
    void ProcessTalvorVersionsRequest(const uint8_t* data, uint32_t length);
    void ProcessPointingMsg(const uint8_t* data, uint32_t length);
    void ProcessContinuousWaveMsg(const uint8_t* data, uint32_t length);
    void ProcessModulateCarrierMsg(const uint8_t* data, uint32_t length);
    void ProcessOduPowerRequestMsg(const uint8_t* data, uint32_t length);
    void ProcessOdu10MRequestMsg(const uint8_t* data, uint32_t length);
    void ProcessTxPowerMsg(const uint8_t* data, uint32_t length);
    void ProcessTxFrequencyMsg(const uint8_t* data, uint32_t length);
    void ProcessTxSymbolRateMsg(const uint8_t* data, uint32_t length);
    void ProcessCCDPMsg(const uint8_t* data, uint32_t length);

    TalvorNmsTlsStreamServer* m_server;
    uint32_t m_id;
    SSL* m_ssl;
    Phase m_phase = Phase::kHandshake;
    bool m_want_write = false;             // OpenSSL's last call asked to write
    bool m_close_when_sent = false;        // the refusal is queued: close once written
    std::list<std::vector<uint8_t>> m_tx;  // whole frames, oldest first
    size_t m_tx_bytes = 0;
    std::vector<uint8_t> m_rx;  // bytes of the frame being read
    uint32_t m_frames = 0;      // frames received
    std::string m_peer;
    uint32_t m_peer_addr = 0;
    uint16_t m_peer_port = 0;
    timeval m_started;
    LoginTimer m_login_timer;
};

class TalvorNmsTlsStreamServer : public FileDescriptorHandler, public MnC_Handler_API {
  public:
    // listen: the address to listen on ("0.0.0.0" on the board, "127.0.0.1"
    // in tests); port 0 lets the kernel pick. A null loop means the global
    // loop.
    TalvorNmsTlsStreamServer(uint16_t port, NmsStackConfig* stack, TlsContext* tls,
                             const char* listen = "0.0.0.0", EventLoop* loop = nullptr);
    ~TalvorNmsTlsStreamServer() override;

    // Listens and starts the keep-alive timer (ENV_TCP_KEEPALIVE_TIMEOUT_MS,
    // default NmsTexts::kDefaultKeepAliveMs); false with a trace on failure.
    bool Init(const Options* options);
    void read() override;
    void write() override {}

    bool RegisterHandler(uint32_t type, uint32_t subType,
                         const MncCallbackHandle& callback) override;
    MncHandlerEntry* FindHandler(uint32_t type, uint32_t subType) override;
    // The request kinds registered for the type, in registration order.
    std::vector<uint32_t> SubTypesOf(uint32_t type) const;

    // Encodes the message and queues it on the link; false when that link is
    // gone, has not logged in, or the message cannot be sent.
    bool Send(const Message& message, uint32_t connection_id);
    // Links still open.
    uint32_t ClientCount() const;
    uint16_t Port() const { return m_port; }
    uint32_t KeepAlivePeriodMs() const { return m_keepalive_ms; }
    TalvorNmsTlsStreamClient* FindClient(uint32_t connection_id) const;
    // Owns the sender from now on; null removes it.
    void SetSystraySender(std::unique_ptr<SystrayStatusApi> sender);
    SystrayStatusApi* SystraySender() const { return m_systray.get(); }
    // The event report sender notification 30 fills (the process-wide one
    // unless a test puts another in its place).
    void SetEventReport(NmsReport* report) { m_event_report = report ? report : &GetNmsReport(); }
    NmsReport* EventReport() const { return m_event_report; }
    // NMS NRD_server_ip as read by Init (host order).
    uint32_t NmsServerAddress() const { return m_nms_server; }
    // Notification 30 or 74 of a peer, on or off; false for any other number.
    bool Subscribe(uint32_t peer, int32_t notification, bool enable);
    // The main option file a downloaded option text replaces (a board path).
    void SetOptionFilePath(const char* path) { m_option_path = path ? path : ""; }
    const char* OptionFilePath() const { return m_option_path.c_str(); }
    NmsStackConfig* Stack() const { return m_stack; }
    // The service that collects downloaded package segments (not owned);
    // null until its owner sets it.
    void SetDownloadService(PackageDownloadService* service) { m_download = service; }
    PackageDownloadService* DownloadService() const { return m_download; }
    TlsContext* Tls() const { return m_tls; }
    // The system-tray sender gets the same stack.
    void SetStack(NmsStackConfig* stack) {
        m_stack = stack;
        if (m_systray) m_systray->SetStack(stack);
    }
    MncHandlerList& Handlers() { return m_handlers; }

    // Sends the prebuilt keep-alive to every logged-in link.
    void SendKeepAlive();
    // A link from peer closed: the peer's subscriptions end with its last
    // link; the closed links are deleted from a zero-delay timer.
    void LinkClosed(uint32_t peer);
    void Reap();

    // Console "systray": the sender's listing, or "none".
    static int SystrayCommand(void* context, Writable* session, int argc, const char* const argv[]);
    // Console "tls_mnc": the links and the keep-alive period.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);
    bool RegisterCommand();

  private:
    class ServerTimer : public BaseTimer {
      public:
        ServerTimer(const char* name, TalvorNmsTlsStreamServer* server, TimeKeeper* keeper,
                    void (TalvorNmsTlsStreamServer::*fire)())
            : BaseTimer(name, keeper), m_server(server), m_fire(fire) {}
        void Expire(const timeval&) override { (m_server->*m_fire)(); }
        TalvorNmsTlsStreamServer* m_server;
        void (TalvorNmsTlsStreamServer::*m_fire)();
    };
    void KeepAliveFired();

    uint16_t m_port;
    NmsStackConfig* m_stack;
    PackageDownloadService* m_download = nullptr;
    TlsContext* m_tls;
    std::string m_listen;
    uint32_t m_next_id = 1;
    uint32_t m_keepalive_ms;
    std::vector<uint8_t> m_keepalive;  // the keep-alive frame, built once
    std::list<std::unique_ptr<TalvorNmsTlsStreamClient>> m_clients;
    MncHandlerList m_handlers;
    std::vector<std::pair<uint32_t, uint32_t>> m_registered;  // (type, kind), in order
    std::unique_ptr<SystrayStatusApi> m_systray;
    NmsReport* m_event_report;
    uint32_t m_nms_server = 0xFFFFFFFFu;
    std::string m_option_path;
    ServerTimer m_keepalive_timer;
    ServerTimer m_reaper;
};

// Schedules timer on its keeper after ms milliseconds of the wall clock.
bool ScheduleAfterMs(BaseTimer* timer, uint32_t ms);

}  // namespace Morvane
