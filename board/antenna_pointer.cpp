/*
 * Turns receive quality into a pointing voltage, one step per timer tick. The device creates the
 * controller and its proc-field writer, then passes lifecycle calls and events on to the
 * controller. Ticks come from the controller's own timer or as an event, and both run the same
 * step: ask the facade for lock state and power or SNR, send back a voltage code, and in PWM mode
 * write a pulse width. Create has to come first, since the later calls act on the controller it
 * makes.
 */
#include "board/antenna_pointer.h"

#include <new>

#include "board/board_ctrl.h"
#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/report_event.h"

namespace Morvane {

namespace {

// Indexed by AntennaPointerConfig::Field, so the order must stay period, width, active.
ProcEntry g_fields[AntennaPointerConfig::kFieldCount] = {
    ProcEntry("period"),
    ProcEntry("width"),
    ProcEntry("active"),
};

constexpr uint32_t kPeriod = 100;
// The voltage code is 12 bits wide; 22 V would make it 4096, which the DAC
// takes as 0, its lowest level.
constexpr uint32_t kMaxCode = 4095;

int32_t g_ticks = 0;

}  // namespace

AntennaPointerConfig::AntennaPointerConfig() : ProcIntf(0) { SetProcDir("/proc/fpga/ap/"); }

bool AntennaPointerConfig::Read(uint32_t field, uint32_t& out) const {
    return field < kFieldCount && g_fields[field].Get(GetProcDir(), out);
}

bool AntennaPointerConfig::Write(uint32_t field, uint32_t value) {
    return field < kFieldCount && g_fields[field].Set(GetProcDir(), value);
}

AntennaPointerCtrl::AntennaPointerCtrl(BoardCtrl* owner, uint32_t id, uint32_t family)
    : Interface(owner, id), Timer::Periodic("AntennaPointerCtrl"), m_family(family) {}

AntennaPointerCtrl::~AntennaPointerCtrl() {
    // The timer stops first, so no timeout can follow the zero code with a new voltage. The config
    // must still be alive here, because the resets below write through it.
    Deactivate();
    SendVoltageCode(0);
    if (m_config) {
        m_config->SetPeriod(kPeriod);
        m_config->SetWidth(0);
        m_config->SetActive(0);
        if (m_family == 6) {
            m_config->SetVornaPwmValue(0);
            m_config->SetVornaPwmEnable(false);
        }
    }
    m_events.clear();
}

int32_t AntennaPointerCtrl::Ticks() { return g_ticks; }

bool AntennaPointerCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {EVENT_ANTENNATIMER, &AntennaPointerCtrl::OnAntennaTimer},
        {E_Event_SetMgr, &AntennaPointerCtrl::OnSetMgr},
    };
    // Assignment, not insertion: registering again replaces an entry instead of adding one.
    for (const auto& [code, handler] : handlers) m_events[static_cast<int32_t>(code)] = handler;
    return true;
}

bool AntennaPointerCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

void AntennaPointerCtrl::OnAntennaTimer(void*) { OnTick(); }

void AntennaPointerCtrl::OnSetMgr(void* argument) {
    if (argument)
        SetManager(static_cast<Timer::Manager*>(
            static_cast<EventArgs::TimerManager*>(argument)->m_manager));
}

uint8_t AntennaPointerCtrl::AskByte(uint32_t event) {
    EventArgs::PaddedByte reply;
    if (m_owner) m_owner->SendEvent(event, m_id, DEV_COMMON_EXT, &reply);
    return reply.m_value;
}

float AntennaPointerCtrl::AskFloat(uint32_t event) {
    EventArgs::FloatReply reply;
    if (m_owner) m_owner->SendEvent(event, m_id, DEV_COMMON_EXT, &reply);
    return reply.m_value;
}

void AntennaPointerCtrl::SendVoltageCode(uint32_t code) {
    EventArgs::Word record{code};
    if (m_owner) m_owner->SendEvent(EVENT_SETCONSOLEPWMVOLTAGEEXT, m_id, DEV_COMMON_EXT, &record);
}

bool AntennaPointerCtrl::Start() {
    // The mode is read once here and OnTick uses the stored copy, so a change shows only after the
    // next Start().
    m_pwm = AskByte(EVENT_ISPWMMODEEXT) != 0;
    if (m_config) {
        m_config->SetPeriod(kPeriod);
        m_config->SetWidth(0);
        if (m_pwm) m_config->SetActive(1);
    }
    return true;
}

void AntennaPointerCtrl::OnTick() {
    // The counter outlives the controller, so a new controller's first tick sets it back to 0. The
    // 100th tick leaves it at 99, and the 101st is the first to measure.
    if (m_first_tick) {
        g_ticks = 0;
        m_first_tick = false;
    } else {
        ++g_ticks;
    }
    if (g_ticks < kSettleTicks) return;
    // Zero doubles as "not taken yet". The baseline is asked for even when the demodulator is
    // already locked.
    if (m_baseline == 0.0f) m_baseline = AskFloat(EVENT_GETRXPWREXT);
    // Held at the limit, so the counter cannot run away and every later tick still measures.
    g_ticks = kSettleTicks;

    double voltage;
    if (!AskByte(EVENT_GETDMDLCKSTATUSEXT)) {
        // 0.5 V per dB of received power above the start.
        float power = AskFloat(EVENT_GETRXPWREXT);
        voltage = static_cast<double>((power - m_baseline) * 0.5f) + 0.3;
        if (voltage < 0.3) voltage = 0.3;
        if (voltage > 8.3) voltage = 8.3;
    } else {
        // 0.5 V per dB of SNR, above the whole searching range.
        float snr = AskFloat(EVENT_GETSNREXT);
        voltage = static_cast<double>(snr * 0.5f + 11.0f);
        if (voltage < 11.0) voltage = 11.0;
        if (voltage > 22.0) voltage = 22.0;
    }
    // Truncated, not rounded: 15 V gives 15 / 22 * 4096 = 2792.7, sent as 2792.
    uint32_t code = static_cast<uint32_t>(voltage / 22.0 * 4096.0);
    if (code > kMaxCode) code = kMaxCode;
    SendVoltageCode(code);
    if (m_family == 6 && m_config) {
        m_config->SetVornaPwmValue(code);
        m_config->SetVornaPwmEnable(true);
    }
    ReportEvent(0, 23, "%f\n", voltage);
    // The width is the voltage as a percentage of 22 V, which fits the period of 100: 15 V gives
    // 68 and 22 V fills the period.
    if (m_pwm && m_config)
        m_config->SetWidth(static_cast<uint32_t>(static_cast<int32_t>(voltage * 100.0 / 22.0)));
}

AntennaPointerDevice::~AntennaPointerDevice() {
    // The controller goes first because its destructor writes the reset values through m_config,
    // which it does not own.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool AntennaPointerDevice::Create(Options* options) {
    m_options = options;
    if (!m_control) {
        auto* control = new (std::nothrow) AntennaPointerCtrl(m_owner, m_id, m_family);
        m_control = control;
        // If this allocation fails, Create returns false but the controller stays, with a null
        // config that it checks before each use.
        if (control && !m_config) m_config = new (std::nothrow) AntennaPointerConfig;
        if (control) control->SetConfig(m_config);
    }
    return m_control && m_config;
}

bool AntennaPointerDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool AntennaPointerDevice::RegisterCommands() {
    if (!m_control) return false;
    static_cast<AntennaPointerCtrl*>(m_control)->Start();
    return true;
}

bool AntennaPointerDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool AntennaPointerDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool AntennaPointerDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

bool AntennaPointerDevice::ActivateTimer() {
    if (m_control) static_cast<AntennaPointerCtrl*>(m_control)->Start(AntennaPointerCtrl::kTickMs);
    return true;
}

Device* CreateAntennaPointerDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) AntennaPointerDevice(owner, id, family);
}

}  // namespace Morvane
