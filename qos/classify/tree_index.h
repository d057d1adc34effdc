// The lookup indexes of one decision-tree node: ordered range maps of three
// widths and a chained hash of single 32-bit values. The tree fills them when
// it builds a node; the field processors read them per packet to find the
// child whose range holds the packet's value.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/core/uint128.h"

namespace Morvane {

class RuleSetTree;

// Chained hash from a 32-bit value to a child, bucket = value modulo the
// bucket count. Sized once per build (never fewer than 100 buckets), so a
// lookup walks one short chain and allocates nothing.
class ChildHash {
  public:
    static constexpr uint32_t kMinBuckets = 101;

    // Empties the hash and makes room for that many entries.
    void Reset(uint32_t entries);
    void Clear();
    void Insert(uint32_t value, RuleSetTree* child);
    RuleSetTree* Find(uint32_t value) const {
        if (m_heads.empty()) return nullptr;
        for (int32_t at = m_heads[value % m_heads.size()]; at >= 0; at = m_entries[at].next) {
            if (m_entries[at].value == value) return m_entries[at].child;
        }
        return nullptr;
    }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    uint32_t BucketCount() const { return static_cast<uint32_t>(m_heads.size()); }

  private:
    struct Entry {
        uint32_t value;
        int32_t next;  // index of the next entry of the bucket, -1 at the end
        RuleSetTree* child;
    };
    std::vector<int32_t> m_heads;  // first entry of each bucket, -1 when empty
    std::vector<Entry> m_entries;
};

// Upper bound to {child, lower bound}: the first entry whose upper bound is
// at least a value is the only child that may hold it.
template <typename T>
using RangeIndex = std::map<T, std::pair<RuleSetTree*, T>>;

template <typename T>
RuleSetTree* FindInRange(const RangeIndex<T>& index, const T& value) {
    auto at = index.lower_bound(value);
    if (at == index.end() || value < at->second.second) return nullptr;
    return at->second.first;
}

struct TreeIndex {
    RangeIndex<uint32_t> m_range32;
    RangeIndex<uint64_t> m_range64;
    RangeIndex<UInt128> m_range128;
    ChildHash m_hash;
};

}  // namespace Morvane
