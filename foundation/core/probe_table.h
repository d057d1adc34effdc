// ProbeTable<Slot>: the open-addressing table under the hash indexes that
// stand beside an owning structure (PointerIndex, the option store's
// NameIndex).
//
// A slot is a plain struct with a pointer member `key` (null: empty) and a
// `uint32_t hash`; whatever else it holds is the index's own. Linear probing;
// a removal shifts the entries behind it back, so there are no tombstones and
// entries of one hash stay in the order they were added: a search returns the
// earliest-added match. The slots are kept at their largest, so a table that
// has been full once never allocates again. When memory for growing runs out
// the table gives up (Usable() false) until Clear, and its user searches the
// owning structure.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Morvane {

template <typename Slot>
class ProbeTable {
  public:
    ProbeTable() = default;
    ProbeTable(const ProbeTable&) = delete;
    ProbeTable& operator=(const ProbeTable&) = delete;
    ~ProbeTable() { std::free(m_slots); }

    // False once growing failed; searches and removals must not be relied on.
    bool Usable() const { return m_usable; }
    uint32_t Size() const { return m_count; }

    // The earliest-added slot of this hash that match(const Slot&) accepts.
    template <typename Match>
    const Slot* Find(uint32_t hash, Match match) const {
        if (m_count == 0) return nullptr;
        for (uint32_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (!slot.key) return nullptr;
            if (slot.hash == hash && match(slot)) return &slot;
        }
    }

    // Adds a slot whose key is not in the table. False when memory ran out:
    // the table is then unusable until Clear.
    bool Add(const Slot& entry) {
        if (!m_usable) return false;
        if ((m_count + 1) * 2 > m_capacity && !Grow()) {
            Clear();
            m_usable = false;
            return false;
        }
        Place(entry);
        ++m_count;
        return true;
    }

    // Drops the slot holding this very key, added with this hash.
    void Remove(const void* key, uint32_t hash) {
        if (!m_usable || m_count == 0) return;
        uint32_t hole = hash & m_mask;
        while (m_slots[hole].key != key) {
            if (!m_slots[hole].key) return;
            hole = (hole + 1) & m_mask;
        }
        // Entries after the hole that could not stand at their home slot move
        // back, so that no search stops short of them.
        for (uint32_t next = (hole + 1) & m_mask; m_slots[next].key; next = (next + 1) & m_mask) {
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

    // Room for count entries without growing; false when memory ran out
    // (the table stays as it was).
    bool Reserve(uint32_t count) {
        while (static_cast<uint64_t>(count) * 2 > m_capacity)
            if (!Grow()) return false;
        return true;
    }

  private:
    void Place(const Slot& entry) {
        uint32_t i = entry.hash & m_mask;
        while (m_slots[i].key) i = (i + 1) & m_mask;
        m_slots[i] = entry;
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
        // Each cluster read from its start keeps equal hashes in the order
        // they were added.
        uint32_t start = 0;
        while (start < old_capacity && old[start].key) ++start;
        for (uint32_t n = 0; n < old_capacity; ++n) {
            const Slot& slot = old[(start + n) & (old_capacity - 1)];
            if (slot.key) Place(slot);
        }
        std::free(old);
        return true;
    }

    Slot* m_slots = nullptr;  // m_capacity slots, a power of two; null before the first Add
    uint32_t m_capacity = 0;
    uint32_t m_mask = 0;
    uint32_t m_count = 0;  // at most half the capacity
    bool m_usable = true;
};

}  // namespace Morvane
