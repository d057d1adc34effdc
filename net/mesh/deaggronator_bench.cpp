// A buffer of ten aggregated 140-byte packets split by the deaggregator beside
// the same buffer split by copying every packet out. The layer copies all but
// the last and checks every length, so the two should stay close; a layer
// well above the plain copy spends its time on something else.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "messages/xdr/xdr_helpers.h"
#include "net/mesh/deaggronator.h"

namespace {

constexpr uint32_t kPackets = 10;
constexpr uint32_t kPacketLength = 140;

class ReleasingAbove : public Protocol {
  public:
    ReleasingAbove() : Protocol("above") {}
    bool PushUp(MssgBuf* buffer) override {
        MssgBuf::Release(buffer, "above");
        return true;
    }
};

std::vector<uint8_t> Aggregated() {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < kPackets; ++i) {
        uint8_t header[4];
        StoreBe32(header, kPacketLength);
        bytes.insert(bytes.end(), header, header + 4);
        for (uint32_t j = 0; j < kPacketLength; ++j) bytes.push_back(static_cast<uint8_t>(i + j));
    }
    return bytes;
}

MssgBuf* Filled(const std::vector<uint8_t>& bytes) {
    MssgBuf* buffer = MssgBuf::Allocate("bench", 128);
    static_cast<void>(buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
    return buffer;
}

void BM_Deaggronator_TenPackets(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Aggregated();
    ReleasingAbove above;
    Morvane::Deaggronator layer;
    layer.SetUpper(&above);
    for (auto _ : state) benchmark::DoNotOptimize(layer.PushUp(Filled(bytes)));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_Deaggronator_TenPackets);

void BM_CopyEveryPacket_TenPackets(benchmark::State& state) {
    const std::vector<uint8_t> bytes = Aggregated();
    ReleasingAbove above;
    for (auto _ : state) {
        MssgBuf* buffer = Filled(bytes);
        const uint8_t* at = buffer->Data();
        for (uint32_t i = 0; i < kPackets; ++i) {
            const uint32_t length = LoadBe32(at) & 0x3FFFFFFF;
            MssgBuf* copy = MssgBuf::Allocate("bench", 128);
            MssgBuf::CopyMeta(copy, buffer);
            static_cast<void>(copy->Append(length, at + 4));
            benchmark::DoNotOptimize(above.PushUp(copy));
            at += 4 + length;
        }
        MssgBuf::Release(buffer, "bench");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPackets);
}
BENCHMARK(BM_CopyEveryPacket_TenPackets);

}  // namespace
