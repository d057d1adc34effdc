#pragma once

// The pool's side of the buffer benchmarks, shared by the pool's own benchmark
// and its comparison with the allocators so that both time the same work.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/core/mssg_buf.h"

namespace Morvane::Testing {

// The pool as the program runs it: grown once at start, so the timed loops
// never grow it.
inline void GrowPool() {
    static const bool grown = MssgBuf::grow(5000);
    benchmark::DoNotOptimize(grown);
}

// One buffer taken and given back per iteration.
inline void TimePoolAllocateRelease(benchmark::State& state) {
    GrowPool();
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
        benchmark::DoNotOptimize(buffer);
        MssgBuf::Release(buffer, "bench");
    }
}

// A burst of N held at once, as a queue filling up would, then released.
template <uint32_t N>
void TimePoolBurst(benchmark::State& state) {
    GrowPool();
    MssgBuf* held[N];
    for (auto _ : state) {
        for (MssgBuf*& buffer : held) buffer = MssgBuf::Allocate("bench", 128);
        benchmark::DoNotOptimize(held);
        for (MssgBuf* buffer : held) MssgBuf::Release(buffer, "bench");
    }
    state.SetItemsProcessed(state.iterations() * N);
}

}  // namespace Morvane::Testing
