// A query answered from the cache, frame in to frame out: the client's frame
// pushed into the proxy front, the cached response sent back in a datagram of
// its own to a layer that lets it go; beside a plain copy of that response,
// the least a path that touches its bytes would cost.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "net/config/vlan_interface.h"
#include "net/dns/dns_mux.h"
#include "net/dns/dns_server.h"
#include "net/dns/dns_test_frames.h"

namespace {

using namespace Morvane::DnsTestFrames;

constexpr uint32_t kOwn = 0xC0A84D01u;
constexpr uint32_t kClient = 0xC0A84D0Au;
constexpr uint32_t kPrimary = 0x0A000035u;

class Releasing : public Protocol {
  public:
    Releasing() : Protocol("above") {}
    bool PushUp(MssgBuf* buffer) override {
        m_last = buffer->m_length;
        MssgBuf::Release(buffer, "above");
        return true;
    }
    uint32_t m_last = 0;
};

// The response the cache holds: answers enough for the given length.
Bytes Response(uint16_t id, size_t answers) {
    std::vector<uint32_t> addresses;
    for (size_t i = 0; i < answers; ++i)
        addresses.push_back(0x0A000000u + static_cast<uint32_t>(i));
    return Answer(id, "www.example.test", addresses);
}

void BM_Dns_CacheHitFrameToFrame(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    Morvane::Testing::TestTimerManager timers;
    Morvane::Config::VLANInterface vlans;
    vlans.SetAddress(1, IpAddr(kOwn));
    Morvane::DNSMux dns(&timers, &vlans);
    Releasing above;
    dns.SetUpper(&above);
    Options options;
    options.Parse("[DNS]\ndns_enable = 1\ndns_primary_server_addr = 10.0.0.53\n", false);
    // Port 53 of this host is not ours to take: the servers are built alone.
    auto* server = new Morvane::DNSServer(1, &timers, &vlans);
    server->Reload(*options.FindGroup("DNS"));
    dns.AddServer(server, 1);

    const Bytes query = Frame(kClient, 40000, kOwn, Query(0x1234, "www.example.test"));
    MssgBuf* first = MssgBuf::Allocate("bench", 64);
    if (!first->Append(static_cast<uint32_t>(query.size()), query.data()) || !dns.PushDown(first)) {
        state.SkipWithError("the query was refused");
        return;
    }
    const uint16_t id = server->Forwards().First()->m_value->m_ID;
    const Bytes answer =
        Frame(kPrimary, 53, kOwn, Response(id, static_cast<size_t>(state.range(0))));
    MssgBuf* response = MssgBuf::Allocate("bench", 64);
    if (!response->Append(static_cast<uint32_t>(answer.size()), answer.data()) ||
        !dns.PushDown(response) || server->Cache().Count() != 1) {
        state.SkipWithError("the answer was not cached");
        return;
    }
    for (auto _ : state) {
        MssgBuf* buffer = MssgBuf::Allocate("bench", 64);
        if (!buffer->Append(static_cast<uint32_t>(query.size()), query.data()) ||
            !dns.PushDown(buffer)) {
            state.SkipWithError("the query was refused");
            break;
        }
        benchmark::DoNotOptimize(above.m_last);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (above.m_last - 32));
}
BENCHMARK(BM_Dns_CacheHitFrameToFrame)->Arg(1)->Arg(16);

void BM_Dns_MemcpyOfTheResponse(benchmark::State& state) {
    const Bytes response = Response(0x1234, static_cast<size_t>(state.range(0)));
    std::vector<uint8_t> target(response.size());
    for (auto _ : state) {
        memcpy(target.data(), response.data(), response.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(response.size()));
}
BENCHMARK(BM_Dns_MemcpyOfTheResponse)->Arg(1)->Arg(16);

}  // namespace
