// Morvane::PowerMgmt ("powermanagement"): an idle acquired remote stops
// transmitting, and starts again on traffic that matters or on request.
//
// A layer of the satellite column and a 5-second periodic timer. While
// "enable" is set and the outdoor unit takes its 10 MHz reference on the
// transmit cable ("odu_tx_10_mhz"), each tick counts 5 s of inactivity; after
// "sleep_timeout" seconds the next tick reports the sleep and the one after
// mutes the transmitter through the facade's Tx mute set. Asleep, outbound
// packets are dropped (counted) except those with the wake-up flag, which
// unmute at once and go down. Only wake-up traffic resets the count. Without
// the flag or the option the layer passes everything through.
//
// Ownership: PushDown answering true took the buffer (a dropped one is
// released under "powermanagement"); false leaves it with the caller. The
// layer holds one mute requester bit from the first Reload until it is
// destroyed; while the set has none free it sleeps without muting.
// Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"

class Writable;

namespace Morvane {

class ExtIntf;

inline constexpr const char kPowerMgmtCommandName[] = "powermgmt";
inline constexpr const char kPowerMgmtCommandHelp[] = "Power Management";

class PowerMgmt : public Protocol, public Timer::Periodic {
  public:
    using EnableCallback = CallbackHandle<CallbackBuffer1<bool>>;
    enum ParamIndex : int { kEnable = 0, kSleepTimeout, kParamCount };
    enum StatIndex : int { kDroppedPackets = 0, kDroppedBytes, kTimeoutValue, kStatCount };
    static constexpr uint32_t kTickMs = 5000;
    static constexpr int32_t kTickSeconds = 5;
    static constexpr int32_t kDefaultSleepTimeout = 300;
    static constexpr uint32_t kWakeupFlag = 0x400;
    // The event log's category and level of the three reports.
    static constexpr uint32_t kEventCategory = 4;
    static constexpr uint32_t kEventLevel = 11;

    PowerMgmt();
    ~PowerMgmt() override;

    // The facade whose Tx mute set the layer uses (not owned); null: none.
    void SetFacade(ExtIntf* facade) { m_facade = facade; }
    void SetEnableCallback(const EnableCallback& callback) { m_enable_changed = callback; }

    bool PushDown(MssgBuf* buffer) override;
    // The requester bit (once), "POWER_MANAGEMENT", "ODU", and the timer
    // restarted. True.
    virtual bool Reload(Options* options);
    void OnTimeout(uint32_t now) override;

    // The next tick takes the inactivity time as expired.
    void RequestSleep();
    void Wakeup();
    void SetEnable(bool enable);
    void SetAcquired(bool acquired) { m_acquired = acquired; }
    bool IsAcquired() const { return m_acquired; }
    bool IsAwake() const { return m_awake; }

    // The "powermgmt" console command (context: the PowerMgmt or null,
    // argv[0] the command word). Returns 0.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    ParamSet& GetParams() { return m_params; }
    ParamSet& GetStats() { return m_stats; }
    bool IsSleepPending() const { return m_sleep_pending; }
    bool IsMuted() const { return m_muted; }
    bool HasOduTx10Mhz() const { return m_odu_tx_10_mhz; }
    uint32_t GetRequesterId() const { return m_evt; }
    uint32_t GetWakeReportState() const { return m_wake_report; }

  private:
    bool Active() const { return m_params.GetInt(kEnable) != 0 && m_odu_tx_10_mhz; }
    void Unmute();
    void Report(const char* text);
    int Console(Writable* out, int argc, const char* const argv[]);

    bool m_odu_tx_10_mhz = false;
    bool m_awake = true;
    bool m_sleep_pending = false;
    bool m_acquired = false;
    bool m_muted = false;
    uint32_t m_evt = 0;
    EnableCallback m_enable_changed;
    uint32_t m_wake_report = 0;  // 0 idle, 1 just woken, 2 one tick after
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Options m_options;
    ExtIntf* m_facade = nullptr;
};

}  // namespace Morvane
