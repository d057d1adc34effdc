// STable: the scheduling key table of one loop class in one priority group.
//
// Requesters stand in the table under their key, a 32-bit virtual time that
// wraps. The table serves the smallest key at or after its running key, wraps
// around to the smallest key when none is left after it, and moves the running
// key to the key served; equal keys are served first in, first out. Keys that
// fall behind the running key or run too far ahead of it are repaired, and
// each repair is left as a warning on the requester.
//
// A requester's presence is mirrored by the queued flag of its loop of the
// table's class: set on insertion, cleared when it is removed or handed out.
//
// The table runs on every pull, so a pass must not allocate: the entries sit
// in one vector sorted by key, ties in insertion order (the order an ordered
// multimap keeps), whose capacity stays between passes. A group holds a few
// requesters, so moving the entries behind an insertion costs less than a
// tree's node walk and rebalancing, and a lone requester moves nothing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/core/string.h"
#include "qos/groupqos/requester.h"

namespace Morvane::GroupQoS {

class STable {
  public:
    using Entries = std::vector<std::pair<uint32_t, Requester*>>;

    // How far ahead of the running key, times the requester's cost, a key may
    // run before the tables have seen a pass.
    static constexpr int32_t kDefaultThreshold = 1600;

    STable() = default;
    STable(const STable&) = delete;
    STable& operator=(const STable&) = delete;
    virtual ~STable() = default;

    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    bool IsEmpty() const { return m_entries.empty(); }
    // Removes every entry; the requesters' flags are left as they are.
    void Clear() { m_entries.clear(); }
    int32_t GetClass() const { return m_class; }
    void SetClass(int32_t loop_class) { m_class = loop_class; }
    uint32_t GetRunningKey() const { return m_runningKey; }
    void SetThreshold(int32_t threshold) { m_threshold = threshold; }
    const Entries& GetEntries() const { return m_entries; }

    // A loop that became active enters at the running key: no credit for the
    // time it was idle.
    void Enter(Requester* r);
    // Back in at its own key, repaired to the running key when behind it.
    void Insert(Requester* r);
    void Remove(Requester* r);
    // Charges r's key by cost x amount, held to cost x threshold ahead of the
    // running key, keeping r's place in the table.
    void AdjustKey(Requester* r, int32_t amount);
    // The first requester at or after the running key, else the one with the
    // smallest key; null when empty. Its flag is left to the caller.
    Requester* PopNext();
    // Every entry of the next key into tie (in their order), with the distance
    // to the next larger key (0x7FFFFFFF without one) and the sum of 1 / cost
    // over the tie's requesters whose cost is above 0.
    void PopTie(std::vector<Requester*>& tie, uint32_t& gap, double& normalized_total);
    // Drops the requesters at the head that have nothing left to request.
    void SkipIdle();
    // The table as its trace shows it.
    string Dump() const;

  private:
    // Behind: below the running key by less than 0x7FFFFFFF; a key further
    // below has wrapped around and is ahead.
    bool IsBehind(uint32_t key) const {
        return key < m_runningKey && m_runningKey - key < 0x7FFFFFFFu;
    }
    // The first entry whose key is not below key.
    Entries::iterator LowerBound(uint32_t key);
    // The entry PopNext would take; end() when empty.
    Entries::iterator Next();
    void Erase(Entries::iterator at) { m_entries.erase(at); }

    Entries m_entries;  // ascending keys; equal keys first in, first out
    int32_t m_class = 0;
    uint32_t m_runningKey = 0;
    int32_t m_threshold = kDefaultThreshold;
};

}  // namespace Morvane::GroupQoS
