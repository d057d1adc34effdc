// Placeholder until the route tables are built: it makes and owns the tables but looks nothing up.
//
// Router::VLANTable keeps one route table per VLAN id below 4096, made through
// the factory the stack manager installs, once per VLAN, and deleted with the
// VLANTable; its timer group holds the router's ageing and multicast timers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "foundation/loop/timer.h"
#include "net/router/route_table.h"

namespace Morvane::Router {

class VLANTable {
  public:
    static constexpr uint32_t kVlanIds = 4096;

    // Makes a new table; null when it cannot.
    using Factory = Table* (*)(void* context);

    VLANTable();
    VLANTable(const VLANTable&) = delete;
    VLANTable& operator=(const VLANTable&) = delete;
    ~VLANTable();

    // Later tables only: those made already stay as they are.
    void SetFactory(Factory f, void* context);
    // Null for a VLAN without a table and for an id of 4096 or more.
    Table* GetTable(uint16_t vid) const;
    // The VLAN's table, made through the factory when it has none yet; null
    // for an id of 4096 or more, without a factory, or when the factory fails.
    Table* CreateTable(uint16_t vid);
    // "VLANTable", head-searched: the router's ageing and multicast timers.
    Timer::Group& Timers() { return m_timers; }

  private:
    Factory m_factory = nullptr;
    void* m_factory_context = nullptr;
    std::map<uint16_t, std::unique_ptr<Table>> m_tables;
    Timer::Group m_timers;
};

}  // namespace Morvane::Router
