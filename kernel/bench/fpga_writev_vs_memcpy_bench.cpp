// One TDMA burst of 31 frames through the fpga module's TDMA transmitter,
// beside a memcpy of the same frame bytes: what a burst's gathered write
// costs over copying its frames once. Ours: the writev of the control record
// and the 31 frames into sub-ring 0 (each frame's sub-ring number read, its
// payload copied into a descriptor's buffer behind the trailer, the buffer
// mapped), then the FPGA's write-back and done bits set by hand and the
// status request that cleans the sub-ring. The module runs loaded on the
// kernel-API layer's user-space backend over its simulated PCI FPGA.
#include <benchmark/benchmark.h>

extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/testing/bench_compare.h"
#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace {

namespace Kapi = Morvane::Kapi;

constexpr uint32_t kFrames = 31;
constexpr uint32_t kPayload = 1500;
constexpr uint32_t kFrame = 4 + 6 + kPayload;  // sub-ring number, header, payload

void OursBurstWritev(benchmark::State& state) {
    Kapi::Reset();
    Kapi::ListCountedCalls(false);
    auto fpga = std::make_unique<Kapi::PciFpga>();
    if (Kapi::Load(kapi_module_fpga, {{"modem_type", 1}, {"num_tx_bufs", 64}}) != 0) {
        state.SkipWithError("no module");
        return;
    }
    std::unique_ptr<Kapi::File> file;
    if (Kapi::File::Open(unsigned(Kapi::ChrdevMajor("fpga")), FPGA_MINOR_TDMA_TX, true, &file)) {
        state.SkipWithError("no device");
        Kapi::Unload(kapi_module_fpga);
        return;
    }
    // The trailer's sync word from a mapped BAR: the indirect access would
    // log every read.
    static uint8_t bar[256];
    const kapi_iomem attached = base_pci_pointer;
    base_pci_pointer = {};
    base_pci_pointer.virt = bar;

    std::vector<uint8_t> control(20, 0);
    kapi_put_be32(control.data() + 12, kFrames);
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(kFrame, 0x5a));
    for (auto& f : frames) kapi_put_be32(f.data(), 0);
    std::vector<kapi_iovec> vector = {{control.data(), control.size()}};
    for (const auto& f : frames) vector.push_back({f.data(), f.size()});
    uint8_t status[72];
    uint32_t at = 0;
    for (auto _ : state) {
        if (file->Writev(vector) != long(kFrames)) {
            state.SkipWithError("burst refused");
            break;
        }
        for (uint32_t i = 0; i < kFrames; ++i, at = (at + 1) % 64) {
            uint8_t* bd = fpga->Descriptor(Kapi::PciFpga::kTxBase, at);
            std::memcpy(bd + 12, bd + 8, 4);
            bd[3] |= FPGA_BD_DONE;
        }
        if (file->Ioctl(FPGA_IOCTL_TX_TDMA_INFO, status) != 0) {
            state.SkipWithError("no status");
            break;
        }
    }
    base_pci_pointer = attached;
    file.reset();
    Kapi::Unload(kapi_module_fpga);
}

void MemcpyBurst(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> from(kFrames, std::vector<uint8_t>(kFrame, 0x5a));
    std::vector<std::vector<uint8_t>> to(kFrames, std::vector<uint8_t>(kPayload));
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFrames; ++i) {
            std::memcpy(to[i].data(), from[i].data() + 10, kPayload);
            benchmark::DoNotOptimize(to[i].data());
        }
        benchmark::ClobberMemory();
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/Burst31Writev", OursBurstWritev),
                    benchmark::RegisterBenchmark("memcpy/Burst31Writev", MemcpyBurst)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
