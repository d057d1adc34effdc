// Time plans and frequency tables written, requested and completed in a
// random order. The input is a series of steps, each an operation byte and
// two argument bytes: a plan or table write of a length from the arguments,
// a request for the expected sequence number they give (called directly, or,
// with the operation's top bit, raised as the FPGA raises it and served by
// the 1 ms tick, with the BTP request device open), either completion, a
// write through freq-data, or a return to the tables as the load made them.
//
// Checks: a write gives its length or one of its refusals; neither table
// counts more to apply than it has filled buffers (at most 2); the buffer
// given to the FPGA is not written before its completion.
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

void Fail(const char* what) {
    fprintf(stderr, "fpga_btp_fuzz: %s\n", what);
    abort();
}

using Bytes = std::vector<uint8_t>;

// What the FPGA was given and may still be reading.
struct Given {
    bool btp = false;
    uint32_t btp_slot = 0;
    Bytes btp_bytes;
    bool freq = false;
    uint32_t freq_slot = 0;
    Bytes freq_bytes;
};

void Snapshot(Given* given) {
    given->btp = btp_put_to_port != 0;
    given->btp_slot = gBtpSlotInx;
    const uint8_t* plan = fpga_btp_table->slot[gBtpSlotInx].data;
    given->btp_bytes.assign(plan, plan + 2048);
    given->freq = freq_put_to_port != 0;
    given->freq_slot = gFreqInx;
    const uint8_t* table = fpga_freq_table->slot[gFreqInx].data;
    given->freq_bytes.assign(table, table + 256);
}

void Check(const Given& given) {
    int btp_filled = !fpga_btp_table->slot[0].free + !fpga_btp_table->slot[1].free;
    int freq_filled = !fpga_freq_table->slot[0].free + !fpga_freq_table->slot[1].free;
    if (btp_available > uint32_t(btp_filled)) Fail("more plans to apply than filled");
    if (freq_available > uint32_t(freq_filled)) Fail("more tables to apply than filled");
    if (given.btp && btp_put_to_port && gBtpSlotInx == given.btp_slot &&
        memcmp(fpga_btp_table->slot[given.btp_slot].data, given.btp_bytes.data(), 2048) != 0)
        Fail("the plan given to the FPGA was written");
    if (given.freq && freq_put_to_port && gFreqInx == given.freq_slot &&
        memcmp(fpga_freq_table->slot[given.freq_slot].data, given.freq_bytes.data(), 256) != 0)
        Fail("the table given to the FPGA was written");
}

// The BTP request device, open so that its hooks serve the requests.
std::unique_ptr<Kapi::File> OpenRequests() {
    std::unique_ptr<Kapi::File> file;
    const unsigned major = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    if (Kapi::File::Open(major, FPGA_MINOR_TDMA_BTP_REQ, true, &file) != 0) Fail("request open");
    return file;
}

}  // namespace

// The tables' flags and counters as the load leaves them; the tables
// themselves come back with the module's memory.
void StartTablesAgain() {
    fpga_btp_reset();
    fpga_btp_slot_init = 0;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Morvane::Testing::SkipLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Morvane::Testing::FpgaFuzzModule module({{"modem_type", 1}}, true);
    module.StartAgain();
    StartTablesAgain();
    module.CheckStart();
    Kapi::PciFpga* fpga = module.Fpga();
    if (!fpga_btp_table || !fpga_freq_table) Fail("no tables");
    std::unique_ptr<Kapi::File> requests = OpenRequests();
    Given given;
    Bytes buffer(2100);
    uint8_t fill = 0;

    for (size_t at = 0; at + 3 <= size; at += 3) {
        const uint8_t op = data[at];
        const uint32_t arg = uint32_t(data[at + 1]) << 8 | data[at + 2];
        memset(buffer.data(), ++fill, buffer.size());
        buffer[0] = data[at + 2];
        buffer[1] = data[at + 1];
        switch (op % 7) {
            case 0: {
                const unsigned long length = arg % 2100;
                const int r = fpga_btp_data_slot_write(fpga_btp_table, buffer.data(), length, 1);
                if (r != int(length) && r != -EINVAL && r != -ENOSPC) Fail("plan write result");
                break;
            }
            case 1:
            case 5: {
                const unsigned long count = arg % 280;
                buffer[0] = (op & 0x80) ? 0x80 : 0;
                buffer[1] = 0;
                buffer[2] = data[at + 1] & 0x0f;
                buffer[3] = data[at + 2] & 0x0f;
                long r;
                if (op % 7 == 1) {
                    r = fpga_btp_data_freq_write(fpga_freq_table, buffer.data(), count, 1);
                } else {
                    const bool first = !fpga_btp_freq_init;
                    r = Kapi::ProcWrite("fpga/pci/freq-data",
                                        std::string(reinterpret_cast<char*>(buffer.data()), count));
                    if (first && fpga_btp_freq_init) Snapshot(&given);
                }
                if (r != long(count) && r != -EINVAL && r != -ENOSPC) Fail("table write result");
                break;
            }
            case 2:
                fpga->SetReg(0x90, arg & 0x0f0f);
                if (op & 0x80) {
                    // The request alone waits for a tick; with it, it is served.
                    if (!fpga->Raise((1u << 21) | ((op & 0x40) ? 1u << 23 : 0))) Fail("raise");
                    Kapi::RunSoftirqs();
                } else {
                    fpga_activate_next_btp();
                }
                Snapshot(&given);
                break;
            case 3:
                fpga_btp_update_complete();
                break;
            case 4:
                fpga_freq_update_complete();
                break;
            case 6:
                // The module again as loaded. Unloaded and loaded whole, each
                // such step would cost as much as some thousand others, and
                // the load's own coverage would lead the fuzzer to more of them.
                if (arg % 8) break;
                requests.reset();
                module.StartAgain();
                StartTablesAgain();
                fpga = module.Fpga();
                if (!fpga_btp_table || !fpga_freq_table) Fail("no tables");
                requests = OpenRequests();
                given = Given();
                break;
        }
        Check(given);
        std::string text;
        if (Kapi::ProcRead("fpga/pci/btp/btp-buf-info", &text) <= 0) Fail("btp report");
        if (Kapi::ProcRead("fpga/pci/btp/freq-buf-info", &text) <= 0) Fail("freq report");
    }

    requests.reset();
    return 0;
}
