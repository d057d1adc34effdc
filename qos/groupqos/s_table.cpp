/*
 * Keeps requesters in a vector sorted by key and hands them out from a running key that moves to
 * each key served. Key and queued flag belong to the requester's selected loop, so the table
 * selects its own class before reading or writing them. Each entry also holds a copy of the key,
 * so a queued requester's key should change through AdjustKey. PopNext and PopTie leave the flag
 * set, and Insert ignores the requester until the caller clears it.
 */
#include "qos/groupqos/s_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace Morvane::GroupQoS {

const char* LoopClassName(int loop_class) {
    switch (loop_class) {
        case kCirLoop:
            return "CIR";
        case kRtLoop:
            return "RT";
        case kBeLoop:
            return "BE";
        default:
            return "UNKNOWN";
    }
}

void STable::Enter(Requester* r) {
    r->SelectLoop(m_class);
    // Gets past Insert's early return, so r must not still have an entry here.
    r->SetQueued(false);
    r->SetKey(m_runningKey);
    Insert(r);
}

void STable::Insert(Requester* r) {
    r->SelectLoop(m_class);
    if (r->IsQueued()) return;
    r->SetQueued(true);
    // With running key 25, key 20 is 5 behind and becomes 25; with 0xFFFFFFF0, key 0x10 has
    // wrapped and stays.
    if (IsBehind(r->GetKey())) {
        r->AddWarning(
            string::Format("%s key sanity check fail when insert", LoopClassName(m_class)).c_str());
        r->SetKey(m_runningKey);
    }
    const uint32_t key = r->GetKey();
    // After the entries of an equal key; at the back without a search when
    // no key is larger, as a lone requester always is.
    auto at = m_entries.end();
    if (!m_entries.empty() && m_entries.back().first > key) {
        at = std::upper_bound(m_entries.begin(), m_entries.end(), key,
                              [](uint32_t k, const auto& entry) { return k < entry.first; });
    }
    m_entries.insert(at, {key, r});
}

void STable::Remove(Requester* r) {
    r->SelectLoop(m_class);
    if (!r->IsQueued()) return;
    r->SetQueued(false);
    const uint32_t key = r->GetKey();
    for (auto it = LowerBound(key); it != m_entries.end() && it->first == key; ++it) {
        if (it->second == r) {
            Erase(it);
            return;
        }
    }
    // Reached when r's key no longer matches its entry; if r has no entry at all, only the flag
    // changes.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second == r) {
            r->AddWarning(
                string::Format("Remove from %s loop search whole map", LoopClassName(m_class))
                    .c_str());
            Erase(it);
            return;
        }
    }
}

void STable::AdjustKey(Requester* r, int32_t amount) {
    r->SelectLoop(m_class);
    const bool was_queued = r->IsQueued();
    // Must precede the key change, since Remove searches by the current key.
    if (was_queued) Remove(r);
    r->AdvanceKey(amount);
    // The reach ahead, cut toward zero and taken modulo 2^32 as the key is.
    const double reach = std::trunc(r->GetCost() * m_threshold);
    // fmod keeps the value within int64_t range. Cost 2.5 and threshold 100 give 250, so running
    // key 1000 caps at 1250.
    const uint32_t ahead =
        std::isfinite(reach)
            ? static_cast<uint32_t>(static_cast<int64_t>(std::fmod(reach, 4294967296.0)))
            : 0;
    const uint32_t cap = m_runningKey + ahead;
    if (r->GetKey() > cap) {
        r->AddWarning(
            string::Format("%s key adjust exceed threshold", LoopClassName(m_class)).c_str());
        r->SetKey(cap);
    }
    if (was_queued) Insert(r);
}

STable::Entries::iterator STable::LowerBound(uint32_t key) {
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                            [](const auto& entry, uint32_t k) { return entry.first < k; });
}

STable::Entries::iterator STable::Next() {
    auto it = LowerBound(m_runningKey);
    return it != m_entries.end() ? it : m_entries.begin();
}

Requester* STable::PopNext() {
    if (m_entries.empty()) return nullptr;
    const auto it = Next();
    Requester* r = it->second;
    Erase(it);
    r->SelectLoop(m_class);
    m_runningKey = r->GetKey();
    return r;
}

void STable::PopTie(std::vector<Requester*>& tie, uint32_t& gap, double& normalized_total) {
    tie.clear();
    gap = 0x7FFFFFFF;
    normalized_total = 0.0;
    if (m_entries.empty()) return;
    const auto first = Next();
    const uint32_t key = first->first;
    auto it = first;
    for (; it != m_entries.end() && it->first == key; ++it) {
        Requester* r = it->second;
        r->SelectLoop(m_class);
        tie.push_back(r);
        const double cost = r->GetCost();
        // Costs 1 and 0.5 add 1 + 2; a zero cost stays in the tie without a division by zero.
        if (cost > 0) normalized_total += 1.0 / cost;
    }
    // Read before the erase, which invalidates the iterator.
    if (it != m_entries.end()) gap = it->first - key;
    m_entries.erase(first, it);
    m_runningKey = key;
}

void STable::SkipIdle() {
    while (!m_entries.empty()) {
        Requester* r = PopNext();
        r->SetQueued(false);
        if (r->GetRequest() > 0) {
            // Goes behind others of its key; the running key already stands there.
            Insert(r);
            return;
        }
    }
}

string STable::Dump() const {
    string text =
        string::Format("\n%s table with running key %u\n", LoopClassName(m_class), m_runningKey);
    for (const auto& [key, r] : m_entries) {
        // Leaves this loop selected on the requester, although Dump is const.
        r->SelectLoop(m_class);
        text.AppendFormat("%u: %s [%u] ", key, r->GetName(), r->GetKey());
    }
    text.Append("\n");
    return text;
}

}  // namespace Morvane::GroupQoS
