// Random ring-map records and mmap offsets and lengths on the mapped receive
// devices, with mappings shared, touched and dropped, the FPGA filling
// descriptors, detaches and reloads under live mappings, and reopens. The
// first input byte picks the device and ring size; then each operation is a
// byte that picks it and the bytes it reads.
//
// Checks: a mapping is made only inside the area the last ring-map request
// named, its length rounded up to whole pages; every byte a mapping reaches (remapped or through
// the fault handler) lies in that area and is still the ring's memory, even
// after the ring was destroyed under it (the sanitizer watches a freed
// page); results are 0 or the mapping's errors; after each input every
// mapping is closed, and the module, at each of its unloads, leaves nothing.
// Each input starts from the module as loaded with the parameters it picks.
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
    fprintf(stderr, "fpga_rx_mmap_fuzz: %s (%ld)\n", what, value);
    abort();
}

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t Word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = w << 8 | Byte();
        return w;
    }
};

struct Device {
    unsigned minor;
    fpga_dma_ring** ring;
    uint32_t base_reg;
    void (*init)();  // the device's record as the load leaves it
};

const Device kDevices[] = {
    {FPGA_MINOR_SCPC_RX1, &fpga_rx1_ring, Kapi::PciFpga::kRx1Base, fpga_scpc_rx1_init},
    {FPGA_MINOR_SCPC_RX2, &fpga_rx2_ring, Kapi::PciFpga::kRx2Base, fpga_scpc_rx2_init},
    {FPGA_MINOR_SCPC_BTP_RX, &fpga_btp_rx_ring, Kapi::PciFpga::kBtpRxBase, fpga_scpc_btp_rx_init},
    {FPGA_MINOR_TDMA_RX1, &fpga_rx1_ring, Kapi::PciFpga::kRx1Base, fpga_tdma_rx1_init},
    {FPGA_MINOR_TDMA_RX2, &fpga_rx2_ring, Kapi::PciFpga::kRx2Base, fpga_tdma_rx2_init},
};

uint32_t PageRound(uint32_t n) { return (n + 4095) & ~4095u; }

// The area of the ring that a request of these flags names, or null.
const uint8_t* Area(const fpga_dma_ring* ring, uint32_t flags, uint32_t* bus, uint32_t* size) {
    if (ring && flags == FPGA_AREA_DESCRIPTORS) {
        *bus = ring->bds_bus;
        *size = PageRound(ring->size * 16);
        return reinterpret_cast<const uint8_t*>(ring->bds);
    }
    if (ring && flags == FPGA_AREA_BUFFERS) {
        *bus = ring->buffer_bus;
        *size = PageRound(ring->buffer_count * ring->stride);
        return ring->buffer_area;
    }
    return nullptr;
}

// A live mapping and the host bytes it may reach.
struct Mapping {
    std::unique_ptr<Kapi::UserMapping> user;
    const uint8_t* lo;
    const uint8_t* hi;
};

void Touch(Mapping& m) {
    const unsigned long length = m.user->Length();
    for (unsigned long at = 0; at < length; at += 2048) {
        for (unsigned long off : {at, at + 2047 < length ? at + 2047 : length - 1}) {
            uint8_t* p = m.user->At(off);
            if (!p) continue;  // a bus error, never memory outside
            if (p < m.lo || p >= m.hi) Fail("a mapping reached outside its area", long(off));
            *p = uint8_t(*p + 1);
        }
    }
}

bool IsMapError(int r) {
    return r == -EINVAL || r == -EFAULT || r == -ENOMEM || r == -EAGAIN || r == -ENODEV;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Morvane::Testing::SkipLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const uint8_t shape = in.Byte();
    const Device& device = kDevices[shape % 5];
    const int count = 1 + (shape >> 3) % 8;
    const Morvane::Testing::FpgaFuzzModule::Params params = {
        {"mmap_fpga", 1},
        {"modem_type", device.minor >= FPGA_MINOR_TDMA_TX},
        {"num_rx1_bufs", count},
        {"num_rx2_bufs", count},
        {"num_btp_rx_bufs", count}};
    static auto& modules = *new Morvane::Testing::FpgaFuzzModules(true);
    Morvane::Testing::FpgaFuzzModule& module = modules.StartAgain(params);
    // The last ring-map request, the open state and the wake-ups.
    device.init();
    module.CheckStart();
    Kapi::PciFpga* const fpga = module.Fpga();
    const unsigned major = unsigned(Kapi::ChrdevMajor("fpga"));
    std::unique_ptr<Kapi::File> file;
    if (Kapi::File::Open(major, device.minor, true, &file) != 0) Fail("open", 0);
    std::vector<Mapping> mappings;
    uint32_t asked_flags = 0, asked_bus = 0;

    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 10) {
            case 0:
            case 1: {
                uint32_t words[5];
                const uint8_t pick = in.Byte();
                words[0] = pick & 0x80 ? in.Word() : 1 + (pick & 1);
                words[1] = pick & 0x40 ? in.Word() : (pick >> 1) & 1;
                words[2] = pick & 0x20 ? in.Word() : 0;
                words[3] = pick & 0x10 ? in.Word() : 0;
                words[4] = in.Word();
                uint8_t record[FPGA_MAP_SIZE];
                for (int i = 0; i < 5; ++i) kapi_put_be32(record + 4 * i, words[i]);
                const int r = file->Ioctl(FPGA_IOCTL_MAP_RING, pick & 0x08 ? nullptr : record);
                if (r != 0 && r != -EFAULT) Fail("ring-map result", r);
                if (r == 0) {
                    uint32_t bus = 0, area_size = 0;
                    asked_flags = words[0];
                    asked_bus = kapi_get_be32(record + FPGA_MAP_OFFSET);
                    if (Area(*device.ring, asked_flags, &bus, &area_size) && asked_bus != bus)
                        Fail("the area's address", 0);
                }
                break;
            }
            case 2:
            case 3: {
                const uint8_t pick = in.Byte();
                uint32_t offset = pick & 0x80 ? in.Word() : asked_bus;
                offset += uint32_t(int8_t(in.Byte())) * ((pick & 0x40) ? 4096u : 256u);
                unsigned long length = (pick & 7u) * 4096ul;
                if (pick & 0x20) length += in.Byte();
                Kapi::RemapSkipsPages(pick & 0x10);
                std::unique_ptr<Kapi::UserMapping> user;
                const int r = file->Mmap(offset, length, &user);
                Kapi::RemapSkipsPages(false);
                if (r != 0 && !IsMapError(r)) Fail("mmap result", r);
                if (r != 0) break;
                // Only the area of the ring as it stands, at the address the
                // request was answered with.
                uint32_t area_bus = 0, area_size = 0;
                const uint8_t* area_lo = Area(*device.ring, asked_flags, &area_bus, &area_size);
                if (!user || !area_lo || area_bus != asked_bus) Fail("a mapping of no area", 0);
                // The mapping covers the length rounded up to whole pages.
                const uint64_t mapped = (uint64_t(length) + 4095) / 4096 * 4096;
                if (length == 0 || offset < area_bus ||
                    uint64_t(offset) + mapped > uint64_t(area_bus) + area_size)
                    Fail("a mapping beyond the named area", long(offset - area_bus));
                if (mappings.size() < 8) {
                    mappings.push_back({std::move(user), area_lo, area_lo + area_size});
                    Touch(mappings.back());
                }
                break;
            }
            case 4:
                if (!mappings.empty()) Touch(mappings[in.Byte() % mappings.size()]);
                break;
            case 5:
                if (!mappings.empty() && mappings.size() < 8) {
                    Mapping& m = mappings[in.Byte() % mappings.size()];
                    mappings.push_back({m.user->Share(), m.lo, m.hi});
                }
                break;
            case 6:
                if (!mappings.empty())
                    mappings.erase(mappings.begin() + in.Byte() % mappings.size());
                break;
            case 7:
                Kapi::ProcWrite("fpga/pci/active", op & 0x80 ? "1" : "0");
                break;
            case 8: {
                const std::vector<uint8_t> frame(1 + in.Byte() % 64, op);
                if (*device.ring) fpga->FillNextRx(device.base_reg, frame, false);
                break;
            }
            case 9:
                file.reset();
                if (Kapi::File::Open(major, device.minor, true, &file) != 0) Fail("reopen", 0);
                break;
        }
    }
    for (Mapping& m : mappings) Touch(m);

    mappings.clear();
    file.reset();
    if (Kapi::MappingsOpened() != Kapi::MappingsClosed()) Fail("mappings left open", 0);
    return 0;
}
