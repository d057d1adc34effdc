// SearchCache in a full cache of 1000 and of 100000 entries, beside a
// std::unordered_map keyed by (name, class, type) holding the same responses.
// The names are looked up in a shuffled order, each a hit.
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
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
