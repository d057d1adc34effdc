// DhcpPool: the address pool and the lease table of one DHCP server.
//
// The pool is every address of the lease ranges but the server's own. Each
// pool address stands in exactly one of the lists m_current_free,
// m_current_occupied, m_scanning, m_recheck and m_found_occupied at the end of
// every operation; an index of the pool's nodes by address answers "which
// list holds it" without a walk. An address counts as free for a new client
// only when two looks at the ARP table, a scan's first (ScanIPList) and, 2000
// ms later, its second (PreenAddrs), found no host answering for it; addresses
// found in use become AUTO_DETECTED leases of the host that answers.
//
// Leases are kept in memory by the 16-byte hardware address, which holds the
// client's MAC and ten zero bytes (DhcpClientKey), with an index by address.
// A lease has no time-out. Everything runs under the server's lock.
//
// The server derives from this class: it sets m_own_address and
// m_lease_ranges before BuildPool and serves queued requests in
// ProcessDHCPMessageQueue once a scan has found free addresses.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/range_set.h"
#include "net/dhcp/dhcp_message.h"
#include "net/dhcp/dhcp_reply.h"

namespace Morvane {

namespace ARP {
class Interface;
}

enum LeaseState : int32_t {
    ALLOCATED = 0,      // given through DHCP
    AUTO_DETECTED = 1,  // found in use by a scan
};

// "ALLOCATED", "AUTO_DETECTED", and "INVALID/ERROR!!!" for any other value.
const char* LeaseStateText(int32_t state);

struct Lease {
    DhcpHwAddr m_hw_address;  // the MAC in the first 6 bytes, the other 10 zero
    IpAddr m_address;
    int32_t m_state = ALLOCATED;
    // A REQUEST took the offer (RenewLease): the client is there.
    bool m_requested = false;
};

class DhcpPool : public DhcpResponder {
  public:
    using AddrList = Dlist<IpAddr>;
    using LeaseTable = std::map<DhcpHwAddr, Lease>;
    using LeaseIndex = std::map<IpAddr, DhcpHwAddr>;

    // The ARP table is not owned; every call passes the VLAN id.
    DhcpPool(uint16_t vlan_id, ARP::Interface* arp);
    ~DhcpPool() override;

    // Cuts the own address out of m_lease_ranges and appends every address of
    // the ranges, ascending, to m_current_free; an address already in the pool
    // is not added twice.
    void BuildPool();
    // Empties the lease table, its index and every pool list.
    void ClearPool();

    // The first look of a scan: taken addresses that look free go to
    // m_recheck, free ones to m_scanning, free ones in use become leases.
    void ScanIPList();
    // The second look, at the timer's expiry (now in ms): what looked free
    // twice returns to the free list, ending the lease it had; then
    // ProcessDHCPMessageQueue when anything came free. Clears
    // m_scan_in_progress.
    void PreenAddrs(uint32_t now);
    // Records each address of m_found_occupied as an AUTO_DETECTED lease of
    // the host the ARP table names and moves it to m_current_occupied.
    void AddFreeButOccupiedLease();
    // A taken address back to the tail of the free list, its index entry
    // removed; false (nothing changed) for an address that is not taken.
    bool MoveOccupiedtoFreeIP(IpAddr address);

    // The address to offer the client of a request of request_length bytes:
    // its lease's, else its requested one (option 50) when free, else the
    // head of the free list; 0.0.0.0 when none. A free address chosen moves to
    // m_current_occupied.
    IpAddr ChooseAddress(const uint8_t* request, uint32_t request_length);
    // The address of the client's lease (its ARP entry refreshed), or 0.0.0.0.
    IpAddr PreviousAddress(const uint8_t* request);
    // The lease stored under exactly these 16 bytes, or null; valid until the
    // table changes.
    Lease* FindLease(const uint8_t hw_address[16]);
    Lease* FindLease(const DhcpHwAddr& hw_address);
    // The lease of the client that sent the message (DhcpClientKey), or null.
    Lease* FindClientLease(const uint8_t* message) { return FindLease(DhcpClientKey(message)); }
    // False, the old lease kept, when the hardware address has one already.
    bool AllocateLease(IpAddr address, const uint8_t hw_address[16], int32_t state);
    void RenewLease(Lease* lease);
    // Ends the lease (the pointer is invalid afterwards) and deletes the ARP
    // entry of its address; the address stays in its list.
    void TerminateLease(Lease* lease);

    const RangeSet<IpAddr>& LeaseRanges() const { return m_lease_ranges; }
    const AddrList& CurrentFree() const { return m_current_free; }
    const AddrList& CurrentOccupied() const { return m_current_occupied; }
    const AddrList& Scanning() const { return m_scanning; }
    const AddrList& Recheck() const { return m_recheck; }
    const AddrList& FoundOccupied() const { return m_found_occupied; }
    const LeaseTable& Leases() const { return m_leases; }
    const LeaseIndex& LeaseByIp() const { return m_lease_by_ip; }
    bool ScanInProgress() const { return m_scan_in_progress; }

  protected:
    // Serves the queued DISCOVERs once free addresses are known (now in ms).
    virtual void ProcessDHCPMessageQueue(uint32_t now) = 0;

    ARP::Interface* m_arp;
    RangeSet<IpAddr> m_lease_ranges;  // sorted, without the own address once built
    AddrList m_current_free;          // taken from the head, returned to the tail
    AddrList m_current_occupied;      // offered, leased or found in use
    AddrList m_scanning;              // looked free at the first look
    AddrList m_recheck;               // taken, but looked free at the first look
    AddrList m_found_occupied;        // free but in use, until recorded as leases
    AddrList m_still_occupied;        // the first look's scratch list
    bool m_scan_in_progress = false;  // from a scan's first look to its second
    LeaseTable m_leases;
    LeaseIndex m_lease_by_ip;  // the first lease that claims an address keeps it

  private:
    // The address's node in whichever list holds it, or null outside the pool.
    AddrList::Node* NodeOf(IpAddr address) const;
    // Whether the ARP table answers for the address.
    bool InUse(IpAddr address);
    // Deletes the ARP entry of an address offered through DHCP and never
    // requested, so that the next look asks the host; other entries stay.
    void ForgetOwnArpEntry(IpAddr address);
    // Unlinks the node from its list and appends it to the target.
    static void MoveTo(AddrList::Node* node, AddrList& target);

    struct HwHash {
        size_t operator()(const DhcpHwAddr& hw) const;
    };

    // The leases of m_leases by hardware address again, for look-ups: the
    // ordered table keeps the console's order, this one finds a client in
    // one step. A map's elements never move, so the pointers stay valid.
    std::unordered_map<DhcpHwAddr, Lease*, HwHash> m_lease_hash;
    // Every pool node by address, ascending (the pool is built in order).
    std::vector<std::pair<uint32_t, AddrList::Node*>> m_pool_index;
};

}  // namespace Morvane
