// RandomBytes (one CTR-DRBG with the continuous test) beside the library's
// own private generator, for a key-sized and a page-sized draw.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <cstdint>
#include <vector>

#include "crypto/random.h"

namespace {

void BM_RandomBytes(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (!RandomBytes(buffer.data(), buffer.size())) state.SkipWithError("RandomBytes failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RandomBytes)->Arg(32)->Arg(4096);

void BM_RandPrivBytes(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (RAND_priv_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
            state.SkipWithError("RAND_priv_bytes failed");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RandPrivBytes)->Arg(32)->Arg(4096);

}  // namespace
