#include "tx/ctrl/tdma_tx_ctrl.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <new>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/inhibit/tx_inhibit.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "tx/ctrl/tx_config.h"

namespace Morvane {

namespace {

// One transmit controller per process: its slow-tick count is the process's.
uint32_t g_slow_tick_count = 0;

constexpr double kNoPnLimit = -99.0;
constexpr uint32_t kCwModulation = 11;

template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

// Tenths of a dB truncated toward zero, inside the signed 16 bits it travels in.
int16_t TenthsOfDb(double dbm) {
    double tenths = std::trunc(dbm * 10.0);
    if (!(tenths > -32768.0)) return -32768;
    if (tenths > 32767.0) return 32767;
    return static_cast<int16_t>(tenths);
}

}  // namespace

TdmaTxCtrl::TdmaTxCtrl(BoardCtrl* owner, uint32_t id) : TxCtrl(owner, id) {}

TdmaTxCtrl::~TdmaTxCtrl() {
    SendRequester(E_Event_TxUnRegister, m_offline_requester);
    SendRequester(E_Event_TxUnRegister, m_console_requester);
    SendRequester(E_Event_TxUnRegister, m_inhibit_requester);
    // The registry keeps its handle; a change of the inhibit set after this
    // controller has gone must reach nothing.
    if (m_inhibit_callback) m_inhibit_callback->m_object = nullptr;
    m_events.clear();
}

void TdmaTxCtrl::ResetSlowTickCountForTest() { g_slow_tick_count = 0; }

bool TdmaTxCtrl::RegisterEvents() {
    TxCtrl::RegisterEvents();
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_TxGetAcqAper, &TdmaTxCtrl::OnTxGetAcqAper},
        {E_Event_GetSPIF, &TdmaTxCtrl::OnGetSpif},
        {E_Event_TxGetGndDelay, &TdmaTxCtrl::OnTxGetGndDelay},
        {E_Event_TxGetPreambleLen, &TdmaTxCtrl::OnTxGetPreambleLen},
        {E_Event_UnsetCW, &TdmaTxCtrl::OnUnsetCw},
        {E_Event_UnsetBER, &TdmaTxCtrl::OnUnsetBer},
        {E_Event_SetOffline, &TdmaTxCtrl::OnSetOffline},
        {E_Event_AdjFSD, &TdmaTxCtrl::OnAdjFsd},
        {E_Event_SetFSD, &TdmaTxCtrl::OnSetFsd},
        {E_Event_SetKeepAliveHDLC, &TdmaTxCtrl::OnSetKeepAliveHdlc},
        {E_Event_GetFrameLengthMs, &TdmaTxCtrl::OnGetFrameLengthMs},
        {E_Event_GetTxFreq, &TdmaTxCtrl::OnGetTxFreq},
        {E_Event_IsSpecInv, &TdmaTxCtrl::OnIsSpecInv},
        {E_Event_DisableDMA, &TdmaTxCtrl::OnDisableDma},
        {E_Event_EnableDMA, &TdmaTxCtrl::OnEnableDma},
        {E_Event_TxOff, &TdmaTxCtrl::OnTxOff},
        {E_Event_GetLFO, &TdmaTxCtrl::OnGetLfo},
        {E_Event_SetMedianFreq, &TdmaTxCtrl::OnSetMedianFreq},
        {E_Event_GetPwr, &TdmaTxCtrl::OnGetPwr},
        {E_Event_GetFrameLen, &TdmaTxCtrl::OnGetFrameLen},
        {E_Event_ResetATDMACount, &TdmaTxCtrl::OnResetAtdmaCount},
        {E_Event_SetBER, &TdmaTxCtrl::OnSetBer},
        {E_Event_SetCW, &TdmaTxCtrl::OnSetCw},
        {E_Event_SetMetricData, &TdmaTxCtrl::OnSetMetricData},
        {E_Event_SetPwrLvl, &TdmaTxCtrl::OnSetPwrLvl},
        {E_Event_TxIsOn, &TdmaTxCtrl::OnTxIsOn},
        {E_Event_SetTxFreq, &TdmaTxCtrl::OnSetTxFreq},
        {E_Event_TxOn, &TdmaTxCtrl::OnTxOn},
        {E_Event_GetPwrLvl, &TdmaTxCtrl::OnGetPwrLvl},
        {E_Event_GetFSD, &TdmaTxCtrl::OnGetFsd},
        {E_Event_SetFrequency, &TdmaTxCtrl::OnSetFrequency},
        {E_Event_GetMaxPower, &TdmaTxCtrl::OnGetMaxPower},
        {E_Event_GetMinPower, &TdmaTxCtrl::OnGetMinPower},
        {E_Event_SetHdlcAddrReg, &TdmaTxCtrl::OnSetHdlcAddrReg},
        {E_Event_SetFrameStartDelay, &TdmaTxCtrl::OnSetFsd},
        {E_Event_GetInvalidNcrReg, &TdmaTxCtrl::OnGetInvalidNcr},
        {E_Event_GetDebugCurrentNcrMsbReg, &TdmaTxCtrl::OnGetCurrNcrMsb},
        {E_Event_GetDebugCurrentNcrLsbReg, &TdmaTxCtrl::OnGetCurrNcrLsb},
        {E_Event_GetDebugStartNcrMsbReg, &TdmaTxCtrl::OnGetStartNcrMsb},
        {E_Event_GetDebugStartNcrLsbReg, &TdmaTxCtrl::OnGetStartNcrLsb},
        {E_Event_GetStatFrameSentCntReg, &TdmaTxCtrl::OnGetFrameCount},
        {E_Event_GetStatKeepAliveCntReg, &TdmaTxCtrl::OnGetKeepAliveCount},
        {E_Event_GetStatSuperburstCntReg, &TdmaTxCtrl::OnGetSuperburstCount},
        {E_Event_CalculateDivValues, &TdmaTxCtrl::OnCalculateDivValues},
        {E_Event_SetSymbolRate, &TdmaTxCtrl::OnSetSymbolRate},
        {E_Event_GetAcqBurstOffset, &TdmaTxCtrl::OnGetAcqBurstOffset},
        {E_Event_SetAcqBurstOffset, &TdmaTxCtrl::OnSetAcqBurstOffset},
        {E_Event_GetInrouteFrameDuration, &TdmaTxCtrl::OnGetInrouteFrameDuration},
        {E_Event_SetInrouteFrameDuration, &TdmaTxCtrl::OnSetInrouteFrameDuration},
        {E_Event_GetStatDataCntReg, &TdmaTxCtrl::OnGetDataCount},
        {E_Event_SetTxKeyLineStatus, &TdmaTxCtrl::OnSetTxKeyLineStatus},
        {E_Event_SetTxHalfdbAtten, &TdmaTxCtrl::OnSetTxHalfdbAtten},
        {E_Event_GetTxHalfdbAtten, &TdmaTxCtrl::OnGetTxHalfdbAtten},
        {E_Event_UnsetSSBPattern, &TdmaTxCtrl::OnUnsetSsbPattern},
        {E_Event_GetTxBandSelectCutoff, &TdmaTxCtrl::OnGetTxBandSelectCutoff},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool TdmaTxCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return TxCtrl::HandleEvent(event, argument);
    (this->*found->second)(argument);
    return true;
}

bool TdmaTxCtrl::Reload(Options* options) {
    m_offline_countdown = 0;
    TxCtrl::Reload(options);
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    Group* timeplan = FindGroup(options, "TIMEPLAN");
    Group* ucp = FindGroup(options, "UCP");
    uint32_t bit_rate = 0;
    uint32_t fec = 0;
    GroupGetULong(modem, "tx_freq", m_tx_frequency, 950000000u);
    GroupGetULong(modem, "tx_bitrate", bit_rate, 1000000u);
    GroupGetUInt(modem, "tx_fecrate", fec, 15u);
    m_fec_code = static_cast<uint16_t>(fec);
    GroupGetUInt(modem, "tx_modtype", m_modulation, 1u);
    GroupGetUInt(timeplan, "inroute_fec_block_len", m_fec_block_length, 128u);
    GroupGetBool(FindGroup(options, "ODU"), "tx_key_line_enable", m_key_line_enable, false);
    GroupGetUInt(modem, "atten_mode", m_atten_mode, 0u);

    if (m_modulation == 0) {
        GroupGetUInt(modem, "tx_spreading_factor", m_spreading_factor, 1u);
        if (m_spreading_factor < 2) {
            int32_t enable = 0;
            GroupGetInt(modem, "tx_spread_enable", enable, 0);
            m_ss_enabled = enable > 0;
        } else {
            m_ss_enabled = true;
        }
    } else {
        m_ss_enabled = false;
        m_spreading_factor = 1;
    }

    GroupGetBool(modem, "tx_specinv", m_spec_inv, false);
    GroupGetBool(modem, "tx_scram", m_scrambling, true);
    GroupGetDouble(modem, "tx_power_in_dbm", m_power, -60.0);
    GroupGetDouble(ucp, "max_power_level_in_db", m_max_power_limit, 7.0);
    GroupGetDouble(ucp, "max_power_level_in_db_pn", m_pn_max_power_limit, kNoPnLimit);
    GroupGetDouble(ucp, "min_power_level_in_db", m_min_power, -35.0);
    if (m_pn_max_power_limit == kNoPnLimit) m_pn_max_power_limit = m_max_power_limit;
    m_max_power = m_max_power_limit;

    GroupGetUInt(timeplan, "aperture_acq", m_acq_aperture, 256u);
    GroupGetULong(timeplan, "frame_duration", m_frame_duration, 3375000u);
    Group* transec = FindGroup(options, "TRANSEC");
    GroupGetUInt(transec, "enc_flag", m_transec, 0u);
    if (m_transec != 0) GroupGetUInt(transec, "inroute_firmware_transec", m_transec, 1u);

    m_symbol_rate = SymbolRateFromBitRate(bit_rate);
    m_chip_rate = m_spreading_factor * m_symbol_rate;

    GroupGetBool(ucp, "cal_algorithm", m_cal_algorithm, false);
    Group* lfc = FindGroup(options, "LOCAL_FREQ_CTRL");
    uint32_t threshold = 0;
    GroupGetULong(lfc, "lfo_limit_symrate_thresh", threshold,
                  m_modulation == 2 ? 256000u : 128000u);
    if (m_symbol_rate > threshold) {
        m_lfo_correction_limit = -1;
    } else {
        GroupGetLong(lfc, "lfo_correction_limit", m_lfo_correction_limit, 10000);
    }

    if (m_config) m_config->DisableBurst();
    if (m_owner && m_owner->GetProductMode() == 2) {
        m_dvbs2_product = true;
        int32_t rx_symbol_rate = 0;
        GroupGetLong(modem, "rx_symrate", rx_symbol_rate, 0);
        m_rx_symbol_rate = static_cast<uint32_t>(rx_symbol_rate);
    }
    ApplyTxSettings();

    GroupGetUInt(modem, "freq_power_init_timer", m_freq_power_init_delay, 10u);
    ReloadFamily(options);

    // 64 bits: a frame above 159 ms would overflow the product.
    m_frame_length = static_cast<uint32_t>(uint64_t{m_frame_duration} * 1000u / 27000000u);
    fprintf(stderr, "Frame length = %ld\n", static_cast<long>(m_frame_length));
    TracePrintf("Frame length = %ld\n", static_cast<long>(m_frame_length));

    EventArgs::Word cutoff{m_band_select_cutoff};
    Send(E_Event_SetBandSelectCutoff, DEV_COMMON_EXT, &cutoff);

    Group* mobile = FindGroup(options, "MOBILE");
    int32_t is_mobile = 0;
    GroupGetInt(mobile, "is_mobile", is_mobile, 0);
    if (is_mobile != 0) {
        bool handshake = false;
        GroupGetBool(mobile, "tx_handshake_enabled", handshake, false);
        if (handshake && m_config) m_config->SetTxMuteEnable();
    }
    ApplyTxSettings();
    return true;
}

bool TdmaTxCtrl::RegisterCommands() {
    TxCtrl::RegisterCommands();
    for (uint32_t* requester : {&m_offline_requester, &m_console_requester, &m_inhibit_requester}) {
        EventArgs::MuteWord reply;
        Send(E_Event_TxRegister, DEV_COMMON_EXT, &reply);
        *requester = reply.m_value;
    }
    if (!m_inhibit_callback) {
        m_inhibit_callback =
            new (std::nothrow) MemberCallback1<TdmaTxCtrl, bool>(this, &TdmaTxCtrl::OnTxInhibit);
        m_inhibit_handle = m_inhibit_callback;
    }
    if (m_inhibit_callback) TxInhibitInstallListener(m_inhibit_handle);
    RegisterConsoleCommands();
    RegisterFamilyCommands();
    SubscribeFamilyEvents();
    return true;
}

void TdmaTxCtrl::TxOn() {
    if (m_config) m_config->EnableBurst();
}

void TdmaTxCtrl::ReportTxOn(void* reply) {
    if (reply) As<EventArgs::Byte>(reply)->m_value = m_config && m_config->IsBurstEnabled();
}

void TdmaTxCtrl::ReportFrameLengthMs(void* reply) {
    if (reply) As<EventArgs::Word>(reply)->m_value = m_frame_length;
}

void TdmaTxCtrl::OnTimeout(uint32_t) {
    if (g_slow_tick_count >= kSlowTickCount) {
        g_slow_tick_count = 0;
        OnSlowTick();
    } else {
        ++g_slow_tick_count;
    }
    OnTick();
    if (m_offline_countdown != 0 && --m_offline_countdown == 0) {
        SendRequester(E_Event_TxMute, m_offline_requester);
        m_offline = true;
    }
}

void TdmaTxCtrl::SetPower(double dbm, bool apply) {
    double limit = m_pn ? m_pn_max_power_limit : m_max_power_limit;
    m_power = dbm;
    if (dbm > limit) {
        m_power = limit;
    } else if (dbm < m_min_power) {
        m_power = m_min_power;
    }
    EventArgs::SetMaxPower max_power;
    max_power.m_max_power = m_power;
    Send(E_Event_SetCalMaxPower, DEV_COMMON_EXT, &max_power);
    EventArgs::Double algorithm{m_cal_algorithm ? 1.0 : 0.0};
    Send(E_Event_SetCalAlgo, DEV_COMMON_EXT, &algorithm);
    if (m_pn_active || apply)
        ProgramPower(m_power, m_tx_frequency, m_cli && m_cw ? kCwModulation : m_modulation);
}

void TdmaTxCtrl::SetSymbolRate(uint32_t symbol_rate) {
    m_symbol_rate = symbol_rate;
    m_chip_rate = m_spreading_factor * symbol_rate;
}

void TdmaTxCtrl::SetTxFrequency(uint32_t hz) {
    m_tx_frequency = hz;
    ApplyTxSettings();
}

void TdmaTxCtrl::SetFrameStartDelay(int32_t value) {
    int32_t offset = m_nominal_fsd > 0 ? m_current_fsd - m_nominal_fsd : 0;
    SetNominalFsd(value);
    AdjustFsd(offset);
}

void TdmaTxCtrl::SetBer() {
    if (m_config) m_config->DisableBurst();
    m_saved_modulation = m_modulation;
    m_pn_active = 1;
    m_modulation = 0;
    EnablePnMode();
    m_pn = true;
    SetPower(m_power, true);
    if (m_config) {
        m_config->SetPnModulation(0);
        m_config->EnableBurst();
    }
}

void TdmaTxCtrl::UnsetBer() {
    // Only a PN test saved a modulation: ended without one (as "tx cli
    // disable" does), the carrier keeps its own.
    if (m_pn) m_modulation = m_saved_modulation;
    if (m_config) m_config->DisableBurst();
    m_pn_active = 0;
    DisablePnMode();
    m_pn = false;
    SetPower(m_power, true);
    if (m_config) m_config->EnableBurst();
}

void TdmaTxCtrl::ClearTestTone() {
    if (m_config) m_config->DisableBurst();
    EventArgs::Word rate{m_chip_rate};
    Send(E_Event_SetInitPhaseIncForSSB, DEV_TX_IQPHASE, &rate);
    SetPatterns(0, 0);
    if (m_config) {
        m_config->SetForceTxEnable(0);
        m_config->EnableBurst();
    }
    SetPower(m_power, true);
}

void TdmaTxCtrl::SetPatterns(uint32_t i, uint32_t q) {
    EventArgs::Word i_pattern{i};
    Send(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, &i_pattern);
    EventArgs::Word q_pattern{q};
    Send(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, &q_pattern);
}

void TdmaTxCtrl::StartSsbTone(uint32_t phase_event, bool low_sideband) {
    // The modulation the power device is given while the tone runs.
    constexpr uint32_t kSsbModulation = 6;
    m_ssb = true;
    if (m_config) m_config->DisableBurst();
    EventArgs::Word rate{m_chip_rate};
    Send(phase_event, DEV_TX_IQPHASE, &rate);
    const uint32_t modulation = m_modulation;
    m_modulation = kSsbModulation;
    SetPower(m_power, true);
    m_modulation = modulation;
    if (low_sideband) {
        SetPatterns(2, 3);
    } else {
        SetPatterns(3, 2);
    }
    if (m_config) {
        m_config->SetForceTxEnable(1);
        m_config->EnableBurst();
    }
}

void TdmaTxCtrl::AdjustFsdWithin(int32_t offset, int64_t frame) {
    int64_t value = int64_t{m_nominal_fsd} + offset;
    if (value >= frame) {
        value -= frame;
    } else if (value < 0) {
        value += frame;
    }
    SetFsd(static_cast<int32_t>(value));
}

void TdmaTxCtrl::SetOffline() { m_offline_countdown = kOfflineTicks; }

void TdmaTxCtrl::GoOnline() {
    m_offline_countdown = 0;
    SendRequester(E_Event_TxUnMute, m_offline_requester);
    m_offline = false;
}

void TdmaTxCtrl::SetConsoleTxEnable(bool on) {
    SendRequester(on ? E_Event_TxUnMute : E_Event_TxMute, m_console_requester);
}

void TdmaTxCtrl::OnTxInhibit(bool inhibited) {
    SendRequester(inhibited ? E_Event_TxMute : E_Event_TxUnMute, m_inhibit_requester);
}

uint32_t TdmaTxCtrl::GetPreambleLength() const {
    if (m_ss_enabled) return 64;
    return m_modulation == 0 ? 52 : 32;
}

void TdmaTxCtrl::SendRequester(uint32_t event, uint32_t requester) {
    EventArgs::MuteWord word{requester};
    Send(event, DEV_COMMON_EXT, &word);
}

void TdmaTxCtrl::OnTxGetAcqAper(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_acq_aperture;
}
void TdmaTxCtrl::OnGetSpif(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_frame_duration;
}
void TdmaTxCtrl::OnTxGetGndDelay(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = GetGroundDelay();
}
void TdmaTxCtrl::OnTxGetPreambleLen(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = GetPreambleLength();
}
void TdmaTxCtrl::OnUnsetCw(void*) { UnsetCw(); }
void TdmaTxCtrl::OnUnsetBer(void*) { UnsetBer(); }
void TdmaTxCtrl::OnSetOffline(void*) { SetOffline(); }
void TdmaTxCtrl::OnAdjFsd(void* argument) {
    if (argument && m_nominal_fsd >= 1) AdjustFsd(As<EventArgs::SignedWord>(argument)->m_value);
}
void TdmaTxCtrl::OnSetFsd(void* argument) {
    if (argument) SetFrameStartDelay(As<EventArgs::SignedWord>(argument)->m_value);
}
void TdmaTxCtrl::OnSetKeepAliveHdlc(void* argument) {
    if (argument && m_config)
        m_config->SetKeepAlive1(As<EventArgs::Word>(argument)->m_value & 0xFFFF);
}
void TdmaTxCtrl::OnGetFrameLengthMs(void* argument) { ReportFrameLengthMs(argument); }
void TdmaTxCtrl::OnGetTxFreq(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_tx_frequency;
}
void TdmaTxCtrl::OnIsSpecInv(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_spec_inv;
}
void TdmaTxCtrl::OnDisableDma(void*) {
    if (m_config) m_config->ClearPciControl();
}
void TdmaTxCtrl::OnEnableDma(void*) {
    if (m_config) m_config->SetPciControl();
}
void TdmaTxCtrl::OnTxOff(void*) {
    if (m_config) m_config->DisableBurst();
}
void TdmaTxCtrl::OnGetLfo(void* argument) {
    if (argument) As<EventArgs::SignedWord>(argument)->m_value = m_lfo_correction_limit;
}
void TdmaTxCtrl::OnSetMedianFreq(void* argument) {
    if (argument) SetMedianFreq(As<EventArgs::Word>(argument)->m_value);
}
void TdmaTxCtrl::OnGetPwr(void* argument) {
    if (argument) As<EventArgs::Power>(argument)->m_value = m_power;
}
void TdmaTxCtrl::OnGetFrameLen(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_frame_duration;
}
void TdmaTxCtrl::OnResetAtdmaCount(void*) {
    if (m_config) m_config->ClearFrameCount();
}
void TdmaTxCtrl::OnSetBer(void*) { SetBer(); }
void TdmaTxCtrl::OnSetCw(void*) { SetCw(); }
void TdmaTxCtrl::OnSetMetricData(void* argument) { SetMetricData(argument); }
void TdmaTxCtrl::OnSetPwrLvl(void* argument) {
    if (!argument) return;
    auto* level = As<EventArgs::SetPwrLvl>(argument);
    SetPower(level->m_power, level->m_apply != 0);
}
void TdmaTxCtrl::OnTxIsOn(void* argument) { ReportTxOn(argument); }
void TdmaTxCtrl::OnSetTxFreq(void* argument) {
    if (argument) SetTxFrequency(As<EventArgs::Word>(argument)->m_value);
}
void TdmaTxCtrl::OnTxOn(void*) { TxOn(); }
void TdmaTxCtrl::OnGetPwrLvl(void* argument) {
    if (argument) As<EventArgs::Power>(argument)->m_value = TenthsOfDb(m_power);
}
void TdmaTxCtrl::OnGetFsd(void* argument) {
    if (argument) As<EventArgs::SignedWord>(argument)->m_value = GetFsd();
}
void TdmaTxCtrl::OnSetFrequency(void* argument) {
    if (argument) m_tx_frequency = As<EventArgs::Word>(argument)->m_value;
}
void TdmaTxCtrl::OnGetMaxPower(void* argument) {
    if (argument) As<EventArgs::Double>(argument)->m_value = m_max_power;
}
void TdmaTxCtrl::OnGetMinPower(void* argument) {
    if (argument) As<EventArgs::Double>(argument)->m_value = m_min_power;
}
void TdmaTxCtrl::OnSetHdlcAddrReg(void* argument) {
    if (argument && m_config) m_config->SetHdlcAddress(As<EventArgs::Word>(argument)->m_value);
}
void TdmaTxCtrl::OnGetInvalidNcr(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetInvalidNcr();
}
void TdmaTxCtrl::OnGetCurrNcrMsb(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetCurrNcrMsb();
}
void TdmaTxCtrl::OnGetCurrNcrLsb(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetCurrNcrLsb();
}
void TdmaTxCtrl::OnGetStartNcrMsb(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetStartNcrMsb();
}
void TdmaTxCtrl::OnGetStartNcrLsb(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetStartNcrLsb();
}
void TdmaTxCtrl::OnGetFrameCount(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetFrameCount();
}
void TdmaTxCtrl::OnGetKeepAliveCount(void* argument) {
    if (argument && m_config)
        As<EventArgs::Word>(argument)->m_value = m_config->GetKeepAliveCount();
}
void TdmaTxCtrl::OnGetSuperburstCount(void* argument) {
    if (argument && m_config)
        As<EventArgs::Word>(argument)->m_value = m_config->GetSuperburstCount();
}
void TdmaTxCtrl::OnCalculateDivValues(void* argument) { ReportRefClock(argument); }
void TdmaTxCtrl::OnSetSymbolRate(void* argument) {
    if (argument) SetSymbolRate(As<EventArgs::Word>(argument)->m_value);
}
void TdmaTxCtrl::OnGetAcqBurstOffset(void* argument) {
    if (argument) As<EventArgs::SignedWord>(argument)->m_value = GetAcqBurstOffset();
}
void TdmaTxCtrl::OnSetAcqBurstOffset(void* argument) {
    if (argument) SetAcqBurstOffset(As<EventArgs::SignedWord>(argument)->m_value);
}
void TdmaTxCtrl::OnGetInrouteFrameDuration(void* argument) {
    if (argument) As<EventArgs::SignedWord>(argument)->m_value = GetInrouteFrameDuration();
}
void TdmaTxCtrl::OnSetInrouteFrameDuration(void* argument) {
    if (argument) SetInrouteFrameDuration(As<EventArgs::SignedWord>(argument)->m_value);
}
void TdmaTxCtrl::OnGetDataCount(void* argument) {
    if (argument && m_config) As<EventArgs::Word>(argument)->m_value = m_config->GetDataCount();
}
void TdmaTxCtrl::OnSetTxKeyLineStatus(void* argument) { SetTxKeyLineStatus(argument); }
void TdmaTxCtrl::OnSetTxHalfdbAtten(void* argument) { SetTxHalfDbAtten(argument); }
void TdmaTxCtrl::OnGetTxHalfdbAtten(void* argument) { ReportTxHalfDbAtten(argument); }
void TdmaTxCtrl::OnUnsetSsbPattern(void*) { UnsetSsbPattern(); }
void TdmaTxCtrl::OnGetTxBandSelectCutoff(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_band_select_cutoff;
}

}  // namespace Morvane
