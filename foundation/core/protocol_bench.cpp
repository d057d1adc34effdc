// What handing a buffer down a chain of twelve layers costs through the
// virtual defaults, beside twelve plain calls doing the same forwarding.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"

namespace {

constexpr int kLayers = 12;

// Takes every buffer and keeps it: the benchmark measures the hand-over only.
class Bottom : public Protocol {
  public:
    Bottom() : Protocol("bottom") {}
    bool PushDown(MssgBuf* buffer) override {
        benchmark::DoNotOptimize(buffer);
        return true;
    }
};

// The same hand-over as twelve direct calls, each a function of its own so
// the compiler cannot fold the chain into a loop.
template <int N>
__attribute__((noinline)) bool PlainPushDown(MssgBuf* buffer) {
    if constexpr (N == 1) {
        benchmark::DoNotOptimize(buffer);
        return true;
    } else {
        return PlainPushDown<N - 1>(buffer);
    }
}

MssgBuf* BenchBuffer() {
    static MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    return buffer;
}

void BM_Protocol_PushDownTwelveLayers(benchmark::State& state) {
    std::vector<std::unique_ptr<Protocol>> layers;
    for (int i = 0; i < kLayers - 1; ++i) layers.push_back(std::make_unique<Protocol>("layer"));
    layers.push_back(std::make_unique<Bottom>());
    for (int i = 0; i + 1 < kLayers; ++i) {
        layers[i]->SetLower(layers[i + 1].get());
        layers[i + 1]->SetUpper(layers[i].get());
    }
    MssgBuf* buffer = BenchBuffer();
    Protocol* top = layers.front().get();
    for (auto _ : state) benchmark::DoNotOptimize(top->PushDown(buffer));
}
BENCHMARK(BM_Protocol_PushDownTwelveLayers)->Repetitions(3);

void BM_Protocol_PlainCallsTwelveLayers(benchmark::State& state) {
    MssgBuf* buffer = BenchBuffer();
    for (auto _ : state) benchmark::DoNotOptimize(PlainPushDown<kLayers>(buffer));
}
BENCHMARK(BM_Protocol_PlainCallsTwelveLayers)->Repetitions(3);

}  // namespace
