// The mesh ARP table's per-packet look-up beside a plain std::unordered_map
// from the same (VLAN, address) key to the HDLC address: 1000 peers learnt
// over four VLANs, looked up in a scattered order that visits each, and the
// same number of addresses that are not there.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/core/ip_addr.h"
#include "foundation/testing/bench_compare.h"
#include "oob/mesh/mesh_arp.h"

namespace {

using namespace Morvane;

constexpr uint32_t kEntries = 1000;

struct Key {
    uint16_t vlan;
    IpAddr address;
};

Key KeyOf(uint32_t i, bool known) {
    // 10.v.x.y on VLAN 10 + v; the misses sit in 172.16/12.
    const uint32_t base = known ? 0x0A000000u : 0xAC100000u;
    return Key{static_cast<uint16_t>(10 + i % 4), IpAddr(base | (i % 4) << 16 | (i * 7 + 1))};
}

std::vector<Key> Probes(bool known) {
    std::vector<Key> probes;
    // A stride prime to the count, so consecutive probes land apart.
    for (uint32_t n = 0, i = 0; n < kEntries; ++n, i = (i + 337) % kEntries)
        probes.push_back(KeyOf(i, known));
    return probes;
}

uint16_t HdlcOf(uint32_t i) { return static_cast<uint16_t>(1 + i % 0x7FFE); }

uint64_t MapKey(uint16_t vlan, IpAddr address) {
    return static_cast<uint64_t>(vlan) << 32 | address.ToU32();
}

void OursLookup(benchmark::State& state, bool known) {
    RmtMeshArp table;
    for (uint32_t i = 0; i < kEntries; ++i) {
        const Key key = KeyOf(i, true);
        table.Update(HdlcOf(i), key.vlan, key.address);
    }
    if (table.Count() != kEntries) state.SkipWithError("not every peer learnt");
    const std::vector<Key> probes = Probes(known);
    size_t i = 0;
    for (auto _ : state) {
        const Key& key = probes[i];
        i = i + 1 == probes.size() ? 0 : i + 1;
        benchmark::DoNotOptimize(table.LookupHdlc(key.vlan, key.address));
    }
}

void MapLookup(benchmark::State& state, bool known) {
    std::unordered_map<uint64_t, uint16_t> map;
    for (uint32_t i = 0; i < kEntries; ++i) {
        const Key key = KeyOf(i, true);
        map.emplace(MapKey(key.vlan, key.address), HdlcOf(i));
    }
    const std::vector<Key> probes = Probes(known);
    size_t i = 0;
    for (auto _ : state) {
        const Key& key = probes[i];
        i = i + 1 == probes.size() ? 0 : i + 1;
        const auto found = map.find(MapKey(key.vlan, key.address));
        benchmark::DoNotOptimize(found == map.end() ? uint16_t{0} : found->second);
    }
}

void Register() {
    for (auto* b :
         {benchmark::RegisterBenchmark("ours/LookupHdlcAmong1000", OursLookup, true),
          benchmark::RegisterBenchmark("unordered_map/LookupHdlcAmong1000", MapLookup, true),
          benchmark::RegisterBenchmark("ours/LookupMissAmong1000", OursLookup, false),
          benchmark::RegisterBenchmark("unordered_map/LookupMissAmong1000", MapLookup, false)}) {
        b->MinTime(0.1)->Repetitions(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
