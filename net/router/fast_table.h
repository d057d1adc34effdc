// Morvane::Router::FastTable: the trie kind of route table.
//
// A binary trie over the destination address, most significant bit first, so
// that a lookup follows one root-to-leaf path of at most 33 nodes whatever the
// number of prefixes. Every node is a FastTable; only the root is a table in
// the full sense (named, ageing as a timer, keeping the change log). A prefix
// list sits as high on its path as nothing else needs the path and is pushed
// down when another prefix does; nodes that become useless are pruned, but
// never while a walk of any trie is in progress: those prunes are queued and
// run when the outermost walk ends. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "net/router/route_table.h"

class Writable;

namespace Morvane::Router {

class FastTable : public Table {
  public:
    static constexpr uint32_t kRootBit = 0x80000000u;

    // The stack's factory makes the root: FastTable(kRootBit, nullptr).
    FastTable(uint32_t bit, FastTable* parent);
    ~FastTable() override;

    bool IsValidSource(IpAddr address, const Interface* iface) override;
    Route* Lookup(IpAddr address) override;
    Route* Find(const Route& key) override;
    bool Add(Route* route) override;
    bool Delete(const Route& key) override;
    void ForEach(RouteVisitor visitor, void* context) override;
    void ForEachBest(RouteSelector selector, void* context) override;
    void ForEachDownStatic(RouteSelector selector, void* context,
                           const char* interface_name) override;
    const char* GetTypeName() const override { return "FastTable"; }
    // In debugging mode checks the trie after the change is logged.
    void Log(const Route& route, bool added, uint8_t reason) override;

    // The node's count equals its list's routes plus its children's counts;
    // when recursive, the same holds below.
    static bool SanityCheck(const FastTable* node, bool recursive);
    // Prints to out when given (then answers ""), else answers the text.
    static Morvane::string Dump(const FastTable* node, Writable* out);
    // "dump", "sanity", "bug" [off] for one VLAN's trie; table may be null.
    static int ConsoleCommand(FastTable* table, Writable* out, int argc, const char* const argv[]);

    const FastList* GetList() const { return m_list; }
    const FastTable* GetChild(int side) const { return side ? m_child1 : m_child0; }
    const FastTable* GetParent() const { return m_parent; }
    uint32_t GetBit() const { return m_bit; }
    uint32_t GetNodeNetwork() const { return m_network; }
    uint32_t GetNodeNetmask() const { return m_netmask; }
    int32_t GetCount() const { return m_count; }
    bool IsDebugging() const { return m_debug; }

  private:
    FastList* m_list = nullptr;
    FastTable* m_child0 = nullptr;
    FastTable* m_child1 = nullptr;
    FastTable* m_parent;
    uint32_t m_bit;
    uint32_t m_network = 0;
    uint32_t m_netmask = 0;
    int32_t m_count = 0;
    bool m_debug = false;
    Morvane::string m_snapshot;
    // Until the trie is built its operations answer from a list table.
    SlowTable* m_interim = nullptr;
};

}  // namespace Morvane::Router
