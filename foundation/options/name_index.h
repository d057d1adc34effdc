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
// go (ProbeTable). When memory for growing runs out the index gives up
// (Usable() false) until Clear, and the caller searches its map.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/core/probe_table.h"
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
    // False once growing failed; Find and Remove must not be relied on then.
    bool Usable() const { return m_table.Usable(); }
    uint32_t Size() const { return m_table.Size(); }

    // The value of the name, or null. The name is a C text.
    T* Find(const char* name) const {
        if (m_table.Size() == 0) return nullptr;
        const uint32_t length = static_cast<uint32_t>(std::strlen(name));
        const Slot* slot = m_table.Find(FoldedNameHash(name, length), [&](const Slot& s) {
            return CompareOptionNames(s.key, UINT32_MAX, name, length) == 0;
        });
        return slot ? slot->value : nullptr;
    }

    // Adds the map's key text with its value; the name must not be present
    // (ignoring case). False when memory ran out: the index is then unusable.
    bool Add(const char* name, T* value) {
        return m_table.Add(
            Slot{name, value, FoldedNameHash(name, static_cast<uint32_t>(std::strlen(name)))});
    }

    // Drops the entry added with this very key text (still intact).
    void Remove(const char* name) {
        if (m_table.Size() == 0) return;
        m_table.Remove(name, FoldedNameHash(name, static_cast<uint32_t>(std::strlen(name))));
    }

    // Empty and usable again; the slots are kept for the next fill.
    void Clear() { m_table.Clear(); }

  private:
    struct Slot {
        const char* key;  // the map's own text; null: empty
        T* value;
        uint32_t hash;
    };

    ProbeTable<Slot> m_table;
};

}  // namespace Morvane
