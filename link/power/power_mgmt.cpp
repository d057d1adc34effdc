/*
 * Puts the transmitter to sleep after a stretch without wake-up traffic and wakes it again. The
 * periodic tick moves the state forward: it counts in the timeout_value statistic, then reports a
 * pending sleep, then mutes and clears m_awake. PushDown reads that state to pass, drop or wake,
 * and can cancel a sleep that is only pending. Reload has to run before any of this takes effect,
 * since it reads the options, takes the mute requester and starts the timer. Console commands
 * change the same fields with no locking.
 */
#include "link/power/power_mgmt.h"

#include <cstring>

#include "board/ext_intf.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"

namespace Morvane {

namespace {

// Entries are found by position, so their order must match ParamIndex. Reload turns a
// sleep_timeout of 0 into 300.
const ParamDef kParamDefs[PowerMgmt::kParamCount] = {
    {"enable", Value(0)},
    {"sleep_timeout", Value(0)},
};

// In StatIndex order. timeout_value is working state as well as a statistic: OnTimeout counts in
// it, so writing to it shifts the moment of sleep.
const ParamDef kStatDefs[PowerMgmt::kStatCount] = {
    {"dropped_packets", Value(0)},
    {"dropped_bytes", Value(0)},
    {"timeout_value", Value(0)},
};

constexpr const char kOwner[] = "powermanagement";

}  // namespace

PowerMgmt::PowerMgmt()
    : Protocol(string("powermanagement")),
      Timer::Periodic("powermanagement"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_params.Reset();
    m_stats.Reset();
}

// The facade must still be alive here. A mute in force is not lifted through Unmute; it goes when
// the requester bit is freed.
PowerMgmt::~PowerMgmt() {
    Deactivate();
    if (m_evt != 0 && m_facade && m_facade->MuteRequests())
        m_facade->MuteRequests()->FreeRequester(m_evt);
    m_enable_changed = EnableCallback();
}

// A null options applies the set from the last call again.
bool PowerMgmt::Reload(Options* options) {
    if (options) m_options.Assign(*options);
    TxMuteCtrl* mute = m_facade ? m_facade->MuteRequests() : nullptr;
    if (mute) {
        // 0 means no bit is held, so a later Reload asks again only if none was free before.
        if (m_evt == 0) m_evt = mute->AllocRequester();
        TraceLevelPrintf(0, "PowerMgmt Reload m_evt =%lu\n", static_cast<unsigned long>(m_evt));
    }

    if (m_params.LoadGroup(&m_options, "POWER_MANAGEMENT")) {
        // The count rises in steps of 5, so the timeout is rounded up to whole ticks: 7 % 5 = 2,
        // and 7 + 3 = 10. The upper bound keeps the addition from overflowing.
        int32_t timeout = m_params.GetInt(kSleepTimeout);
        // A negative timeout means nothing sensible: it takes the default too.
        if (timeout <= 0)
            timeout = kDefaultSleepTimeout;
        else if (timeout % kTickSeconds != 0 && timeout <= INT32_MAX - kTickSeconds)
            timeout += kTickSeconds - timeout % kTickSeconds;
        m_params.SetInt(kSleepTimeout, timeout);
    } else if (m_params.GetInt(kSleepTimeout) <= 0) {
        m_params.SetInt(kSleepTimeout, kDefaultSleepTimeout);
    }

    // Cleared first, so a reload without an ODU group leaves the layer passing everything through.
    m_odu_tx_10_mhz = false;
    if (Group* odu = m_options.FindGroup("ODU"))
        GroupGetBool(odu, "odu_tx_10_mhz", m_odu_tx_10_mhz, false);

    Deactivate();
    StartAfter(0, kTickMs);
    return true;
}

void PowerMgmt::Report(const char* text) { ReportEvent(kEventCategory, kEventLevel, "%s", text); }

bool PowerMgmt::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    if (Active()) {
        if (buffer->m_flags & kWakeupFlag) {
            if (m_awake) {
                m_stats.SetInt(kTimeoutValue, 0);
                if (m_sleep_pending) {
                    Report("REMOTE ROLLED BACK FROM SLEEP MODE, DUE TO TRAFFIC");
                    m_sleep_pending = false;
                }
            } else {
                // The packet is not held back: after the wake-up it falls through to the lower
                // layer like any other.
                Wakeup();
            }
        } else if (!m_awake) {
            m_stats.IncInt(kDroppedPackets);
            m_stats.IncInt(kDroppedBytes, static_cast<int32_t>(buffer->m_length));
            MssgBuf::Release(buffer, kOwner);
            return true;
        }
    }
    return m_lower ? m_lower->PushDown(buffer) : false;
}

void PowerMgmt::OnTimeout(uint32_t) {
    if (!Active() || !m_awake) return;
    // Idle time counts only while acquired, so after a loss the full timeout starts over.
    if (!m_acquired) {
        m_stats.SetInt(kTimeoutValue, 0);
        return;
    }
    // Wakeup sets 1, the first tick makes it 2 and the second reports, so the message comes 5 to
    // 10 s after the wake-up if the remote stays acquired.
    if (m_wake_report == 1) {
        m_wake_report = 2;
    } else if (m_wake_report == 2) {
        Report("REMOTE COMES BACK TO WAKEUP MODE");
        m_wake_report = 0;
    }
    if (!m_sleep_pending) {
        const int32_t count = m_stats.GetInt(kTimeoutValue);
        // With a timeout of 10 the ticks go 0 to 5, 5 to 10, report, mute: the transmitter stops
        // two ticks after the count is full.
        if (count < m_params.GetInt(kSleepTimeout)) {
            m_stats.SetInt(kTimeoutValue, count + kTickSeconds);
            return;
        }
        Report("REMOTE GOES TO SLEEP MODE FOR POWER SAVING");
        m_sleep_pending = true;
        return;
    }
    TxMuteCtrl* mute = m_facade ? m_facade->MuteRequests() : nullptr;
    // Without a requester bit a mute could never be lifted: sleep unmuted.
    if (!m_muted && mute && m_evt != 0) {
        mute->Mute(m_evt);
        m_muted = true;
        TraceLevelPrintf(4, "PowerMgmt::SetWakeupMode::Tx::Muted\n");
    }
    m_awake = false;
    m_sleep_pending = false;
    m_stats.SetInt(kTimeoutValue, 0);
}

// Only fills the count; the report and the mute follow on the next two ticks, and wake-up traffic
// can still undo it.
void PowerMgmt::RequestSleep() { m_stats.SetInt(kTimeoutValue, m_params.GetInt(kSleepTimeout)); }

void PowerMgmt::Unmute() {
    if (!m_muted) return;
    if (TxMuteCtrl* mute = m_facade ? m_facade->MuteRequests() : nullptr) mute->Unmute(m_evt);
    m_muted = false;
    TraceLevelPrintf(4, "PowerMgmt::SetWakeupMode::Tx::UnMuted\n");
}

void PowerMgmt::Wakeup() {
    // A call while awake changes nothing: it neither restarts the wake report nor clears a pending
    // sleep.
    if (!Active() || m_awake) return;
    Unmute();
    m_awake = true;
    m_sleep_pending = false;
    m_wake_report = 1;
    m_stats.SetInt(kTimeoutValue, 0);
}

void PowerMgmt::SetEnable(bool enable) {
    m_params.SetInt(kEnable, enable ? 1 : 0);
    m_stats.SetInt(kTimeoutValue, 0);
    // Unmuted while the mute set still knows power management is on: only
    // then does it switch the Tx 10 MHz reference back on.
    if (!enable) Unmute();
    if (TxMuteCtrl* mute = m_facade ? m_facade->MuteRequests() : nullptr)
        mute->SetPowerManagementEnabled(enable);
    m_enable_changed.invoke(enable);
    if (!enable) {
        // Set directly, since Wakeup returns at once now that kEnable is 0.
        m_awake = true;
        // A sleep reported just before must not mute once re-enabled.
        m_sleep_pending = false;
    }
}

int PowerMgmt::Command(void* context, Writable* session, int argc, const char* const argv[]) {
    if (session == nullptr) return 0;
    if (context == nullptr) {
        session->Printf("Invalid power management\r\n");
        return 0;
    }
    return static_cast<PowerMgmt*>(context)->Console(session, argc, argv);
}

int PowerMgmt::Console(Writable* out, int argc, const char* const argv[]) {
    const char* word = argc >= 2 ? argv[1] : nullptr;
    auto is = [&](const char* text) { return word && std::strcmp(word, text) == 0; };
    if (word == nullptr || is("help")) {
        out->Printf("Usage: powermgmt params|stats|status|mode|enable|disable\r\n");
    } else if (is("params")) {
        if (argc == 2 || std::strcmp(argv[2], "show") == 0) {
            // Words after show are passed on: with one name argc is 4, giving a count of 1 from
            // argv[3]. Without names the count is 0.
            m_params.HandleShow(out, argc > 3 ? argc - 3 : 0, argv + (argc > 3 ? 3 : argc));
        } else {
            out->Printf("%s: unknown command\n", argv[2]);
            out->Printf("usage:\n show ...\n");
        }
    } else if (is("stats")) {
        m_stats.HandleCommand(out, argc - 2, argv + 2);
    } else if (is("status")) {
        out->Printf("Power Mgmt Feature: %s\r\n",
                    m_params.GetInt(kEnable) ? "enabled" : "disabled");
        out->Printf("Power Mgmt Mode   : %s\r\n", m_awake ? "wakeup" : "sleep");
    } else if (is("enable") || is("disable")) {
        SetEnable(is("enable"));
        // Runs after SetEnable, so a listing shows the new value.
        m_params.HandleCommand(out, argc - 2, argv + 2);
    } else if (is("mode")) {
        // Stays null unless the words are set and one more; null leads to the usage text.
        const char* mode = argc >= 4 && std::strcmp(argv[2], "set") == 0 ? argv[3] : nullptr;
        if (mode && std::strcmp(mode, "sleep") == 0) {
            if (!m_awake)
                out->Printf("Remote is already in sleep mode\n");
            else if (m_acquired)
                RequestSleep();
            else
                out->Printf("Remote is not acquired\n");
        } else if (mode && std::strcmp(mode, "wakeup") == 0) {
            if (!m_awake)
                Wakeup();
            else
                out->Printf("Remote is already in wakeup mode\n");
        } else {
            out->Printf("Usage: mode set [sleep|wakeup]\r\n");
        }
    }
    return 0;
}

}  // namespace Morvane
