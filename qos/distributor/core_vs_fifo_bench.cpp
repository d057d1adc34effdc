// One packet through the distributor core (PushDown, then the PullDown that
// releases it) beside a plain FIFO of the same packets (MssgQueue PushBack,
// First, Remove): what queueing by service level under the bandwidth tree
// costs over one queue. Both sides allocate, fill and release the same
// packets, so the difference is the queueing. Ours runs with 1, 8 and 32
// service levels (the packets spread over them in turn), chopping at
// payload 436 or passing packets whole; the growth with the number of
// levels shows in the ratio lines. Beside them, GetDemand over 32 levels
// with traffic queued in each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/bench_compare.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/core.h"
#include "qos/testing/distributor_support.h"

namespace {

using Morvane::QoS::Distributor::Core;
namespace D = Morvane::QoS::Distributor;

constexpr uint32_t kBatch = 64;  // packets pushed before the pulls that drain them
const uint32_t kSizes[] = {64, 576, 1500, 40, 1200, 256, 90, 1500};

std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> bytes(1500);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
    return bytes;
}

MssgBuf* NewPacket(const std::vector<uint8_t>& pattern, uint32_t i, uint32_t levels) {
    MssgBuf* packet = MssgBuf::Allocate("bench", MssgBuf::kNormalHeadroom);
    const uint32_t size = kSizes[i % (sizeof kSizes / sizeof kSizes[0])];
    if (packet == nullptr || !packet->Append(size, pattern.data())) std::abort();
    packet->m_service_level = i % levels;
    return packet;
}

std::string OptionText(uint32_t levels, bool chop) {
    std::string text = chop ? "[UPSTREAM_VR]\nvirtual_remote_id = 0\n" : "[QoS]\n";
    // Room for a whole batch in any one level.
    for (uint32_t id = 0; id < levels; ++id) {
        text += "[SERVICE_LEVEL_" + std::to_string(id) +
                "]\nservice_level_id = " + std::to_string(id) + "\nmax_depth_bytes = -1\n";
    }
    return text;
}

struct Bench {
    Bench(uint32_t levels, bool chop)
        : m_driven(chop ? D::REMOTE_DISTRIBUTOR : D::GENERIC_DISTRIBUTOR, 0) {
        if (!m_driven.Reload(OptionText(levels, chop))) std::abort();
        if (chop) m_driven.m_core.SetPayloadSize(436);
        m_request[1] = 1;
    }
    // Pulls until nothing comes; the frames released. Bytes out.
    uint64_t Drain() {
        uint64_t bytes = 0;
        while (MssgBuf* frame = m_driven.m_core.PullDown(m_request)) {
            bytes += frame->m_length;
            MssgBuf::Release(frame, "bench");
        }
        return bytes;
    }
    Morvane::Testing::DrivenCore m_driven;
    uint8_t m_request[10] = {};
};

void OursCore(benchmark::State& state) {
    const auto levels = static_cast<uint32_t>(state.range(0));
    const bool chop = state.range(1) != 0;
    const std::vector<uint8_t> pattern = Pattern();
    Bench bench(levels, chop);
    uint64_t out = 0;
    uint32_t n = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBatch; ++i) {
            if (!bench.m_driven.m_core.PushDown(NewPacket(pattern, n++, levels))) std::abort();
        }
        out += bench.Drain();
        // The partial frames left wait for their time-out, as on the link.
        bench.m_driven.Advance(31);
    }
    out += bench.Drain();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
    state.counters["out_bytes/pkt"] = double(out) / double(state.iterations() * kBatch);
}

void FifoQueue(benchmark::State& state) {
    const auto levels = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> pattern = Pattern();
    MssgQueue queue(Morvane::string("fifo"));
    uint32_t n = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBatch; ++i) queue.PushBack(NewPacket(pattern, n++, levels));
        while (MssgBuf* packet = queue.First()) {
            queue.Remove(packet);
            MssgBuf::Release(packet, "bench");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
}

void OursGetDemand(benchmark::State& state) {
    const auto levels = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> pattern = Pattern();
    Bench bench(levels, true);
    for (uint32_t i = 0; i < 4 * levels; ++i)
        bench.m_driven.m_core.PushDown(NewPacket(pattern, i, levels));
    bench.m_driven.Tick(100);
    bench.m_driven.Tick(100);
    for (auto _ : state) {
        bool feather = false;
        bool trigger = false;
        uint32_t rt = 0;
        benchmark::DoNotOptimize(bench.m_driven.m_core.GetDemand(0, &feather, &rt, &trigger));
    }
    bench.Drain();
    bench.m_driven.Advance(31);
    bench.Drain();
}

void Register() {
    for (int64_t chop : {1, 0}) {
        for (int64_t levels : {1, 8, 32}) {
            const std::string what =
                "Levels" + std::to_string(levels) + (chop ? "Chop436" : "Whole");
            for (auto* b : {benchmark::RegisterBenchmark(("ours/" + what).c_str(), OursCore),
                            benchmark::RegisterBenchmark(("fifo/" + what).c_str(), FifoQueue)})
                b->Args({levels, chop})->MinTime(0.1)->Repetitions(3);
        }
    }
    benchmark::RegisterBenchmark("ours_only/GetDemand32", OursGetDemand)
        ->Arg(32)
        ->MinTime(0.1)
        ->Repetitions(3);
}

}  // namespace

int main(int argc, char** argv) {
    Morvane::Testing::SilenceTraces();
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
