// PointerIndex<T>: a hash index of records that another structure owns.
//
// Tables whose order is fixed by what they print or evict (buckets in
// insertion order, rings, walk orders) keep that structure as the owner and
// keep one of these beside it for the look-up: the caller adds a record when
// its structure takes it and removes it before letting it go, handing in the
// record's hash each time (the index keeps it, so it is never recomputed).
//
// Open addressing with linear probing; a removal shifts the entries behind it
// back, so there are no tombstones and records of one hash stay in the order
// they were added: Find returns the earliest-added match, as a walk of an
// insertion-ordered bucket would. The slots are kept at their largest, so a
// table that has been full once never allocates again. When memory for
// growing runs out the index gives up (Usable() false) until Clear, and the
// caller searches its own structure.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    PointerIndex() = default;
    PointerIndex(const PointerIndex&) = delete;
    PointerIndex& operator=(const PointerIndex&) = delete;
    ~PointerIndex() { std::free(m_slots); }

    // False once growing failed; Find and Remove must not be relied on then.
    bool Usable() const { return m_usable; }
    uint32_t Size() const { return m_count; }

    // The earliest-added record of this hash that match(const T&) accepts,
    // or null.
    template <typename Match>
    T* Find(uint32_t hash, Match match) const {
        if (m_count == 0) return nullptr;
        for (uint32_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (!slot.value) return nullptr;
            if (slot.hash == hash && match(*slot.value)) return slot.value;
        }
    }

    // Adds a record not yet in the index. False when memory ran out: the
    // index is then unusable until Clear.
    bool Add(T* value, uint32_t hash) {
        if (!m_usable) return false;
        if ((m_count + 1) * 2 > m_capacity && !Grow()) {
            Disable();
            return false;
        }
        Place(value, hash);
        ++m_count;
        return true;
    }

    // Drops this very record, added with this hash; nothing when absent.
    void Remove(const T* value, uint32_t hash) {
        if (!m_usable || m_count == 0) return;
        uint32_t hole = hash & m_mask;
        while (m_slots[hole].value != value) {
            if (!m_slots[hole].value) return;
            hole = (hole + 1) & m_mask;
        }
        // Entries after the hole that could not stand at their home slot move
        // back, so that no search stops short of them.
        for (uint32_t next = (hole + 1) & m_mask; m_slots[next].value;
             next = (next + 1) & m_mask) {
            const uint32_t home = m_slots[next].hash & m_mask;
            const bool home_in_gap =
                hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
            if (home_in_gap) continue;
            m_slots[hole] = m_slots[next];
            hole = next;
        }
        m_slots[hole] = Slot{};
        --m_count;
    }

    // Empty and usable again; the slots are kept for the next fill.
    void Clear() {
        if (m_slots) std::memset(static_cast<void*>(m_slots), 0, sizeof(Slot) * m_capacity);
        m_count = 0;
        m_usable = true;
    }

    // Room for count records without growing; false when memory ran out
    // (the index stays as it was).
    bool Reserve(uint32_t count) {
        while (static_cast<uint64_t>(count) * 2 > m_capacity)
            if (!Grow()) return false;
        return true;
    }

  private:
    struct Slot {
        T* value;  // null: empty
        uint32_t hash;
    };

    void Place(T* value, uint32_t hash) {
        uint32_t i = hash & m_mask;
        while (m_slots[i].value) i = (i + 1) & m_mask;
        m_slots[i] = Slot{value, hash};
    }

    bool Grow() {
        const uint32_t capacity = m_capacity ? m_capacity * 2 : 16;
        if (capacity < m_capacity) return false;
        Slot* slots = static_cast<Slot*>(std::calloc(capacity, sizeof(Slot)));
        if (!slots) return false;
        Slot* old = m_slots;
        const uint32_t old_capacity = m_capacity;
        m_slots = slots;
        m_capacity = capacity;
        m_mask = capacity - 1;
        // Oldest first from each cluster's start keeps equal hashes in the
        // order they were added.
        uint32_t start = 0;
        while (start < old_capacity && old[start].value) ++start;
        for (uint32_t n = 0; n < old_capacity; ++n) {
            const Slot& slot = old[(start + n) % old_capacity];
            if (slot.value) Place(slot.value, slot.hash);
        }
        std::free(old);
        return true;
    }

    void Disable() {
        Clear();
        m_usable = false;
    }

    Slot* m_slots = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_mask = 0;
    uint32_t m_count = 0;
    bool m_usable = true;
};

}  // namespace Morvane
