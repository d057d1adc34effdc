// One transmit slot through the pull engine (PullDown with the slot's
// descriptor, down to the VR's queue above it) beside a plain per-VR FIFO
// dequeue of the same buffers (MssgQueue First and Remove of the slot's VR):
// what choosing a slot's buffer costs over taking it. Both sides allocate,
// fill and release the same buffers, so the difference is the engine.
//
// Cases: 1, 16 and 256 VR layers with traffic in every VR (each slot finds
// its own VR's buffer) or only in VR 0 (most layers idle: a slot of an idle
// VR finds nothing there and shares, bounded by max_num_share_try); and the
// same under local QoS control, where each slot is a pass of the bandwidth
// tree. The growth with the number of VRs shows in the ratio lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/options.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "qos/pull/opportunistic_sending.h"
#include "qos/pull/pull_engine.h"
#include "qos/testing/distributor_support.h"

namespace {

using Morvane::QoS::PullEngine;

constexpr uint32_t kBatch = 64;  // buffers queued before the slots that take them

// What a distributor would hand out: per VR a FIFO, pulled by bytes 3-4.
class VrQueues : public Protocol {
  public:
    explicit VrQueues(uint32_t vrs) : Protocol(Morvane::string("bench-vrs")), m_queues(vrs) {
        for (auto& queue : m_queues) queue = std::make_unique<MssgQueue>();
    }
    MssgBuf* PullDown(void* context) override {
        const uint32_t vr = LoadBe16(static_cast<const uint8_t*>(context) + 3);
        if (vr >= m_queues.size()) return nullptr;
        MssgBuf* buffer = m_queues[vr]->First();
        if (buffer) m_queues[vr]->Remove(buffer);
        return buffer;
    }
    std::vector<std::unique_ptr<MssgQueue>> m_queues;
};

MssgBuf* NewBuffer(uint32_t i) {
    static const std::vector<uint8_t> pattern(436, 0x5A);
    MssgBuf* buffer = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
    const uint32_t size = 100 + (i * 37) % 336;
    if (buffer == nullptr || !buffer->Append(size, pattern.data())) std::abort();
    return buffer;
}

// The VR whose queue gets buffer i, and the VR of slot i.
uint32_t TrafficVr(uint32_t i, uint32_t vrs, bool all_active) { return all_active ? i % vrs : 0; }
uint32_t SlotVr(uint32_t i, uint32_t vrs) { return i % vrs; }

std::string Options(uint32_t vrs, bool local) {
    std::string text = "[PULL_ENGINE]\ndemand_request_vrid = 0\n";
    if (local) text += "local_qos_control = 1\n";
    for (uint32_t vr = 0; vr < vrs; ++vr) {
        text += "[UPSTREAM_VR_" + std::to_string(vr) +
                "]\nvirtual_remote_id = " + std::to_string(vr) + "\n";
    }
    return text;
}

void OursPullEngine(benchmark::State& state) {
    const auto vrs = static_cast<uint32_t>(state.range(0));
    const bool all_active = state.range(1) != 0;
    const bool local = state.range(2) != 0;
    Morvane::Testing::TestTimerManager timers;
    Morvane::OpportunisticSending::Manager manager(Morvane::string("bench-oobc"));
    PullEngine engine(&manager);
    VrQueues above(vrs);
    engine.Morvane::Timer::Periodic::SetManager(&timers);
    engine.SetUpper(&above);
    auto options = Morvane::Testing::OptionsOf(Options(vrs, local));
    if (!engine.Reload(options.get(), "UPSTREAM_VR", "UPSTREAM_PR_QOS")) std::abort();
    engine.SetDefaultVR(0);
    uint8_t descriptor[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
    uint32_t n = 0, slot = 0;
    uint64_t carried = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBatch; ++i, ++n) {
            above.m_queues[TrafficVr(n, vrs, all_active)]->PushBack(NewBuffer(n));
        }
        for (uint32_t i = 0; i < kBatch; ++i, ++slot) {
            StoreBe16(descriptor + 3, static_cast<uint16_t>(SlotVr(slot, vrs)));
            MssgBuf* buffer = engine.PullDown(descriptor);
            if (buffer == nullptr) continue;
            ++carried;
            MssgBuf::Release(buffer, "bench");
        }
        // The tree's tick: credits and the tables of the active layers.
        if (local && slot % (16 * kBatch) == 0) engine.OnTimeout(slot);
    }
    for (auto& queue : above.m_queues) {
        while (MssgBuf* buffer = queue->First()) {
            queue->Remove(buffer);
            MssgBuf::Release(buffer, "bench");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["carried/slot"] = double(carried) / double(state.iterations() * kBatch);
}

void FifoPerVr(benchmark::State& state) {
    const auto vrs = static_cast<uint32_t>(state.range(0));
    const bool all_active = state.range(1) != 0;
    std::vector<std::unique_ptr<MssgQueue>> queues(vrs);
    for (auto& queue : queues) queue = std::make_unique<MssgQueue>();
    uint32_t n = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBatch; ++i, ++n) {
            queues[TrafficVr(n, vrs, all_active)]->PushBack(NewBuffer(n));
        }
        for (uint32_t i = 0; i < kBatch; ++i) {
            MssgQueue& queue = *queues[TrafficVr(n - kBatch + i, vrs, all_active)];
            MssgBuf* buffer = queue.First();
            queue.Remove(buffer);
            MssgBuf::Release(buffer, "bench");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void Register() {
    for (int64_t local : {0, 1}) {
        for (int64_t active : {1, 0}) {
            for (int64_t vrs : {1, 16, 256}) {
                const std::string what = "VRs" + std::to_string(vrs) +
                                         (active ? "AllActive" : "MostIdle") +
                                         (local ? "Local" : "");
                for (auto* b :
                     {benchmark::RegisterBenchmark(("ours/" + what).c_str(), OursPullEngine),
                      benchmark::RegisterBenchmark(("fifo/" + what).c_str(), FifoPerVr)})
                    b->Args({vrs, active, local})->MinTime(0.1)->Repetitions(3);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
