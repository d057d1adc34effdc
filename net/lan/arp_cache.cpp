#include "net/lan/arp_cache.h"

#include <cstring>
#include <new>

namespace Morvane::ARP {

namespace {

constexpr uint16_t kAskFirst = 5;
constexpr uint16_t kAskAgain = 3;

bool IsZero(const uint8_t mac[6]) {
    return (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
}

}  // namespace

Cache::Cache(Manager* manager) : Table(manager), m_lock("ARP", 1) {}

Cache::~Cache() {
    for (Entry*& front : m_buckets) {
        while (front != nullptr) {
            Entry* entry = front;
            Unlink(entry);
            delete entry;
        }
    }
}

Cache::Entry* Cache::Find(uint16_t vlan_id, IpAddr address) const {
    Entry* front = m_buckets[BucketOf(address)];
    if (front == nullptr) return nullptr;
    Entry* entry = front;
    do {
        if (entry->m_address == address && entry->m_vlan_id == vlan_id) return entry;
        entry = entry->m_next;
    } while (entry != front);
    return nullptr;
}

Cache::Entry* Cache::Create(uint16_t vlan_id, IpAddr address, uint16_t counter) {
    Entry* entry = new (std::nothrow) Entry{};
    if (entry == nullptr) return nullptr;
    entry->m_counter = counter;
    entry->m_vlan_id = vlan_id;
    entry->m_address = address;
    entry->m_manager = m_manager;
    entry->m_next = entry->m_prev = entry;
    Entry*& front = m_buckets[BucketOf(address)];
    if (front != nullptr) {
        entry->m_next = front;
        entry->m_prev = front->m_prev;
        front->m_prev->m_next = entry;
        front->m_prev = entry;
    }
    front = entry;
    return entry;
}

void Cache::MoveToFront(Entry* entry) {
    Entry*& front = m_buckets[BucketOf(entry->m_address)];
    if (front == entry) return;
    Unlink(entry);
    Entry*& now = m_buckets[BucketOf(entry->m_address)];
    if (now == nullptr) {
        entry->m_next = entry->m_prev = entry;
    } else {
        entry->m_next = now;
        entry->m_prev = now->m_prev;
        now->m_prev->m_next = entry;
        now->m_prev = entry;
    }
    now = entry;
}

void Cache::Unlink(Entry* entry) {
    Entry*& front = m_buckets[BucketOf(entry->m_address)];
    if (entry->m_next == entry) {
        front = nullptr;
    } else {
        entry->m_prev->m_next = entry->m_next;
        entry->m_next->m_prev = entry->m_prev;
        if (front == entry) front = entry->m_next;
    }
    entry->m_next = entry->m_prev = entry;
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

const uint8_t* Cache::Lookup(uint16_t vlan_id, IpAddr address) {
    Entry* entry = Find(vlan_id, address);
    if (entry == nullptr) {
        entry = Create(vlan_id, address, kMissCounter);
        if (entry == nullptr) return nullptr;
        if (m_manager != nullptr) m_manager->SendRequest(vlan_id, address);
        // The request may have changed the cache; the entry is looked up again.
        entry = Find(vlan_id, address);
        if (entry == nullptr) return nullptr;
    }
    entry->m_used = 1;
    MoveToFront(entry);
    return entry->m_counter >= kAnswering ? entry->m_mac : nullptr;
}

void Cache::Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) {
    if (mac == nullptr) return;
    Action flush{Action::kFlush, vlan_id, address, {}};
    std::memcpy(flush.m_mac, mac, sizeof(flush.m_mac));
    m_lock.Lock();
    Entry* entry = Find(vlan_id, address);
    if (IsZero(mac)) {
        if (entry != nullptr) {
            Unlink(entry);
            delete entry;
        }
        m_lock.Unlock();
        return;
    }
    if (entry == nullptr) entry = Create(vlan_id, address, kHeardCounter);
    if (entry != nullptr) {
        entry->m_counter = kHeardCounter;
        std::memcpy(entry->m_mac, mac, sizeof(entry->m_mac));
        MoveToFront(entry);
    }
    m_lock.Unlock();
    // Flushed even when no entry could be made: the packets waiting for this
    // host have their address now.
    Tell(flush);
}

void Cache::Tick() {
    m_lock.Lock();
    m_actions.clear();
    for (Entry*& front : m_buckets) {
        Entry* entry = front;
        if (entry == nullptr) continue;
        // The last entry is fixed first: deleting entries moves the front.
        Entry* last = entry->m_prev;
        bool done = false;
        while (!done) {
            done = entry == last;
            Entry* next = entry->m_next;
            if (entry->m_counter > 0) --entry->m_counter;
            if (entry->m_counter == kAskFirst && entry->m_used) {
                m_actions.push_back({Action::kRequest, entry->m_vlan_id, entry->m_address, {}});
                entry->m_used = 0;
            } else if (entry->m_counter == kAskAgain && entry->m_used) {
                m_actions.push_back({Action::kRequest, entry->m_vlan_id, entry->m_address, {}});
            } else if (entry->m_counter == 0) {
                m_actions.push_back({Action::kDrop, entry->m_vlan_id, entry->m_address, {}});
                Unlink(entry);
                delete entry;
            }
            entry = next;
        }
    }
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
    for (Entry* front : m_buckets) {
        if (front == nullptr) continue;
        Entry* entry = front;
        do {
            visit(entry->m_vlan_id, entry->m_address,
                  entry->m_counter >= kAnswering ? entry->m_mac : nullptr, entry->m_counter,
                  entry->m_used != 0, context);
            entry = entry->m_next;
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
            entry = entry->m_next;
        } while (entry != front);
    }
    return count;
}

}  // namespace Morvane::ARP
