// PointerIndex<T>: a hash index of records that another structure owns.
//
// Tables whose order is fixed by what they print or evict (buckets in
// insertion order, rings, walk orders) keep that structure as the owner and
// keep one of these beside it for the look-up: the caller adds a record when
// its structure takes it and removes it before letting it go, handing in the
// record's hash each time (the index keeps it, so it is never recomputed).
//
// Records of one hash stay in the order they were added (ProbeTable), so Find
// returns the earliest-added match, as a walk of an insertion-ordered bucket
// would. When memory for growing runs out the index gives up (Usable() false)
// until Clear, and the caller searches its own structure.
#pragma once

#include <cstdint>

#include "foundation/core/probe_table.h"

namespace Morvane {

// Spreads a 64-bit value over 32 bits (the finaliser of MurmurHash3).
inline uint32_t MixHash64(uint64_t value) {
    value ^= value >> 33;
    value *= 0xFF51AFD7ED558CCDull;
    value ^= value >> 33;
    value *= 0xC4CEB9FE1A85EC53ull;
    value ^= value >> 33;
    return static_cast<uint32_t>(value);
}

template <typename T>
class PointerIndex {
  public:
    // False once growing failed; Find and Remove must not be relied on then.
    bool Usable() const { return m_table.Usable(); }
    uint32_t Size() const { return m_table.Size(); }

    // The earliest-added record of this hash that match(const T&) accepts,
    // or null.
    template <typename Match>
    T* Find(uint32_t hash, Match match) const {
        const Slot* slot = m_table.Find(hash, [&](const Slot& s) { return match(*s.key); });
        return slot ? slot->key : nullptr;
    }

    // Adds a record not yet in the index. False when memory ran out: the
    // index is then unusable until Clear.
    bool Add(T* value, uint32_t hash) { return m_table.Add(Slot{value, hash}); }
    // Drops this very record, added with this hash; nothing when absent.
    void Remove(const T* value, uint32_t hash) { m_table.Remove(value, hash); }
    // Empty and usable again; the slots are kept for the next fill.
    void Clear() { m_table.Clear(); }
    // Room for count records without growing; false when memory ran out.
    bool Reserve(uint32_t count) { return m_table.Reserve(count); }

  private:
    struct Slot {
        T* key;  // null: empty
        uint32_t hash;
    };

    ProbeTable<Slot> m_table;
};

}  // namespace Morvane
