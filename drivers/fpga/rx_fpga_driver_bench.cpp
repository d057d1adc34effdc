// The receive driver's cost per frame on the simulated module: ring mode
// (the FPGA's part reduced to marking the descriptors ready again), beside a
// plain copy of the same frame behind its length word, and beside read mode.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "foundation/core/byte_order.h"
#include "foundation/options/group.h"
#include "platform/sim/sim_fpga_rx.h"

namespace Morvane {
namespace {

constexpr int kBatch = 10;

// A stack side that drops what it receives, so the frame's way up costs
// nothing beyond the driver.
class DroppingShim : public FpgaTesting::TestShim {
  public:
    bool ReceiveFrame(uint8_t* data, uint32_t) override {
        FreeRxBuffer(data);
        return true;
    }
};

struct Receiver {
    explicit Receiver(bool ring) : driver(&bench.nodes) {
        node = static_cast<Sim::FpgaRxNode*>(
            bench.module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>(2048, kBatch)));
        driver.SetEventLoop(&bench.loop);
        driver.SetInterface(&shim);
        Group group("RX1");
        group.SetValue("device_name", "rx1");
        group.SetValue("use_mmap", ring ? "1" : "0");
        group.SetValue("read_limit", std::to_string(kBatch).c_str());
        ok = driver.Reload(&group);
    }

    FpgaTesting::Bench bench;
    DroppingShim shim;
    RxFPGADriver driver;
    Sim::FpgaRxNode* node = nullptr;
    bool ok = false;
};

void BM_RingReceive(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    Receiver rx(true);
    if (!rx.ok) {
        state.SkipWithError("no ring");
        return;
    }
    const auto frame = FpgaTesting::Frame(length);
    for (int i = 0; i < kBatch; ++i) rx.node->InjectFrame(frame.data(), frame.size());
    for (auto _ : state) {
        rx.driver.OnReadable();
        for (uint32_t i = 0; i < kBatch; ++i) {
            uint8_t* d = rx.node->Descriptor(i);
            StoreBe32(d + 4, static_cast<uint32_t>(length));
            StoreBe32(d, (LoadBe32(d) & ~9u) | 5u);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RingReceive)->Arg(64)->Arg(1500);

void BM_MemcpyFrame(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    const auto frame = FpgaTesting::Frame(length);
    std::vector<uint8_t> out(length + 4);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            StoreBe32(out.data(), static_cast<uint32_t>(length));
            std::memcpy(out.data() + 4, frame.data(), length);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MemcpyFrame)->Arg(64)->Arg(1500);

// The frames are queued in the node before each batch; small ones share a read.
void BM_ReadModeReceive(benchmark::State& state) {
    const size_t length = static_cast<size_t>(state.range(0));
    Receiver rx(false);
    if (!rx.ok) {
        state.SkipWithError("no node");
        return;
    }
    const auto frame = FpgaTesting::Frame(length);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) rx.node->InjectFrame(frame.data(), frame.size());
        rx.driver.OnReadable();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ReadModeReceive)->Arg(64)->Arg(1500);

}  // namespace
}  // namespace Morvane
