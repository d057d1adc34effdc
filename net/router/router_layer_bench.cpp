// One packet forwarded from the LAN layer through the core to the satellite
// layer's lower, per call, with every check on and list tables behind the
// core; beside a plain copy of the same packet, the least any forwarding path
// that touches the bytes would cost. The sink keeps the buffer, so each pass
// only restores the TTL and checksum the previous one changed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/net/checksum.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/router/route_table.h"
#include "net/router/router_core.h"
#include "net/router/router_layer.h"
#include "net/router/vlan_table.h"

namespace {

using namespace Morvane;

constexpr IpAddr Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return IpAddr(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 |
                  static_cast<uint32_t>(c) << 8 | d);
}

// The tables' ageing timers need a manager; nothing here lets them fire.
using Manager = Morvane::Testing::TestTimerManager;

Router::Table* NewSlowTable() { return new Router::SlowTable(); }

class KeepingSink : public Protocol {
  public:
    KeepingSink() : Protocol("sink") {}
    bool PushDown(MssgBuf* buffer) override {
        m_last = buffer;
        return true;
    }
    MssgBuf* m_last = nullptr;
};

// The frame of a UDP packet of `length` IPv4 bytes from a LAN host to a host
// behind the satellite.
std::vector<uint8_t> MakeFrame(uint32_t length) {
    std::vector<uint8_t> frame(4 + length);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13 + 5);
    const uint8_t prefix[] = {0x00, 0x01, 0x08, 0x00};
    const uint8_t header[] = {0x45,
                              0x00,
                              static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length),
                              0x12,
                              0x34,
                              0x00,
                              0x00,
                              0x40,
                              0x11,
                              0x00,
                              0x00,
                              192,
                              168,
                              1,
                              10,
                              8,
                              8,
                              8,
                              8};
    memcpy(frame.data(), prefix, sizeof prefix);
    memcpy(frame.data() + 4, header, sizeof header);
    Ipv4SetHeaderChecksum(frame.data() + 4);
    return frame;
}

struct Router2 {
    Router2() {
        table.SetManager(&timers);
        eth_vlans.SetAddress(1, Addr(192, 168, 1, 1));
        eth_vlans.SetNetmask(1, Addr(255, 255, 255, 0));
        sat_vlans.SetAddress(1, Addr(172, 16, 0, 2));
        sat_vlans.SetNetmask(1, Addr(255, 255, 255, 252));
        eth0.SetActive(true);
        sat0.SetActive(true);
        sat0.SetLower(&sink);
        core.AddRoute(1, Addr(192, 168, 1, 0), Addr(255, 255, 255, 0), IpAddr(), &eth0, 1, 0, "S");
        core.AddRoute(1, IpAddr(), IpAddr(), Addr(172, 16, 0, 1), &sat0, 1, 0, "S");
    }

    Manager timers;
    Router::VLANTable table{NewSlowTable};
    Router::Core core{&table};
    Config::VLANInterface eth_vlans;
    Config::VLANInterface sat_vlans;
    Router::Layer eth0{&core, &eth_vlans, "eth0"};
    Router::Layer sat0{&core, &sat_vlans, "sat0"};
    KeepingSink sink;
};

void BM_RouterLayerForward(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    Router2 router;
    const std::vector<uint8_t> frame = MakeFrame(length);
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    if (buffer == nullptr || !buffer->Append(static_cast<uint32_t>(frame.size()), frame.data())) {
        state.SkipWithError("no buffer");
        return;
    }
    uint8_t* ip = buffer->Data() + 4;
    for (auto _ : state) {
        ip[8] = frame[4 + 8];
        ip[10] = frame[4 + 10];
        ip[11] = frame[4 + 11];
        router.eth0.PushUp(buffer);
        benchmark::DoNotOptimize(router.sink.m_last);
    }
    if (router.sink.m_last != buffer || router.sat0.Stats().GetUInt(Router::Layer::kMtuPass) == 0)
        state.SkipWithError("the packet was not forwarded");
    MssgBuf::Release(buffer, "bench");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_RouterLayerForward)->Arg(64)->Arg(1500);

void BM_MemcpyPacket(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> frame = MakeFrame(length);
    std::vector<uint8_t> copy(frame.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(copy.data());
        memcpy(copy.data(), frame.data(), frame.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_MemcpyPacket)->Arg(64)->Arg(1500);

}  // namespace
