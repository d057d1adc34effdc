/*
 * Keeps a bounded list of route changes and prints it as text. Each record copies what it needs
 * from the route when it is built, so it stays readable after the route is destroyed. The list
 * owns its records and frees them on eviction, on clearing and on destruction, while a cursor
 * remembers how far eviction has already searched.
 */
#include "net/router/route_log.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/string.h"
#include "foundation/core/trace.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/router/route.h"
#include "net/router/router_interface.h"

namespace Morvane::Router::Log {

namespace {

constexpr uint32_t kMsPerDay = 86400000;

// Returns a strdup copy in each case, the fixed texts included, so the record can release the name
// with free without asking where it came from.
char* InterfaceNameOf(const Route& route) {
    const Interface* iface = route.GetInterface();
    if (iface == nullptr) return strdup("X");
    const char* name = iface->GetName();
    return strdup(name != nullptr && name[0] != '\0' ? name : "NULL");
}

}  // namespace

const char* ReasonText(uint8_t reason) {
    switch (reason) {
        case kConfig:
            return "Config";
        case kRip:
            return "RIP";
        case kTimeout:
            return "Timeout";
        default:
            return "Unknown Reason";
    }
}

Instance::Instance(const Route& route, bool added, uint8_t reason, uint32_t time)
    : m_network(route.GetNetwork()),
      m_netmask(route.GetNetmask()),
      m_gateway(route.GetGateway()),
      m_interface_name(InterfaceNameOf(route)),
      m_added(added ? 1 : 0),
      m_reason(reason),
      m_time(time) {}

Instance::~Instance() { free(m_interface_name); }

History::~History() { Clear(); }

void History::Add(Instance* record) {
    if (record == nullptr) return;
    if (m_records.Count() >= kMaxRecords) {
        // Records up to and including the cursor are all "Config", so the search resumes behind it
        // instead of rescanning the front. With C C C R R the first eviction moves the cursor to
        // the third C and takes the first R.
        Node* candidate = m_cursor ? m_records.Next(m_cursor) : m_records.First();
        while (candidate != nullptr && candidate->m_value->GetReason() == kConfig) {
            m_cursor = candidate;
            candidate = m_records.Next(candidate);
        }
        // The cursor now rests on the last record, so later calls end here without a scan until
        // the list is cleared.
        if (candidate == nullptr) {
            // Only configuration changes are left to evict: they are kept.
            delete record;
            return;
        }
        Instance* evicted = candidate->m_value;
        delete candidate;
        delete evicted;
    }
    m_records.PushBack(new Node(record));
}

void History::Print(Writable* out) const {
    if (out == nullptr) return;
    for (const Node* node = m_records.First(); node; node = m_records.Next(node)) {
        const Instance* record = node->m_value;
        // The tick, not the wall clock: the time of day since the tick's origin.
        const uint32_t ms = record->GetTime() % kMsPerDay;
        const char* name = record->GetInterfaceName();
        // A tick of 3723004 prints as 01:02:03:004. The ToString temporaries live until the whole
        // call has returned, so their c_str pointers hold.
        out->Printf("[%02d:%02d:%02d:%03d] %-16s %-16s %-16s %-10s %s by %s\n",
                    static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                    static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000),
                    record->GetNetwork().ToString().c_str(),
                    record->GetNetmask().ToString().c_str(),
                    record->GetGateway().ToString().c_str(), name ? name : "X",
                    record->IsAdded() ? "Add" : "Del", ReasonText(record->GetReason()));
    }
    out->Printf("\r\n%d records\r\n", static_cast<int>(m_records.Count()));
}

void History::Clear() {
    DeleteNodesAndValues(&m_records);
    // The cursor points at a node of the list, so it must not outlive the nodes just destroyed.
    m_cursor = nullptr;
}

const Instance* History::Oldest() const {
    const Node* node = m_records.First();
    return node ? node->m_value : nullptr;
}

const Instance* History::Newest() const {
    const Node* node = m_records.Last();
    return node ? node->m_value : nullptr;
}

}  // namespace Morvane::Router::Log
