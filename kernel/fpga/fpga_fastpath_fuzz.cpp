// Frames of any length and content into the fast-path forwarder, between
// bindings, counter reads and clears, failing sends and reopens. The input
// is a series of steps, each an operation byte, a two-byte length and that
// many bytes. A frame goes to the forwarder in a block of exactly its length
// (the sanitizer sees any read past it) or through the fast-path ring.
//
// Checks: each frame moves at most one counter, by one; a sent frame is the
// multicast header and the packet from the frame's own bytes after its
// prefix, TTL one lower; a header whose checksum was right still is; every
// counter read agrees with what the frames did. Each input starts from the
// module as loaded.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include "kernel/fpga/fpga_dma.h"
}
#include "kernel/fpga/testing/fpga_fuzz_module.h"
#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Counts = std::array<uint64_t, 6>;

void Fail(const char* what) {
    fprintf(stderr, "fpga_fastpath_fuzz: %s\n", what);
    abort();
}

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The one's-complement sum of the IPv4 header's ten words.
uint16_t HeaderSum(const uint8_t* header) {
    uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += Be16(header + i);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(sum);
}

void SetChecksum(uint8_t* header) {
    header[10] = header[11] = 0;
    const uint16_t check = uint16_t(~HeaderSum(header));
    header[10] = uint8_t(check >> 8);
    header[11] = uint8_t(check);
}

Counts Read(Kapi::File* file) {
    uint8_t record[FASTPATH_COUNTERS_SIZE];
    if (file->Ioctl(FASTPATH_IOCTL_GET_COUNTERS, record) != 0) Fail("counter read");
    Counts out{};
    for (int i = 0; i < 6; ++i)
        for (int b = 0; b < 8; ++b) out[size_t(i)] = out[size_t(i)] << 8 | record[8 * i + b];
    return out;
}

struct Run {
    Kapi::PciFpga* fpga = nullptr;
    std::unique_ptr<Kapi::File> file;
    unsigned major = 0;
    Counts expect{};
    size_t seen_sends = 0;

    void Open() {
        if (Kapi::File::Open(major, FPGA_MINOR_FP_RX, true, &file) != 0) Fail("open");
        seen_sends = 0;
    }

    // What one frame did: the counters moved at most by one in one place,
    // and what went out is the frame's.
    void Check(const Counts& before, const std::vector<uint8_t>& original, const uint8_t* frame) {
        const Counts after = Read(file.get());
        int moved = 0;
        for (size_t i = 0; i < 3; ++i) {
            if (after[i] == before[i]) continue;
            if (after[i] != before[i] + 1) Fail("a counter moved by more than one");
            ++moved;
        }
        if (moved > 1) Fail("one frame moved two counters");
        const auto& sends = Kapi::Socket()->sends;
        const bool sent = after[2] != before[2];
        if (sent != (sends.size() == seen_sends + 1)) Fail("sent count and sends disagree");
        if (!sent && sends.size() != seen_sends) Fail("a send that was not counted");
        if (sent) {
            const Kapi::SocketSend& send = sends.back();
            const size_t length = original.size();
            const std::vector<uint8_t>& header = send.pieces[0];
            const std::vector<uint8_t>& packet = send.pieces[1];
            if (length < 28) Fail("a frame too short was sent");
            if (frame && send.where[1] != frame + 8) Fail("the packet was copied");
            if (packet.size() != length - 8) Fail("packet length");
            if (header.size() != 14 && header.size() != 18) Fail("header length");
            if (header[0] != 0x01 || header[1] != 0x00 || header[2] != 0x5e || header[3] & 0x80)
                Fail("multicast address");
            if (header[3] != (original[25] & 0x7f) || header[4] != original[26] ||
                header[5] != original[27])
                Fail("group bits");
            if (Be16(&header[header.size() - 2]) != 0x0800) Fail("type");
            if (original[16] < 2 || packet[8] != original[16] - 1) Fail("ttl");
            if (HeaderSum(&original[8]) == 0xffff && HeaderSum(packet.data()) != 0xffff)
                Fail("checksum broken");
            if (std::memcmp(packet.data() + 12, &original[20], length - 20) != 0 ||
                std::memcmp(packet.data(), &original[8], 8) != 0 || packet[9] != original[17])
                Fail("packet bytes");
            expect[3] += header.size() + packet.size();
            seen_sends = sends.size();
        }
        for (size_t i = 0; i < 3; ++i) expect[i] = after[i];
        if (after[3] != expect[3]) Fail("bytes sent");
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Morvane::Testing::SkipLeakCheck(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Morvane::Testing::FpgaFuzzModule module({{"num_fp_rx_bufs", 4}}, true);
    module.StartAgain();
    // The binding, the header and the counters, as the load leaves them.
    fpga_fp_rx_init();
    Kapi::SocketSendsAnswer(Kapi::kSendsGoOut);
    module.CheckStart();
    Run run;
    run.fpga = module.Fpga();
    run.major = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    run.Open();

    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        const size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        const size_t given = std::min(length, size - at);
        std::vector<uint8_t> bytes(data + at, data + at + given);
        at += given;
        bytes.resize(length, 0);
        switch (op % 8) {
            case 0:
            case 1: {
                // Straight to the forwarder, in a block of exactly the frame.
                if ((op & 0x10) && length >= 28) SetChecksum(&bytes[8]);
                const std::vector<uint8_t> original = bytes;
                auto block = std::make_unique<uint8_t[]>(length ? length : 1);
                if (length) std::memcpy(block.get(), bytes.data(), length);
                const Counts before = Read(run.file.get());
                fpga_fp_socket_send(block.get(), uint32_t(length));
                run.Check(before, original, block.get());
                break;
            }
            case 2: {
                // Through the ring, as the FPGA hands frames over.
                if ((op & 0x10) && length >= 28) SetChecksum(&bytes[8]);
                const Counts before = Read(run.file.get());
                if (run.fpga->FillNextRx(Kapi::PciFpga::kFpRxBase, bytes, true) &&
                    run.fpga->Raise(1u << 30)) {
                    Kapi::RunSoftirqs();
                    // Every frame the buffer holds goes out whole, above the
                    // ring's read limit too.
                    if (length <= fpga_dma_rx_mtu) run.Check(before, bytes, nullptr);
                }
                run.expect = Read(run.file.get());
                run.seen_sends = Kapi::Socket()->sends.size();
                break;
            }
            case 3: {
                bytes.resize(FASTPATH_IFINDEX_SIZE, 0);
                // Few VLAN ids, so that frames match them.
                bytes[FASTPATH_IFINDEX_VLAN_ID] = bytes[FASTPATH_IFINDEX_VLAN_ID + 1] = 0;
                bytes[FASTPATH_IFINDEX_VLAN_ID + 2] &= 0x0f;
                if (Kapi::Socket()) Kapi::Socket()->bind_answer = (op & 0x20) ? -ENODEV : 0;
                const int r = run.file->Ioctl(FASTPATH_IOCTL_IFINDEX_ADD, bytes.data());
                if (r != 0 && r != -EFAULT) Fail("bind result");
                break;
            }
            case 4:
                bytes.resize(FASTPATH_COUNTERS_SIZE);
                if (run.file->Ioctl(FASTPATH_IOCTL_CLEAR_COUNTERS,
                                    (op & 0x10) ? nullptr : bytes.data()) != 0)
                    Fail("clear");
                run.expect = Counts{};
                if (Read(run.file.get()) != Counts{}) Fail("cleared counters");
                break;
            case 5: {
                static const int answers[] = {Kapi::kSendsGoOut, -EAGAIN, 0, -ENOBUFS};
                Kapi::SocketSendsAnswer(answers[(op >> 4) % 4]);
                break;
            }
            case 6:
                Kapi::Socket()->lost_network_half = (op & 0x10) != 0;
                break;
            default:
                run.file.reset();
                if (Kapi::SocketsLive() != 0) Fail("socket outlived the close");
                run.Open();
                break;
        }
    }

    run.file.reset();
    return 0;
}
