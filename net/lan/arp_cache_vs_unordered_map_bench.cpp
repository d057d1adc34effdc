// ARP Lookup among 1000 resolved hosts of one /22 and among a full cache's
// 4096 on VLAN 1, beside a std::unordered_map keyed by (VLAN id, address)
// holding the same MACs; then among 4096 hosts of random addresses on eight
// VLANs, which no hash finds consecutive. The hosts are looked up in a
// shuffled order, each a hit. Then a flood into the full cache: every Update brings a new host that
// takes the place of the one nearest its expiry, beside the unordered_map
// with a std::list in insertion order, the usual bounded cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <random>
#include <unordered_map>
#include <vector>

#include "foundation/testing/bench_compare.h"
#include "net/lan/arp_cache.h"

namespace {

using Morvane::ARP::Cache;

constexpr uint16_t kVlan = 1;

std::array<uint8_t, 6> MacOf(uint32_t i) {
    return {0x00,
            0x11,
            0x22,
            static_cast<uint8_t>(i >> 16),
            static_cast<uint8_t>(i >> 8),
            static_cast<uint8_t>(i)};
}

struct Host {
    uint16_t vlan_id;
    IpAddr address;
};

// 192.168.64.1 on, VLAN 1; or, scattered, random addresses on VLANs 1 to 8.
std::vector<Host> Hosts(uint32_t count, bool scattered) {
    std::vector<Host> hosts;
    std::mt19937 rng(count + 1);
    for (uint32_t i = 0; i < count; ++i) {
        if (scattered)
            hosts.push_back(
                {static_cast<uint16_t>(1 + i % 8), IpAddr(static_cast<uint32_t>(rng()))});
        else
            hosts.push_back({kVlan, IpAddr(0xC0A84000u + 1 + i)});
    }
    return hosts;
}

std::vector<Host> ShuffledHosts(uint32_t count, bool scattered) {
    std::vector<Host> order = Hosts(count, scattered);
    std::mt19937 rng(count);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

uint64_t KeyOf(const Host& host) { return uint64_t{host.vlan_id} << 32 | host.address.ToU32(); }

void OursLookup(benchmark::State& state, bool scattered) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Cache cache(nullptr);
    uint32_t i = 0;
    for (const Host& host : Hosts(count, scattered))
        cache.Update(host.vlan_id, host.address, MacOf(i++).data());
    const std::vector<Host> order = ShuffledHosts(count, scattered);
    size_t at = 0;
    for (auto _ : state) {
        const uint8_t* mac = cache.Lookup(order[at].vlan_id, order[at].address);
        benchmark::DoNotOptimize(mac);
        if (++at == order.size()) at = 0;
    }
}

void MapLookup(benchmark::State& state, bool scattered) {
    const auto count = static_cast<uint32_t>(state.range(0));
    std::unordered_map<uint64_t, std::array<uint8_t, 6>> map;
    uint32_t i = 0;
    for (const Host& host : Hosts(count, scattered)) map[KeyOf(host)] = MacOf(i++);
    const std::vector<Host> order = ShuffledHosts(count, scattered);
    size_t at = 0;
    for (auto _ : state) {
        auto found = map.find(KeyOf(order[at]));
        const uint8_t* mac = found != map.end() ? found->second.data() : nullptr;
        benchmark::DoNotOptimize(mac);
        if (++at == order.size()) at = 0;
    }
}

// Senders from 10.0.0.0 on, one new host per iteration, the cache full from
// the start.
void OursFlood(benchmark::State& state) {
    Cache cache(nullptr);
    uint32_t next = 0;
    for (; next < Cache::kMaxEntries; ++next)
        cache.Update(kVlan, IpAddr(0x0A000000u + next), MacOf(next).data());
    for (auto _ : state) {
        cache.Update(kVlan, IpAddr(0x0A000000u + next), MacOf(next).data());
        ++next;
    }
    benchmark::DoNotOptimize(cache.Replaced());
}

void MapFlood(benchmark::State& state) {
    struct Held {
        std::array<uint8_t, 6> mac;
        std::list<uint64_t>::iterator age;
    };
    std::unordered_map<uint64_t, Held> map;
    std::list<uint64_t> oldest_first;
    auto update = [&](uint32_t n) {
        const uint64_t key = uint64_t{kVlan} << 32 | (0x0A000000u + n);
        auto found = map.find(key);
        if (found != map.end()) {
            found->second.mac = MacOf(n);
            oldest_first.splice(oldest_first.end(), oldest_first, found->second.age);
            return;
        }
        if (map.size() >= Cache::kMaxEntries) {
            map.erase(oldest_first.front());
            oldest_first.pop_front();
        }
        oldest_first.push_back(key);
        map.emplace(key, Held{MacOf(n), std::prev(oldest_first.end())});
    };
    uint32_t next = 0;
    for (; next < Cache::kMaxEntries; ++next) update(next);
    for (auto _ : state) update(next++);
    benchmark::DoNotOptimize(map.size());
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/ArpLookup", OursLookup, false),
                    benchmark::RegisterBenchmark("unordered_map/ArpLookup", MapLookup, false)})
        b->Arg(1000)->Arg(Cache::kMaxEntries)->MinTime(0.1)->Repetitions(6);
    for (auto* b :
         {benchmark::RegisterBenchmark("ours/ArpLookupScattered", OursLookup, true),
          benchmark::RegisterBenchmark("unordered_map/ArpLookupScattered", MapLookup, true)})
        b->Arg(Cache::kMaxEntries)->MinTime(0.1)->Repetitions(6);
    for (auto* b : {benchmark::RegisterBenchmark("ours/ArpFloodFull4096", OursFlood),
                    benchmark::RegisterBenchmark("unordered_map/ArpFloodFull4096", MapFlood)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
