/*
 * Serves the NMS over TLS on the event loop: it accepts sockets, takes each through a handshake
 * and a password challenge, then cuts the byte stream into frames and runs a handler by message
 * type. The server's read() makes a link, and from then on the link's Pump() drives it through
 * Handshake, Flush and ReadSome, with Receive, OnFrame and Dispatch behind the last. Answers are
 * encoded by CbSendData, queued by SendFramed and written by a later Pump. Handlers run only in
 * the accepted phase. A closed link stays in the server's list until a timer removes it, because
 * CloseLink is often called from inside the link's own methods.
 */
#include "mgmt/nms_tls_link.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "crypto/crypto_error_scope.h"
#include "crypto/password_hash.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/file_options.h"
#include "foundation/options/options.h"
#include "foundation/options/version.h"
#include "messages/events/events_messages.h"
#include "messages/info_request/info_request_messages.h"
#include "messages/modem_control/modem_control_messages.h"
#include "messages/options/options_messages.h"
#include "messages/session/session_messages.h"
#include "messages/xdr/xdr.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/nms_texts.h"

namespace Morvane {

namespace {

// Never null, since SetNmsPasswordCheck puts the default back for null.
NmsPasswordCheck g_password_check = &CheckPasswordHash;

constexpr int32_t kKeepAliveType = TCPConnectionKeepAliveMsg::kType;
constexpr int32_t kAnswerType = PasswordChallengeRspMsg::kType;

// A socket BIO whose writes never raise SIGPIPE.
int BioWrite(BIO* bio, const char* data, int len) {
    BIO_clear_retry_flags(bio);
    // The descriptor itself is kept in the BIO's data pointer as a number; it points to nothing.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    ssize_t n = send(fd, data, size_t(len), MSG_NOSIGNAL);
    // The retry flag is what makes SSL_get_error answer "want write". Without it a full socket
    // buffer would look like a fatal error and the link would be closed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int len) {
    BIO_clear_retry_flags(bio);
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    ssize_t n = recv(fd, data, size_t(len), 0);
    // An end of stream returns 0 without the retry flag, so it is not mistaken for "no data yet".
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

// OpenSSL flushes the BIO during the handshake and takes 0 as a failure; nothing is buffered here,
// so success is the true answer. No close request is handled, so freeing the BIO leaves the
// descriptor open for the link to close.
long BioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* NoSignalMethod() {
    // Built at first use and kept for the whole process, so all links share one table and one type
    // index.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "nms socket");
        BIO_meth_set_write(m, &BioWrite);
        BIO_meth_set_read(m, &BioRead);
        BIO_meth_set_ctrl(m, &BioCtrl);
        BIO_meth_set_create(m, &BioCreate);
        return m;
    }();
    return method;
}

timeval Now() {
    timeval now;
    gettimeofday(&now, nullptr);
    return now;
}

// Produces the whole frame with its length word in front, so the message type sits at offset 4,
// where SendFramed looks for it.
bool Encode(const Message& message, std::vector<uint8_t>* out) {
    SmartXDRBuffer buffer(128, NmsTexts::kMaxFrame);
    if (!const_cast<Message&>(message).EncodeWithLength(&buffer, true)) return false;
    out->resize(buffer.Size());
    return buffer.Read(out->data(), 0, buffer.Size());
}

// Accepts a whole decimal number from 1 to 4294967295 and falls back to 30000 for the rest. "5000"
// gives 5000; "5000ms" stops at the m and gives the default; "-1" wraps to a huge value and is
// refused by the upper bound. Zero is refused because the timer would then be due again at once,
// without end.
uint32_t KeepAliveFromEnvironment() {
    const char* text = getenv(NmsTexts::kKeepAliveEnv);
    if (text == nullptr || *text == '\0') return NmsTexts::kDefaultKeepAliveMs;
    char* end = nullptr;
    // strtoull, so that an overlong value is refused on a 32-bit CPU too.
    errno = 0;
    const unsigned long long value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > 0xFFFFFFFFull)
        return NmsTexts::kDefaultKeepAliveMs;
    return static_cast<uint32_t>(value);
}

const char* PhaseText(TalvorNmsTlsStreamClient::Phase phase) {
    switch (phase) {
        case TalvorNmsTlsStreamClient::Phase::kHandshake:
            return "handshake";
        case TalvorNmsTlsStreamClient::Phase::kChallenged:
            return "challenged";
        case TalvorNmsTlsStreamClient::Phase::kAccepted:
            return "accepted";
        case TalvorNmsTlsStreamClient::Phase::kRefused:
            return "refused";
        case TalvorNmsTlsStreamClient::Phase::kClosed:
            break;
    }
    return "closed";
}

}  // namespace

void SetNmsPasswordCheck(NmsPasswordCheck check) {
    g_password_check = check ? check : &CheckPasswordHash;
}

// Turns a delay into a wall-clock expiry, carrying full seconds out of the microseconds. At 10 s
// and 900000 us a delay of 1250 ms gives 1150000 us, which becomes 12 s and 150000 us. False when
// the timer has no keeper.
bool ScheduleAfterMs(BaseTimer* timer, uint32_t ms) {
    TimeKeeper* keeper = timer->Keeper();
    if (keeper == nullptr) return false;
    // Taken out before its expiry changes, so the keeper never holds a timer whose time moved
    // under it; this also makes the call a restart.
    if (timer->m_scheduled) keeper->RemoveTimer(timer);
    timeval now = Now();
    int64_t usec = int64_t(now.tv_usec) + int64_t(ms % 1000) * 1000;
    timer->m_expiry_sec = int32_t(now.tv_sec + ms / 1000 + usec / 1000000);
    timer->m_expiry_usec = int32_t(usec % 1000000);
    return keeper->AddTimer(timer);
}

// The first handler of a type stays: a second registration returns false and changes nothing. An
// empty handler is refused because Dispatch calls what it finds without a check.
bool XdrMsgHandler_base::Register(int32_t type, Handler handler) {
    if (!handler) return false;
    return m_handlers.emplace(type, std::move(handler)).second;
}

// True says that a handler ran, not that the message decoded; the handlers see to that themselves.
bool XdrMsgHandler_base::Dispatch(int32_t type, const uint8_t* data, uint32_t length) const {
    auto at = m_handlers.find(type);
    if (at == m_handlers.end()) return false;
    at->second(data, length);
    return true;
}

// ---- link ----

TalvorNmsTlsStreamClient::TalvorNmsTlsStreamClient(TalvorNmsTlsStreamServer* server, uint32_t id,
                                                   int fd, SSL* ssl, const timeval& now)
    : FileDescriptorHandler("nms tls link", fd, server ? server->Loop() : nullptr, kEventRead),
      m_server(server),
      m_id(id),
      m_ssl(ssl),
      m_started(now),
      m_login_timer(this, server ? server->Loop() : nullptr) {
    if (m_ssl && fd >= 0) {
        BIO* bio = BIO_new(NoSignalMethod());
        BIO_set_data(bio, reinterpret_cast<void*>(intptr_t(fd)));
        // The session takes over the BIO, used here for both directions, and frees it in SSL_free.
        SSL_set_bio(m_ssl, bio, bio);
        SSL_set_accept_state(m_ssl);
    }
    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    if (fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
        peer.sin_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
        m_peer = text;
        // Host order, the same as the server's NMS address and the peers of the report sender, so
        // they can be compared directly.
        m_peer_addr = ntohl(peer.sin_addr.s_addr);
        m_peer_port = ntohs(peer.sin_port);
    }
    RegisterHandlers();
}

TalvorNmsTlsStreamClient::~TalvorNmsTlsStreamClient() {
    // The keeper holds a pointer to this member, so a timer still scheduled must leave it before
    // the link is gone.
    if (m_login_timer.m_scheduled && m_login_timer.Keeper())
        m_login_timer.Keeper()->RemoveTimer(&m_login_timer);
    SSL_free(m_ssl);
}

void TalvorNmsTlsStreamClient::RegisterHandlers() {
    // Registering an empty action marks the type as known; without it OnFrame would trace a
    // missing handler.
    auto nothing = [](const uint8_t*, uint32_t) {};
    Register(ModemParamsMsg::kType, nothing);
    Register(LineCardMerrinConfigMsg::kType, nothing);
    // Not even decoded: the debug destination is not the NMS link's to change.
    Register(DebugDestRequestMsg::kType, nothing);
    Register(ModemStatusReqMsg::kType, [this](const uint8_t*, uint32_t) {
        // No stack yet to read the parameters from: every field reads 0.
        ModemParamsMsg answer;
        answer.m_rxFreq = 0;
        answer.m_rxBitRate = 0;
        answer.m_rxMode = 0;
        answer.m_rxModType = 0;
        answer.m_txFreq = 0;
        answer.m_txPower = 0;
        answer.m_txBitRate = 0;
        answer.m_txMode = 0;
        answer.m_txModType = 0;
        CbSendData(answer);
    });
    Register(NotificationsQryMsg::kType,
             [this](const uint8_t*, uint32_t) { SendNotificationStatus(); });
    Register(NotificationMgmtMsg::kType, [this](const uint8_t* data, uint32_t length) {
        NotificationMgmtMsg request(data, length);
        if (!request.IsDecoded()) {
            TraceLevelPrintf(4, NmsTexts::kBadDecode, m_id, int(NotificationMgmtMsg::kType));
            return;
        }
        // The configured NMS server hears events by its own arrangement.
        if (m_server == nullptr || m_peer_addr == m_server->NmsServerAddress()) return;
        // Subscriptions belong to the peer's address, not to this link, so two links from one
        // address share them.
        m_server->Subscribe(m_peer_addr, request.GetNotification(), request.GetEnable());
        SendNotificationStatus();
    });
    Register(NmsInfoRequestDataMsg::kType, [this](const uint8_t* data, uint32_t length) {
        NmsInfoRequestDataMsg request(data, length);
        if (!request.IsDecoded()) {
            TraceLevelPrintf(4, NmsTexts::kBadDecode, m_id, int(NmsInfoRequestDataMsg::kType));
            return;
        }
        MNCCallbackParams params;
        params.m_received = &request;
        const uint32_t id = uint32_t(request.GetRequestId());
        // Owns the handler's reply until the answer has been encoded, and frees it even when it is
        // of the wrong type.
        std::unique_ptr<Message> reply;
        if (m_server && m_server->Handlers().Dispatch(NmsInfoRequestDataMsg::kType, id, &params))
            reply.reset(params.m_reply);
        // A missing reply or one of another type is replaced by an empty answer, so a request that
        // decodes is still answered. The request's own id and values are copied in last, whatever
        // the handler had set.
        auto* answer = dynamic_cast<NmsInfoRequestRspMsg*>(reply.get());
        NmsInfoRequestRspMsg none(1, nullptr);
        if (answer == nullptr) answer = &none;
        answer->SetFlag(false);
        answer->SetRequestId(request.GetRequestId());
        answer->SetSecondValue(request.GetSecondValue());
        answer->SetThirdValue(request.GetThirdValue());
        CbSendData(*answer);
    });
    Register(NmsInfoRequestQueryMsg::kType, [this](const uint8_t*, uint32_t) {
        NmsInfoRequestQueryRspMsg answer;
        if (m_server)
            for (uint32_t id : m_server->SubTypesOf(NmsInfoRequestDataMsg::kType))
                answer.AddId(int32_t(id));
        CbSendData(answer);
    });
    Register(ServiceActionRequest::kType, [this](const uint8_t* data, uint32_t length) {
        ServiceActionRequest request(data, length);
        if (!request.IsDecoded()) {
            TraceLevelPrintf(4, NmsTexts::kBadDecode, m_id, int(ServiceActionRequest::kType));
            return;
        }
        TracePrintf("TalvorNmsTlsStreamClient::ProcessServiceActionRequest\n");
        string error;
        ServiceActionResponse answer;
        // This has to come before SetMessage: the call fills the error text that is sent next.
        answer.SetSuccess(ControlSystemService(request.GetService(), request.GetAction(), error));
        answer.SetMessage(error);
        CbSendData(answer);
    });
    Register(OptionsDataMsg::kType, [this](const uint8_t* data, uint32_t length) {
        OptionsDataMsg download(data, length);
        if (!download.IsDecoded() || download.GetText() == nullptr) {
            TraceLevelPrintf(4, NmsTexts::kBadDecode, m_id, int(OptionsDataMsg::kType));
            return;
        }
        FileOptions options;
        // Parsed before anything is saved, so a broken download leaves the option file as it was.
        // Such a download is traced and gets no answer.
        if (!options.Parse(download.GetText(), false)) {
            TraceLevelPrintf(0, NmsTexts::kOptionsParseFailed, m_id, options.GetError());
            return;
        }
        const char* path = m_server ? m_server->OptionFilePath() : NmsTexts::kDefaultOptionFile;
        const bool written = options.Save(SysPath(path).c_str());
        if (written)
            ReportEvent(0, 11, NmsTexts::kOptionsWritten, path);
        else
            ReportEvent(0, 11, NmsTexts::kOptionsNotWritten, path, options.GetError());
        // The answer carries 3 when the file was written and 4 when it was not.
        CbSendData(OptionsDownloadRspMsg(written ? 3 : 4));
    });
    Register(ApplicationVersionRequest::kType, [this](const uint8_t*, uint32_t) {
        TracePrintf("TLSMncServer -- Receive ApplicationVersionRequest\n");
        ApplicationVersionResponse answer;
        answer.SetBuildLabel(GetBuildLabel());
        answer.SetBuildType(GetBuildType());
        answer.SetBuildInformation(GetBuildBanner());
        string version;
        GetSoftwareVersion(version);
        answer.SetSoftwareVersion(version);
        CbSendData(answer);
    });
    // Comes last, and since the first registration of a type stays, the handlers above cannot be
    // replaced from there.
    RegisterRequestHandlers();
}

bool TalvorNmsTlsStreamClient::BeginLogin() {
    // Set before the send: if that fails, CloseLink has already set the closed phase, which must
    // not be overwritten.
    m_phase = Phase::kChallenged;
    return CbSendData(PasswordChallengeReqMsg(0));
}

void TalvorNmsTlsStreamClient::StartLoginClock() {
    // One period of 30000 ms covers both the handshake and the challenge; BeginLogin does not
    // start it again.
    ScheduleAfterMs(&m_login_timer, NmsTexts::kLoginTimeoutMs);
}

bool TalvorNmsTlsStreamClient::SendNotificationStatus() {
    NotificationsStatusRsp status;
    status.AddNotification(NotificationMgmtMsg::kEventReports, true);
    SystrayStatusApi* systray = m_server ? m_server->SystraySender() : nullptr;
    status.AddNotification(NotificationMgmtMsg::kSystemTray,
                           systray != nullptr && systray->HasNmsClient(m_peer_addr));
    return CbSendData(status);
}

size_t TalvorNmsTlsStreamClient::QueuedBytes() const { return m_tx_bytes; }

// Both events take the same way, because TLS may need to write in order to read and the other way
// round.
void TalvorNmsTlsStreamClient::read() { Pump(); }
void TalvorNmsTlsStreamClient::write() { Pump(); }

// Advances the link as far as the socket allows. A false result from a step means that the link
// was closed or could not go on, so Pump returns without touching it further.
void TalvorNmsTlsStreamClient::Pump() {
    if (!IsOpen()) return;
    if (m_phase == Phase::kHandshake && !Handshake()) return;
    // Still in this phase after a true result means OpenSSL waits for the socket. A handshake that
    // has just finished falls through instead, so the queued challenge goes out in this same pass.
    if (m_phase == Phase::kHandshake) {
        UpdateMask();
        return;
    }
    // Older output goes first; the second Flush sends what the handlers queued while reading,
    // without waiting for another event.
    if (!Flush()) return;
    if (!ReadSome()) return;
    if (!Flush()) return;
    UpdateMask();
}

bool TalvorNmsTlsStreamClient::Handshake() {
    // SSL_get_error reads the queue as well: it must hold this call's errors only.
    const CryptoErrorScope errors;
    int r = SSL_accept(m_ssl);
    if (r == 1) {
        std::string texts;
        // The certificate is checked before the challenge is sent, so a refused peer never reaches
        // the login.
        if (m_server && m_server->Tls() && !m_server->Tls()->CheckPeer(m_ssl, &texts)) {
            TraceLevelPrintf(4, NmsTexts::kPeerRefused, m_id, texts.c_str());
            CloseLink();
            return false;
        }
        // Clears a wait for writing that an earlier, unfinished SSL_accept may have left.
        m_want_write = false;
        return BeginLogin();
    }
    const int error = SSL_get_error(m_ssl, r);
    if (error == SSL_ERROR_WANT_READ) {
        m_want_write = false;
        return true;
    }
    if (error == SSL_ERROR_WANT_WRITE) {
        m_want_write = true;
        return true;
    }
    TraceLevelPrintf(4, NmsTexts::kHandshakeFailed, m_id, TlsErrorText().c_str());
    CloseLink();
    return false;
}

bool TalvorNmsTlsStreamClient::Flush() {
    while (!m_tx.empty()) {
        // The front frame stays in place until it is written. Frames queued meanwhile are added
        // behind it and do not move its bytes, which a repeated SSL_write depends on.
        std::vector<uint8_t>& front = m_tx.front();
        const CryptoErrorScope errors;
        int n = SSL_write(m_ssl, front.data(), int(front.size()));
        // A positive result is taken as the whole frame written. That holds while partial writes
        // are not enabled on the session; with them the rest of the frame would be lost here.
        if (n > 0) {
            m_tx_bytes -= front.size();
            m_tx.pop_front();
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
            // Retried later with the same bytes, as OpenSSL requires.
            m_want_write = error == SSL_ERROR_WANT_WRITE;
            return true;
        }
        TraceLevelPrintf(4, NmsTexts::kIoFailed, m_id, TlsErrorText().c_str());
        CloseLink();
        return false;
    }
    m_want_write = false;
    // Reached only with an empty queue, so the refusal is written before the link closes.
    if (m_close_when_sent) {
        CloseLink();
        return false;
    }
    return true;
}

bool TalvorNmsTlsStreamClient::ReadSome() {
    uint8_t chunk[16384];
    // Bytes that OpenSSL has already decrypted cause no event on the socket, so reading goes on
    // while it holds some. The continue below jumps to that test at the end of the loop, not to
    // the top.
    do {
        const CryptoErrorScope errors;
        int n = SSL_read(m_ssl, chunk, int(sizeof(chunk)));
        if (n > 0) {
            Receive(chunk, uint32_t(n));
            // A frame in this chunk may have closed the link, and the session must then not be
            // read again.
            if (!IsOpen()) return false;
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_READ) return true;
        if (error == SSL_ERROR_WANT_WRITE) {
            m_want_write = true;
            return true;
        }
        // A zero return is the peer's orderly goodbye and is not traced. An empty error text means
        // that OpenSSL had nothing to say, as when the connection just broke.
        if (error != SSL_ERROR_ZERO_RETURN) {
            std::string why = TlsErrorText();
            TraceLevelPrintf(4, NmsTexts::kIoFailed, m_id,
                             why.empty() ? NmsTexts::kPeerGone : why.c_str());
        }
        CloseLink();
        return false;
    } while (SSL_pending(m_ssl) > 0);
    return true;
}

void TalvorNmsTlsStreamClient::UpdateMask() {
    if (!IsOpen()) return;
    // Writing is asked for only while something waits. An idle socket is nearly always writable
    // and would wake the loop on each pass.
    SetEvents(uint8_t(kEventRead | ((m_want_write || !m_tx.empty()) ? kEventWrite : 0)));
}

// Collects bytes however the stream is sliced and hands on each complete frame; a part of a frame
// stays in m_rx for the next call.
void TalvorNmsTlsStreamClient::Receive(const uint8_t* data, uint32_t length) {
    if (!IsOpen() || m_phase == Phase::kRefused) return;
    m_rx.insert(m_rx.end(), data, data + length);
    size_t at = 0;
    // Open and phase are tested again on each turn and before the size. CloseLink inside OnFrame
    // empties m_rx, and size minus at would then wrap to a huge number.
    while (IsOpen() && m_phase != Phase::kRefused && m_rx.size() - at >= 4) {
        const uint8_t* head = m_rx.data() + at;
        // The length word is big-endian and does not count itself: 0, 0, 0, 8 announces 8 bytes,
        // so the frame takes 12 bytes of the buffer.
        const uint32_t len =
            uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        // Four bytes are the least that hold a message type. The upper bound limits how much m_rx
        // may gather for one frame.
        if (len < 4 || len > NmsTexts::kMaxFrame) {
            TraceLevelPrintf(4, NmsTexts::kBadLength, m_id, len);
            CloseLink();
            break;
        }
        // The body is not complete yet; at still points to its length word, so the frame is looked
        // at afresh with more data.
        if (m_rx.size() - at - 4 < len) break;
        ++m_frames;
        OnFrame(head + 4, len);
        at += 4 + size_t(len);
    }
    if (!IsOpen() || m_phase == Phase::kRefused) {
        m_rx.clear();
        return;
    }
    // Removed once after the loop, not per frame, so that many small frames do not move the rest
    // of the buffer each time.
    m_rx.erase(m_rx.begin(), m_rx.begin() + long(at));
}

void TalvorNmsTlsStreamClient::OnFrame(const uint8_t* data, uint32_t length) {
    const int32_t type = Message::PeekType(data, length);
    if (m_phase == Phase::kChallenged) {
        // Before the login a single message type is let through; the first frame of another type
        // ends the link, even a keep-alive.
        if (type != kAnswerType) {
            TraceLevelPrintf(4,
                             "SecureTcpClientHandler::ProcessData()-- expected message type %d, "
                             "not %d. Closing socket\n",
                             kAnswerType, type);
            CloseLink();
            return;
        }
        OnAnswer(data, length);
        return;
    }
    if (m_phase != Phase::kAccepted) return;
    if (type == kKeepAliveType) {
        TracePrintf("Ignore TCPConnectionKeepAliveMsg\n");
        return;
    }
    // The login is decided once; a later answer is neither checked nor able to change the phase.
    if (type == kAnswerType) {
        TraceLevelPrintf(4, NmsTexts::kSecondAnswer, m_id);
        return;
    }
    if (!Dispatch(type, data, length)) TraceLevelPrintf(4, NmsTexts::kUnknownType, m_id, type);
}

void TalvorNmsTlsStreamClient::OnAnswer(const uint8_t* data, uint32_t length) {
    if (m_login_timer.m_scheduled && m_login_timer.Keeper())
        m_login_timer.Keeper()->RemoveTimer(&m_login_timer);
    PasswordChallengeRspMsg answer(data, length);
    bool accepted = false;
    if (answer.IsDecoded()) {
        // The answer is tried as the admin and then as the user. A level without a name or stored
        // hash is passed over, so it can never match. Which level matched is not kept: both lead
        // to the same accepted phase.
        for (uint32_t level : {Console::kLevelAdmin, Console::kLevelUser}) {
            const char* name = ConsoleUserTable::NameOf(level);
            const char* stored = Console::StoredHashForLevel(level);
            if (name && stored && answer.Verify(name, stored, g_password_check)) {
                accepted = true;
                break;
            }
        }
    }
    if (accepted) {
        // As in BeginLogin, the phase comes before the send so that a failed send leaves the link
        // closed.
        m_phase = Phase::kAccepted;
        CbSendData(SecureStatusMsg(true));
        return;
    }
    TraceLevelPrintf(4, NmsTexts::kLoginRefused, m_id);
    // Here the order is reversed for two reasons: SendFramed refuses data once m_close_when_sent
    // is set, and after a failed send the phase is already closed. The refused phase makes Receive
    // drop further input while Flush sends the status and closes.
    if (CbSendData(SecureStatusMsg(false))) {
        m_phase = Phase::kRefused;
        m_close_when_sent = true;
    }
}

void TalvorNmsTlsStreamClient::LoginTimeout() {
    if (m_phase != Phase::kChallenged && m_phase != Phase::kHandshake) return;
    TraceLevelPrintf(4, NmsTexts::kLoginTimeout, m_id);
    CloseLink();
}

// True means queued, not sent. A message that cannot be encoded closes the link, so the caller
// must expect it to be closed after false.
bool TalvorNmsTlsStreamClient::CbSendData(const Message& message) {
    if (!IsOpen()) return false;
    std::vector<uint8_t> frame;
    if (!Encode(message, &frame)) {
        TraceLevelPrintf(4, NmsTexts::kSendFailed, m_id, int(message.GetType()));
        CloseLink();
        return false;
    }
    return SendFramed(frame.data(), uint32_t(frame.size()));
}

bool TalvorNmsTlsStreamClient::SendFramed(const uint8_t* data, uint32_t length) {
    if (!IsOpen() || m_close_when_sent) return false;
    // Data is a whole frame with its length word, so the type is read at offset 4. Going over the
    // limit closes the link instead of leaving out one frame of the stream.
    if (m_tx_bytes + length > NmsTexts::kMaxQueued) {
        TraceLevelPrintf(4, NmsTexts::kSendFailed, m_id, Message::PeekType(data + 4, length - 4));
        CloseLink();
        return false;
    }
    // The bytes are copied, so the caller's buffer may go or be used again, as the server does
    // with its keep-alive frame.
    m_tx.emplace_back(data, data + length);
    m_tx_bytes += length;
    // Written from the loop's next write event: a send from inside a read
    // never recurses into the frame reader.
    UpdateMask();
    return true;
}

void TalvorNmsTlsStreamClient::CloseLink() {
    if (!IsOpen()) return;
    // Set first, so that a nested call returns at once and LinkClosed no longer counts this link
    // as open.
    m_phase = Phase::kClosed;
    if (m_login_timer.m_scheduled && m_login_timer.Keeper())
        m_login_timer.Keeper()->RemoveTimer(&m_login_timer);
    m_tx.clear();
    m_tx_bytes = 0;
    m_rx.clear();
    if (m_ssl && m_fd >= 0) {
        const CryptoErrorScope errors;
        // Sends the closing notice and does not wait for the peer's; it needs the descriptor, so
        // it comes before Close.
        SSL_shutdown(m_ssl);
    }
    Close();
    // Last step, which does not delete the link: callers further up still use its members after
    // CloseLink returns.
    if (m_server) m_server->LinkClosed(m_peer_addr);
}

// ---- server ----

TalvorNmsTlsStreamServer::TalvorNmsTlsStreamServer(uint16_t port, NmsStackConfig* stack,
                                                   TlsContext* tls, const char* listen,
                                                   EventLoop* loop)
    : FileDescriptorHandler("nms tls server", -1, loop, kEventRead),
      m_port(port),
      m_stack(stack),
      m_tls(tls),
      m_listen(listen ? listen : "0.0.0.0"),
      m_keepalive_ms(NmsTexts::kDefaultKeepAliveMs),
      m_event_report(&GetNmsReport()),
      m_option_path(NmsTexts::kDefaultOptionFile),
      m_keepalive_timer("nms keep-alive", this, Loop(), &TalvorNmsTlsStreamServer::KeepAliveFired),
      m_reaper("nms reaper", this, Loop(), &TalvorNmsTlsStreamServer::Reap) {
    // The keep-alive frame never changes, so it is encoded once and sent to each link from here.
    Encode(TCPConnectionKeepAliveMsg(), &m_keepalive);
}

TalvorNmsTlsStreamServer::~TalvorNmsTlsStreamServer() {
    // Closing calls back into LinkClosed, which walks m_clients and may schedule the reaper. So
    // the list is cleared after this loop and the timers are removed after that.
    for (auto& client : m_clients) client->CloseLink();
    m_clients.clear();
    if (m_keepalive_timer.m_scheduled) m_keepalive_timer.Keeper()->RemoveTimer(&m_keepalive_timer);
    if (m_reaper.m_scheduled) m_reaper.Keeper()->RemoveTimer(&m_reaper);
    Close();
}

bool TalvorNmsTlsStreamServer::Init(const Options* options) {
    m_keepalive_ms = KeepAliveFromEnvironment();
    const char* nms =
        options ? const_cast<Options*>(options)->GetValue("NMS", "NRD_server_ip") : nullptr;
    in_addr nms_addr{};
    // Without the option, or with one that is not an IPv4 address, the broadcast address is used.
    // No peer connects from it, so no peer is then treated as the configured server.
    m_nms_server = inet_pton(AF_INET, nms ? nms : "255.255.255.255", &nms_addr) == 1
                       ? ntohl(nms_addr.s_addr)
                       : 0xFFFFFFFFu;
    if (m_systray && options) m_systray->Reload(options);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_port);
    const int one = 1;
    bool ok = fd >= 0 && inet_pton(AF_INET, m_listen.c_str(), &addr.sin_addr) == 1 &&
              setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0 &&
              bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd, 8) == 0;
    socklen_t len = sizeof(addr);
    // Reads the address back, so that a port given as 0 is replaced by the one the kernel chose.
    ok = ok && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (!ok) {
        TraceLevelPrintf(0, NmsTexts::kListenFailed, m_listen.c_str(), unsigned(m_port),
                         strerror(errno));
        if (fd >= 0) close(fd);
        return false;
    }
    m_port = ntohs(addr.sin_port);
    // The loop watches m_fd, so it must be set before the handler is added.
    m_fd = fd;
    if (Loop() == nullptr || !Loop()->AddHandler(this)) {
        Close();
        return false;
    }
    return ScheduleAfterMs(&m_keepalive_timer, m_keepalive_ms);
}

void TalvorNmsTlsStreamServer::read() {
    int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    SSL* ssl = m_tls ? m_tls->NewSession() : nullptr;
    if (ssl == nullptr) {
        TraceLevelPrintf(4, NmsTexts::kHandshakeFailed, m_next_id, NmsTexts::kNotInitialised);
        close(fd);
        return;
    }
    // The id is used up only when a link is made; Send and FindClient address the link by it.
    auto client = std::make_unique<TalvorNmsTlsStreamClient>(this, m_next_id++, fd, ssl, Now());
    if (!Loop()->AddHandler(client.get())) {
        TraceLevelPrintf(4, NmsTexts::kLoopRefused);
        return;  // the destructor closes the descriptor
    }
    // The handshake and the login clock start now.
    client->StartLoginClock();
    m_clients.push_back(std::move(client));
}

bool TalvorNmsTlsStreamServer::RegisterHandler(uint32_t type, uint32_t subType,
                                               const MncCallbackHandle& callback) {
    // Only pairs the table accepted are noted in m_registered, which SubTypesOf lists in the order
    // of registration.
    if (!m_handlers.RegisterHandler(type, subType, callback)) return false;
    m_registered.emplace_back(type, subType);
    return true;
}

std::vector<uint32_t> TalvorNmsTlsStreamServer::SubTypesOf(uint32_t type) const {
    std::vector<uint32_t> out;
    for (const auto& [registered, subType] : m_registered)
        if (registered == type) out.push_back(subType);
    return out;
}

MncHandlerEntry* TalvorNmsTlsStreamServer::FindHandler(uint32_t type, uint32_t subType) {
    return m_handlers.FindHandler(type, subType);
}

TalvorNmsTlsStreamClient* TalvorNmsTlsStreamServer::FindClient(uint32_t connection_id) const {
    for (const auto& client : m_clients)
        if (client->Id() == connection_id && client->IsOpen()) return client.get();
    return nullptr;
}

bool TalvorNmsTlsStreamServer::Send(const Message& message, uint32_t connection_id) {
    TalvorNmsTlsStreamClient* client = FindClient(connection_id);
    // Only a peer that proved its password hears anything but the login.
    return client != nullptr && client->GetPhase() == TalvorNmsTlsStreamClient::Phase::kAccepted &&
           client->CbSendData(message);
}

uint32_t TalvorNmsTlsStreamServer::ClientCount() const {
    uint32_t count = 0;
    for (const auto& client : m_clients) count += client->IsOpen() ? 1 : 0;
    return count;
}

void TalvorNmsTlsStreamServer::SendKeepAlive() {
    // A full queue may close a link inside this loop. That only schedules the reaper and removes
    // nothing, so the iteration stays valid.
    for (const auto& client : m_clients)
        if (client->GetPhase() == TalvorNmsTlsStreamClient::Phase::kAccepted)
            client->SendFramed(m_keepalive.data(), uint32_t(m_keepalive.size()));
}

void TalvorNmsTlsStreamServer::KeepAliveFired() {
    // The timer fires once per scheduling, so each run sets the next one.
    ScheduleAfterMs(&m_keepalive_timer, m_keepalive_ms);
    SendKeepAlive();
}

void TalvorNmsTlsStreamServer::LinkClosed(uint32_t peer) {
    bool others = false;
    for (const auto& client : m_clients)
        others = others || (client->IsOpen() && client->PeerAddress() == peer);
    // The subscriptions end with the last open link from the address: with two links from one
    // peer, closing the first changes nothing. Peer 0 stands for an address that was not found
    // out.
    if (!others && peer != 0) {
        Subscribe(peer, NotificationMgmtMsg::kEventReports, false);
        Subscribe(peer, NotificationMgmtMsg::kSystemTray, false);
    }
    // A delay of 0 leaves the removal to the loop, after the methods of the closing link have
    // returned. A reaper already scheduled will take this link too.
    if (!m_reaper.m_scheduled) ScheduleAfterMs(&m_reaper, 0);
}

void TalvorNmsTlsStreamServer::SetSystraySender(std::unique_ptr<SystrayStatusApi> sender) {
    m_systray = std::move(sender);
    if (m_systray) m_systray->SetStack(m_stack);
}

// True means that the notification is known, even when no system-tray sender is set or the peer
// was not listed.
bool TalvorNmsTlsStreamServer::Subscribe(uint32_t peer, int32_t notification, bool enable) {
    if (notification == NotificationMgmtMsg::kEventReports) {
        if (enable)
            m_event_report->AddPeer(peer);
        else
            m_event_report->RemovePeer(peer);
        return true;
    }
    if (notification == NotificationMgmtMsg::kSystemTray) {
        if (m_systray && enable) m_systray->AddNmsClient(peer);
        if (m_systray && !enable) m_systray->RemoveNmsClient(peer);
        return true;
    }
    return false;
}

void TalvorNmsTlsStreamServer::Reap() {
    // Destroys the closed links, so it may run only from the timer, never from within a link's own
    // call.
    m_clients.remove_if([](const auto& client) { return !client->IsOpen(); });
}

int TalvorNmsTlsStreamServer::Command(void* context, Writable* session, int argc,
                                      const char* const*) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    auto* server = static_cast<TalvorNmsTlsStreamServer*>(context);
    const timeval now = Now();
    session->Printf(NmsTexts::kTlsMncHeader, server->m_keepalive_ms, server->ClientCount());
    for (const auto& client : server->m_clients) {
        if (!client->IsOpen()) continue;
        // The age is a difference of wall-clock seconds, so setting the system clock shifts it.
        session->Printf(NmsTexts::kTlsMncLine, client->Id(), client->PeerText().c_str(),
                        unsigned(client->PeerPort()), PhaseText(client->GetPhase()),
                        client->Frames(), unsigned(now.tv_sec - client->Started().tv_sec));
    }
    return 0;
}

int TalvorNmsTlsStreamServer::SystrayCommand(void* context, Writable* session, int argc,
                                             const char* const*) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    auto* server = static_cast<TalvorNmsTlsStreamServer*>(context);
    if (server->m_systray == nullptr)
        session->Puts(NmsTexts::kSystrayNone);
    else
        server->m_systray->List(session);
    return 0;
}

bool TalvorNmsTlsStreamServer::RegisterCommand() {
    ConsoleRegisterCommand(Console::kLevelAdmin, &TalvorNmsTlsStreamServer::SystrayCommand, this,
                           "systray", NmsTexts::kSystrayHelp, false);
    // The result tells only whether "tls_mnc" was registered.
    return ConsoleRegisterCommand(Console::kLevelAdmin, &TalvorNmsTlsStreamServer::Command, this,
                                  "tls_mnc", NmsTexts::kTlsMncHelp, false);
}

}  // namespace Morvane
