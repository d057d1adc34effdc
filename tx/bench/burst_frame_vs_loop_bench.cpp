// One TDMA frame through the burst-event controller, every slot of the plan
// assigned and the carrier group reporting a change (so every carrier, burst
// and IQ band word is written again), beside a plain loop that stores as many
// big-endian words into a page. The slots are added inside the timed loop, as
// the out-of-band layer adds them before each frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/core/byte_order.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "tx/burst/burst_event_test_support.h"

namespace {

using Morvane::BurstEventCtrl;
using Morvane::Testing::BurstCarriers;
using Morvane::Testing::BurstNodes;
using Morvane::Testing::BurstSiTables;

constexpr uint32_t kSlots = 2048;

// The carrier group's answers without the test's record of traffic modes,
// which would grow every frame.
class Carriers : public BurstCarriers {
  public:
    void SetTrafficMode(bool) override {}
};

// Eight inroutes of an acquisition and a traffic entry each.
struct Plan {
    Plan() {
        si.m_sct.m_inrouteDuration = 3375000;
        TCT::TimeslotEntry acq;
        acq.m_id = 1;
        acq.m_symbolRate = 54000000;
        acq.m_timeslotDuration = 5000;
        acq.m_upstreamModeType = 0;
        acq.m_blockSize = 0;
        acq.m_fec = 2;
        acq.m_modulation = 1;
        acq.m_spread = 0;
        acq.m_pilot_period = 20;
        acq.m_pilot_block_len = 2;
        TCT::TimeslotEntry traffic = acq;
        traffic.m_id = 2;
        traffic.m_upstreamModeType = 1;
        traffic.m_timeslotDuration = 1600;
        si.m_tct.m_timeslots[1] = acq;
        si.m_tct.m_timeslots[2] = traffic;
        for (uint16_t id = 1; id <= 8; ++id) {
            si.m_sct.m_inroutes.push_back(id);
            si.AddFrame(id, {1, 2});
            carriers.m_carriers[id] = {0x100, 0x123456, 5, 7, 0, 1000000000u + id * 1000000u, 8};
        }
        ctrl = std::make_unique<Morvane::KelvraBurstEventCtrl>(nullptr, &carriers, &nodes);
        ctrl->SetSiParser(&si);
        ctrl->Reload(nullptr);
        ctrl->ConfigureDevice();
        ctrl->BuildConfigurations(1);
    }
    BurstSiTables si;
    Carriers carriers;
    BurstNodes nodes;
    std::unique_ptr<BurstEventCtrl> ctrl;
};

void BM_OursFrame(benchmark::State& state) {
    Morvane::Testing::SilenceTraces();
    Plan plan;
    uint64_t time = 0x100000000;
    uint16_t frame = 0;
    size_t page = 0;
    for (auto _ : state) {
        // Slots in runs of 256 per inroute: a carrier change every run.
        for (uint32_t i = 0; i < kSlots; ++i)
            plan.ctrl->AddBurst(i, false, time + i * 1600, static_cast<int16_t>(1 + i / 256), 0);
        plan.carriers.m_changed = true;
        benchmark::DoNotOptimize(
            plan.ctrl->ProcessFrame(1, frame++, time, 0, 0, 0, 0, 0, false, 0));
        plan.nodes.Consume(page);
        page = (page + 1) % 4;
        time += 3375000;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LoopFrame(benchmark::State& state) {
    std::vector<uint8_t> area(4 * 0x4008);
    // As many words as the controller's page holds: the header and 2048 events.
    const uint32_t words = 1 + 2 * 2048;
    uint32_t seed = 1;
    size_t page = 0;
    for (auto _ : state) {
        uint8_t* at = area.data() + page * 0x4008;
        for (uint32_t w = 0; w < words; ++w) StoreBe32(at + 4 * w, seed + w);
        benchmark::DoNotOptimize(at);
        benchmark::ClobberMemory();
        ++seed;
        page = (page + 1) % 4;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_OursFrame)->Name("ours/frame_2048_slots");
BENCHMARK(BM_LoopFrame)->Name("loop/frame_2048_slots");

}  // namespace

int main(int argc, char** argv) { return Morvane::Testing::RunComparison(argc, argv); }
