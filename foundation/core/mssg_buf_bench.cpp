// What one pooled allocation and release costs, beside the system allocator
// asked for a block of the same size.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/mssg_buf_bench_fixture.h"

namespace {

void BM_MssgBuf_AllocateRelease(benchmark::State& state) {
    Morvane::Testing::TimePoolAllocateRelease(state);
}
BENCHMARK(BM_MssgBuf_AllocateRelease)->Repetitions(3);

void BM_MssgBuf_MallocFree(benchmark::State& state) {
    for (auto _ : state) {
        void* block = malloc(sizeof(MssgBuf));
        benchmark::DoNotOptimize(block);
        free(block);
    }
}
BENCHMARK(BM_MssgBuf_MallocFree)->Repetitions(3);

// A burst of 64 held at once, as a queue filling up would, then released.
void BM_MssgBuf_AllocateReleaseBurst64(benchmark::State& state) {
    Morvane::Testing::TimePoolBurst<64>(state);
}
BENCHMARK(BM_MssgBuf_AllocateReleaseBurst64)->Repetitions(3);

void BM_MssgBuf_MallocFreeBurst64(benchmark::State& state) {
    void* held[64];
    for (auto _ : state) {
        for (void*& block : held) block = malloc(sizeof(MssgBuf));
        benchmark::DoNotOptimize(held);
        for (void* block : held) free(block);
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_MssgBuf_MallocFreeBurst64)->Repetitions(3);

}  // namespace
