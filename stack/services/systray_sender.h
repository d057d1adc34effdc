// Morvane::SystrayStatusSender: the periodic system-tray snapshot.
//
// Every interval the sender fills one SystemTrayRspMsg (version 1) from the
// hardware facade, the stack manager, the board record and the process-wide
// counters, and sends it, encoded once, to the LAN's multicast group, to the
// status server, or to both (option group SYSTEM_TRAY), and to every NMS peer
// that switched notification 74 on. The NMS server owns one through
// SystrayStatusApi: it reloads it, hands it the stack and the timer manager
// and adds and removes the peers.
//
// Destinations: each reload rebuilds the configured ones (group and server)
// from its own options, so a replaced group or server hears nothing more; the
// NMS peers stay, at the group port of the latest reload. Mode 0 and every
// failed reload leave the timer stopped. Without a stack manager the timer
// fires and sends nothing.
//
// The modem-parameter record and the last seen state of LED 4 with the tick
// it changed are process-wide, as every snapshot of the process shares them.
//
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/loop/timer.h"
#include "foundation/net/socket_addr.h"
#include "messages/modem_control/modem_control_messages.h"
#include "mgmt/nms_report.h"
#include "mgmt/systray_status.h"

class Options;

namespace Morvane {

class TalvorStackMgr;

class SystrayStatusSender : public MultiSendMessage, public SystrayStatusApi {
  public:
    static constexpr uint16_t kModeOff = 0;
    static constexpr uint16_t kModeGroup = 1;
    static constexpr uint16_t kModeServer = 2;
    static constexpr uint16_t kModeBoth = 3;
    static constexpr uint32_t kMinIntervalMs = 1000;
    static constexpr uint16_t kDefaultPort = 9001;

    // A null loop means the global loop.
    explicit SystrayStatusSender(EventLoop* loop = nullptr);
    ~SystrayStatusSender() override;
    SystrayStatusSender(const SystrayStatusSender&) = delete;
    SystrayStatusSender& operator=(const SystrayStatusSender&) = delete;

    bool Reload(const Options* options) override;
    // The stack manager behind start-up's stack interface; any other
    // interface, or null, leaves the sender without one.
    void SetStack(NmsStackConfig* stack) override;
    // The send timer and the socket's retry timer run under the manager.
    void SetTimerManager(Timer::Manager* manager) override;
    // The peer's address at the group port (host order).
    bool AddNmsClient(uint32_t address) override;
    bool RemoveNmsClient(uint32_t address) override;
    bool HasNmsClient(uint32_t address) const override;
    void List(Writable* out) const override;

    void SetStackManager(TalvorStackMgr* stack) { m_stack = stack; }
    TalvorStackMgr* StackManager() const { return m_stack; }

    // One expiry of the timer at tick now: fills a snapshot and sends it to
    // every destination, when a stack manager is set.
    void Send(uint32_t now);
    // The snapshot Send sends, with the updates it makes to the process-wide
    // records.
    void Fill(SystemTrayRspMsg* message, uint32_t now);

    uint16_t Mode() const { return m_mode; }
    uint32_t IntervalMs() const { return m_interval; }
    bool IsSending() const { return m_timer.IsActive(); }

  private:
    class SendTimer : public Timer::Periodic {
      public:
        explicit SendTimer(SystrayStatusSender* owner);
        void OnTimeout(uint32_t now) override { m_owner->Send(now); }

      private:
        SystrayStatusSender* m_owner;
    };

    // Parses the group (setting the multicast interface for a group that is
    // one), then ResetClients.
    bool RebuildDestinations(const char* interface);
    // The destinations anew: the group, the server, then the NMS peers.
    void ResetClients();
    bool IsNmsPeer(const SocketAddr& address) const;

    SocketAddr m_group_addr;
    uint16_t m_mode = 0;
    std::string m_group_text;
    uint16_t m_group_port = 0;
    std::string m_server_text;  // empty: no server
    uint16_t m_server_port = 0;
    TalvorStackMgr* m_stack = nullptr;  // not owned
    uint32_t m_interval = 0;
    SendTimer m_timer;
    std::vector<uint32_t> m_nms_peers;  // host order, each once
};

// The process-wide modem-parameter record that every snapshot copies.
ModemParamsMsg& GetSystrayModemParams();
// Writes the record's fields from MODEM_PARAMETERS and OPTIONS_FILE; fields
// the options never set keep their values, and so does the transmit mode on
// any modem type but "Remote". Null options write every default.
void LoadSystrayModemParams(const Options* options, ModemParamsMsg* record);
// The record back to its start values and LED 4 to never seen, as at
// program start.
void ResetSystrayRecordsForTest();

}  // namespace Morvane
