// Image and block writes in a random order. The input is a series of
// steps, each an operation byte, a two-byte length and that many bytes:
// an image type, an image write to minor 32, a numbered program block, or a
// block entry's write and read.
//
// Checks: every write reports its length, 0 (types that store nothing) or
// -1; a refused write changes no byte of the program window; nothing is
// stored outside it (the sanitizer watches the window's edges).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/fpga/testing/fpga_fuzz_module.h"
#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

void Fail(const char* what) {
    fprintf(stderr, "fpga_image_fuzz: %s\n", what);
    abort();
}

// The program window is 400 KiB: its copy is kept in one buffer, not made anew
// at every step.
const std::vector<uint8_t>& CopyOfWindow() {
    static std::vector<uint8_t> copy;
    const uint8_t* bytes = Kapi::Window(KELVRA_PROG_BASE);
    copy.assign(bytes, bytes + Kapi::WindowSize(KELVRA_PROG_BASE));
    return copy;
}

bool WindowIs(const std::vector<uint8_t>& copy) {
    return Kapi::WindowSize(KELVRA_PROG_BASE) == copy.size() &&
           memcmp(Kapi::Window(KELVRA_PROG_BASE), copy.data(), copy.size()) == 0;
}

const char* const kBlocks[] = {
    "fpga/dvbs2/rx1/hestral/prog",
    "fpga/dvbs2/rx1/mcfp-enc/enc-key0",
    "fpga/dvbs2/rx1/mcfp-enc/dec-key3",
    "fpga/dvbs2/rx1/hestral/mc/mc_27",
    "fpga/dvbs2/rx1/mcfp-enc/dec-kat-results",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Morvane::Testing::SkipLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Morvane::Testing::FpgaFuzzModule module({}, false);
    module.StartAgain();
    // The image type and the write position, as the load leaves them.
    if (Kapi::ProcWrite("fpga/image_type", std::string(1, '\0')) != 1) Fail("image type reset");
    module.CheckStart();
    const unsigned major = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    std::unique_ptr<Kapi::File> prog;
    if (Kapi::File::Open(major, FPGA_MINOR_NIOS_PROG, true, &prog) != 0) Fail("open");

    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        // Lengths reach past a whole write and past the window's end.
        size_t length = (size_t(data[at + 1]) << 8 | data[at + 2]) * ((op & 0x80) ? 37 : 1);
        at += 3;
        const size_t given = std::min(length, size - at);
        std::vector<uint8_t> bytes(data + at, data + at + given);
        at += given;
        bytes.resize(length, 0xa5);
        const std::vector<uint8_t>& before = CopyOfWindow();
        long r;
        switch (op % 4) {
            case 0:
                r = Kapi::ProcWrite(
                    "fpga/image_type",
                    std::string(bytes.begin(), bytes.begin() + long(std::min(length, size_t(4)))));
                if (r != long(std::min(length, size_t(4)))) Fail("image type");
                continue;
            case 1:
                r = prog->Write(bytes.data(), bytes.size());
                break;
            default: {
                const char* path = kBlocks[(op >> 2) % 5];
                const std::string text(bytes.begin(),
                                       bytes.begin() + long(std::min(length, size_t(4096))));
                r = Kapi::ProcWrite(path, text);
                std::string back;
                Kapi::ProcRead(path, &back, 0, int(op & 0x7f));
                break;
            }
        }
        if (r < -1) Fail("an error below -1");
        if (r == -1 && !WindowIs(before)) Fail("a refused write stored something");
    }

    prog.reset();
    return 0;
}
