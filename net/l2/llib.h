// Morvane::LLIB: the MAC learning table of the layer-2 bridge.
//
// Entries are (SVN id, MAC address) stations with the side they were learned
// on (1 satellite, any other value LAN) and a remaining life that the "l2_llib"
// timer counts down once a second; an entry with no life left is removed at
// the next tick, so a life of L keeps a silent station for L + 1 ticks.
//
// Entries sit in slots kept in creation order, which the listing follows.
// A slot emptied by ageing is taken again by the next new station, and a hash
// index on (SVN id, MAC) serves every lookup, so neither memory nor the cost
// of a frame grows with the number of stations ever seen. The table holds at
// most kMaxStations: a full table learns nothing new (the bridge still
// forwards the frame) until ageing frees a slot.
//
// The slots hold their entries in place; they and the index are reserved for
// the bound at construction, so an entry pointer stays valid while its entry
// lives and learning allocates nothing. Should the index ever lack memory
// (its reservation failed and growing failed too), lookups scan the slots
// until an ageing tick builds it again.
//
// Event-loop thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/pointer_index.h"
#include "foundation/loop/timer.h"

class Writable;

namespace Morvane {

class LLIB {
  public:
    // Room for a large bridged LAN, and below what would make the once-a-second
    // ageing pass or the memory of a flooded table noticeable.
    static constexpr uint32_t kMaxStations = 16384;
    static constexpr uint32_t kPortSatellite = 1;
    static constexpr uint32_t kPortLan = 2;
    // One listing line with its terminator.
    static constexpr size_t kLineSize = 64;

    struct Entry {
        uint8_t m_mac[6];
        uint32_t m_port;
        uint32_t m_svn;
        int32_t m_remaining;
        int32_t m_initial;
    };

    LLIB();
    LLIB(const LLIB&) = delete;
    LLIB& operator=(const LLIB&) = delete;
    // Stops the timer and destroys the entries.
    virtual ~LLIB();
    // The timer's callback: removes the entries without life left and counts
    // the others down by one.
    virtual void Age(unsigned int tick, void* user);

    void SetManager(Timer::Manager* manager);
    // The 1000 ms ageing timer, first tick at a random phase. Always true.
    bool Start();
    void SetTtl(int32_t life);
    int32_t GetTtl() const { return m_default_life; }

    // Null for a null MAC or an unknown station.
    Entry* Find(uint32_t svn, const uint8_t* mac) {
        if (mac == nullptr) return nullptr;
        if (!m_index.Usable()) return Scan(svn, mac);
        return m_index.Find(Hash(svn, mac), [svn, mac](const Entry& entry) {
            return SameStation(entry, svn, mac);
        });
    }
    // True when a new entry was added; a known station takes the port and the
    // default life and answers false, as do a null MAC and a full table.
    bool Learn(uint32_t svn, const uint8_t* mac, uint32_t port);
    // A new entry with the default life. False for a null MAC, a station
    // already present (the index holds each station once), a full table or no
    // memory.
    bool AddNewEntry(uint32_t svn, const uint8_t* mac, uint32_t port);
    // 0 for a null MAC or an unknown station.
    uint32_t GetPort(uint32_t svn, const uint8_t* mac) {
        const Entry* entry = Find(svn, mac);
        return entry ? entry->m_port : 0;
    }

    // The heading, then one line per entry in slot order.
    void Print(Writable* out) const;
    // The entry's listing line without its line end.
    static void FormatEntry(const Entry& entry, char* line, size_t size);

    size_t Count() const { return m_count; }
    // Slots ever made, emptied ones included.
    size_t SlotCount() const { return m_slots.size(); }
    // Calls fn(entry) for every entry in slot order.
    template <typename Fn>
    void ForEach(Fn&& fn) const {
        for (const Slot& slot : m_slots)
            if (slot.m_live) fn(slot.m_entry);
    }
    const Timer::CallbackPeriodicTimer& TimerForTest() const { return m_timer; }

  private:
    struct Slot {
        Entry m_entry;
        bool m_live;  // false: emptied by ageing, its entry stale
    };
    static bool SameStation(const Entry& entry, uint32_t svn, const uint8_t* mac) {
        return entry.m_svn == svn && std::memcmp(entry.m_mac, mac, 6) == 0;
    }
    // Stations whose MACs differ only in the last two bits (numbered one after
    // another, as virtual machines and multi-port cards are) share one line of
    // index slots: those bits pick the slot within a group of four, whose
    // place the rest of the key decides through the mix. Random MACs spread
    // as with a plain mix.
    static uint32_t Hash(uint32_t svn, const uint8_t* mac) {
        uint32_t high;  // host order: the hash never leaves the process
        std::memcpy(&high, mac, sizeof high);
        const uint32_t low = mac[4] | (mac[5] & ~3u) << 8;
        const uint64_t packed = static_cast<uint64_t>(high) << 16 | low;
        // The SVN id turned by 48 bits: its low half above the MAC, its high
        // half (a two-part value's outer key) over the MAC's low bytes.
        const uint32_t mixed = MixHash64(packed ^ (static_cast<uint64_t>(svn) << 48 | svn >> 16));
        return (mixed & ~3u) | (mac[5] & 3u);
    }
    Entry* Scan(uint32_t svn, const uint8_t* mac);
    void RebuildIndex();

    std::vector<Slot> m_slots;     // creation order; never reallocated (reserved for the bound)
    std::vector<uint32_t> m_free;  // emptied slots, the last one reused first
    PointerIndex<Entry> m_index;   // every live entry once, while Usable()
    uint32_t m_count = 0;          // live entries
    Timer::CallbackPeriodicTimer m_timer;
    int32_t m_default_life = 300;
};

}  // namespace Morvane
