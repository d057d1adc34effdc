// NameIndex: a hash index of option names, ignoring case, beside an ordered
// map that stays the owner and the order.
//
// The option store keeps its groups in a map ordered by strcasecmp, which
// rendering and every enumeration need. Names in one store share long
// prefixes (MODEM_PARAMETERS_1234), so a search of the map compares a dozen
// names over most of their length and touches a node and a text per step; the
// index finds a name with one hash and, as a rule, one comparison.
//
// The index holds the map's own key texts, not copies: the caller adds an
// entry when the map takes a name and removes it before the map lets the text
// go. Open addressing with linear probing; a removal shifts the entries
// behind it back, so there are no tombstones. When memory for growing runs
// out the index gives up (Usable() false) until Clear, and the caller
// searches its map.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/options/key.h"

namespace Morvane {

// The same for names that are equal ignoring case (only ASCII letters fold, as
// with strcasecmp). Folding sets bit 0x20 in every byte, so a few other
// bytes collide, which only costs a comparison.
inline uint32_t FoldedNameHash(const char* name, uint32_t length) {
    constexpr uint64_t kFold = 0x2020202020202020ull;
    constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
    uint64_t hash = kMix ^ length;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, name + i, 8);
        hash = (hash ^ (word | kFold)) * kMix;
        hash ^= hash >> 29;
    }
    if (i < length) {
        uint64_t word = 0;
        std::memcpy(&word, name + i, length - i);
        hash = (hash ^ (word | kFold)) * kMix;
        hash ^= hash >> 29;
    }
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

template <typename T>
class NameIndex {
  public:
    NameIndex() = default;
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;
    ~NameIndex() { std::free(m_slots); }

    // False once growing failed; Find and Remove must not be relied on then.
    bool Usable() const { return m_usable; }
    uint32_t Size() const { return m_count; }

    // The value of the name, or null. The name is a C text.
    T* Find(const char* name) const {
        if (m_count == 0) return nullptr;
        const uint32_t length = static_cast<uint32_t>(std::strlen(name));
        const uint32_t hash = FoldedNameHash(name, length);
        for (uint32_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (!slot.name) return nullptr;
            if (slot.hash == hash && CompareOptionNames(slot.name, UINT32_MAX, name, length) == 0)
                return slot.value;
        }
    }

    // Adds the map's key text with its value; the name must not be present
    // (ignoring case). False when memory ran out: the index is then unusable.
    bool Add(const char* name, T* value) {
        if (!m_usable) return false;
        if ((m_count + 1) * 2 > m_capacity && !Grow()) {
            Disable();
            return false;
        }
        Place(name, value, FoldedNameHash(name, static_cast<uint32_t>(std::strlen(name))));
        ++m_count;
        return true;
    }

    // Drops the entry added with this very key text (still intact).
    void Remove(const char* name) {
        if (!m_usable || m_count == 0) return;
        const uint32_t hash = FoldedNameHash(name, static_cast<uint32_t>(std::strlen(name)));
        uint32_t hole = hash & m_mask;
        while (m_slots[hole].name != name) {
            if (!m_slots[hole].name) return;
            hole = (hole + 1) & m_mask;
        }
        // Entries after the hole that could not stand at their home slot move
        // back, so that no search stops short of them.
        for (uint32_t next = (hole + 1) & m_mask; m_slots[next].name; next = (next + 1) & m_mask) {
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

  private:
    struct Slot {
        const char* name;  // null: empty
        T* value;
        uint32_t hash;
    };

    void Place(const char* name, T* value, uint32_t hash) {
        uint32_t i = hash & m_mask;
        while (m_slots[i].name) i = (i + 1) & m_mask;
        m_slots[i] = Slot{name, value, hash};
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
        for (uint32_t i = 0; i < old_capacity; ++i)
            if (old[i].name) Place(old[i].name, old[i].value, old[i].hash);
        std::free(old);
        return true;
    }

    void Disable() {
        Clear();
        m_usable = false;
    }

    Slot* m_slots = nullptr;  // m_capacity slots, a power of two; null before the first Add
    uint32_t m_capacity = 0;
    uint32_t m_mask = 0;
    uint32_t m_count = 0;  // at most half the capacity
    bool m_usable = true;
};

}  // namespace Morvane
