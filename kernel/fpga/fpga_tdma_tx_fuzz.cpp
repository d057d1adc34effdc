// Bursts of random control records, vectors and frames through the TDMA
// transmitter's writev, mixed with random ring-update records, vector
// lengths, status requests, polls, the FPGA taking descriptors and reopens.
// The first input byte picks the descriptors per sub-ring and the sub-ring
// limit; then each operation is a byte that picks it and the bytes it reads.
//
// Checks: every vector and frame is read only within its bytes (each is an
// allocation of exactly its length, watched by the sanitizer); a writev gives
// -EINVAL, -EFAULT or at most the frames it named and was given; a ring
// update gives 0, -EINVAL, -ENOMEM or -EFAULT; no sub-ring holds more in
// flight than its descriptors; the last_bd_num field is the highest active
// sub-ring, which its five bits can name; the module, at each of its unloads,
// leaves nothing. Each input starts from the module as loaded with the
// parameters it picks.
extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/fpga/testing/fpga_fuzz_module.h"
#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

void Fail(const char* what, long value) {
    fprintf(stderr, "fpga_tdma_tx_fuzz: %s (%ld)\n", what, value);
    abort();
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

uint32_t SubRingNumber(uint8_t b) {
    if (b == 0xff) return 0xffffffffu;
    if (b >= 0xf0) return 0x100u + b;
    return b % 36;
}

long Writev(Kapi::File* file, Input& in) {
    const unsigned count = in.Byte() % 40;
    const uint8_t shape = in.Byte();
    std::vector<std::unique_ptr<std::vector<uint8_t>>> pieces;
    std::vector<kapi_iovec> vector;
    uint32_t frames_named = 0;
    for (unsigned i = 0; i < count; ++i) {
        size_t length;
        if (i == 0) {
            length = shape & 0x80 ? in.Byte() % 32 : 20;
        } else {
            const uint8_t b = in.Byte();
            length = b & 0x80 ? 1500 + (b & 0x7f) : b % 64;
        }
        auto piece = std::make_unique<std::vector<uint8_t>>(length, uint8_t(0xa5 ^ i));
        if (i == 0 && length >= 16) {
            const uint8_t b = in.Byte();
            frames_named = b == 0xff ? 0xffffffffu : b % 40;
            (*piece)[12] = uint8_t(frames_named >> 24);
            (*piece)[13] = uint8_t(frames_named >> 16);
            (*piece)[14] = uint8_t(frames_named >> 8);
            (*piece)[15] = uint8_t(frames_named);
        } else if (i > 0 && length >= 4) {
            const uint32_t r = SubRingNumber(in.Byte());
            (*piece)[0] = uint8_t(r >> 24);
            (*piece)[1] = uint8_t(r >> 16);
            (*piece)[2] = uint8_t(r >> 8);
            (*piece)[3] = uint8_t(r);
        }
        const bool unreadable = (shape & 0x40) && i == (shape & 7u);
        vector.push_back({unreadable || length == 0 ? nullptr : piece->data(), length});
        pieces.push_back(std::move(piece));
    }
    const long result = file->Writev(vector);
    if (result < 0) {
        if (result != -EINVAL && result != -EFAULT) Fail("writev result", result);
    } else if (count == 0 || uint64_t(result) > frames_named || uint64_t(result) > count - 1) {
        Fail("writev took more than it was given", result);
    }
    return result;
}

int RingUpdate(Kapi::File* file, Input& in) {
    uint8_t record[68];
    const uint8_t shape = in.Byte();
    for (uint8_t& b : record) b = in.More() ? in.Byte() : 0;
    // Mostly short lists of small numbers, sometimes anything.
    if (!(shape & 0x80)) {
        record[0] = 0;
        record[1] %= 4;
        record[34] = 0;
        record[35] %= 4;
        for (int i = 0; i < 32; ++i) {
            record[2 + i] %= 34;
            record[36 + i] %= 34;
        }
    }
    const int result = file->Ioctl(FPGA_IOCTL_TX_RING_UPDATE, shape & 0x40 ? nullptr : record);
    if (result != 0 && result != -EINVAL && result != -ENOMEM && result != -EFAULT)
        Fail("ring update result", result);
    return result;
}

// The FPGA sends descriptor index of the transmit ring when it is loaded.
void Take(Kapi::PciFpga& fpga, uint32_t index) {
    const uint8_t* bd = fpga.Descriptor(Kapi::PciFpga::kTxBase, index);
    if (!bd) Fail("a descriptor out of reach", long(index));
    if ((bd[3] & 0x5) == 0x1) fpga.TakeTx(Kapi::PciFpga::kTxBase, index);
}

// The active sub-rings, from the counters file: the rows without N.A., up to
// the highest active one. Each active sub-ring wraps at its own last
// descriptor and nowhere else.
void CheckRings(Kapi::PciFpga& fpga, uint32_t bufs) {
    std::string text;
    Kapi::ProcRead("fpga/pci/tx/bd_ring_count", &text);
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(text.substr(at, end - at));
    if (rows.size() < 3) Fail("no sub-ring rows", long(rows.size()));
    const uint32_t last = uint32_t(rows.size() - 3);
    // The field has five bits, so no sub-ring above 31 may be active.
    if (last > FPGA_TDMA_LAST_SUB_RING) Fail("a sub-ring the field cannot name", long(last));
    if (((fpga.Reg(0x20) >> 8) & 0x1f) != last) Fail("last_bd_num field", long(last));
    if (rows.back().find("N.A.") != std::string::npos)
        Fail("last_bd_num names an inactive sub-ring", long(last));
    for (uint32_t n = 0; n <= last; ++n) {
        if (rows[2 + n].find("N.A.") != std::string::npos) continue;
        for (uint32_t i = 0; i < bufs; ++i) {
            const uint8_t* bd = fpga.Descriptor(Kapi::PciFpga::kTxBase, n * bufs + i);
            if (!bd) Fail("a descriptor out of reach", long(n));
            if (((bd[3] & 0x2) != 0) != (i == bufs - 1)) Fail("wrap bit of a sub-ring", long(n));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Morvane::Testing::SkipLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const uint8_t shape = in.Byte();
    const uint32_t bufs = 1 + shape % 4;
    const uint32_t rings = 1 + (shape >> 2) % 34;
    const Morvane::Testing::FpgaFuzzModule::Params params = {
        {"modem_type", 1}, {"num_tx_bufs", int(bufs)}, {"num_tx_rings", int(rings)}};
    // The first open after a load makes sub-ring 0, which stays; the state
    // kept is the load's after one open, so that an input whose rings end as
    // they began needs no reload. Each input opens first anyway.
    static auto& modules = *new Morvane::Testing::FpgaFuzzModules(true, [] {
        std::unique_ptr<Kapi::File> first;
        if (Kapi::File::Open(unsigned(Kapi::ChrdevMajor("fpga")), FPGA_MINOR_TDMA_TX, true,
                             &first) != 0)
            Fail("first open", 0);
    });
    Morvane::Testing::FpgaFuzzModule& module = modules.StartAgain(params);
    Kapi::PciFpga& fpga = *module.Fpga();
    const unsigned major = unsigned(Kapi::ChrdevMajor("fpga"));
    std::unique_ptr<Kapi::File> file;
    if (Kapi::File::Open(major, FPGA_MINOR_TDMA_TX, true, &file) != 0) Fail("open", 0);
    // What the steps below set outside the module's memory, as the load
    // leaves it; the open starts the sub-frame wake-ups again.
    loopback = 0;
    Kapi::ProcWrite("fpga/pci/debug-tx-buf", "0");
    uint8_t vectors[4] = {0, 0, 0, uint8_t(g_num_tx_iovec - 1)};
    if (file->Ioctl(FPGA_IOCTL_TX_IOV_LENGTH, vectors) != 0) Fail("vector length", 0);
    Kapi::ClearLog();
    module.CheckStart();

    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 10) {
            case 0:
            case 1:
            case 2:
                Writev(file.get(), in);
                break;
            case 3:
                RingUpdate(file.get(), in);
                break;
            case 4:
                Take(fpga, in.Byte() % fpga_tx_ring->size);
                break;
            case 5: {
                uint8_t record[72];
                if (file->Ioctl(FPGA_IOCTL_TX_TDMA_INFO, record) != 0) Fail("status record", 0);
                break;
            }
            case 6: {
                uint8_t word[4] = {0, 0, 0, uint8_t(in.Byte() % 40)};
                if (file->Ioctl(FPGA_IOCTL_TX_IOV_LENGTH, word) != 0) Fail("vector length", 0);
                break;
            }
            case 7:
                file->Poll();
                if (fpga_isr_tx_1ms) fpga_isr_tx_1ms(op);
                break;
            case 8:
                loopback = op & 0x80 ? 1 : 0;
                Kapi::ProcWrite("fpga/pci/debug-tx-buf", op & 0x40 ? "1" : "0");
                Kapi::ClearLog();
                break;
            case 9:
                file.reset();
                if (Kapi::File::Open(major, FPGA_MINOR_TDMA_TX, true, &file) != 0)
                    Fail("reopen", 0);
                break;
        }
        uint8_t word[4];
        if (file->Ioctl(FPGA_IOCTL_TX_QUEUED_FRAMES, word) != 0 || kapi_get_be32(word) > bufs)
            Fail("sub-ring 0 in flight", long(kapi_get_be32(word)));
    }
    CheckRings(fpga, bufs);

    file.reset();
    return 0;
}
