// The change log of a route table: the last route additions and deletions,
// with the millisecond tick and the cause of each.
//
// At most 10000 records. A full history evicts its oldest record of another
// cause than "Config", so configuration changes are never pushed out; when
// nothing else is left to evict, new records are dropped until the log is
// cleared. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"

class Writable;

namespace Morvane::Router {

class Route;

namespace Log {

enum Reason : uint8_t { kConfig = 1, kRip = 2, kTimeout = 3 };

// "Config", "RIP", "Timeout", else "Unknown Reason".
const char* ReasonText(uint8_t reason);

class Instance {
  public:
    // The interface name is "X" for a route without interface, "NULL" for an
    // interface without a name.
    Instance(const Route& route, bool added, uint8_t reason, uint32_t time);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    virtual ~Instance();

    IpAddr GetNetwork() const { return m_network; }
    IpAddr GetNetmask() const { return m_netmask; }
    IpAddr GetGateway() const { return m_gateway; }
    // Null when the record has none.
    const char* GetInterfaceName() const { return m_interface_name; }
    bool IsAdded() const { return m_added != 0; }
    uint8_t GetReason() const { return m_reason; }
    uint32_t GetTime() const { return m_time; }

  private:
    IpAddr m_network;
    IpAddr m_netmask;
    IpAddr m_gateway;
    char* m_interface_name = nullptr;
    uint8_t m_added;
    uint8_t m_reason;
    uint32_t m_time;
};

class History {
  public:
    static constexpr uint32_t kMaxRecords = 10000;

    History() = default;
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    virtual ~History();

    // Takes the record; destroys it when the history has no room for it.
    void Add(Instance* record);
    // One line per record, oldest first, then the count line.
    void Print(Writable* out) const;
    void Clear();
    uint32_t Count() const { return m_records.Count(); }
    // Null when empty.
    const Instance* Oldest() const;
    const Instance* Newest() const;

  private:
    using Node = Dlist<Instance*>::Node;
    Dlist<Instance*> m_records;
    Node* m_cursor = nullptr;  // the last "Config" record skipped by eviction
};

}  // namespace Log
}  // namespace Morvane::Router
