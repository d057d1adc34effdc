// Random text into random files of the fpga module's /proc tree, the PCI
// registers included. The input is a series of writes, each two bytes that
// pick a file (modulo the number of files), a length byte and that many bytes
// of text; every file written is read back after.
//
// Checks: a write reports its whole count or one of the errors a file gives
// (-EINVAL for text that is no number, -EACCES for a register never written,
// -EIO for a file without a write handler, -1 for a block entry's refusal); a refused write changes
// no window byte, no shadow and writes nothing over PCI; a read never fails. Each input starts
// from the module as loaded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kernel/fpga/testing/fpga_fuzz_module.h"
#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

void Fail(const char* what, const std::string& path) {
    fprintf(stderr, "fpga_proc_fuzz: %s: %s\n", what, path.c_str());
    abort();
}

void Files(const std::string& dir, std::vector<std::pair<std::string, unsigned>>* out) {
    std::vector<Kapi::ProcNode> nodes;
    if (!Kapi::ProcList(dir, &nodes)) return;
    for (const auto& node : nodes) {
        if (node.directory)
            Files(dir + "/" + node.name, out);
        else
            out->push_back({dir + "/" + node.name, node.mode});
    }
}

std::vector<common_reg*> Registers() {
    std::set<common_reg*> regs;
    for (const common_entry* table :
         {bert_table, misc_table, pci_table, atdma_tx_table, pci_brd_ctrl_table, dvbs2_rx1_table,
          scpc_rx1_table, scpc_be_table, scpc_tx_table, hdlc_table}) {
        for (const common_entry* e = table; e->conv.get || e->conv.put; ++e) {
            if (e->conv.get == proc_get_long || e->conv.get == proc_get_word ||
                e->conv.get == proc_get_ncr_disable)
                regs.insert(static_cast<common_field*>(e->context)->reg);
        }
    }
    return std::vector<common_reg*>(regs.begin(), regs.end());
}

struct State {
    std::vector<std::vector<uint8_t>> windows;
    std::vector<uint32_t> shadows;
    size_t pci_accesses;
    bool operator==(const State&) const = default;
};

const uint32_t kWindows[] = {KELVRA_TX_BASE, KELVRA_RX1_BASE, KELVRA_RX2_BASE,
                             KELVRA_BRD_CTRL_BASE};

// Into the buffers of the last snapshot, which a write takes twice: no
// allocation each time. The PCI log holds only the write's own accesses.
void Snapshot(const std::vector<common_reg*>& regs, State* state) {
    state->windows.resize(std::size(kWindows));
    for (size_t i = 0; i < std::size(kWindows); ++i) {
        const uint8_t* bytes = Kapi::Window(kWindows[i]);
        state->windows[i].assign(bytes, bytes + Kapi::WindowSize(kWindows[i]));
    }
    state->shadows.clear();
    for (const common_reg* reg : regs) state->shadows.push_back(reg->shadow);
    state->pci_accesses = 0;
    for (const auto& access : Kapi::PciLog()) state->pci_accesses += access.write;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Morvane::Testing::SkipLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<common_reg*> regs = Registers();
    // The PCI tree without the PCI FPGA, as the field port gives it.
    static Morvane::Testing::FpgaFuzzModule module(
        {}, false,
        [] {
            base_pci_pointer.bus = 0x48000000;
            if (pci_proc_create() != 0) Fail("pci tree", "");
        },
        [] { pci_proc_remove(); });
    static const std::vector<std::pair<std::string, unsigned>> files = [] {
        std::vector<std::pair<std::string, unsigned>> found;
        Files("fpga", &found);
        return found;
    }();
    module.StartAgain();
    // The load's own state: image type and write position.
    if (Kapi::ProcWrite("fpga/image_type", std::string(1, '\0')) != 1) Fail("image type", "");
    module.CheckStart();

    size_t at = 0;
    while (at + 3 <= size) {
        const size_t pick = (static_cast<size_t>(data[at]) << 8 | data[at + 1]) % files.size();
        size_t length = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        const std::string text(reinterpret_cast<const char*>(data + at), length);
        at += length;
        const auto& [path, mode] = files[pick];

        static State before, after;
        Kapi::ClearPciLog();
        Snapshot(regs, &before);
        const long result = Kapi::ProcWrite(path, text);
        if (result < 0) {
            const bool block = path.find("/hestral/") != std::string::npos ||
                               path.find("/mcfp-enc/") != std::string::npos;
            if (result != -EINVAL && result != -EACCES && !(result == -EIO && !(mode & 0222)) &&
                !(result == -1 && block))
                Fail("an error no file gives", path);
            Snapshot(regs, &after);
            if (!(after == before)) Fail("a refused write changed something", path);
        } else if (result != static_cast<long>(length)) {
            Fail("a short write", path);
        }
        std::string back;
        if ((mode & 0444) && Kapi::ProcRead(path, &back) < 0) Fail("a read failed", path);
    }

    return 0;
}
