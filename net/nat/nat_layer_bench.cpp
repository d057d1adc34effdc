// One outbound TCP packet translated by the NAT layer (its session found,
// address, port and both checksums rewritten) beside a plain copy of the same
// packet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/test_support.h"
#include "net/config/nat_interface.h"
#include "net/config/rule_list.h"
#include "net/config/vlan_interface.h"
#include "net/nat/nat_layer.h"

namespace {

// TCP SYN 192.168.77.10:1025 -> 203.0.113.5:80 in the stack form.
const uint8_t kTcp[44] = {0x00, 0x01, 0x08, 0x00, 0x45, 0x00, 0x00, 0x28, 0x00, 0x01, 0x40,
                          0x00, 0x40, 0x06, 0xf1, 0x16, 0xc0, 0xa8, 0x4d, 0x0a, 0xcb, 0x00,
                          0x71, 0x05, 0x04, 0x01, 0x00, 0x50, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x00, 0x00, 0x00, 0x50, 0x02, 0x72, 0x10, 0xef, 0xc7, 0x00, 0x00};

// Keeps the one buffer it is handed, so the next round reuses it.
class Keep : public Protocol {
  public:
    Keep() : Protocol("GRE") {}
    // Returning true claims the buffer; on false the layer would release it and the benchmark
    // would reuse a freed buffer.
    bool PushDown(MssgBuf* buffer) override {
        m_buffer = buffer;
        return true;
    }
    MssgBuf* m_buffer = nullptr;
};

// Only the first iteration makes a session and takes a pool port; later ones send the same flow
// and find that session, so the lookup and rewrite dominate the time.
void BM_Nat_TranslateTcpDown(benchmark::State& state) {
    Morvane::Config::VLANInterface vlans;
    Morvane::Config::NATInterface nat;
    Morvane::Config::RuleList rules;
    Morvane::Testing::TestTimerManager timers;
    vlans.SetAddress(1, IpAddr(0xC6336402u));
    nat.SetEnabled(1, true);
    nat.SetIdleTimeout(1, 10800000);
    nat.SetCloseTimeout(1, 30000);
    Morvane::NAT::Layer layer(&vlans, &nat, &rules);
    Keep lower;
    // The manager must be set before Reload, which returns false when its timer cannot start.
    layer.SetManager(&timers);
    layer.SetLower(&lower);
    if (!layer.Reload(nullptr)) {
        state.SkipWithError("no table");
        return;
    }
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    for (auto _ : state) {
        // Translation rewrites the bytes in place, so each round restores the LAN source first.
        // This copy is timed too, and the second benchmark measures it alone.
        buffer->m_length = 0;
        static_cast<void>(buffer->Append(sizeof(kTcp), kTcp));
        benchmark::DoNotOptimize(layer.PushDown(buffer));
        // Takes back the buffer that the layer passed down, ready for the next round or the final
        // release.
        buffer = lower.m_buffer;
    }
    MssgBuf::Release(buffer, "bench");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sizeof(kTcp));
}
BENCHMARK(BM_Nat_TranslateTcpDown);

void BM_Nat_MemcpyOfThePacket(benchmark::State& state) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    for (auto _ : state) {
        buffer->m_length = 0;
        static_cast<void>(buffer->Append(sizeof(kTcp), kTcp));
        benchmark::DoNotOptimize(buffer->Data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the stores.
        benchmark::ClobberMemory();
    }
    MssgBuf::Release(buffer, "bench");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sizeof(kTcp));
}
BENCHMARK(BM_Nat_MemcpyOfThePacket);

}  // namespace
