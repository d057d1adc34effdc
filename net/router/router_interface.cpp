#include "net/router/router_interface.h"

#include <strings.h>

namespace Morvane::Router {

Interface::Interface(HeadTag) : m_prev(this), m_next(this), m_name("") {}

Interface& Interface::Head() {
    // Never destroyed: interfaces of static storage may unlink after every
    // other static object of the process has gone.
    static Interface* head = new Interface(HeadTag{});
    return *head;
}

Interface::Interface(const char* name, uint8_t metric)
    : m_name(name ? name : ""), m_metric(metric) {
    Interface& head = Head();
    m_prev = head.m_prev;
    m_next = &head;
    head.m_prev->m_next = this;
    head.m_prev = this;
}

Interface::~Interface() {
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
}

Interface* Interface::Find(const char* name) {
    if (!name) return nullptr;
    Interface& head = Head();
    for (Interface* it = head.m_next; it != &head; it = it->m_next) {
        if (strcasecmp(it->m_name.c_str(), name) == 0) return it;
    }
    return nullptr;
}

void Interface::ForEach(void (*fn)(Interface*, void*), void* context) {
    if (!fn) return;
    Interface& head = Head();
    for (Interface* it = head.m_next; it != &head;) {
        Interface* next = it->m_next;
        fn(it, context);
        it = next;
    }
}

void Interface::SetName(const char* name) { m_name = name ? name : ""; }

void Interface::SetActive(bool active) {
    if (m_active == active) return;
    m_active = active;
    Notify();
}

void Interface::SetMetric(uint8_t metric) {
    if (m_metric == metric) return;
    m_metric = metric;
    Notify();
}

void Interface::Notify() {
    if (m_handler) m_handler->OnInterfaceChange(this);
}

}  // namespace Morvane::Router
