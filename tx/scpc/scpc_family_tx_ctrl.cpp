#include "tx/scpc/scpc_family_tx_ctrl.h"

#include <cstring>

#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "rx/phy/phy_tables.h"
#include "tx/ctrl/tx_config.h"

namespace Morvane {

namespace {

int SsbTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 1 || !context || !out || !argv) return 0;
    static_cast<ScpcFamilyTxCtrl*>(context)->OnSsbCommand(*out, argc, argv);
    return 0;
}

}  // namespace

bool ScpcFamilyTxCtrl::IsNcrLocked() {
    EventArgs::PaddedByte locked;
    Send(E_Event_GetNCRLockStatus, DEV_RX1_RXCTRL, &locked);
    return locked.m_value != 0;
}

void ScpcFamilyTxCtrl::TxOff(bool mode_change, bool) {
    if (!m_config) return;
    m_config->SetTxEnable(0);
    m_config->SetWatchdogDisable(kWatchdogOffWord);
    m_config->SetWatchdogCount(0);
    if (mode_change) m_config->SetModeChange();
}

void ScpcFamilyTxCtrl::TxOn(bool) {
    if (!m_config) return;
    m_config->SetModeChange();
    m_config->SetTxEnable(1);
    m_config->SetWatchdogDisable(0);
    m_config->SetWatchdogCount(kWatchdogCount);
}

bool ScpcFamilyTxCtrl::LoadFamilyOptions(Options* options) {
    GroupGetULong(UseGroup(options, "MODEM_PARAMETERS"), "tx_reference_clock", m_ref_clock,
                  10000000u);
    return true;
}

void ScpcFamilyTxCtrl::ReConfigureModem() {
    if (m_config) m_config->SetOctave(OctaveOf(m_chip_rate));

    if (!IsKx4rFec()) {
        if (m_config) {
            m_config->SetModulation(m_modulation == 0 || m_modulation == 2 ? m_modulation : 1);
            m_config->SetCodeSel(CodeSelect(m_fec_code));
        }
    } else {
        TraceLevelPrintf(5, "\n\nkx4rState Inbound is enabled\n");
        FecParams fec = FecTypeParams(m_fec_code);
        m_code_rate = fec.m_code_rate;
        m_fec_block_length = static_cast<uint32_t>(fec.m_block_bytes);
        uint32_t block_index = PayloadSizeClass(m_fec_block_length);
        TraceLevelPrintf(5, "Block length: %d and its index: %d\n",
                         static_cast<int>(m_fec_block_length), static_cast<int>(block_index));
        TraceLevelPrintf(5,
                         "Setting Modem Control registers as per KX4R rate: %d, modtype: %u, "
                         "blockSize:%u\n",
                         static_cast<int>(fec.m_rate_index), static_cast<unsigned>(m_modulation),
                         static_cast<unsigned>(block_index));
        if (m_config)
            m_config->SetBlockModCode(Kx4rBlockCode(fec.m_block_bytes), m_modulation,
                                      static_cast<uint32_t>(fec.m_rate_index));
    }

    if (m_config)
        m_config->SetModDataControl(m_scrambling ? 1 : 0, m_spec_inv ? 1 : 0,
                                    static_cast<uint32_t>(m_test_mode), 4096u - m_blocks_per_frame);

    EventArgs::Word chip_rate{m_chip_rate};
    Send(E_Event_ProgramFixedDDS, DEV_TX_DDS, &chip_rate);
    SendInitPhaseInc();

    TraceLevelPrintf(0, "Setting Spread Factor m_ss_enabled = %d m_spreading_factor = %d\n",
                     m_ss_enabled ? 1 : 0, static_cast<int>(m_spreading_factor));
    if (m_ss_enabled && m_spreading_factor != 0) {
        if (m_config) m_config->SetSsEnable(1);
        if (m_code_rate != 0.0 && m_config) {
            uint32_t bits = m_fec_block_length * m_blocks_per_frame * 8u;
            m_config->SetSsUwPeriod(SaturateToU32(bits / m_code_rate));
        }
    } else if (m_config) {
        m_config->SetSsEnable(0);
    }
    if (m_config) m_config->SetSsFactor(m_spreading_factor - 1u);

    EventArgs::CarrierSuppression suppression;
    suppression.m_frequency_hz = m_tx_frequency;
    Send(E_Event_CptCarrierSupp, DEV_COMMON_EXT, &suppression);
    SendDcOffsets(suppression.m_i_offset, suppression.m_q_offset);

    EventArgs::PhaseGainImbalance imbalance;
    imbalance.m_frequency_hz = m_tx_frequency;
    Send(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, &imbalance);
    if (m_config) m_config->SetIqImbalance(imbalance.m_first, imbalance.m_second);

    SetPower(m_tx_power_dbm, true);
    ProgramSynthesizer();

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

void ScpcFamilyTxCtrl::SendDcOffsetPair(uint32_t i, uint32_t q) {
    EventArgs::Word offset{i & kDcOffsetMask};
    Send(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, &offset);
    offset.m_value = q & kDcOffsetMask;
    Send(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, &offset);
}

void ScpcFamilyTxCtrl::SetPower(double dbm, bool) {
    double max = m_configured_max_power_dbm;
    m_tx_power_dbm = dbm >= max ? max : dbm;
    double upper = m_tx_power_dbm + 10.0;
    m_max_power_dbm = upper > max ? max : upper;
    if (m_tx_power_dbm < m_min_power_dbm) m_tx_power_dbm = m_min_power_dbm;

    EventArgs::SetMaxPower max_power;
    max_power.m_max_power = max;
    Send(E_Event_SetCalMaxPower, DEV_COMMON_EXT, &max_power);
    EventArgs::Double algorithm{m_cal_algorithm};
    Send(E_Event_SetCalAlgo, DEV_COMMON_EXT, &algorithm);
    EventArgs::PowerRecord record;
    record.m_power_dbm = m_tx_power_dbm;
    record.m_frequency_hz = m_tx_frequency;
    record.m_modulation = m_modulation;
    Send(E_Event_ProgramPower, DEV_TX_POWER, &record);
}

void ScpcFamilyTxCtrl::SelectPatterns(uint32_t i, uint32_t q) {
    EventArgs::Word pattern{i};
    Send(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, &pattern);
    pattern.m_value = q;
    Send(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, &pattern);
}

void ScpcFamilyTxCtrl::EnableTest(uint32_t value) {
    if (!m_config) return;
    if (HasTxEnable()) m_config->SetTxEnable(value);
    m_config->SetModForceTxEnable(value);
}

void ScpcFamilyTxCtrl::SendInitPhaseInc() {
    EventArgs::Word chip_rate{m_chip_rate};
    Send(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, &chip_rate);
}

void ScpcFamilyTxCtrl::CwOn() {
    m_test_mode = kTestCw;
    SelectPatterns(1, 1);
    EnableTest(1);
    m_cw = true;
}

void ScpcFamilyTxCtrl::CwOff() {
    m_test_mode = kTestNone;
    SelectPatterns(0, 0);
    EnableTest(0);
    m_cw = false;
}

void ScpcFamilyTxCtrl::PnOn() {
    m_test_mode = kTestPn;
    m_pn = true;
    EnableTest(1);
}

void ScpcFamilyTxCtrl::PnOff() {
    m_test_mode = kTestNone;
    EnableTest(0);
    m_pn = false;
}

void ScpcFamilyTxCtrl::SsbOn(bool low) {
    m_ssb = true;
    TxOff(true, true);
    SendInitPhaseInc();
    uint32_t modulation = m_modulation;
    m_modulation = kSsbModulation;
    SetPower(m_tx_power_dbm, true);
    m_modulation = modulation;
    if (low)
        SelectPatterns(2, 3);
    else
        SelectPatterns(3, 2);
    EnableTest(1);
    TxOn(false);
}

void ScpcFamilyTxCtrl::SsbOff() {
    m_ssb = false;
    TxOff(true, true);
    SendInitPhaseInc();
    SelectPatterns(0, 0);
    EnableTest(0);
    TxOn(false);
    SetPower(m_tx_power_dbm, true);
}

void ScpcFamilyTxCtrl::IqPatternTestOn() {
    TxOff(true, true);
    m_test_mode = kTestCarrier;
    if (m_config) m_config->SetForceTxEnable(1);
}

void ScpcFamilyTxCtrl::IqPatternTestOff() {
    TxOff(true, true);
    m_test_mode = kTestNone;
    if (m_config) m_config->SetForceTxEnable(0);
    TxOn(false);
}

void ScpcFamilyTxCtrl::RegisterFamilyCommands() {
    ConsoleRegisterCommand(4, &SsbTrampoline, this, "tx/ssb", "Tx SSB", false);
}

void ScpcFamilyTxCtrl::OnSsbCommand(Writable& out, int argc, const char* const argv[]) {
    if (argc == 2) {
        if (std::strcmp(argv[1], "high") == 0) {
            SsbOn(false);
            return;
        }
        if (std::strcmp(argv[1], "low") == 0) {
            SsbOn(true);
            return;
        }
        if (std::strcmp(argv[1], "off") == 0) {
            SsbOff();
            return;
        }
    }
    out.Printf("Usage: tx ssb high/low/off\n");
}

}  // namespace Morvane
