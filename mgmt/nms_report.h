// The UDP report senders of the management link.
//
//   MultiSendMessage  a datagram socket with a list of destinations: a
//                     message is encoded once (at most NmsTexts::kMaxReport
//                     bytes) and sent to each of them
//   NrdReport         the status reports to the NRD server (SendNrdReport)
//   NmsReport         the event reports (EventMsg) to the NMS peers that
//                     subscribed with notification 30; EventReporter fills
//                     and sends them
//
// A message sent in parts codes its next part at each encode, so each
// SendNrdReport of it sends the next part.
//
// The trace-report hooks make every trace line that passes the trace level
// also an event report, ahead of the hooks installed before them; a line
// traced while a report is being sent is not reported again.
//
// Everything runs on the event-loop thread.
#pragma once

#include <sys/time.h>

#include <cstdarg>
#include <cstdint>
#include <vector>

#include "foundation/core/string.h"
#include "foundation/net/datagram_socket.h"
#include "foundation/net/socket_addr.h"
#include "messages/xdr/message.h"

class Options;

namespace Morvane {

class MultiSendMessage : public datagram_sendto_socket {
  public:
    // A null loop means the global loop.
    explicit MultiSendMessage(const char* name, EventLoop* loop = nullptr);
    ~MultiSendMessage() override;

    // Opens the socket when it is not open; false on failure.
    bool Open();
    // An address text ("INET;a.b.c.d;port"); false with the trace when it does
    // not parse. An address already listed is not added twice (true).
    bool AddClient(const string& address);
    bool RemoveClient(const string& address);
    bool HasClient(const string& address) const;
    void ClearClients();
    size_t ClientCount() const { return m_clients.size(); }
    const std::vector<SocketAddr>& Clients() const { return m_clients; }
    // Encodes once and queues a datagram for each destination; false when the
    // message cannot be encoded within the limit.
    bool SendData(Message& message);
    // Clears the list and closes the socket.
    virtual void Shutdown();

  protected:
    bool Find(const SocketAddr& address, size_t* at) const;

    string m_sender_name;
    std::vector<SocketAddr> m_clients;
    // Send each datagram at once (dropped when the socket would block)
    // instead of through the loop's queue.
    bool m_send_at_once = false;
};

class NrdReport : public MultiSendMessage {
  public:
    explicit NrdReport(EventLoop* loop = nullptr) : MultiSendMessage("nrd-report", loop) {}
    // Adds "INET;server;port" and opens the socket with SO_BROADCAST set (the
    // default server is the broadcast address); false on failure.
    bool init(const char* server, int port);
    // Forgets the server's port as well: a shut-down sender lends the event
    // sender no port.
    void Shutdown() override;
    uint16_t Port() const { return m_port; }

  private:
    uint16_t m_port = 0;
};

// The process-wide NRD report sender.
NrdReport& GetNrdReport();
// Encodes the message (its next part, for one sent in parts) and sends it to
// the NRD destinations; false when it cannot be encoded.
bool SendNrdReport(Message& message);

class NmsReport : public MultiSendMessage {
  public:
    // Events go out at once: through the loop's queue, the loop's own traces
    // about that queue would come back as events and feed themselves.
    explicit NmsReport(EventLoop* loop = nullptr) : MultiSendMessage("nms-report", loop) {
        m_send_at_once = true;
    }
    // Opens the socket and takes the NRD report's port as the event port
    // once that is set up; no option key is read. Options may be null.
    bool Reload(const Options* options);
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    // The port the peers hear events on: the NRD status port.
    void SetEventPort(uint16_t port) { m_event_port = port; }
    uint16_t EventPort() const { return m_event_port; }
    // Notification 30 of the peer at address (host order).
    bool AddPeer(uint32_t address);
    bool RemovePeer(uint32_t address);
    bool HasPeer(uint32_t address) const;

    // Console "nmsr": show, on, off.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);
    bool RegisterCommand();

  private:
    bool m_enabled = true;
    uint16_t m_event_port = 2859;
};

// The process-wide event report sender.
NmsReport& GetNmsReport();

// The clock the event times are read from; null restores gettimeofday.
using EventClock = timeval (*)();
void SetEventClock(EventClock clock);

class EventReporter {
  public:
    // Formats at most NmsTexts::kMaxEventText characters and sends one EventMsg
    // (severity level, the category, device, the time in ms) through the event
    // report sender; nothing for an empty text or while reports are off.
    static bool Report(int32_t category, int32_t level, uint32_t device, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    static bool VReport(int32_t category, int32_t level, uint32_t device, const char* format,
                        va_list args) __attribute__((format(printf, 4, 0)));
};

// Makes every trace line that passes GLOBAL debug_level (plain lines always)
// also an event report, then hands it to the hooks installed before.
void InstallTraceReportHooks();
// Puts back the hooks found by InstallTraceReportHooks.
void RemoveTraceReportHooks();

// Shutdown: both senders clear their lists and close.
void ShutdownReportSenders();

}  // namespace Morvane
