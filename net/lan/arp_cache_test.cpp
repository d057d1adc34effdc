#include "net/lan/arp_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

}  // namespace
