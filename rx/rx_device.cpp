/*
 * Builds a receive path's controller and register table from creators kept per board family, then
 * passes the board's start-up calls and events on to that controller. The family's slot must be
 * filled before Create runs, and Create must precede the configure and register steps, which
 * answer false without a controller.
 */
#include "rx/rx_device.h"

#include <new>

#include "board/board_ctrl.h"
#include "rx/dvbs2/dvbs2_rx_ctrl.h"

namespace Morvane {

namespace {

struct FamilySlot {
    uint32_t m_family;
    RxDevice::CtrlCreator m_ctrl;
    RxDevice::ConfigCreator m_config;
};

// The set of families is fixed here: SetFamilySlot ignores a number that has no entry, and
// HasFamilySlot answers false for it.
FamilySlot g_slots[] = {{1, nullptr, nullptr}, {4, nullptr, nullptr}, {6, nullptr, nullptr}};

FamilySlot* FindSlot(uint32_t family) {
    for (FamilySlot& slot : g_slots)
        if (slot.m_family == family) return &slot;
    return nullptr;
}

}  // namespace

void RxDevice::SetFamilySlot(uint32_t family, CtrlCreator ctrl, ConfigCreator config) {
    if (FamilySlot* slot = FindSlot(family)) {
        slot->m_ctrl = ctrl;
        slot->m_config = config;
    }
}

bool RxDevice::HasFamilySlot(uint32_t family) {
    FamilySlot* slot = FindSlot(family);
    return slot && slot->m_ctrl && slot->m_config;
}

// The controller goes first because it holds a plain pointer to the register table.
RxDevice::~RxDevice() {
    delete m_control;
    m_control = nullptr;
    delete m_config;
}

Dvbs2RxCtrl* RxDevice::Controller() const { return static_cast<Dvbs2RxCtrl*>(m_control); }

// A repeated call keeps the existing controller and only stores the new options. The controller is
// stored before its table is made, so if that fails the destructor still frees it.
bool RxDevice::Create(Options* options) {
    m_options = options;
    if (m_control) return m_config != nullptr;
    FamilySlot* slot = FindSlot(m_family);
    if (!slot || !slot->m_ctrl) return false;
    Dvbs2RxCtrl* control = slot->m_ctrl(m_owner, m_id);
    if (!control) return false;
    m_control = control;
    m_config = slot->m_config ? slot->m_config(m_id) : nullptr;
    if (!m_config) return false;
    control->SetConfig(m_config);
    return true;
}

bool RxDevice::Configure() {
    if (!m_options || !m_control) return false;
    m_control->Reload(m_options);
    return true;
}

bool RxDevice::RegisterCommands() {
    if (!m_options || !m_control) return false;
    Controller()->RegisterCommands();
    return true;
}

bool RxDevice::RegisterEvents() {
    if (!m_control) return false;
    m_control->RegisterEvents();
    return true;
}

bool RxDevice::SubscribeEvents() {
    if (!m_control) return false;
    m_control->SubscribeEvents();
    return true;
}

bool RxDevice::HandleEvent(uint32_t event, void* argument) {
    return m_control && m_control->HandleEvent(event, argument);
}

// True even without a controller; only then is no tick started.
bool RxDevice::ActivateTimer() {
    if (m_control) Controller()->Start(RxCtrl::kTickMs);
    return true;
}

Device* CreateRxDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    if (!RxDevice::HasFamilySlot(family)) return CreatePlaceholderDevice(owner, id, family);
    return new (std::nothrow) RxDevice(owner, id, family);
}

}  // namespace Morvane
