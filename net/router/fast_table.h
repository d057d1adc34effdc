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
#include <memory>

#include "foundation/core/string.h"
#include "net/router/route_table.h"

class Writable;

namespace Morvane::Router {

// A prefix as the trie keys it: the node that carries it is found again from
// the root along these bits.
struct RouteIdx {
    uint32_t network;
    uint32_t netmask;
};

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
    // The key may be the stored route itself: it is not read once removed.
    bool Delete(const Route& key) override;
    // Pre-order: a node's list, then child 0's subtree, then child 1's. Visitors
    // may add and delete routes of any trie; no node is freed before the
    // outermost walk ends.
    void ForEach(RouteVisitor visitor, void* context) override;
    void ForEachBest(RouteSelector selector, void* context) override;
    void ForEachDownStatic(RouteSelector selector, void* context,
                           const char* interface_name) override;
    const char* GetTypeName() const override { return "FastTable"; }
    // In debugging mode checks the trie before the change is logged.
    void Log(const Route& route, bool added, uint8_t reason) override;

    // The node's count equals its list's routes plus its children's counts;
    // when recursive, the same holds below. A null node passes.
    static bool SanityCheck(const FastTable* node, bool recursive);
    // Prints to out when given, after the sanity line, and answers ""; without
    // out answers the node lines as text.
    static Morvane::string Dump(const FastTable* node, Writable* out);
    // "dump", "sanity", "bug" [off] for one VLAN's trie; argv[0] is the
    // command's own word; table may be null. Answers 0.
    static int ConsoleCommand(FastTable* table, Writable* out, int argc, const char* const argv[]);

    // True while a walk of some trie is in progress.
    static bool IsWalking();
    // Prunes waiting for the outermost walk to end.
    static uint32_t PendingPrunes();

    const FastList* GetList() const { return m_list; }
    const FastTable* GetChild(int side) const { return side ? m_child1 : m_child0; }
    const FastTable* GetParent() const { return m_parent; }
    uint32_t GetBit() const { return m_bit; }
    uint32_t GetNodeNetwork() const { return m_network; }
    uint32_t GetNodeNetmask() const { return m_netmask; }
    int32_t GetCount() const { return m_count; }
    bool IsDebugging() const { return m_debug; }
    const Morvane::string& GetSnapshot() const { return m_snapshot; }

  private:
    // Tests reach in to break a count, which no operation ever does.
    friend struct FastTableTestAccess;

    // The lists of one address's path that cover it, root first, as a walk
    // from this node found them; good while no trie has changed shape since
    // (shape 0: never filled). A packet's source and its destination are
    // looked up from the same root, so each has its own.
    struct Covering {
        uint64_t shape = 0;
        uint32_t address = 0;
        uint32_t count = 0;
        const FastList* lists[33];
    };
    struct CoveringPair {
        Covering source;
        Covering destination;
    };
    const Covering& CoveringOf(Covering& cache, uint32_t address) const;

    bool IsLeaf() const { return m_child0 == nullptr && m_child1 == nullptr; }
    FastTable* ChildToward(uint32_t address) const {
        return (address & m_bit) ? m_child1 : m_child0;
    }
    // The next node of a prefix's path, made when missing; this node itself
    // when the prefix ends here.
    FastTable* Step(uint32_t network, uint32_t netmask);
    // A new list of the prefix here when there is none, then the route.
    bool Place(Route* route, uint32_t network, uint32_t netmask);
    // This node and every ancestor.
    void AddToCounts(int32_t delta);
    FastTable* Root();
    // Run after a node lost its list; climbs while nodes turn useless.
    static void Prune(FastTable* node);
    // On a root: prunes the node that still carries the prefix, if any.
    void PruneQueued(const RouteIdx& prefix);
    static void BeginWalk();
    static void EndWalk();
    template <typename Fn>
    void Walk(const Fn& fn);
    static void DumpNode(const FastTable* node, Writable* out, char* path, uint32_t depth,
                         Morvane::string* text);
    void DebugStep();

    FastList* m_list = nullptr;
    FastTable* m_child0 = nullptr;
    FastTable* m_child1 = nullptr;
    FastTable* m_parent;  // null at the root
    uint32_t m_bit;       // kRootBit at the root, halved per level, 0 at depth 32
    // The prefix last held here; kept when the list goes, so that a queued
    // prune finds the node again.
    uint32_t m_network = 0;
    uint32_t m_netmask = 0;
    int32_t m_count = 0;  // routes in this list and both subtrees
    bool m_debug = false;
    Morvane::string m_snapshot;  // the last dump taken in debugging mode
    // Made by the first look-up that starts here (the root, in practice).
    std::unique_ptr<CoveringPair> m_covering;
};

}  // namespace Morvane::Router
