// Records of any length and content written to a transmit ring and flushed,
// with the FPGA taking and the driver cleaning descriptors in between. The
// input is a series of operations, each a byte that picks one and, for a
// write, two length bytes and that many bytes of the write's text.
//
// Checks: the aggregation buffer is read only within its bytes (it is an
// allocation of exactly that size, watched by the sanitizer); every result
// is a count or one of the ring's errors; at the end, once the FPGA has
// taken everything and the driver cleaned it, the aggregation buffer drains
// to empty and a well-formed record goes out: the ring is never stuck.
extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

void Fail(const char* what, long value) {
    fprintf(stderr, "fpga_dma_write_fuzz: %s (%ld)\n", what, value);
    abort();
}

bool IsRingError(long result) {
    return result == -EINVAL || result == -ENOSPC || result == -EFAULT || result == -EBUSY;
}

// The FPGA sends the descriptor at the ring's head if loaded; the driver cleans it.
void SendAndClean(Kapi::PciFpga& fpga, fpga_dma_ring* ring) {
    const uint32_t status = fpga_bd_get(&ring->bds[ring->head], FPGA_BDW_STATUS);
    if ((status & (FPGA_BD_LOADED | FPGA_BD_DONE)) != FPGA_BD_LOADED) return;
    if (fpga.TakeTx(Kapi::PciFpga::kTxBase, ring->head).empty())
        Fail("a descriptor out of reach", 0);
    const int cleaned = fpga_dma_ring_clean(ring);
    if (cleaned < 0) Fail("a sent descriptor was not cleaned", cleaned);
}

void CheckCounts(const fpga_dma_ring* ring) {
    if (fpga_dma_ring_count(ring) > ring->size) Fail("more in flight than descriptors", 0);
    if (ring->aggr_pos > ring->aggr_fill || ring->aggr_fill > fpga_dma_tx_mtu)
        Fail("aggregation position out of its buffer", long(ring->aggr_fill));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kapi::Reset();
    Kapi::PciFpga fpga(0x78, Kapi::PciFpga::Function(), false);  // registers and engine alone
    base_pci_pointer = {};
    base_pci_pointer.bus = 0x48000000;
    fpga.SetReg(0x08, 0x11223344);  // the trailer's sync word
    loopback = 0;
    if (fpga_dma_init(1536, 1536)) Fail("caches", 0);
    const uint32_t count = size ? 2 + data[0] % 7 : 2;
    fpga_dma_ring* ring = fpga_dma_ring_create_tx(nullptr, count);
    if (!ring || fpga_dma_ring_create_buf(ring, count)) Fail("ring", 0);
    fpga.SetReg(Kapi::PciFpga::kTxBase, ring->bds_bus);

    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 6) {
            case 0:
            case 1:
            case 2: {
                if (at + 2 > size) break;
                size_t length = size_t(data[at]) << 8 | data[at + 1];
                at += 2;
                if (length > size - at) length = size - at;
                // Exactly the written bytes, so that a read past them shows.
                std::vector<char> text(data + at, data + at + length);
                at += length;
                const long result = fpga_dma_ring_write(ring, text.data(), uint32_t(length));
                if (result < 0 ? !IsRingError(result) : result != 0 && result != long(length))
                    Fail("write result", result);
                break;
            }
            case 3: {
                const long result = fpga_dma_ring_flush(ring);
                if (result < 0 && !IsRingError(result)) Fail("flush result", result);
                break;
            }
            case 4:
                SendAndClean(fpga, ring);
                break;
            case 5:
                loopback = op & 0x80 ? 1 : 0;
                break;
        }
        CheckCounts(ring);
    }

    // Everything out, then what is left in the aggregation buffer drains.
    loopback = 0;
    for (int guard = 0; guard < 4096; ++guard) {
        for (uint32_t i = 0; i < ring->size; ++i) SendAndClean(fpga, ring);
        const int result = fpga_dma_ring_flush(ring);
        if (result == 0 && ring->aggr_fill == 0) break;
        if (result < 0 && !IsRingError(result)) Fail("flush result", result);
    }
    for (uint32_t i = 0; i < ring->size; ++i) SendAndClean(fpga, ring);
    if (ring->aggr_fill != 0) Fail("the aggregation buffer never drained", long(ring->aggr_fill));
    if (fpga_dma_ring_count(ring) != 0 || fpga_dma_ring_queue_depth(ring) != 0)
        Fail("descriptors left in flight", long(fpga_dma_ring_count(ring)));

    // A well-formed record still goes out.
    std::vector<char> record(4 + 6 + 100, 0x5a);
    record[0] = record[1] = record[2] = 0;
    record[3] = 106;
    const uint32_t tail = ring->tail;
    if (fpga_dma_ring_write(ring, record.data(), uint32_t(record.size())) != long(record.size()))
        Fail("a good record was refused", 0);
    if (fpga_bd_get(&ring->bds[tail], FPGA_BDW_LENGTH) != 100) Fail("the good record's length", 0);
    SendAndClean(fpga, ring);

    fpga_dma_ring_destroy_tx(ring);
    fpga_dma_exit();
    if (!Kapi::Leftovers().empty()) Fail("left behind", 0);
    return 0;
}
