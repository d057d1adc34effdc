#include "net/router/route_log.h"

#include "net/router/route.h"

namespace Morvane::Router::Log {

// The records land with the route-table work; until then nothing is kept.
const char* ReasonText(uint8_t) { return "Unknown Reason"; }

Instance::Instance(const Route& route, bool added, uint8_t reason, uint32_t time)
    : m_network(route.GetNetwork()),
      m_netmask(route.GetNetmask()),
      m_gateway(route.GetGateway()),
      m_added(added ? 1 : 0),
      m_reason(reason),
      m_time(time) {}

Instance::~Instance() = default;

History::~History() = default;

void History::Add(Instance* record) { delete record; }
void History::Print(Writable*) const {}
void History::Clear() {}
const Instance* History::Oldest() const { return nullptr; }
const Instance* History::Newest() const { return nullptr; }

}  // namespace Morvane::Router::Log
