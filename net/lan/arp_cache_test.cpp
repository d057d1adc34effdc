#include "net/lan/arp_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"

namespace {

using Morvane::ARP::Cache;
using Morvane::Testing::Format;

const uint8_t kMacA[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t kMacB[6] = {0x00, 0x66, 0x77, 0x88, 0x99, 0xAA};
const uint8_t kZero[6] = {0, 0, 0, 0, 0, 0};

std::string Text(IpAddr address) { return address.ToString().c_str(); }

// Writes down every call as one line.
class RecordingManager : public Morvane::ARP::Manager {
  public:
    void SendRequest(uint16_t vlan_id, IpAddr address) override {
        m_calls.push_back(Format("request %u %s", vlan_id, Text(address).c_str()));
    }
    void DropPending(uint16_t vlan_id, IpAddr address) override {
        m_calls.push_back(Format("drop %u %s", vlan_id, Text(address).c_str()));
    }
    void FlushPending(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) override {
        m_calls.push_back(Format("flush %u %s %02x", vlan_id, Text(address).c_str(), mac[5]));
        // Once: the action is taken out before it runs.
        std::function<void()> once = std::move(m_on_flush);
        m_on_flush = nullptr;
        if (once) once();
    }
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(m_calls);
        return calls;
    }
    std::vector<std::string> m_calls;
    std::function<void()> m_on_flush;
};

struct Seen {
    uint16_t vlan_id;
    std::string address;
    bool resolved;
    uint16_t counter;
    bool used;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> Walk(Cache& cache) {
    std::vector<Seen> seen;
    cache.ForEach(
        [](uint16_t vlan_id, IpAddr address, const uint8_t* mac, uint16_t counter, bool used,
           void* context) {
            static_cast<std::vector<Seen>*>(context)->push_back(
                {vlan_id, Text(address), mac != nullptr, counter, used});
        },
        &seen);
    return seen;
}

TEST(ArpCache, BucketIsTheByteSumMaskedTo63) {
    EXPECT_EQ(Cache::BucketOf(IpAddr(0x0A050009u)), 24u);  // 10.5.0.9
    EXPECT_EQ(Cache::BucketOf(IpAddr(0xC0A84DC8u)), 61u);  // 192.168.77.200: 637
    EXPECT_EQ(Cache::BucketOf(IpAddr(0xFFFFFFFFu)), 60u);  // 1020
    EXPECT_EQ(Cache::BucketOf(IpAddr(0x00000000u)), 0u);
    EXPECT_EQ(Cache::BucketOf(IpAddr(0x3F000000u)), 63u);
}

// A miss asks once and holds no MAC; the reply's update answers later
// lookups and flushes; an all-zero MAC forgets the host.
TEST(ArpCache, MissAsksOnceThenTheUpdateAnswersAndZeroForgets) {
    RecordingManager manager;
    Cache cache(&manager);
    const IpAddr host(0x0A050009u);

    EXPECT_EQ(cache.Lookup(5, host), nullptr);
    EXPECT_EQ(cache.Lookup(5, host), nullptr);
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"request 5 10.5.0.9"}));
    EXPECT_EQ(Walk(cache), (std::vector<Seen>{{5, "10.5.0.9", false, 3, true}}));

    cache.Update(5, host, kMacA);
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"flush 5 10.5.0.9 55"}));
    const uint8_t* mac = cache.Lookup(5, host);
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(0, std::memcmp(mac, kMacA, 6));
    // The same address on another VLAN is another host.
    EXPECT_EQ(cache.Lookup(7, host), nullptr);
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"request 7 10.5.0.9"}));

    cache.Update(5, host, kZero);
    EXPECT_TRUE(manager.Take().empty());
    EXPECT_EQ(Walk(cache), (std::vector<Seen>{{7, "10.5.0.9", false, 3, true}}));
    // Forgetting a host that is not there changes nothing.
    cache.Update(9, host, kZero);
    EXPECT_EQ(cache.CountForTest(), 1u);
}

// Within a bucket the entry used last comes first.
TEST(ArpCache, UseMovesAnEntryToTheFrontOfItsBucket) {
    Cache cache(nullptr);
    const IpAddr a(0x0A000001u), b(0x0A000100u), c(0x0A010000u);  // each sums to 11
    cache.Update(1, a, kMacA);
    cache.Update(1, b, kMacA);
    cache.Update(1, c, kMacB);
    auto order = [&] {
        std::vector<std::string> texts;
        for (const Seen& seen : Walk(cache)) texts.push_back(seen.address);
        return texts;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{"10.1.0.0", "10.0.1.0", "10.0.0.1"}));
    ASSERT_NE(cache.Lookup(1, a), nullptr);
    EXPECT_EQ(order(), (std::vector<std::string>{"10.0.0.1", "10.1.0.0", "10.0.1.0"}));
    cache.Update(1, b, kMacB);
    EXPECT_EQ(order(), (std::vector<std::string>{"10.0.1.0", "10.0.0.1", "10.1.0.0"}));
    // Deleting the front, the middle and the last leaves the ring whole.
    cache.Update(1, b, kZero);
    EXPECT_EQ(order(), (std::vector<std::string>{"10.0.0.1", "10.1.0.0"}));
    cache.Update(1, c, kZero);
    cache.Update(1, a, kZero);
    EXPECT_TRUE(order().empty());
}

// A heard host lives 60 ticks; traffic since the last refresh asks again at
// 5 and at 3, and from 3 down lookups wait. An unanswered miss is dropped at
// the third tick.
TEST(ArpCache, AgeingAsksAtFiveAndThreeAndDropsAtZero) {
    RecordingManager manager;
    Cache cache(&manager);
    const IpAddr host(0xC0A84D0Au), lost(0xC0A84D0Bu);
    cache.Update(1, host, kMacA);
    ASSERT_NE(cache.Lookup(1, host), nullptr);
    EXPECT_EQ(cache.Lookup(1, lost), nullptr);
    manager.Take();

    for (int i = 0; i < 2; ++i) cache.Tick();
    EXPECT_TRUE(manager.Take().empty());
    cache.Tick();
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"drop 1 192.168.77.11"}));
    EXPECT_EQ(Walk(cache), (std::vector<Seen>{{1, "192.168.77.10", true, 57, true}}));

    for (int i = 0; i < 52; ++i) cache.Tick();
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"request 1 192.168.77.10"}));
    EXPECT_EQ(Walk(cache), (std::vector<Seen>{{1, "192.168.77.10", true, 5, false}}));
    // At 4 it still answers, and that use brings the request at 3.
    cache.Tick();
    EXPECT_TRUE(manager.Take().empty());
    ASSERT_NE(cache.Lookup(1, host), nullptr);
    cache.Tick();
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"request 1 192.168.77.10"}));
    EXPECT_EQ(cache.Lookup(1, host), nullptr);
    cache.Tick();
    cache.Tick();
    EXPECT_TRUE(manager.Take().empty());
    cache.Tick();
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"drop 1 192.168.77.10"}));
    EXPECT_EQ(cache.CountForTest(), 0u);
}

// A resolved entry that nobody used asks nothing before it goes.
TEST(ArpCache, AnUnusedEntryExpiresWithoutAsking) {
    RecordingManager manager;
    Cache cache(&manager);
    cache.Update(3, IpAddr(0x0A000003u), kMacB);
    manager.Take();
    for (int i = 0; i < 59; ++i) cache.Tick();
    EXPECT_TRUE(manager.Take().empty());
    cache.Tick();
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"drop 3 10.0.0.3"}));
}

// The manager is told after the lock is let go: a flush that comes straight
// back into the cache (a layer below answering at once) must not hang, and a
// tick that drops many entries of one bucket leaves the rest whole.
TEST(ArpCache, TheManagerMayComeBackIntoTheCache) {
    RecordingManager manager;
    Cache cache(&manager);
    const IpAddr host(0x0A000005u), other(0x0A000006u);
    manager.m_on_flush = [&] { cache.Update(1, other, kMacB); };
    cache.Update(1, host, kMacA);
    EXPECT_EQ(manager.Take(),
              (std::vector<std::string>{"flush 1 10.0.0.5 55", "flush 1 10.0.0.6 aa"}));
    EXPECT_EQ(cache.CountForTest(), 2u);

    // 11.0.i.(63 - i): one bucket for all.
    for (uint32_t i = 0; i < 64; ++i) cache.Lookup(2, IpAddr(0x0B000000u | i << 8 | (63u - i)));
    manager.Take();
    for (int i = 0; i < 3; ++i) cache.Tick();
    EXPECT_EQ(manager.Take().size(), 64u);
    EXPECT_EQ(cache.CountForTest(), 2u);
}

// Host i of a full cache's filling: 10.0.0.0 + i, MAC ending in its low byte.
IpAddr Filler(uint32_t i) { return IpAddr(0x0A000000u + i); }

void Fill(Cache& cache, uint32_t from, uint32_t count) {
    for (uint32_t i = from; i < from + count; ++i) {
        const uint8_t mac[6] = {0x02,
                                0,
                                0,
                                static_cast<uint8_t>(i >> 16),
                                static_cast<uint8_t>(i >> 8),
                                static_cast<uint8_t>(i)};
        cache.Update(1, Filler(i), mac);
    }
}

bool Holds(Cache& cache, uint16_t vlan_id, IpAddr address) {
    for (const Seen& seen : Walk(cache))
        if (seen.vlan_id == vlan_id && seen.address == Text(address)) return true;
    return false;
}

// At the bound a new host takes the place of the entry nearest its expiry:
// first the unanswered miss (3), then, among the older entries of equal life,
// the one that got that life first; a refreshed entry is no longer among
// them. The one replaced goes as its expiry would: its waiting packets are
// dropped before anything is told of the new one.
TEST(ArpCache, AFullCacheReplacesTheEntryNearestItsExpiry) {
    RecordingManager manager;
    Cache cache(&manager);
    const uint32_t bound = Cache::kMaxEntries;
    Fill(cache, 0, bound - 2);
    for (int i = 0; i < 10; ++i) cache.Tick();  // the filling is at 50 now
    const IpAddr young(0x0B000001u), waiting(0x0B000002u);
    cache.Update(1, young, kMacA);                 // 60
    EXPECT_EQ(cache.Lookup(7, waiting), nullptr);  // 3
    cache.Update(1, Filler(0), kMacB);             // refreshed to 60
    manager.Take();
    ASSERT_EQ(cache.Count(), bound);
    EXPECT_EQ(cache.Replaced(), 0u);

    const IpAddr first(0x0C000001u), second(0x0C000002u), third(0x0C000003u);
    cache.Update(1, first, kMacA);
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"drop 7 11.0.0.2", "flush 1 12.0.0.1 55"}));
    EXPECT_FALSE(Holds(cache, 7, waiting));
    cache.Update(1, second, kMacB);
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"drop 1 10.0.0.1", "flush 1 12.0.0.2 aa"}));
    // A miss in a full cache: the place first, then the request.
    EXPECT_EQ(cache.Lookup(2, third), nullptr);
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"drop 1 10.0.0.2", "request 2 12.0.0.3"}));

    EXPECT_EQ(cache.Count(), bound);
    EXPECT_EQ(cache.CountForTest(), bound);
    EXPECT_EQ(cache.Replaced(), 3u);
    EXPECT_TRUE(Holds(cache, 1, Filler(0)));
    EXPECT_TRUE(Holds(cache, 1, young));
    const uint8_t* mac = cache.Lookup(1, first);
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(0, std::memcmp(mac, kMacA, 6));

    // Forgetting a host makes room: the next one replaces nothing.
    cache.Update(1, young, kZero);
    cache.Update(1, young, kMacA);
    EXPECT_EQ(cache.Replaced(), 3u);
    EXPECT_EQ(cache.Count(), bound);
    manager.Take();

    // The wheel ages with the counters: the miss goes at the third tick, the
    // filling at its fiftieth, the heard ones at their sixtieth.
    for (int i = 0; i < 3; ++i) cache.Tick();
    EXPECT_EQ(manager.Take(), (std::vector<std::string>{"drop 2 12.0.0.3"}));
    for (int i = 3; i < 50; ++i) cache.Tick();
    EXPECT_EQ(manager.Take().size(), bound - 2 - 3);
    EXPECT_EQ(cache.Count(), 4u);  // 10.0.0.0, 11.0.0.1, 12.0.0.1 and 12.0.0.2
    // Four drops, and the request that the use of 12.0.0.1 brings at 5.
    for (int i = 50; i < 60; ++i) cache.Tick();
    EXPECT_EQ(manager.Take().size(), 5u);
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.CountForTest(), 0u);
}

// The first replacement of each second is traced, with the count so far;
// the others are only counted.
TEST(ArpCache, TheFirstReplacementOfEachTickIsTraced) {
    Cache cache(nullptr);
    Fill(cache, 0, Cache::kMaxEntries);
    Morvane::Testing::TraceCapture capture;
    Fill(cache, Cache::kMaxEntries, 3);
    EXPECT_EQ(capture.tagged(),
              "[0]ARP::Cache full (4096 entries): 10.0.0.0 on VLAN 1 replaced, 1 so far\n");
    capture.Clear();
    cache.Tick();
    EXPECT_TRUE(capture.empty());
    Fill(cache, Cache::kMaxEntries + 3, 2);
    EXPECT_EQ(capture.tagged(),
              "[0]ARP::Cache full (4096 entries): 10.0.0.3 on VLAN 1 replaced, 4 so far\n");
    EXPECT_EQ(cache.Replaced(), 5u);
}

// What a walk of the cache hands out for one entry.
struct Row {
    uint16_t vlan_id;
    uint32_t address;
    std::array<uint8_t, 6> mac;  // ff:ff:ff:ff:ff:ff while it does not answer
    uint16_t counter;
    bool used;
    bool operator==(const Row&) const = default;
};

Row RowOf(uint16_t vlan_id, IpAddr address, const uint8_t* mac, uint16_t counter, bool used) {
    Row row{vlan_id, address.ToU32(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, counter, used};
    if (mac != nullptr) std::memcpy(row.mac.data(), mac, 6);
    return row;
}

// The console's listing of these rows.
std::string Listing(const std::vector<Row>& rows) {
    std::string text;
    for (const Row& row : rows) {
        const uint8_t* mac = row.mac.data();
        text += Format("%4u %02x:%02x:%02x:%02x:%02x:%02x %-15s [%3u] (%c)\r\n", row.vlan_id,
                       mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
                       Text(IpAddr(row.address)).c_str(), row.counter, row.used ? '+' : '-');
    }
    return text;
}

// The cache as the buckets describe it, kept plainly: each bucket a vector,
// front first, searched from the front; the entry replaced in a full cache
// is the one of least counter that got its counter first.
class ModelCache {
  public:
    struct Entry {
        uint16_t vlan_id;
        IpAddr address;
        uint8_t mac[6];
        uint16_t counter;
        bool used;
        uint64_t life_since;  // when the counter was last set to a new value
    };

    // The answer of a lookup: the MAC or null.
    const uint8_t* Lookup(uint16_t vlan_id, IpAddr address) {
        Entry* entry = Find(vlan_id, address);
        if (entry == nullptr) {
            entry = Create(vlan_id, address, Cache::kMissCounter);
            m_calls.push_back(Format("request %u %s", vlan_id, Text(address).c_str()));
        }
        entry->used = true;
        entry = ToFront(entry);
        return entry->counter >= Cache::kAnswering ? entry->mac : nullptr;
    }

    void Update(uint16_t vlan_id, IpAddr address, const uint8_t mac[6]) {
        Entry* entry = Find(vlan_id, address);
        if (std::all_of(mac, mac + 6, [](uint8_t byte) { return byte == 0; })) {
            if (entry != nullptr) Erase(entry);
            return;
        }
        if (entry == nullptr) entry = Create(vlan_id, address, Cache::kHeardCounter);
        if (entry->counter != Cache::kHeardCounter) {
            entry->counter = Cache::kHeardCounter;
            entry->life_since = ++m_clock;
        }
        std::memcpy(entry->mac, mac, 6);
        ToFront(entry);
        m_calls.push_back(Format("flush %u %s %02x", vlan_id, Text(address).c_str(), mac[5]));
    }

    void Tick() {
        m_replaced_this_tick = false;
        for (std::vector<Entry>& bucket : m_buckets) {
            for (size_t i = 0; i < bucket.size();) {
                Entry& entry = bucket[i];
                --entry.counter;
                auto host = [&entry] {
                    return Format("%u %s", entry.vlan_id, Text(entry.address).c_str());
                };
                if (entry.counter == 5 && entry.used) {
                    m_calls.push_back("request " + host());
                    entry.used = false;
                } else if (entry.counter == 3 && entry.used) {
                    m_calls.push_back("request " + host());
                } else if (entry.counter == 0) {
                    m_calls.push_back("drop " + host());
                    bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                ++i;
            }
        }
    }

    uint32_t Count() const {
        uint32_t count = 0;
        for (const std::vector<Entry>& bucket : m_buckets)
            count += static_cast<uint32_t>(bucket.size());
        return count;
    }

    std::vector<Row> Rows() const {
        std::vector<Row> rows;
        for (const std::vector<Entry>& bucket : m_buckets)
            for (const Entry& entry : bucket)
                rows.push_back(RowOf(entry.vlan_id, entry.address,
                                     entry.counter >= Cache::kAnswering ? entry.mac : nullptr,
                                     entry.counter, entry.used));
        return rows;
    }

    std::vector<std::string> m_calls;
    std::string m_trace;
    uint32_t m_replaced = 0;

  private:
    static size_t BucketOf(IpAddr address) {
        const uint8_t* bytes = address.m_bytes;
        return (bytes[0] + bytes[1] + bytes[2] + bytes[3]) % 64;
    }

    Entry* Find(uint16_t vlan_id, IpAddr address) {
        for (Entry& entry : m_buckets[BucketOf(address)])
            if (entry.vlan_id == vlan_id && entry.address == address) return &entry;
        return nullptr;
    }

    void Erase(Entry* entry) {
        std::vector<Entry>& bucket = m_buckets[BucketOf(entry->address)];
        bucket.erase(bucket.begin() + (entry - bucket.data()));
    }

    Entry* ToFront(Entry* entry) {
        std::vector<Entry>& bucket = m_buckets[BucketOf(entry->address)];
        std::rotate(bucket.begin(), bucket.begin() + (entry - bucket.data()),
                    bucket.begin() + (entry - bucket.data()) + 1);
        return &bucket.front();
    }

    Entry* Create(uint16_t vlan_id, IpAddr address, uint16_t counter) {
        if (Count() >= Cache::kMaxEntries) {
            const Entry* victim = nullptr;
            for (const std::vector<Entry>& bucket : m_buckets)
                for (const Entry& entry : bucket)
                    if (victim == nullptr || entry.counter < victim->counter ||
                        (entry.counter == victim->counter && entry.life_since < victim->life_since))
                        victim = &entry;
            ++m_replaced;
            if (!m_replaced_this_tick) {
                m_replaced_this_tick = true;
                m_trace +=
                    Format("[0]ARP::Cache full (4096 entries): %s on VLAN %u replaced, %" PRIu32
                           " so far\n",
                           Text(victim->address).c_str(), victim->vlan_id, m_replaced);
            }
            m_calls.push_back(Format("drop %u %s", victim->vlan_id, Text(victim->address).c_str()));
            Erase(const_cast<Entry*>(victim));
        }
        std::vector<Entry>& bucket = m_buckets[BucketOf(address)];
        bucket.insert(bucket.begin(), Entry{vlan_id, address, {}, counter, false, ++m_clock});
        return &bucket.front();
    }

    std::vector<Entry> m_buckets[64];
    uint64_t m_clock = 0;
    bool m_replaced_this_tick = false;
};

std::vector<Row> Rows(Cache& cache) {
    std::vector<Row> rows;
    cache.ForEach(
        [](uint16_t vlan_id, IpAddr address, const uint8_t* mac, uint16_t counter, bool used,
           void* context) {
            static_cast<std::vector<Row>*>(context)->push_back(
                RowOf(vlan_id, address, mac, counter, used));
        },
        &rows);
    return rows;
}

std::string MacText(const uint8_t* mac) {
    return mac == nullptr
               ? "null"
               : Format("%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

struct RandomCase {
    const char* name;
    uint32_t seed;
    uint32_t prefill;       // hosts 10.0.0.0 on, heard on VLAN 1 before the first step
    uint32_t address_span;  // the steps' hosts: 10.0.0.0 + a number below this
    uint32_t ops;
    uint32_t tick_in;  // a step is a tick with a chance of one in this
    uint32_t list_every;
    bool drop_index;  // now and then, as when memory ran out
};

// Random lookups, updates, forgettings and ticks against the plain model:
// every answer, every call to the manager, every trace and the whole
// listing must be the same, and the index must hold exactly the entries.
TEST(ArpCache, RandomStepsAnswerAsThePlainBuckets) {
    const RandomCase cases[] = {
        // Few hosts, crowded into few buckets, on three VLANs: the order in
        // a bucket and the ageing.
        {"crowded", 1, 0, 0, 6000, 20, 100, false},
        {"crowded without index", 2, 0, 0, 6000, 20, 100, true},
        // A full cache under hosts from a wider range: the replacements.
        {"full", 3, Cache::kMaxEntries - 8, 6000, 8000, 1000, 1000, false},
        {"full without index", 4, Cache::kMaxEntries - 8, 6000, 4000, 1000, 1000, true},
    };
    const uint16_t vlans[] = {1, 2, 5};
    for (const RandomCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(c.seed);
        auto pick = [&rng](uint32_t below) { return static_cast<uint32_t>(rng() % below); };
        auto host = [&]() -> IpAddr {
            // 10.0.x.y with x below 8 and y below 24: about thirty buckets.
            if (c.address_span == 0) return IpAddr(0x0A000000u | pick(8) << 8 | pick(24));
            return IpAddr(0x0A000000u + pick(c.address_span));
        };
        RecordingManager manager;
        Cache cache(&manager);
        ModelCache model;
        Morvane::Testing::TraceCapture capture;
        for (uint32_t i = 0; i < c.prefill; ++i) {
            const uint8_t mac[6] = {
                0x02, 0, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
            cache.Update(1, Filler(i), mac);
            model.Update(1, Filler(i), mac);
        }
        bool unindexed = false;
        for (uint32_t step = 0; step < c.ops; ++step) {
            const uint16_t vlan_id = vlans[pick(3)];
            const IpAddr address = host();
            const uint32_t kind = pick(100);
            std::string what;
            if (pick(c.tick_in) == 0) {
                what = "tick";
                cache.Tick();
                model.Tick();
            } else if (kind < 50) {
                what = Format("lookup %u %s", vlan_id, Text(address).c_str());
                const uint8_t* mac = cache.Lookup(vlan_id, address);
                ASSERT_EQ(MacText(mac), MacText(model.Lookup(vlan_id, address))) << what;
            } else if (kind < 90) {
                what = Format("update %u %s", vlan_id, Text(address).c_str());
                const uint8_t mac[6] = {0x00,
                                        0x11,
                                        static_cast<uint8_t>(step >> 16),
                                        static_cast<uint8_t>(step >> 8),
                                        static_cast<uint8_t>(step),
                                        static_cast<uint8_t>(kind)};
                cache.Update(vlan_id, address, mac);
                model.Update(vlan_id, address, mac);
            } else {
                what = Format("forget %u %s", vlan_id, Text(address).c_str());
                cache.Update(vlan_id, address, kZero);
                model.Update(vlan_id, address, kZero);
            }
            ASSERT_EQ(manager.Take(), model.m_calls) << "step " << step << ": " << what;
            model.m_calls.clear();
            ASSERT_EQ(capture.tagged(), model.m_trace) << "step " << step << ": " << what;
            ASSERT_EQ(cache.Count(), model.Count()) << "step " << step << ": " << what;
            ASSERT_EQ(cache.Replaced(), model.m_replaced);
            // A tick builds a dropped index again.
            if (what == "tick") unindexed = false;
            if (step % c.list_every == 0 || what == "tick") {
                ASSERT_EQ(cache.IndexMatchesForTest(), !unindexed) << "step " << step;
                ASSERT_EQ(Listing(Rows(cache)), Listing(model.Rows()))
                    << "step " << step << ": " << what;
            } else if (model.Count() < 1000) {
                ASSERT_TRUE(Rows(cache) == model.Rows()) << "step " << step << ": " << what;
            }
            if (c.drop_index && pick(50) == 0) {
                cache.DropIndexForTest();
                unindexed = true;
            }
        }
        EXPECT_EQ(Listing(Rows(cache)), Listing(model.Rows()));
        EXPECT_EQ(cache.CountForTest(), model.Count());
    }
}

}  // namespace
