#include "rx/dvbs2/vorna_rx_ctrl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/loop/activity.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "rx/phy/phy_tables.h"
#include "rx/rx_family_config.h"

namespace Morvane {

namespace {

Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

VornaDvbs2RxCtrl* Of(void* context) { return static_cast<VornaDvbs2RxCtrl*>(context); }

int DemodTrampoline(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc >= 0 && context && session)
        Of(context)->VornaDemodCommand(*session, session->IsDebugMode(), argc, argv);
    return 0;
}

int SnrTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc >= 0 && context && out) Of(context)->VornaSnrCommand(*out, argc, argv);
    return 0;
}

int FiltersTrampoline(void* context, Writable* out, int argc, const char* const*) {
    if (argc >= 0 && context && out) Of(context)->FiltersCommand(*out);
    return 0;
}

int FillFrameTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc >= 0 && context && out) Of(context)->FillFrameCommand(*out, argc, argv);
    return 0;
}

constexpr float kRfGains[31] = {-14.7f, -14.5f, -14.2f, -14.0f, -13.5f, -12.9f, -12.0f, -11.3f,
                                -10.2f, -9.1f,  -7.9f,  -6.9f,  -5.7f,  -4.3f,  -3.0f,  -1.5f,
                                0.1f,   1.8f,   3.4f,   4.8f,   6.4f,   8.0f,   9.3f,   10.4f,
                                11.4f,  12.4f,  13.2f,  13.8f,  14.5f,  16.5f,  17.4f};

}  // namespace

VornaDvbs2RxCtrl::VornaDvbs2RxCtrl(BoardCtrl* owner, uint32_t id) : KelvraDvbs2RxCtrl(owner, id) {
    for (uint32_t reg = 1; reg <= 31; ++reg) m_rf_gain_table[reg] = kRfGains[reg - 1];
}

VornaDvbs2RxCtrl::~VornaDvbs2RxCtrl() { m_rf_gain_table.clear(); }

bool VornaDvbs2RxCtrl::Demod2Active() const {
    const BoardQueries* queries = GetBoardQueries();
    return queries && queries->IsDemod2Active();
}

uint8_t VornaDvbs2RxCtrl::PortByte() const {
    return m_rx2_port_enable ? (IsFirstPath() ? 1 : 0) : (IsFirstPath() ? 0 : 1);
}

uint8_t VornaDvbs2RxCtrl::ProgramTuner(uint32_t) {
    if (!Activity().IsIdle()) return 0;
    Send(E_Event_EnableI2CRep, Demod(), nullptr);
    BoardWaitUs(3000);
    Send(E_Event_DisableI2CRep, Demod(), nullptr);
    Send(E_Event_EnableI2CRep, Demod(), nullptr);
    EventArgs::StvTuneRequest request;
    request.m_rx_frequency = m_rx_frequency;
    request.m_result = 0;
    request.m_symbol_rate = static_cast<int32_t>(m_symbol_rate);
    request.m_bb_gain = m_bb_gain;
    std::strcpy(request.m_standard, "dvbs2");
    request.m_rolloff = m_rolloff;
    Send(E_Event_ProgramStvTuner, Tuner(), &request);
    if (!request.m_result) TraceLevelPrintf(0, "Tuner is not programmed \n");
    EventArgs::PaddedByte port{PortByte(), {}};
    Send(E_Event_GetRegBB, Tuner(), &port);
    Send(E_Event_DisableI2CRep, Demod(), nullptr);
    return request.m_result;
}

int32_t VornaDvbs2RxCtrl::GetCarrierOffset() {
    if (!Activity().IsIdle()) return 0;
    EventArgs::PgmOffset offset;
    Send(E_Event_GetStvPgmOffset, Tuner(), &offset);
    m_tuner_offset = static_cast<int32_t>(std::trunc(offset.m_offset));
    EventArgs::SignedWord carrier;
    Send(E_Event_FESTV0900GetCarrierFrequencyOffset, Demod(), &carrier);
    return carrier.m_value - m_tuner_offset;
}

void VornaDvbs2RxCtrl::InitReceiver() {
    EventArgs::Word reset{1};
    Send(E_Event_SetStvReset, Demod(), &reset);
    Send(E_Event_LoadHestral, Hestral(), nullptr);
    RestartDemod(true);
    if (!ProgramTuner(m_rx_frequency) && !ProgramTuner(m_rx_frequency))
        TraceLevelPrintf(0, "Tuner is not locked!!!!\n");
    RestartDemod(true);
    Send(E_Event_SetHestralDID, Hestral(), nullptr);
    if (m_config) m_config->SetPowerDetector(0);
}

void VornaDvbs2RxCtrl::TuneToRxFrequency() { ProgramTuner(m_rx_frequency); }

void VornaDvbs2RxCtrl::StopDemod() {
    // A stop asked during the other path's reprogramming waits for the guard
    // instead of being lost; the pass holds meanwhile.
    m_stopped = true;
    if (Activity().IsIdle()) {
        Send(E_Event_FESTV0900StopDemod, Demod(), nullptr);
        m_stop_pending = false;
    } else {
        m_stop_pending = true;
    }
}

void VornaDvbs2RxCtrl::StartDemod() {
    m_stop_pending = false;
    KelvraDvbs2RxCtrl::StartDemod();
}

float VornaDvbs2RxCtrl::GetRxPower() {
    uint32_t reg = 0;
    bool read = false;
    if (Activity().IsIdle()) {
        Send(E_Event_EnableI2CRep, Demod(), nullptr);
        EventArgs::Word rf;
        Send(E_Event_GetRegRF, Tuner(), &rf);
        Send(E_Event_DisableI2CRep, Demod(), nullptr);
        reg = rf.m_value;
        read = true;
    }
    auto entry = read ? m_rf_gain_table.find(reg) : m_rf_gain_table.end();
    if (entry == m_rf_gain_table.end()) {
        TraceLevelPrintf(5, "VornaDvbs2RxCtrl::GetRxPower: %f\n",
                         static_cast<double>(m_last_rx_power));
        return m_last_rx_power;
    }
    const float rf_gain = entry->second;
    EventArgs::Word bb;
    Send(E_Event_GetAgcIqValue, Demod(), &bb);
    const uint32_t regbb = bb.m_value;
    const float kilo = static_cast<float>(regbb) / 1000.0f;
    double bb_gain;
    if (regbb == 0)
        bb_gain = 30.0;
    else if (regbb < 15000)
        bb_gain = 24.4 + static_cast<double>(0.37333334f * (15.0f - kilo));
    else if (regbb < 40000)
        bb_gain = 24.5 - static_cast<double>(1.375f * (kilo - 15.0f));
    else
        bb_gain = -9.9;
    const int fe_gain = m_rx_frequency / 1000000 < 1700 ? 2 : 0;
    const double power = -6.3 - (((fe_gain + static_cast<double>(rf_gain)) + 22.4) + bb_gain + 0.0);
    m_last_rx_power = static_cast<float>(power);
    TraceLevelPrintf(5,
                     "VornaDvbs2RxCtrl::GetRxPower regrf %u rfgain %f regbb %u bb_gain %f bb_corr "
                     "%f fe_gain %d  rxpwr %f freq %f\n",
                     reg, static_cast<double>(rf_gain), regbb, bb_gain, 0.0, fe_gain, power,
                     m_rx_frequency / 1000000.0);
    return m_last_rx_power;
}

void VornaDvbs2RxCtrl::OnGetRawAgcGain(void* reply) {
    if (Activity().IsIdle()) KelvraDvbs2RxCtrl::OnGetRawAgcGain(reply);
}

void VornaDvbs2RxCtrl::OnGetRawSnr(void* reply) {
    if (!reply) return;
    uint32_t raw = 0;
    auto* record = static_cast<EventArgs::RawSnr*>(reply);
    record->m_value = GetSnrDb(raw);
    record->m_raw = raw;
}

void VornaDvbs2RxCtrl::OnGetRawSnr2(void* reply) {
    if (!reply) return;
    auto* record = static_cast<EventArgs::RawSnr*>(reply);
    record->m_value = 0;
    record->m_raw = 0;
}

void VornaDvbs2RxCtrl::OnGetDmdLckStatus(void* reply) {
    if (reply) static_cast<EventArgs::PaddedByte*>(reply)->m_value = QueryPlFrameLock();
}

void VornaDvbs2RxCtrl::SetModCodMap(uint32_t bitmap) {
    if (Activity().IsIdle()) KelvraDvbs2RxCtrl::SetModCodMap(bitmap);
}

void VornaDvbs2RxCtrl::ReloadFamily(Options* options) {
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    Group* dvbs2 = FindGroup(options, "DVBS2");
    Group* dvbs2_rx2 = FindGroup(options, "DVBS2_RX2");
    GroupGetInt(modem, "tx_symrate", &m_tx_symbol_rate, 1000000);
    GroupGetUInt(modem, "rx_bbgain", &m_bb_gain, 12u);
    GroupGetBool(modem, "enable_32apsk", &m_enable_32apsk, true);
    InitReceiver();
    if (!IsFirstPath()) {
        GroupGetBool(modem, "rx2_enable_32apsk", &m_enable_32apsk, false);
        GroupGetULong(modem, "rx2_freq", &m_rx_frequency, 1500000000u);
        GroupGetULong(modem, "rx2_symrate", &m_symbol_rate, 10000000u);
        GroupGetBool(modem, "rx2_specinv", &m_spectral_inversion, false);
        GroupGetULong(modem, "rx2_acqrange", &m_acq_range, 10000u);
        GroupGetBool(dvbs2_rx2, "override_acm_mon", &m_override_acm_mon, false);
        GroupGetBool(dvbs2_rx2, "pilot", &m_pilot, true);
        GroupGetBool(dvbs2_rx2, "disable_nobbframe_60sec_reset", &m_disable_nobbframe_reset, false);
        GroupGetUInt(dvbs2_rx2, "minimum_num_bbframe_60sec", &m_min_bbframes_60s, 1440u);
    } else {
        GroupGetBool(dvbs2, "pilot", &m_pilot, true);
    }
    GroupGetULong(modem, "rx_frontend_gain_thresh", &m_frontend_gain_threshold, 150u);
    bool centred = true;
    GroupGetBool(modem, "rx_nco_centered_at_dc", &centred, true);
    m_nco_centred = true;
    GroupGetBool(dvbs2, "check_ts_fifo_status", &m_ts_fifo_check, true);
    GroupGetBool(dvbs2, "disable_bb_packet_monitor", &m_bb_monitor_off, false);
    uint32_t send_event = 0;
    GroupGetULong(dvbs2, "send_nms_event_on_ts_lockup", &send_event, 0u);
    m_send_nms_event_on_ts_lockup = send_event != 0;
    GroupGetULong(dvbs2, "ts_line_demod_check_term_cnt", &m_ts_line_demod_check_term_count, 3u);
    // The TS-line threshold as the Kelvra family reads it.
    GroupGetUInt(dvbs2, "max_ts_fifo_lockup_rec_count", &m_max_ts_lockups, 3u);
    // The default follows this reload's rate, not the one before it.
    m_effective_symbol_rate = m_symbol_rate_multiplier * m_symbol_rate;
    GroupGetBool(modem, "rx_false_lock_monitor", &m_false_lock_monitor,
                 m_effective_symbol_rate <= 3000000);
    const char* mode = GroupGetValue(IsFirstPath() ? dvbs2 : dvbs2_rx2, "mode");
    m_acm = mode != nullptr && std::strcmp(mode, "ccm") != 0;
    m_demod_timeout = 0;
    m_tuner_offset = 0;
    m_effective_symbol_rate = m_symbol_rate_multiplier * m_symbol_rate;
    if (m_rx_frequency == 0) m_rx_frequency = kDefaultRxFrequency;
    InitReceiver();
}

bool VornaDvbs2RxCtrl::RunTunerActivity() {
    Dvbs2RxActivity& activity = Activity();
    EventArgs::StvTuneRequest request;
    request.m_rx_frequency = activity.TuneRxFrequency();
    request.m_symbol_rate = static_cast<int32_t>(
        activity.DemodSymbolRate() ? activity.DemodSymbolRate() : m_symbol_rate);
    request.m_bb_gain = m_bb_gain;
    std::strcpy(request.m_standard, "dvbs2");
    request.m_rolloff = m_rolloff;
    Send(E_Event_ProgramStvTuner, DEV_RX2_STV6111, &request);
    EventArgs::PaddedByte port{static_cast<uint8_t>(activity.TuneSecondPort() ? 0 : 1), {}};
    Send(E_Event_GetRegBB, DEV_RX2_STV6111, &port);
    activity.SetTunerReady(true);
    return true;
}

bool VornaDvbs2RxCtrl::RunDemodActivity() {
    Dvbs2RxActivity& activity = Activity();
    activity.SetDemodReady(false);
    Send(E_Event_FESTV0900ResetTSLine, Demod(), nullptr);
    if (m_config && !m_config->IsRxEnabled()) {
        EventArgs::Word reset{1};
        Send(E_Event_SetStvReset, Demod(), &reset);
    }
    EventArgs::Word rate{activity.DemodSymbolRate()};
    Send(E_Event_FESTV0900ReloadSym, Demod(), &rate);
    EventArgs::DemodInit init;
    init.m_symbol_rate = activity.DemodSymbolRate();
    init.m_acm = activity.DemodAcm() ? 1 : 0;
    init.m_rolloff = activity.DemodRolloff();
    init.m_activity = activity.GetHandle();
    Send(E_Event_FESTV0900Init, Demod(), &init);
    // A refused start is tried again on the loop's next pass.
    if (init.m_reply != 1) return false;
    activity.SetDemodReady(true);
    return true;
}

void VornaDvbs2RxCtrl::CheckAcqStatus() {
    if (!IsFirstPath() && !Demod2Active()) return;
    if (m_stop_pending && Activity().IsIdle()) {
        Send(E_Event_FESTV0900StopDemod, Demod(), nullptr);
        m_stop_pending = false;
    }
    KelvraDvbs2RxCtrl::CheckAcqStatus();
}

bool VornaDvbs2RxCtrl::CheckBbFrames() {
    if (++m_bbframe_ticks < kBbFrameCheckTicks) return true;
    const uint32_t count = ReadBbCount();
    const int receiver = static_cast<int>(m_receiver);
    TraceLevelPrintf(4,
                     "Rx%d: Received good BBFrames for 60 seconds - last known val:%u "
                     "cumulative:%u\n",
                     receiver, m_bb_count, count);
    const auto delta = static_cast<uint32_t>(
        std::llabs(static_cast<long long>(m_bb_count) - static_cast<long long>(count)));
    const bool ok = delta >= m_min_bbframes_60s;
    if (ok)
        TraceLevelPrintf(4, "Rx%d: Received good BBFrames for 60 seconds: %u\n", receiver, delta);
    else
        TraceLevelPrintf(3, "Rx%d: Received good BBFrames not enough for 60 seconds: %u\n",
                         receiver, delta);
    m_bbframe_ticks = 0;
    m_bb_count = count;
    return ok;
}

void VornaDvbs2RxCtrl::RunStateMachine() {
    const int rx = static_cast<int>(m_receiver);
    switch (m_acq_state) {
        case DEMOD_INIT:
            TraceLevelPrintf(4, "Rx%d: CheckAcqStatus::DEMOD_INIT\n", rx);
            SendLockNotice(E_Event_ModemIsUnlocked);
            if (m_consecutive_inits == kInitsPerKick) {
                ++m_demod_kick_count;
                OnGetDemodKick();
                m_consecutive_inits = 0;
                TraceLevelPrintf(4, "Rx%d: Receiver is reinitialized after 60 seconds\n", rx);
            } else if (IsFirstPath()) {
                StartDemodulator();
                Send(E_Event_FESTV0900ResetTSLine, Demod(), nullptr);
            } else if (Activity().IsIdle() && DemodActivity()) {
                Activity().SetDemodReady(true);
                Activity().SetDemodParams(m_rolloff, m_acm, m_symbol_rate);
                GlobalEventLoop().AddActivity(DemodActivity());
            }
            if (m_demod_lock) {
                TraceLevelPrintf(3, "Rx%d:  Modem Demod is unlocked - DEMOD_INIT\n", rx);
                m_demod_lock = false;
            }
            m_acq_state = DEMOD_SEARCH;
            SetModCodMap(0);
            break;
        case DEMOD_SEARCH: {
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_SEARCH\n");
            EventArgs::Word frequency{m_rx_frequency};
            Send(E_Event_FESTV0900StartSearch, Demod(), &frequency);
            m_acq_state = DEMOD_WAIT_LOCK;
            break;
        }
        case DEMOD_WAIT_LOCK: {
            TraceLevelPrintf(4, "CheckAcqStatus::DEMOD_WAIT_LOCK\n");
            const bool locked = QueryPlFrameLock() != 0;
            SetModCodMap(0);
            bool found = false;
            if (!m_demod_lock && locked) {
                TraceLevelPrintf(3, "Rx%d: Modem Demod is locked - DEMOD_WAIT_LOCK\n", rx);
                Send(E_Event_FESTV0900TrackingOptimization, Demod(), nullptr);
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
                TraceLevelPrintf(
                    3, "Rx%d: CheckAcqStatus::DEMOD_WAIT_LOCK - Kick Demod after 10 seconds\n", rx);
                ++m_consecutive_inits;
                m_acq_ticks = 1;
            } else {
                ++m_acq_ticks;
            }
            break;
        }
        case WAIT_FOR_BBFRAME_CHECKER:
            TraceLevelPrintf(4, "Rx%d: CheckAcqStatus::WAIT_FOR_BBFRAME_CHECKER\n", rx);
            if (IsFirstPath()) {
                if (QueryBbFrameCrcLock()) {
                    Send(E_Event_FESTV0900ResetTSLine, Demod(), nullptr);
                    m_acq_state = NCR_WAIT_LOCK;
                    TraceLevelPrintf(0, "Rx%d: Modem Demod and BBFrame CRC are locked\n", rx);
                }
                m_demod_lock = QueryPlFrameLock() != 0;
                if (!m_demod_lock) {
                    TraceLevelPrintf(
                        3, "Rx%d: Modem Demod is unlocked - WAIT_FOR_BBFRAME_CHECKER\n", rx);
                    m_network_lock = false;
                    ++m_demod_unlock_count;
                    m_acq_state = DEMOD_WAIT_LOCK;
                }
                break;
            }
            if (m_first_pass_after_lock) {
                Send(E_Event_FESTV0900ResetTSLine, Demod(), nullptr);
                m_first_pass_after_lock = false;
            }
            if (m_disable_nobbframe_reset) break;
            m_demod_lock = QueryPlFrameLock() != 0;
            if (!m_demod_lock) {
                TraceLevelPrintf(3, "Rx%d: Modem Demod is unlocked - WAIT_FOR_BBFRAME_CHECKER\n",
                                 rx);
                m_network_lock = false;
                ++m_demod_unlock_count;
                m_acq_state = DEMOD_WAIT_LOCK;
            } else if (m_kick_no_bb_packet && !CheckBbFrames()) {
                TraceLevelPrintf(
                    3, "Rx%d: Demod Kicked - BBFrame packet count frozen for 60 seconds\n", rx);
                m_acq_state = DEMOD_INIT;
                ++m_bb_freeze_kicks;
                m_consecutive_inits = kInitsPerKick;
            }
            break;
        case NCR_WAIT_LOCK: {
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_WAIT_LOCK\n");
            const bool ncr = IsNcrLocked();
            TraceLevelPrintf(4, "CheckAcqStatus::NCR_WAIT_LOCK - NCR[%d]\n", ncr ? 1 : 0);
            if (ncr) {
                LogTimeStamp();
                TraceLevelPrintf(0, "Rx%d: Modem NCR & Frame are locked\n", rx);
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
                TraceLevelPrintf(0, "Rx%d: Demod Kicked - BBFrame packet count froze\n", rx);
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
            // One unlocked pass may be a bad reading: the second in a row counts.
            if (locked) {
                m_ncr_unlock_pending = false;
            } else if (!m_ncr_unlock_pending) {
                m_ncr_unlock_pending = true;
            } else {
                m_ncr_unlock_pending = false;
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
            TraceLevelPrintf(3, "CheckAcqStatus::Unknown demod state [%d]\n",
                             static_cast<int>(m_acq_state));
            break;
    }
}

void VornaDvbs2RxCtrl::CheckTSFifoStatus() {
    if (!Activity().IsIdle()) return;
    KelvraDvbs2RxCtrl::CheckTSFifoStatus();
}

void VornaDvbs2RxCtrl::RegisterFamilyCommands() {
    RegisterFlmCommand();
    if (IsFirstPath()) {
        ConsoleRegisterCommand(4, &FiltersTrampoline, this, "rx/filters",
                               "Rx Bad Reading Filter Counts", true);
        ConsoleRegisterCommand(0xEFFFFFFE, &DemodTrampoline, this, "rx/demod", "Rx Demod", false);
        ConsoleRegisterCommand(0xEFFFFFFE, &SnrTrampoline, this, "rx/snr", "Rx SNR", false);
        ConsoleRegisterCommand(0xEFFFFFFE, &FillFrameTrampoline, this, "rx/fillframe",
                               "Rx Fillframe Stats/Reset", false);
    } else {
        ConsoleRegisterCommand(0xEFFFFFFE, &DemodTrampoline, this, "rx2/demod", "Rx2 Demod", false);
        ConsoleRegisterCommand(0xEFFFFFFE, &SnrTrampoline, this, "rx2/snr", "Rx2 SNR", false);
    }
}

void VornaDvbs2RxCtrl::VornaSnrCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc >= 2) {
        if (std::strcmp(argv[1], "help") == 0) out.Printf("Usage: r%s snr\n", PathText());
        return;
    }
    uint32_t raw = 0;
    float snr = GetSnrWithRaw(raw);
    out.Printf("R%s SNR: %f\n", PathText(), static_cast<double>(snr));
    out.Printf("R%s raw reg: %d\n", PathText(), static_cast<int>(raw & 0xFFFF));
    out.Printf("R%s raw reg lookup: %d\n", PathText(), static_cast<int>(raw >> 16));
}

void VornaDvbs2RxCtrl::FiltersCommand(Writable& out) {
    if (!Activity().IsIdle()) {
        out.Printf("%s", kBusyText);
        return;
    }
    EventArgs::FilterCounts counts;
    Send(E_Event_FESTV0900GetFilterCounts, Demod(), &counts);
    out.Printf("Rx SNR Outlier Count: %lu\n", static_cast<unsigned long>(counts.m_snr_outliers));
    out.Printf("Rx Bad Unlock Count:  %lu\n", static_cast<unsigned long>(counts.m_bad_unlocks));
}

void VornaDvbs2RxCtrl::FillFrameCommand(Writable& out, int argc, const char* const argv[]) {
    const char* word = argc >= 2 ? argv[1] : "";
    if (std::strcmp(word, "stats") == 0 && m_config) {
        out.Printf("Modcod:          %lu\n",
                   static_cast<unsigned long>(m_config->GetLastModcodModcod()));
        out.Printf("Count:           %lu\n",
                   static_cast<unsigned long>(m_config->GetLastModcodCount()));
        out.Printf("CRC8 Errors:     %lu\n",
                   static_cast<unsigned long>(m_config->GetLastModcodCrc8Errors()));
        out.Printf("CRC32 Errors:    %lu\n",
                   static_cast<unsigned long>(m_config->GetLastModcodCrc32Errors()));
        out.Printf("Sequence Errors: %lu\n",
                   static_cast<unsigned long>(m_config->GetLastModcodSequenceErrors()));
    } else if (std::strcmp(word, "reset") == 0 && m_config) {
        m_config->ResetFillFrameStats();
        out.Printf("Fillframe stats reset successful\n");
    } else {
        out.Printf("Usage: rx fillframe stats | reset\n");
    }
}

void VornaDvbs2RxCtrl::VornaDemodCommand(Writable& out, bool debug, int argc,
                                         const char* const argv[]) {
    if (!Activity().IsIdle()) {
        out.Printf("%s", kDemodBusyText);
        return;
    }
    if (argc >= 2) {
        if (std::strcmp(argv[1], "kick") == 0)
            OnGetDemodKick();
        else if (std::strcmp(argv[1], "help") == 0)
            out.Printf("Usage: r%s demod\n", PathText());
        return;
    }
    out.Printf("R%s Frequency = \t\t%9.4f MHz\n", PathText(), m_rx_frequency / 1000000.0);
    PrintAcquisitionLines(out);
    out.Printf("Demod Unlock Count Rx1:\t%lu\n",
               static_cast<unsigned long>(m_config ? m_config->GetDemodUnlockCountRx1() : 0));
    out.Printf("Demod Unlock Count Rx2:\t%lu\n",
               static_cast<unsigned long>(m_config ? m_config->GetDemodUnlockCountRx2() : 0));
    PrintChipLines(out);
    out.Printf("Fill Frame Count:\t%lu\n",
               static_cast<unsigned long>(m_config ? m_config->GetFillFrameCount() : 0));
    if (debug) {
        PrintRecoveryLines(out);
    }
}

Dvbs2RxCtrl* CreateVornaRxCtrl(BoardCtrl* owner, uint32_t id) {
    return new (std::nothrow) VornaDvbs2RxCtrl(owner, id);
}

RxConfig* CreateVornaRxConfig(uint32_t id) { return new (std::nothrow) VornaRxConfig(id); }

}  // namespace Morvane
