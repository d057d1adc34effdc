// Decoding what the remote takes off the air every frame: a full time plan
// and a full link-maintenance segment.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "messages/hub_timing/hub_timing_messages.h"
#include "messages/xdr/xdr.h"

namespace {

std::vector<uint8_t> Encoded(CEncodableItem& item) {
    SmartXDRBuffer buffer;
    if (!item.EncodeWithLength(&buffer, false)) return {};
    std::vector<uint8_t> bytes(buffer.Size());
    buffer.Read(bytes.data(), 0, buffer.Size());
    return bytes;
}

void BM_DecodeTimePlan512Slots(benchmark::State& state) {
    IGrpTimePlanMsg_9_0 plan;
    plan.Clear(1);
    plan.SetAcq(1, 2, 3, 4);
    plan.SetFlags(IGrpTimePlanMsg_9_0::kAcq | IGrpTimePlanMsg_9_0::kInvitation |
                  IGrpTimePlanMsg_9_0::kIv);
    for (uint32_t i = 0; i < IGrpTimePlanMsg_9_0::kMaxUcpEntries; ++i) {
        plan.AddUcpEntry({i, int16_t(-int32_t(i)), uint16_t(i), int32_t(i), -int32_t(i)});
    }
    plan.SetSlotRange(100, 611);
    for (uint16_t slot = 100; slot <= 611; ++slot) plan.SetSlot(slot, slot, 0);
    const std::vector<uint8_t> wire = Encoded(plan);
    if (wire.empty()) {
        state.SkipWithError("the plan did not encode");
        return;
    }
    for (auto _ : state) {
        IGrpTimePlanMsg_9_0 received(wire.data(), static_cast<uint32_t>(wire.size()));
        benchmark::DoNotOptimize(received.IsDecoded());
        benchmark::DoNotOptimize(received.GetSlot(611));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
}
BENCHMARK(BM_DecodeTimePlan512Slots);

// Arg 0: UCP entries only; arg 1: authorizations only.
void BM_DecodeLinkMaintenanceSegment(benchmark::State& state) {
    using Msg = Morvane::LinkMaintenanceMsg_14_0;
    Msg message;
    message.SetSequenceNumber(1);
    message.SetIg(3);
    for (uint32_t i = 0; i < 400; ++i) {
        if (state.range(0) == 0) {
            message.AddUcpInfo(Msg::UCPInfo(int32_t(i), int16_t(i), i));
        } else {
            message.AddAuthorization(Msg::LinkAuthorization(i, 3, uint16_t(i), -1, 1, true, true));
        }
    }
    const std::vector<uint8_t> wire = Encoded(message);  // the first, full segment
    if (wire.empty()) {
        state.SkipWithError("the segment did not encode");
        return;
    }
    for (auto _ : state) {
        Msg received(wire.data(), static_cast<uint32_t>(wire.size()));
        benchmark::DoNotOptimize(received.IsDecoded());
        benchmark::DoNotOptimize(received.GetUcpInfos().Size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
    state.counters["segment_bytes"] = double(wire.size());
}
BENCHMARK(BM_DecodeLinkMaintenanceSegment)->Arg(0)->Arg(1);

}  // namespace
