#include <cmath>
#include <cstdint>

#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "tx/ctrl/tx_config.h"
#include "tx/dds/dds_ctrl.h"
#include "tx/tdma/tdma_families.h"

namespace Morvane {

namespace {

// Shared by the process, as the slow tick is: there is one transmit controller.
uint32_t g_init_count = 0;

constexpr uint32_t kCwModulation = 8;
constexpr uint32_t kToneWaitMs = 500;
constexpr int kModelWithBucGating = 132;
constexpr uint32_t kSynthReference = 10000000;  // Hz
constexpr uint16_t kPreFetchTransecDelay = 128;
constexpr int32_t kPowerMargin = 10;  // dB

Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

int BoardModel() { return GetBoardQueries() ? GetBoardQueries()->GetModelNumber() : 0; }

const char kInitRefusal[] =
    "Trying to change the frequency before freq_power_init_timer is finished!\n";

}  // namespace

void YltraTdmaTxCtrl::ResetInitCountForTest() { g_init_count = 0; }

YltraTdmaTxCtrl::YltraTdmaTxCtrl(BoardCtrl* owner, uint32_t id) : TdmaTxCtrl(owner, id) {
    m_freq_power_init_done = false;
}

bool YltraTdmaTxCtrl::IsNcrLocked() {
    EventArgs::PaddedByte lock;
    if (!Send(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI, &lock)) return false;
    return lock.m_value != 0;
}

void YltraTdmaTxCtrl::ReportRefClock(void* reply) {
    if (reply) static_cast<EventArgs::Double*>(reply)->m_value = m_ref_clock;
}

void YltraTdmaTxCtrl::ReloadFamily(Options* options) {
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    uint32_t reference_mhz = 10;
    GroupGetULong(FindGroup(options, "ODU"), "odu_tx_clk_ref", reference_mhz, 10u);
    m_ref_clock = reference_mhz * 1000000u;
    EventArgs::Word clock{m_ref_clock};
    Send(E_Event_LFC_SetTxRefClock, DEV_TX_LFC, &clock);

    GroupGetBool(modem, "power_mode", m_power_mode, false);
    GroupGetBool(modem, "override_tx_band_select", m_band_select_override, false);

    EventArgs::Word cutoff{0};
    Send(E_Event_GetFreqBndCO, DEV_COMMON_EXT, &cutoff);
    if (cutoff.m_value == 0) Send(E_Event_GetTxBndPassCutoffDefFreq, DEV_COMMON_EXT, &cutoff);
    GroupGetULong(modem, "tx_band_select_cutoff", m_band_select_cutoff, cutoff.m_value);

    EventArgs::Byte filter;
    Send(E_Event_GetInstance_GetTxBndPasFltr, DEV_COMMON_EXT, &filter);
    m_band_select =
        m_band_select_cutoff < m_tx_frequency && (filter.m_value != 0 || m_band_select_override);

    // Every reload parks the carrier until the next slow tick past the init
    // delay brings the configured values back.
    m_freq_power_init_done = false;
    m_saved_frequency = m_tx_frequency;
    m_saved_power = m_power;
    m_tx_frequency = kParkedFrequency;
    m_power = kParkedPower;
    TraceLevelPrintf(0, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
                     static_cast<unsigned long>(m_tx_frequency), m_power);
}

void YltraTdmaTxCtrl::SendBandSelect(uint32_t event, bool on) {
    EventArgs::PaddedByte flag{static_cast<uint8_t>(on ? 1 : 0)};
    Send(event, DEV_TX_EXPBRD, &flag);
}

void YltraTdmaTxCtrl::SelectBand() {
    m_median_freq = m_tx_frequency;
    EventArgs::Byte filter;
    Send(E_Event_GetInstance_GetTxBndPasFltr, DEV_COMMON_EXT, &filter);
    bool allowed = filter.m_value != 0 || m_band_select_override;
    m_band_select = m_band_select_cutoff < m_tx_frequency && allowed;
    if (!m_band_select && allowed) TraceLevelPrintf(0, "Band select overridden\n");
    SendBandSelect(E_Event_SetCmnCtrlTxBandSel, m_band_select);
    SendBandSelect(E_Event_SetCmnCtrlFrcTxBndSel, true);

    EventArgs::CarrierSupp offsets;
    offsets.m_band = m_band_select ? 1 : 0;
    offsets.m_frequency = m_tx_frequency;
    Send(E_Event_CptCarrierSupp, DEV_COMMON_EXT, &offsets);
    EventArgs::Word i{static_cast<uint32_t>(offsets.m_i)};
    Send(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, &i);
    EventArgs::Word q{static_cast<uint32_t>(offsets.m_q)};
    Send(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, &q);

    m_ref_clock = kSynthReference;
    EventArgs::Word reference{m_ref_clock};
    Send(E_Event_SetRefClock, DEV_TX_SYNTH, &reference);
    EventArgs::Word frequency{m_tx_frequency};
    Send(E_Event_ProgSynth, DEV_TX_SYNTH, &frequency);

    SetPower(m_power, true);

    EventArgs::PhaseGainImb imbalance;
    imbalance.m_frequency = m_tx_frequency;
    Send(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, &imbalance);
    if (m_config)
        m_config->SetPredistortion(static_cast<uint16_t>(imbalance.m_phase),
                                   static_cast<uint16_t>(imbalance.m_gain));
}

void YltraTdmaTxCtrl::ApplyTxSettings() {
    m_median_freq = 0;
    if (m_config) {
        if (m_dvbs2_product) {
            m_config->ResetNcrAndNios();
        } else {
            m_config->SelectFllClock();
        }
        m_config->SetCtrlMute(0);
    }
    int model = BoardModel();
    if (model == 104 || model == 105 || model == 129) {
        if (m_config) m_config->SetTxIflPower(0);
        EventArgs::PaddedByte gating{1};
        Send(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, &gating);
    }

    const TdmaOctave& octave = FindTdmaOctave(m_chip_rate);
    EventArgs::ProgramDds dds;
    dds.m_multiplier = octave.m_factor / 2;
    dds.m_chip_rate = m_chip_rate;
    Send(E_Event_ProgramDDS, DEV_TX_DDS, &dds);
    EventArgs::ProgramIq iq;
    iq.m_chip_rate = m_chip_rate;
    iq.m_dds_clock = 2 * dds.m_frequency_hz;
    Send(E_Event_ProgramIQ, DEV_TX_IQPHASE, &iq);
    EventArgs::Word clock{dds.m_frequency_hz};
    Send(E_Event_SetClock, DEV_TX_PLL, &clock);

    m_nominal_fsd = 0;

    TdmaFecInfo fec = GetTdmaFecInfo(m_fec_code);
    if (m_config) {
        m_config->SetSpecInv(m_spec_inv ? 1 : 0);
        m_config->SetScramEnable(m_scrambling ? 1 : 0);
    }
    m_code_rate = fec.m_code_rate;
    m_fec_block_length = fec.m_block_length;

    // The cipher control acknowledges in the record's second byte.
    EventArgs::CryptAckFlag encrypt;
    encrypt.m_flag = m_transec != 0 ? 1 : 0;
    Send(E_Event_SetTxEncFlag, DEV_TX_CRYPT, &encrypt);
    EventArgs::CryptFlag sync;
    sync.m_flag = 1;
    Send(E_Event_SetAccSyncEnable, DEV_TX_CRYPT, &sync);

    if (m_config) {
        m_config->SetPreFetchTransecDelay(kPreFetchTransecDelay);
        m_config->SetKeepAlive2();
    }

    SelectBand();

    if (m_config) m_config->SetAttenMode(m_atten_mode);
    TraceLevelPrintf(0, "SetSOF [%d] delay[%d]\n", static_cast<int>(m_rx_symbol_rate), 0);

    if (m_config) {
        m_config->SetModeChange();
        m_config->SetModeChange();
    }
    Send(E_Event_ResetTxPll, DEV_TX_PLL, nullptr);
    if (m_config) m_config->SetSymrateChange();
}

bool YltraTdmaTxCtrl::RefuseBeforeInit() {
    if (m_freq_power_init_done) return false;
    TraceLevelPrintf(4, kInitRefusal);
    return true;
}

void YltraTdmaTxCtrl::SetTxFrequency(uint32_t hz) {
    if (RefuseBeforeInit()) return;
    m_tx_frequency = hz;
    EventArgs::Word reference{m_ref_clock};
    Send(E_Event_SetRefClock, DEV_TX_SYNTH, &reference);
    EventArgs::Word frequency{m_tx_frequency};
    Send(E_Event_ProgSynth, DEV_TX_SYNTH, &frequency);

    EventArgs::SetFreqCal cal;
    cal.m_frequency = m_tx_frequency;
    cal.m_band_select = m_band_select ? 1 : 0;
    Send(E_Event_SetFreqCal, DEV_COMMON_EXT, &cal);
    m_band_select = cal.m_band_select != 0;

    SetPower(m_power, true);
    SendBandSelect(E_Event_SetCmnCtrlTxBandSel, m_band_select);
    EventArgs::Word i{static_cast<uint32_t>(cal.m_i)};
    Send(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, &i);
    EventArgs::Word q{static_cast<uint32_t>(cal.m_q)};
    Send(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, &q);
    if (m_config)
        m_config->SetPredistortion(static_cast<uint16_t>(cal.m_phase),
                                   static_cast<uint16_t>(cal.m_gain));
}

void YltraTdmaTxCtrl::ProgramPower(double dbm, uint32_t hz, uint32_t modulation) {
    if (RefuseBeforeInit()) return;
    // Kept inside the 32 bits it travels in; a power that is no number has none.
    double headroom = std::trunc(m_max_power_limit - dbm);
    int32_t margin = std::isnan(headroom)       ? 0
                     : headroom > 2147483647.0  ? INT32_MAX
                     : headroom < -2147483648.0 ? INT32_MIN
                                                : static_cast<int32_t>(headroom);
    if (margin <= kPowerMargin) {
        m_max_power = m_max_power_limit;
    } else {
        m_max_power = dbm + kPowerMargin;
        margin = kPowerMargin;
    }
    EventArgs::SetMaxPower max_power;
    max_power.m_max_power = m_max_power;
    Send(E_Event_SetMaxPower, DEV_COMMON_EXT, &max_power);
    EventArgs::SignedWord atten{margin};
    Send(E_Event_SetInitAtten, DEV_COMMON_EXT, &atten);

    EventArgs::PowerRecord record;
    record.m_power_dbm = dbm;
    record.m_frequency_hz = hz;
    record.m_power_mode = m_power_mode ? 1 : 0;
    record.m_wideband = m_band_select;
    record.m_modulation = modulation;
    Send(E_Event_ProgramPower, DEV_TX_POWER, &record);
}

void YltraTdmaTxCtrl::SetSymbolRate(uint32_t symbol_rate) {
    TdmaTxCtrl::SetSymbolRate(symbol_rate);
    EventArgs::Word rate{m_chip_rate};
    Send(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, &rate);
}

void YltraTdmaTxCtrl::GateToneOnModel132(bool on) {
    if (BoardModel() != kModelWithBucGating || !m_key_line_enable) return;
    EventArgs::PaddedByte gating{static_cast<uint8_t>(on ? 1 : 0)};
    Send(E_Event_SetBucPaGatingEn, DEV_TX_EXPBRD, &gating);
    if (m_config) m_config->SetTxIflPower(on ? 1 : 0);
}

void YltraTdmaTxCtrl::SetCw() {
    if (m_config) m_config->DisableBurst();
    m_saved_modulation = m_modulation;
    m_modulation = kCwModulation;
    SendBandSelect(E_Event_SetCmnCtrlFrcTxBndSel, true);
    SetPatterns(1, 1);
    m_cw = true;
    SetPower(m_power, true);
    BoardWaitMs(kToneWaitMs);
    if (m_config) {
        m_config->SetForceTxEnable(1);
        m_config->EnableBurst();
    }
    m_settling_ticks = 0;
    m_settling = true;
    GateToneOnModel132(true);
}

void YltraTdmaTxCtrl::UnsetCw() {
    if (m_config) m_config->DisableBurst();
    SendBandSelect(E_Event_SetCmnCtrlFrcTxBndSel, false);
    m_modulation = m_saved_modulation;
    SetPatterns(0, 0);
    if (m_config) {
        m_config->SetForceTxEnable(0);
        m_config->EnableBurst();
    }
    m_cw = false;
    SetPower(m_power, true);
    GateToneOnModel132(false);
}

void YltraTdmaTxCtrl::EnablePnMode() {
    SendBandSelect(E_Event_SetCmnCtrlFrcTxBndSel, true);
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetInsertUncoded(1);
    }
    BoardWaitMs(kToneWaitMs);
    if (m_config) {
        m_config->SetForceTxEnable(1);
        m_config->EnableBurst();
    }
    m_pn = true;
    GateToneOnModel132(true);
}

void YltraTdmaTxCtrl::DisablePnMode() {
    SendBandSelect(E_Event_SetCmnCtrlFrcTxBndSel, false);
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetForceTxEnable(0);
        m_config->SetInsertUncoded(0);
        m_config->EnableBurst();
    }
    m_pn = false;
    GateToneOnModel132(false);
}

void YltraTdmaTxCtrl::SetSsbPattern(bool low_sideband) {
    m_ssb = true;
    uint32_t increment = 16777216u / FindTdmaOctave(m_chip_rate).m_factor;
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetInitPhaseInc(increment);
    }
    if (low_sideband) {
        SetPatterns(2, 3);
    } else {
        SetPatterns(3, 2);
    }
    BoardWaitMs(kToneWaitMs);
    if (m_config) m_config->SetForceTxEnable(1);
    m_settling_ticks = 0;
    m_settling = true;
    if (m_config) m_config->EnableBurst();
    GateToneOnModel132(true);
}

void YltraTdmaTxCtrl::UnsetSsbPattern() {
    m_ssb = false;
    ClearTestTone();
    GateToneOnModel132(false);
}

void YltraTdmaTxCtrl::OnSlowTick() {
    if (!m_freq_power_init_done) {
        if (g_init_count < m_freq_power_init_delay) ++g_init_count;
        if (g_init_count >= m_freq_power_init_delay) {
            m_freq_power_init_done = true;
            m_tx_frequency = m_saved_frequency;
            m_power = m_saved_power;
            SelectBand();
            TraceLevelPrintf(0, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
                             static_cast<unsigned long>(m_tx_frequency), m_power);
        }
    }
    RefreshBtpCounts();
}

void YltraTdmaTxCtrl::OnTick() {
    if (!m_settling) return;
    if (++m_settling_ticks >= kSettlingTicks) {
        m_settling = false;
        m_settling_ticks = 0;
    }
}

void YltraTdmaTxCtrl::AdjustFsd(int32_t offset) {
    // The frame the hub's time plan gives, as E_Event_GetSPIF answers it.
    AdjustFsdWithin(offset, m_frame_duration);
}

}  // namespace Morvane
