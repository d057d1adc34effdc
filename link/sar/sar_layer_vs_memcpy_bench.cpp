// One NMS buffer segmented by one SAR layer and reassembled by another,
// beside a memcpy of the same bytes. Ours: a pooled copy of the buffer goes
// down into the sending layer ("tx_passthru" 0), whose segments are handed
// straight up into the receiving layer ("rx_passthru" 0), which rebuilds the
// buffer and hands it to a layer above that releases it. 1400 bytes at the
// default 70-byte segments (20 segments) and at 200 (7), and a 140-byte one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/sar/sar_layer.h"

namespace {

using namespace Morvane;

// Turns the sender's segments up into the receiver.
class Hop : public Protocol {
  public:
    explicit Hop(Protocol* to) : Protocol(string("bench hop")), m_to(to) {}
    bool PushDown(MssgBuf* buffer) override { return m_to->PushUp(buffer); }

  private:
    Protocol* m_to;
};

class Sink : public Protocol {
  public:
    Sink() : Protocol(string("bench sink")) {}
    bool PushUp(MssgBuf* buffer) override {
        m_bytes += buffer->m_length;
        ++m_count;
        MssgBuf::Release(buffer, "bench");
        return true;
    }
    uint64_t m_count = 0;
    uint64_t m_bytes = 0;
};

void OursSar(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    const std::string size = std::to_string(state.range(1));
    ManualClock clock;
    SetClock(&clock);
    Testing::TestTimerManager timers;
    SAR::Layer sender, receiver;
    Hop hop(&receiver);
    Sink sink;
    sender.SetManager(&timers);
    receiver.SetManager(&timers);
    sender.SetLower(&hop);
    receiver.SetUpper(&sink);
    Options options;
    options.SetValue("SAR", "tx_passthru", "0");
    options.SetValue("SAR", "rx_passthru", "0");
    options.SetValue("SAR", "tx_segment_size", size.c_str());
    sender.Reload(&options);
    receiver.Reload(&options);
    MssgBuf* payload = Testing::BufferOf(std::vector<uint8_t>(length, 0x5A), 128, "bench");
    payload->m_service_level = 5;
    for (auto _ : state) {
        MssgBuf* copy = MssgBuf::Clone(payload, "bench");
        if (!sender.PushDown(copy)) MssgBuf::Release(copy, "bench");
    }
    if (sink.m_count != static_cast<uint64_t>(state.iterations()) ||
        sink.m_bytes != sink.m_count * length)
        state.SkipWithError("buffers went missing");
    MssgBuf::Release(payload, "bench");
    SetClock(nullptr);
    ResetTickDefaults();
}

void MemcpySar(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> from(length, 0x5A);
    std::vector<uint8_t> to(length);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), length);
        benchmark::ClobberMemory();
        benchmark::DoNotOptimize(to.data());
    }
}

void Register() {
    const int64_t cases[][2] = {{1400, 70}, {1400, 200}, {140, 70}};
    for (const auto& c : cases) {
        const std::string what = "Sar" + std::to_string(c[0]) + "At" + std::to_string(c[1]);
        for (auto* b : {benchmark::RegisterBenchmark(("ours/" + what).c_str(), OursSar),
                        benchmark::RegisterBenchmark(("memcpy/" + what).c_str(), MemcpySar)})
            b->Args({c[0], c[1]})->MinTime(0.1)->Repetitions(6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Testing::RunComparison(argc, argv);
}
