// The L2TP compression layer on 1400-byte payloads, beside zlib's compress2 at
// the level the layer's compressor uses (zlib's default). Both sides copy the
// payload into place first, as a packet arrives in a buffer of its own; ours
// also keeps its counters, byte totals and timing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/bench_compare.h"
#include "net/sat/l2tp_compression.h"

namespace {

constexpr uint32_t kPayload = 1400;

// Text-like bytes with some variety, which deflate shrinks by about half.
std::vector<uint8_t> Payload() {
    std::vector<uint8_t> bytes(kPayload);
    uint32_t x = 2463534242u;
    const char* words = "GET /index.html HTTP/1.1 Host: remote.example Accept: */* ";
    for (uint32_t i = 0; i < kPayload; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        bytes[i] = (x & 7) == 0 ? static_cast<uint8_t>(x >> 24)
                                : static_cast<uint8_t>(words[i % std::strlen(words)]);
    }
    return bytes;
}

void OursCompress(benchmark::State& state) {
    Morvane::L2TPCompressionLayer layer;
    layer.ApplyThreshold();
    const std::vector<uint8_t> payload = Payload();
    MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
    if (buffer == nullptr) {
        state.SkipWithError("no buffer");
        return;
    }
    for (auto _ : state) {
        buffer->m_headroom = MssgBuf::kNormalHeadroom;
        buffer->m_length = 0;
        (void)buffer->Append(kPayload, payload.data());
        const bool sent = layer.Compress(buffer);
        benchmark::DoNotOptimize(sent);
        benchmark::DoNotOptimize(buffer->Data());
    }
    state.counters["bytes_out"] = buffer->m_length;
    MssgBuf::Release(buffer, "bench");
}

void ZlibCompress2(benchmark::State& state) {
    const std::vector<uint8_t> payload = Payload();
    std::vector<uint8_t> in(kPayload);
    std::vector<uint8_t> out(compressBound(kPayload));
    uLongf produced = 0;
    for (auto _ : state) {
        std::memcpy(in.data(), payload.data(), kPayload);
        produced = out.size();
        const int rc = compress2(out.data(), &produced, in.data(), kPayload, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_out"] = static_cast<double>(produced + 2);
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/L2tpCompress1400", OursCompress),
                    benchmark::RegisterBenchmark("zlib/L2tpCompress1400", ZlibCompress2)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
