/*
 * Turns reload options, console commands and changes of frequency, rate or test mode into writes
 * through m_config and events to the transmit devices. ApplyTxSettings programs the whole carrier
 * from member fields, so callers store a new value before they call it. The CW and PN switches
 * disable the burst first, change the band select and forced enable, and enable the burst again
 * last. m_config may be null: its writes are then skipped, while the events still go out.
 */
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>

#include "board/board_ctrl.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "tx/ctrl/tx_config.h"
#include "tx/tdma/tdma_families.h"

namespace Morvane {

namespace {

constexpr uint16_t kSpiClockDivider = 4;
constexpr uint32_t kFrameDuration = 3375000;  // 27 MHz ticks: 125 ms
constexpr uint32_t kCwModulation = 11;
constexpr uint32_t kSynthSettleUs = 250;
constexpr uint32_t kPredistortorB = 16384;

// The events whose sender the family is, in the order it subscribes them.
const uint32_t kFamilyEvents[] = {
    E_Event_ADRF_ProgramAttenuator, E_Event_ADRF_ProgramSynthesizer,
    E_Event_ADRF_SetTxRefClk,       E_Event_CptCarrierSupp,
    E_Event_GetNCRLockStatus,       E_Event_GetTxBndPassCutoffDefFreq,
    E_Event_isFiftyMhzCapable,      E_Event_isTenMhzCapable,
    E_Event_LFC_SetTxRefClock,      E_Event_Odu_SetTxRefClock,
    E_Event_ProgramFixedDDS,        E_Event_SetIDcOffset,
    E_Event_SetInitPhaseInc,        E_Event_SetQDcOffset,
};

// Null options give a null group, which ReloadFamily passes on to the GroupGet helpers.
Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

// The cutoff in MHz as Hz; false for a text that is not a plain decimal
// number or a value past what the 32-bit frequency holds.
bool CutoffFromText(const char* text, uint32_t& hz) {
    if (!text || !*text) return false;
    // strtoull would accept leading blanks and signs, and would wrap "-1" to a huge value, so
    // anything but digits is refused first. "1200.5" fails here too.
    for (const char* c = text; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    unsigned long long mhz = std::strtoull(text, nullptr, 10);
    // The limit is 4294: 4294 MHz is 4294000000 Hz and fits, while 4295 would overflow. hz is left
    // untouched on every refusal.
    if (errno != 0 || mhz > UINT32_MAX / 1000000u) return false;
    hz = static_cast<uint32_t>(mhz * 1000000u);
    return true;
}

// The console knows only a plain function and a context pointer; this casts the context back to
// the controller given at registration, which must still exist when the command runs.
int RefClkTrampoline(void* context, Writable* out, int argc, const char* const argv[]) {
    if (argc < 0 || !out) return 0;
    if (!context) {
        out->Printf("Invalid Tx object\n");
        return 0;
    }
    static_cast<VornaTdmaTxCtrl*>(context)->OnRefClkCommand(*out, argc, argv);
    return 0;
}

}  // namespace

// Undoes SubscribeFamilyEvents with the same codes and id. m_owner is used here, so the board must
// outlive the controller.
VornaTdmaTxCtrl::~VornaTdmaTxCtrl() {
    if (m_owner && m_subscribed)
        for (uint32_t code : kFamilyEvents) m_owner->UnsubscribeEvent(code, m_id);
}

bool VornaTdmaTxCtrl::RegisterCommands() {
    // The base result alone is returned; how the family's own registration went is kept in
    // m_family_commands.
    bool done = TdmaTxCtrl::RegisterCommands();
    RegisterFamilyCommands();
    return done;
}

void VornaTdmaTxCtrl::RegisterFamilyCommands() {
    // Registered once, whoever asks first.
    if (m_family_commands) return;
    // Storing the result means a registration that failed is tried again on the next call.
    m_family_commands =
        ConsoleRegisterCommand(4, &RefClkTrampoline, this, "tx/refclk", "Tx Ref Clock", true);
}

void VornaTdmaTxCtrl::OnRefClkCommand(Writable& out, int argc, const char* const[]) {
    // argc counts the command name, so 1 means no argument was typed.
    if (argc > 1) {
        out.Printf("Usage: tx refclk \n\r");
        return;
    }
    out.Printf("Tx Ref Clock    = %d Mhz\n", static_cast<int>(GetRefClock() / 1000000u));
}

bool VornaTdmaTxCtrl::SubscribeFamilyEvents() {
    // m_subscribed keeps a second call from subscribing the same events twice, and also tells the
    // destructor whether there is anything to undo.
    if (!m_owner || m_subscribed) return true;
    for (uint32_t code : kFamilyEvents) m_owner->SubscribeEvent(code, m_id);
    m_subscribed = true;
    return true;
}

bool VornaTdmaTxCtrl::IsNcrLocked() {
    EventArgs::PaddedByte lock;
    // If nobody handles the query, the clock counts as not locked.
    if (!Send(E_Event_GetNCRLockStatus, DEV_RX1_RXCTRL, &lock)) return false;
    return lock.m_value != 0;
}

// Without a config the reply is set to 0.0, whereas ReportTxHalfDbAtten leaves its reply as it
// was.
void VornaTdmaTxCtrl::ReportRefClock(void* reply) {
    if (reply)
        static_cast<EventArgs::Double*>(reply)->m_value =
            m_config ? m_config->GetRefClockFrequency() : 0.0;
}

// The argument arrives untyped and must point to an EventArgs::Byte. A null argument or missing
// config makes this a no-op.
void VornaTdmaTxCtrl::SetTxKeyLineStatus(void* argument) {
    if (argument && m_config)
        m_config->SetKeyLine(static_cast<EventArgs::Byte*>(argument)->m_value);
}

void VornaTdmaTxCtrl::SetTxHalfDbAtten(void* argument) {
    if (argument && m_config)
        m_config->SetHalfDbAtten(static_cast<EventArgs::Byte*>(argument)->m_value != 0);
}

void VornaTdmaTxCtrl::ReportTxHalfDbAtten(void* reply) {
    if (reply && m_config)
        static_cast<EventArgs::Byte*>(reply)->m_value = m_config->IsHalfDbAtten() ? 1 : 0;
}

// Asks the board whether it can run on the reference. If not, force swaps in the other clock and
// the call still returns true: 10 MHz on a board without it becomes 50 MHz. Without force the
// reference stays and the result is false.
bool VornaTdmaTxCtrl::CheckRefClock(uint32_t& reference, bool force) {
    EventArgs::Byte capable;
    if (reference == kRef10MHz) {
        Send(E_Event_isTenMhzCapable, DEV_COMMON_EXT, &capable);
        if (capable.m_value) return true;
        TraceLevelPrintf(0, "Error 10M clock is not supported, forcing to 50M\n");
        if (force) reference = kRef50MHz;
    } else {
        Send(E_Event_isFiftyMhzCapable, DEV_COMMON_EXT, &capable);
        if (capable.m_value) return true;
        TraceLevelPrintf(0, "Error 50M clock is not supported, forcing to 10M\n");
        if (force) reference = kRef10MHz;
    }
    return force;
}

// The burst is off and the band select cleared while the synthesizer is initialised; only then is
// a band selected and the burst enabled again.
void VornaTdmaTxCtrl::ResetAdrf() {
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetBandSelect(0, 0, 0);
    }
    Send(E_Event_ADRF_Init, DEV_TX_ADRF6755, nullptr);
    if (m_config) {
        m_config->SetBandSelect(1, 0, 0);
        m_config->EnableBurst();
    }
}

void VornaTdmaTxCtrl::SetTxRefClock(uint32_t hz) {
    // A reload with an unchanged reference ends here and so does not reset the synthesizer.
    if (hz == m_ref_clock) return;
    m_ref_clock = hz;
    if (m_config) {
        if (hz == kRef10MHz) {
            m_config->SelectRef10MHz();
        } else {
            m_config->SelectRef50MHz();
        }
    }
    // Each device gets its own Word, so a handler that writes to its argument cannot alter what
    // the next device reads.
    EventArgs::Word adrf{hz};
    Send(E_Event_ADRF_SetTxRefClk, DEV_TX_ADRF6755, &adrf);
    EventArgs::Word odu{hz};
    Send(E_Event_Odu_SetTxRefClock, DEV_TX_ODU, &odu);
    EventArgs::Word lfc{hz};
    Send(E_Event_LFC_SetTxRefClock, DEV_TX_LFC, &lfc);
    ResetAdrf();
    // ResetAdrf has just initialised the synthesizer, so the carrier frequency is sent to it
    // again.
    EventArgs::Word frequency{m_tx_frequency};
    Send(E_Event_ADRF_ProgramSynthesizer, DEV_TX_ADRF6755, &frequency);
}

void VornaTdmaTxCtrl::ReloadFamily(Options* options) {
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    GroupGetUShort(modem, "spi_clock_divider", m_spi_clk_divider, kSpiClockDivider);

    uint32_t reference_mhz = 10;
    GroupGetUInt(FindGroup(options, "ODU"), "odu_tx_clk_ref", reference_mhz, 10u);
    uint32_t reference = reference_mhz * 1000000u;
    // Must come before SetTxRefClock, because it may replace the reference with the one the board
    // supports.
    CheckRefClock(reference, true);
    SetTxRefClock(reference);

    // The board's frame, whatever the time plan said.
    m_frame_duration = kFrameDuration;

    // The board's default is fetched first and used when the option is absent or CutoffFromText
    // refuses it. "1200" gives 1200000000 Hz.
    EventArgs::Word board_default{0};
    Send(E_Event_GetTxBndPassCutoffDefFreq, DEV_COMMON_EXT, &board_default);
    if (!CutoffFromText(GroupGetValue(modem, "tx_band_select_cutoff"), m_band_select_cutoff))
        m_band_select_cutoff = board_default.m_value;
}

void VornaTdmaTxCtrl::ApplyTxSettings() {
    if (m_config) m_config->SetCtrlMute(1);
    // With the median at 0, the SetMedianFreq call below sees any carrier above kMedianStep as a
    // move and sends the DC corrections afresh.
    m_median_freq = 0;

    EventArgs::Word dds{m_chip_rate};
    Send(E_Event_ProgramFixedDDS, DEV_TX_DDS, &dds);
    EventArgs::Word rate{m_chip_rate};
    Send(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, &rate);

    m_nominal_fsd = 0;
    if (m_config) m_config->SetScramEnable(m_scrambling ? 1 : 0);
    TdmaFecInfo fec = GetTdmaFecInfo(m_fec_code);
    m_code_rate = fec.m_code_rate;
    m_fec_block_length = fec.m_block_length;

    SetMedianFreq(m_tx_frequency);
    if (m_config) m_config->SetSpecInv(m_spec_inv ? 1 : 0);
    SetPower(m_power, true);

    if (m_config) {
        m_config->SetKeepAlive2();
        m_config->SetSpiClkDivider(m_spi_clk_divider);
        // The burst stays off while the synthesizer retunes and for the 250 us settling wait, so
        // that nothing is sent on a frequency still moving.
        m_config->DisableBurst();
        m_config->SetBandSelect(0, 0, 0);
    }
    EventArgs::Word frequency{m_tx_frequency};
    Send(E_Event_ADRF_ProgramSynthesizer, DEV_TX_ADRF6755, &frequency);
    BoardWaitUs(kSynthSettleUs);

    if (m_config) {
        // Only CLI mode selects a band here; otherwise the select stays at the zeros written
        // above.
        if (m_cli) m_config->SetBandSelect(HighBand() ? 1 : 0, HighBand() ? 0 : 1, 1);
        m_config->EnableBurst();
        m_config->SetPredistortor(0, kPredistortorB);
    }
}

// Reprogramming goes through ApplyTxSettings, so a new frequency also mutes the controller and
// sets the nominal FSD back to 0.
void VornaTdmaTxCtrl::SetTxFrequency(uint32_t hz) {
    m_tx_frequency = hz;
    ApplyTxSettings();
}

void VornaTdmaTxCtrl::SetMedianFreq(uint32_t hz) {
    // Widened to 64 bits because the difference can be negative: 1300000000 against 1300500000
    // gives -500000, which would wrap in 32-bit unsigned arithmetic. Moves of up to kMedianStep
    // keep the present corrections.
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
    if (m_config) m_config->SetPredistortor(0, kPredistortorB);
}

void VornaTdmaTxCtrl::SetSymbolRate(uint32_t symbol_rate) {
    // The base call comes first because the phase increment below is sent from m_chip_rate as it
    // stands afterwards.
    TdmaTxCtrl::SetSymbolRate(symbol_rate);
    TraceLevelPrintf(5, "VornaTdmaTxCtrl SetSymbolRate symbol_rate =%lu m_chip_rate=%lu\n",
                     static_cast<unsigned long>(m_symbol_rate),
                     static_cast<unsigned long>(m_chip_rate));
    EventArgs::Word rate{m_chip_rate};
    Send(E_Event_SetInitPhaseInc, DEV_TX_IQPHASE, &rate);
    // A running SSB tone is started again for the new rate on the sideband last chosen.
    if (m_ssb) SetSsbPattern(m_low_sideband);
}

void VornaTdmaTxCtrl::ProgramPower(double dbm, uint32_t hz, uint32_t modulation) {
    EventArgs::PowerRecord record;
    record.m_power_dbm = dbm;
    record.m_frequency_hz = hz;
    record.m_modulation = modulation;
    Send(E_Event_ProgramPower, DEV_TX_POWER, &record);
}

// Overwrites the corrections sent by SetMedianFreq; the offsets stay at zero until new ones are
// sent.
void VornaTdmaTxCtrl::ClearDcOffsets() {
    EventArgs::Word i{0};
    Send(E_Event_SetIDcOffset, DEV_TX_IQOFFSET, &i);
    EventArgs::Word q{0};
    Send(E_Event_SetQDcOffset, DEV_TX_IQOFFSET, &q);
}

void VornaTdmaTxCtrl::SetCw() {
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetPredistortor(0, kPredistortorB);
    }
    ClearDcOffsets();
    SetPatterns(1, 1);
    // Saved before 11 overwrites it, since UnsetCw restores the modulation from here.
    m_saved_modulation = m_modulation;
    m_modulation = kCwModulation;
    if (m_config) {
        m_config->SetBandSelect(HighBand() ? 1 : 0, HighBand() ? 0 : 1, 1);
        m_config->SetForceTxEnable(1);
        m_config->EnableBurst();
    }
    m_cw = true;
    // Comes last so that the power is set with the CW modulation and flag already in place.
    SetPower(m_power, true);
}

// Mirrors SetCw and relies on the modulation saved there, so it belongs after a SetCw. The third
// band select argument and the forced enable go back to 0.
void VornaTdmaTxCtrl::UnsetCw() {
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetPredistortor(0, kPredistortorB);
    }
    ClearDcOffsets();
    SetPatterns(0, 0);
    m_modulation = m_saved_modulation;
    if (m_config) {
        m_config->SetBandSelect(HighBand() ? 1 : 0, HighBand() ? 0 : 1, 0);
        m_config->SetForceTxEnable(0);
        m_config->EnableBurst();
    }
    m_cw = false;
    SetPower(m_power, true);
}

// Unlike SetCw, this lifts the controller mute, inserts uncoded data and leaves m_modulation
// alone, so the modulation can still be chosen while PN runs.
void VornaTdmaTxCtrl::EnablePnMode() {
    if (m_config) {
        m_config->DisableBurst();
        m_config->SetCtrlMute(0);
        m_config->SetInsertUncoded(1);
        m_config->SetBandSelect(HighBand() ? 1 : 0, HighBand() ? 0 : 1, 1);
        m_config->SetForceTxEnable(1);
        m_config->EnableBurst();
    }
    m_pn = true;
}

void VornaTdmaTxCtrl::DisablePnMode() {
    if (m_config) {
        m_config->DisableBurst();
        // Returns to the muted state that ApplyTxSettings also sets.
        m_config->SetCtrlMute(1);
        m_config->SetInsertUncoded(0);
        m_config->SetBandSelect(HighBand() ? 1 : 0, HighBand() ? 0 : 1, 0);
        m_config->SetForceTxEnable(0);
        m_config->EnableBurst();
    }
    m_pn = false;
}

void VornaTdmaTxCtrl::SetSsbPattern(bool low_sideband) {
    // Remembered so that SetSymbolRate can restart the tone on the same side.
    m_low_sideband = low_sideband;
    StartSsbTone(E_Event_ProgramSSBIQ, low_sideband);
}

void VornaTdmaTxCtrl::UnsetSsbPattern() {
    // Once this is false, SetSymbolRate no longer restarts the tone.
    m_ssb = false;
    ClearTestTone();
}

void VornaTdmaTxCtrl::AdjustFsd(int32_t offset) {
    // The bound is the inroute's frame duration, not the fixed m_frame_duration that ReloadFamily
    // sets.
    AdjustFsdWithin(offset, m_inroute_frame_duration);
}

}  // namespace Morvane
