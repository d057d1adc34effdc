// Config::RouteList: the static routes of the "ROUTE" groups, one position per
// group in the options' order. Each group must give "interface", "network",
// "netmask", "gateway" and a "metric" below 256; the group's id is the VLAN.
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "net/config/id_table.h"
#include "net/config/parser.h"

namespace Morvane::Config {

struct RouteListEntry {
    static constexpr uint32_t kInterfaceLength = 15;  // characters, NUL apart

    uint16_t m_id = 1;
    char m_interface[kInterfaceLength + 1] = {};
    IpAddr m_network;
    IpAddr m_netmask;
    IpAddr m_gateway;
    uint8_t m_metric = 1;
};

class RouteList : public Parser {
  public:
    RouteList() = default;
    ~RouteList() override = default;

    // A failing group leaves what it set in its position, uncounted; the next
    // group overwrites it.
    bool ParseEntry(uint16_t id, Group* group) override;
    void Reset() { m_count = 0; }
    uint16_t GetCount() const { return m_count; }
    // Reads of a position of 4096 or more answer the defaults (null for the
    // interface), writes false.
    uint16_t GetId(uint32_t position);
    bool SetId(uint32_t position, uint16_t id);
    const char* GetInterface(uint32_t position);
    // Keeps at most the first 15 characters; false for a null text too.
    bool SetInterface(uint32_t position, const char* name);
    IpAddr GetNetwork(uint32_t position);
    bool SetNetwork(uint32_t position, IpAddr network);
    IpAddr GetNetmask(uint32_t position);
    bool SetNetmask(uint32_t position, IpAddr netmask);
    IpAddr GetGateway(uint32_t position);
    bool SetGateway(uint32_t position, IpAddr gateway);
    uint8_t GetMetric(uint32_t position);
    bool SetMetric(uint32_t position, uint8_t metric);

    const IdTable<RouteListEntry>& Table() const { return m_table; }

  private:
    IdTable<RouteListEntry> m_table;
    uint16_t m_count = 0;
};

}  // namespace Morvane::Config
