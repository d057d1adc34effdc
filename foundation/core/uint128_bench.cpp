// Morvane::UInt128 beside the compiler's unsigned __int128 on what the
// classifier does with IPv6 addresses: build from bytes, offset, mask, compare.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "foundation/core/uint128.h"

namespace {

using Morvane::UInt128;

// The low half is 0x9abcdef00ffffffe, so the 1000-step walks carry through many low bits without
// reaching the high half.
const uint8_t kAddress[16] = {0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78,
                              0x9a, 0xbc, 0xde, 0xf0, 0x0f, 0xff, 0xff, 0xfe};

// The same big-endian reading of the two halves, then one 128-bit value.
unsigned __int128 FromBytes(const uint8_t* bytes) {
    uint64_t high = 0;
    uint64_t low = 0;
    for (int i = 0; i < 8; ++i) {
        high = high << 8 | bytes[i];
        low = low << 8 | bytes[i + 8];
    }
    // The cast must come before the shift: moving a 64-bit value by 64 is undefined.
    return static_cast<unsigned __int128>(high) << 64 | low;
}

void BM_UInt128SetBytes(benchmark::State& state) {
    uint8_t bytes[16];
    // A writable copy: DoNotOptimize then makes the compiler assume the bytes may have changed, so
    // the result cannot be worked out ahead of the loop.
    for (int i = 0; i < 16; ++i) bytes[i] = kAddress[i];
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes);
        UInt128 v;
        v.SetBytes(bytes);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_UInt128SetBytes);

void BM_Int128FromBytes(benchmark::State& state) {
    uint8_t bytes[16];
    for (int i = 0; i < 16; ++i) bytes[i] = kAddress[i];
    for (auto _ : state) {
        benchmark::DoNotOptimize(bytes);
        unsigned __int128 v = FromBytes(bytes);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_Int128FromBytes);

// Walk an address range: add, compare, mask.
void BM_UInt128RangeWalk(benchmark::State& state) {
    UInt128 start;
    start.SetBytes(kAddress);
    // Clears the low 16 bits. The walk starts at an address ending in fffe, so just its first two
    // addresses share the start's block and hits ends at 2.
    UInt128 mask = ~UInt128(0xFFFFu);
    for (auto _ : state) {
        UInt128 v = start;
        UInt128 end = start + 1000u;
        uint32_t hits = 0;
        while (v < end) {
            if ((v & mask) == (start & mask)) ++hits;
            v += 1u;
        }
        benchmark::DoNotOptimize(hits);
    }
    // One iteration visits 1000 addresses, the end excluded, so the reported rate is per address.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_UInt128RangeWalk);

void BM_Int128RangeWalk(benchmark::State& state) {
    unsigned __int128 start = FromBytes(kAddress);
    // The cast precedes the complement so that the upper bits are set too; ~0xFFFFu alone is 32
    // bits wide and would widen with zeros above.
    unsigned __int128 mask = ~static_cast<unsigned __int128>(0xFFFFu);
    for (auto _ : state) {
        unsigned __int128 v = start;
        unsigned __int128 end = start + 1000u;
        uint32_t hits = 0;
        while (v < end) {
            if ((v & mask) == (start & mask)) ++hits;
            v += 1u;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Int128RangeWalk);

void BM_UInt128Subtract(benchmark::State& state) {
    UInt128 a;
    a.SetBytes(kAddress);
    // The low half is large enough to absorb this, so a - b yields 123456 without a borrow.
    UInt128 b = a - 123456u;
    for (auto _ : state) {
        // Hides both operands from the optimizer, so the subtraction is repeated in each
        // iteration.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        UInt128 d = a - b;
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_UInt128Subtract);

void BM_Int128Subtract(benchmark::State& state) {
    unsigned __int128 a = FromBytes(kAddress);
    unsigned __int128 b = a - 123456u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        unsigned __int128 d = a - b;
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_Int128Subtract);

}  // namespace
