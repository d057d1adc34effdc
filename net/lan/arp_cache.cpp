#include "net/lan/arp_cache.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <new>

#include "foundation/core/trace.h"

namespace Morvane::ARP {

namespace {

constexpr uint16_t kAskFirst = 5;
constexpr uint16_t kAskAgain = 3;

// (ours) The first replacement of a tick: the bound, the host replaced and
// how many have been replaced since the cache was made.
constexpr char kCacheFull[] =
    "ARP::Cache full (%" PRIu32 " entries): %s on VLAN %u replaced, %" PRIu32 " so far\n";

bool IsZero(const uint8_t mac[6]) {
    return (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
}

}  // namespace

Cache::Cache(Manager* manager)
    : Table(manager), m_index(new (std::nothrow) uint32_t[kIndexSlots]()), m_lock("ARP", 1) {
    // Without its index the cache walks the buckets until a tick makes it.
    m_indexed = m_index != nullptr;
}

Cache::~Cache() {
    for (Entry*& front : m_buckets) {
        while (front != nullptr) Delete(front);
    }
}

void Cache::LinkFront(Entry*& head, Entry* entry, Links Entry::*links) {
    LinkBack(head, entry, links);
    head = entry;
}

void Cache::LinkBack(Entry*& head, Entry* entry, Links Entry::*links) {
    Links& own = entry->*links;
    if (head == nullptr) {
        own.m_next = own.m_prev = entry;
        head = entry;
        return;
    }
    Entry* last = (head->*links).m_prev;
    own.m_next = head;
    own.m_prev = last;
    (last->*links).m_next = entry;
    (head->*links).m_prev = entry;
}

void Cache::UnlinkFrom(Entry*& head, Entry* entry, Links Entry::*links) {
    Links& own = entry->*links;
    if (own.m_next == entry) {
        head = nullptr;
    } else {
        (own.m_prev->*links).m_next = own.m_next;
        (own.m_next->*links).m_prev = own.m_prev;
        if (head == entry) head = own.m_next;
    }
    own.m_next = own.m_prev = entry;
}

inline Cache::Entry* Cache::FindIndexed(uint16_t vlan_id, IpAddr address) const {
    const uint32_t hash = HashOf(vlan_id, address);
    const uint32_t tag = hash & kTagMask;
    for (uint32_t i = hash & (kIndexSlots - 1);; i = (i + 1) & (kIndexSlots - 1)) {
        const uint32_t slot = m_index[i];
        if (slot == 0) return nullptr;
        if ((slot & kTagMask) != tag) continue;
        Entry* entry = &m_entries[(slot & ~kTagMask) - 1];
        if (entry->m_address.ToU32() == address.ToU32() && entry->m_vlan_id == vlan_id)
            return entry;
    }
}

void Cache::IndexAdd(const Entry* entry) {
    const uint32_t hash = HashOf(entry->m_vlan_id, entry->m_address);
    uint32_t i = hash & (kIndexSlots - 1);
    while (m_index[i] != 0) i = (i + 1) & (kIndexSlots - 1);
    m_index[i] = (hash & kTagMask) | (NumberOf(entry) + 1);
}

void Cache::IndexRemove(const Entry* entry) {
    const uint32_t mask = kIndexSlots - 1;
    const uint32_t own = NumberOf(entry) + 1;
    uint32_t hole = HashOf(entry->m_vlan_id, entry->m_address) & mask;
    while ((m_index[hole] & ~kTagMask) != own) {
        if (m_index[hole] == 0) return;
        hole = (hole + 1) & mask;
    }
    // Slots after the hole that could not stand at their home move back, so
    // that no search stops short of them.
    for (uint32_t next = (hole + 1) & mask; m_index[next] != 0; next = (next + 1) & mask) {
        const Entry& moved = m_entries[(m_index[next] & ~kTagMask) - 1];
        const uint32_t home = HashOf(moved.m_vlan_id, moved.m_address) & mask;
        const bool home_in_gap =
            hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (home_in_gap) continue;
        m_index[hole] = m_index[next];
        hole = next;
    }
    m_index[hole] = 0;
}

Cache::Entry* Cache::Find(uint16_t vlan_id, IpAddr address) const {
    return m_indexed ? FindIndexed(vlan_id, address) : FindInBucket(vlan_id, address);
}

Cache::Entry* Cache::FindInBucket(uint16_t vlan_id, IpAddr address) const {
    Entry* front = m_buckets[BucketOf(address)];
    if (front == nullptr) return nullptr;
    Entry* entry = front;
    do {
        if (entry->m_address == address && entry->m_vlan_id == vlan_id) return entry;
        entry = entry->m_bucket.m_next;
    } while (entry != front);
    return nullptr;
}

Cache::Entry* Cache::NearestExpiry() const {
    for (uint32_t counter = 0; counter < kLifeSlots; ++counter) {
        Entry* ring = m_life[(counter + m_turn) % kLifeSlots];
        if (ring != nullptr) return ring;
    }
    return nullptr;
}

Cache::Entry* Cache::Create(uint16_t vlan_id, IpAddr address, uint16_t counter,
                            std::optional<Action>* dropped) {
    Entry* entry = m_count >= kMaxEntries ? NearestExpiry() : nullptr;
    if (entry != nullptr) {
        // The place is taken over, memory and all: a flood allocates nothing.
        dropped->emplace(Action{Action::kDrop, entry->m_vlan_id, entry->m_address, {}});
        Unlink(entry);
        ++m_replaced;
        if (!m_replaced_this_tick) {
            m_replaced_this_tick = true;
            TraceLevelPrintf(0, kCacheFull, kMaxEntries, entry->m_address.ToString().c_str(),
                             static_cast<unsigned>(entry->m_vlan_id), m_replaced);
        }
        *entry = Entry{};
    } else {
        entry = Allocate();
        if (entry == nullptr) return nullptr;
        ++m_count;
    }
    entry->m_vlan_id = vlan_id;
    entry->m_address = address;
    entry->m_manager = m_manager;
    entry->m_touched = ++m_clock;
    LinkFront(m_buckets[BucketOf(address)], entry, &Entry::m_bucket);
    entry->m_counter = counter;
    entry->m_life_slot = static_cast<uint8_t>((counter + m_turn) % kLifeSlots);
    LinkBack(m_life[entry->m_life_slot], entry, &Entry::m_life);
    if (m_indexed) IndexAdd(entry);
    return entry;
}

void Cache::SetCounter(Entry* entry, uint16_t counter) {
    entry->m_counter = counter;
    const auto slot = static_cast<uint8_t>((counter + m_turn) % kLifeSlots);
    if (slot == entry->m_life_slot) return;
    UnlinkFrom(m_life[entry->m_life_slot], entry, &Entry::m_life);
    entry->m_life_slot = slot;
    LinkBack(m_life[slot], entry, &Entry::m_life);
}

void Cache::SortBuckets() {
    for (Entry*& front : m_buckets) {
        if (front == nullptr) continue;
        m_sorting.clear();
        bool sorted = true;
        Entry* entry = front;
        do {
            if (!m_sorting.empty() && m_sorting.back()->m_touched < entry->m_touched)
                sorted = false;
            m_sorting.push_back(entry);
            entry = entry->m_bucket.m_next;
        } while (entry != front);
        if (sorted) continue;
        std::sort(m_sorting.begin(), m_sorting.end(),
                  [](const Entry* a, const Entry* b) { return a->m_touched > b->m_touched; });
        const size_t n = m_sorting.size();
        for (size_t i = 0; i < n; ++i) {
            m_sorting[i]->m_bucket.m_next = m_sorting[(i + 1) % n];
            m_sorting[i]->m_bucket.m_prev = m_sorting[(i + n - 1) % n];
        }
        front = m_sorting[0];
    }
}

void Cache::Unlink(Entry* entry) {
    if (m_indexed) IndexRemove(entry);
    UnlinkFrom(m_buckets[BucketOf(entry->m_address)], entry, &Entry::m_bucket);
    UnlinkFrom(m_life[entry->m_life_slot], entry, &Entry::m_life);
}

void Cache::Delete(Entry* entry) {
    Unlink(entry);
    --m_count;
    entry->m_bucket.m_next = m_free;
    m_free = entry;
}

Cache::Entry* Cache::Allocate() {
    Entry* entry = m_free;
    if (entry != nullptr) {
        m_free = entry->m_bucket.m_next;
    } else {
        // Left uninitialised: the pages are touched only as entries are used.
        if (!m_entries) m_entries.reset(new (std::nothrow) Entry[kMaxEntries]);
        if (!m_entries || m_handed_out == kMaxEntries) return nullptr;
        entry = &m_entries[m_handed_out++];
    }
    *entry = Entry{};
    return entry;
}

void Cache::Reindex() {
    if (!m_index) m_index.reset(new (std::nothrow) uint32_t[kIndexSlots]);
    if (!m_index) return;
    std::memset(m_index.get(), 0, kIndexSlots * sizeof(uint32_t));
    for (Entry* front : m_buckets) {
        if (front == nullptr) continue;
        Entry* entry = front;
        do {
            IndexAdd(entry);
            entry = entry->m_bucket.m_next;
        } while (entry != front);
    }
    m_indexed = true;
}

void Cache::Tell(const Action& action) {
    if (m_manager == nullptr) return;
    switch (action.m_kind) {
        case Action::kRequest:
            m_manager->SendRequest(action.m_vlan_id, action.m_address);
            break;
        case Action::kDrop:
            m_manager->DropPending(action.m_vlan_id, action.m_address);
            break;
        case Action::kFlush:
            m_manager->FlushPending(action.m_vlan_id, action.m_address, action.m_mac);
            break;
    }
}

inline const uint8_t* Cache::Use(Entry* entry) {
    entry->m_used = 1;
    MoveToFront(entry);
    return entry->m_counter >= kAnswering ? entry->m_mac : nullptr;
}

const uint8_t* Cache::Lookup(uint16_t vlan_id, IpAddr address) {
    // A hit in the index calls nothing, so its path saves no registers.
    Entry* entry = m_indexed ? FindIndexed(vlan_id, address) : nullptr;
    if (entry == nullptr) [[unlikely]] {
        return LookupSlow(vlan_id, address);
    }
    return Use(entry);
}

// Out of line, for the hit's sake.
__attribute__((noinline)) const uint8_t* Cache::LookupSlow(uint16_t vlan_id, IpAddr address) {
    Entry* entry = Find(vlan_id, address);
    if (entry == nullptr) {
        std::optional<Action> dropped;
        entry = Create(vlan_id, address, kMissCounter, &dropped);
        if (dropped) Tell(*dropped);
        if (entry == nullptr) return nullptr;
        if (m_manager != nullptr) m_manager->SendRequest(vlan_id, address);
        // The request may have changed the cache; the entry is looked up again.
        entry = Find(vlan_id, address);
        if (entry == nullptr) return nullptr;
    }
    return Use(entry);
}

void Cache::Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) {
    if (mac == nullptr) return;
    Action flush{Action::kFlush, vlan_id, address, {}};
    std::memcpy(flush.m_mac, mac, sizeof(flush.m_mac));
    m_lock.Lock();
    Entry* entry = Find(vlan_id, address);
    if (IsZero(mac)) {
        if (entry != nullptr) Delete(entry);
        m_lock.Unlock();
        return;
    }
    std::optional<Action> dropped;
    if (entry == nullptr) entry = Create(vlan_id, address, kHeardCounter, &dropped);
    if (entry != nullptr) {
        SetCounter(entry, kHeardCounter);
        std::memcpy(entry->m_mac, mac, sizeof(entry->m_mac));
        MoveToFront(entry);
    }
    m_lock.Unlock();
    if (dropped) Tell(*dropped);
    // Flushed even when no entry could be made: the packets waiting for this
    // host have their address now.
    Tell(flush);
}

void Cache::Tick() {
    m_lock.Lock();
    m_actions.clear();
    m_replaced_this_tick = false;
    SortBuckets();
    // Every counter drops by one below: turning the wheel keeps each entry in
    // the ring of its new counter.
    m_turn = (m_turn + 1) % kLifeSlots;
    for (Entry*& front : m_buckets) {
        Entry* entry = front;
        if (entry == nullptr) continue;
        // The last entry is fixed first: deleting entries moves the front.
        Entry* last = entry->m_bucket.m_prev;
        bool done = false;
        while (!done) {
            done = entry == last;
            Entry* next = entry->m_bucket.m_next;
            if (entry->m_counter > 0) --entry->m_counter;
            if (entry->m_counter == kAskFirst && entry->m_used) {
                m_actions.push_back({Action::kRequest, entry->m_vlan_id, entry->m_address, {}});
                entry->m_used = 0;
            } else if (entry->m_counter == kAskAgain && entry->m_used) {
                m_actions.push_back({Action::kRequest, entry->m_vlan_id, entry->m_address, {}});
            } else if (entry->m_counter == 0) {
                m_actions.push_back({Action::kDrop, entry->m_vlan_id, entry->m_address, {}});
                Delete(entry);
            }
            entry = next;
        }
    }
    // Once a second at most while memory is short.
    if (!m_indexed) Reindex();
    m_lock.Unlock();
    // Copied out: what the manager does may tick no cache, but it may update it.
    std::vector<Action> actions;
    actions.swap(m_actions);
    for (const Action& action : actions) Tell(action);
    actions.clear();
    if (m_actions.empty()) m_actions.swap(actions);
}

void Cache::ForEach(Visit visit, void* context) {
    if (visit == nullptr) return;
    m_lock.Lock();
    SortBuckets();
    for (Entry* front : m_buckets) {
        if (front == nullptr) continue;
        Entry* entry = front;
        do {
            visit(entry->m_vlan_id, entry->m_address,
                  entry->m_counter >= kAnswering ? entry->m_mac : nullptr, entry->m_counter,
                  entry->m_used != 0, context);
            entry = entry->m_bucket.m_next;
        } while (entry != front);
    }
    m_lock.Unlock();
}

uint32_t Cache::CountForTest() const {
    uint32_t count = 0;
    for (Entry* front : m_buckets) {
        if (front == nullptr) continue;
        const Entry* entry = front;
        do {
            ++count;
            entry = entry->m_bucket.m_next;
        } while (entry != front);
    }
    return count;
}

bool Cache::IndexMatchesForTest() const {
    if (!m_indexed) return false;
    uint32_t used = 0;
    for (uint32_t i = 0; i < kIndexSlots; ++i) used += m_index[i] != 0;
    if (used != m_count) return false;
    for (Entry* front : m_buckets) {
        if (front == nullptr) continue;
        const Entry* entry = front;
        do {
            if (FindIndexed(entry->m_vlan_id, entry->m_address) != entry) return false;
            entry = entry->m_bucket.m_next;
        } while (entry != front);
    }
    return true;
}

void Cache::DropIndexForTest() { m_indexed = false; }

}  // namespace Morvane::ARP
