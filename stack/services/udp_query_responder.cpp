/*
 * Answers queries for the installed packages with one delayed report, and can set the clock from
 * signed timestamp messages. Reload reads the listen address and the delay and opens the socket
 * through init, which directs arriving datagrams to OnReceive. That method sorts them by their
 * first four bytes: a query stores its sender in m_requester and starts the response timer, whose
 * expiry builds and sends the report. SetTimerManager must come before either path can work, as
 * the timer's manager is also where the timestamp path looks for the stack manager.
 */
#include "stack/services/udp_query_responder.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "foundation/core/trace.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "messages/package_report/package_report_messages.h"
#include "messages/xdr/xdr_helpers.h"
#include "pki/certified/certified_messages.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

namespace {

namespace ResponderTexts {
inline constexpr const char kDecodeFailed[] = "Failed to decode TimestampMsg\n";
inline constexpr const char kNotValid[] =
    "timestamp msg is not valid: timestamp in msg is (%" PRIu32 ")\n";
inline constexpr const char kSignatureFailed[] = "Timestamp message is not valid\n";
inline constexpr const char kNoStackManager[] = "Failed to get talvor stack manager\n";
// (ours) the port the kernel picked when the options asked for port 0.
inline constexpr const char kListening[] = "TalvorUdpQueryResponder listening on UDP port %u\n";
}  // namespace ResponderTexts

constexpr const char kTimerName[] = "TalvorUdpQueryResponder";
// The whole first word is compared, so a query with a version other than 0 does not match and
// counts as an error.
constexpr uint32_t kQueryHeader = InstalledPackageQueryMessage::kType;  // version 0
constexpr uint32_t kTimestampHeader = TimestampMsg::kType;              // version 0
constexpr uint32_t kLatestTimestamp = 0x7FFFFFFF;

const ParamDef kStatDefs[TalvorUdpQueryResponder::kStatCount] = {
    {"rx_requests", Value(int32_t{0})},
    {"rx_errors", Value(int32_t{0})},
    {"tx_responses", Value(int32_t{0})},
};

// Empty means no override. It is read when a responder is constructed, so a change does not reach
// responders that already exist.
std::string& DefaultListenOverride() {
    static std::string text;
    return text;
}

std::string DefaultListenText() {
    if (!DefaultListenOverride().empty()) return DefaultListenOverride();
    char text[64];
    snprintf(text, sizeof text, "INET;%s;%d", TalvorUdpQueryResponder::kDefaultHost,
             TalvorUdpQueryResponder::kDefaultPort);
    return text;
}

// The port a listen text names; -1 when it names none.
int ListenPort(const char* text) {
    SocketAddr address;
    uint32_t host = 0;
    uint16_t port = 0;
    if (text == nullptr || !address.Parse(string(text)) || !address.GetInet(host, port)) return -1;
    return port;
}

}  // namespace

void TalvorUdpQueryResponder::SetDefaultListenForTest(const char* text) {
    DefaultListenOverride() = text ? text : "";
}

TalvorUdpQueryResponder::TalvorUdpQueryResponder(const char* name)
    : datagram_sendto_socket(string(name ? name : "")),
      m_params(kParamCount, m_param_values, m_param_defs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_response_timer(kTimerName,
                       MakeCallback(this, &TalvorUdpQueryResponder::OnResponseTimeout)) {
    // The default address is known only at run time, so the definitions are filled in here, and
    // Reset has to follow them to take the defaults over.
    const std::string listen = DefaultListenText();
    m_param_defs[kListenSockaddr] = ParamDef{"listen_sockaddr", Value(listen.c_str())};
    m_param_defs[kResponseTime] = ParamDef{"response_time", Value(kDefaultResponseTime)};
    m_params.Reset();
    m_stats.Reset();
}

TalvorUdpQueryResponder::~TalvorUdpQueryResponder() { m_response_timer.Deactivate(); }

// An open responder whose parameters are unchanged keeps its socket, and with it a pending answer.
// A closed one tries again even with equal options, so a failed open can be repeated.
bool TalvorUdpQueryResponder::Reload(const Group* group) {
    if (m_open) {
        bool differs = false;
        for (int i = 0; i < kParamCount; ++i) differs = differs || m_params.Differs(i, group);
        if (!differs) return true;
    }
    Close();
    m_open = 0;
    // Keys missing from the new group, or a null group, fall back to the defaults instead of
    // keeping the previous values.
    m_params.Reset();
    // Load marks the keys it read as used; nothing else of the group changes.
    if (group != nullptr) m_params.Load(const_cast<Group*>(group));
    const char* listen = m_params.GetValue(kListenSockaddr).AsString();
    return init(string(), string(listen ? listen : ""), string());
}

bool TalvorUdpQueryResponder::init(string connect, string listen, string interface) {
    m_rx_callback = MakeCallback(this, &TalvorUdpQueryResponder::OnReceive);
    m_open = datagram_socket::init(connect, listen, interface) ? 1 : 0;
    if (m_open && ListenPort(listen.c_str()) == 0)
        TracePrintf(ResponderTexts::kListening, BoundPort());
    return m_open != 0;
}

void TalvorUdpQueryResponder::SetTimerManager(Timer::Manager* manager) {
    datagram_sendto_socket::SetTimerManager(manager);
    m_response_timer.SetManager(manager);
}

// Asks the socket itself, as the options may say 0. The result is 0 without a socket, on failure
// and for families other than IPv4 and IPv6.
uint16_t TalvorUdpQueryResponder::BoundPort() const {
    if (m_fd < 0) return 0;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

void TalvorUdpQueryResponder::OnReceive(TxRx_buf* buffer) {
    // The length test comes before the header is read, since LoadBe32 takes four bytes.
    if (buffer == nullptr || buffer->buf == nullptr || buffer->len < 4) {
        m_stats.IncInt(kRxErrors);
        return;
    }
    const uint32_t header = LoadBe32(buffer->buf);
    if (header == kQueryHeader) {
        // A later query replaces the requester and restarts the wait, so
        // only the last host that asked is answered.
        m_requester = buffer->addr;
        const int32_t delay = m_params.GetInt(kResponseTime);
        // A negative delay becomes 0; cast as it is, -1 would wait 4294967295.
        m_response_timer.Start(delay > 0 ? static_cast<uint32_t>(delay) : 0);
        m_stats.IncInt(kRxRequests);
        return;
    }
    // While timestamps are not accepted, one falls through and counts as an error like an unknown
    // type.
    if (header == kTimestampHeader && m_accept_timestamps) {
        HandleTimestamp(buffer->buf, static_cast<uint32_t>(buffer->len));
        return;
    }
    m_stats.IncInt(kRxErrors);
}

void TalvorUdpQueryResponder::HandleTimestamp(const uint8_t* data, uint32_t length) {
    TimestampMsg message(data, length);
    if (!message.IsDecoded()) {
        TracePrintf("%s", ResponderTexts::kDecodeFailed);
        return;
    }
    const uint64_t stamp = static_cast<uint64_t>(message.GetTimestamp());
    const uint32_t high = static_cast<uint32_t>(stamp >> 32);
    const uint32_t low = static_cast<uint32_t>(stamp);
    // A negative stamp has its upper half set and is refused with those beyond 32 bits. The latest
    // second accepted is 0x7FFFFFFE.
    if (high != 0 || low >= kLatestTimestamp || !message.CheckSignature()) {
        TracePrintf(ResponderTexts::kNotValid, low);
        return;
    }
    timeval now{};
    GetWallClock(&now);
    const int64_t clock = static_cast<int64_t>(now.tv_sec);
    // Signed 64-bit arithmetic, so a stamp behind the clock gives a negative shift. Shifts smaller
    // than kMinTimeShift in either direction leave the clock alone.
    const int64_t shift = static_cast<int64_t>(low) - clock;
    if (shift < kMinTimeShift && shift > -kMinTimeShift) return;
    if (!message.CheckSignature()) {
        TracePrintf("%s", ResponderTexts::kSignatureFailed);
        return;
    }
    auto* stack = dynamic_cast<TalvorStackMgr*>(m_response_timer.GetManager());
    if (stack == nullptr) {
        TracePrintf("%s", ResponderTexts::kNoStackManager);
        return;
    }
    stack->SetTimeFromTimestamp(static_cast<int64_t>(low), clock);
}

void TalvorUdpQueryResponder::OnResponseTimeout(unsigned int, void*) {
    // A reload that failed closed the socket: nobody is listening for it.
    if (!m_open || m_requester.GetLength() == 0) return;
    // Scanned at expiry, so the report shows the packages as they are when it is sent, not when
    // the query came.
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    uint8_t bytes[InstalledPackageReportMessage::kMaxDatagramLength];
    // Goes in as the room in bytes and comes back as the encoded length.
    uint32_t length = sizeof bytes;
    if (!report.Encode(bytes, &length)) return;
    const int sent = write_socket(bytes, static_cast<int>(length), m_requester.GetSockaddr(),
                                  static_cast<socklen_t>(m_requester.GetLength()));
    // Only a datagram written in full counts as a response.
    if (sent == static_cast<int>(length)) m_stats.IncInt(kTxResponses);
}

}  // namespace Morvane
