// One NMS message cut into oobc segments, beside a memcpy of its bytes. Ours:
// a pooled copy of the message (queue id 188) goes down into the oobc layer,
// which prefixes it, has its SAR layer cut it and puts every segment behind
// the segment header in a fresh buffer for the layer below, which releases
// it. 1400 bytes at the frame payload of 98 bytes (16 segments of 88) and at
// the block size's 246 (6), and a 140-byte message at 98 (2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "oob/oobc/oobc.h"

namespace {

using namespace Morvane;

class Sink : public Protocol {
  public:
    Sink() : Protocol(string("bench sink")) {}
    bool PushDown(MssgBuf* buffer) override {
        m_bytes += buffer->m_length;
        ++m_count;
        MssgBuf::Release(buffer, "bench");
        return true;
    }
    uint64_t m_count = 0;
    uint64_t m_bytes = 0;
};

void OursOobc(benchmark::State& state) {
    const uint32_t length = static_cast<uint32_t>(state.range(0));
    const int32_t payload_size = static_cast<int32_t>(state.range(1));
    ManualClock clock;
    SetClock(&clock);
    Testing::TestTimerManager timers;
    oobc layer(&timers);
    Sink sink;
    layer.SetLower(&sink);
    layer.SetHdlcAddress(0x0123);
    if (!layer.Reload(nullptr, payload_size)) state.SkipWithError("reload refused");
    const uint32_t segment = layer.GetSar().SegmentSize();
    const uint32_t segments = (length + oobc::kPrefixSize + segment - 1) / segment;
    MssgBuf* message = Testing::BufferOf(std::vector<uint8_t>(length, 0x5A), 128, "bench");
    message->m_service_level = oobc::kWholeMessage;
    for (auto _ : state) {
        MssgBuf* copy = MssgBuf::Clone(message, "bench");
        if (!layer.PushDown(copy)) MssgBuf::Release(copy, "bench");
    }
    const uint64_t per =
        uint64_t{segments} * (oobc::kHeaderSize + SAR::kHeaderSize) + length + oobc::kPrefixSize;
    if (sink.m_count != segments * static_cast<uint64_t>(state.iterations()) ||
        sink.m_bytes != per * static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("segments went missing");
    MssgBuf::Release(message, "bench");
    SetClock(nullptr);
    ResetTickDefaults();
}

void MemcpyOobc(benchmark::State& state) {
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
    const int64_t cases[][2] = {{1400, 98}, {1400, 0}, {140, 98}};
    for (const auto& c : cases) {
        const std::string what =
            "Oobc" + std::to_string(c[0]) + "At" + std::to_string(c[1] == 0 ? 246 : c[1] - 10);
        for (auto* b : {benchmark::RegisterBenchmark(("ours/" + what).c_str(), OursOobc),
                        benchmark::RegisterBenchmark(("memcpy/" + what).c_str(), MemcpyOobc)})
            b->Args({c[0], c[1]})->MinTime(0.1)->Repetitions(6);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Testing::SilenceTraces();
    Register();
    return Testing::RunComparison(argc, argv);
}
