#include "net/framework/devices.h"

namespace Morvane::Devices {

// ---- Interface ----

Interface::~Interface() = default;

Driver* Interface::GetDriver() const { return m_driver; }

void Interface::SetDriver(Driver* driver) { m_driver = driver; }

void Interface::KickDriver() {
    if (m_driver) m_driver->EnableTx();
}

// ---- Driver ----

Driver::Driver() : m_previous(this), m_next(this) {}

Driver::~Driver() { Splice(this, this); }

Manager* Driver::GetManager() const { return m_manager; }
void Driver::SetManager(Manager* manager) { m_manager = manager; }
Interface* Driver::GetInterface() const { return m_interface; }
void Driver::SetInterface(Interface* interface) { m_interface = interface; }
int32_t Driver::GetPriority() const { return m_priority; }
void Driver::SetPriority(int32_t priority) { m_priority = priority; }
void Driver::EnableTx() {}
bool Driver::HandleEvents(uint32_t) { return false; }

uint8_t* Driver::AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) {
    return m_interface ? m_interface->AllocRxBuffer(size, align, reserve) : nullptr;
}

void Driver::FreeRxBuffer(uint8_t* data) {
    if (m_interface) m_interface->FreeRxBuffer(data);
}

bool Driver::ReceiveFrame(uint8_t* data, uint32_t length) {
    return m_interface ? m_interface->ReceiveFrame(data, length) : false;
}

uint8_t* Driver::PullTxFrame(void* context, uint32_t* length) {
    return m_interface ? m_interface->PullTxFrame(context, length) : nullptr;
}

uint32_t Driver::AddEvent() {
    if (!m_manager) return 0;
    const uint32_t bit = m_manager->AllocEventBit();
    if (bit == 0) return 0;
    if (m_event_mask == 0) m_manager->Insert(this);
    m_event_mask |= bit;
    return bit;
}

void Driver::RemoveEvent(uint32_t bits) {
    if (!m_manager) return;
    m_event_mask &= ~bits;
    if (m_event_mask == 0) Splice(this, this);
    m_manager->FreeEventBits(bits);
}

bool Driver::PostEvents(uint32_t events) { return m_manager ? m_manager->Post(events) : false; }

void Driver::Splice(Driver* previous, Driver* next) {
    m_previous->m_next = m_next;
    m_next->m_previous = m_previous;
    if (previous == this && next == this) {
        m_previous = m_next = this;
        return;
    }
    m_previous = previous;
    m_next = next;
    previous->m_next = this;
    next->m_previous = this;
}

// ---- controls ----

RxControl::~RxControl() = default;
void RxControl::Start() {}
void RxControl::Stop() {}

TxControl::~TxControl() = default;
void TxControl::Start() {}
void TxControl::Stop() {}

// ---- Manager ----

Manager::Manager(uint32_t allocated) : m_allocated(allocated) {}

// Drivers still registered are let go, so none reaches a manager that is gone.
Manager::~Manager() {
    while (Driver* driver = First()) {
        driver->Splice(driver, driver);
        driver->m_manager = nullptr;
    }
}

uint32_t Manager::AllocEventBit() {
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((m_allocated & bit) == 0) {
            m_allocated |= bit;
            return bit;
        }
    }
    return 0;
}

void Manager::FreeEventBits(uint32_t bits) { m_allocated &= ~bits; }

void Manager::Dispatch(uint32_t events) {
    // The next driver is read first: a handler may leave the list.
    for (Driver *driver = First(), *next = nullptr; driver; driver = next) {
        next = Next(driver);
        const uint32_t mask = driver->m_event_mask;
        if ((mask & events) == 0) continue;
        if (driver->HandleEvents(events)) {
            Post(events);
            return;
        }
        events &= ~mask;
    }
}

Driver* Manager::First() const { return Next(&m_head); }

Driver* Manager::Next(const Driver* driver) const {
    return driver->m_next == &m_head ? nullptr : driver->m_next;
}

void Manager::Insert(Driver* driver) {
    const int32_t priority = driver->GetPriority();
    Driver* at = m_head.m_next;
    while (at != &m_head && at->GetPriority() <= priority) at = at->m_next;
    driver->Splice(at->m_previous, at);
}

}  // namespace Morvane::Devices
