// The MUX key table beside std::unordered_map with the same keys and layers:
// the lookup alone, and one dispatch (look up, hand the buffer to the layer).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "net/mux/mux.h"

namespace {

// Takes every buffer and keeps it, so a dispatch costs no release.
class Keeper : public Protocol {
  public:
    Keeper() : Protocol("keeper") {}
    bool PushUp(MssgBuf*) override {
        ++m_count;
        return true;
    }
    uint64_t m_count = 0;
};

// EtherTypes and IP protocols, the keys the columns register.
const std::vector<uint32_t> kKeys = {0x0800, 0x0806, 0x8100, 0x86DD, 1, 2, 6, 17, 47, 50, 112};

struct Tables {
    Tables() : mux("MUX-BENCH") {
        for (uint32_t key : kKeys) {
            mux.Register(key, &keeper);
            map[key] = &keeper;
        }
    }
    Keeper keeper;
    Morvane::MUX::Base mux;
    std::unordered_map<uint32_t, Protocol*> map;
};

void BM_MuxLookup(benchmark::State& state) {
    Tables t;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.mux.Lookup(kKeys[i]));
        i = i + 1 == kKeys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_MuxLookup);

void BM_UnorderedMapLookup(benchmark::State& state) {
    Tables t;
    size_t i = 0;
    for (auto _ : state) {
        auto it = t.map.find(kKeys[i]);
        benchmark::DoNotOptimize(it == t.map.end() ? nullptr : it->second);
        i = i + 1 == kKeys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_UnorderedMapLookup);

void BM_MuxDispatch(benchmark::State& state) {
    Tables t;
    MssgBuf* buffer = MssgBuf::Allocate("mux-bench", 64);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.mux.SendUp(kKeys[i], buffer));
        i = i + 1 == kKeys.size() ? 0 : i + 1;
    }
    MssgBuf::Release(buffer, "mux-bench");
}
BENCHMARK(BM_MuxDispatch);

void BM_UnorderedMapDispatch(benchmark::State& state) {
    Tables t;
    MssgBuf* buffer = MssgBuf::Allocate("mux-bench", 64);
    size_t i = 0;
    for (auto _ : state) {
        auto it = t.map.find(kKeys[i]);
        benchmark::DoNotOptimize(it != t.map.end() && it->second->PushUp(buffer));
        i = i + 1 == kKeys.size() ? 0 : i + 1;
    }
    MssgBuf::Release(buffer, "mux-bench");
}
BENCHMARK(BM_UnorderedMapDispatch);

}  // namespace
