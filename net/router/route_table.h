// Placeholder until the route tables are built: they keep their flags and hold no routes.
//
// Router::Table is the route table of one VLAN; FastTable is the trie kind and
// SlowTable the list kind. The VLAN table makes them through the factory the
// stack manager installs, which passes each new table the process-wide
// route-logging and fast-RIP-failover flags.
#pragma once

#include <cstdint>
#include <string>

namespace Morvane::Router {

class Table {
  public:
    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    virtual ~Table();

    virtual const char* GetTypeName() const = 0;

    void SetLogEnabled(bool enabled) { m_log_enabled = enabled; }
    bool IsLogEnabled() const { return m_log_enabled; }
    void SetFastRipFailover(bool fast) { m_fast_rip_failover = fast; }
    bool IsFastRipFailover() const { return m_fast_rip_failover; }

    // "vlan%u", given by the VLAN table that made the table.
    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name ? name : ""; }

  private:
    std::string m_name;
    bool m_log_enabled = false;
    bool m_fast_rip_failover = false;
};

class FastTable : public Table {
  public:
    FastTable(uint32_t first, int second) : m_first(first), m_second(second) {}
    const char* GetTypeName() const override { return "FastTable"; }

    uint32_t m_first;
    int m_second;
};

class SlowTable : public Table {
  public:
    SlowTable() = default;
    const char* GetTypeName() const override { return "SlowTable"; }
};

}  // namespace Morvane::Router
