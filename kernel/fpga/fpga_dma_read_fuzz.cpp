// Receive descriptors the FPGA model fills with arbitrary status and length
// words, read by the plain reader, the out-of-band-first reader and the
// fast-path drain into buffers of arbitrary length. The input is a series
// of steps, each a byte that picks one and its arguments: a fill (the
// descriptor, status bits, a 32-bit length, the frame's first bytes) or a
// read (the buffer's length).
//
// Checks: no reader touches memory outside the frame buffers, the user's
// buffer (exactly its length, watched by the sanitizer) or the frame the
// drain hands on; a read returns at most the buffer's length or an error;
// the drain hands on no frame longer than a receive buffer; destroying the
// ring leaves nothing behind.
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
    fprintf(stderr, "fpga_dma_read_fuzz: %s (%ld)\n", what, value);
    abort();
}

uint32_t sent_sum;
int Send(void* frame, u32 length) {
    if (length > fpga_dma_rx_mtu) Fail("a frame longer than its buffer handed on", long(length));
    // Every byte handed on is read, so that one out of bounds shows.
    const uint8_t* bytes = static_cast<const uint8_t*>(frame);
    for (u32 i = 0; i < length; ++i) sent_sum += bytes[i];
    return 0;
}

uint32_t Be32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kapi::Reset();
    Kapi::PciFpga fpga(0x78, Kapi::PciFpga::Function(), false);  // registers and engine alone
    loopback = 0;
    fpga_fp_send = Send;
    fpga_scpc_rx_head = 0;
    fpga_scpc_rx_oob_index = 0;
    if (fpga_dma_init(1536, 1536)) Fail("caches", 0);
    const uint32_t count = size ? 1 + data[0] % 8 : 1;
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, count);
    if (!ring) Fail("ring", 0);
    fpga.SetReg(Kapi::PciFpga::kRx1Base, ring->bds_bus);

    size_t at = 1;
    while (at < size) {
        const uint8_t op = data[at++];
        switch (op % 5) {
            case 0:
            case 1: {
                // index, status bits, length word, frame bytes count, bytes
                if (at + 7 > size) {
                    at = size;
                    break;
                }
                const uint32_t index = data[at] % ring->size;
                const uint32_t status = uint32_t(data[at + 1]) << 24 | data[at + 2];
                uint32_t length = Be32(data + at + 3);
                at += 7;
                size_t n = at < size ? data[at++] : 0;
                if (n > size - at) n = size - at;
                std::vector<uint8_t> frame(data + at, data + at + n);
                at += n;
                // Mostly plausible lengths, now and then any word at all.
                if (!(op & 0x80)) length %= 1600;
                if (!fpga.FillRx(Kapi::PciFpga::kRx1Base, index, frame, true, length,
                                 status | FPGA_BD_DONE))
                    break;  // a descriptor whose buffer the driver has taken
                break;
            }
            case 2:
            case 3: {
                if (at + 2 > size) {
                    at = size;
                    break;
                }
                const uint32_t length = uint32_t(data[at]) << 8 | data[at + 1];
                at += 2;
                std::vector<char> buffer(length ? length : 1);
                const int result =
                    op % 5 == 2
                        ? fpga_dma_ring_read(ring, length ? buffer.data() : nullptr, length)
                        : fpga_scpc_dma_ring_read(ring, length ? buffer.data() : nullptr, length,
                                                  &fpga_scpc_rx_head, &fpga_scpc_rx_oob_index);
                if (result > int(length)) Fail("a read longer than its buffer", result);
                if (fpga_scpc_rx_head >= ring->size || fpga_scpc_rx_oob_index >= ring->size)
                    Fail("an index past the ring", long(fpga_scpc_rx_oob_index));
                break;
            }
            case 4: {
                const int result = fpga_fp_dma_ring_read(ring, op >> 3);
                (void)result;
                break;
            }
        }
        if (ring->head >= ring->size) Fail("the head past the ring", long(ring->head));
    }

    fpga_dma_ring_destroy_rx(ring);
    fpga_dma_exit();
    if (!Kapi::Leftovers().empty()) Fail("left behind", 0);
    return 0;
}
