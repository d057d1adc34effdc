// The ARP cache: (VLAN id, IPv4 address) -> Ethernet address, aged once a
// second, and the two interfaces around it.
//
// ARP::Interface is what other layers resolve through; ARP::Manager is what
// the cache asks of its owner (send a request, drop or flush the packets that
// wait for an address). ARP::Cache keeps its entries in 64 buckets picked by
// the sum of the address bytes; each bucket is a circular list whose front is
// the entry used last, so a busy host is found first.
//
// An entry's counter is its remaining life in seconds: a lookup miss makes it
// 3 (one request at once), anything heard from the host makes it 60. Below 4
// the entry no longer answers lookups; at 0 it is deleted and its waiting
// packets dropped. Event-loop thread; the "ARP" lock keeps the console's walk
// and the ageing from interleaving with updates.
//
// The cache holds at most kMaxEntries, far more hosts than a LAN has, so that
// a host sending ARP from ever new addresses cannot grow it without end. When
// full, a new entry takes the place of the one nearest its expiry, whose
// waiting packets are dropped as its expiry would drop them. To find that
// entry without a walk, every entry also sits in a ring of entries with the
// same remaining life; the rings are slots of a wheel that turns once a tick,
// so the ageing moves no entry between rings. Replacements are counted, and
// the first of each second is traced.
//
// The buckets keep the order (the listing, the front a busy host takes); a
// hash index of (VLAN id, address) beside them finds an entry without
// walking a bucket, which the byte sum fills unevenly. A hit does not relink
// its entry, which would touch three neighbours on the packet path: it takes
// a fresh stamp from a running clock, and since every move is to the front,
// each bucket's order is its entries by stamp, newest first. The rings are
// put in that order before anything walks them (a tick, the listing). Keys
// are unique, so the index finds the entry the bucket walk would. Should the
// index's memory be short, lookups walk the buckets until a tick makes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/loop/semaphore.h"

namespace Morvane::ARP {

class Interface {
  public:
    virtual ~Interface() = default;
    // The host's MAC (6 bytes, valid until the next change of the cache), or
    // null while it is unknown; a miss starts the resolution.
    virtual const uint8_t* Lookup(uint16_t vlan_id, IpAddr address) = 0;
    // An all-zero MAC forgets the host.
    virtual void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) = 0;
};

class Manager {
  public:
    virtual ~Manager() = default;
    virtual void SendRequest(uint16_t vlan_id, IpAddr address) = 0;
    virtual void DropPending(uint16_t vlan_id, IpAddr address) = 0;
    virtual void FlushPending(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) = 0;
};

class Table : public Interface {
  public:
    // mac is null while the entry does not answer lookups (counter below 4).
    using Visit = void (*)(uint16_t vlan_id, IpAddr address, const uint8_t* mac, uint16_t counter,
                           bool used, void* context);

    // The manager is not owned.
    explicit Table(Manager* manager) : m_manager(manager) {}
    ~Table() override = default;

    const uint8_t* Lookup(uint16_t vlan_id, IpAddr address) override = 0;
    void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) override = 0;
    // One second has passed.
    virtual void Tick() = 0;
    virtual void ForEach(Visit visit, void* context) = 0;

  protected:
    Manager* m_manager;
};

class Cache : public Table {
  public:
    static constexpr uint32_t kBucketCount = 64;
    static constexpr uint16_t kMissCounter = 3;
    static constexpr uint16_t kHeardCounter = 60;
    // The lowest counter at which an entry answers lookups.
    static constexpr uint16_t kAnswering = 4;
    static constexpr uint32_t kMaxEntries = 4096;

    explicit Cache(Manager* manager);
    ~Cache() override;

    // A miss creates the entry (counter 3) and asks the manager for a request
    // at once; null when the entry cannot be made. Either way the entry is
    // marked used and moves to the front of its bucket.
    const uint8_t* Lookup(uint16_t vlan_id, IpAddr address) override;
    // Counter 60, the MAC stored, the waiting packets flushed.
    void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) override;
    // Per entry: counter - 1; at 5 and used, a request and the used flag
    // cleared; at 3 and used, a request; at 0 the waiting packets dropped and
    // the entry deleted.
    void Tick() override;
    void ForEach(Visit visit, void* context) override;

    static uint32_t BucketOf(IpAddr address) {
        // The low bits of a sum depend on the low bits of its terms only, so
        // the shifted word adds each byte's low six bits.
        static_assert(kBucketCount <= 256, "the mask stays within a byte");
        const uint32_t word = address.ToU32();
        return (word + (word >> 8) + (word >> 16) + (word >> 24)) & (kBucketCount - 1);
    }
    uint32_t Count() const { return m_count; }
    // Entries that took the place of another in a full cache, since creation.
    uint32_t Replaced() const { return m_replaced; }
    // Counts by walking the buckets, to check Count against.
    uint32_t CountForTest() const;
    // True when the index holds exactly the entries of the buckets.
    bool IndexMatchesForTest() const;
    // As when the index could not grow: lookups walk the buckets until a
    // tick builds the index again.
    void DropIndexForTest();

  private:
    // The wheel of remaining lives: one slot per counter value a live entry
    // can have.
    static constexpr uint32_t kLifeSlots = 64;
    static_assert(kHeardCounter < kLifeSlots, "every counter needs a slot of its own");

    struct Entry;
    struct Links {
        Entry* m_next;  // circular; the ring's head points at its front
        Entry* m_prev;
    };
    // What a hit reads and writes comes first, and the alignment keeps it
    // within one cache line.
    struct alignas(64) Entry {
        IpAddr m_address;
        uint16_t m_vlan_id;
        uint16_t m_counter;
        uint8_t m_mac[6];  // all zero until resolved
        uint8_t m_used;
        uint8_t m_life_slot;  // the wheel slot whose ring holds it
        // When it last came to the front of its bucket (m_clock); unique.
        uint64_t m_touched;
        Links m_bucket;
        Links m_life;  // the entries of the same remaining life, oldest first
        Manager* m_manager;
    };

    // What the manager is told, gathered under the lock and told after it, so
    // that a layer below answering at once cannot come back into a held lock.
    struct Action {
        enum Kind : uint8_t { kRequest, kDrop, kFlush } m_kind;
        uint16_t m_vlan_id;
        IpAddr m_address;
        uint8_t m_mac[6];
    };

    static void LinkFront(Entry*& head, Entry* entry, Links Entry::*links);
    static void LinkBack(Entry*& head, Entry* entry, Links Entry::*links);
    static void UnlinkFrom(Entry*& head, Entry* entry, Links Entry::*links);

    // One multiply, the upper half: the consecutive addresses of a subnet, on
    // any VLAN, land on slots spread evenly, and it is the cheapest part of a
    // lookup.
    static uint32_t HashOf(uint16_t vlan_id, IpAddr address) {
        return static_cast<uint32_t>(
            ((uint64_t{vlan_id} << 32 | address.ToU32()) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    Entry* Find(uint16_t vlan_id, IpAddr address) const;
    Entry* FindIndexed(uint16_t vlan_id, IpAddr address) const;
    uint32_t NumberOf(const Entry* entry) const {
        return static_cast<uint32_t>(entry - m_entries.get());
    }
    void IndexAdd(const Entry* entry);
    // Before the entry's key changes.
    void IndexRemove(const Entry* entry);
    Entry* FindInBucket(uint16_t vlan_id, IpAddr address) const;
    // Makes the index anew from the buckets after it could not be made or
    // was dropped; on failure it stays unused.
    void Reindex();
    // A full cache gives up the entry nearest its expiry for the new one and
    // names, in dropped, the host whose waiting packets must go.
    Entry* Create(uint16_t vlan_id, IpAddr address, uint16_t counter,
                  std::optional<Action>* dropped);
    // Lookup past a miss in the index: the buckets walked when there is no
    // index, and a missing entry made and asked for.
    const uint8_t* LookupSlow(uint16_t vlan_id, IpAddr address);
    // Marked used, to the front of its bucket: the answer of a lookup.
    const uint8_t* Use(Entry* entry);
    Entry* NearestExpiry() const;
    void SetCounter(Entry* entry, uint16_t counter);
    // To the front of its bucket, as the next walk will see it.
    void MoveToFront(Entry* entry) { entry->m_touched = ++m_clock; }
    // Every bucket ring in the order of its entries' stamps, newest first.
    void SortBuckets();
    // Out of the bucket, the wheel and the index, not freed.
    void Unlink(Entry* entry);
    // Back to the free entries.
    void Delete(Entry* entry);
    // A free entry, zeroed; null when memory ran out.
    Entry* Allocate();
    void Tell(const Action& action);

    Entry* m_buckets[kBucketCount] = {};
    // The ring of counter c is m_life[(c + m_turn) % kLifeSlots]: a tick takes
    // one from every counter and adds one to m_turn, so no entry moves.
    Entry* m_life[kLifeSlots] = {};
    // The index: 0 (empty) or the upper half of the key's hash above the
    // entry's number in m_entries plus one, so that a probe compares within
    // the slot and a full cache's index (32 KiB) stays in the first-level
    // cache. Linear probing, removal by backward shift; at most half full,
    // as the cache is bounded.
    static constexpr uint32_t kIndexSlots = 2 * kMaxEntries;
    static constexpr uint32_t kTagMask = 0xFFFF0000u;
    static_assert(kMaxEntries < 0xFFFF, "an entry's number fits below the tag");
    static_assert((kIndexSlots & (kIndexSlots - 1)) == 0, "a power of two");
    std::unique_ptr<uint32_t[]> m_index;
    // False while the index could not be made or was dropped: it is then
    // neither searched nor kept until Reindex succeeds.
    bool m_indexed = true;
    uint32_t m_turn = 0;
    uint64_t m_clock = 0;  // the last stamp given
    uint32_t m_count = 0;
    uint32_t m_replaced = 0;
    bool m_replaced_this_tick = false;  // the tick's first replacement is traced
    Kernel::Semaphore m_lock;
    std::vector<Action> m_actions;  // kept between ticks: ageing allocates only when it grows
    std::vector<Entry*> m_sorting;  // one bucket's ring while SortBuckets orders it
    // Room for every entry the cache can hold, taken at the first; entries
    // let go are chained through m_bucket.m_next for reuse.
    std::unique_ptr<Entry[]> m_entries;
    uint32_t m_handed_out = 0;  // entries of m_entries taken at least once
    Entry* m_free = nullptr;
};

}  // namespace Morvane::ARP
