// Reaching and checksumming the UDP datagram of a 1500-byte IPv6 packet behind
// a hop-by-hop header, beside the UDP checksum of a 1500-byte IPv4 packet, in
// bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/net/checksum.h"
#include "net/ipv6/ipv6_ext_headers.h"

namespace {

constexpr uint32_t kPacketLength = 1500;

// The bytes follow a fixed pattern that steps by 131 modulo 256, so both runs sum the same varied
// data. The Make functions then overwrite the header fields they set and leave the other bytes as
// filler.
std::vector<uint8_t> Filled() {
    std::vector<uint8_t> packet(kPacketLength);
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 131 + 7);
    return packet;
}

// Fixed header, 8-byte hop-by-hop header, UDP to the end.
std::vector<uint8_t> MakeIpv6Udp() {
    std::vector<uint8_t> packet = Filled();
    uint32_t payload = kPacketLength - kIpv6HeaderLength;
    // With 1500 bytes in the packet the payload is 1460 and the UDP length 1452, which is stored
    // as 0x05 0xAC.
    uint32_t udp = payload - 8;
    packet[0] = 0x60;
    packet[4] = static_cast<uint8_t>(payload >> 8);
    packet[5] = static_cast<uint8_t>(payload);
    packet[6] = kIpv6HopByHop;
    packet[40] = kIpv6Udp;
    packet[41] = 0;
    // UDP starts at 40 + 8 = 48, so its length field lies at 52 and 53.
    packet[52] = static_cast<uint8_t>(udp >> 8);
    packet[53] = static_cast<uint8_t>(udp);
    return packet;
}

std::vector<uint8_t> MakeIpv4Udp() {
    std::vector<uint8_t> packet = Filled();
    uint32_t udp = kPacketLength - 20;
    packet[0] = 0x45;
    packet[2] = kPacketLength >> 8;
    packet[3] = kPacketLength & 0xFF;
    packet[9] = 17;
    // UDP starts at 20, so its length field, 1480, lies at 24 and 25.
    packet[24] = static_cast<uint8_t>(udp >> 8);
    packet[25] = static_cast<uint8_t>(udp);
    return packet;
}

void BM_Ipv6FindUpperLayerAndUdpChecksum1500(benchmark::State& state) {
    std::vector<uint8_t> packet = MakeIpv6Udp();
    for (auto _ : state) {
        uint8_t type;
        uint16_t length;
        benchmark::DoNotOptimize(Ipv6FindUpperLayer(packet.data(), kPacketLength, &type, &length));
        benchmark::DoNotOptimize(Ipv6UdpCalcChecksum(packet.data(), kPacketLength));
    }
    // The whole packet is counted, headers included, as in the IPv4 run, so the two rates compare
    // time per packet.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacketLength);
}
BENCHMARK(BM_Ipv6FindUpperLayerAndUdpChecksum1500);

void BM_Ipv4UdpChecksum1500(benchmark::State& state) {
    std::vector<uint8_t> packet = MakeIpv4Udp();
    for (auto _ : state) {
        benchmark::DoNotOptimize(UdpCalcChecksum(packet.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacketLength);
}
BENCHMARK(BM_Ipv4UdpChecksum1500);

}  // namespace
