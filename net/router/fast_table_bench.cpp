// Route lookup per packet: the trie table and the list table at 10, 1000 and
// 100000 random prefixes, beside a plain longest-prefix search (one hash map
// per prefix length, longest first) over the same prefixes. The addresses
// looked up fall inside stored prefixes, with random host bits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/router/fast_table.h"
#include "net/router/route_table.h"
#include "net/router/router_interface.h"

namespace {

using Morvane::Router::FastTable;
using Morvane::Router::Interface;
using Morvane::Router::Route;
using Morvane::Router::SlowTable;

constexpr uint32_t kAddresses = 4096;  // a power of two: the index wraps by mask

uint32_t Mask(int length) { return length == 0 ? 0 : 0xFFFFFFFFu << (32 - length); }

Interface& Lan() {
    static Interface* lan = [] {
        Interface* iface = new Interface("eth0", 0);
        iface->SetActive(true);
        return iface;
    }();
    return *lan;
}

struct Prefix {
    uint32_t network;
    int length;
};

// Distinct prefixes of 8 to 32 bits, and addresses that each fall in one.
struct Workload {
    std::vector<Prefix> prefixes;
    std::vector<uint32_t> addresses;
};

const Workload& GetWorkload(uint32_t count) {
    static std::map<uint32_t, std::unique_ptr<Workload>> cache;
    std::unique_ptr<Workload>& slot = cache[count];
    if (slot) return *slot;
    slot = std::make_unique<Workload>();
    std::mt19937 rng(count);
    std::unordered_set<uint64_t> seen;
    while (slot->prefixes.size() < count) {
        const int length = 8 + static_cast<int>(rng() % 25);
        const uint32_t network = static_cast<uint32_t>(rng()) & Mask(length);
        if (seen.insert(static_cast<uint64_t>(network) << 6 | static_cast<uint64_t>(length)).second)
            slot->prefixes.push_back({network, length});
    }
    for (uint32_t i = 0; i < kAddresses; ++i) {
        const Prefix& p = slot->prefixes[rng() % count];
        slot->addresses.push_back(p.network | (static_cast<uint32_t>(rng()) & ~Mask(p.length)));
    }
    return *slot;
}

Route* NewRoute(const Prefix& p) {
    Route* route = new Route(&Lan());
    route->SetNetwork(IpAddr(p.network));
    route->SetNetmask(IpAddr(Mask(p.length)));
    return route;
}

template <typename T>
T& GetTable(uint32_t count) {
    static std::map<uint32_t, std::unique_ptr<T>> cache;
    std::unique_ptr<T>& slot = cache[count];
    if (!slot) {
        if constexpr (std::is_same_v<T, FastTable>) {
            slot = std::make_unique<T>(FastTable::kRootBit, nullptr);
        } else {
            slot = std::make_unique<T>();
        }
        for (const Prefix& p : GetWorkload(count).prefixes) slot->Add(NewRoute(p));
    }
    return *slot;
}

template <typename T>
void BM_Lookup(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    T& table = GetTable<T>(count);
    const std::vector<uint32_t>& addresses = GetWorkload(count).addresses;
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.Lookup(IpAddr(addresses[i++ & (kAddresses - 1)])));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The baseline: exact matches per length, the longest length first.
class HashLpm {
  public:
    explicit HashLpm(const std::vector<Prefix>& prefixes) {
        for (const Prefix& p : prefixes) {
            m_maps[p.length].emplace(p.network, NewRoute(p));
        }
        for (int length = 32; length >= 0; --length) {
            if (!m_maps[length].empty()) m_lengths.push_back(length);
        }
    }
    ~HashLpm() {
        for (auto& map : m_maps) {
            for (auto& entry : map) delete entry.second;
        }
    }
    const Route* Lookup(uint32_t address) const {
        for (int length : m_lengths) {
            const auto& map = m_maps[length];
            auto found = map.find(address & Mask(length));
            if (found != map.end()) return found->second;
        }
        return nullptr;
    }

  private:
    std::unordered_map<uint32_t, const Route*> m_maps[33];
    std::vector<int> m_lengths;
};

void BM_HashLpmLookup(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const Workload& workload = GetWorkload(count);
    static std::map<uint32_t, std::unique_ptr<HashLpm>> cache;
    std::unique_ptr<HashLpm>& lpm = cache[count];
    if (!lpm) lpm = std::make_unique<HashLpm>(workload.prefixes);
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lpm->Lookup(workload.addresses[i++ & (kAddresses - 1)]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Every lookup scans all 100000 lists (and filling the table scans them for
// every prefix, about a minute): a fixed, smaller number of iterations.
void BM_SlowTableLookupLimited(benchmark::State& state) {
    BM_Lookup<SlowTable>(state);
    state.SetLabel("limited to 2000 iterations");
}

BENCHMARK(BM_Lookup<FastTable>)->Name("BM_FastTableLookup")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Lookup<SlowTable>)->Name("BM_SlowTableLookup")->Arg(10)->Arg(1000);
BENCHMARK(BM_SlowTableLookupLimited)->Arg(100000)->Iterations(2000);
BENCHMARK(BM_HashLpmLookup)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace
