// range_t<T> and range sets: sorted lists of inclusive ranges of ordered
// values (addresses, numbers) kept in a Dlist, with the sorted insert that
// merges, the membership walk and the parser of address range texts.
//
// Invariant of a set built with RangeSetInsert: the ranges stand in ascending
// order of m_low and no two of them overlap or touch (one's m_high directly
// followed by the next one's m_low), so a set is the shortest list of its
// values.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "foundation/core/dlist.h"
#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"

template <typename T>
struct range_t {
    T m_low{};   // first value of the range (its begin)
    T m_high{};  // last value, included (its end)
};

template <typename T>
using RangeSet = Dlist<range_t<T>>;

// Whether next is the value right after value; the last value has none.
template <typename T>
requires std::is_integral_v<T>
inline bool RangeFollows(T value, T next) {
    return value != std::numeric_limits<T>::max() && static_cast<T>(value + 1) == next;
}
inline bool RangeFollows(IpAddr value, IpAddr next) {
    return value.ToU32() != 0xFFFFFFFFu && value.ToU32() + 1 == next.ToU32();
}

// Adds [low, high] (swapped when high stands below low), merging it with every
// range it overlaps or touches.
template <typename T>
void RangeSetInsert(RangeSet<T>& set, T low, T high) {
    if (high < low) {
        const T swap = low;
        low = high;
        high = swap;
    }
    using Node = typename RangeSet<T>::Node;
    Node* node = set.First();
    // Skip the ranges that end before low without touching it.
    while (node && node->m_value.m_high < low && !RangeFollows(node->m_value.m_high, low))
        node = set.Next(node);
    if (node == nullptr ||
        (high < node->m_value.m_low && !RangeFollows(high, node->m_value.m_low))) {
        Node* fresh = new Node(range_t<T>{low, high});
        if (node)
            set.InsertBefore(fresh, node);
        else
            set.PushBack(fresh);
        return;
    }
    range_t<T>& merged = node->m_value;
    if (low < merged.m_low) merged.m_low = low;
    if (merged.m_high < high) merged.m_high = high;
    // The grown range may now reach the ranges behind it.
    for (Node* next = set.Next(node); next != nullptr; next = set.Next(node)) {
        if (merged.m_high < next->m_value.m_low &&
            !RangeFollows(merged.m_high, next->m_value.m_low))
            break;
        if (merged.m_high < next->m_value.m_high) merged.m_high = next->m_value.m_high;
        delete next;
    }
}

// Walks the sorted ranges: true at the first one holding the value, false at
// the first one that begins above it.
template <typename T>
bool RangeSetContains(const RangeSet<T>& set, T value) {
    for (auto* node = set.First(); node != nullptr; node = set.Next(node)) {
        if (value < node->m_value.m_low) return false;
        if (!(node->m_value.m_high < value)) return true;
    }
    return false;
}

template <typename T>
void RangeSetClear(RangeSet<T>& set) {
    while (auto* node = set.First()) delete node;
}

// Lists of number ranges as the link key exchange keeps them (not
// necessarily sorted or merged).
inline bool RangeListIsEmpty(const Dlist<range_t<int>>& list) { return list.IsEmpty(); }
// Each range as "low" when both bounds are equal, else "low-high"; the
// ranges joined by ','. The empty list gives "".
Morvane::string RangeListText(const Dlist<range_t<int>>& list);

// Sorted lists of int ranges as identifier pools and port lists keep them:
// ascending, no two ranges touching or overlapping.
//
// The smallest integer not below start that lies in no range.
int RangeListFirstFree(const Dlist<range_t<int>>& list, int start);
// Marks one integer used: widens a touching range (merging two that it
// joins) or inserts [value, value]. False only when no node can be had.
bool RangeListInsert(Dlist<range_t<int>>& list, int value);
// Frees one integer: shrinks, deletes or splits its range; nothing when it is
// in none.
void RangeListRemove(Dlist<range_t<int>>& list, int value);
// Inserts [min(a, b), max(a, b)] and merges what it touches.
bool RangeListInsertRange(Dlist<range_t<int>>& list, int a, int b);
// Merges every range with the following ones that touch or overlap it.
void RangeListCoalesce(Dlist<range_t<int>>& list);
bool RangeListContains(const Dlist<range_t<int>>& list, int value);
// Empties the list, then reads items separated by optional ',' and white
// space (space, tab, CR, LF): a number, or two joined by '-' in either order.
// True when the whole text was read (an empty text gives an empty list); a
// null text or a number that cannot be read fails, keeping what was read.
bool RangeListParse(Dlist<range_t<int>>& list, const char* text);

// Empties the set, then reads items separated by ',': each a dotted IPv4
// address (ParseIpv4Cursor) or two joined by '-', with spaces, tabs, CR and LF
// allowed around the addresses and the dash, and inserts each. True only when
// the whole text was read; a text without any item fails. The flag is taken
// for the callers' form and not read (every caller passes 0).
bool parse_rangeset(RangeSet<IpAddr>& set, const char* text, int flag);
