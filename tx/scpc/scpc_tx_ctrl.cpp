/*
 * Holds the carrier settings of an SCPC transmitter, derives its rates and frequency from them and
 * programs the modulator, partly through m_config and partly by events to neighbouring devices.
 * Reload fills the settings from the options; later changes arrive as events, which HandleEvent
 * looks up in m_events and passes to small handlers that unpack the argument. A new carrier runs
 * through UpdateFrameInfo, ApplyLfo and Reconfigure, in that order, because each uses what the one
 * before stored. m_config may be null, so each use of it here is guarded and the stored settings
 * still change without it. While m_cli is set, carrier updates without force and mute requests are
 * ignored.
 */
#include "tx/scpc/scpc_tx_ctrl.h"

#include <cmath>
#include <cstring>

#include "board/board_ctrl.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_codes.h"
#include "board/mdm_ctrl.h"
#include "board/proc_entry.h"
#include "foundation/core/number_helpers.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "tx/ctrl/tx_config.h"

namespace Morvane {

// Static, so it is shared by the controllers of the process and is not reset when one is created.
uint32_t ScpcTxCtrl::s_last_second_tick = 0;

namespace {

constexpr const char* kSofInEnable = "/proc/cpld/backplane/sof-in-en";
constexpr const char* kSof1OutEnable = "/proc/cpld/backplane/sof1-out-en";

// Unchecked cast: the handler must name the type that belongs to its event code. Null stays null,
// so handlers test the argument before they use the result.
template <typename T>
T* As(void* argument) {
    return static_cast<T*>(argument);
}

}  // namespace

// Rows run from fast to slow, and the lower bound of one is the upper bound of the next, so there
// is no gap between 3662 and 15000000. The last column doubles from row to row as the rate halves.
const ScpcTxCtrl::Octave ScpcTxCtrl::kOctaves[12] = {
    {12, 15000000, 7500000, 8}, {11, 7500000, 3750000, 16}, {10, 3750000, 1875000, 32},
    {9, 1875000, 937500, 64},   {8, 937500, 468750, 128},   {7, 468750, 234375, 256},
    {6, 234375, 117188, 512},   {5, 117188, 58594, 1024},   {4, 58594, 29297, 2048},
    {3, 29297, 14648, 4096},    {2, 14648, 7324, 8192},     {1, 7324, 3662, 16384},
};

// The lower bound is excluded and the upper included, so a rate on a border matches one row only:
// 7500000 gives code 11 and 7500001 gives code 12. Returns null at 3662 or below and above
// 15000000.
const ScpcTxCtrl::Octave* ScpcTxCtrl::FindOctave(uint32_t chip_rate) {
    for (const Octave& row : kOctaves)
        if (row.m_lower < chip_rate && chip_rate <= row.m_upper) return &row;
    return nullptr;
}

// Falls back to 1 on either side of the table, which is also the code of the slowest row; a caller
// that must tell the two apart needs FindOctave.
uint32_t ScpcTxCtrl::OctaveOf(uint32_t chip_rate) {
    const Octave* row = FindOctave(chip_rate);
    return row ? row->m_code : 1;
}

// 0 is a real selection, for FEC type 21; types not listed give 4.
uint32_t ScpcTxCtrl::CodeSelect(uint16_t fec) {
    switch (fec) {
        case 15:
            return 1;
        case 19:
            return 3;
        case 20:
            return 2;
        case 21:
            return 0;
        default:
            return 4;
    }
}

// Here 0 is the answer for block sizes not listed, unlike in CodeSelect.
uint32_t ScpcTxCtrl::Kx4rBlockCode(int32_t block_bytes) {
    switch (block_bytes) {
        case 170:
            return 2;
        case 100:
            return 3;
        case 438:
            return 1;
        default:
            return 0;
    }
}

// Marks the group as used when it is found; returns null if there are no options or no group of
// that name.
Group* ScpcTxCtrl::UseGroup(Options* options, const char* name) {
    Group* group = options ? options->FindGroup(name) : nullptr;
    if (group) group->m_used = 1;
    return group;
}

uint32_t ScpcTxCtrl::SaturateToU32(double value) {
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

ScpcTxCtrl::ScpcTxCtrl(BoardCtrl* owner, uint32_t id) : TxCtrl(owner, id) {}

ScpcTxCtrl::~ScpcTxCtrl() {
    // Gives back the handle that RegisterCommands received.
    EventArgs::MuteWord handle{m_tx_registration};
    Send(E_Event_TxUnRegister, DEV_COMMON_EXT, &handle);
    m_events.clear();
}

bool ScpcTxCtrl::RegisterEvents() {
    TxCtrl::RegisterEvents();
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_SetCW, &ScpcTxCtrl::OnSetCw},
        {E_Event_UnsetCW, &ScpcTxCtrl::OnUnsetCw},
        {E_Event_SetBER, &ScpcTxCtrl::OnSetBer},
        {E_Event_UnsetBER, &ScpcTxCtrl::OnUnsetBer},
        {E_Event_UnsetSSBPattern, &ScpcTxCtrl::OnUnsetSsb},
        {E_Event_ScpcRefLO, &ScpcTxCtrl::OnRefLo},
        {E_Event_GetPwrLvl, &ScpcTxCtrl::OnGetPwrLvl},
        {E_Event_SetPwrLvl, &ScpcTxCtrl::OnSetPwrLvl},
        {E_Event_ScpcSetmute, &ScpcTxCtrl::OnSetmute},
        {E_Event_ScpcSetunmute, &ScpcTxCtrl::OnSetunmute},
        {E_Event_ScpcAplyFrqTx, &ScpcTxCtrl::OnApplyFreqTx},
        {E_Event_ScpcUpdtFrmeInfo, &ScpcTxCtrl::OnUpdateFrameInfo},
        {E_Event_IsSpecInv, &ScpcTxCtrl::OnIsSpecInv},
        {E_Event_ScpcLoopbkSymOff, &ScpcTxCtrl::OnLoopbackSymOffset},
        {E_Event_ScpcGetFreqOCS, &ScpcTxCtrl::OnGetFreqOcsEvent},
        {E_Event_ScpcGetPwrOCS, &ScpcTxCtrl::OnGetPwrOcsEvent},
        {E_Event_ScpcSetPwrCrr, &ScpcTxCtrl::OnSetPowerCorrection},
        {E_Event_ScpcSetFrqCrr, &ScpcTxCtrl::OnSetFrequencyCorrection},
        {E_Event_GetLFO, &ScpcTxCtrl::OnGetLfo},
        {E_Event_ScpcSetMxmPwr, &ScpcTxCtrl::OnSetMaxPowerEvent},
        {E_Event_SetFrqStpAmt, &ScpcTxCtrl::OnSetFreqStepAmount},
        {E_Event_SetTxFreq, &ScpcTxCtrl::OnSetTxFreq},
        {E_Event_GetTxFreq, &ScpcTxCtrl::OnGetTxFreqEvent},
        {E_Event_GetUCPPhaseInc, &ScpcTxCtrl::OnGetUcpPhaseIncEvent},
        {E_Event_SetSymbolRate, &ScpcTxCtrl::OnSetSymbolRate},
        {E_Event_TxOn, &ScpcTxCtrl::OnTxOnEvent},
        {E_Event_TxOff, &ScpcTxCtrl::OnTxOffEvent},
    };
    // Assignment by key lets a repeated call overwrite the same entries instead of adding to them.
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool ScpcTxCtrl::SubscribeEvents() {
    TxCtrl::SubscribeEvents();
    return true;
}

// Codes found in the table are handled here and the rest go to TxCtrl. True means that a handler
// exists, not that it did anything: most handlers return quietly on a null argument.
bool ScpcTxCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return TxCtrl::HandleEvent(event, argument);
    (this->*found->second)(argument);
    return true;
}

// Works in a fixed order: read the options, replace unusable zeros, derive the rates, switch the
// transmitter off, then program the modem. The derived values depend on the reads above them, so a
// new option has to be read before its first use.
bool ScpcTxCtrl::Reload(Options* options) {
    TxCtrl::Reload(options);

    Group* ucp = UseGroup(options, "UCP");
    double max_power = 0;
    GroupGetDouble(ucp, "max_power_level_in_db", max_power, GetFamilyMaxPower());
    // Goes through the setter so that the configured and the effective limit start out equal.
    SetMaxPower(max_power);
    GroupGetDouble(ucp, "min_power_level_in_db", m_min_power_dbm, -35.0);
    GroupGetDouble(ucp, "cal_algorithm", m_cal_algorithm, 1.0);

    double up_translation_mhz = 0;
    GroupGetDouble(UseGroup(options, "FREQ_TRANS"), "up_translation", up_translation_mhz, 0.0);
    // The option is in MHz; carrier frequencies are handled in Hz.
    m_up_translation_hz = up_translation_mhz * 1000000.0;

    Group* modem = UseGroup(options, "MODEM_PARAMETERS");
    uint32_t bit_rate = 0;
    uint32_t fec = 0;
    int32_t spread_enable = 0;
    GroupGetULong(modem, "tx_freq", m_tx_frequency, 0u);
    m_nominal_freq_hz = m_tx_frequency;
    GroupGetULong(modem, "tx_bitrate", bit_rate, 1000000u);
    GroupGetULong(modem, "tx_fecrate", fec, 15u);
    m_fec_code = static_cast<uint16_t>(fec);
    GroupGetULong(modem, "tx_modtype", m_modulation, 1u);
    GroupGetBool(modem, "tx_specinv", m_spec_inv, false);
    GroupGetBool(modem, "tx_scram", m_scrambling, true);
    GroupGetDouble(modem, "tx_power_in_dbm", m_tx_power_dbm, -60.0);
    GroupGetULong(modem, "tx_isd", m_tx_isd, 0u);
    GroupGetULong(modem, "adc_clock_khz", m_adc_clock_khz, 40000u);
    GroupGetBool(modem, "dc_clock", m_dc_clock, false);
    GroupGetULong(modem, "max_low_band_pass_freq", m_max_low_bp_freq, 1700000000u);
    GroupGetULong(modem, "tx_spreading_factor", m_spreading_factor, 1u);
    GroupGetLong(modem, "tx_spread_enable", spread_enable, 0);

    GroupGetULong(UseGroup(options, "TIMEPLAN"), "fec_blocks_per_outroute_frame",
                  m_blocks_per_frame, 12u);

    // A frequency or bit rate of 0 counts as not set and gets a default before the rates are
    // computed.
    if (m_tx_frequency == 0) m_tx_frequency = kDefaultTxFrequency;
    if (bit_rate == 0) bit_rate = 1000000;
    // Spreading is possible with modulation 0 only. Other modulations force the factor to 1,
    // whatever the option says, so that the chip rate below equals the symbol rate.
    if (m_modulation == 0) {
        m_ss_enabled = spread_enable != 0 && m_spreading_factor != 0;
    } else {
        m_ss_enabled = false;
        m_spreading_factor = 1;
    }

    Group* transec = UseGroup(options, "TRANSEC");
    GroupGetULong(transec, "enc_flag", m_transec, 0u);
    // A flag of 0 stays 0 and the second option is not consulted; otherwise the second option
    // replaces the flag, with 1 as its default.
    if (m_transec != 0) GroupGetULong(transec, "outroute_firmware_transec", m_transec, 1u);
    GroupGetULong(transec, "segment_size", m_segment_size, 256u);

    Group* file = UseGroup(options, "OPTIONS_FILE");
    int32_t standby = 0;
    GroupGetLong(file, "is_standby", standby, 0);
    m_standby = standby != 0;
    GroupGetBool(file, "is_activated", m_activated, true);

    m_symbol_rate = SymbolRateFromBitRate(bit_rate);
    // Needs the final spreading factor, so it must stay below the modulation check.
    m_chip_rate = m_spreading_factor * m_symbol_rate;
    // A rate of 0 (a FEC type without a block) leaves no frame to time.
    uint64_t frame_bits = uint64_t{m_blocks_per_frame} * 2048u + (m_spreading_factor < 2 ? 32 : 64);
    // With 12 blocks, no spreading and 630348 sym/s, the frame has 12 * 2048 + 32 = 24608 bits,
    // and 24608000 / 630348 gives 39. The product is kept in 64 bits because 4095 blocks times
    // 2048 times 1000 would not fit in 32.
    m_frame_length = m_symbol_rate ? static_cast<uint32_t>(frame_bits * 1000u / m_symbol_rate) : 0;

    LoadLfoLimit();

    // The transmitter goes off before the family options and the modem are touched, so that no
    // half-changed carrier is sent. Reload makes no TxOn call of its own afterwards.
    TxOff(false, true);
    LoadFamilyOptions(options);
    ReConfigureModem();
    LoadFamilyOptionsLate(options);
    return true;
}

bool ScpcTxCtrl::RegisterCommands() {
    TxCtrl::RegisterCommands();
    RegisterCommonCommands();
    RegisterFamilyCommands();
    EventArgs::MuteWord handle;
    // The receiver writes the registration handle into the argument; it is kept because the
    // destructor must send the same value back.
    Send(E_Event_TxRegister, DEV_COMMON_EXT, &handle);
    m_tx_registration = handle.m_value;
    return true;
}

bool ScpcTxCtrl::IsNcrLocked() {
    EventArgs::PaddedByte locked;
    Send(E_Event_GetNCRLockStatus, DEV_RX1_EXPPCI, &locked);
    return locked.m_value != 0;
}

// Sets both limits but leaves the present power as it is; SetPowerCorrection, for one, compares
// against the new limit the next time it runs.
void ScpcTxCtrl::SetMaxPower(double dbm) {
    m_configured_max_power_dbm = dbm;
    m_max_power_dbm = dbm;
}

// Unsigned subtraction keeps the interval right when the counter wraps: from 4294967000 to 704 it
// is 1000, so the second is due. After a long gap OnSecondTick runs once and does not catch up.
// OnTenthTick runs on each call, so the caller's tick sets its pace.
void ScpcTxCtrl::OnTick(uint32_t now) {
    if (now - s_last_second_tick >= 1000u) {
        s_last_second_tick = now;
        OnSecondTick();
    }
    OnTenthTick();
}

// Used as a pair: true puts the attenuation correction into reset and clears its steps, false
// releases it. A call with true must be followed by one with false, or the correction stays in
// reset.
void ScpcTxCtrl::AttenCorrectionReset(bool reset) {
    if (!m_config) return;
    m_config->ResetUcpAtten(reset ? 1 : 0);
    if (reset) m_config->SetUcpAtnAdjSteps(0);
}

// Changes both pattern selectors with the transmitter off, and waits 500 ms before switching it on
// again. The caller is held up for that time.
void ScpcTxCtrl::IqPatternTestOn() {
    TxOff(true, true);
    EventArgs::Word pattern{2};
    Send(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, &pattern);
    Send(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, &pattern);
    BoardWaitMs(500);
    TxOn(false);
}

// Selects pattern 0 again, also with the transmitter off, but without the wait.
void ScpcTxCtrl::IqPatternTestOff() {
    TxOff(true, true);
    EventArgs::Word pattern{0};
    Send(E_Event_SetIPatternSel, DEV_TX_IQPATTERN, &pattern);
    Send(E_Event_SetQPatternSel, DEV_TX_IQPATTERN, &pattern);
    TxOn(false);
}

void ScpcTxCtrl::SetForceTxEnable(bool on) {
    if (m_config) m_config->SetModForceTxEnable(on ? 1 : 0);
}

uint32_t ScpcTxCtrl::GetAtten() { return m_config ? m_config->GetUcpAttenAmount() : 0; }

// The correction is held in reset while the new attenuation is set, so that steps left from an
// earlier correction don't add to it.
void ScpcTxCtrl::SetAtten(uint32_t value) {
    AttenCorrectionReset(true);
    EventArgs::Word word{value};
    Send(E_Event_SetAttn, DEV_TX_POWER, &word);
    AttenCorrectionReset(false);
    ModeChange();
}

void ScpcTxCtrl::SetAlcdac(uint32_t value) {
    EventArgs::Word word{value};
    Send(E_Event_SetAlcdac, DEV_TX_POWER, &word);
    ModeChange();
}

// m_pn follows the request even when there is no m_config to write to.
void ScpcTxCtrl::PnDataSelectOn(uint32_t value) {
    if (m_config) m_config->SetModDataSel(value);
    m_pn = true;
}

void ScpcTxCtrl::PnDataSelectOff(uint32_t value) {
    if (m_config) m_config->SetModDataSel(value);
    m_pn = false;
}

void ScpcTxCtrl::SetSpecInv(bool on) {
    // Stored even without m_config, because ApplyLfo takes the sign of the local offset from it.
    // The frequency is not recomputed here.
    m_spec_inv = on;
    if (!m_config) return;
    m_config->SetModInvert(on ? 1 : 0);
    // With the transmitter off only the setting is written; the mode change is signalled only
    // while it is on.
    if (m_config->IsTxEnabled()) ModeChange();
}

void ScpcTxCtrl::FreqCorrectionReset(bool reset) {
    if (m_config) m_config->ResetUcpFreq(reset ? 1 : 0);
}

// Without m_config the caller's value stays untouched, so the caller should set it beforehand.
void ScpcTxCtrl::GetLoopbackSymOffset(uint32_t& out) {
    if (m_config) out = m_config->GetHubSatDelay();
}

// Reads as not busy when there is no m_config.
bool ScpcTxCtrl::IsFreqCorrectionBusy() { return m_config && m_config->GetUcpFreqStatus(); }

void ScpcTxCtrl::OnGetFreqOCS(uint8_t& out) { out = IsFreqCorrectionBusy() ? 1 : 0; }

bool ScpcTxCtrl::IsPowerCorrectionBusy() { return m_config && m_config->GetUcpAttenStatus(); }

void ScpcTxCtrl::OnGetPwrOCS(uint8_t& out) { out = IsPowerCorrectionBusy() ? 1 : 0; }

// The new power level is stored and capped at the maximum first, so it changes even when the
// hardware is busy and the correction itself is dropped.
void ScpcTxCtrl::SetPowerCorrection(EventArgs::ScpcPowerCorrection& record) {
    m_tx_power_dbm = record.m_power_dbm;
    if (m_tx_power_dbm > m_max_power_dbm) m_tx_power_dbm = m_max_power_dbm;
    if (IsPowerCorrectionBusy()) {
        TraceLevelPrintf(
            0, "Could not apply correction as FPGA is busy with previous PO correction\n");
        return;
    }
    int32_t steps = record.m_adjust_steps;  // sign-extended from 16 bits
    record.m_adjust_steps = static_cast<int16_t>(steps);
    if (!m_config) return;
    m_config->SetUcpAtnAdjTm(record.m_adjust_timer);
    // The register takes the steps as an unsigned word in two's complement: -3 is written as
    // 0xFFFFFFFD.
    m_config->SetUcpAtnAdjSteps(static_cast<uint32_t>(steps));
}

// m_result becomes 1 only if the correction was not turned away. On busy it is left as the sender
// set it, so the sender has to clear it before asking.
void ScpcTxCtrl::SetFrequencyCorrection(EventArgs::ScpcFreqCorrection& record) {
    if (IsFreqCorrectionBusy()) {
        TraceLevelPrintf(
            0, "Could not apply correction as FPGA is busy with previous FO correction\n");
        return;
    }
    if (m_config) {
        m_config->SetUcpFrqCtAjTmr(record.m_adjust_timer);
        m_config->SetUcpFrqCfgAdjStp(record.m_adjust_steps);
    }
    record.m_result = 1;
}

void ScpcTxCtrl::SetFreqStepAmount(int16_t amount) {
    if (!m_config) return;
    // The step count goes to 0 before the step size changes, so that a count meant for the old
    // size isn't applied with the new one.
    m_config->SetUcpFrqCfgAdjStp(0);
    m_config->SetUcpFqCfgStpAmt(amount);
}

uint32_t ScpcTxCtrl::GetAlcdac() {
    EventArgs::Word reply;
    Send(E_Event_GetAlcdac, DEV_TX_POWER, &reply);
    return reply.m_value;
}

void ScpcTxCtrl::OnGetUcpPhaseInc(double& out) { GetUcpPhaseIncFreq(out); }

// The register holds a signed 28-bit fraction of the DDS clock. 0x04000000 is 2^26, which gives a
// quarter of the clock; 0x08000000 has the sign bit set and gives minus half of it. The product is
// formed in double, since it would overflow 32 bits.
void ScpcTxCtrl::GetUcpPhaseIncFreq(double& out) {
    uint32_t raw = m_config ? m_config->GetUcpPhaseInc() : 0;
    int32_t value = SignExtendField(raw & 0x0FFFFFFFu, 28);
    EventArgs::Word clock;
    Send(E_Event_GetClockDDS, DEV_TX_DDS, &clock);
    out = std::ldexp(static_cast<double>(value) * clock.m_value, -28);
}

// Leaves the nominal frequency alone, so the next ApplyLfo starts from the nominal again and
// replaces this value.
void ScpcTxCtrl::SetTxFrequency(uint32_t hz) {
    m_tx_frequency = hz;
    Reconfigure();
}

// Remembers whether the transmitter was on, switches it off during programming and back on only in
// that case. The mode change is signalled last, whether it was on or not.
void ScpcTxCtrl::Reconfigure() {
    bool was_on = m_config && m_config->IsTxEnabled();
    if (was_on) TxOff(true, true);
    ReConfigureModem();
    if (was_on) TxOn(true);
    ModeChange();
}

// A band forced from outside holds for one call: the flag is cleared here, and the next call
// chooses by the cutoff frequency again.
void ScpcTxCtrl::ApplyBand() {
    if (!m_band_select_override)
        m_wideband = m_tx_frequency >= m_band_cutoff_hz ? 1 : 0;
    else
        m_band_select_override = false;
    EventArgs::PaddedByte filter;
    Send(E_Event_GetInstance_GetTxBndPasFltr, DEV_COMMON_EXT, &filter);
    // Applies to a forced band as well as to a computed one. Without the filter, a carrier at 1450
    // MHz with a limit of 1400 MHz falls back to band 0; at or below the limit the wide band
    // stays.
    if (m_wideband == 1 && filter.m_value == 0 && m_max_low_bp_freq < m_tx_frequency) {
        m_wideband = 0;
        TraceLevelPrintf(0, "Wideband Transmit not supported on this board!!!\n");
    }
    EventArgs::PaddedByte band{m_wideband};
    Send(E_Event_SetCmnCtrlTxBandSel, DEV_TX_EXPBRD, &band);
}

// Relies on m_wideband and m_tx_frequency, so the band has to be chosen first. Other devices
// compute the corrections and return them in the argument structures, which are then passed on to
// the hardware.
void ScpcTxCtrl::ApplyCalibration() {
    EventArgs::CarrierSuppression suppression;
    suppression.m_band = m_wideband;
    suppression.m_frequency_hz = m_tx_frequency;
    Send(E_Event_CptCarrierSupp, DEV_COMMON_EXT, &suppression);
    EventArgs::Word offset{suppression.m_i_offset};
    Send(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, &offset);
    // The same word is reused for the second offset, so the first must have been sent before this
    // line.
    offset.m_value = suppression.m_q_offset;
    Send(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, &offset);
    SetPower(m_tx_power_dbm, true);
    EventArgs::PhaseGainImbalance imbalance;
    imbalance.m_frequency_hz = m_tx_frequency;
    Send(E_Event_CmpPhaseGainImb, DEV_COMMON_EXT, &imbalance);
    if (m_config)
        m_config->SetPredistortion(static_cast<uint16_t>(imbalance.m_first),
                                   static_cast<uint16_t>(imbalance.m_second));
}

// Always starts from the nominal frequency, so repeated calls don't add up offsets. With an
// inverted spectrum the sign turns: nominal 1450000000 and offset 2000 give 1449998000. With apply
// false only the stored values change.
void ScpcTxCtrl::ApplyLfo(bool apply) {
    EventArgs::LocalOffset offset;
    offset.m_nominal = m_nominal_freq_hz;
    Send(E_Event_ScpcCalculteLocalOff, DEV_TX_LFO, &offset);
    m_lfo_offset_hz = offset.m_offset;
    int64_t offset_hz = m_spec_inv ? -int64_t{m_lfo_offset_hz} : int64_t{m_lfo_offset_hz};
    // The offset is a few kHz; the sum stays a 32-bit frequency.
    m_tx_frequency = static_cast<uint32_t>(int64_t{m_nominal_freq_hz} + offset_hz);
    if (apply) SetTxFrequency(m_tx_frequency);
}

// Returns false, with nothing changed, for a null record, for an update without force during the
// console test mode, and for a carrier out of range.
bool ScpcTxCtrl::UpdateFrameInfo(const EventArgs::ScpcCarrierInfo* info, bool force) {
    if (!info) return false;
    if (m_cli && !force) return false;

    // Refused before anything changes: such a carrier would be programmed at a
    // wrapped frequency or rate, or leave the modulator dividing by zero.
    double nominal = std::fabs(info->m_frequency_hz - m_up_translation_hz);
    // Computed in 64 bits so that an overflow can be seen: factor 8 at 600000000 sym/s makes
    // 4800000000, above the 32-bit limit. A factor of 0 counts as 1.
    uint64_t chip_rate =
        uint64_t{info->m_spreading_factor ? info->m_spreading_factor : 1u} * info->m_symbol_rate;
    const char* refusal = nullptr;
    // The negated comparison also refuses NaN, which would pass a plain "greater than" test.
    if (!(nominal <= 4294967295.0))
        refusal = "frequency out of range";
    else if (info->m_symbol_rate == 0)
        refusal = "symbol rate 0";
    else if (chip_rate > 0xFFFFFFFFu)
        refusal = "chip rate out of range";
    else if (info->m_blocks_per_frame < 1 || info->m_blocks_per_frame > kMaxBlocksPerFrame)
        refusal = "blocks per frame outside 1-4095";
    if (refusal) {
        TraceLevelPrintf(0, "UpdateFrameInfo: carrier information refused: %s\n", refusal);
        return false;
    }

    // From here on the update can't fail, so new checks belong above this line.
    m_channel_valid = 1;
    m_fec_code = info->m_fec_type;
    m_inroute_id = info->m_inroute_id;
    m_symbol_rate = info->m_symbol_rate;
    // A factor of 0 means no spreading and is stored as 1, whereas a given factor of 1 does switch
    // the spreading flag on.
    if (info->m_spreading_factor != 0) {
        m_spreading_factor = info->m_spreading_factor;
        m_ss_enabled = true;
    } else {
        m_spreading_factor = 1;
        m_ss_enabled = false;
    }
    m_chip_rate = static_cast<uint32_t>(chip_rate);
    m_modulation = info->m_modulation;
    m_blocks_per_frame = info->m_blocks_per_frame;
    m_nominal_freq_hz = static_cast<uint32_t>(nominal);
    // The limit is sent to the offset device before ApplyLfo asks it for the offset.
    LoadLfoLimit();
    // Passes false because Reconfigure below programs the result; true would program the modem
    // twice.
    ApplyLfo(false);
    TraceLevelPrintf(0,
                     "UpdateFrameInfo: freq %ld lfo %d frame_len %d symrate %d sf %d mod %d fec %d "
                     "chiprate %d num_tpc_block %d\n",
                     static_cast<long>(m_tx_frequency), static_cast<int>(m_lfo_offset_hz),
                     static_cast<int>(m_frame_length), static_cast<int>(m_symbol_rate),
                     static_cast<int>(m_spreading_factor), static_cast<int>(m_modulation),
                     static_cast<int>(m_fec_code), static_cast<int>(m_chip_rate),
                     static_cast<int>(m_blocks_per_frame));
    Reconfigure();
    MdmCtrl* modem = Modem();
    // Reported last, when the modem already runs at the new rate, and as a bit rate, not as the
    // symbol rate stored here.
    if (modem && modem->HasTxRateCallback())
        modem->OnTxRate(static_cast<int32_t>(BitRateFromSymbolRate(m_symbol_rate)));
    return true;
}

void ScpcTxCtrl::LoadLfoLimit() {
    Group* group = UseGroup(m_options, "LOCAL_FREQ_CTRL");
    // The present limit serves as its own default, so a missing option keeps it.
    GroupGetLong(group, "lfo_correction_limit", m_lfo_correction_limit, m_lfo_correction_limit);
    EventArgs::SignedWord limit{m_lfo_correction_limit};
    Send(E_Event_ScpcSetLFOlimit, DEV_TX_LFO, &limit);
}

void ScpcTxCtrl::ClearBackplaneSof() {
    ProcEntry(kSofInEnable).SetAbsolute(0);
    ProcEntry(kSof1OutEnable).SetAbsolute(0);
}

// Reloads the count that OnSetmute sets to 0.
void ScpcTxCtrl::FeedWatchdog() {
    if (m_config) m_config->SetWatchdogCount(kWatchdogCount);
}

void ScpcTxCtrl::ModeChange() {
    if (m_config) m_config->SetModeChange();
}

// Asking for the mode that already runs is allowed, which lets a pattern be restarted. The name is
// written only on refusal: with PN running, a request for CW gives false and "PN". Running values
// not listed count as no test.
bool ScpcTxCtrl::TestGateAllows(int32_t requested, int32_t running, const char*& name) {
    if (requested == running) return true;
    switch (running) {
        case kTestPn:
            name = "PN";
            return false;
        case kTestCw:
            name = "CW";
            return false;
        case kTestSsbLow:
            name = "SSB Low";
            return false;
        case kTestSsbHigh:
            name = "SSB Hi";
            return false;
        default:
            return true;
    }
}

// Null without an owner, and possibly with one, so callers check the result.
MdmCtrl* ScpcTxCtrl::Modem() const { return m_owner ? m_owner->Owner() : nullptr; }

bool ScpcTxCtrl::ModemTransmits() const {
    MdmCtrl* modem = Modem();
    return modem && modem->IsTxRole();
}

bool ScpcTxCtrl::IsAlcSupported() const {
    MdmCtrl* modem = Modem();
    return modem && modem->IsAlcSupported();
}

void ScpcTxCtrl::OnSetCw(void*) { CwOn(); }
void ScpcTxCtrl::OnUnsetCw(void*) { CwOff(); }
void ScpcTxCtrl::OnSetBer(void*) { PnOn(); }
void ScpcTxCtrl::OnUnsetBer(void*) { PnOff(); }
void ScpcTxCtrl::OnUnsetSsb(void*) { SsbOff(); }

void ScpcTxCtrl::OnRefLo(void* argument) {
    if (argument) As<EventArgs::SignedWord>(argument)->m_value = m_lfo_offset_hz;
}

void ScpcTxCtrl::OnGetPwrLvl(void* argument) {
    // Reported in tenths: -35.0 dBm becomes -350.
    if (argument) As<EventArgs::Power>(argument)->m_value = m_tx_power_dbm * 10.0;
}

void ScpcTxCtrl::OnSetPwrLvl(void* argument) {
    if (!argument) return;
    auto* level = As<EventArgs::SetPwrLvl>(argument);
    SetPower(level->m_power, level->m_apply != 0);
}

// Acts only when nothing was muted before, and leaves the transmitter alone during the console
// test mode. The watchdog count is cleared together with the enable bit.
void ScpcTxCtrl::OnSetmute(void* argument) {
    if (!argument || m_cli || As<EventArgs::ScpcSetmute>(argument)->m_previous_mask != 0) return;
    if (!m_config) return;
    m_config->SetTxEnable(0);
    m_config->SetWatchdogCount(0);
}

void ScpcTxCtrl::OnSetunmute(void*) {
    if (!m_config) return;
    // Loaded before the transmitter is enabled, so that it doesn't start with the 0 left by
    // OnSetmute.
    m_config->SetWatchdogCount(kWatchdogCount);
    m_config->SetTxEnable(1);
}

void ScpcTxCtrl::OnApplyFreqTx(void* argument) {
    // A nonzero byte programs the corrected frequency at once; 0 only stores it.
    if (argument) ApplyLfo(As<EventArgs::Byte>(argument)->m_value != 0);
}

void ScpcTxCtrl::OnUpdateFrameInfo(void* argument) {
    if (!argument) return;
    auto* request = As<EventArgs::ScpcUpdtFrmeInfo>(argument);
    // The result is dropped, so the sender of the event learns of a refusal only through the
    // trace.
    UpdateFrameInfo(request->m_info, request->m_force != 0);
}

void ScpcTxCtrl::OnIsSpecInv(void* argument) {
    if (argument) As<EventArgs::Byte>(argument)->m_value = m_spec_inv ? 1 : 0;
}

void ScpcTxCtrl::OnLoopbackSymOffset(void* argument) {
    if (argument) GetLoopbackSymOffset(As<EventArgs::Word>(argument)->m_value);
}

void ScpcTxCtrl::OnGetFreqOcsEvent(void* argument) {
    if (argument) OnGetFreqOCS(As<EventArgs::Byte>(argument)->m_value);
}

void ScpcTxCtrl::OnGetPwrOcsEvent(void* argument) {
    if (argument) OnGetPwrOCS(As<EventArgs::Byte>(argument)->m_value);
}

void ScpcTxCtrl::OnSetPowerCorrection(void* argument) {
    // Works on the sender's own record, not on a copy.
    if (argument) SetPowerCorrection(*As<EventArgs::ScpcPowerCorrection>(argument));
}

void ScpcTxCtrl::OnSetFrequencyCorrection(void* argument) {
    if (argument) SetFrequencyCorrection(*As<EventArgs::ScpcFreqCorrection>(argument));
}

void ScpcTxCtrl::OnGetLfo(void* argument) {
    if (argument) As<EventArgs::SignedWord>(argument)->m_value = m_lfo_correction_limit;
}

void ScpcTxCtrl::OnSetMaxPowerEvent(void* argument) {
    if (argument) SetMaxPower(As<EventArgs::Double>(argument)->m_value);
}

void ScpcTxCtrl::OnSetFreqStepAmount(void* argument) {
    if (argument) SetFreqStepAmount(As<EventArgs::PaddedShort>(argument)->m_value);
}

void ScpcTxCtrl::OnSetTxFreq(void* argument) {
    if (argument) SetTxFrequency(As<EventArgs::Word>(argument)->m_value);
}

void ScpcTxCtrl::OnGetTxFreqEvent(void* argument) {
    if (argument) As<EventArgs::Word>(argument)->m_value = m_tx_frequency;
}

void ScpcTxCtrl::OnGetUcpPhaseIncEvent(void* argument) {
    if (argument) OnGetUcpPhaseInc(As<EventArgs::Double>(argument)->m_value);
}

// Stores the rate and keeps the chip rate in step with it, but programs nothing; the hardware is
// not touched until a later configuration.
void ScpcTxCtrl::OnSetSymbolRate(void* argument) {
    if (!argument) return;
    m_symbol_rate = As<EventArgs::Word>(argument)->m_value;
    m_chip_rate = m_spreading_factor * m_symbol_rate;
}

void ScpcTxCtrl::OnTxOnEvent(void*) { TxOn(false); }
void ScpcTxCtrl::OnTxOffEvent(void*) { TxOff(true, true); }

}  // namespace Morvane
