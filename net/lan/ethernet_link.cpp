/*
 * Keeps the PHY results in a table behind one lock and answers single questions about a port. The
 * getters go through Read, which copies the slot and its valid flag together under the lock. Two
 * getters called in a row may still see different passes.
 */
#include "net/lan/ethernet_link.h"

namespace Morvane::Ethernet {

Link::Link() : m_lock("Ethernet::Link", 1) {}

Link::~Link() = default;

void Link::SetPhyCount(int count) {
    m_lock.Lock();
    m_phy_count = count;
    m_lock.Unlock();
}

int Link::GetPortCount() {
    m_lock.Lock();
    const int count = m_phy_count;
    m_lock.Unlock();
    return count;
}

Link::PortState Link::Read(int port, bool* valid) {
    *valid = false;
    // Rejected before the table is indexed, so -1 and 8 both answer as a failed PHY.
    if (port < 0 || port >= kMaxPorts) return PortState();
    m_lock.Lock();
    const PortState state = m_results[port];
    *valid = m_valid[port];
    m_lock.Unlock();
    return state;
}

uint32_t Link::GetSpeed(int port) {
    bool valid;
    return Read(port, &valid).m_speed;
}

bool Link::IsFullDuplex(int port) {
    bool valid;
    return Read(port, &valid).m_full_duplex;
}

bool Link::IsAutoNegEnabled(int port) {
    bool valid;
    return Read(port, &valid).m_auto_neg_enabled;
}

bool Link::IsAutoNegComplete(int port) {
    bool valid;
    return Read(port, &valid).m_auto_neg_complete;
}

bool Link::IsLinkUp(int port) {
    bool valid;
    return Read(port, &valid).m_link_up;
}

bool Link::IsPortValid(int port) {
    bool valid;
    Read(port, &valid);
    return valid;
}

bool Link::SetPortStateForTest(int port, const PortState& state, bool valid) {
    if (port < 0 || port >= kMaxPorts) return false;
    m_lock.Lock();
    // A failed port is stored cleared because getters such as IsLinkUp ignore the valid flag.
    m_results[port] = valid ? state : PortState();
    m_valid[port] = valid;
    m_lock.Unlock();
    return true;
}

}  // namespace Morvane::Ethernet
