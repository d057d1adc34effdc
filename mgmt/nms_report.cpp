/*
 * Sends reports as UDP datagrams to lists of destinations and turns trace lines into such reports.
 * A trace line enters through the installed hooks, becomes an EventMsg in EventReporter::VReport
 * and leaves through SendData, which gives each listed client the same bytes. The hooks, the clock
 * and the reporting flag are plain globals without a lock, so callers must share one thread.
 * NrdReport::init has to come before NmsReport::Reload if events are to follow the NRD port, and
 * peers are added after that, since the port is part of their stored address.
 */
#include "mgmt/nms_report.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "messages/events/events_messages.h"
#include "mgmt/console_command.h"
#include "mgmt/nms_texts.h"

namespace Morvane {

namespace {

timeval WallClock() {
    timeval now;
    gettimeofday(&now, nullptr);
    return now;
}

// Never null, because SetEventClock replaces null by WallClock; VReport calls it without a check.
EventClock g_event_clock = &WallClock;

// Filled by InstallTraceReportHooks; null when no hook was set before, which the two hooks below
// test for.
PrintfHook g_earlier_plain = nullptr;
LevelPrintfHook g_earlier_levelled = nullptr;
bool g_hooks_installed = false;
// Set while a trace line is being sent as a report: what that send traces is
// not reported again.
bool g_reporting = false;

void ReportTraceLine(int level, const char* fmt, va_list args)
    __attribute__((format(printf, 2, 0)));
void ReportTraceLine(int level, const char* fmt, va_list args) {
    // The client count is tested here so that a trace line costs no formatting while nobody
    // listens.
    if (g_reporting || !GetNmsReport().IsEnabled() || GetNmsReport().ClientCount() == 0) return;
    g_reporting = true;
    // Plain lines come in as level -1 and go out with severity 0.
    EventReporter::VReport(0, level < 0 ? 0 : level, 0, fmt, args);
    g_reporting = false;
}

int ReportPlain(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
int ReportPlain(const char* fmt, va_list args) {
    va_list copy;
    // Formatting the report uses up its va_list, and the earlier hook still needs args unread.
    va_copy(copy, args);
    ReportTraceLine(-1, fmt, copy);
    va_end(copy);
    return g_earlier_plain ? g_earlier_plain(fmt, args) : 0;
}

int ReportLevelled(int level, const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
int ReportLevelled(int level, const char* fmt, va_list args) {
    // The level decides only about the report. With debug_level 5 a line of level 2 is reported
    // and one of level 6 is not, yet both reach the earlier hook below.
    if (level <= GetGlobalParams(Params::kGlobal).GetInt(Params::kDebugLevel)) {
        va_list copy;
        va_copy(copy, args);
        ReportTraceLine(level, fmt, copy);
        va_end(copy);
    }
    return g_earlier_levelled ? g_earlier_levelled(level, fmt, args) : 0;
}

// "a.b.c.d:port" of an IPv4 destination, the address text of others.
std::string DestinationText(const SocketAddr& address) {
    uint32_t ip;
    uint16_t port;
    if (!address.GetInet(ip, port)) return address.AddressText().c_str();
    char text[32];
    snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", ip >> 24, ip >> 16 & 0xFF, ip >> 8 & 0xFF,
             ip & 0xFF, unsigned(port));
    return text;
}

}  // namespace

// ---- MultiSendMessage ----

MultiSendMessage::MultiSendMessage(const char* name, EventLoop* loop)
    : datagram_sendto_socket(string(name)), m_sender_name(name) {
    if (loop) SetEventLoop(loop);
}

MultiSendMessage::~MultiSendMessage() = default;

bool MultiSendMessage::Open() {
    if (m_fd >= 0) return true;
    if (!init(string(), string(), string())) return false;
    // The socket only sends.
    SetEvents(0);
    return true;
}

// Writes the index only when it returns true; RemoveClient relies on that for its unset variable.
bool MultiSendMessage::Find(const SocketAddr& address, size_t* at) const {
    for (size_t i = 0; i < m_clients.size(); ++i) {
        if (m_clients[i] == address) {
            if (at) *at = i;
            return true;
        }
    }
    return false;
}

bool MultiSendMessage::AddClient(const string& address) {
    SocketAddr parsed;
    if (!parsed.Parse(address)) {
        TracePrintf(NmsTexts::kAddClientFailed, m_sender_name.c_str(), address.c_str());
        return false;
    }
    // Duplicates are found by comparing parsed addresses, not the texts.
    if (!Find(parsed, nullptr)) m_clients.push_back(parsed);
    return true;
}

bool MultiSendMessage::RemoveClient(const string& address) {
    SocketAddr parsed;
    size_t at;
    if (!parsed.Parse(address) || !Find(parsed, &at)) return false;
    m_clients.erase(m_clients.begin() + long(at));
    return true;
}

bool MultiSendMessage::HasClient(const string& address) const {
    SocketAddr parsed;
    return parsed.Parse(address) && Find(parsed, nullptr);
}

void MultiSendMessage::ClearClients() { m_clients.clear(); }

// True means the message was encoded, not that a datagram arrived: a failed send shows only as the
// number in the trace, and an empty list also gives true.
bool MultiSendMessage::SendData(Message& message) {
    uint8_t bytes[NmsTexts::kMaxReport];
    uint32_t length = sizeof(bytes);
    // Length goes in as the room available and comes out as the bytes used. Encoding stays outside
    // the loop, so a message sent in parts moves on by one part however many clients there are.
    if (!message.Encode(bytes, &length)) {
        TraceLevelPrintf(datagram_socket::kTraceLevel, NmsTexts::kEncodeFailed,
                         m_sender_name.c_str(), int(message.GetType()));
        return false;
    }
    for (const SocketAddr& client : m_clients) {
        int sent;
        if (m_send_at_once) {
            sent = m_fd < 0 ? -1
                            : int(sendto(m_fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                                         client.GetSockaddr(), socklen_t(client.GetLength())));
        } else {
            sent = write_socket(bytes, int(length), client.GetSockaddr(),
                                socklen_t(client.GetLength()));
        }
        TraceLevelPrintf(5, NmsTexts::kSendDataTrace, m_sender_name.c_str(),
                         DestinationText(client).c_str(), sent);
    }
    return true;
}

void MultiSendMessage::Shutdown() {
    ClearClients();
    Close();
}

// ---- NrdReport ----

bool NrdReport::init(const char* server, int port) {
    char text[96];
    snprintf(text, sizeof(text), "INET;%s;%d", server ? server : "", port);
    // Open belongs to the base class, so the init it calls is the socket's own, not this one. An
    // address that does not parse ends here before a socket is opened.
    if (!AddClient(string(text)) || !Open()) return false;
    m_port = uint16_t(port);
    const int one = 1;
    // Linux refuses a send to a broadcast address on a socket without this option.
    return setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) == 0;
}

void NrdReport::Shutdown() {
    MultiSendMessage::Shutdown();
    m_port = 0;
}

NrdReport& GetNrdReport() {
    static NrdReport report;
    return report;
}

bool SendNrdReport(Message& message) { return GetNrdReport().SendData(message); }

// ---- NmsReport ----

bool NmsReport::Reload(const Options*) {
    // Port 0 means the NRD sender is not set up; the event port then keeps its value, such as the
    // initial 2859.
    if (GetNrdReport().Port() != 0) m_event_port = GetNrdReport().Port();
    return Open();
}

bool NmsReport::AddPeer(uint32_t address) {
    // The current port becomes part of the entry. RemovePeer and HasPeer build the same text, so
    // they find the peer only while the event port is unchanged.
    return AddClient(SocketAddr::InetText(address, m_event_port));
}

bool NmsReport::RemovePeer(uint32_t address) {
    return RemoveClient(SocketAddr::InetText(address, m_event_port));
}

bool NmsReport::HasPeer(uint32_t address) const {
    return HasClient(SocketAddr::InetText(address, m_event_port));
}

int NmsReport::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* report = static_cast<NmsReport*>(context);
    // "on" and "off" fall through to the listing below, so the new state is shown; any other
    // argument prints the usage and changes nothing.
    if (argc == 2 && strcmp(argv[1], "on") == 0) {
        report->SetEnabled(true);
    } else if (argc == 2 && strcmp(argv[1], "off") == 0) {
        report->SetEnabled(false);
    } else if (argc != 1) {
        session->Puts(NmsTexts::kNmsrUsage);
        return 0;
    }
    session->Printf(NmsTexts::kNmsrShow, report->IsEnabled() ? "on" : "off",
                    unsigned(report->ClientCount()));
    for (const SocketAddr& client : report->Clients())
        session->Printf(NmsTexts::kNmsrLine, DestinationText(client).c_str());
    return 0;
}

bool NmsReport::RegisterCommand() {
    return ConsoleRegisterCommand(Console::kLevelAdmin, &NmsReport::Command, this, "nmsr",
                                  NmsTexts::kNmsrHelp, false);
}

NmsReport& GetNmsReport() {
    static NmsReport report;
    return report;
}

void SetEventClock(EventClock clock) { g_event_clock = clock ? clock : &WallClock; }

bool EventReporter::Report(int32_t category, int32_t level, uint32_t device, const char* format,
                           ...) {
    va_list args;
    va_start(args, format);
    bool sent = VReport(category, level, device, format, args);
    va_end(args);
    return sent;
}

bool EventReporter::VReport(int32_t category, int32_t level, uint32_t device, const char* format,
                            va_list args) {
    NmsReport& report = GetNmsReport();
    if (!report.IsEnabled() || format == nullptr) return false;
    char text[NmsTexts::kMaxEventText + 1];
    int n = vsnprintf(text, sizeof(text), format, args);
    // vsnprintf returns the full length even when it cuts: 1100 characters give 1100 here while
    // the text keeps 1024. Zero or less means an empty text or a format error.
    if (n <= 0 || text[0] == '\0') return false;
    const timeval now = g_event_clock();
    EventMsg event;
    event.SetSeverity(level);
    event.SetCategory(category);
    event.SetDevice(device);
    // Computed in 64 bits, then cut to the low 32, so the value wraps about every 49.7 days. 1000
    // s and 2500 us give 1000000 + 2 = 1000002.
    event.SetTime(uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_usec) / 1000u));
    event.SetText(text);
    return report.SendData(event);
}

void InstallTraceReportHooks() {
    // A second install would save our own hooks as the earlier ones, and each would then call
    // itself without end.
    if (g_hooks_installed) return;
    GetTraceHooks(&g_earlier_plain, &g_earlier_levelled);
    SetTraceHooks(&ReportPlain, &ReportLevelled);
    g_hooks_installed = true;
}

void RemoveTraceReportHooks() {
    if (!g_hooks_installed) return;
    // Overwrites whatever is installed now, so hooks set after ours must be removed before this
    // call.
    SetTraceHooks(g_earlier_plain, g_earlier_levelled);
    g_hooks_installed = false;
}

void ShutdownReportSenders() {
    GetNmsReport().Shutdown();
    GetNrdReport().Shutdown();
}

}  // namespace Morvane
