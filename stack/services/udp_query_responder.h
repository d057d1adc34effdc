// Morvane::TalvorUdpQueryResponder: the stack manager's UDP socket that LAN
// tools and the NMS reach without the TLS link.
//
// It answers a package query (type 915) with the installed-package report
// (type 914), sent once per response_time to the last host that asked, and,
// unless switched off (remotes), takes a signed hub time (type 53) to set the
// clock through the stack manager that manages its response timer. Every
// other datagram is counted in rx_errors and otherwise ignored.
//
// Lifecycle: construct, SetTimerManager, Reload with the UDP_MNC group at
// each stack change (the socket is kept when nothing changed). Everything
// runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/loop/timer.h"
#include "foundation/net/datagram_socket.h"
#include "foundation/net/socket_addr.h"
#include "foundation/options/param_set.h"

class Group;

namespace Morvane {

class TalvorUdpQueryResponder : public datagram_sendto_socket {
  public:
    enum ParamIndex : int { kListenSockaddr = 0, kResponseTime, kParamCount };
    enum StatIndex : int { kRxRequests = 0, kRxErrors, kTxResponses, kStatCount };

    static constexpr const char kGroupName[] = "UDP_MNC";
    static constexpr const char kDefaultHost[] = "0.0.0.0";
    static constexpr uint16_t kDefaultPort = 1492;
    static constexpr int32_t kDefaultResponseTime = 250;
    // The signed time must be this far from the clock to be applied.
    static constexpr int64_t kMinTimeShift = 10;

    explicit TalvorUdpQueryResponder(const char* name);
    ~TalvorUdpQueryResponder() override;
    TalvorUdpQueryResponder(const TalvorUdpQueryResponder&) = delete;
    TalvorUdpQueryResponder& operator=(const TalvorUdpQueryResponder&) = delete;

    // Keeps an open socket whose parameters the group (null: every default)
    // would not change; otherwise closes, reloads the parameters and opens on
    // listen_sockaddr. False when the socket cannot be opened (left closed).
    bool Reload(const Group* group);
    // The base socket's init with the receive callback bound; open := result.
    bool init(string connect, string listen, string interface) override;
    // The retry timer and the response timer both take the manager.
    void SetTimerManager(Timer::Manager* manager) override;
    void SetAcceptTimestamps(bool accept) { m_accept_timestamps = accept ? 1 : 0; }

    // One received datagram (null or short ones count as errors).
    void OnReceive(TxRx_buf* buffer);
    // The response timer's expiry: the report to the last requester.
    void OnResponseTimeout(unsigned int tick, void* user);

    Timer::Manager* TimerManager() const { return m_response_timer.GetManager(); }
    bool IsOpen() const { return m_open != 0; }
    bool AcceptsTimestamps() const { return m_accept_timestamps != 0; }
    // The port the socket is bound to; 0 while closed.
    uint16_t BoundPort() const;

    // The default of listen_sockaddr for responders built from now on; null
    // puts back "INET;0.0.0.0;1492". Tests bind to loopback with it.
    static void SetDefaultListenForTest(const char* text);

    ParamSet m_params;
    ParamSet m_stats;
    Timer::CallbackTimer m_response_timer;
    SocketAddr m_requester;  // the source of the last accepted query
    uint8_t m_open = 0;
    uint8_t m_accept_timestamps = 1;

  private:
    void HandleTimestamp(const uint8_t* data, uint32_t length);

    ParamDef m_param_defs[kParamCount];
    Value m_param_values[kParamCount];
    Value m_stat_values[kStatCount];
};

}  // namespace Morvane
