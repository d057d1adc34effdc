#include "rx/dvbs2/kelvra_rx_ctrl.h"

#include <cmath>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mobility/lock_lists.h"
#include "rx/phy/phy_tables.h"
#include "rx/rx_family_config.h"

namespace Morvane {

namespace {

Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

int DemodTrampoline(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    static_cast<KelvraDvbs2RxCtrl*>(context)->DemodCommand(*session, session->IsDebugMode(), argc,
                                                           argv);
    return 0;
}

int SnrTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !out) return 0;
    static_cast<KelvraDvbs2RxCtrl*>(context)->SnrCommand(*out, argc, argv);
    return 0;
}

const char* Locked(bool locked) { return locked ? "locked" : "unlocked"; }

}  // namespace

KelvraDvbs2RxCtrl::KelvraDvbs2RxCtrl(BoardCtrl* owner, uint32_t id)
    : Dvbs2RxCtrl(owner, id), m_clock(&GetTickMs) {}

void KelvraDvbs2RxCtrl::GetNcrLockStatus(void* reply) {
    if (!reply) return;
    bool locked = m_ber_enabled ? GetDemodStatus() : (m_config && m_config->IsNcrLocked());
    static_cast<EventArgs::PaddedByte*>(reply)->m_value = locked ? 1 : 0;
}

int32_t KelvraDvbs2RxCtrl::GetCarrierOffset() {
    EventArgs::SignedWord offset;
    Send(E_Event_FESTV0900GetCarrierFrequencyOffset, Demod(), &offset);
    return offset.m_value - m_tuner_offset;
}

void KelvraDvbs2RxCtrl::InitReceiver() {
    EventArgs::Word reset{1};
    Send(E_Event_SetStvReset, Demod(), &reset);
    Send(E_Event_LoadHestral, Hestral(), nullptr);
    RestartDemod(true);
    if (!ProgramTuner(m_rx_frequency - GetNcoOffset()) &&
        !ProgramTuner(m_rx_frequency - GetNcoOffset()))
        TraceLevelPrintf(0, "Tuner is not locked!!!!\n");
    RestartDemod(true);
    if (m_config) m_config->OnDemodKick();
    Send(E_Event_SetHestralDID, Hestral(), nullptr);
    if (m_config) m_config->EnablePowerDetector();
}

void KelvraDvbs2RxCtrl::SetPwmVoltage(uint32_t value) {
    if (m_config) m_config->SetPowerDetector(value);
}

void KelvraDvbs2RxCtrl::TuneToRxFrequency() { ProgramTuner(m_rx_frequency - GetNcoOffset()); }

void KelvraDvbs2RxCtrl::StopDemod() {
    Send(E_Event_FESTV0900StopDemod, Demod(), nullptr);
    m_stopped = true;
}

void KelvraDvbs2RxCtrl::StartDemod() {
    if (m_stopped) m_acq_state = DEMOD_INIT;
    Send(E_Event_HstrlSwReset, Hestral(), nullptr);
    m_stopped = false;
    Send(E_Event_HstrlIsOn, Hestral(), nullptr);
}

void KelvraDvbs2RxCtrl::SetSymbolRate(uint32_t symbols) {
    m_symbol_rate = symbols;
    m_effective_symbol_rate = m_symbol_rate_multiplier * symbols;
    EventArgs::Word rate{symbols};
    Send(E_Event_FESTV0900ReloadSym, Demod(), &rate);
    InitReceiver();
}

uint32_t KelvraDvbs2RxCtrl::ChipId() {
    EventArgs::Word id;
    Send(E_Event_GetSTChipID, Demod(), &id);
    return id.m_value;
}

float KelvraDvbs2RxCtrl::GetRxPower() {
    EventArgs::Word level;
    Send(E_Event_FESTV0900GetRFLevel, Demod(), &level);
    EventArgs::ComputeRxPower power;
    power.m_agc = level.m_value;
    power.m_frequency = m_rx_frequency;
    Send(E_Event_ComputeRxPower, DEV_COMMON_EXT, &power);
    return ChipId() > 31 ? power.m_power_db - 2.0f : power.m_power_db;
}

void KelvraDvbs2RxCtrl::OnGetSnr(void* reply) {
    uint32_t raw = 0;
    if (reply) static_cast<EventArgs::FloatReply*>(reply)->m_value = GetSnrDb(raw);
}

void KelvraDvbs2RxCtrl::OnGetDigiRcvrLvl(void* reply) {
    if (reply) static_cast<EventArgs::FloatReply*>(reply)->m_value = GetRxPower();
}

void KelvraDvbs2RxCtrl::OnGetRawAgcGain(void* reply) {
    EventArgs::Word agc;
    Send(E_Event_FESTV0900GetAGCRaw, Demod(), &agc);
    if (reply) static_cast<EventArgs::Word*>(reply)->m_value = agc.m_value;
}

void KelvraDvbs2RxCtrl::OnGetRawSnr(void* reply) { OnGetSnr(reply); }

void KelvraDvbs2RxCtrl::OnGetRawSnr2(void* reply) {
    if (reply) static_cast<EventArgs::Word*>(reply)->m_value = 0;
}

void KelvraDvbs2RxCtrl::OnGetDmdLckStatus(void* reply) {
    Send(E_Event_GetPLFrameLock, Demod(), reply);
}

bool KelvraDvbs2RxCtrl::GetPlFrameLock() { return QueryPlFrameLock() != 0; }

void KelvraDvbs2RxCtrl::SetModCodMap(uint32_t bitmap) {
    m_active_modcods = bitmap;
    EventArgs::Word record{bitmap};
    Send(E_Event_FEstv0900SetModCodMap, Demod(), &record);
}

void KelvraDvbs2RxCtrl::RestartSearch() { RestartDemod(true); }

bool KelvraDvbs2RxCtrl::GetDemodStatus() {
    EventArgs::PaddedByte status;
    Send(E_Event_FESTV0900Status, Demod(), &status);
    return status.m_value != 0;
}

uint32_t KelvraDvbs2RxCtrl::GetGroundDelay() {
    const uint32_t rate = m_symbol_rate;
    // No symbol rate gives no symbol-time terms rather than a division by 0.
    if (rate == 0) return 311;
    auto nanoseconds = [rate](double symbols) { return std::trunc(symbols / rate * 1000000000.0); };
    const double delay = nanoseconds(1590.0) + (ChipId() > 47 ? nanoseconds(3048.0) : 0.0) + 311;
    // A rate far below any carrier's would pass the word's range: saturate.
    return delay >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(delay);
}

void KelvraDvbs2RxCtrl::ReloadFamily(Options* options) {
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    Group* dvbs2 = FindGroup(options, "DVBS2");
    GroupGetInt(modem, "tx_symrate", &m_tx_symbol_rate, 1000000);
    GroupGetULong(modem, "rx_frontend_gain_thresh", &m_frontend_gain_threshold, 150u);
    bool centred = true;
    GroupGetBool(modem, "rx_nco_centered_at_dc", &centred, true);
    // The family always tunes with the NCO at DC.
    m_nco_centred = true;
    GroupGetUInt(modem, "rx_bbgain", &m_bb_gain, 12u);
    GroupGetBool(dvbs2, "pilot", &m_pilot, true);
    GroupGetBool(dvbs2, "check_ts_fifo_status", &m_ts_fifo_check, true);
    GroupGetBool(dvbs2, "disable_bb_packet_monitor", &m_bb_monitor_off, false);
    // The default follows this reload's rate, not the one before it.
    m_effective_symbol_rate = m_symbol_rate_multiplier * m_symbol_rate;
    GroupGetBool(modem, "rx_false_lock_monitor", &m_false_lock_monitor,
                 m_effective_symbol_rate <= 3000000);
    uint32_t send_event = 0;
    GroupGetULong(dvbs2, "send_nms_event_on_ts_lockup", &send_event, 0u);
    m_send_nms_event_on_ts_lockup = send_event != 0;
    GroupGetULong(dvbs2, "ts_line_demod_check_term_cnt", &m_ts_line_demod_check_term_count, 3u);
    GroupGetUInt(dvbs2, "max_ts_fifo_lockup_rec_count", &m_max_ts_lockups, 3u);
    const char* mode = GroupGetValue(dvbs2, "mode");
    m_acm = mode != nullptr && std::strcmp(mode, "ccm") != 0;

    m_demod_timeout = 0;
    m_tuner_offset = 0;
    m_effective_symbol_rate = m_symbol_rate_multiplier * m_symbol_rate;
    if (m_rx_frequency == 0) m_rx_frequency = kDefaultRxFrequency;
    InitReceiver();
    if (ChipId() < 33) {
        EventArgs::TimerManager manager;
        manager.m_manager = GetManager();
        Send(E_Event_SetMgr, Gdc(), &manager);
    }
}

void KelvraDvbs2RxCtrl::SendLockNotice(uint32_t event) {
    EventArgs::Byte receiver{static_cast<uint8_t>(m_receiver == 1 ? 1 : 0)};
    Send(event, DEV_COMMON_EXT, &receiver);
}

uint32_t KelvraDvbs2RxCtrl::ReadBbCount() {
    EventArgs::Word count;
    Send(E_Event_GetHestralBBPktsRx, Hestral(), &count);
    return count.m_value;
}

void KelvraDvbs2RxCtrl::StartDemodulator() {
    Activity().SetDemodReady(false);
    EventArgs::DemodInit init;
    init.m_symbol_rate = m_symbol_rate;
    init.m_acm = m_acm ? 1 : 0;
    init.m_rolloff = m_rolloff;
    init.m_activity = Activity().GetHandle();
    Send(E_Event_FESTV0900Init, Demod(), &init);
}

void KelvraDvbs2RxCtrl::LogTimeStamp() {
    const uint32_t ms = m_clock() % 86400000u;
    TraceLevelPrintf(3, "[%02d:%02d:%02d:%03d] ", static_cast<int>(ms / 3600000),
                     static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                     static_cast<int>(ms % 1000));
}

void KelvraDvbs2RxCtrl::CheckAcqStatus() {
    if (!m_config || !m_config->IsRxEnabled() || m_stopped) {
        if (m_network_lock) {
            TraceLevelPrintf(3, "Modem Demod is unlocked - NO_FSM\n");
            SendLockNotice(E_Event_ModemIsUnlocked);
        }
        m_network_lock = false;
    } else {
        RunStateMachine();
    }
    UpdatePointing();
    ReportLocks();
}

void KelvraDvbs2RxCtrl::RunStateMachine() {
    switch (m_acq_state) {
        case DEMOD_INIT:
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_INIT\n");
            SendLockNotice(E_Event_ModemIsUnlocked);
            StartDemodulator();
            Send(E_Event_FESTV0900ResetTSLine, Demod(), nullptr);
            m_acq_state = DEMOD_SEARCH;
            SetModCodMap(0);
            if (m_demod_lock) {
                TraceLevelPrintf(3, "Modem Demod is unlocked - DEMOD_INIT\n");
                m_demod_lock = false;
            }
            if (m_consecutive_inits == kInitsPerKick) {
                RestartDemod(false);
                m_consecutive_inits = 0;
                ++m_demod_kick_count;
            }
            break;
        case DEMOD_SEARCH:
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_SEARCH\n");
            Send(E_Event_FESTV0900StartSearch, Demod(), nullptr);
            m_acq_state = DEMOD_WAIT_LOCK;
            break;
        case DEMOD_WAIT_LOCK: {
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_WAIT_LOCK\n");
            const bool locked = QueryPlFrameLock() != 0;
            SetModCodMap(0);
            bool found = false;
            if (!m_demod_lock && locked) {
                TraceLevelPrintf(3, "Modem Demod is locked - DEMOD_WAIT_LOCK\n");
                Send(E_Event_FESTV0900TrackingOptimization, Demod(), nullptr);
                Send(E_Event_ActivateGdComp, Gdc(), nullptr);
                m_acq_state = WAIT_FOR_BBFRAME_CHECKER;
                m_first_pass_after_lock = true;
                m_bb_change_ms = m_clock();
                m_bb_count = ReadBbCount();
                m_demod_lock = true;
                m_consecutive_inits = 0;
                found = true;
            }
            // A lock found on the pass that passes the limit is kept.
            if (!found && m_acq_ticks > kWaitLockTicks && !m_stopped) {
                m_acq_state = DEMOD_INIT;
                TraceLevelPrintf(3,
                                 "CheckAcqStatus::DEMOD_WAIT_LOCK - Kick Demod after 10 seconds\n");
                ++m_consecutive_inits;
                m_acq_ticks = 1;
            } else {
                ++m_acq_ticks;
            }
            break;
        }
        case WAIT_FOR_BBFRAME_CHECKER:
            TraceLevelPrintf(4, "CheckAcqStatus::WAIT_FOR_BBFRAME_CHECKER\n");
            if (QueryBbFrameCrcLock()) {
                Send(E_Event_FESTV0900ResetTSLine, Demod(), nullptr);
                m_acq_state = NCR_WAIT_LOCK;
                TraceLevelPrintf(3, "Modem Demod and BBFrame CRC are locked\n");
            }
            m_demod_lock = QueryPlFrameLock() != 0;
            if (!m_demod_lock) {
                TraceLevelPrintf(3, "Modem Demod is unlocked - WAIT_FOR_BBFRAME_CHECKER\n");
                m_network_lock = false;
                ++m_demod_unlock_count;
                m_acq_state = DEMOD_WAIT_LOCK;
            }
            break;
        case NCR_WAIT_LOCK: {
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_WAIT_LOCK\n");
            const bool ncr = IsNcrLocked();
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_WAIT_LOCK - NCR[%d]\n", ncr ? 1 : 0);
            if (ncr) {
                LogTimeStamp();
                TraceLevelPrintf(3, "Modem NCR & Frame are locked\n");
                SendLockNotice(E_Event_ModemIsLocked);
                m_network_lock = true;
                m_acq_state = NCR_LOCK;
            }
            const uint32_t count = ReadBbCount();
            if (count != m_bb_count) {
                m_bb_count = count;
                m_bb_change_ms = m_clock();
            }
            m_demod_lock = QueryPlFrameLock() != 0;
            if (!m_demod_lock) {
                TraceLevelPrintf(3, "Modem Demod is unlocked - NCR_WAIT_LOCK\n");
                m_network_lock = false;
                ++m_demod_unlock_count;
                m_acq_state = DEMOD_WAIT_LOCK;
            } else if (m_kick_no_bb_packet && m_clock() - m_bb_change_ms >= kBbFreezeMs) {
                TraceLevelPrintf(4, "Demod Kicked - BBFrame packet count froze\n");
                m_acq_state = DEMOD_INIT;
                ++m_bb_freeze_kicks;
                m_consecutive_inits = kInitsPerKick;
            } else if (m_acq_ticks > m_demod_kick_timeout && !m_stopped) {
                m_acq_state = DEMOD_INIT;
                TraceLevelPrintf(3, "Demod Kicked - After %d seconds\n",
                                 static_cast<int>(m_demod_kick_timeout / 4));
                m_consecutive_inits = kInitsPerKick;
                m_acq_ticks = 1;
            } else {
                ++m_acq_ticks;
            }
            break;
        }
        case NCR_LOCK: {
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_LOCK\n");
            const bool locked = QueryPlFrameLock() != 0;
            if (!IsNcrLocked() && m_network_lock) {
                LogTimeStamp();
                TraceLevelPrintf(3, "NCR_LOCK - Modem NCR[%d] unlocked\n", 0);
                ++m_ncr_lost_count;
                SendLockNotice(E_Event_ModemIsUnlocked);
                m_first_pass_after_lock = true;
                m_bb_change_ms = m_clock();
                m_bb_count = ReadBbCount();
                m_acq_state = NCR_WAIT_LOCK;
                m_acq_ticks = 0;
            }
            if (!locked) {
                LogTimeStamp();
                TraceLevelPrintf(3, "Modem Demod is unlocked - NCR_LOCK\n");
                ++m_demod_unlock_count;
                m_acq_state = DEMOD_WAIT_LOCK;
                m_network_lock = false;
                SendLockNotice(E_Event_ModemIsUnlocked);
                m_acq_ticks = 0;
            }
            m_demod_lock = locked;
            break;
        }
        default:
            TraceLevelPrintf(0, "CheckAcqStatus::Unknown demod state [%d]\n",
                             static_cast<int>(m_acq_state));
            break;
    }
}

void KelvraDvbs2RxCtrl::UpdatePointing() {
    EventArgs::PaddedByte pointing;
    Send(E_Event_GetPointing, DEV_COMMON_EXT, &pointing);
    if (pointing.m_value) return;
    uint32_t value = 0;
    if (m_demod_lock) {
        uint32_t raw = 0;
        float snr = GetSnrDb(raw);
        if (snr <= 0.0f) {
            value = 2048;
        } else {
            if (snr > 20.0f) snr = 20.0f;
            value = static_cast<uint32_t>((snr / 20.0 + 1.0) * 2048.0);
            if (value > 4095) value = 4095;
        }
    }
    SetPwmVoltage(value);
}

void KelvraDvbs2RxCtrl::ReportLocks() {
    // The lists carry one outbound's state: a second path that reported too
    // would flip them whenever the two paths differ.
    if (!IsFirstPath()) return;
    DemodLockList().Report(QueryPlFrameLock() != 0);
    NetworkLockList().Report(m_network_lock);
}

void KelvraDvbs2RxCtrl::CheckTSFifoStatus() {
    if (!m_ts_fifo_check || (m_acq_state != NCR_WAIT_LOCK && m_acq_state != NCR_LOCK)) {
        m_ts_faults = 0;
        m_ts_still = 0;
        return;
    }
    bool moved = false;
    if (!m_bb_monitor_off) {
        const uint32_t count = ReadBbCount();
        moved = count != m_ts_last_bb;
        m_ts_last_bb = count;
    }
    EventArgs::PaddedByte ts{1, {}};
    Send(E_Event_FESTV0900GetTSLineStatus, Demod(), &ts);
    const bool crc = QueryBbFrameCrcLock() != 0;
    m_ts_faults = (ts.m_value && crc) ? 0 : m_ts_faults + 1;
    m_ts_still = moved ? 0 : m_ts_still + 1;
    if (m_ts_faults >= m_max_ts_lockups && m_ts_still + 1 >= m_max_ts_lockups) {
        Send(E_Event_FESTV0900ResetTSLine, Demod(), nullptr);
        ++m_ts_resets;
        TraceLevelPrintf(4, "CheckTSFifoResetCount: TS Line Reset: %d\n",
                         static_cast<int>(m_ts_resets));
        if (m_send_nms_event_on_ts_lockup)
            ReportEvent(4, 0, "CheckTSFifoResetCount: Reset TS line. Count = %d\n",
                        static_cast<int>(m_ts_resets));
        m_ts_faults = 0;
        m_ts_still = 0;
    }
}

void KelvraDvbs2RxCtrl::RegisterFamilyCommands() {
    RegisterFlmCommand();
    ConsoleRegisterCommand(0xEFFFFFFE, &DemodTrampoline, this, "rx/demod", "Rx Demod", false);
    ConsoleRegisterCommand(0xEFFFFFFE, &SnrTrampoline, this, "rx/snr", "Rx SNR", false);
}

void KelvraDvbs2RxCtrl::SnrCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc >= 2) {
        if (std::strcmp(argv[1], "help") == 0) out.Printf("Usage: rx snr\n");
        return;
    }
    uint32_t raw = 0;
    float snr = GetSnrWithRaw(raw);
    out.Printf("Rx SNR: %f\n", static_cast<double>(snr));
    out.Printf("Rx raw reg: %d\n", static_cast<int>(raw & 0xFFFF));
    out.Printf("Rx raw reg lookup: %d\n", static_cast<int>(raw >> 16));
}

// The lines of the "demod" pages that the Kelvra and Vorna paths share.
void KelvraDvbs2RxCtrl::PrintAcquisitionLines(Writable& out) {
    out.Printf("Configured SymRate:\t%lu sym/s \n", static_cast<unsigned long>(m_symbol_rate));
    out.Printf("SymRate Offset:\t\t%ld sym/s \n",
               static_cast<long>(static_cast<int64_t>(QuerySymbolRate()) - m_symbol_rate));
    out.Printf("NCR State:\t\t%s\n", Locked(IsNcrLocked()));
    out.Printf("Frame Length:\t\t%s\n", QueryShortFrame() ? "short" : "long");
    out.Printf("Pilot:              \t%s\n", QueryPilotStatus() ? "enabled" : "disabled");
    const uint32_t modcod = QueryModcod();
    out.Printf("ModCod:\t\t\t%d, %s\r\n", static_cast<int>(modcod), ModcodText(modcod));
    out.Printf("Demod Lock:\t\t%s\n", Locked(QueryPlFrameLock()));
    out.Printf("Demod Lock Time:\t%lu ms\n", static_cast<unsigned long>(QueryDemodLockTime()));
    out.Printf("Carrier Lock:\t\t%s\n", Locked(QueryCarrierLock()));
    out.Printf("COF: \t\t\t%d\n", static_cast<int>(GetCarrierOffset()));
}

void KelvraDvbs2RxCtrl::PrintChipLines(Writable& out) {
    EventArgs::Word agc;
    Send(E_Event_FESTV0900GetAGCRaw, Demod(), &agc);
    out.Printf("Raw AGC: \t\t%u\n", agc.m_value);
    const bool crc = QueryBbFrameCrcLock() != 0;
    uint32_t delta = 0;
    uint32_t cumulative = 0;
    GetCrcErrorCounts(delta, cumulative);
    out.Printf("BBFRAME\n  CRC Lock:\t\t%s \n  Delta CRC Errors:\t%u\n  Cumulative CRC Errs:\t%u\n",
               crc ? "locked" : "not locked", delta, cumulative);
    EventArgs::Word timing;
    Send(E_Event_FESTV0900GetSymTimingLck, Demod(), &timing);
    out.Printf("Symbol Timing Lock: \t%s\n", Locked(timing.m_value != 0));
    out.Printf("Active ModCods \t\t0x%x\n", m_active_modcods);
    out.Printf("Demod Kick Count:\t%d\n", static_cast<int>(m_demod_kick_count));
    out.Printf("Demod Init Count:\t%d\n", static_cast<int>(m_consecutive_inits));
    out.Printf("Roll Off Factor:\t%f\n", static_cast<double>(m_rolloff));
}

void KelvraDvbs2RxCtrl::PrintRecoveryLines(Writable& out) {
    out.Printf("CheckTSFifoResetCount:\t%d\n", static_cast<int>(m_ts_resets));
    out.Printf("No_bb_frames_60sec:\t%d\n", static_cast<int>(m_bb_freeze_kicks));
}

void KelvraDvbs2RxCtrl::DemodCommand(Writable& out, bool debug, int argc,
                                     const char* const argv[]) {
    if (argc >= 2) {
        if (std::strcmp(argv[1], "kick") == 0)
            OnGetDemodKick();
        else if (std::strcmp(argv[1], "help") == 0)
            out.Printf("Usage: rx demod\n");
        return;
    }
    out.Printf("Rx Frequency = \t\t%9.4f MHz\n", m_rx_frequency / 1000000.0);
    PrintAcquisitionLines(out);
    out.Printf("Demod Unlock Count:\t%lu\n",
               static_cast<unsigned long>(m_config ? m_config->GetDemodUnlockCount() : 0));
    PrintChipLines(out);
    if (debug) {
        PrintRecoveryLines(out);
    }
}

Dvbs2RxCtrl* CreateKelvraRxCtrl(BoardCtrl* owner, uint32_t id) {
    return new (std::nothrow) KelvraDvbs2RxCtrl(owner, id);
}

RxConfig* CreateKelvraRxConfig(uint32_t id) { return new (std::nothrow) KelvraRxConfig(id); }

}  // namespace Morvane
