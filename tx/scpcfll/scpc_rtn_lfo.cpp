/*
 * Answers board events about the transmit carrier's frequency offset. A reported clock error is
 * stored by UpdatePpb as a limited error plus an up-converter drift; RawOffset combines the two
 * for a given frequency, and CalculateOffset applies the sign and moves the applied offset toward
 * the result. The device class owns the controller and forwards the board's calls to it, so Create
 * has to succeed before the other steps do anything. Events are found through a map that stays
 * empty until RegisterEvents runs.
 */
#include "tx/scpcfll/scpc_rtn_lfo.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

// The offsets keep to a range whose negation fits as well, so that the
// spectral-inversion sign never overflows.
int32_t Saturate(double value) {
    // NaN fails both comparisons below and would reach the cast, where converting it to an integer
    // is undefined.
    if (std::isnan(value)) return 0;
    if (value >= INT32_MAX) return INT32_MAX;
    if (value <= -INT32_MAX) return -INT32_MAX;
    return static_cast<int32_t>(value);  // truncates toward zero
}

int32_t Saturate(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < -INT32_MAX) return -INT32_MAX;
    return static_cast<int32_t>(value);
}

int Show(void* context, Console::Session* session, int argc, const char* const[]) {
    if (argc < 0) return 0;  // asked for its help: nothing runs
    if (context) static_cast<ScpcRtnLFOCtrl*>(context)->ShowCommand(*session);
    return 0;
}

}  // namespace

ScpcRtnLFOCtrl::ScpcRtnLFOCtrl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {}

ScpcRtnLFOCtrl::~ScpcRtnLFOCtrl() {
    // The console entry holds this object as its context, so it has to go before the object does.
    ConsoleRemoveCommands(this);
    m_events.clear();
}

bool ScpcRtnLFOCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {E_Event_ScpcSetLFOlimit, &ScpcRtnLFOCtrl::OnSetLimit},
        {E_Event_ScpcDualClkPPB, &ScpcRtnLFOCtrl::OnDualClkPpb},
        {E_Event_ScpcCalculteLocalOff, &ScpcRtnLFOCtrl::OnCalculateLocalOff},
        {E_Event_ScpcGetLocalFreqCrr, &ScpcRtnLFOCtrl::OnGetLocalFreqCrr},
        {E_Event_ScpcGetLFOAlgo, &ScpcRtnLFOCtrl::OnGetAlgo},
        {E_Event_ScpcGtLFOAvbility, &ScpcRtnLFOCtrl::OnGetAvailability},
    };
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

// True means the code is registered, even when the handler ignored a null argument.
bool ScpcRtnLFOCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// The stored error, drift, applied offset and limit survive a reload. The drift is computed only
// in UpdatePpb, so a new translation or 10 MHz setting shows in the offset from the next clock
// error on.
bool ScpcRtnLFOCtrl::Reload(Options* options) {
    Group* odu = options ? options->GetGroup("ODU", false) : nullptr;
    bool odu_10mhz = false;
    GroupGetBool(odu, "odu_tx_10_mhz", odu_10mhz, false);
    m_oduTx10Mhz = odu_10mhz ? 1 : 0;
    Group* translation = options ? options->GetGroup("FREQ_TRANS", false) : nullptr;
    GroupGetDouble(translation, "up_translation", m_upTranslationMhz, 0.0);
    Group* modem = options ? options->GetGroup("MODEM_PARAMETERS", false) : nullptr;
    GroupGetInt(modem, "tx_freq", m_txFreq, 0);
    Group* local = options ? options->GetGroup("LOCAL_FREQ_CTRL", false) : nullptr;
    if (local) {
        GroupGetUInt(local, "freq_update_timeout", m_freqUpdateTimeoutMs, 120000);
        bool enable = true;
        GroupGetBool(local, "enable_algo", enable, true);
        m_enableAlgo = enable ? 1 : 0;
    }
    m_lastUpdateTick = 0;
    // Availability drops back to 0 until a new clock error arrives, unless the algorithm is
    // disabled.
    m_ppbValid = 0;
    int32_t inverted = 0;
    GroupGetInt(modem, "tx_specinv", inverted, 0);
    m_sign = inverted != 0 ? -1 : 1;
    return true;
}

void ScpcRtnLFOCtrl::UpdatePpb(int32_t ppb) {
    m_ppbValid = 1;
    m_ppb = ppb;
    // The up-converter's drift comes from the error as reported.
    m_loOffsetHz = m_oduTx10Mhz ? Saturate(m_upTranslationMhz * ppb / 1000) : 0;
    // This bound is what RawOffset relies on: a frequency shifted right by 17 is at most 32767,
    // and 65536 x 32767 = 2147418112 still fits in int32_t.
    if (m_ppb > kPpbLimit) m_ppb = kPpbLimit;
    if (m_ppb < -kPpbLimit) m_ppb = -kPpbLimit;
    m_lastUpdateTick = GetTickMs();
}

// The shift drops the low 17 bits, so the error term changes only every 131072 Hz of carrier. At
// 1.5 GHz the factor is 11444, and 100 ppb gives 1144400 / 7630 = 149 Hz after truncation.
int32_t ScpcRtnLFOCtrl::RawOffset(uint32_t frequency_hz) const {
    // 131072 x 7630 is about 10^9: the error in Hz at that frequency; with
    // the error limited the product stays within 32 bits.
    int32_t term = (m_ppb * static_cast<int32_t>(frequency_hz >> 17)) / 7630;
    return Saturate(int64_t{m_loOffsetHz} + term);
}

// Each call advances the stored offset, so the pace depends on how often it is asked, not on time.
// With 300 applied, a target of -50 and a limit of 100, successive calls return 200, 100, 0 and
// -50. A limit of 0 freezes the offset, and a negative one skips the stepping.
int32_t ScpcRtnLFOCtrl::CalculateOffset(uint32_t nominal_hz) {
    int32_t target = RawOffset(nominal_hz) * m_sign;
    int32_t next = target;
    if (m_limitHz >= 0) {
        // Two offsets at opposite ends of the range differ by nearly 2^32, so the subtraction
        // needs 64 bits. The result lies between the applied offset and the target, which makes
        // the narrowing below lossless.
        int64_t d = int64_t{target} - m_appliedHz;
        int64_t step = std::llabs(d) < m_limitHz ? std::llabs(d) : m_limitHz;
        next = static_cast<int32_t>(m_appliedHz + (d < 0 ? -step : step));
    }
    m_appliedHz = next;
    return next;
}

// Leaves out the sign and the limit and does not touch the applied offset, so the two can differ
// while stepping or with an inverted spectrum.
int32_t ScpcRtnLFOCtrl::RunningOffset() {
    EventArgs::Word frequency;
    if (m_owner) m_owner->SendEvent(E_Event_GetTxFreq, m_id, DEV_TX_TXCTRL, &frequency);
    return RawOffset(frequency.m_value);
}

void ScpcRtnLFOCtrl::OnSetLimit(void* argument) {
    if (!argument) return;
    m_limitHz = static_cast<EventArgs::SignedWord*>(argument)->m_value;
    // With the algorithm disabled the received limit is replaced by -1, which CalculateOffset
    // takes as unlimited.
    if (m_mode != kContinuous || !m_enableAlgo) m_limitHz = -1;
}

void ScpcRtnLFOCtrl::OnDualClkPpb(void* argument) {
    if (argument) UpdatePpb(static_cast<EventArgs::SignedWord*>(argument)->m_value);
}

void ScpcRtnLFOCtrl::OnCalculateLocalOff(void* argument) {
    if (!argument) return;
    auto* record = static_cast<EventArgs::LocalOffset*>(argument);
    record->m_offset = CalculateOffset(record->m_nominal);
}

void ScpcRtnLFOCtrl::OnGetLocalFreqCrr(void* argument) {
    if (argument) static_cast<EventArgs::SignedWord*>(argument)->m_value = RunningOffset();
}

void ScpcRtnLFOCtrl::OnGetAlgo(void* argument) {
    if (argument) static_cast<EventArgs::PaddedUShort*>(argument)->m_value = m_mode;
}

void ScpcRtnLFOCtrl::OnGetAvailability(void* argument) {
    // A disabled algorithm reports available at once, since no clock error is awaited.
    if (argument) static_cast<EventArgs::Byte*>(argument)->m_value = m_enableAlgo ? m_ppbValid : 1;
}

void ScpcRtnLFOCtrl::RegisterCommands() {
    // Show casts the context straight back to ScpcRtnLFOCtrl, so exactly this pointer type has to
    // be passed.
    ConsoleRegisterCommand(4, &Show, this, "tx/lfo", "Tx Local Frequency Offset", true);
}

void ScpcRtnLFOCtrl::ShowCommand(Writable& out) {
    out.Printf("Local Freq Offset Correction Applied: %d\r\n", m_appliedHz);
    out.Printf("Running Freq Offset: %d\r\n", RunningOffset());
    out.Printf("Last FLL Update time: %u\n", m_lastUpdateTick);
    out.Printf("Current Time: %u\n", GetTickMs());
    out.Printf("Freq Offset Correction: %s", m_mode == kContinuous ? "Continuous\r\n" : "");
    out.Printf("Local Freq Offset Correction Limit: %d\r\n", m_limitHz);
}

ScpcRtnLFODevice::~ScpcRtnLFODevice() {
    delete m_control;
    m_control = nullptr;
}

bool ScpcRtnLFODevice::Create(Options* options) {
    m_options = options;
    // A repeated call keeps the existing controller and its state; only the options pointer
    // changes. Configure reads through that pointer later, so the options must still exist then.
    if (!m_control) m_control = new (std::nothrow) ScpcRtnLFOCtrl(m_owner, m_id);
    return m_control != nullptr;
}

bool ScpcRtnLFODevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool ScpcRtnLFODevice::RegisterCommands() {
    if (!m_control) return false;
    // The downcast holds because Create stores no other controller type here.
    static_cast<ScpcRtnLFOCtrl*>(m_control)->RegisterCommands();
    return true;
}

bool ScpcRtnLFODevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool ScpcRtnLFODevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool ScpcRtnLFODevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateScpcRtnLFODevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) ScpcRtnLFODevice(owner, id, family);
}

}  // namespace Morvane
