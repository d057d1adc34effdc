/*
 * Drives one outdoor-unit path by turning options and events into calls on a register table,
 * m_config. OduDevice builds a control object with its matching table in Create, which has to
 * succeed before Configure, because Configure reloads the options and ends in On, where the
 * hardware is switched. Events arrive through HandleEvent, which looks the code up in a map and
 * calls a handler; the handler passes the request on to virtual setters and getters that the board
 * families override. The control object borrows the table from the device, and the methods here
 * test it for null before use.
 */
#include "board/odu_ctrl.h"

#include <cstring>
#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"

namespace Morvane {

namespace {

// The outdoor unit's flags and replies travel in a whole word, as the facade
// sends them; a reply writes the whole word.
uint32_t WordOf(void* argument) { return static_cast<EventArgs::Word*>(argument)->m_value; }
// Only the low byte counts, so a word of 0x100 reads as 0, which the flag handlers take as off.
// The argument is dereferenced unchecked; handlers test it for null first.
uint8_t ByteOf(void* argument) { return static_cast<uint8_t>(WordOf(argument) & 0xFFu); }
// Unlike WordOf and ByteOf this accepts null, so the get handlers can pass their argument on
// untested.
void Reply(void* argument, uint32_t value) {
    if (argument) static_cast<EventArgs::Word*>(argument)->m_value = value;
}

constexpr uint32_t kOnOffWaitMs = 500;
constexpr uint32_t kRefPulseMs = 1000;
constexpr uint32_t kPngPollMs = 10;
// Counts reads, including the one made before the loop in YltraOduCtrl::SetRxDC. A PNG that stays
// set costs 49 waits of 10 ms, 490 ms, and the settling wait that follows makes it 500 ms.
constexpr int kPngReads = 49;
constexpr uint32_t kVornaBlinkMs = 100;

// The A8287 output voltage of each vsel step.
constexpr float kA8287Volts[16] = {12.709f, 13.042f, 13.375f, 13.709f, 14.042f, 14.375f,
                                   14.709f, 15.042f, 18.042f, 18.375f, 18.709f, 19.042f,
                                   19.375f, 19.709f, 20.042f, 20.375f};

// v + 0.1 truncated, as the supply drivers choose their voltage; anything
// outside 0..255 is no supported voltage.
uint32_t WholeVolts(float volts) {
    // 12.95 becomes 13.05 and gives 13, while 13.5 becomes 13.6 and also gives 13, so this
    // tolerates small float errors but does not round to nearest.
    const double n = static_cast<double>(volts) + 0.1;
    // A NaN fails both comparisons and gives 0. The range test has to come before the cast, since
    // converting a NaN or a far too large value to an integer is undefined.
    return n >= 0 && n < 256 ? static_cast<uint32_t>(n) : 0;
}

// Tone state is told by comparing the whole of SR2 with this value, so SetToneEnabled and
// GetToneEnabled must keep using the same constants.
constexpr uint16_t kSr2ToneOn = 0x30;
constexpr uint16_t kSr2ToneOff = 0x28;
constexpr uint16_t kSr4Off = 0x60;

}  // namespace

// ---- OduCtrl

OduCtrl::OduCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}

// Withdraws what was registered under this object's pointer and id, so that neither the console
// nor the owner can call into a destroyed object.
OduCtrl::~OduCtrl() {
    if (m_commands_registered) ConsoleRemoveCommands(this);
    if (m_owner) {
        for (uint32_t code : {E_Event_IsTxIFLDCSupport, E_Event_isTenMhzCapable,
                              E_Event_is27MhzCapable, E_Event_IsRxIflOscMuxPresent})
            m_owner->UnsubscribeEvent(code, m_id);
        // These codes must match the entries flagged true in RegisterEvents. A new registered
        // event has to be added in both places, or its registration outlives the object.
        for (uint32_t code :
             {E_Event_Odu_SetTx10mhz, E_Event_Odu_SetTxDc, E_Event_Odu_GetTxDc,
              E_Event_Odu_GetRxDcVlt, E_Event_Odu_GetRxDc, E_Event_Odu_SetRxDc,
              E_Event_Odu_GetRx10Mhz, E_Event_Odu_SetRx10Mhz, E_Event_Odu_GetTxExtDisStatus,
              E_Event_Odu_SetTxExtDisStatus, E_Event_Odu_GetTx10Mhz, E_Event_Odu_SetTxref,
              E_Event_Odu_SetSpaSw, E_Event_Odu_GetTxRefClock, E_Event_Odu_SetTxRefClock,
              E_Event_Odu_SetTx27Mhz})
            m_owner->UnregisterEvent(code, m_id);
    }
    m_events.clear();
}

// Fills the dispatch map that HandleEvent uses. Until it has run, HandleEvent reports each event
// as unhandled.
bool OduCtrl::RegisterEvents() {
    struct Entry {
        uint32_t code;
        Handler handler;
        // True when the code is also registered with the owner. An entry with false is put in the
        // map only, so it works just when the event is handed to HandleEvent directly.
        bool registry;
    };
    const Entry entries[] = {
        {E_Event_Odu_SetTx10mhz, &OduCtrl::OnSetTx10mhz, true},
        {E_Event_Odu_SetTxDc, &OduCtrl::OnSetTxDc, true},
        {E_Event_Odu_GetTxDc, &OduCtrl::OnGetTxDc, true},
        {E_Event_Odu_GetRxDcVlt, &OduCtrl::OnGetRxDcVlt, true},
        {E_Event_Odu_GetRxDc, &OduCtrl::OnGetRxDcEvent, true},
        {E_Event_Odu_SetRxDc, &OduCtrl::OnSetRxDc, true},
        {E_Event_Odu_GetRx10Mhz, &OduCtrl::OnGetRx10Mhz, true},
        {E_Event_Odu_SetRx10Mhz, &OduCtrl::OnSetRx10Mhz, true},
        {E_Event_Odu_GetTxExtDisStatus, &OduCtrl::OnGetTxExtDisStatus, true},
        {E_Event_Odu_SetTxExtDisStatus, &OduCtrl::OnSetTxExtDisStatus, true},
        {E_Event_Odu_GetTx10Mhz, &OduCtrl::OnGetTx10Mhz, true},
        {E_Event_Odu_SetTxref, &OduCtrl::OnSetTxref, true},
        {E_Event_Odu_SetSpaSw, &OduCtrl::OnSetSpaSw, true},
        {E_Event_Odu_Get48vBucStatus, &OduCtrl::OnGet48vBucStatus, false},
        {E_Event_Odu_SetDcVoltage, &OduCtrl::OnSetDcVoltage, false},
        {E_Event_Odu_GetToneEnabled, &OduCtrl::OnGetToneEnabledEvent, false},
        {E_Event_Odu_SetToneEnabled, &OduCtrl::OnSetToneEnabledEvent, false},
        {E_Event_Odu_GetTxRefClock, &OduCtrl::OnGetTxRefClock, true},
        {E_Event_Odu_SetTxRefClock, &OduCtrl::OnSetTxRefClock, true},
        {E_Event_Odu_SetTx27Mhz, &OduCtrl::OnSetTx27Mhz, true},
    };
    for (const Entry& entry : entries) {
        if (entry.registry && m_owner) m_owner->RegisterEvent(entry.code, m_id);
        // Assignment by key makes a repeated call harmless to the map: it overwrites the same
        // entries and adds no duplicates.
        m_events[static_cast<int32_t>(entry.code)] = entry.handler;
    }
    return true;
}

bool OduCtrl::SubscribeEvents() {
    if (m_owner) {
        for (uint32_t code : {E_Event_IsTxIFLDCSupport, E_Event_isTenMhzCapable,
                              E_Event_is27MhzCapable, E_Event_IsRxIflOscMuxPresent})
            m_owner->SubscribeEvent(code, m_id);
    }
    return true;
}

bool OduCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    // The capability codes from SubscribeEvents have no map entry, so they end here with false.
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    // True means that a handler exists, not that it acted: a request for the wrong side or with a
    // null argument also returns true.
    return true;
}

bool OduCtrl::Capable(uint32_t event) {
    EventArgs::Byte answer;
    // With no owner there is nobody to ask, so the capability counts as absent and the setters
    // that depend on it drop their request.
    if (!m_owner) return false;
    m_owner->SendEvent(event, m_id, DEV_COMMON_EXT, &answer);
    return answer.m_value != 0;
}

bool OduCtrl::Reload(Options* options) {
    // Must come first: it sets m_i_am_tx and m_i_am_rx, on which the traces and On below depend.
    // It also reads odu_rx_dc_power, because VornaOduCtrl takes that option from a different group
    // for its second receive path.
    Reload_inherit(options);
    Group* odu = options ? options->GetGroup("ODU", false) : nullptr;
    Group* file = options ? options->GetGroup("OPTIONS_FILE", false) : nullptr;
    GroupGetBool(odu, "odu_tx_dc_power", m_tx_dc_power, false);
    GroupGetBool(odu, "odu_tx_10_mhz", m_tx_10mhz, false);
    GroupGetUInt8(odu, "odu_tx_27_mhz", m_tx_27mhz_mode, 0);
    GroupGetBool(odu, "odu_rx_10_mhz", m_rx_10mhz, false);
    uint32_t mhz = 10;
    GroupGetUInt(odu, "odu_tx_clk_ref", mhz, 10);
    // The option is in MHz and the member in Hz: 10 becomes 10000000 and 50 becomes 50000000, the
    // two values VornaOduCtrl compares against.
    m_tx_ref_clock = mhz * 1000000u;
    GroupGetBool(file, "is_standby", m_standby, false);
    m_dvbs2_product = m_owner && m_owner->GetProductMode() == 2;
    const char* mux = GroupGetValue(odu, "force_mux_on");
    // Only the exact word "on" forces the mux; a missing option or other spelling leaves it to the
    // product mode.
    m_force_mux_on = mux && std::strcmp(mux, "on") == 0;

    const char* method = "Reload";
    TraceLevelPrintf(3, "OduCtrl::%s(%u) m_i_am_rx=%d m_i_am_tx=%d\n", method, m_id, m_i_am_rx,
                     m_i_am_tx);
    TraceLevelPrintf(3, "OduCtrl::%s(%u) is_standby=%d\n", method, m_id, m_standby);
    if (m_i_am_tx) {
        TraceLevelPrintf(3, "OduCtrl::%s(%u) odu_tx_dc_power=%d\n", method, m_id, m_tx_dc_power);
        TraceLevelPrintf(3, "OduCtrl::%s(%u) odu_tx_10_mhz=%d\n", method, m_id, m_tx_10mhz);
        TraceLevelPrintf(3, "OduCtrl::%s(%u) odu_tx_27_mhz=%d\n", method, m_id, m_tx_27mhz_mode);
    } else {
        TraceLevelPrintf(3, "OduCtrl::%s(%u) odu_rx_dc_power=%d\n", method, m_id, m_rx_dc_power);
        TraceLevelPrintf(3, "OduCtrl::%s(%u) odu_rx_10_mhz=%d\n", method, m_id, m_rx_10mhz);
        TraceLevelPrintf(3, "OduCtrl::%s(%u) force_mux_on=%d\n", method, m_id, m_force_mux_on);
    }
    // Each reload therefore switches the hardware again, and on the transmit side holds the caller
    // for at least the 500 ms wait.
    On();
    return true;
}

// Applies the stored settings. The side flags come from Reload_inherit, so before the first Reload
// neither is set and only the error trace results.
void OduCtrl::On() {
    if (m_i_am_tx) {
        SetTx27Mhz(m_tx_27mhz_mode);
        // In standby this also stores false in m_tx_dc_power where the board supports Tx DC.
        // Reload brings the configured value back by reading the option again.
        SetTxDC(m_standby ? false : m_tx_dc_power);
        // The supply gets its 500 ms before the reference is switched on; Off keeps the same
        // order, supply first and then reference.
        BoardWaitMs(kOnOffWaitMs);
        SetTx10MHz(m_tx_10mhz);
    } else if (m_i_am_rx) {
        // Does work only in VornaOduCtrl, where it powers either receive path and then sets the
        // tone. The SetRxDC call that follows acts there on the first path alone.
        ApplyRxPower(m_rx_dc_power);
        SetRxDC(m_standby ? false : m_rx_dc_power);
        SetRx10Mhz(m_rx_10mhz);
    } else {
        TraceLevelPrintf(0, "OduCtrl::%s(%u) NOT a TX or RX!!!\n", "On", m_id);
    }
}

void OduCtrl::Off() {
    if (m_i_am_tx) {
        SetTxDC(false);
        BoardWaitMs(kOnOffWaitMs);
        SetTx10MHz(false);
    } else if (m_i_am_rx) {
        SetRxDC(false);
        SetRx10Mhz(false);
    } else {
        TraceLevelPrintf(0, "OduCtrl::%s(%u) NOT a TX or RX!!!\n", "Off", m_id);
    }
}

void OduCtrl::SetTxDC(bool on) {
    TraceLevelPrintf(3, "OduCtrl::%s(%u) on=%d\n", "SetTxDC", m_id, on);
    // A refused request leaves m_tx_dc_power as it was, so the member does not claim a supply the
    // board cannot switch.
    if (!m_i_am_tx || !Capable(E_Event_IsTxIFLDCSupport)) return;
    m_tx_dc_power = on;
    if (m_config) m_config->SetTxIflPower(on);
}

bool OduCtrl::GetTxDC() {
    // The register is the authority: reading it refreshes the member, which is returned as it
    // stands when this is not the transmit side or no table is set.
    if (m_i_am_tx && m_config) m_tx_dc_power = m_config->GetTxIflPower();
    return m_tx_dc_power;
}

void OduCtrl::SetTx10MHz(bool on) {
    if (!m_i_am_tx) return;
    if (!Capable(E_Event_isTenMhzCapable)) {
        // Remembers the refused request for RefusedTenMhz; the reference member itself stays
        // unchanged. A request for off is refused without the error trace.
        m_refused_10mhz = on;
        if (on) TraceLevelPrintf(0, "Error: 10 Mhz Clock not supported on this board\n");
        return;
    }
    m_tx_10mhz = on;
    // In standby the request is recorded but the register is left alone.
    if (!m_standby && m_config) m_config->SetTx10M(on);
}

bool OduCtrl::GetTx10MHz() {
    if (m_i_am_tx && m_config) m_tx_10mhz = m_config->GetTx10M();
    return m_tx_10mhz;
}

void OduCtrl::GetTxRefClock(void* record) { Reply(record, m_tx_ref_clock); }

void OduCtrl::SetRx10Mhz(bool on) {
    if (!m_i_am_rx) return;
    if (!Capable(E_Event_isTenMhzCapable)) {
        m_refused_10mhz = on;
        if (on) TraceLevelPrintf(0, "Error: 10 Mhz Clock not supported on this board\n");
        return;
    }
    m_rx_10mhz = on;
    if (m_standby || !m_config) return;
    const bool present = Capable(E_Event_IsRxIflOscMuxPresent);
    // The mux needs the part to be present and also a reason to use it. With the part present,
    // product mode 2 turns it on even without force_mux_on; without the part both reasons are
    // ignored. It is set before the reference itself.
    m_config->SetRxOscMux(present && (m_force_mux_on || m_dvbs2_product));
    m_config->SetRx10M(on);
}

bool OduCtrl::GetRx10Mhz() {
    if (m_i_am_rx && m_config) m_rx_10mhz = m_config->GetRx10M();
    return m_rx_10mhz;
}

void OduCtrl::SetTx27Mhz(uint8_t mode) {
    // The mode is passed on without being stored, so a later On applies m_tx_27mhz_mode again
    // rather than a mode set by an event.
    if (!m_i_am_tx || !Capable(E_Event_is27MhzCapable) || m_standby) return;
    if (m_config) m_config->SetTxIflTone(mode);
}

// Drops both references for a second and brings back only the 10 MHz one; the 50 MHz one stays off
// afterwards.
void OduCtrl::PulseTxRef() {
    if (!m_i_am_tx || !m_config) return;
    m_config->SetTxRef10On(0);
    m_config->SetTxRef50On(0);
    BoardWaitMs(kRefPulseMs);
    m_config->SetTxRef10On(1);
}

bool OduCtrl::GetRxDC() {
    if (m_i_am_rx && m_config) m_rx_dc_power = m_config->GetRxIflPower();
    return m_rx_dc_power;
}

void OduCtrl::SetRxDC(bool on) {
    if (!m_i_am_rx) return;
    m_rx_dc_power = on;
    if (m_config) m_config->SetRxIflPower(on);
}

void OduCtrl::OnGetRxDc(void* record) {
    if (m_i_am_rx) Reply(record, GetRxDC() ? 1 : 0);
}

void OduCtrl::OnGetRxDcVoltage(void* record) {
    if (!m_i_am_rx || !record) return;
    const float volts = GetRxDCVoltage();
    uint32_t word;
    // The reply carries the bits of the float, not a rounded number: 19.0 travels as 0x41980000.
    // The receiver has to copy the word back into a float; a plain integer conversion would give
    // nonsense.
    std::memcpy(&word, &volts, sizeof word);
    Reply(record, word);
}

// ---- Handlers: a wrong-side event is handled and leaves the record alone.

void OduCtrl::OnSetTx10mhz(void* argument) {
    if (m_i_am_tx && argument) SetTx10MHz(ByteOf(argument) != 0);
}
void OduCtrl::OnSetTxDc(void* argument) {
    if (m_i_am_tx && argument) SetTxDC(ByteOf(argument) != 0);
}
void OduCtrl::OnGetTxDc(void* argument) {
    if (m_i_am_tx) Reply(argument, GetTxDC() ? 1 : 0);
}
void OduCtrl::OnGetRxDcVlt(void* argument) { OnGetRxDcVoltage(argument); }
void OduCtrl::OnGetRxDcEvent(void* argument) { OnGetRxDc(argument); }
void OduCtrl::OnSetRxDc(void* argument) {
    if (m_i_am_rx && argument) SetRxDC(ByteOf(argument) != 0);
}
void OduCtrl::OnGetRx10Mhz(void* argument) {
    if (m_i_am_rx) Reply(argument, GetRx10Mhz() ? 1 : 0);
}
void OduCtrl::OnSetRx10Mhz(void* argument) {
    if (m_i_am_rx && argument) SetRx10Mhz(ByteOf(argument) != 0);
}
void OduCtrl::OnGetTxExtDisStatus(void* argument) {
    if (m_i_am_tx) Reply(argument, GetTxExtDisStatus() ? 1 : 0);
}
void OduCtrl::OnSetTxExtDisStatus(void* argument) {
    if (m_i_am_tx && argument) SetTxExtDisStatus(ByteOf(argument) != 0);
}
void OduCtrl::OnGetTx10Mhz(void* argument) {
    if (m_i_am_tx) Reply(argument, GetTx10MHz() ? 1 : 0);
}
// Needs no argument and no side test, as PulseTxRef checks the side itself.
void OduCtrl::OnSetTxref(void*) { PulseTxRef(); }
void OduCtrl::OnSetSpaSw(void* argument) {
    if (m_i_am_tx && argument && m_config) m_config->SetSspaSwitch(ByteOf(argument));
}
void OduCtrl::OnGet48vBucStatus(void* argument) {
    // This answer is a PaddedShort, not the Word that Reply writes, so Reply cannot be used here.
    // Without a table the status is 0.
    if (m_i_am_tx && argument)
        static_cast<EventArgs::PaddedShort*>(argument)->m_value =
            m_config ? m_config->GetBuc48vStatus() : 0;
}
void OduCtrl::OnSetDcVoltage(void* argument) {
    if (!m_i_am_rx || !argument) return;
    m_dc_voltage = WordOf(argument);
    // Zero means off. Another value goes to SetRxDCVoltage, which on Ylra and Kelvra only selects
    // the level and leaves the enable alone, while on Vorna the SR4 value it writes also powers
    // the path.
    if (m_dc_voltage != 0)
        SetRxDCVoltage(static_cast<float>(m_dc_voltage));
    else
        SetRxDC(false);
}
void OduCtrl::OnGetToneEnabledEvent(void* argument) {
    if (m_i_am_rx) Reply(argument, GetToneEnabled() ? 1 : 0);
}
void OduCtrl::OnSetToneEnabledEvent(void* argument) {
    if (m_i_am_rx && argument) SetToneEnabled(ByteOf(argument) != 0);
}
void OduCtrl::OnGetTxRefClock(void* argument) { GetTxRefClock(argument); }
void OduCtrl::OnSetTxRefClock(void* argument) {
    // The null test matters because VornaOduCtrl reads the record unchecked. That override also
    // tests the side; in the other families the call does nothing.
    if (argument) SetTxRefClock(argument);
}
void OduCtrl::OnSetTx27Mhz(void* argument) {
    if (argument) SetTx27Mhz(ByteOf(argument));
}

// ---- YltraOduCtrl

void YltraOduCtrl::Reload_inherit(Options* options) {
    // An id of 0x21 has path bits 0x20 and is a receiver. Path bits of 0x30 match neither line, so
    // this family has no second receiver and On would only trace the error.
    m_i_am_rx = PathBits() == 0x20;
    m_i_am_tx = PathBits() == 0x10;
    Group* odu = options ? options->GetGroup("ODU", false) : nullptr;
    GroupGetBool(odu, "odu_odt_enable", m_odt_enable, true);
    GroupGetUInt(odu, "lnb_dc_voltage", m_dc_voltage, 19);
    GroupGetBool(odu, "lnb_current_limit_700", m_current_limit_700, true);
    GroupGetBool(odu, "lnb_tone_enable", m_lnb_tone, false);
    GroupGetBool(odu, "odu_rx_dc_power", m_rx_dc_power, false);
    // Sets the tone here since ApplyRxPower is empty in this family. The table must already be
    // attached, which OduDevice::Create does before Configure can run.
    SetToneEnabled(m_lnb_tone);
}

bool YltraOduCtrl::GetToneEnabled() { return m_config && m_config->GetLnbTone(); }
void YltraOduCtrl::SetToneEnabled(bool on) {
    if (m_config) m_config->SetLnbTone(on);
}

bool YltraOduCtrl::GetRxDC() { return m_config && m_config->GetLnbEnable(); }

// Does not test the side; On, Off and OnSetRxDc do so before calling.
void YltraOduCtrl::SetRxDC(bool on) {
    if (!m_config) return;
    if (!on) {
        m_config->SetLnbEnable(0);
        return;
    }
    m_config->SetLnbOdt(0);
    m_config->SetLnbCurrentLimit(m_current_limit_700);
    // Limit and voltage are written before the enable, so the output does not come up at whatever
    // level was selected earlier.
    SetRxDCVoltage(static_cast<float>(m_dc_voltage));
    m_config->SetLnbEnable(1);
    bool not_good = m_config->GetLnbPowerNotGood();
    // Polls until PNG clears or the reads run out. If the third read is good, two waits have
    // passed, 20 ms. When the limit is reached the loop leaves after one more wait without reading
    // again.
    for (int reads = 1; not_good; ++reads) {
        BoardWaitMs(kPngPollMs);
        if (reads == kPngReads) break;
        not_good = m_config->GetLnbPowerNotGood();
    }
    if (not_good)
        TraceLevelPrintf(0, "DISEQ-C PNG did not clear, The LNB DC Voltage is not turned on");
    BoardWaitMs(kPngPollMs);
    // ODT was held at 0 during the start-up and takes its configured value only now, also when PNG
    // stayed set.
    m_config->SetLnbOdt(m_odt_enable);
}

float YltraOduCtrl::GetRxDCVoltage() {
    const uint32_t step = m_config ? m_config->GetLnbVsel() : 0;
    // Without a table the step is 0 and the result 12.709 V; a step beyond the table gives 0.
    return step < 16 ? kA8287Volts[step] : 0.0f;
}

// The A8287 has two ranges of eight steps of a third of a volt each.
void YltraOduCtrl::SetRxDCVoltage(float volts) {
    // Values between the ranges go to the nearer end: 16 V gives step 7, 15.042 V, and 17 V gives
    // step 8, 18.042 V.
    const bool high = volts > 16.5;
    const float base = high ? 18.042f : 12.709f;
    // Rounds to the nearest third of a volt. For 19 V: 0.958 * 3 + 0.5 = 3.37, step 3 of the high
    // range, vsel 11, which the table lists as 19.042 V.
    const double x = (volts - base) * 3 + 0.5;
    // Limits the double before the cast, as one too large for an int32_t would make the conversion
    // undefined.
    int32_t step = x >= 8 ? 7 : (x <= -1 ? -1 : static_cast<int32_t>(x));
    if (step < 0) step = 0;
    if (step >= 8) step = 7;
    if (m_config) m_config->SetLnbVsel((high ? 8u : 0u) + static_cast<uint32_t>(step));
}

void YltraOduCtrl::SetTxExtDisStatus(bool on) {
    if (m_config) m_config->SetTxExternalDisable(on);
}

// ---- KestromOduCtrl

void KestromOduCtrl::Reload_inherit(Options* options) {
    m_i_am_rx = PathBits() == 0x20;
    m_i_am_tx = PathBits() == 0x10;
    Group* odu = options ? options->GetGroup("ODU", false) : nullptr;
    GroupGetBool(odu, "odu_rx_dc_power", m_rx_dc_power, false);
}

// Overrides the base so that On and the set event reach no register here. Off is accepted
// silently, because On and Off send it in normal operation.
void KestromOduCtrl::SetRxDC(bool on) {
    if (on) TraceLevelPrintf(0, "RxDC is not supported on this board");
}

void KestromOduCtrl::RejectTxDC(bool on) {
    if (on) TraceLevelPrintf(0, "TxDC is not supported on this board");
}

bool KestromOduCtrl::GetTxExtDisStatus() {
    m_ext_disable = m_config && m_config->GetTxExternalDisable();
    return m_ext_disable;
}

// ---- KelvraOduCtrl

void KelvraOduCtrl::Reload_inherit(Options* options) {
    m_i_am_rx = PathBits() == 0x20;
    m_i_am_tx = PathBits() == 0x10;
    Group* odu = options ? options->GetGroup("ODU", false) : nullptr;
    GroupGetUInt(odu, "lnb_dc_voltage", m_lnb_voltage, 19);
    GroupGetBool(odu, "lnb_tone_enable", m_lnb_tone, false);
    GroupGetBool(odu, "odu_rx_dc_power", m_rx_dc_power, false);
    SetToneEnabled(m_lnb_tone);
}

bool KelvraOduCtrl::GetToneEnabled() { return m_config && m_config->GetSupplyTone(); }
void KelvraOduCtrl::SetToneEnabled(bool on) {
    if (m_config) m_config->SetSupplyTone(on);
}

bool KelvraOduCtrl::GetRxDC() { return m_config && m_config->GetSupplyEnable(); }

void KelvraOduCtrl::SetRxDC(bool on) {
    // Selects the configured voltage before the enable is written, so a level chosen earlier
    // through SetRxDCVoltage is replaced, also when switching off.
    SetRxDCVoltage(static_cast<float>(m_lnb_voltage));
    if (m_config) m_config->SetSupplyEnable(on);
}

float KelvraOduCtrl::GetRxDCVoltage() {
    static constexpr float kVolts[4] = {13.0f, 14.0f, 18.0f, 19.0f};
    if (!m_config) return kVolts[0];
    // Inverse of the choice in SetRxDCVoltage: 18 V is vsel 1 and llc 0, index 2. Keep the table
    // order and that switch in step.
    const int index = 2 * (m_config->GetSupplyVsel() ? 1 : 0) + (m_config->GetSupplyLlc() ? 1 : 0);
    return kVolts[index];
}

// vsel picks the pair, llc the voltage within it; an unsupported voltage
// gives 19 V.
void KelvraOduCtrl::SetRxDCVoltage(float volts) {
    // Starts from the 19 V pair, which is why case 19 and the default case assign nothing.
    uint8_t vsel = 1, llc = 1;
    switch (WholeVolts(volts)) {
        case 13:
            vsel = 0, llc = 0;
            break;
        case 14:
            vsel = 0, llc = 1;
            break;
        case 18:
            vsel = 1, llc = 0;
            break;
        case 19:
            break;
        default:
            TraceLevelPrintf(0, "supported voltages: 13, 14, 18, 19\n");
            break;
    }
    if (!m_config) return;
    m_config->SetSupplyVsel(vsel);
    m_config->SetSupplyLlc(llc);
}

// ---- VornaOduCtrl

VornaOduCtrl::VornaOduCtrl(BoardCtrl* owner, uint32_t id) : OduCtrl(owner, id) {
    m_tx_ref_clock = 10;
}

void VornaOduCtrl::Reload_inherit(Options* options) {
    m_i_am_rx1 = PathBits() == 0x20;
    m_i_am_rx2 = PathBits() == 0x30;
    m_i_am_rx = m_i_am_rx1 || m_i_am_rx2;
    m_i_am_tx = PathBits() == 0x10;
    TraceLevelPrintf(3, "VornaOduCtrl::%s(%u) m_i_am_rx1=%d m_i_am_rx2=%d\n", "Reload_inherit",
                     m_id, m_i_am_rx1, m_i_am_rx2);
    // The second receiver has its own group for voltage, tone and power, while Reload still reads
    // its 10 MHz option from the common one.
    Group* group = options ? options->GetGroup(m_i_am_rx2 ? "ODU_RX2" : "ODU", false) : nullptr;
    GroupGetUInt(group, "lnb_dc_voltage", m_dc_voltage, 19);
    GroupGetBool(group, "lnb_tone_enable", m_lnb_tone, false);
    GroupGetBool(group, "odu_rx_dc_power", m_rx_dc_power, false);
    if (m_i_am_tx && m_config) {
        m_config->InitLeds();
        // Both references are forced off here; On then switches on the selected one after the
        // supply has had its wait.
        m_config->SetTxIfl50M(0);
        m_config->SetTx10M(0);
    }
}

// Despite its name it switches whichever reference m_tx_ref_clock selects. The other is turned off
// first, so the two are not driven together, and a clock of neither 10000000 nor 50000000 leaves
// both off. No capability question is asked.
void VornaOduCtrl::SetTx10MHz(bool on) {
    if (!m_i_am_tx) return;
    m_tx_10mhz = on;
    if (!m_config) return;
    if (!on) {
        m_config->SetTx10M(0);
        m_config->SetTxIfl50M(0);
        TraceLevelPrintf(1, "VornaOduCtrl::SetTx10MHz setting Off\n");
    } else if (m_tx_ref_clock == 10000000u) {
        m_config->SetTxIfl50M(0);
        m_config->SetTx10M(1);
        TraceLevelPrintf(1, "Setting reference clock to 10MHz\n");
    } else if (m_tx_ref_clock == 50000000u) {
        m_config->SetTx10M(0);
        m_config->SetTxIfl50M(1);
        TraceLevelPrintf(1, "Setting reference clock to 50MHz\n");
    } else {
        m_config->SetTx10M(0);
        m_config->SetTxIfl50M(0);
        TraceLevelPrintf(0, "Invalid reference clock value\n");
    }
}

bool VornaOduCtrl::GetTx10MHz() {
    if (!m_i_am_tx || !m_config) return false;
    // Reads the register of the selected reference only, and unlike the base method leaves
    // m_tx_10mhz unchanged.
    if (m_tx_ref_clock == 10000000u) return m_config->GetTx10M();
    if (m_tx_ref_clock == 50000000u) return m_config->GetTxIfl50M();
    return false;
}

void VornaOduCtrl::SetTxRefClock(void* record) {
    if (!m_i_am_tx) return;
    m_tx_ref_clock = WordOf(record);
    // Applies the new clock at once if the reference is on: with 50000000, the 10 MHz output goes
    // off and the 50 MHz one on. If it is off, the value just waits for the next switch-on.
    SetTx10MHz(m_tx_10mhz);
}

void VornaOduCtrl::WriteRegisters(int path) {
    if (!m_config) return;
    // The path must be 1 or 2, as it indexes the array directly. All four registers go out
    // together, so a change must be made in m_sr first or the next write would undo it.
    const uint16_t* sr = m_sr[path - 1];
    if (path == 1)
        m_config->SetLnb1Registers(sr[0], sr[1], sr[2], sr[3]);
    else
        m_config->SetLnb2Registers(sr[0], sr[1], sr[2], sr[3]);
}

void VornaOduCtrl::SetVoltage(int path, float volts) {
    if (!m_config) return;
    const bool first = path == 1;
    if (first)
        m_config->SetLnb1LedDebug(0);
    else
        m_config->SetLnb2LedDebug(0);
    auto led = [&](uint8_t value) {
        if (first)
            m_config->SetLnb1Led(value);
        else
            m_config->SetLnb2Led(value);
    };
    // The LED goes to 2, then after the register write to 0 for 100 ms and back to 2, giving one
    // visible blink per voltage change.
    led(2);
    // The four values 0x78 to 0x7B stand for 13, 14, 18 and 19 V, and ReadDc and ReadVoltage
    // decode the same ones. An unsupported voltage keeps this 19 V value.
    uint16_t sr4 = 0x7B;
    switch (WholeVolts(volts)) {
        case 13:
            sr4 = 0x78;
            break;
        case 14:
            sr4 = 0x79;
            break;
        case 18:
            sr4 = 0x7A;
            break;
        case 19:
            break;
        default:
            TraceLevelPrintf(
                3, "VornaOduCtrl::%s value=%f supported voltages: 13, 14, 18, 19(default)\n",
                first ? "SetRxDCVoltage" : "SetRx2DCVoltage", static_cast<double>(volts));
            break;
    }
    m_sr[path - 1][3] = sr4;
    WriteRegisters(path);
    led(0);
    BoardWaitMs(kVornaBlinkMs);
    led(2);
}

void VornaOduCtrl::SetDc(int path, bool on) {
    if (on) {
        SetVoltage(path, static_cast<float>(m_dc_voltage));
        return;
    }
    // Only SR4 changes, so the tone setting in SR2 survives a power cycle.
    m_sr[path - 1][3] = kSr4Off;
    WriteRegisters(path);
    if (!m_config) return;
    if (path == 1) {
        m_config->SetLnb1LedDebug(1);
        m_config->SetLnb1Led(0);
    } else {
        m_config->SetLnb2LedDebug(1);
        m_config->SetLnb2Led(0);
    }
}

void VornaOduCtrl::SetRxDC(bool on) {
    if (m_i_am_rx1) SetDc(1, on);
}

void VornaOduCtrl::SetRx2DC(bool on) {
    if (!m_i_am_rx2) return;
    TraceLevelPrintf(0, "SetRx2DC value=%d m_dc_voltage=%u\n", on, m_dc_voltage);
    SetDc(2, on);
}

void VornaOduCtrl::SetRxDCVoltage(float volts) {
    if (m_i_am_rx1) SetVoltage(1, volts);
}

void VornaOduCtrl::SetRx2DCVoltage(float volts) {
    if (m_i_am_rx2) SetVoltage(2, volts);
}

bool VornaOduCtrl::ReadDc(int path, bool* valid) {
    // Cleared first, so each early return reports an invalid reading. A caller that needs to tell
    // off from unreadable must look at this flag, as both return false.
    if (valid) *valid = false;
    if (!(path == 1 ? m_i_am_rx1 : m_i_am_rx2) || !m_config) return false;
    const uint16_t sr4 = path == 1 ? m_config->GetLnb1Sr4() : m_config->GetLnb2Sr4();
    if (sr4 == kSr4Off) {
        if (valid) *valid = true;
        return false;
    }
    if (sr4 >= 0x78 && sr4 <= 0x7B) {
        if (valid) *valid = true;
        return true;
    }
    if (path == 1)
        TraceLevelPrintf(3, "VornaOduCtrl::%s - Invalid reading from LNB #1 (0x%02X)\n", "GetRxDC",
                         sr4);
    else
        TraceLevelPrintf(3, "VornaOduCtrl::%s - Invalid reading from LNB #2 (0x%02X)\n", "GetRx2DC",
                         sr4);
    return false;
}

float VornaOduCtrl::ReadVoltage(int path) {
    // -1 marks a path this instance does not serve or a reading that fits no known state; 0 is
    // kept for a supply that is off.
    if (!(path == 1 ? m_i_am_rx1 : m_i_am_rx2) || !m_config) return -1.0f;
    const uint16_t sr4 = path == 1 ? m_config->GetLnb1Sr4() : m_config->GetLnb2Sr4();
    switch (sr4) {
        case 0x78:
            return 13.0f;
        case 0x79:
            return 14.0f;
        case 0x7A:
            return 18.0f;
        case 0x7B:
            return 19.0f;
        case kSr4Off:
            return 0.0f;
        default:
            return -1.0f;
    }
}

float VornaOduCtrl::GetRxDCVoltage() { return ReadVoltage(1); }
float VornaOduCtrl::GetRx2DCVoltage() { return ReadVoltage(2); }

bool VornaOduCtrl::GetToneEnabled() {
    if (!m_config) return false;
    if (m_i_am_rx1) return m_config->GetLnb1Sr2() == kSr2ToneOn;
    if (m_i_am_rx2) return m_config->GetLnb2Sr2() == kSr2ToneOn;
    return false;
}

void VornaOduCtrl::SetToneEnabled(bool on) {
    const int path = m_i_am_rx1 ? 1 : (m_i_am_rx2 ? 2 : 0);
    if (path == 0) return;
    m_sr[path - 1][1] = on ? kSr2ToneOn : kSr2ToneOff;
    WriteRegisters(path);
}

void VornaOduCtrl::ApplyRxPower(bool on) {
    if (!m_i_am_rx) return;
    if (m_i_am_rx1)
        SetRxDC(on);
    else
        SetRx2DC(on);
    // The tone must follow the power. Its write sends all four registers, and the SR4 copy starts
    // as 0x7B, so setting the tone first would switch on 19 V even when the power option is off.
    SetToneEnabled(m_lnb_tone);
}

// ---- OduDevice

OduDevice::~OduDevice() {
    // The control goes first because it holds a pointer to the table, and its destructor withdraws
    // the commands and events.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool OduDevice::Create(Options* options) {
    m_options = options;
    // A second call keeps the existing pair and only takes over the new options pointer, which
    // Configure uses later.
    if (m_control) return m_config != nullptr;
    BoardQueries* queries = GetBoardQueries();
    const int model = queries ? queries->GetModelNumber() : 0;
    OduCtrl* control = nullptr;
    switch (m_family) {
        case 1:
            // Family 1 covers two boards, told apart by the model number. With no queries object
            // the model is 0 and the Ylra pair is chosen.
            if (model == 129) {
                control = new (std::nothrow) KestromOduCtrl(m_owner, m_id);
                m_config = new (std::nothrow) KestromOduConfig;
            } else {
                control = new (std::nothrow) YltraOduCtrl(m_owner, m_id);
                m_config = new (std::nothrow) YltraOduConfig;
            }
            break;
        case 4:
            control = new (std::nothrow) KelvraOduCtrl(m_owner, m_id);
            m_config = new (std::nothrow) KelvraOduConfig;
            break;
        case 6:
            control = new (std::nothrow) VornaOduCtrl(m_owner, m_id);
            m_config = new (std::nothrow) VornaOduConfig(m_id);
            break;
        default:
            return false;
    }
    // Stored before the check, so that if just one of the two allocations succeeds the destructor
    // still frees it.
    m_control = control;
    if (!control || !m_config) return false;
    control->SetConfig(m_config);
    return true;
}

bool OduDevice::Configure() {
    if (!m_options || !m_control) return false;
    // Works with the options pointer kept by Create, so that object has to live at least until
    // this call.
    m_control->Reload(m_options);
    return true;
}

bool OduDevice::RegisterCommands() {
    if (!m_control) return false;
    // Goes through Ctrl() because RegisterCommands is introduced by OduCtrl.
    Ctrl()->RegisterCommands();
    return true;
}

bool OduDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool OduDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool OduDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateOduDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    // Returns null when memory runs out. The family is not checked here; an unknown one shows up
    // as Create returning false.
    return new (std::nothrow) OduDevice(owner, id, family);
}

}  // namespace Morvane
