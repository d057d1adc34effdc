#include "foundation/core/range_set.h"

#include <cstdint>

namespace {

void SkipBlanks(const char** cursor) {
    while (**cursor == ' ' || **cursor == '\t' || **cursor == '\r' || **cursor == '\n') ++*cursor;
}

}  // namespace

bool parse_rangeset(RangeSet<IpAddr>& set, const char* text, int /*flag*/) {
    RangeSetClear(set);
    if (text == nullptr) return false;
    const char* cursor = text;
    for (;;) {
        SkipBlanks(&cursor);
        uint32_t low = 0;
        if (!ParseIpv4Cursor(&cursor, &low)) return false;
        uint32_t high = low;
        SkipBlanks(&cursor);
        if (*cursor == '-') {
            ++cursor;
            SkipBlanks(&cursor);
            if (!ParseIpv4Cursor(&cursor, &high)) return false;
            SkipBlanks(&cursor);
        }
        RangeSetInsert(set, IpAddr(low), IpAddr(high));
        if (*cursor == '\0') return true;
        if (*cursor != ',') return false;
        ++cursor;
    }
}

Morvane::string RangeListText(const Dlist<range_t<int>>& list) {
    Morvane::string text("");
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        if (node != list.First()) text.AppendChar(',');
        if (node->m_value.m_low == node->m_value.m_high)
            text.AppendFormat("%d", node->m_value.m_low);
        else
            text.AppendFormat("%d-%d", node->m_value.m_low, node->m_value.m_high);
    }
    return text;
}

int RangeListFirstFree(const Dlist<range_t<int>>& list, int start) {
    int64_t candidate = start;
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        if (node->m_value.m_high < candidate) continue;
        if (node->m_value.m_low > candidate) break;
        candidate = int64_t{node->m_value.m_high} + 1;
    }
    // Past the largest int every value is free again only by wrapping, which
    // no pool wants: the caller sees a value above its limit.
    return candidate > INT32_MAX ? INT32_MAX : static_cast<int>(candidate);
}

bool RangeListInsert(Dlist<range_t<int>>& list, int value) {
    return RangeListInsertRange(list, value, value);
}

void RangeListRemove(Dlist<range_t<int>>& list, int value) {
    using Node = Dlist<range_t<int>>::Node;
    for (Node* node = list.First(); node != nullptr; node = list.Next(node)) {
        range_t<int>& range = node->m_value;
        if (range.m_low > value) return;
        if (range.m_high < value) continue;
        if (range.m_low == value && range.m_high == value) {
            delete node;
        } else if (range.m_low == value) {
            range.m_low = value + 1;
        } else if (range.m_high == value) {
            range.m_high = value - 1;
        } else {
            Node* upper = new Node(range_t<int>{value + 1, range.m_high});
            range.m_high = value - 1;
            Node* following = list.Next(node);
            if (following != nullptr)
                list.InsertBefore(upper, following);
            else
                list.PushBack(upper);
        }
        return;
    }
}

bool RangeListInsertRange(Dlist<range_t<int>>& list, int a, int b) {
    const int low = a < b ? a : b;
    const int high = a < b ? b : a;
    using Node = Dlist<range_t<int>>::Node;
    Node* node = list.First();
    while (node != nullptr && int64_t{node->m_value.m_high} + 1 < low) node = list.Next(node);
    if (node == nullptr) {
        list.PushBack(new Node(range_t<int>{low, high}));
        return true;
    }
    if (node->m_value.m_low <= int64_t{high} + 1) {
        if (low < node->m_value.m_low) node->m_value.m_low = low;
        if (high > node->m_value.m_high) node->m_value.m_high = high;
        RangeListCoalesce(list);
        return true;
    }
    list.InsertBefore(new Node(range_t<int>{low, high}), node);
    return true;
}

void RangeListCoalesce(Dlist<range_t<int>>& list) {
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        for (auto* next = list.Next(node); next != nullptr; next = list.Next(node)) {
            if (next->m_value.m_low > int64_t{node->m_value.m_high} + 1) break;
            if (next->m_value.m_high > node->m_value.m_high)
                node->m_value.m_high = next->m_value.m_high;
            delete next;
        }
    }
}

bool RangeListContains(const Dlist<range_t<int>>& list, int value) {
    for (auto* node = list.First(); node != nullptr; node = list.Next(node)) {
        if (node->m_value.m_low > value) return false;
        if (node->m_value.m_high >= value) return true;
    }
    return false;
}

namespace {

// A decimal number of digits only (a '-' joins a range); false when none
// stands at the cursor or it does not fit an int.
bool ReadRangeNumber(const char** cursor, int* value) {
    const char* at = *cursor;
    if (*at < '0' || *at > '9') return false;
    int64_t number = 0;
    while (*at >= '0' && *at <= '9') {
        number = number * 10 + (*at - '0');
        if (number > INT32_MAX) return false;
        ++at;
    }
    *value = static_cast<int>(number);
    *cursor = at;
    return true;
}

}  // namespace

bool RangeListParse(Dlist<range_t<int>>& list, const char* text) {
    RangeSetClear(list);
    if (text == nullptr) return false;
    const char* cursor = text;
    for (;;) {
        SkipBlanks(&cursor);
        if (*cursor == '\0') return true;
        int low = 0;
        if (!ReadRangeNumber(&cursor, &low)) return false;
        SkipBlanks(&cursor);
        if (*cursor == '-') {
            ++cursor;
            SkipBlanks(&cursor);
            int high = 0;
            if (!ReadRangeNumber(&cursor, &high)) return false;
            if (!RangeListInsertRange(list, low, high)) return false;
        } else if (!RangeListInsert(list, low)) {
            return false;
        }
        SkipBlanks(&cursor);
        if (*cursor == ',') ++cursor;
    }
}
