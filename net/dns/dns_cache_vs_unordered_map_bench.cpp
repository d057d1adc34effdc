// SearchCache in a full cache of 1000 and of 100000 entries, beside a
// std::unordered_map keyed by (name, class, type) holding the same responses.
// The names are looked up in a shuffled order, each a hit.
//
// Then an addition into the full cache of 1000, 10000 and 100000 entries,
// one entry in 64 used twice: each new name evicts one entry first, beside
// the unordered_map with a std::list in insertion order, the usual bounded
// cache. The new names come in order, the evicted ones are left out of the
// time.
//
// Two name sets: "Varied" names differ in their last labels; "Suffix" names
// share the suffix ".example.com.". The cache's bucket is the low byte of its
// name hash, which only the last few characters reach, so names under one
// domain crowd into a handful of buckets and a lookup walks most of the cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/core/string.h"
#include "foundation/testing/bench_compare.h"
#include "net/dns/dns_cache.h"

namespace {

using Morvane::DnsCache;
using Morvane::DnsCacheLimits;

// A NOERROR response without answers: what it holds does not change a lookup.
const uint8_t kResponse[] = {0x00, 0x01, 0x81, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x01, 'a',  0x00, 0x00, 0x01, 0x00, 0x01};

std::vector<std::string> Names(uint32_t count, bool sharedSuffix) {
    std::vector<std::string> names;
    names.reserve(count);
    char text[64];
    for (uint32_t i = 0; i < count; ++i) {
        if (sharedSuffix)
            snprintf(text, sizeof text, "host%u.lan%u.example.com.", i, i % 97);
        else
            snprintf(text, sizeof text, "site%u.net%u.", i, i % 97);
        names.emplace_back(text);
    }
    return names;
}

std::vector<uint32_t> Order(uint32_t count) {
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    std::mt19937 rng(count);
    std::shuffle(order.begin(), order.end(), rng);
    return order;
}

struct Key {
    std::string name;
    uint16_t rrClass;
    uint16_t rrType;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& key) const {
        return std::hash<std::string>()(key.name) ^ (size_t{key.rrClass} << 16 | key.rrType);
    }
};

void OursSearch(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::vector<std::string> names = Names(count, state.range(1) != 0);
    DnsCacheLimits limits;
    limits.m_size = count;
    DnsCache cache(nullptr);
    std::vector<Morvane::string> keys;
    keys.reserve(count);
    for (const std::string& name : names) {
        keys.emplace_back(name.c_str());
        cache.AddCacheNode(keys.back(), 1, 1, kResponse, sizeof kResponse, limits);
    }
    const std::vector<uint32_t> order = Order(count);
    size_t at = 0;
    for (auto _ : state) {
        const Morvane::DnsCacheNode* entry = cache.SearchCache(keys[order[at]], 1, 1);
        benchmark::DoNotOptimize(entry);
        if (++at == order.size()) at = 0;
    }
}

void MapSearch(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    const std::vector<std::string> names = Names(count, state.range(1) != 0);
    std::unordered_map<Key, std::vector<uint8_t>, KeyHash> map;
    std::vector<Key> keys;
    keys.reserve(count);
    for (const std::string& name : names) {
        keys.push_back({name, 1, 1});
        map.emplace(keys.back(), std::vector<uint8_t>(kResponse, kResponse + sizeof kResponse));
    }
    const std::vector<uint32_t> order = Order(count);
    size_t at = 0;
    for (auto _ : state) {
        auto found = map.find(keys[order[at]]);
        const std::vector<uint8_t>* entry = found != map.end() ? &found->second : nullptr;
        benchmark::DoNotOptimize(entry);
        if (++at == order.size()) at = 0;
    }
}

// A full cache; every iteration adds a name it has never held.
void OursAddFull(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    DnsCacheLimits limits;
    limits.m_size = count;
    DnsCache cache(nullptr);
    uint32_t next = 0;
    char text[32];
    auto add = [&]() {
        snprintf(text, sizeof text, "n%u.example.", next);
        const Morvane::string name(text);
        cache.AddCacheNode(name, 1, 1, kResponse, sizeof kResponse, limits);
        if (next % 64 == 0) {
            Morvane::DnsCacheNode* hit = cache.SearchCache(name, 1, 1);
            if (hit) hit->m_hits += 2;
        }
        ++next;
    };
    while (next < count) add();
    for (auto _ : state) add();
    benchmark::DoNotOptimize(cache.Count());
}

void MapAddFull(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
    struct Held {
        std::vector<uint8_t> response;
        uint32_t hits;
        std::list<Key>::iterator age;
    };
    std::unordered_map<Key, Held, KeyHash> map;
    std::list<Key> oldest_first;
    uint32_t next = 0;
    char text[32];
    auto add = [&]() {
        snprintf(text, sizeof text, "n%u.example.", next);
        if (map.size() >= count) {
            map.erase(oldest_first.front());
            oldest_first.pop_front();
        }
        oldest_first.push_back(Key{text, 1, 1});
        auto [at, added] = map.emplace(
            oldest_first.back(), Held{std::vector<uint8_t>(kResponse, kResponse + sizeof kResponse),
                                      0, std::prev(oldest_first.end())});
        if (next % 64 == 0) at->second.hits += 2;
        ++next;
    };
    while (next < count) add();
    for (auto _ : state) add();
    benchmark::DoNotOptimize(map.size());
}

void Register() {
    for (int64_t suffix : {0, 1}) {
        for (int64_t count : {1000, 100000}) {
            const std::string what =
                std::string(suffix ? "Suffix" : "Varied") + std::to_string(count);
            for (auto* b :
                 {benchmark::RegisterBenchmark(("ours/SearchCache" + what).c_str(), OursSearch),
                  benchmark::RegisterBenchmark(("unordered_map/SearchCache" + what).c_str(),
                                               MapSearch)})
                b->Args({count, suffix})->MinTime(0.1)->Repetitions(6);
        }
    }
    for (auto* b : {benchmark::RegisterBenchmark("ours/AddToFullCache", OursAddFull),
                    benchmark::RegisterBenchmark("unordered_map/AddToFullCache", MapAddFull)})
        b->Arg(1000)->Arg(10000)->Arg(100000)->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
