#include "net/router/fast_table.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/core/trace.h"

namespace Morvane::Router {

namespace {

// A queued prune names its trie as well: a visitor may delete from another
// trie than the one walking, and each prefix must be pruned where it was.
struct PendingPrune {
    FastTable* root;
    RouteIdx prefix;
};

// Shared by every trie of the process: nesting depth of root walks, and the
// prunes they held back (made on first use, freed once run).
uint32_t g_walk_depth = 0;
std::vector<PendingPrune>* g_pending = nullptr;
// Moves on every change that may add, move or free a node or a list of any
// trie: a covering path taken at an older shape is walked again.
uint64_t g_shape = 1;

int32_t ListCount(const FastList* list) { return list ? static_cast<int32_t>(list->Count()) : 0; }

int32_t NodeCount(const FastTable* node) { return node ? node->GetCount() : 0; }

}  // namespace

FastTable::FastTable(uint32_t bit, FastTable* parent) : m_parent(parent), m_bit(bit) {}

FastTable::~FastTable() {
    ++g_shape;
    if (m_parent == nullptr && g_pending != nullptr) {
        // A root going away during a walk leaves nothing queued behind it.
        std::vector<PendingPrune>& queue = *g_pending;
        for (size_t i = 0; i < queue.size();) {
            if (queue[i].root == this) {
                queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    delete m_list;
    delete m_child0;
    delete m_child1;
}

bool FastTable::IsWalking() { return g_walk_depth > 0; }

uint32_t FastTable::PendingPrunes() {
    return g_pending ? static_cast<uint32_t>(g_pending->size()) : 0;
}

FastTable* FastTable::Root() {
    FastTable* node = this;
    while (node->m_parent) node = node->m_parent;
    return node;
}

FastTable* FastTable::Step(uint32_t network, uint32_t netmask) {
    if ((netmask & m_bit) == 0) return this;
    FastTable*& child = (network & m_bit) ? m_child1 : m_child0;
    if (child == nullptr) child = new FastTable(m_bit >> 1, this);
    return child;
}

void FastTable::AddToCounts(int32_t delta) {
    for (FastTable* node = this; node; node = node->m_parent) node->m_count += delta;
}

bool FastTable::Place(Route* route, uint32_t network, uint32_t netmask) {
    const bool made = m_list == nullptr;
    if (made) m_list = new FastList(IpAddr(network), IpAddr(netmask));
    if (!m_list->Insert(route)) {
        if (made) {
            delete m_list;
            m_list = nullptr;
        }
        return false;
    }
    m_network = network;
    m_netmask = netmask;
    AddToCounts(1);
    return true;
}

const FastTable::Covering& FastTable::CoveringOf(Covering& cache, uint32_t address) const {
    if (cache.shape == g_shape && cache.address == address) return cache;
    cache.count = 0;
    for (const FastTable* node = this; node; node = node->ChildToward(address)) {
        if (node->m_list && (address & node->m_netmask) == node->m_network)
            cache.lists[cache.count++] = node->m_list;
    }
    cache.shape = g_shape;
    cache.address = address;
    return cache;
}

// Only which lists cover an address is kept from one packet to the next: the
// routes' usability and costs are read afresh every time.
bool FastTable::IsValidSource(IpAddr address, const Interface* iface) {
    if (!m_covering) m_covering = std::make_unique<CoveringPair>();
    const Covering& path = CoveringOf(m_covering->source, address.ToU32());
    for (uint32_t i = 0; i < path.count; ++i) {
        if (path.lists[i]->HasUsableRouteVia(address, iface)) return true;
    }
    return false;
}

Route* FastTable::Lookup(IpAddr address) {
    if (!m_covering) m_covering = std::make_unique<CoveringPair>();
    const Covering& path = CoveringOf(m_covering->destination, address.ToU32());
    Route* answer = nullptr;
    // The deepest covering list with a usable route wins.
    for (uint32_t i = 0; i < path.count; ++i) {
        if (Route* best = path.lists[i]->Best()) answer = best;
    }
    return answer;
}

Route* FastTable::Find(const Route& key) {
    const uint32_t network = key.GetNetwork().ToU32();
    const uint32_t netmask = key.GetNetmask().ToU32();
    for (const FastTable* node = this; node; node = node->ChildToward(network)) {
        if (node->m_list && node->m_network == network && node->m_netmask == netmask)
            return node->m_list->Find(key);
    }
    return nullptr;
}

bool FastTable::Add(Route* route) {
    if (route == nullptr) return false;
    ++g_shape;
    const uint32_t network = route->GetNetwork().ToU32();
    const uint32_t netmask = route->GetNetmask().ToU32();
    FastTable* node = this;
    for (;;) {
        if (node->m_list == nullptr && node->IsLeaf()) return node->Place(route, network, netmask);
        if (node->m_list && node->m_network == network && node->m_netmask == netmask) {
            if (!node->m_list->Insert(route)) return false;
            node->AddToCounts(1);
            return true;
        }
        if (node->m_bit == 0) return false;
        FastTable* next = node->Step(network, netmask);
        if (node->m_list) {
            // A list held above its natural node makes way for the new path.
            FastTable* down = node->Step(node->m_network, node->m_netmask);
            if (down != node && down->m_list == nullptr) {
                down->m_list = node->m_list;
                down->m_network = node->m_network;
                down->m_netmask = node->m_netmask;
                down->m_count += ListCount(node->m_list);
                node->m_list = nullptr;
                node->m_network = 0;
                node->m_netmask = 0;
            }
        }
        if (next != node) {
            node = next;
            continue;
        }
        if (node->m_list) return false;
        return node->Place(route, network, netmask);
    }
}

bool FastTable::Delete(const Route& key) {
    ++g_shape;
    // Copied first: the key may be the route that Remove destroys.
    const uint32_t network = key.GetNetwork().ToU32();
    const uint32_t netmask = key.GetNetmask().ToU32();
    for (FastTable* node = this; node; node = node->ChildToward(network)) {
        if (node->m_list == nullptr || node->m_network != network || node->m_netmask != netmask)
            continue;
        if (!node->m_list->Remove(key)) return false;
        node->AddToCounts(-1);
        if (node->m_list->IsEmpty()) {
            delete node->m_list;
            node->m_list = nullptr;
            if (g_walk_depth > 0) {
                if (g_pending == nullptr) g_pending = new std::vector<PendingPrune>();
                g_pending->push_back({node->Root(), {network, netmask}});
            } else {
                Prune(node);
            }
        }
        return true;
    }
    return false;
}

void FastTable::Prune(FastTable* node) {
    ++g_shape;
    while (node) {
        if (node->m_list || (node->m_child0 && node->m_child1)) {
            for (FastTable** child : {&node->m_child0, &node->m_child1}) {
                if (*child && (*child)->m_list == nullptr && (*child)->IsLeaf()) {
                    delete *child;
                    *child = nullptr;
                }
            }
            // Two sibling leaves emptied in one walk leave their parent an
            // empty leaf in turn: it goes the same way. A single deletion never
            // gets here with both children empty.
            if (node->m_list || !node->IsLeaf()) return;
            continue;
        }
        if (node->IsLeaf()) {
            node = node->m_parent;
            continue;
        }
        FastTable** child = nullptr;
        if (node->m_child0 && node->m_child0->IsLeaf()) {
            child = &node->m_child0;
        } else if (node->m_child1 && node->m_child1->IsLeaf()) {
            child = &node->m_child1;
        } else {
            return;
        }
        FastTable* leaf = *child;
        if (leaf->m_list) {
            node->m_list = leaf->m_list;
            node->m_network = leaf->m_network;
            node->m_netmask = leaf->m_netmask;
            leaf->m_list = nullptr;
        }
        delete leaf;
        *child = nullptr;
        node = node->m_parent;
    }
}

void FastTable::PruneQueued(const RouteIdx& prefix) {
    for (FastTable* node = this; node; node = node->ChildToward(prefix.network)) {
        if (node->m_network == prefix.network && node->m_netmask == prefix.netmask) {
            Prune(node);
            return;
        }
        if ((prefix.netmask & node->m_bit) == 0) return;
    }
}

void FastTable::BeginWalk() { ++g_walk_depth; }

void FastTable::EndWalk() {
    if (--g_walk_depth > 0) return;
    while (g_pending) {
        std::vector<PendingPrune>* queue = g_pending;
        g_pending = nullptr;
        for (const PendingPrune& entry : *queue) entry.root->PruneQueued(entry.prefix);
        delete queue;
    }
}

template <typename Fn>
void FastTable::Walk(const Fn& fn) {
    // The children are read only after the list is done: a visitor's addition
    // may have pushed the list down or grown the path.
    if (m_list) fn(m_list);
    if (m_child0) m_child0->Walk(fn);
    if (m_child1) m_child1->Walk(fn);
}

void FastTable::ForEach(RouteVisitor visitor, void* context) {
    const bool root = m_parent == nullptr;
    if (root) BeginWalk();
    Walk([&](FastList* list) { list->ForEach(visitor, context); });
    if (root) EndWalk();
}

void FastTable::ForEachBest(RouteSelector selector, void* context) {
    const bool root = m_parent == nullptr;
    if (root) BeginWalk();
    Walk([&](FastList* list) { list->ForBest(selector, context); });
    if (root) EndWalk();
}

void FastTable::ForEachDownStatic(RouteSelector selector, void* context,
                                  const char* interface_name) {
    const bool root = m_parent == nullptr;
    if (root) BeginWalk();
    Walk([&](FastList* list) { list->ForDownStatic(selector, context, interface_name); });
    if (root) EndWalk();
}

bool FastTable::SanityCheck(const FastTable* node, bool recursive) {
    if (node == nullptr) return true;
    if (node->m_count !=
        ListCount(node->m_list) + NodeCount(node->m_child0) + NodeCount(node->m_child1))
        return false;
    return !recursive || (SanityCheck(node->m_child0, true) && SanityCheck(node->m_child1, true));
}

void FastTable::DumpNode(const FastTable* node, Writable* out, char* path, uint32_t depth,
                         Morvane::string* text) {
    const bool ok = SanityCheck(node, false);
    if (node->m_list || !ok) {
        const Morvane::string network = node->m_list ? node->m_list->GetNetwork().ToString() : "X";
        const Morvane::string netmask = node->m_list ? node->m_list->GetNetmask().ToString() : "X";
        char line[160];
        snprintf(line, sizeof line,
                 "%-32s %-16s %-16s TT(%4" PRId32 ") RT(%2" PRId32 ") L(%4" PRId32 ") R(%4" PRId32
                 ") [%s]\n",
                 path, network.c_str(), netmask.c_str(), node->m_count, ListCount(node->m_list),
                 NodeCount(node->m_child0), NodeCount(node->m_child1), ok ? "OK " : "BAD");
        if (out) {
            out->Printf("%s", line);
        } else {
            text->Append(line);
        }
    }
    const FastTable* children[2] = {node->m_child0, node->m_child1};
    for (int side = 0; side < 2; ++side) {
        // A child exists only above depth 32, so the path never passes 32 marks.
        if (children[side] == nullptr || depth >= 32) continue;
        path[depth] = side ? '1' : '0';
        path[depth + 1] = '\0';
        DumpNode(children[side], out, path, depth + 1, text);
        path[depth] = '\0';
    }
}

Morvane::string FastTable::Dump(const FastTable* node, Writable* out) {
    Morvane::string text;
    if (node == nullptr) return text;
    if (out)
        out->Printf("FastTable Sanity Check %s\n", SanityCheck(node, true) ? "Succeed" : "Failed");
    char path[33] = "";
    DumpNode(node, out, path, 0, &text);
    return text;
}

void FastTable::DebugStep() {
    Morvane::string now = Dump(this, nullptr);
    if (!SanityCheck(this, true)) {
        if (const Log::Instance* last = GetLog().Newest()) {
            const char* name = last->GetInterfaceName();
            TracePrintf(
                "\r\nFastTable Manipulation Fail after %s %-16s %-16s %-16s %-10s by %s\r\n",
                last->IsAdded() ? "Add" : "Del", last->GetNetwork().ToString().c_str(),
                last->GetNetmask().ToString().c_str(), last->GetGateway().ToString().c_str(),
                name ? name : "X", Log::ReasonText(last->GetReason()));
        }
        TracePrintf("\r\nFrom:\r\n%s", m_snapshot.c_str());
        TracePrintf("\r\nTo:\r\n%s", now.c_str());
        m_debug = false;
    }
    m_snapshot = now;
}

void FastTable::Log(const Route& route, bool added, uint8_t reason) {
    if (m_debug) DebugStep();
    Table::Log(route, added, reason);
}

int FastTable::ConsoleCommand(FastTable* table, Writable* out, int argc, const char* const argv[]) {
    const char* word = (table && argc >= 2 && argv) ? argv[1] : nullptr;
    if (word && strcmp(word, "dump") == 0) {
        if (out) Dump(table, out);
    } else if (word && strcmp(word, "sanity") == 0) {
        if (out)
            out->Printf("FastTable Sanity Check %s\r\n",
                        SanityCheck(table, true) ? "Succeed" : "Failed");
    } else if (word && strcmp(word, "bug") == 0) {
        table->m_debug = !(argc == 3 && argv[2] && strcmp(argv[2], "off") == 0);
    } else if (out) {
        out->Printf("trie dump|sanity\n");
    }
    return 0;
}

}  // namespace Morvane::Router
