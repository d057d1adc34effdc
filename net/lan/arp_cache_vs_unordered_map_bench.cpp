// ARP Lookup among 1000 resolved hosts of one /22 on VLAN 1, beside a
// std::unordered_map keyed by (VLAN id, address) holding the same MACs. The
// hosts are looked up in a shuffled order, each a hit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "foundation/testing/bench_compare.h"
#include "net/lan/arp_cache.h"

namespace {

using Morvane::ARP::Cache;

constexpr uint32_t kHosts = 1000;
constexpr uint16_t kVlan = 1;

std::array<uint8_t, 6> MacOf(uint32_t i) {
    return {0x00,
            0x11,
            0x22,
            static_cast<uint8_t>(i >> 16),
            static_cast<uint8_t>(i >> 8),
            static_cast<uint8_t>(i)};
}

std::vector<IpAddr> Hosts() {
    std::vector<IpAddr> hosts;
    for (uint32_t i = 0; i < kHosts; ++i)
        hosts.emplace_back(0xC0A84000u + 1 + i);  // 192.168.64.1 on
    return hosts;
}

std::vector<IpAddr> ShuffledHosts() {
    std::vector<IpAddr> order = Hosts();
    std::mt19937 rng(kHosts);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

void OursLookup(benchmark::State& state) {
    Cache cache(nullptr);
    uint32_t i = 0;
    for (IpAddr host : Hosts()) cache.Update(kVlan, host, MacOf(i++).data());
    const std::vector<IpAddr> order = ShuffledHosts();
    size_t at = 0;
    for (auto _ : state) {
        const uint8_t* mac = cache.Lookup(kVlan, order[at]);
        benchmark::DoNotOptimize(mac);
        if (++at == order.size()) at = 0;
    }
}

void MapLookup(benchmark::State& state) {
    std::unordered_map<uint64_t, std::array<uint8_t, 6>> map;
    uint32_t i = 0;
    for (IpAddr host : Hosts()) map[uint64_t{kVlan} << 32 | host.ToU32()] = MacOf(i++);
    const std::vector<IpAddr> order = ShuffledHosts();
    size_t at = 0;
    for (auto _ : state) {
        auto found = map.find(uint64_t{kVlan} << 32 | order[at].ToU32());
        const uint8_t* mac = found != map.end() ? found->second.data() : nullptr;
        benchmark::DoNotOptimize(mac);
        if (++at == order.size()) at = 0;
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/ArpLookup1000", OursLookup),
                    benchmark::RegisterBenchmark("unordered_map/ArpLookup1000", MapLookup)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
