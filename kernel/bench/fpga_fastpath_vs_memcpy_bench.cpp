// A 1500-byte multicast frame through the fpga module's fast path, beside a
// memcpy of the frame: what forwarding costs over copying the frame once.
// Forward: the forwarder alone on a frame in place (TTL, checksum, the
// multicast header, the two-piece send). Drain: the FPGA's length and done
// bit set by hand on a frame already in the fast-path ring's buffer, then
// the ring's drain, which forwards it and re-arms the descriptor. The module
// runs on the kernel-API layer's user-space backend, whose packet socket
// counts each send and keeps none of its bytes, and whose streaming map is a
// look-up table of its own.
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

constexpr uint32_t kFrame = 1500;
constexpr uint8_t kTtl = 64;

// The FPGA's 8-byte prefix, then an IPv4 header to 239.1.2.3 and its payload.
void FillFrame(uint8_t* frame) {
    std::memset(frame, 0x5a, kFrame);
    const uint8_t head[28] = {0, 0, 0,    0,  0, 0, 0x00, 0x0a, 0x45, 0, 0x05, 0xd4, 0, 0,
                              0, 0, kTtl, 17, 0, 0, 10,   0,    0,    1, 239,  1,    2, 3};
    std::memcpy(frame, head, sizeof head);
}

// The module loaded over the simulated FPGA, the fast path open and bound
// to an untagged interface of VLAN 10.
struct Loaded {
    std::unique_ptr<Kapi::PciFpga> fpga;
    std::unique_ptr<Kapi::File> file;
    bool ok = false;

    Loaded() {
        Kapi::Reset();
        Kapi::ListCountedCalls(false);
        Kapi::RecordSocketSends(false);
        fpga = std::make_unique<Kapi::PciFpga>();
        if (Kapi::Load(kapi_module_fpga, {{"num_fp_rx_bufs", 64}}) != 0) return;
        const unsigned major = unsigned(Kapi::ChrdevMajor("fpga"));
        if (Kapi::File::Open(major, FPGA_MINOR_FP_RX, true, &file) != 0) return;
        uint8_t record[FASTPATH_IFINDEX_SIZE] = {0, 0, 0,  3, 0, 0, 0, 0, 0,
                                                 0, 0, 10, 2, 0, 0, 0, 0, 1};
        ok = file->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, record) == 0;
    }
    ~Loaded() {
        file.reset();
        Kapi::Unload(kapi_module_fpga);
        fpga.reset();
    }
};

void OursForward(benchmark::State& state) {
    Loaded module;
    if (!module.ok) {
        state.SkipWithError("no fast path");
        return;
    }
    std::vector<uint8_t> frame(kFrame);
    FillFrame(frame.data());
    for (auto _ : state) {
        // The forwarder takes the TTL down in place: the next frame is a new one.
        frame[16] = kTtl;
        frame[18] = frame[19] = 0;
        if (fpga_fp_socket_send(frame.data(), kFrame) != int(14 + kFrame - 8)) {
            state.SkipWithError("not sent");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
}

void OursDrain(benchmark::State& state) {
    Loaded module;
    if (!module.ok || !fpga_fp_rx_ring) {
        state.SkipWithError("no fast path");
        return;
    }
    fpga_dma_ring* ring = fpga_fp_rx_ring;
    for (uint32_t i = 0; i < ring->size; ++i) FillFrame(static_cast<uint8_t*>(ring->buffers[i].rx));
    for (auto _ : state) {
        fpga_dma_bd* bd = &ring->bds[ring->head];
        auto* frame = static_cast<uint8_t*>(ring->buffers[ring->head].rx);
        frame[16] = kTtl;
        frame[18] = frame[19] = 0;
        fpga_bd_put(bd, FPGA_BDW_ADDR_A, fpga_bd_get(bd, FPGA_BDW_ADDR_B));
        fpga_bd_put(bd, FPGA_BDW_LENGTH, kFrame);
        fpga_bd_put(bd, FPGA_BDW_STATUS, fpga_bd_get(bd, FPGA_BDW_STATUS) | FPGA_BD_DONE);
        if (fpga_fp_dma_ring_read(ring, 1540) != int(kFrame)) {
            state.SkipWithError("not drained");
            break;
        }
    }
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
    for (auto* b : {benchmark::RegisterBenchmark("ours/Forward1500", OursForward),
                    benchmark::RegisterBenchmark("memcpy/Forward1500", MemcpyFrame),
                    benchmark::RegisterBenchmark("ours/Drain1500", OursDrain),
                    benchmark::RegisterBenchmark("memcpy/Drain1500", MemcpyFrame)})
        b->MinTime(0.1)->Repetitions(6);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    return Morvane::Testing::RunComparison(argc, argv);
}
