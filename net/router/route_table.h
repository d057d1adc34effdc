// The route table of one VLAN, and its list kind.
//
// Table is the contract that both kinds keep: SlowTable scans its prefix
// lists, FastTable (fast_table.h) walks a binary trie. Each keeps the routes of
// one prefix in one route list, ages its dynamic routes once a second as a
// periodic timer (named after its VLAN by the VLAN table), and keeps a change
// log. Event-loop thread only; visitors may delete the routes they are given.
#pragma once

#include <cstdint>

#include "foundation/loop/timer.h"
#include "net/router/route.h"
#include "net/router/route_log.h"

class Writable;

namespace Morvane::Router {

class Table : public Timer::Periodic {
  public:
    static constexpr int32_t kAgeLimit = -60;
    // The limit of a dynamic route through "sat0" under fast failover.
    static constexpr int32_t kFastFailoverAgeLimit = 145;

    // Timer "table"; log on (the factory sets it), no fast failover.
    Table();
    ~Table() override;

    // The ageing pass.
    void OnTimeout(uint32_t now) override;

    // Some prefix covering the address has a usable route through the interface.
    virtual bool IsValidSource(IpAddr address, const Interface* iface) = 0;
    // The best route of the longest covering prefix that has a usable route.
    virtual Route* Lookup(IpAddr address) = 0;
    virtual Route* Find(const Route& key) = 0;
    // The table owns the route only on true.
    virtual bool Add(Route* route) = 0;
    virtual bool Delete(const Route& key) = 0;
    virtual void ForEach(RouteVisitor visitor, void* context) = 0;
    virtual void ForEachBest(RouteSelector selector, void* context) = 0;
    virtual void ForEachDownStatic(RouteSelector selector, void* context,
                                   const char* interface_name) = 0;
    // "SlowTable" or "FastTable".
    virtual const char* GetTypeName() const = 0;
    virtual void SetLogEnabled(bool enabled);
    virtual void SetFastFailover(bool fast);
    virtual bool IsFastFailover() const;
    virtual bool IsLogEnabled() const;
    virtual void ClearLog();
    // Nothing while the log is off.
    virtual void Log(const Route& route, bool added, uint8_t reason);
    virtual void PrintLog(Writable* out) const;

    const Log::History& GetLog() const { return m_log; }

  private:
    bool m_log_enabled = true;
    bool m_fast_failover = false;
    Log::History m_log;
};

class SlowTable : public Table {
  public:
    SlowTable() = default;
    ~SlowTable() override;

    bool IsValidSource(IpAddr address, const Interface* iface) override;
    Route* Lookup(IpAddr address) override;
    Route* Find(const Route& key) override;
    bool Add(Route* route) override;
    bool Delete(const Route& key) override;
    void ForEach(RouteVisitor visitor, void* context) override;
    void ForEachBest(RouteSelector selector, void* context) override;
    void ForEachDownStatic(RouteSelector selector, void* context,
                           const char* interface_name) override;
    const char* GetTypeName() const override { return "SlowTable"; }

    // Prefix lists, in the order their first route arrived.
    uint32_t ListCount() const { return m_lists.Count(); }

  private:
    using Node = Dlist<SlowList*>::Node;
    Node* FindList(IpAddr network, IpAddr netmask) const;

    Dlist<SlowList*> m_lists;
};

}  // namespace Morvane::Router
