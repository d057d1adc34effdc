// Morvane::LanPortMonitor: ties the remote's VLANs to the link of the LAN
// switch ports that serve them.
//
// Each monitored VLAN has a mask of switch ports and counts as up while one
// of them has link. Once a second the monitor reads the ports from the stack
// manager's Ethernet link monitor; a VLAN that changes state gets its routes
// added or removed, the VRRP layer hears of it through the state callback,
// and an RmtLanStatusMsg goes to the hub at once. The same report also goes
// out every status_update_interval seconds.
//
// The owner sets the stack manager and the callbacks, registers the console
// command and reloads the monitor from the options. Everything runs on the
// event-loop thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"

class Options;
class RmtLanStatusMsg;
class Writable;

namespace Morvane {

class LanPortMonitor;
class TalvorStackMgr;

// One monitored VLAN.
class VLanState {
  public:
    VLanState(uint16_t vid, uint32_t port_mask, LanPortMonitor* owner)
        : m_vid(vid), m_port_mask(port_mask), m_owner(owner) {}
    virtual ~VLanState() = default;

    uint16_t m_vid;
    uint32_t m_port_mask;  // bit n: switch port n
    LanPortMonitor* m_owner;
    bool m_up = false;
};

class LanPortMonitor : public Timer::Periodic {
  public:
    static constexpr int kGroupCount = 8;  // LAN_PORT_MONITOR_0 to _7
    static constexpr uint32_t kDefaultPortMask = 1;
    static constexpr uint32_t kDefaultInterval = 60;  // seconds
    static constexpr uint32_t kPeriodMs = 1000;

    using MessageCallback = CallbackHandle<CallbackBuffer1<RmtLanStatusMsg*>>;
    using StateCallback = CallbackHandle<CallbackBuffer2<uint16_t, bool>>;

    LanPortMonitor();
    ~LanPortMonitor() override;

    void OnTimeout(uint32_t now) override;

    // Every VLAN's routes are restored before the new VLANs replace the old;
    // all of them start down, and the next expiry applies their real states.
    void Reload(const Options& options);
    // "lan_port_monitor/status" in the program's command tree.
    bool RegisterConsole();
    void SendReportNow(bool* sent);
    // Keeps the timer (and with it the periodic report) running without VLANs.
    void SetForced(bool forced);

    VLanState* FindVlan(uint16_t vid) const;
    // A known VLAN only takes the new mask.
    void AddVlan(uint16_t vid, uint32_t port_mask);
    void RemoveVlan(uint16_t vid);
    void ClearVlans();

    void SetStackManager(TalvorStackMgr* stack) { m_stack_mgr = stack; }
    void SetFillCallback(const MessageCallback& callback) { m_fill_callback = callback; }
    void SetSendCallback(const MessageCallback& callback) { m_send_callback = callback; }
    void SetStateCallback(const StateCallback& callback) { m_state_callback = callback; }

    // Members in the order of the monitor.
    bool m_monitoring = false;
    bool m_changed = false;
    bool m_apply_pending = false;
    bool m_forced = false;
    uint32_t m_reports_sent = 0;
    std::vector<VLanState*> m_vlans;  // owned, in configuration order
    // Signed and wide: an interval of 0 makes it go below 0, one near 2^32
    // must not read as negative.
    int64_t m_countdown = 0;
    uint32_t m_interval = 0;
    TalvorStackMgr* m_stack_mgr = nullptr;  // not owned
    MessageCallback m_fill_callback;
    MessageCallback m_send_callback;
    StateCallback m_state_callback;

  private:
    // Bit n set when port n of the stack's link monitor has link.
    uint32_t ReadPortMask() const;
    void UpdateStates(uint32_t port_mask);
    void ApplyStates();
    void SendReport();
    void FillEntries(RmtLanStatusMsg* message) const;
    void PrintStatus(Writable* out) const;
    static int StatusCommand(void* context, Writable* session, int argc, const char* const argv[]);
};

}  // namespace Morvane
