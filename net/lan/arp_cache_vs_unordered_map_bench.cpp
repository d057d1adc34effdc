// ARP Lookup among 1000 resolved hosts of one /22 and among a full cache's
// 4096 on VLAN 1, beside a std::unordered_map keyed by (VLAN id, address)
// holding the same MACs. The hosts are looked up in a shuffled order, each a
// hit. Then a flood into the full cache: every Update brings a new host that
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

std::vector<IpAddr> Hosts(uint32_t count) {
    std::vector<IpAddr> hosts;
    for (uint32_t i = 0; i < count; ++i)
        hosts.emplace_back(0xC0A84000u + 1 + i);  // 192.168.64.1 on
    return hosts;
}

std::vector<IpAddr> ShuffledHosts(uint32_t count) {
    std::vector<IpAddr> order = Hosts(count);
    std::mt19937 rng(count);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

void OursLookup(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    Cache cache(nullptr);
    uint32_t i = 0;
    for (IpAddr host : Hosts(count)) cache.Update(kVlan, host, MacOf(i++).data());
    const std::vector<IpAddr> order = ShuffledHosts(count);
    size_t at = 0;
    for (auto _ : state) {
        const uint8_t* mac = cache.Lookup(kVlan, order[at]);
        benchmark::DoNotOptimize(mac);
        if (++at == order.size()) at = 0;
    }
}

void MapLookup(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    std::unordered_map<uint64_t, std::array<uint8_t, 6>> map;
    uint32_t i = 0;
    for (IpAddr host : Hosts(count)) map[uint64_t{kVlan} << 32 | host.ToU32()] = MacOf(i++);
    const std::vector<IpAddr> order = ShuffledHosts(count);
    size_t at = 0;
    for (auto _ : state) {
        auto found = map.find(uint64_t{kVlan} << 32 | order[at].ToU32());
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
    for (auto* b : {benchmark::RegisterBenchmark("ours/ArpLookup", OursLookup),
                    benchmark::RegisterBenchmark("unordered_map/ArpLookup", MapLookup)})
        b->Arg(1000)->Arg(Cache::kMaxEntries)->MinTime(0.1)->Repetitions(6);
    for (auto* b : {benchmark::RegisterBenchmark("ours/ArpFloodFull4096", OursFlood),
                    benchmark::RegisterBenchmark("unordered_map/ArpFloodFull4096", MapFlood)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
