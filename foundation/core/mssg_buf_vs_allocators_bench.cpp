// The buffer pool beside the system allocator and the standard library's
// unsynchronized pool resource, each asked for 1756-byte buffers: one taken
// and given back, and a burst of 64 held at once, as a queue filling up would.
// Ours also sets the buffer's metadata words, which the others have not got.
#include <cstdlib>
#include <memory_resource>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/mssg_buf_bench_fixture.h"
#include "foundation/testing/bench_compare.h"

namespace {

constexpr size_t kSize = MssgBuf::kDataSize;
constexpr int kBurst = 64;

void OursOne(benchmark::State& state) { Morvane::Testing::TimePoolAllocateRelease(state); }

void OursBurst(benchmark::State& state) { Morvane::Testing::TimePoolBurst<kBurst>(state); }

void MallocOne(benchmark::State& state) {
    for (auto _ : state) {
        void* block = malloc(kSize);
        benchmark::DoNotOptimize(block);
        free(block);
    }
}

void MallocBurst(benchmark::State& state) {
    void* held[kBurst];
    for (auto _ : state) {
        for (void*& block : held) block = malloc(kSize);
        benchmark::DoNotOptimize(held);
        for (void* block : held) free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void PmrOne(benchmark::State& state) {
    std::pmr::unsynchronized_pool_resource pool;
    for (auto _ : state) {
        void* block = pool.allocate(kSize);
        benchmark::DoNotOptimize(block);
        pool.deallocate(block, kSize);
    }
}

void PmrBurst(benchmark::State& state) {
    std::pmr::unsynchronized_pool_resource pool;
    void* held[kBurst];
    for (auto _ : state) {
        for (void*& block : held) block = pool.allocate(kSize);
        benchmark::DoNotOptimize(held);
        for (void* block : held) pool.deallocate(block, kSize);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/AllocateRelease", OursOne),
                    benchmark::RegisterBenchmark("malloc/AllocateRelease", MallocOne),
                    benchmark::RegisterBenchmark("pmr_pool/AllocateRelease", PmrOne),
                    benchmark::RegisterBenchmark("ours/Burst64", OursBurst),
                    benchmark::RegisterBenchmark("malloc/Burst64", MallocBurst),
                    benchmark::RegisterBenchmark("pmr_pool/Burst64", PmrBurst)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
