#include <cstdlib>

#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "tx/ctrl/tx_config.h"
#include "tx/tdma/tdma_families.h"

namespace Morvane {

namespace {

constexpr uint32_t kSynthReference = 10000000;  // Hz
constexpr uint64_t kModulusScale = 268435456;   // 2^28
constexpr uint64_t kModulusClock = 108000000;   // Hz

Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

}  // namespace

bool KelvraTdmaTxCtrl::IsNcrLocked() {
    EventArgs::PaddedByte lock;
    if (!Send(E_Event_GetNCRLockStatus, DEV_RX1_RXCTRL, &lock)) return false;
    return lock.m_value != 0;
}

void KelvraTdmaTxCtrl::ReportRefClock(void* reply) {
    if (reply) static_cast<EventArgs::Double*>(reply)->m_value = 10000000.0;
}

void KelvraTdmaTxCtrl::ReloadFamily(Options* options) {
    uint32_t reference_mhz = 10;
    GroupGetULong(FindGroup(options, "ODU"), "odu_tx_clk_ref", reference_mhz, 10u);
    m_ref_clock = reference_mhz * 1000000u;
    EventArgs::Word clock{m_ref_clock};
    Send(E_Event_LFC_SetTxRefClock, DEV_TX_LFC, &clock);
}

void KelvraTdmaTxCtrl::ApplyTxSettings() {
    m_median_freq = 0;
    if (m_config) {
        m_config->SetCtrlMute(1);
        m_config->SetSpecInv(m_spec_inv ? 1 : 0);
    }
    EventArgs::Word dds{m_chip_rate};
    Send(E_Event_ProgramFixedDDS, DEV_TX_DDS, &dds);
    EventArgs::Word rate{m_chip_rate};
    Send(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, &rate);

    m_nominal_fsd = 0;
    if (m_config) m_config->SetScrambler(m_scrambling ? 1 : 0);
    TdmaFecInfo fec = GetTdmaFecInfo(m_fec_code);
    m_code_rate = fec.m_code_rate;
    m_fec_block_length = fec.m_block_length;

    SetMedianFreq(m_tx_frequency);
    SetPower(m_power, true);

    if (m_config) {
        m_config->SetKeepAlive2();
        m_config->SetAttenMode(m_atten_mode);
    }

    m_ref_clock = kSynthReference;
    EventArgs::Word reference{m_ref_clock};
    Send(E_Event_SetRefClock, DEV_TX_SYNTH, &reference);
    EventArgs::Word frequency{m_tx_frequency};
    Send(E_Event_ProgSynth, DEV_TX_SYNTH, &frequency);
    if (m_config) {
        m_config->SetModeChange();
        m_config->SetModeChange();
    }
}

void KelvraTdmaTxCtrl::SetMedianFreq(uint32_t hz) {
    if (std::llabs(int64_t{hz} - int64_t{m_median_freq}) <= int64_t{kMedianStep}) return;
    m_median_freq = hz;
    // The corrections are those of the carrier's own frequency.
    EventArgs::CarrierSupp offsets;
    offsets.m_frequency = m_tx_frequency;
    Send(E_Event_CptCarrierSupp, DEV_COMMON_EXT, &offsets);
    EventArgs::Word i{static_cast<uint32_t>(offsets.m_i)};
    Send(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, &i);
    EventArgs::Word q{static_cast<uint32_t>(offsets.m_q)};
    Send(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, &q);
    EventArgs::PhaseGainImb imbalance;
    imbalance.m_frequency = m_tx_frequency;
    Send(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, &imbalance);
    if (m_config)
        m_config->SetIqImbalance(static_cast<uint32_t>(imbalance.m_phase),
                                 static_cast<uint32_t>(imbalance.m_gain));
}

void KelvraTdmaTxCtrl::SetSymbolRate(uint32_t symbol_rate) {
    TdmaTxCtrl::SetSymbolRate(symbol_rate);
    uint64_t modulus = uint64_t{m_chip_rate} * kModulusScale / kModulusClock;
    if (m_config) m_config->SetSymMod(static_cast<uint32_t>(modulus));
    if (m_ssb) {
        EventArgs::Word rate{m_chip_rate};
        Send(E_Event_SetInitPhaseIncForSSB, DEV_TX_IQPHASE, &rate);
    }
}

void KelvraTdmaTxCtrl::ProgramPower(double dbm, uint32_t hz, uint32_t modulation) {
    if (m_cw) {
        EventArgs::ModError error;
        error.m_modulation = m_modulation;
        Send(E_Event_GetModError, DEV_COMMON_EXT, &error);
        dbm -= error.m_error;
    }
    EventArgs::PowerRecord record;
    record.m_power_dbm = dbm;
    record.m_frequency_hz = hz;
    record.m_modulation = modulation;
    Send(E_Event_ProgramPower, DEV_TX_POWER, &record);
}

void KelvraTdmaTxCtrl::SetCw() {
    if (m_config) m_config->DisableBurst();
    SetPatterns(1, 1);
    if (m_config) {
        m_config->SetForceTxEnable(1);
        m_config->EnableBurst();
    }
    m_cw = true;
    SetPower(m_power, true);
}

void KelvraTdmaTxCtrl::UnsetCw() {
    if (m_config) m_config->DisableBurst();
    SetPatterns(0, 0);
    if (m_config) {
        m_config->SetForceTxEnable(0);
        m_config->EnableBurst();
    }
    m_cw = false;
    SetPower(m_power, true);
}

void KelvraTdmaTxCtrl::EnablePnMode() {
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetInsertUncoded(1);
        m_config->SetForceTxEnable(1);
        m_config->EnableBurst();
    }
    m_pn = true;
}

void KelvraTdmaTxCtrl::DisablePnMode() {
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetForceTxEnable(0);
        m_config->SetInsertUncoded(0);
        m_config->EnableBurst();
    }
    m_pn = false;
}

void KelvraTdmaTxCtrl::SetSsbPattern(bool low_sideband) {
    StartSsbTone(E_Event_SetInitPhaseIncForSSB, low_sideband);
}

void KelvraTdmaTxCtrl::UnsetSsbPattern() {
    m_ssb = false;
    ClearTestTone();
}

void KelvraTdmaTxCtrl::AdjustFsd(int32_t offset) {
    // The frame the hub's time plan gives, as E_Event_GetSPIF answers it.
    AdjustFsdWithin(offset, m_frame_duration);
}

}  // namespace Morvane
