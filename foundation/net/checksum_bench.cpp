// The Internet checksum over a full-size (1500-byte) packet, in bytes per
// second: ours beside a plain word-at-a-time loop, and the whole TCP checksum
// with its in-place pseudo-header.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/net/checksum.h"

namespace {

constexpr uint16_t kPacketLength = 1500;

std::vector<uint8_t> MakeTcpPacket() {
    std::vector<uint8_t> packet(kPacketLength);
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 131 + 7);
    packet[0] = 0x45;
    packet[2] = kPacketLength >> 8;
    packet[3] = kPacketLength & 0xFF;
    packet[9] = 6;
    return packet;
}

// The textbook loop: one big-endian word per pass, folded at the end.
uint16_t PlainSum(const uint8_t* data, uint32_t length) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (length & 1) sum += static_cast<uint32_t>(data[length - 1]) << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

void BM_OnesComplementSum1500(benchmark::State& state) {
    std::vector<uint8_t> packet = MakeTcpPacket();
    for (auto _ : state) {
        benchmark::DoNotOptimize(packet.data());
        benchmark::DoNotOptimize(OnesComplementSum(packet.data(), kPacketLength));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacketLength);
}
BENCHMARK(BM_OnesComplementSum1500);

void BM_PlainSum1500(benchmark::State& state) {
    std::vector<uint8_t> packet = MakeTcpPacket();
    for (auto _ : state) {
        benchmark::DoNotOptimize(packet.data());
        benchmark::DoNotOptimize(PlainSum(packet.data(), kPacketLength));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacketLength);
}
BENCHMARK(BM_PlainSum1500);

void BM_TcpCalcChecksum1500(benchmark::State& state) {
    std::vector<uint8_t> packet = MakeTcpPacket();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TcpCalcChecksum(packet.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacketLength);
}
BENCHMARK(BM_TcpCalcChecksum1500);

}  // namespace
