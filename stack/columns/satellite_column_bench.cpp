// One UDP packet down the satellite column, from MUX-IP through NAT, GRE, the
// classifier, jitter and power management, the upper statistics layer, IPv4
// with the UDP session manager, the VLAN layer and the distributor MUX into
// the default core, pulled out by the lower statistics layer as the link layer
// pulls; beside a memcpy of the same packet into a pooled buffer. Both sides
// take a buffer from the pool and give it back.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "stack/columns/satellite_column.h"

namespace {

// The stack's prefix (VLAN 1, IPv4), then IPv4/UDP 192.168.77.9:4000 ->
// 198.51.100.7:5000 without a UDP checksum, padded to size bytes in all.
std::vector<uint8_t> Packet(uint32_t size) {
    std::vector<uint8_t> packet(size, 0x5A);
    const uint32_t ip_length = size - 4;
    const uint32_t udp_length = ip_length - 20;
    const uint8_t head[] = {0x00,
                            0x01,
                            0x08,
                            0x00,  // prefix
                            0x45,
                            0x00,
                            static_cast<uint8_t>(ip_length >> 8),  // IPv4
                            static_cast<uint8_t>(ip_length),
                            0x00,
                            0x01,
                            0x00,
                            0x00,
                            0x40,
                            0x11,
                            0x00,
                            0x00,
                            192,
                            168,
                            77,
                            9,
                            198,
                            51,
                            100,
                            7,  // addresses
                            0x0F,
                            0xA0,
                            0x13,
                            0x88,
                            static_cast<uint8_t>(udp_length >> 8),  // UDP
                            static_cast<uint8_t>(udp_length),
                            0x00,
                            0x00};
    std::memcpy(packet.data(), head, sizeof head);
    Ipv4SetHeaderChecksum(packet.data() + 4);
    return packet;
}

struct Chain {
    Chain() {
        column.SetManager(&timers);
        // A generic core passing packets whole, room for any burst.
        if (!options.Parse("[SERVICE_LEVEL_0]\nservice_level_id = 0\nmax_depth_bytes = -1\n",
                           false) ||
            !column.Reload(&options)) {
            std::abort();
        }
        request[1] = 1;
    }
    // One packet down and out at the bottom; false when it did not come out.
    bool Once(const std::vector<uint8_t>& packet) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
        if (buffer == nullptr) return false;
        static_cast<void>(buffer->Append(static_cast<uint32_t>(packet.size()), packet.data()));
        if (!column.Top()->PushDown(buffer)) {
            MssgBuf::Release(buffer, "bench");
            return false;
        }
        MssgBuf* out = column.m_lower_stats.PullDown(request);
        if (out == nullptr) return false;
        const bool whole = out->m_length == packet.size();
        MssgBuf::Release(out, "bench");
        return whole;
    }
    Morvane::Config::VLANInterface vlans;
    Morvane::Testing::TestTimerManager timers;
    Options options;
    Morvane::Column::Satellite column{&vlans, "sat0", 1, 0};
    uint8_t request[10] = {};
};

void BM_SatelliteColumn_PacketDownToLowerStats(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    Chain chain;
    const std::vector<uint8_t> packet = Packet(static_cast<uint32_t>(state.range(0)));
    if (!chain.Once(packet)) {
        state.SkipWithError("the packet did not come out of the column");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain.Once(packet));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SatelliteColumn_PacketDownToLowerStats)->Arg(64)->Arg(576)->Arg(1500);

void BM_SatelliteColumn_MemcpyOfThePacket(benchmark::State& state) {
    const std::vector<uint8_t> packet = Packet(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
        benchmark::DoNotOptimize(
            buffer->Append(static_cast<uint32_t>(packet.size()), packet.data()));
        benchmark::ClobberMemory();
        MssgBuf::Release(buffer, "bench");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SatelliteColumn_MemcpyOfThePacket)->Arg(64)->Arg(576)->Arg(1500);

}  // namespace
