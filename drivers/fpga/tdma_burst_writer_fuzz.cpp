// Time plans and TDMA windows of arbitrary content through the burst writer.
//
// Input: bytes 0-1 the plan's total slots, 2-3 its assigned count (both
// big-endian), byte 4 the number of windows n (at most 64), then n records of
// six bytes {sequence (low 4 bits), window, queue depth, flags, a, b}, then a
// bitmap of the slots assigned to this remote (bit i of the bitmap; missing
// bytes assign every slot). Flags: bit 0 the plan is not valid, bit 1
// "pulldown_limit" = (int8) a, bit 2 "num_wake_up_per_frame" = (int8) b,
// bit 3 "overrride_missed_window" = 1, bit 4 "frame_pull_usage" = 1, bit 5
// "wake_up_time_initial" = (int8) b, bit 6 the node fails the window's writev.
//
// Each slot entry names its own slot in the bits the pull request carries, so
// every pull shows which entry it came from. Whatever happens: every pull is
// for a slot inside the record and the plan (slot < min(total, 2048)) whose
// entry is this remote's, no vector holds more elements than announced, each
// burst's header counts its frames, every frame starts with a carrier word 0
// or 1, and every pulled frame is handed back within its window.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "drivers/fpga/fpga_tx_test_support.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/byte_order.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_tx.h"

namespace {

using Morvane::TxFPGADriver;
using Morvane::OOB::timeplan_if;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct PlanSource {
    void Fill(timeplan_if* plan) {
        const uint8_t asked[3] = {plan->m_bytes[6], plan->m_bytes[7], plan->m_bytes[8]};
        *plan = m_template;
        std::memcpy(plan->m_bytes + 6, asked, 3);
        if (!m_valid) plan->SetValid(false);
    }
    timeplan_if m_template;
    bool m_valid = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (Morvane::Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 5) return 0;
    const uint16_t total = LoadBe16(data);
    const uint16_t assigned = LoadBe16(data + 2);
    const size_t windows = data[4] > 64 ? 64 : data[4];
    const uint8_t* events = data + 5;
    if (size < 5 + 6 * windows) return 0;
    const uint8_t* bitmap = events + 6 * windows;
    const size_t bitmap_size = size - 5 - 6 * windows;

    auto source = std::make_unique<PlanSource>();
    source->m_template.SetTotalSlots(total);
    source->m_template.SetAssignedSlots(assigned);
    std::vector<bool> mine(timeplan_if::kMaxSlots);
    for (uint32_t i = 0; i < timeplan_if::kMaxSlots; ++i) {
        mine[i] = i / 8 >= bitmap_size || (bitmap[i / 8] >> (i % 8) & 1) != 0;
        uint8_t* entry = source->m_template.Entry(i);
        entry[1] = static_cast<uint8_t>((i >> 6) | (mine[i] ? 0x80 : 0));
        entry[2] = static_cast<uint8_t>(i & 0x3f);
    }
    const uint32_t slots = total < timeplan_if::kMaxSlots ? total : timeplan_if::kMaxSlots;

    const uint32_t outstanding = Morvane::Testing::Outstanding();
    {
        Morvane::FpgaTesting::Bench bench;
        auto* node = static_cast<Morvane::Sim::FpgaTdmaTxNode*>(bench.module.AddNode(
            "/dev/fpga-tx", std::make_unique<Morvane::Sim::FpgaTdmaTxNode>(4096)));
        Morvane::Testing::FakeTxShim shim;
        shim.m_endless = 8;
        TxFPGADriver driver(TxFPGADriver::kTdma, &bench.nodes);
        driver.SetEventLoop(&bench.loop);
        driver.SetInterface(&shim);
        driver.SetTimePlanCallback(MakeCallback(source.get(), &PlanSource::Fill));
        driver.BaseParams().SetValue(TxFPGADriver::kDeviceName, Value("tx"));
        Check(driver.Open());

        for (size_t w = 0; w < windows; ++w) {
            const uint8_t* e = events + 6 * w;
            const uint8_t flags = e[3];
            source->m_valid = (flags & 1) == 0;
            auto& params = driver.TxParams();
            if (flags & 2) params.SetInt(TxFPGADriver::kPulldownLimit, static_cast<int8_t>(e[4]));
            if (flags & 4)
                params.SetInt(TxFPGADriver::kNumWakeUpPerFrame, static_cast<int8_t>(e[5]));
            params.SetInt(TxFPGADriver::kOverrideMissedWindow, (flags & 8) ? 1 : 0);
            if (flags & 16) params.SetInt(TxFPGADriver::kFramePullUsage, 1);
            if (flags & 32)
                params.SetInt(TxFPGADriver::kWakeUpTimeInitial, static_cast<int8_t>(e[5]));
            if (flags & 64) bench.module.FailNext(Morvane::Sim::FpgaModule::kWritev, 5);

            node->StepWindow(e[0] & 0x0f, e[1]);
            node->SetQueuedFrames(uint32_t{e[2]} * 4);
            const size_t first_request = shim.m_requests.size();
            const size_t bursts = node->Bursts().size();
            driver.write();

            for (size_t r = first_request; r < shim.m_requests.size(); ++r) {
                const auto& request = shim.m_requests[r];
                const uint32_t slot = uint32_t{request[6]} << 6 | request[4];
                Check(request[0] == 1 && request[1] == 1 && request[3] == 0);
                Check(slot < slots && mine[slot]);
            }
            Check(node->OverAnnounced() == 0);
            for (size_t b = bursts; b < node->Bursts().size(); ++b) {
                const auto& burst = node->Bursts()[b];
                Check(LoadBe32(burst.m_header.data() + 12) == burst.m_frames.size());
                Check(LoadBe32(burst.m_header.data() + 8) + burst.m_frames.size() <=
                      timeplan_if::kMaxSlots);
                for (const auto& frame : burst.m_frames) {
                    Check(frame.size() >= 4 && LoadBe32(frame.data()) <= 1);
                }
            }
            // Only what the shim still queues is out of the pool.
            Check(Morvane::Testing::Outstanding() == outstanding + shim.Queued());
        }
    }
    Check(Morvane::Testing::Outstanding() == outstanding);
    return 0;
}
