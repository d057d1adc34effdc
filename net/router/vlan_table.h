// Morvane::Router::VLANTable: the route tables of all VLANs.
//
// One table per VLAN id below 4096, made through the factory when the VLAN's
// first route arrives, named "vlan<id>" and started as a 1000 ms periodic timer
// of this group, which drives every table's ageing. A table lives until the
// set is destroyed, even when it becomes empty. Every operation refuses an id
// of 4096 or more and answers false, null or nothing for a VLAN without table.
#pragma once

#include <cstdint>

#include "foundation/loop/timer.h"
#include "net/router/route_table.h"

namespace Morvane::Router {

class VLANTable : public Timer::Group {
  public:
    static constexpr uint32_t kVlanIds = 4096;
    static constexpr uint32_t kAgeingPeriodMs = 1000;

    // Makes a new table; null when it cannot.
    using Factory = Table* (*)();

    // Group "router", queue kind 1.
    explicit VLANTable(Factory factory);
    ~VLANTable() override;

    virtual bool IsValidSource(uint16_t vid, IpAddr address, const Interface* iface);
    virtual Route* Lookup(uint16_t vid, IpAddr address);
    virtual Route* Find(uint16_t vid, const Route& key);
    // The caller keeps the route on false.
    virtual bool Add(uint16_t vid, Route* route);
    virtual bool Delete(uint16_t vid, const Route& key);
    virtual void ForEach(uint16_t vid, RouteVisitor visitor, void* context);
    virtual void ForEachBest(uint16_t vid, RouteSelector selector, void* context);
    virtual void ForEachDownStatic(uint16_t vid, RouteSelector selector, void* context,
                                   const char* interface_name);

    Table* GetTable(uint16_t vid) const;

  private:
    Factory m_factory;
    Table* m_tables[kVlanIds] = {};
};

}  // namespace Morvane::Router
