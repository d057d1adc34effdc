#include "tx/scpc/yltra_scpc_tx_ctrl.h"

#include <cmath>

#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "rx/phy/phy_tables.h"
#include "tx/ctrl/tx_config.h"

namespace Morvane {

uint32_t YltraScpcTxCtrl::s_hold_seconds = 0;
uint32_t YltraScpcTxCtrl::s_last_packet_raw = 0;

void YltraScpcTxCtrl::ResetSharedCountersForTest() {
    s_hold_seconds = 0;
    s_last_packet_raw = 0;
    s_last_second_tick = 0;
}

YltraScpcTxCtrl::YltraScpcTxCtrl(BoardCtrl* owner, uint32_t id) : ScpcTxCtrl(owner, id) {
    m_freq_power_init_done = false;
}

bool YltraScpcTxCtrl::LoadFamilyOptions(Options* options) {
    Group* modem = UseGroup(options, "MODEM_PARAMETERS");
    GroupGetULong(modem, "tx_reference_clock", m_ref_clock, 10000000u);
    GroupGetBool(modem, "power_mode", m_power_mode, false);
    GroupGetULong(modem, "tx_band_select", m_tx_band_select, 0u);
    EventArgs::Word cutoff;
    Send(E_Event_GetFreqBndCO, DEV_COMMON_EXT, &cutoff);
    if (cutoff.m_value == 0) Send(E_Event_GetTxBndPassCutoffDefFreq, DEV_COMMON_EXT, &cutoff);
    GroupGetULong(modem, "tx_band_select_cutoff", m_band_cutoff_hz, cutoff.m_value);
    TraceLevelPrintf(0, "Transmit Band Select CutOff Frequency = %lu\n",
                     static_cast<unsigned long>(m_band_cutoff_hz));

    m_freq_power_init_done = false;
    m_saved_power = m_tx_power_dbm;
    m_saved_frequency = m_tx_frequency;
    m_tx_power_dbm = kParkedPower;
    m_tx_frequency = kParkedFrequency;
    TraceLevelPrintf(0, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
                     static_cast<unsigned long>(m_tx_frequency), m_tx_power_dbm);
    return true;
}

bool YltraScpcTxCtrl::LoadFamilyOptionsLate(Options* options) {
    uint32_t odu_clock_mhz = 10;
    GroupGetULong(UseGroup(options, "ODU"), "odu_tx_clk_ref", odu_clock_mhz, 10u);
    m_ref_clock = odu_clock_mhz * 1000000u;
    EventArgs::Word clock{m_ref_clock};
    Send(E_Event_LFC_SetTxRefClock, DEV_TX_LFC, &clock);
    Group* modem = UseGroup(options, "MODEM_PARAMETERS");
    GroupGetBool(modem, "enable_hlc_tx_sof", m_hlc_tx_sof, false);
    GroupGetULong(modem, "freq_power_init_timer", m_freq_power_init_delay, 10u);
    return true;
}

void YltraScpcTxCtrl::ReConfigureModem() {
    TraceLevelPrintf(4, "YltraScpcTxCtrl::ReConfigureModem::1::%u\n",
                     static_cast<unsigned>(GetAlcdac()));
    FecParams fec = FecTypeParams(m_fec_code);
    m_fec_block_length = static_cast<uint32_t>(fec.m_block_bytes);
    if (!m_config) return;

    m_config->SetEncryption(m_transec, m_segment_size);
    m_config->SetOctave(OctaveOf(m_chip_rate));

    if (!IsKx4rFec()) {
        m_config->SetModulation(m_modulation == 0 || m_modulation == 2 ? m_modulation : 1);
        m_config->SetCodeSel(CodeSelect(m_fec_code));
    } else {
        uint32_t size_class = PayloadSizeClass(static_cast<uint32_t>(fec.m_block_bytes));
        TraceLevelPrintf(5, "KX4R inbound mode\n");
        TraceLevelPrintf(5, "Block length: %d and its index: %d\n",
                         static_cast<int>(fec.m_block_bytes), static_cast<int>(size_class));
        TraceLevelPrintf(5,
                         "Setting Modem Control registers as per KX4R rate: %d, modtype: %u, "
                         "blockSize:%u\n",
                         static_cast<int>(fec.m_rate_index), static_cast<unsigned>(m_modulation),
                         static_cast<unsigned>(size_class));
        m_config->SetBlockModCode(Kx4rBlockCode(fec.m_block_bytes), m_modulation,
                                  static_cast<uint32_t>(fec.m_rate_index));
    }

    m_config->SetScrambler(m_scrambling ? 1 : 0);
    m_config->ClearFllClockSelect();

    EventArgs::Word dds_clock;
    Send(E_Event_GetClockDDS, DEV_TX_DDS, &dds_clock);
    TraceLevelPrintf(0, "\nINSIDE RMT'S DDS IN SCPC TX\n");
    EventArgs::Word chip_rate{m_chip_rate};
    Send(E_Event_ProgramFixedDDS, DEV_TX_DDS, &chip_rate);
    Send(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, &chip_rate);
    EventArgs::ProgramIq iq{m_chip_rate, dds_clock.m_value};
    Send(E_Event_ProgramIQ, DEV_TX_IQPHASE, &iq);
    Send(E_Event_ResetModemLogic, DEV_TX_PLL, nullptr);

    m_config->SetTpcBlocks(4096u - m_blocks_per_frame, 1);

    if (m_ss_enabled && m_spreading_factor != 0) {
        m_config->SetSpreadEnable(1);
        if (m_uw_rate != 0)
            m_config->SetSpreadUwPeriod(SaturateToU32(static_cast<double>(m_fec_block_length) *
                                                      m_blocks_per_frame * 8 / m_uw_rate));
    } else {
        m_config->SetSpreadEnable(0);
    }
    m_config->SetSpreadFactor(m_spreading_factor - 1);

    ApplyBand();
    ApplyCalibration();
    Send(E_Event_ResetTxPll, DEV_TX_PLL, nullptr);

    switch (m_test_mode) {
        case kTestPn:
            PnOn();
            break;
        case kTestCw:
            CwOn();
            break;
        case kTestSsbLow:
            SsbOn(true);
            break;
        case kTestSsbHigh:
            SsbOn(false);
            break;
        default:
            break;
    }
}

void YltraScpcTxCtrl::TxOff(bool mode_change, bool) {
    if (m_config) m_config->SetTxEnable(0);
    SetupAlc();
    if (mode_change) ModeChange();
    ClearBackplaneSof();
    // Only the count: the table's watchdog operation would also write its
    // disable field, which this modulator must keep.
    if (m_config) m_config->SetWatchdogCount(0);
}

void YltraScpcTxCtrl::TxOn(bool) {
    ClearBackplaneSof();
    ModeChange();
    if (!ModemTransmits()) return;
    if (m_standby || !m_activated) {
        if (m_config) m_config->SetTxEnable(0);
        SetupAlc();
        return;
    }
    m_pending_enable = true;
    m_pending_ticks = 0;
    FreqCorrectionReset(true);
    EventArgs::Word word{m_ref_clock};
    Send(E_Event_SetRefClock, DEV_TX_SYNTH, &word);
    word.m_value = m_tx_frequency;
    Send(E_Event_ProgSynth, DEV_TX_SYNTH, &word);
    FreqCorrectionReset(false);
    SetPower(m_tx_power_dbm, true);
    if (m_config) m_config->SetWatchdogCount(kWatchdogCount);
}

void YltraScpcTxCtrl::SetupAlc() {
    SetAtten(63);
    if (!IsAlcSupported()) {
        if (m_config) m_config->SetAlcCalSelect(1);
        SetAlcdac(65535);
        return;
    }
    if (m_config) m_config->SetAlcCalSelect(0);
    EventArgs::AlcDacLookup lookup;
    lookup.m_frequency_hz = m_tx_frequency;
    lookup.m_band = m_wideband;
    Send(E_Event_FndAlcDac, DEV_COMMON_EXT, &lookup);
    SetAlcdac(lookup.m_alc_dac);
}

void YltraScpcTxCtrl::SetPower(double dbm, bool) {
    if (!m_freq_power_init_done) {
        TraceLevelPrintf(
            0, "Trying to change the frequency before freq_power_init_timer is finished!\n");
        return;
    }
    AttenCorrectionReset(true);
    m_tx_power_dbm = dbm;
    if (m_tx_power_dbm >= m_configured_max_power_dbm) m_tx_power_dbm = m_configured_max_power_dbm;
    if (m_tx_power_dbm < m_min_power_dbm) m_tx_power_dbm = m_min_power_dbm;
    if (m_config) m_config->SetAlcCalSelect(IsAlcSupported() ? 0 : 1);

    double headroom = std::trunc(m_configured_max_power_dbm - m_tx_power_dbm);
    int32_t margin = headroom < 11.0 ? static_cast<int32_t>(headroom) : 10;
    if (headroom < 11.0)
        m_max_power_dbm = m_configured_max_power_dbm;
    else
        m_max_power_dbm = m_tx_power_dbm + 10.0;
    EventArgs::SignedWord init_atten{margin};
    Send(E_Event_SetInitAtten, DEV_COMMON_EXT, &init_atten);

    EventArgs::PowerRecord record;
    record.m_power_dbm = m_tx_power_dbm;
    record.m_frequency_hz = m_tx_frequency;
    record.m_power_mode = m_power_mode ? 1 : 0;
    record.m_wideband = m_wideband != 0;
    record.m_modulation = m_modulation;
    Send(E_Event_ProgramPower, DEV_TX_POWER, &record);
    AttenCorrectionReset(false);
}

void YltraScpcTxCtrl::SaveModulation() {
    // A test restarted, or one that follows another, keeps the carrier's own.
    if (m_mod_saved) return;
    m_saved_mod_type = m_modulation;
    m_mod_saved = true;
}

void YltraScpcTxCtrl::RestoreModulation() {
    if (!m_mod_saved) return;
    m_modulation = m_saved_mod_type;
    m_mod_saved = false;
}

void YltraScpcTxCtrl::SelectPatterns(uint32_t i, uint32_t q) {
    EventArgs::Word pattern{i};
    Send(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, &pattern);
    pattern.m_value = q;
    Send(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, &pattern);
}

void YltraScpcTxCtrl::CwOn() {
    m_test_mode = kTestCw;
    SaveModulation();
    m_modulation = 8;
    if (m_config) m_config->SetTxEnable(1);
    EventArgs::CwPattern pattern{1, 1, 2044.0, 2044.0};
    Send(E_Event_SetCWPttn, DEV_TX_IQPATTERN, &pattern);
    BoardWaitMs(kPatternWaitMs);
    if (m_config) m_config->SetModForceTxEnable(1);
    m_cw = true;
}

void YltraScpcTxCtrl::CwOff() {
    if (m_test_mode == kTestCw || m_cw) RestoreModulation();
    m_test_mode = kTestNone;
    EventArgs::CwPattern pattern{0, 0, 0.0, 0.0};
    Send(E_Event_SetCWPttn, DEV_TX_IQPATTERN, &pattern);
    if (m_config) {
        m_config->SetTxEnable(0);
        m_config->SetModForceTxEnable(0);
    }
    m_cw = false;
}

void YltraScpcTxCtrl::PnOn() {
    if (m_config) m_config->SetTxEnable(1);
    SaveModulation();
    m_test_mode = kTestPn;
    m_modulation = 0;
    PnDataSelectOn(1);
    BoardWaitMs(kPatternWaitMs);
    if (m_config) m_config->SetModForceTxEnable(1);
    m_pn = true;
    m_pending_ticks = 0;
    m_pending_enable = true;
}

void YltraScpcTxCtrl::PnOff() {
    if (m_config) {
        m_config->SetTxEnable(0);
        m_config->SetModForceTxEnable(0);
    }
    bool running = m_test_mode == kTestPn || m_pn;
    m_test_mode = kTestNone;
    if (running) RestoreModulation();
    PnDataSelectOff(0);
    m_pn = false;
}

void YltraScpcTxCtrl::SsbOn(bool low) {
    m_ssb = true;
    m_test_mode = low ? kTestSsbLow : kTestSsbHigh;
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetTxEnable(1);
    }
    const Octave* octave = FindOctave(m_chip_rate);
    uint32_t factor = octave ? octave->m_factor : kOctaves[11].m_factor;
    if (m_config) m_config->SetInitPhaseInc(16777216u / factor);
    EventArgs::Word chip_rate{m_chip_rate};
    Send(E_Event_SetIPI, DEV_TX_IQPHASE, &chip_rate);
    if (low)
        SelectPatterns(2, 3);
    else
        SelectPatterns(3, 2);
    BoardWaitMs(kPatternWaitMs);
    if (m_config) m_config->SetModForceTxEnable(1);
    m_pending_ticks = 0;
    m_pending_enable = true;
    if (m_config) m_config->EnableBurst();
}

void YltraScpcTxCtrl::SsbOff() {
    m_ssb = false;
    m_test_mode = kTestNone;
    if (m_config) {
        m_config->SetTxEnable(0);
        m_config->SetModForceTxEnable(0);
    }
    EventArgs::Word chip_rate{m_chip_rate};
    Send(E_Event_SetIPI, DEV_TX_IQPHASE, &chip_rate);
    SelectPatterns(0, 0);
}

void YltraScpcTxCtrl::OnSecondTick() {
    RefreshBtpCounts();
    if (m_freq_power_init_done) return;
    ++s_hold_seconds;
    if (s_hold_seconds < m_freq_power_init_delay) return;
    m_freq_power_init_done = true;
    m_tx_power_dbm = m_saved_power;
    SetTxFrequency(m_saved_frequency);
    TraceLevelPrintf(4, "Tx. Frequency [%lu]\tTx. Power = [%.2f]\n",
                     static_cast<unsigned long>(m_tx_frequency), m_tx_power_dbm);
}

void YltraScpcTxCtrl::OnTenthTick() {
    uint32_t raw = m_config ? m_config->GetTxPacketCount() & 0xFFFFu : 0;
    uint32_t increment = raw - s_last_packet_raw;
    if (raw < s_last_packet_raw) increment += 65536u;
    // The count wraps as a 32-bit counter does.
    m_tx_packet_count = static_cast<int32_t>(static_cast<uint32_t>(m_tx_packet_count) + increment);
    s_last_packet_raw = raw;
    FeedWatchdog();
    if (!m_pending_enable) return;
    if (++m_pending_ticks < kPendingTicks) return;
    m_pending_enable = false;
    m_pending_ticks = 0;
    if (!m_config) return;
    m_config->SetTxEnable(1);
    if (m_cw || m_ssb || m_pn) m_config->SetModForceTxEnable(1);
}

}  // namespace Morvane
