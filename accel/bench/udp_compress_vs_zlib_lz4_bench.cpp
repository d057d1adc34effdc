// The UDP payload compression layer on payloads of 100 to 1400 bytes (text,
// binary, random), beside zlib's compress2 and uncompress at the level the
// layer's compressor uses (zlib's default) and LZ4's LZ4_compress_default and
// LZ4_decompress_safe on the same bytes. Every side copies the payload into
// place first, as a packet arrives in a buffer of its own; ours also writes
// its 2-byte header and keeps its counters and timing. Each run reports
// ratio, the bytes out over the bytes in.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "accel/udp/compression_layer.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"

namespace {

const char* const kKinds[] = {"text", "binary", "random"};
const uint32_t kSizes[] = {100, 400, 800, 1400};

std::vector<uint8_t> Payload(int kind, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 2463534242u;
    const char* words = "status=ok link=up snr=12.5 rx_bytes=184467 tx_bytes=99321 ";
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        switch (kind) {
            case 0:
                bytes[i] = static_cast<uint8_t>(words[(i + (x & 3)) % std::strlen(words)]);
                break;
            case 1:
                // Records of small integers, as telemetry packs them.
                bytes[i] = (i % 8) < 5 ? 0 : static_cast<uint8_t>(x & 0x1f);
                break;
            default:
                bytes[i] = static_cast<uint8_t>(x >> 24);
                break;
        }
    }
    return bytes;
}

void Reset(MssgBuf* buffer, const std::vector<uint8_t>& bytes) {
    buffer->m_headroom = MssgBuf::kNormalHeadroom;
    buffer->m_length = 0;
    (void)buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data());
}

void OursCompress(benchmark::State& state, int kind, uint32_t size) {
    Morvane::CompressionLayer layer;
    layer.Apply();
    const std::vector<uint8_t> payload = Payload(kind, size);
    MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
    for (auto _ : state) {
        Reset(buffer, payload);
        benchmark::DoNotOptimize(layer.CompressMssg(buffer));
        benchmark::DoNotOptimize(buffer->Data());
    }
    state.counters["ratio"] = static_cast<double>(buffer->m_length) / size;
    MssgBuf::Release(buffer, "bench");
}

void OursDecompress(benchmark::State& state, int kind, uint32_t size) {
    Morvane::CompressionLayer layer;
    layer.Apply();
    const std::vector<uint8_t> payload = Payload(kind, size);
    MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
    Reset(buffer, payload);
    (void)layer.CompressMssg(buffer);
    const std::vector<uint8_t> sent(buffer->Data(), buffer->Data() + buffer->m_length);
    for (auto _ : state) {
        Reset(buffer, sent);
        benchmark::DoNotOptimize(layer.DecompressMssg(buffer));
        benchmark::DoNotOptimize(buffer->Data());
    }
    if (buffer->m_length != size) state.SkipWithError("not restored");
    state.counters["ratio"] = static_cast<double>(sent.size()) / size;
    MssgBuf::Release(buffer, "bench");
}

void ZlibCompress(benchmark::State& state, int kind, uint32_t size) {
    const std::vector<uint8_t> payload = Payload(kind, size);
    std::vector<uint8_t> in(size);
    std::vector<uint8_t> out(compressBound(size));
    uLongf produced = 0;
    for (auto _ : state) {
        std::memcpy(in.data(), payload.data(), size);
        produced = out.size();
        benchmark::DoNotOptimize(
            compress2(out.data(), &produced, in.data(), size, Z_DEFAULT_COMPRESSION));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(produced) / size;
}

void ZlibUncompress(benchmark::State& state, int kind, uint32_t size) {
    const std::vector<uint8_t> payload = Payload(kind, size);
    std::vector<uint8_t> z(compressBound(size));
    uLongf produced = z.size();
    compress2(z.data(), &produced, payload.data(), size, Z_DEFAULT_COMPRESSION);
    std::vector<uint8_t> in(produced);
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        std::memcpy(in.data(), z.data(), produced);
        uLongf length = size;
        benchmark::DoNotOptimize(uncompress(out.data(), &length, in.data(), produced));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(produced) / size;
}

void Lz4Compress(benchmark::State& state, int kind, uint32_t size) {
    const std::vector<uint8_t> payload = Payload(kind, size);
    std::vector<uint8_t> in(size);
    std::vector<char> out(LZ4_compressBound(static_cast<int>(size)));
    int produced = 0;
    for (auto _ : state) {
        std::memcpy(in.data(), payload.data(), size);
        produced = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), out.data(),
                                        static_cast<int>(size), static_cast<int>(out.size()));
        benchmark::DoNotOptimize(produced);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(produced) / size;
}

void Lz4Decompress(benchmark::State& state, int kind, uint32_t size) {
    const std::vector<uint8_t> payload = Payload(kind, size);
    std::vector<char> z(LZ4_compressBound(static_cast<int>(size)));
    const int produced =
        LZ4_compress_default(reinterpret_cast<const char*>(payload.data()), z.data(),
                             static_cast<int>(size), static_cast<int>(z.size()));
    std::vector<char> in(static_cast<size_t>(produced));
    std::vector<char> out(size);
    for (auto _ : state) {
        std::memcpy(in.data(), z.data(), static_cast<size_t>(produced));
        benchmark::DoNotOptimize(
            LZ4_decompress_safe(in.data(), out.data(), produced, static_cast<int>(size)));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = static_cast<double>(produced) / size;
}

void Register() {
    using Fn = void (*)(benchmark::State&, int, uint32_t);
    const struct {
        const char* side;
        const char* what;
        Fn fn;
    } sides[] = {
        {"ours", "Compress", OursCompress},     {"zlib", "Compress", ZlibCompress},
        {"lz4", "Compress", Lz4Compress},       {"ours", "Decompress", OursDecompress},
        {"zlib", "Decompress", ZlibUncompress}, {"lz4", "Decompress", Lz4Decompress},
    };
    for (int kind = 0; kind < 3; ++kind) {
        for (uint32_t size : kSizes) {
            for (const auto& side : sides) {
                const std::string name = std::string(side.side) + "/" + side.what + "/" +
                                         kKinds[kind] + "/" + std::to_string(size);
                benchmark::RegisterBenchmark(name.c_str(), side.fn, kind, size)
                    ->MinTime(0.05)
                    ->Repetitions(3);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
