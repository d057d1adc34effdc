#include "net/dhcp/dhcp_pool.h"

#include <algorithm>

#include "foundation/loop/tick.h"
#include "net/lan/arp_cache.h"

namespace Morvane {

namespace {

const char* Dotted(IpAddr address) { return FormatIpv4Static(address.ToU32()); }

// A trace of one address, its text made only when the trace is printed: the
// scans trace every address of the pool.
void TraceAddress(int32_t level, const char* fmt, IpAddr address)
    __attribute__((format(printf, 2, 0)));
void TraceAddress(int32_t level, const char* fmt, IpAddr address) {
    if (DhcpDebugLevel >= level) DhcpTrace(level, fmt, Dotted(address));
}

void EmptyList(Dlist<IpAddr>& list) {
    while (auto* node = list.First()) delete node;
}

// Cuts one address out of a sorted range set: a range that starts or ends
// there shrinks, one that holds it inside splits, a one-address range goes.
void CutAddress(RangeSet<IpAddr>& ranges, IpAddr address) {
    const uint32_t value = address.ToU32();
    for (auto* node = ranges.First(); node != nullptr; node = ranges.Next(node)) {
        const uint32_t low = node->m_value.m_low.ToU32();
        const uint32_t high = node->m_value.m_high.ToU32();
        if (value < low) return;
        if (value > high) continue;
        if (low == high) {
            delete node;
        } else if (value == low) {
            node->m_value.m_low = IpAddr(low + 1);
        } else if (value == high) {
            node->m_value.m_high = IpAddr(high - 1);
        } else {
            auto* upper =
                new RangeSet<IpAddr>::Node(range_t<IpAddr>{IpAddr(value + 1), IpAddr(high)});
            node->m_value.m_high = IpAddr(value - 1);
            if (auto* next = ranges.Next(node))
                ranges.InsertBefore(upper, next);
            else
                ranges.PushBack(upper);
        }
        return;
    }
}

}  // namespace

const char* LeaseStateText(int32_t state) {
    switch (state) {
        case ALLOCATED:
            return "ALLOCATED";
        case AUTO_DETECTED:
            return "AUTO_DETECTED";
        default:
            return "INVALID/ERROR!!!";
    }
}

size_t DhcpPool::HwHash::operator()(const DhcpHwAddr& hw) const {
    // FNV-1a over the bytes: the MAC's last bytes differ most among clients.
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : hw.m_bytes) hash = (hash ^ byte) * 1099511628211ull;
    return static_cast<size_t>(hash ^ (hash >> 32));
}

DhcpPool::DhcpPool(uint16_t vlan_id, ARP::Interface* arp) : DhcpResponder(vlan_id), m_arp(arp) {}

DhcpPool::~DhcpPool() = default;

DhcpPool::AddrList::Node* DhcpPool::NodeOf(IpAddr address) const {
    const uint32_t value = address.ToU32();
    auto at = std::lower_bound(m_pool_index.begin(), m_pool_index.end(), value,
                               [](const std::pair<uint32_t, AddrList::Node*>& entry, uint32_t v) {
                                   return entry.first < v;
                               });
    if (at == m_pool_index.end() || at->first != value) return nullptr;
    return at->second;
}

bool DhcpPool::InUse(IpAddr address) {
    return m_arp != nullptr && m_arp->Lookup(m_vlan_id, address) != nullptr;
}

void DhcpPool::ForgetOwnArpEntry(IpAddr address) {
    // The entry of an offered address is the server's own, set with the
    // offer: until a REQUEST takes it, it says nothing of whether the client
    // is there. Without it the look asks the host, so the offers to clients
    // that never came back (a flood of DISCOVERs) return to the pool at the
    // next scan instead of holding it for the entry's whole life.
    if (m_arp == nullptr) return;
    auto indexed = m_lease_by_ip.find(address);
    if (indexed == m_lease_by_ip.end()) return;
    const Lease* lease = FindLease(indexed->second);
    if (lease == nullptr || lease->m_state != ALLOCATED || lease->m_requested) return;
    static constexpr uint8_t kNoMac[6] = {};
    m_arp->Update(m_vlan_id, address, kNoMac);
}

void DhcpPool::MoveTo(AddrList::Node* node, AddrList& target) {
    if (node->m_list) node->m_list->Remove(node);
    target.PushBack(node);
}

void DhcpPool::BuildPool() {
    CutAddress(m_lease_ranges, m_own_address);
    for (auto* range = m_lease_ranges.First(); range != nullptr;
         range = m_lease_ranges.Next(range)) {
        uint32_t value = range->m_value.m_low.ToU32();
        const uint32_t high = range->m_value.m_high.ToU32();
        for (;;) {
            // Built in order, the index grows at its end; only a second build
            // searches it.
            auto at = !m_pool_index.empty() && m_pool_index.back().first < value
                          ? m_pool_index.end()
                          : std::lower_bound(m_pool_index.begin(), m_pool_index.end(), value,
                                             [](const std::pair<uint32_t, AddrList::Node*>& entry,
                                                uint32_t v) { return entry.first < v; });
            if (at == m_pool_index.end() || at->first != value) {
                auto* node = new AddrList::Node(IpAddr(value));
                m_current_free.PushBack(node);
                m_pool_index.insert(at, {value, node});
            }
            if (value == high) break;
            ++value;
        }
    }
}

void DhcpPool::ClearPool() {
    m_lease_by_ip.clear();
    m_lease_hash.clear();
    m_leases.clear();
    for (AddrList* list : {&m_current_free, &m_current_occupied, &m_scanning, &m_recheck,
                           &m_found_occupied, &m_still_occupied})
        EmptyList(*list);
    m_pool_index.clear();
}

void DhcpPool::ScanIPList() {
    DhcpTrace(1, "@%s\n", "ScanIPList");
    // A previous scan's lists hold pool addresses: they go back to where the
    // scan took them from, so that none is lost when the lists are emptied.
    while (auto* node = m_still_occupied.First()) MoveTo(node, m_current_occupied);
    while (auto* node = m_recheck.First()) MoveTo(node, m_current_occupied);
    while (auto* node = m_scanning.First()) MoveTo(node, m_current_free);
    while (auto* node = m_found_occupied.First()) MoveTo(node, m_current_occupied);

    while (auto* node = m_current_occupied.First()) {
        TraceAddress(1, "Scan m_current_occupied : %s status : ", node->m_value);
        ForgetOwnArpEntry(node->m_value);
        if (InUse(node->m_value)) {
            DhcpTrace(1, "Occupied\n");
            MoveTo(node, m_still_occupied);
        } else {
            DhcpTrace(1, "Free, need to check @PreenAddrs\n");
            MoveTo(node, m_recheck);
        }
    }
    while (auto* node = m_current_free.First()) {
        TraceAddress(1, "Scan m_current_free : %s status : ", node->m_value);
        if (InUse(node->m_value)) {
            DhcpTrace(1, "Occupied, need to create lease!\n");
            MoveTo(node, m_found_occupied);
        } else {
            DhcpTrace(1, "Free, need to check @PreenAddrs\n");
            MoveTo(node, m_scanning);
        }
    }
    while (auto* node = m_still_occupied.First()) MoveTo(node, m_current_occupied);
    if (!m_found_occupied.IsEmpty()) AddFreeButOccupiedLease();
}

void DhcpPool::PreenAddrs(uint32_t now) {
    (void)now;
    DhcpTrace(0, "@%s\n", "PreenAddrs");
    // Nothing waits there between scans (AddFreeButOccupiedLease empties it);
    // should anything, it was seen in use and stays taken rather than lost.
    while (auto* node = m_found_occupied.First()) MoveTo(node, m_current_occupied);

    bool freed = false;
    while (auto* node = m_recheck.First()) {
        const IpAddr address = node->m_value;
        if (InUse(address)) {
            MoveTo(node, m_current_occupied);
            continue;
        }
        MoveTo(node, m_current_free);
        freed = true;
        TraceAddress(1, "Free IP found @%s\n", address);
        auto indexed = m_lease_by_ip.find(address);
        if (indexed != m_lease_by_ip.end()) {
            if (Lease* lease = FindLease(indexed->second)) TerminateLease(lease);
            m_lease_by_ip.erase(address);
        }
    }
    bool found = false;
    while (auto* node = m_scanning.First()) {
        const IpAddr address = node->m_value;
        if (InUse(address)) {
            TraceAddress(1, "Occupied IP found @%s\n", address);
            MoveTo(node, m_found_occupied);
            found = true;
        } else {
            TraceAddress(1, "Free IP found @%s\n", address);
            MoveTo(node, m_current_free);
            freed = true;
        }
    }
    if (found) AddFreeButOccupiedLease();
    if (freed)
        ProcessDHCPMessageQueue(GetTickMs());
    else
        DhcpTrace(1, "No Free IP found\n");
    m_scan_in_progress = false;
}

void DhcpPool::AddFreeButOccupiedLease() {
    DhcpTrace(0, "%s\n", "AddFreeButOccupiedLease");
    while (auto* node = m_found_occupied.First()) {
        const IpAddr address = node->m_value;
        // Seen in use a moment ago: without a MAC now it still stays out of
        // the free list until a later scan finds it free at both looks.
        const uint8_t* mac = m_arp != nullptr ? m_arp->Lookup(m_vlan_id, address) : nullptr;
        if (mac != nullptr) {
            const DhcpHwAddr hw = DhcpHwAddrOfMac(mac);
            (void)AllocateLease(address, hw.m_bytes, AUTO_DETECTED);
        }
        MoveTo(node, m_current_occupied);
    }
}

bool DhcpPool::MoveOccupiedtoFreeIP(IpAddr address) {
    DhcpTrace(1, "@%s\n", "MoveOccupiedtoFreeIP");
    AddrList::Node* node = NodeOf(address);
    if (node == nullptr || node->m_list != &m_current_occupied) return false;
    MoveTo(node, m_current_free);
    m_lease_by_ip.erase(address);
    return true;
}

IpAddr DhcpPool::PreviousAddress(const uint8_t* request) {
    Lease* lease = FindClientLease(request);
    if (lease == nullptr) return IP_ADDR_ANY;
    TraceAddress(0, "Giving same address as before: %s\n", lease->m_address);
    if (m_arp != nullptr) m_arp->Update(m_vlan_id, lease->m_address, request + kDhcpChaddr);
    return lease->m_address;
}

IpAddr DhcpPool::ChooseAddress(const uint8_t* request, uint32_t request_length) {
    const IpAddr previous = PreviousAddress(request);
    if (!(previous == IP_ADDR_ANY)) return previous;
    const uint8_t* requested = GetOption(request, kDhcpOptRequestedAddress, request_length);
    // An option shorter than an address names none.
    if (requested != nullptr && requested[-1] >= 4) {
        AddrList::Node* node = NodeOf(DhcpReadAddr(requested));
        if (node != nullptr && node->m_list == &m_current_free) {
            MoveTo(node, m_current_occupied);
            return node->m_value;
        }
    }
    if (auto* head = m_current_free.First()) {
        MoveTo(head, m_current_occupied);
        return head->m_value;
    }
    return IP_ADDR_ANY;
}

Lease* DhcpPool::FindLease(const DhcpHwAddr& hw_address) {
    auto found = m_lease_hash.find(hw_address);
    return found == m_lease_hash.end() ? nullptr : found->second;
}

Lease* DhcpPool::FindLease(const uint8_t hw_address[16]) {
    DhcpHwAddr key;
    std::memcpy(key.m_bytes, hw_address, sizeof key.m_bytes);
    return FindLease(key);
}

bool DhcpPool::AllocateLease(IpAddr address, const uint8_t hw_address[16], int32_t state) {
    Lease lease;
    std::memcpy(lease.m_hw_address.m_bytes, hw_address, sizeof lease.m_hw_address.m_bytes);
    lease.m_address = address;
    lease.m_state = state;
    auto added = m_leases.emplace(lease.m_hw_address, lease);
    if (!added.second) return false;
    m_lease_hash.emplace(lease.m_hw_address, &added.first->second);
    m_lease_by_ip.emplace(address, lease.m_hw_address);
    if (m_arp != nullptr) m_arp->Update(m_vlan_id, address, hw_address);
    TraceAddress(1, "Allocating address %s\n", address);
    return true;
}

void DhcpPool::RenewLease(Lease* lease) {
    TraceAddress(1, "Renewing lease of address %s\n", lease->m_address);
    lease->m_requested = true;
    if (m_arp != nullptr) m_arp->Update(m_vlan_id, lease->m_address, lease->m_hw_address.m_bytes);
}

void DhcpPool::TerminateLease(Lease* lease) {
    const IpAddr address = lease->m_address;
    const DhcpHwAddr hw = lease->m_hw_address;
    const uint8_t* b = hw.m_bytes;
    if (DhcpDebugLevel >= 2)
        DhcpTrace(2, "DHCP: Lease of %s to %02X:%02X:%02X:%02X:%02X:%02X terminated.\n",
                  Dotted(address), b[0], b[1], b[2], b[3], b[4], b[5]);
    m_lease_hash.erase(hw);
    m_leases.erase(hw);
    m_lease_by_ip.erase(address);
    static const uint8_t kNoMac[6] = {};
    if (m_arp != nullptr) m_arp->Update(m_vlan_id, address, kNoMac);
}

}  // namespace Morvane
