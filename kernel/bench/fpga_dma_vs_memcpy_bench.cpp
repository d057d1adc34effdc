// A 1500-byte frame through the fpga module's descriptor rings, beside a
// memcpy of the frame: what the driver's side of a ring costs over copying
// the frame once. Transmit: write() of one record (the write flushes it into
// the tail descriptor with its trailer and maps the buffer), the FPGA's
// write-back and done bit set by hand, then the clean that unmaps it. Receive:
// the FPGA's length and done bit set by hand on a frame already in the
// buffer, then the copy-mode read of it with its length word, which re-arms
// the descriptor. The module runs on the kernel-API layer's user-space
// backend, whose streaming map is a look-up table of its own.
#include <benchmark/benchmark.h>

extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
}

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/testing/bench_compare.h"
#include "platform/kernel/kapi_user.h"

namespace {

namespace Kapi = Morvane::Kapi;

constexpr uint32_t kFrame = 1500;

void Start() {
    Kapi::Reset();
    Kapi::ListCountedCalls(false);
    loopback = 0;
    // The trailer's sync word comes from a mapped BAR: the indirect access
    // would log every read.
    static uint8_t bar[256];
    base_pci_pointer = {};
    base_pci_pointer.virt = bar;
}

void OursWriteFlushClean(benchmark::State& state) {
    Start();
    fpga_dma_init(1536, 1536);
    fpga_dma_ring* ring = fpga_dma_ring_create_tx(nullptr, 128);
    if (!ring || fpga_dma_ring_create_buf(ring, 128)) {
        state.SkipWithError("no ring");
        return;
    }
    // Length, the 6-byte header the driver drops, the frame.
    std::vector<char> record(4 + 6 + kFrame, 0x5a);
    kapi_put_be32(reinterpret_cast<u8*>(record.data()), 6 + kFrame);
    for (auto _ : state) {
        const uint32_t at = ring->tail;
        if (fpga_dma_ring_write(ring, record.data(), uint32_t(record.size())) !=
            int(record.size())) {
            state.SkipWithError("write refused");
            break;
        }
        fpga_dma_bd* bd = &ring->bds[at];
        fpga_bd_put(bd, FPGA_BDW_ADDR_B, fpga_bd_get(bd, FPGA_BDW_ADDR_A));
        fpga_bd_put(bd, FPGA_BDW_STATUS, fpga_bd_get(bd, FPGA_BDW_STATUS) | FPGA_BD_DONE);
        if (fpga_dma_ring_clean(ring) < 0) {
            state.SkipWithError("clean refused");
            break;
        }
    }
    fpga_dma_ring_destroy_tx(ring);
    fpga_dma_exit();
}

void OursCopyModeRead(benchmark::State& state) {
    Start();
    fpga_dma_init(1536, 1536);
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 64);
    if (!ring) {
        state.SkipWithError("no ring");
        return;
    }
    for (uint32_t i = 0; i < ring->size; ++i) memset(ring->buffers[i].rx, 0x5a, kFrame);
    std::vector<char> out(4 + kFrame);
    for (auto _ : state) {
        fpga_dma_bd* bd = &ring->bds[ring->head];
        fpga_bd_put(bd, FPGA_BDW_ADDR_A, fpga_bd_get(bd, FPGA_BDW_ADDR_B));
        fpga_bd_put(bd, FPGA_BDW_LENGTH, kFrame);
        fpga_bd_put(bd, FPGA_BDW_STATUS, fpga_bd_get(bd, FPGA_BDW_STATUS) | FPGA_BD_DONE);
        if (fpga_dma_ring_read(ring, out.data(), uint32_t(out.size())) != int(out.size())) {
            state.SkipWithError("read refused");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    fpga_dma_ring_destroy_rx(ring);
    fpga_dma_exit();
}

void MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> from(kFrame, 0x5a);
    std::vector<uint8_t> to(kFrame);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

void Register() {
    for (auto* b : {benchmark::RegisterBenchmark("ours/WriteFlushClean1500", OursWriteFlushClean),
                    benchmark::RegisterBenchmark("memcpy/WriteFlushClean1500", MemcpyFrame),
                    benchmark::RegisterBenchmark("ours/CopyModeRead1500", OursCopyModeRead),
                    benchmark::RegisterBenchmark("memcpy/CopyModeRead1500", MemcpyFrame)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
