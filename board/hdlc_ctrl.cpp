/*
 * Keeps the address slots of the HDLC filter filled in answer to two board events. HdlcDevice owns
 * the control and the config and forwards the calls made on it; HdlcCtrl maps an event code to a
 * handler, which writes through HdlcConfig to the numbered fields. Create has to come first, since
 * the other device calls return false without a control. RegisterEvents must then fill the handler
 * map before HandleEvent can find anything.
 */
#include "board/hdlc_ctrl.h"

#include <new>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/event_args.h"
#include "board/event_codes.h"

namespace Morvane {

namespace {

// The index is the field number: 0 to 7 are the slots and 8 is "ram/clear". kSlots and kClearField
// depend on this order.
ProcEntry g_fields[] = {
    ProcEntry("ram/addr0"), ProcEntry("ram/addr1"), ProcEntry("ram/addr2"),
    ProcEntry("ram/addr3"), ProcEntry("ram/addr4"), ProcEntry("ram/addr5"),
    ProcEntry("ram/addr6"), ProcEntry("ram/addr7"), ProcEntry("ram/clear"),
};
constexpr uint32_t kFieldCount = sizeof g_fields / sizeof g_fields[0];

// The broadcast addresses every remote listens to, in slots 0 to 3.
constexpr uint16_t kFixedAddresses[] = {0xFFFF, 0xFFFE, 0xFFFD, 0xFFFC};
constexpr uint32_t kUnicastSlot = 4;

}  // namespace

HdlcConfig::HdlcConfig() : ProcIntf(0) { SetProcDir("/proc/fpga/hdlc/"); }

bool HdlcConfig::SetSlot(uint16_t address, uint32_t slot) {
    // Write alone would accept 8, which is "ram/clear", so this check keeps an address from
    // landing there.
    if (slot >= kSlots) return false;
    // 0x1234 is written as 0x9234. The broadcast addresses already have bit 15 set and go out
    // unchanged.
    return Write(slot, (address | 0x8000u) & 0xFFFFu);
}

bool HdlcConfig::Clear() { return Write(kClearField, 0); }

bool HdlcConfig::Read(uint32_t field, uint32_t& out) const {
    return field < kFieldCount && g_fields[field].Get(GetProcDir(), out);
}

bool HdlcConfig::Write(uint32_t field, uint32_t value) {
    return field < kFieldCount && g_fields[field].Set(GetProcDir(), value);
}

HdlcCtrl::~HdlcCtrl() {
    if (m_owner) {
        m_owner->UnregisterEvent(EVENT_HDLCINIT, m_id);
        m_owner->UnregisterEvent(EVENT_SETUNICASTHDLCADDR, m_id);
    }
    m_events.clear();
}

bool HdlcCtrl::RegisterEvents() {
    const std::pair<uint32_t, Handler> handlers[] = {
        {EVENT_HDLCINIT, &HdlcCtrl::OnInit},
        {EVENT_SETUNICASTHDLCADDR, &HdlcCtrl::OnSetUnicastAddress},
    };
    for (const auto& [code, handler] : handlers) {
        // Without an owner the handler still enters the map, so HandleEvent works on a control
        // that stands alone.
        if (m_owner) m_owner->RegisterEvent(code, m_id);
        m_events[static_cast<int32_t>(code)] = handler;
    }
    return true;
}

bool HdlcCtrl::HandleEvent(uint32_t event, void* argument) {
    auto found = m_events.find(static_cast<int32_t>(event));
    // An unregistered code gives false. A known one gives true whatever its handler managed to
    // write.
    if (found == m_events.end()) return false;
    (this->*found->second)(argument);
    return true;
}

// A slot that cannot be written is skipped: the filter is best effort and
// the address is kept for the next write.
void HdlcCtrl::OnInit(void*) {
    // Clearing comes before the slots are loaded, so the clear cannot follow and undo fresh
    // addresses.
    if (m_config) m_config->Clear();
    for (uint32_t slot = 0; slot < 4; ++slot)
        if (m_config) m_config->SetSlot(kFixedAddresses[slot], slot);
    BoardQueries* queries = GetBoardQueries();
    // Only the low 16 bits of the serial number fit a slot: 70000 becomes 4464. Without board
    // queries the address is 0.
    m_unicast = static_cast<uint16_t>((queries ? queries->GetSerialNumber() : 0) & 0xFFFFu);
    if (m_config) m_config->SetSlot(m_unicast, kUnicastSlot);
}

void HdlcCtrl::OnSetUnicastAddress(void* argument) {
    if (!argument) return;
    m_unicast = static_cast<uint16_t>(
        static_cast<EventArgs::UnicastHdlcAddr*>(argument)->m_address & 0xFFFFu);
    if (m_config) m_config->SetSlot(m_unicast, kUnicastSlot);
}

HdlcDevice::~HdlcDevice() {
    // The control goes first because it holds a plain pointer to the config. The base destructor,
    // which runs after this body, then finds null instead of a deleted control.
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

bool HdlcDevice::Create(Options* options) {
    m_options = options;
    // A repeated call takes the new options but keeps the existing control and config.
    if (!m_control) {
        auto* control = new (std::nothrow) HdlcCtrl(m_owner, m_id);
        m_control = control;
        if (control && !m_config) m_config = new (std::nothrow) HdlcConfig;
        if (control) control->SetConfig(m_config);
    }
    return m_control && m_config;
}

bool HdlcDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool HdlcDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool HdlcDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool HdlcDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

Device* CreateHdlcDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) HdlcDevice(owner, id, family);
}

}  // namespace Morvane
