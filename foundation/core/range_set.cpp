#include "foundation/core/range_set.h"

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
