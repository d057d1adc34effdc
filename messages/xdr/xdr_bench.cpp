// Encode and decode of a representative message: a header, a few u32 fields,
// a text and a 1400-byte payload, into caller memory and into a growable
// buffer with the length framing of the management link.
#include <benchmark/benchmark.h>

#include <cstring>

#include "messages/xdr/xdr.h"
#include "messages/xdr/xdr_bench_fixture.h"

namespace {

using Morvane::Testing::Sample;
using Morvane::Testing::SampleMsg;

void BM_Xdr_EncodeToMemory(benchmark::State& state) {
    uint8_t out[1756];
    for (auto _ : state) {
        uint32_t length = sizeof out;
        bool ok = Sample().Encode(out, &length);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1440);
}
BENCHMARK(BM_Xdr_EncodeToMemory)->Repetitions(3);

void BM_Xdr_DecodeFromMemory(benchmark::State& state) {
    uint8_t wire[1756];
    uint32_t length = sizeof wire;
    if (!Sample().Encode(wire, &length)) state.SkipWithError("encode failed");
    SampleMsg target;
    for (auto _ : state) {
        bool ok = target.Decode(wire, length);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(target.m_payload);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_Xdr_DecodeFromMemory)->Repetitions(3);

void BM_Xdr_EncodeWithLength(benchmark::State& state) {
    for (auto _ : state) {
        SmartXDRBuffer buffer;
        bool ok = Sample().EncodeWithLength(&buffer, true);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(buffer.Size());
    }
}
BENCHMARK(BM_Xdr_EncodeWithLength)->Repetitions(3);

// The same wire form written with memcpy and a byte swap per word: the floor
// that a codec checking every bound can approach.
void BM_Xdr_HandWrittenEncode(benchmark::State& state) {
    uint8_t out[1756];
    SampleMsg& m = Sample();
    for (auto _ : state) {
        uint8_t* p = out;
        auto word = [&p](uint32_t v) {
            p[0] = static_cast<uint8_t>(v >> 24);
            p[1] = static_cast<uint8_t>(v >> 16);
            p[2] = static_cast<uint8_t>(v >> 8);
            p[3] = static_cast<uint8_t>(v);
            p += 4;
        };
        word(m.GetHeader());
        word(m.m_a);
        word(m.m_b);
        word(m.m_c);
        word(m.m_d);
        const uint32_t n = m.m_name.Length();
        word(n);
        std::memcpy(p, m.m_name.c_str(), n);
        p += n;
        while ((p - out) % 4 != 0) *p++ = 0;
        std::memcpy(p, m.m_payload, sizeof m.m_payload);
        p += sizeof m.m_payload;
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_Xdr_HandWrittenEncode)->Repetitions(3);

}  // namespace
