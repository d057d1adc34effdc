// OOB::Remote's state and face: the transmit state, the reload of its
// options, the one-second house-keeping, the LEDs and the network signal, the
// demand word, the saved uptime and the consoles.
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board_queries.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/state/net_state.h"
#include "board/state/rx_only_mode.h"
#include "crypto/fips/fips_mode.h"
#include "foundation/core/console_output.h"
#include "foundation/core/report_event.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/net/os_utils.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/options/version.h"
#include "link/ll_state.h"
#include "link/ll_state_mgr.h"
#include "link/power/power_mgmt.h"
#include "mobility/mobility_location.h"
#include "oob/remote/oob_remote.h"
#include "qos/distributor/demand_scheduler.h"

namespace Morvane {
namespace OOB {

uint32_t Remote::s_pullDownCount = 0;
uint32_t Remote::s_pullDownFailCount = 0;

namespace {

constexpr const char kUptimeDirectory[] = "/var/run/morvane";
constexpr int kDemandPrintLimit = 101;
constexpr int kFamilyKelvra = 4;
constexpr int kFamilyVorna = 6;

uint32_t g_last_tx_state = kTxOff;
bool g_hello_reported = false;
bool g_mode_change_traced = false;
int g_led_test_state = 0;
bool g_network_blink_phase = false;
bool g_demand_metric_print = false;
bool g_demand_metric_printed = false;
uint32_t g_demand_metric_time = 0;
uint32_t g_demand_min = 10000;
uint32_t g_demand_max = 0;
uint32_t g_demand_pull_mark = 0;
uint32_t g_demand_fail_mark = 0;
int g_demand_prints = 0;
uint32_t g_uptime_seconds = 0;
bool g_uptime_started = false;
int g_process_start = 0;
bool g_power_uplink_control = true;
bool g_frequency_uplink_control = true;

const char* ModemStateText(uint32_t state, bool rx_locked) {
    switch (state) {
        case kTxOff:
            if (!rx_locked) return "Waiting for RXer Lock";
            return ReturnMode == kReturnScpc ? "Waiting for Authorization"
                                             : "Waiting for Acquisition";
        case kTxSweeping:
            return "In Acquisition";
        case kTxDetected:
            return "Detected";
        case kTxAcquired:
            return "In Network";
        case kTxMesh:
            return "In Mesh Network";
        default:
            return "Unknown";
    }
}

const char* TxLedText() {
    switch (LED_API_LIB::GetLedState(0)) {
        case 1:
            return "ON\n";
        case 2:
            return "ERROR\n";
        case 3:
            return "Warning\n";
        default:
            return "OFF\n";
    }
}

const char* UpstreamName() { return ReturnMode == kReturnScpc ? "morvane_scpc" : "morvane_tdma"; }

std::string UptimePath() {
    char path[64];
    std::snprintf(path, sizeof path, "%s/uptime.opt", kUptimeDirectory);
    return SysPath(path).c_str();
}

// on, off, toggle or nothing (toggle); false for any other word.
bool SwitchWord(const char* word, int32_t current, int32_t& out) {
    if (word == nullptr || std::strcmp(word, "toggle") == 0) {
        out = current ? 0 : 1;
    } else if (std::strcmp(word, "on") == 0) {
        out = 1;
    } else if (std::strcmp(word, "off") == 0) {
        out = 0;
    } else {
        return false;
    }
    return true;
}

}  // namespace

void ResetStateProcessValues() {
    g_last_tx_state = kTxOff;
    g_hello_reported = false;
    g_mode_change_traced = false;
    g_led_test_state = 0;
    g_network_blink_phase = false;
    g_demand_metric_print = false;
    g_demand_metric_printed = false;
    g_demand_metric_time = 0;
    g_demand_min = 10000;
    g_demand_max = 0;
    g_demand_pull_mark = 0;
    g_demand_fail_mark = 0;
    g_demand_prints = 0;
    g_uptime_seconds = 0;
    g_uptime_started = false;
    g_process_start = 0;
    g_power_uplink_control = true;
    g_frequency_uplink_control = true;
    Remote::s_pullDownCount = 0;
    Remote::s_pullDownFailCount = 0;
}

uint32_t Remote::GetLastTxState() { return g_last_tx_state; }
bool Remote::PowerUplinkControl() { return g_power_uplink_control; }
bool Remote::FrequencyUplinkControl() { return g_frequency_uplink_control; }
void Remote::SetDemandMetricPrint(bool on) { g_demand_metric_print = on; }

void Remote::SetTxMode(uint32_t state) {
    if (m_txState == nullptr) return;
    const uint32_t old = *m_txState;
    if (old != state && (old == kTxMesh || state == kTxMesh)) {
        m_meshSeconds = 0;
        m_stats.SetUInt(kCurrentStateLastSeconds, 0);
    }
    *m_txState = state;
    g_last_tx_state = state;
    m_txModeCallback.invoke(state);
    const bool in_network = state == kTxAcquired || state == kTxMesh;
    m_inNetworkCallback.invoke(in_network);
    if (PowerMgmt* power = m_stackMgr ? m_stackMgr->GetPowerMgmt() : nullptr) {
        power->SetAcquired(in_network);
    }
    if (m_txStateWord) *m_txStateWord = state;
}

bool Remote::Reload(Options* options) {
    if (!Base::Reload(options)) return false;
    Group* mobile = options ? options->FindGroup("MOBILE") : nullptr;
    double offset = 0;
    GroupGetDouble(mobile, "init_tx_power_offset", offset, 0.0);
    m_initTxPowerOffset = static_cast<int16_t>(static_cast<int32_t>(offset * 10.0));
    GroupGetBool(mobile, "is_mobile", m_isMobile, false);
    BoardQueries* queries = GetBoardQueries();
    m_mobileRemoteType = queries ? queries->GetMobileRemoteType() : 0;
    SetTxMode(kTxOff);
    if (m_hw && m_hw->GetModemMode() == 2) m_lfoEnabled = true;

    Group* ucp = options ? options->FindGroup("UCP") : nullptr;
    GroupGetBool(ucp, "power_uplink_control_processing", g_power_uplink_control, true);
    GroupGetBool(ucp, "frequency_uplink_control_processing", g_frequency_uplink_control, true);
    uint32_t value = 300;
    GroupGetUInt(options ? options->FindGroup("OOB_PARAMS") : nullptr, "cross_pol_test_timeout",
                 value, 300);
    m_params.SetInt(kCrossPolTestTimeout, static_cast<int32_t>(value));
    value = 30;
    GroupGetUInt(options ? options->FindGroup("OOB") : nullptr, "inroute_map_ttl_sec", value, 30);
    m_params.SetInt(kInrouteMapTtlSec, static_cast<int32_t>(value));
    GroupGetBool(options ? options->FindGroup("ENC") : nullptr, "enc_enabled", m_encEnabled, false);
    return true;
}

void Remote::Refresh(Options* pushed) {
    // Unlike Reload, no reset to the defaults first: a push carries only the
    // groups the hub directs at the remote, and what it leaves out came from
    // the local options.
    m_params.LoadGroup(pushed, "OOB");
}

void Remote::OnTimer100ms() {
    const uint32_t state = GetTxState();
    if (m_inNetworkTarget)
        m_inNetworkTarget->SetInNetwork(state == kTxAcquired || state == kTxMesh);
}

void Remote::OnTimer1s() {
    Base::OnTimer1s();
    const int32_t ttl = m_params.GetInt(kInrouteMapTtlSec);
    if (m_inrouteMapAge >= 0 && m_inrouteMapAge < ttl) ++m_inrouteMapAge;
    SuperviseCrossPolTest();
    UpdateOduTxDisable();
    UpdateStatus();
    ShowDemandWord();
    BoardQueries* queries = GetBoardQueries();
    if (m_lfoEnabled || (queries && queries->GetBoardFamily() == kFamilyKelvra)) ++m_lfoSeconds;

    int32_t lm_stale = m_stats.GetInt(kLmStaleCount);
    if (lm_stale != -1) {
        ++lm_stale;
        if (lm_stale >= m_params.GetInt(kLmTtlSec)) {
            lm_stale = -1;
            m_stats.SetInt(kLmAllocated, 0);
        }
        m_stats.SetInt(kLmStaleCount, lm_stale);
    }
    int32_t si_stale = m_stats.GetInt(kSiStaleCount);
    if (si_stale != -1) {
        ++si_stale;
        if (si_stale > m_params.GetInt(kSiTtlSec)) {
            si_stale = -1;
            m_stats.SetInt(kSiAllocated, 0);
            std::memset(m_carrierInfo, 0, sizeof m_carrierInfo);
        }
        m_stats.SetInt(kSiStaleCount, si_stale);
    }
}

void Remote::OnTimer20min() {
    RecheckNetKey();
    WriteUptime();
}

void Remote::UpdateOduTxDisable() {
    BoardQueries* queries = GetBoardQueries();
    if (m_hw == nullptr || queries == nullptr || !queries->IsKestromModel()) return;
    const bool disabled = m_hw->OduGetTxExtDisStatus();
    // No beam selector is built, so its RX-only-by-ODU flag is never set.
    const bool rx_only_by_odu = false;
    if (rx_only_by_odu) {
        if (disabled != m_lastOduTxDisable) RequestRxOnlyMode(disabled, kRxOnlyOwnerRemoteOob);
        m_lastOduTxDisable = disabled;
    } else if (!m_hw->IsMuted()) {
        TxInhibitSet(disabled, m_inhibit);
    }
}

void Remote::UpdateTemperatureLed() {
    if (m_hw == nullptr) return;
    const float t = m_hw->GetTemperature();
    if (std::isnan(t)) return;
    const TemperatureLimits limits = m_hw->GetTemperatureLimits();
    const float low = limits.m_low;
    const float high = limits.m_high;
    int state;
    if (t < low) {
        state = 2;
    } else if (t <= low + limits.m_low_margin) {
        state = 3;
    } else if (t < high - limits.m_high_margin) {
        state = 1;
    } else if (t <= high) {
        state = 3;
    } else {
        state = 2;
    }
    StopBlink(5);
    SetLedState(5, state);
}

void Remote::UpdateStatus() {
    BoardQueries* queries = GetBoardQueries();
    if (IsLedTestMode()) {
        const bool vorna = queries && queries->GetBoardFamily() == kFamilyVorna;
        switch (g_led_test_state) {
            case 0:
                g_led_test_state = 2;
                break;
            case 2:
                g_led_test_state = vorna ? 1 : 3;
                break;
            case 3:
                g_led_test_state = 1;
                break;
            case 1:
                g_led_test_state = 5;
                break;
            default:
                g_led_test_state = 0;
                SetLedTestMode(false);
                break;
        }
        for (int led : {2, 4, 0, 1, 3, 6, 5, 10, 8}) SetLedState(led, g_led_test_state);
        return;
    }

    bool fans_good = true;
    if (queries && queries->IsFanMonitorEnabled() && m_hw) fans_good = m_hw->GetAllFanStatus();
    UpdateTemperatureLed();
    SetLedState(3, IsFipsMode() ? 1 : 0);
    SetLedState(6, !fans_good ? 2 : (m_subFunctionalId == 5 ? 0 : 1));
    SetLedState(kStatusLed, 1);

    const bool demod_locked = m_hw && m_hw->GetDmdLckStatus(false);
    const uint32_t state = GetTxState();
    bool network_up = false;
    if (m_stats.GetInt(kRxLockStatus) == 0) {
        if (demod_locked) {
            StartBlink(1, 3);
            StartBlink(4, 3);
        } else {
            SetRx1Led(2);
            SetNetworkLed(2);
        }
        SetTxLed(0);
    } else if (m_hw && m_hw->IsTxInhibited()) {
        SetRx1Led(3);
        SetTxLed(2);
        if (m_rxOnly) {
            SetNetworkLed(4);
            network_up = true;
        } else {
            SetNetworkLed(0);
        }
    } else if ((state == kTxAcquired || state == kTxMesh) &&
               (m_llStateMgr == nullptr || LinkEstablished())) {
        SetRx1Led(3);
        SetTxLed(3);
        SetNetworkLed(3);
        network_up = true;
    } else if (demod_locked && m_hw->IsNcrLocked()) {
        SetRx1Led(3);
        SetTxLed(state >= kTxDetected && state <= kTxMesh ? 3 : 0);
        if (state >= kTxSweeping && state <= kTxMesh) {
            StartBlink(4, 1);
        } else {
            g_network_blink_phase = !g_network_blink_phase;
            if (g_network_blink_phase) SetNetworkLed(GetNetworkLed() == 3 ? 0 : 3);
        }
    }
    SetLedState(8, m_hw && m_hw->GetDmdLckStatus(true) ? 1 : 0);
    NotifyNetStateListeners(GetNetStateListeners(), network_up);
}

void Remote::BuildDemandWord() {
    if (g_demand_metric_print) {
        const uint32_t now = GetTickMs();
        if (!g_demand_metric_printed || now - g_demand_metric_time >= 1000) {
            if (g_demand_metric_printed) {
                const uint32_t pulls = s_pullDownCount - g_demand_pull_mark;
                const uint32_t fails = s_pullDownFailCount - g_demand_fail_mark;
                ConsolePrintf("%-7s [Metric: %3d - %3d, PullDown: %4d / %4d]\r\n", "OOB",
                              static_cast<int>(g_demand_min), static_cast<int>(g_demand_max),
                              static_cast<int>(pulls - fails), static_cast<int>(pulls));
            }
            g_demand_pull_mark = s_pullDownCount;
            g_demand_fail_mark = s_pullDownFailCount;
            g_demand_min = 10000;
            g_demand_max = 0;
            g_demand_metric_time = now;
            g_demand_metric_printed = true;
        }
    }
    bool feather = false;
    bool trigger = false;
    uint32_t rt = 0;
    const uint32_t demand =
        m_scheduler ? m_scheduler->CollectDemand(m_vrid, &feather, &rt, &trigger) : 0;
    const uint16_t word = static_cast<uint16_t>(
        (feather ? 0x8000 : 0) | ((m_vrid & 0x7F) << 8) | (trigger ? 0x4000 : 0) |
        m_quantizer.Encode(static_cast<int>(demand > 0x7FFFFFFF ? 0x7FFFFFFF : demand)));
    if (m_hw) m_hw->SetMetricData(word);
    m_demandWord = word;
    if (m_params.GetInt(kShowDemand) != 0) {
        ConsolePrintf("VRID <%d> Demand <%d> FLAG <%s> => <<< %04X >>>\r\n",
                      static_cast<int>(m_vrid), static_cast<int>(demand), feather ? "Y" : "N",
                      static_cast<unsigned>(word));
        if (++g_demand_prints >= kDemandPrintLimit) {
            m_params.SetInt(kShowDemand, 0);
            g_demand_prints = 0;
        }
    }
    if (demand < g_demand_min) g_demand_min = demand;
    if (demand > g_demand_max) g_demand_max = demand;
}

void Remote::ShowDemandWord() {
    if (!m_demandDisplay) return;
    ConsolePrintf("<<< %04X >>> => VRID <%d> Demand <%d> FLAG <%s>\r\n",
                  static_cast<unsigned>(m_demandWord), static_cast<int>((m_demandWord >> 8) & 0x7F),
                  m_quantizer.Decode(m_demandWord & 0xFF), (m_demandWord & 0x8000) ? "Y" : "N");
}

void Remote::ReportHello(bool link_up) {
    if (g_hello_reported || !link_up || GetTxState() != kTxAcquired || !LinkEstablished()) return;
    g_hello_reported = true;
    Morvane::string version;
    GetSoftwareVersion(version);
    ReportEvent(4, 0, "REMOTE HELLO (revision: %s)\n", version.c_str() ? version.c_str() : "");
    m_inrouteMapAge = 0;
    if (m_meshReceive) {
        ReportEvent(4, 0, "%s",
                    GetTxState() == kTxMesh ? "Mesh Receiver Working Status is in Mesh."
                                            : "Mesh Receiver Working Status is out of Mesh.");
    }
}

void Remote::OnModeChangeDetected(const char* name) {
    m_modeMismatch = true;
    if (g_mode_change_traced) return;
    g_mode_change_traced = true;
    const bool to_scpc = name != nullptr && std::strcmp(name, "morvane_scpc") == 0;
    TraceLevelPrintf(0, "Mode Change Detected: Switching From %s To %s\n",
                     ReturnMode == kReturnScpc ? "SCPC Return" : "TDMA",
                     to_scpc ? "SCPC Return" : "TDMA");
}

void Remote::SetInitialTxPower() {
    if (m_isMobile) {
        // No beam selector is built here, so the map never answers.
        TraceLevelPrintf(0, "REMOTE::Failed to read init power from map\n");
    }
    // The power is kept in tenths of a dB; the transmitter takes dBm.
    if (m_hw) m_hw->SetPwrLvl(m_txPower / 10.0);
}

void Remote::UpdateFsd() {
    if (m_hw == nullptr) return;
    const int32_t fsd = m_hw->ComputeFsd();
    if (fsd < 1) {
        MuteTx(m_muteBits[0]);
        m_fsdMuted = true;
        return;
    }
    m_fsdMuted = false;
    UnmuteTx(m_muteBits[0]);
    if (m_hw->GetFSD() != static_cast<uint32_t>(fsd)) m_hw->SetFSD(static_cast<uint32_t>(fsd));
}

void Remote::ReadUptime() {
    m_uptimeBase = 0;
    std::FILE* file = std::fopen(UptimePath().c_str(), "re");
    if (file == nullptr) return;
    char text[kUptimeFileSize + 1] = {};
    const size_t got = std::fread(text, 1, kUptimeFileSize, file);
    std::fclose(file);
    text[got] = '\0';
    m_uptimeBase = static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

void Remote::WriteUptime() {
    const int now = GetUptimeTicks();
    if (!g_uptime_started) {
        g_uptime_started = true;
        g_process_start = GetProcessStartTicks();
    }
    int32_t total = -1;
    const uint64_t sum = static_cast<uint64_t>(static_cast<uint32_t>(now)) + m_uptimeBase;
    if (now >= g_process_start && sum <= 0x7FFFFFFFu) total = static_cast<int32_t>(sum);
    g_uptime_seconds = static_cast<uint32_t>(TicksToSeconds(total));
    char text[kUptimeFileSize] = {};
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(total));
    std::FILE* file = std::fopen(UptimePath().c_str(), "we");
    if (file == nullptr) return;
    std::fwrite(text, 1, sizeof text, file);
    std::fclose(file);
}

uint32_t Remote::GetUptimeSeconds() const { return g_uptime_seconds; }

void Remote::StartLedTest() {
    if (!IsLedTestMode()) SetLedTestMode(true);
}

int Remote::RemoteConsole(void* context, Writable* session, int argc, const char* const argv[]) {
    auto* layer = static_cast<Remote*>(context);
    if (layer == nullptr || session == nullptr) return 0;
    const char* first = argc >= 2 ? argv[1] : nullptr;
    const char* second = argc >= 3 ? argv[2] : nullptr;
    auto usage = [&]() {
        session->Printf("Usage:\t stats|params|msgstats");
        if (ReturnMode == kReturnScpc) {
            session->Printf("|demand <fast|slow>|sequence [on|off|toggle]\r\n");
        } else {
            session->Printf(
                "|demand <fast|slow>|timeplan [on|off|toggle|sniff <on|off|id "
                "[count]>]|sequence [on|off|toggle]\r\n");
        }
        return 0;
    };
    if (first == nullptr) return usage();
    static const char* const kShow[] = {"show"};
    if (std::strcmp(first, "stats") == 0 && second && std::strcmp(second, "reset") == 0) {
        for (int stat : {kRxPackets, kRxDropped, kRxCrcTraffic, kRxCrcAcq, kTxAttempts, kTxPackets,
                         kTxBytes, kTxDropped, kNumAcqBurstsDropped, kKeepaliveSent}) {
            layer->m_stats.SetValue(stat, layer->m_stats.GetDefault(stat));
        }
        layer->m_stats.HandleCommand(session, 1, kShow);
        return 0;
    }
    if (std::strcmp(first, "msgstats") == 0 && second && std::strcmp(second, "reset") == 0) {
        layer->m_msgStats.ResetToDefaults();
        layer->m_msgStats.HandleCommand(session, 1, kShow);
        return 0;
    }
    if (layer->StatsCommand(session, argc - 1, argv + 1)) return 0;
    if (std::strcmp(first, "demand") == 0) {
        if (second && std::strcmp(second, "fast") == 0) {
            layer->m_params.SetInt(kShowDemand, 1);
        } else if (second && std::strcmp(second, "slow") == 0) {
            layer->ToggleDemandDisplay();
        } else {
            return usage();
        }
        return 0;
    }
    if (std::strcmp(first, "timeplan") == 0 && ReturnMode != kReturnScpc) {
        int32_t value = layer->m_params.GetInt(kShowTimeplan);
        if (second && std::strcmp(second, "sniff") == 0) {
            const char* third = argc >= 4 ? argv[3] : nullptr;
            if (third && std::strcmp(third, "on") == 0) {
                layer->m_sniffId = 0;
                layer->m_sniffCount = 10;
                layer->m_timePlanSniff.AddMember(5, session);
            } else if (third && std::strcmp(third, "off") == 0) {
                layer->m_sniffId = 0;
                layer->m_timePlanSniff.RemoveMember(session);
            } else if (third && std::isdigit(static_cast<unsigned char>(third[0]))) {
                const char* fourth = argc >= 5 ? argv[4] : nullptr;
                layer->m_sniffId = static_cast<uint32_t>(std::strtoul(third, nullptr, 10));
                layer->m_sniffCount = fourth && std::isdigit(static_cast<unsigned char>(fourth[0]))
                                          ? static_cast<uint32_t>(std::strtoul(fourth, nullptr, 10))
                                          : 10;
                layer->m_timePlanSniff.AddMember(5, session);
            } else {
                return usage();
            }
        } else if (!SwitchWord(second, value, value)) {
            return usage();
        } else {
            layer->m_params.SetInt(kShowTimeplan, value);
        }
        session->Printf("Show Timeplan = %s\r\n",
                        layer->m_params.GetInt(kShowTimeplan) ? "ON" : "OFF");
        return 0;
    }
    if (std::strcmp(first, "sequence") == 0) {
        int32_t value = layer->m_params.GetInt(kShowSequence);
        if (!SwitchWord(second, value, value)) return usage();
        layer->m_params.SetInt(kShowSequence, value);
        session->Printf("Sequence dumping is %s\r\n", value ? "ON" : "OFF");
        return 0;
    }
    return usage();
}

int Remote::ShowRemoteState(void* context, Writable* session, int argc, const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    auto* layer = static_cast<Remote*>(context);
    if (layer == nullptr || session == nullptr) return 0;
    RemoteHardware* hw = layer->m_hw;
    const bool tdma = ReturnMode != kReturnScpc;
    session->Printf("Current Remote State:-\n");
    if (!tdma && hw) {
        session->Printf("  %s %5.6lf Mhz\n",
                        "TX Freq:         ", (hw->GetTxFreqHz() - hw->ScpcRefLoHz()) / 1000000.0);
    }
    session->Printf("  Upstream Mode:    %s\n", UpstreamName());
    if (tdma && hw) session->Printf("  FSD:              %d\n", static_cast<int>(hw->GetFSD()));
    session->Printf(tdma ? "  Assigned IGroup:  %d\n" : "  Assigned Inroute:  %d\n",
                    static_cast<int>(layer->m_assignedInroute));
    session->Printf("  Assigned HDLC:    0x%x\n", static_cast<unsigned>(layer->m_assignedHdlc));
    if (tdma) {
        session->Printf("  Assigned UID:     0x%x - 0x%x, 0x%x\n",
                        static_cast<unsigned>(layer->m_assignedUid[0]),
                        static_cast<unsigned>(layer->m_assignedUid[1]),
                        static_cast<unsigned>(layer->m_assignedUid[2]));
    }
    session->Printf("  TXer State:       %s", TxLedText());
    const bool locked = layer->m_stats.GetInt(kRxLockStatus) != 0;
    session->Printf("  RXer Lock:        %s\n", locked ? "LOCKED" : "UNLOCKED");
    const uint32_t state = layer->GetTxState();
    session->Printf("  Modem State:      %s", ModemStateText(state, locked));
    session->Printf("%s\n", layer->IsAwake() ? "" : "  (In Sleep mode)");
    if (layer->m_rxOnly) session->Printf("  (In RX ONLY mode)\n");
    if (layer->m_meshTxOnly) session->Printf("  (In Mesh TX ONLY mode)\n");
    if (layer->m_meshReceive || layer->m_meshTxOnly) {
        if (const char* mode = layer->MeshTxModeName())
            session->Printf("  (Mesh Tx Current Operating Mode : %s)\n", mode);
    }
    if (state == kTxAcquired || state == kTxMesh) {
        if (layer->m_llStateMgr && layer->m_llStateMgr->GetState()) {
            session->Printf("  Link Layer State: %s\n", layer->m_llStateMgr->GetState()->GetName());
        }
        if (IsFipsMode() && layer->m_transecUp) session->Printf("  Transec: Up\n");
    }
    return 0;
}

int Remote::ShowTxState(void* context, Writable* session, int argc, const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (session == nullptr) return 0;
    auto* layer = static_cast<Remote*>(context);
    if (layer == nullptr) {
        session->Printf("Error: OOB Layer Invalid\n");
        return 0;
    }
    RemoteHardware* hw = layer->m_hw;
    session->Printf("Upstream Mode\t\t: %s\n", UpstreamName());
    session->Printf("TX State\t\t: %s", TxLedText());
    if (hw) hw->ProcessTxState(session);
    if (layer->m_rxOnly) session->Printf("  (In RX ONLY mode)\n");
    session->Printf("Tx Mute\t\t\t: ");
    std::string reasons;
    if (hw && hw->GetWatchDogCtrlCnt() == 0) reasons += "WatchDog";
    if (hw && hw->IsCarrierTxMuted()) reasons += " LFO";
    BoardQueries* queries = GetBoardQueries();
    if (hw && queries && queries->IsKestromModel() && hw->OduGetTxExtDisStatus()) reasons += " ODU";
    if (layer->m_fsdMuted) reasons += " FSD";
    if (hw && hw->GetTxMobileMuteEna()) reasons += " AntennaHS";
    if (TxInhibitActive()) {
        char names[kTxInhibitBits * kTxInhibitNameSize];
        const int count = TxInhibitListActive(names);
        for (int i = 0; i < count; ++i) {
            reasons += " ";
            reasons += &names[i * kTxInhibitNameSize];
            reasons += "[M]";
        }
    }
    if (hw && hw->IsOfflineCommandEnabled()) reasons += " Offline Command";
    session->Printf("%s", reasons.empty() ? "False\n" : (reasons + "\n").c_str());
    session->Printf("Network Key\t\t: %s\n", layer->m_isNetKeyValid ? "Valid" : "Invalid");
    session->Printf("Tx Carrier Info\t\t: %s\n", layer->HasSiTables() ? "Valid" : "Invalid");
    session->Printf("Tx Authorization\t: ");
    if (layer->HasAllocation()) {
        session->Printf("Valid\n");
    } else {
        session->Printf(ReturnMode == kReturnScpc ? "No Link Authorization\n"
                                                  : "No Slots Allocated\n");
    }
    session->Printf("Operating Mode Mismatch\t: %s\n", layer->m_modeMismatch ? "True" : "False");
    return 0;
}

}  // namespace OOB
}  // namespace Morvane
