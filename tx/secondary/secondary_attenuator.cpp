/*
 * Keeps one attenuation value and passes changes of it to a chip's proc field when the board has a
 * chip. The device's constructor picks the controller, Create reads the option into it, and
 * RegisterCommands applies that value; later requests come through HandleEvent. All these routes
 * end in the virtual SetAttenuation, so the chip classes differ from the base only there. The
 * cached value serves both as the answer to queries and as the test for whether a write is needed.
 */
#include "tx/secondary/secondary_attenuator.h"

#include <new>

#include "board/b_calibration.h"
#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

namespace {

// Both chips use the same field name; the directory handed to Set tells them apart, giving for
// example /proc/fpga/rfsa2524/attenuator.
ProcEntry g_rfsa2524("attenuator");
ProcEntry g_rfsa2644("attenuator");

}  // namespace

SecondaryAttenuatorCtrl::SecondaryAttenuatorCtrl() : Interface(nullptr, 0) {}

SecondaryAttenuatorCtrl::SecondaryAttenuatorCtrl(BoardCtrl* owner, uint32_t id)
    : Interface(owner, id) {}

SecondaryAttenuatorCtrl::~SecondaryAttenuatorCtrl() {
    // The owner is tested as well because RegisterEvents sets the flag even when there is no owner
    // to register with.
    if (m_registered && m_owner) {
        m_owner->UnregisterEvent(E_Event_SetSecondaryAttenuator, m_id);
        m_owner->UnregisterEvent(E_Event_GetSecondaryAttenuator, m_id);
    }
    m_registered = false;
}

bool SecondaryAttenuatorCtrl::RegisterEvents() {
    if (m_owner) {
        m_owner->RegisterEvent(E_Event_SetSecondaryAttenuator, m_id);
        m_owner->RegisterEvent(E_Event_GetSecondaryAttenuator, m_id);
    }
    m_registered = true;
    return true;
}

bool SecondaryAttenuatorCtrl::SubscribeEvents() { return true; }

bool SecondaryAttenuatorCtrl::Reload(Options* options) {
    // Only stores the option. The chip is not touched until ApplyFixedAttenuation, so Reload has
    // to come first for the configured value to count.
    m_fixed = FixedAtten2Option(options);
    return true;
}

bool SecondaryAttenuatorCtrl::HandleEvent(uint32_t event, void* argument) {
    // A request with a null record still counts as handled: the handler does nothing and the
    // sender gets true. False means only that the event is neither of these two.
    if (event == E_Event_SetSecondaryAttenuator) {
        OnSetSecondaryAttenuator(argument);
        return true;
    }
    if (event == E_Event_GetSecondaryAttenuator) {
        OnGetSecondaryAttenuator(argument);
        return true;
    }
    return false;
}

bool SecondaryAttenuatorCtrl::ApplyFixedAttenuation() {
    // Goes through the virtual call, so a chip class writes its field while the base just stores
    // the number. The result is true even if that write failed.
    SetAttenuation(static_cast<uint32_t>(m_fixed));
    return true;
}

void SecondaryAttenuatorCtrl::OnSetSecondaryAttenuator(void* argument) {
    if (argument) SetAttenuation(static_cast<EventArgs::Word*>(argument)->m_value);
}

void SecondaryAttenuatorCtrl::SetAttenuation(uint32_t value) { m_current = value; }

void SecondaryAttenuatorCtrl::OnGetSecondaryAttenuator(void* argument) {
    if (argument) static_cast<EventArgs::Word*>(argument)->m_value = GetAttenuation();
}

uint32_t SecondaryAttenuatorCtrl::GetAttenuation() { return m_current; }

void SecondaryAttenuatorCtrl::WriteAttenuation(ProcEntry& field, const char* directory,
                                               uint32_t value) {
    // The cache starts at 255, so a first request for 4 is written, but a first request for 255 is
    // taken as already in place.
    if (value == m_current) return;
    // A write that failed leaves the old value, so the same request retries.
    if (field.Set(directory, value)) m_current = value;
}

void Rfsa2524Ctrl::SetAttenuation(uint32_t value) {
    WriteAttenuation(g_rfsa2524, "/proc/fpga/rfsa2524/", value);
}

void Rfsa2644Ctrl::SetAttenuation(uint32_t value) {
    WriteAttenuation(g_rfsa2644, "/proc/fpga/rfsa2644/", value);
}

SecondaryAttenuatorDevice::SecondaryAttenuatorDevice(BoardCtrl* owner, uint32_t id, uint32_t family)
    : Device(owner, id, family) {
    BoardQueries* queries = GetBoardQueries();
    // Without board queries the type is 0, which ends in the last branch like any type other than
    // 1 or 2.
    uint32_t type = queries ? queries->GetSecondaryAttenuatorType() : 0;
    if (type == 1) {
        m_ctrl = new (std::nothrow) Rfsa2524Ctrl(owner, id);
        TraceLevelPrintf(0, "Secondary Attenuator Device is 2524.\n");
    } else if (type == 2) {
        m_ctrl = new (std::nothrow) Rfsa2644Ctrl(owner, id);
        TraceLevelPrintf(0, "Secondary Attenuator Device is 2644.\n");
    } else {
        // A plain controller is made even without a chip, so set and get events still get answers.
        m_ctrl = new (std::nothrow) SecondaryAttenuatorCtrl(owner, id);
        TraceLevelPrintf(0, "Secondary Attenuator Device is NONE.\n");
    }
    // The device outlives a failed allocation: each forwarding method tests m_ctrl and returns
    // false.
    if (!m_ctrl)
        TraceLevelPrintf(0, "SecondaryAttenuatorDevice::%s Device allocation FAILED!\n",
                         "SecondaryAttenuatorDevice");
    m_control = m_ctrl;
}

SecondaryAttenuatorDevice::~SecondaryAttenuatorDevice() {
    // m_control points to the same object, so it is deleted once and both pointers are cleared.
    delete m_ctrl;
    m_ctrl = nullptr;
    m_control = nullptr;
}

bool SecondaryAttenuatorDevice::Create(Options* options) {
    m_options = options;
    return m_ctrl && m_ctrl->Reload(options);
}

bool SecondaryAttenuatorDevice::Configure() { return true; }

bool SecondaryAttenuatorDevice::RegisterCommands() {
    return m_ctrl && m_ctrl->ApplyFixedAttenuation();
}

bool SecondaryAttenuatorDevice::RegisterEvents() { return m_ctrl && m_ctrl->RegisterEvents(); }

bool SecondaryAttenuatorDevice::SubscribeEvents() { return m_ctrl && m_ctrl->SubscribeEvents(); }

bool SecondaryAttenuatorDevice::HandleEvent(uint32_t event, void* argument) {
    return m_ctrl && m_ctrl->HandleEvent(event, argument);
}

Device* CreateSecondaryAttenuatorDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new (std::nothrow) SecondaryAttenuatorDevice(owner, id, family);
}

}  // namespace Morvane
