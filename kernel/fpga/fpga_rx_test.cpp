extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
// Loads the module into a simulated kernel, fills its receive rings through a simulated FPGA and
// checks what user space then sees by read, poll, ioctl and mmap. The fixture owns the FPGA, the
// open files and the load state, so a test calls Load first, then Open, then puts frames in a ring
// and raises a status word whose tasklets run before the call returns. Several tests also look
// straight at the module's globals, such as ring pointers, hook slots and indices, to compare them
// with what user space was told.
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

// A ring-map record: five big-endian words.
struct MapRecord {
    uint8_t bytes[FPGA_MAP_SIZE] = {};
    // Word i lies at byte 4 * i, so the offset is bytes 16 to 19. A ring-map request answers in
    // the same bytes, and args[4] then reads the bus address.
    MapRecord(uint32_t area, uint32_t kind, uint32_t ring, uint32_t zero, uint32_t offset) {
        const uint32_t words[5] = {area, kind, ring, zero, offset};
        for (int i = 0; i < 5; ++i) Set(i, words[i]);
    }
    uint32_t operator[](int i) const { return kapi_get_be32(bytes + 4 * i); }
    void Set(int i, uint32_t value) { kapi_put_be32(bytes + 4 * i, value); }
};

using Bytes = std::vector<uint8_t>;
using Params = std::vector<std::pair<std::string, int>>;
// Polls are compared with this for equality, so both bits must be there and no others.
constexpr unsigned kReadable = KAPI_POLLIN | KAPI_POLLRDNORM;

class FpgaRxTest : public ::testing::Test {
  protected:
    void SetUp() override { Kapi::Reset(); }
    // The files close before the unload, since their release code belongs to the module. A use
    // count above zero afterwards means that some open, even a refused one, kept its reference.
    // The FPGA outlives all this, as a member destroyed with the fixture.
    void TearDown() override {
        files_.clear();
        if (loaded_) Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
    }
    // The FPGA is made before the load so that the module finds it there. With plugged false fpga_
    // stays null, so Deliver and Interrupt can't be used. A failed load leaves loaded_ false, and
    // TearDown then skips the unload.
    void Load(const Params& params = {}, bool plugged = true) {
        if (plugged) fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, params), 0);
        loaded_ = true;
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    }
    // The fixture keeps the file, so the pointer holds until TearDown, also after Close() and
    // after later opens have grown the vector.
    Kapi::File* Open(unsigned minor, bool nonblock = false) {
        std::unique_ptr<Kapi::File> file;
        EXPECT_EQ(Kapi::File::Open(major_, minor, nonblock, &file), 0) << minor;
        files_.push_back(std::move(file));
        return files_.back().get();
    }
    // The FPGA fills a descriptor and interrupts; the tasklet runs.
    void Deliver(uint32_t base, const Bytes& frame, bool copy_mode, uint32_t status) {
        // The callers pass copy_mode true where the module was loaded with mmap_fpga 0, and false
        // on mapped rings.
        ASSERT_TRUE(fpga_->FillNextRx(base, frame, copy_mode));
        Interrupt(status);
    }
    void Interrupt(uint32_t status) {
        ASSERT_TRUE(fpga_->Raise(status));
        // Runs the pending tasklets here and now, so a poll right after the call already sees
        // their wake-ups.
        Kapi::RunSoftirqs();
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::vector<std::unique_ptr<Kapi::File>> files_;
    unsigned major_ = 0;
    bool loaded_ = false;
};

TEST_F(FpgaRxTest, CopyModeReadsTakeFramesAndReenableTheBit) {
    Load({{"mmap_fpga", 0}, {"num_rx2_bufs", 4}});
    Kapi::File* file = Open(FPGA_MINOR_SCPC_RX2, true);
    EXPECT_NE(fpga_isr_rx2, nullptr);
    Bytes out(64);
    // Opened nonblocking, so an empty ring answers at once instead of putting the test to sleep.
    EXPECT_EQ(file->Read(out.data(), out.size()), -EAGAIN);
    EXPECT_EQ(file->Poll(), 0u);

    // Cleared by hand, so the check after the read can pass only if the poll or the read has set
    // the bit again. No interrupt is raised in between: the poll has to find the frame in the ring
    // itself.
    fpga_isr_enabled &= ~(1u << 12);
    ASSERT_TRUE(fpga_->FillNextRx(Kapi::PciFpga::kRx2Base, {0xa1, 0xa2, 0xa3}, true));
    EXPECT_EQ(file->Poll(), kReadable);
    // Four bytes of big-endian length, then the three of the frame.
    ASSERT_EQ(file->Read(out.data(), out.size()), 7);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), (Bytes{0, 0, 0, 3, 0xa1, 0xa2, 0xa3}));
    EXPECT_TRUE(fpga_isr_enabled & (1u << 12));
    // Errors of the ring read come back unchanged.
    EXPECT_EQ(file->Read(out.data(), 3), -EINVAL);
    // A copy-mode ring has no stride to tell.
    uint8_t info[8];
    // The ring is empty again when the three-byte read above is made, yet that gives -EINVAL and
    // not -EAGAIN: a buffer too short for the length prefix is refused first.
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_RING_INFO, info), 0);
    EXPECT_EQ(Bytes(info, info + 8), (Bytes{0, 0, 0, 4, 0, 1, 0, 0}));

    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(fpga_isr_rx2, nullptr);
}

TEST_F(FpgaRxTest, BlockingReadIsWokenByTheReceiveTasklet) {
    Load({{"mmap_fpga", 0}, {"num_rx2_bufs", 4}});
    Kapi::File* file = Open(FPGA_MINOR_SCPC_RX2);
    Bytes out(64);
    // The read blocks, so it runs as a process of its own while the test plays the FPGA.
    Kapi::Process reader([&] { return file->Read(out.data(), out.size()); });
    ASSERT_TRUE(reader.WaitSleeping());
    // A wake-up with no complete frame yet: back to sleep.
    Interrupt(1u << 12);
    ASSERT_TRUE(reader.WaitSleeping(5000, 2));
    Deliver(Kapi::PciFpga::kRx2Base, {0x42}, true, 1u << 12);
    ASSERT_TRUE(reader.WaitDone());
    EXPECT_EQ(reader.Result(), 5);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0, 0, 0, 1, 0x42}));

    // The only frame has been taken, so nothing but the signal can end this read.
    Kapi::Process interrupted([&] { return file->Read(out.data(), out.size()); });
    ASSERT_TRUE(interrupted.WaitSleeping());
    interrupted.Signal();
    ASSERT_TRUE(interrupted.WaitDone());
    EXPECT_EQ(interrupted.Result(), -ERESTARTSYS);
}

// Two wake-ups make two readable reports where the device counts them, and one where the second
// only sets a flag already set.
TEST_F(FpgaRxTest, MappedPollsCountOrFlagTheWakeUps) {
    const struct {
        unsigned minor;
        uint32_t base;
        uint32_t status;
        int polls;  // readable reports after two wake-ups
    } cases[] = {
        {FPGA_MINOR_SCPC_RX1, Kapi::PciFpga::kRx1Base, 1u << 8, 2},
        {FPGA_MINOR_SCPC_RX2, Kapi::PciFpga::kRx2Base, 1u << 12, 1},
        {FPGA_MINOR_SCPC_BTP_RX, Kapi::PciFpga::kBtpRxBase, 1u << 28, 1},
        {FPGA_MINOR_TDMA_RX1, Kapi::PciFpga::kRx1Base, 1u << 8, 2},
        {FPGA_MINOR_TDMA_RX2, Kapi::PciFpga::kRx2Base, 1u << 12, 2},
    };
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minor);
        Kapi::File* file = Open(c.minor);
        // The TDMA cases come back to rings that the first two cases used, and must still start
        // with nothing to report.
        EXPECT_EQ(file->Poll(), 0u);
        // The frames stay in the ring, untaken, through the polls.
        Deliver(c.base, {0x11}, false, c.status);
        Deliver(c.base, {0x22}, false, c.status);
        for (int i = 0; i < c.polls; ++i) EXPECT_EQ(file->Poll(), kReadable);
        // Zero although both frames are still in the ring: the wake-ups are spent, and a frame
        // alone makes no report.
        EXPECT_EQ(file->Poll(), 0u);
        std::vector<kapi_wait_queue*> queues;
        file->Poll(&queues);
        EXPECT_EQ(queues.size(), 2u) << "the open and the read queue";
        EXPECT_EQ(file->Close(), 0);
    }
}

// The tick wakes receive 1 whether or not a frame came: a wake-up finds a
// readable report only while the ring holds a frame the reader has not
// handed back, so ticks over an empty or a drained ring never wake it.
TEST_F(FpgaRxTest, MappedWakeUpsOverNoFrameAreNoReadableReport) {
    constexpr uint32_t kTick = 1u << 23;
    Load({{"num_rx1_bufs", 4}});
    Kapi::File* file = Open(FPGA_MINOR_SCPC_RX1);
    for (int i = 0; i < 5; ++i) Interrupt(kTick);
    EXPECT_EQ(file->Poll(), 0u) << "five ticks, no frame";

    ASSERT_TRUE(fpga_->FillNextRx(Kapi::PciFpga::kRx1Base, {0x42}, false));
    for (int i = 0; i < 5; ++i) Interrupt(kTick);
    EXPECT_EQ(file->Poll(), kReadable);
    // Still there: the next wake-up's report stands.
    EXPECT_EQ(file->Poll(), kReadable);
    // The reader takes it and hands the descriptor back.
    fpga_dma_bd* bd = &fpga_rx1_ring->bds[0];
    // Bits 0 and 2 together mark a filled descriptor that the reader has not handed back.
    ASSERT_EQ(fpga_bd_get(bd, FPGA_BDW_STATUS) & 5u, 5u);
    // Clears bits 0 and 2, then sets 0 and 3: a status of 5 becomes 9, and 9 & 5 is 1, so the
    // descriptor no longer counts as filled.
    fpga_bd_put(bd, FPGA_BDW_STATUS, (fpga_bd_get(bd, FPGA_BDW_STATUS) & ~5u) | 9u);
    EXPECT_EQ(file->Poll(), 0u) << "the ticks' wake-ups left over are spent";
    Interrupt(kTick);
    EXPECT_EQ(file->Poll(), 0u);
    // A frame after them gets its report.
    Deliver(Kapi::PciFpga::kRx1Base, {0x43}, false, kTick);
    // Both a new frame and a new wake-up were needed to get here; the tick before had only the
    // wake-up.
    EXPECT_EQ(file->Poll(), kReadable);
}

TEST_F(FpgaRxTest, EachDeviceTakesItsOwnRingAndSlot) {
    Load();
    // The table copies the ring pointers, so it has to come after the load that creates the rings.
    const struct {
        unsigned minor;
        fpga_isr_hook** slot;
        fpga_dma_ring* ring;
    } cases[] = {
        {FPGA_MINOR_SCPC_RX1, &fpga_isr_rx1, fpga_rx1_ring},
        {FPGA_MINOR_SCPC_RX2, &fpga_isr_rx2, fpga_rx2_ring},
        {FPGA_MINOR_SCPC_BTP_RX, &fpga_isr_btp_rx, fpga_btp_rx_ring},
        {FPGA_MINOR_TDMA_RX1, &fpga_isr_rx1, fpga_rx1_ring},
        {FPGA_MINOR_TDMA_RX2, &fpga_isr_rx2, fpga_rx2_ring},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minor);
        // Emptied before each open, so a hook found afterwards was put there by this very open.
        fpga_isr_rx1 = fpga_isr_rx2 = fpga_isr_btp_rx = nullptr;
        Kapi::File* file = Open(c.minor);
        EXPECT_NE(*c.slot, nullptr);
        // The sum shows that the open filled its own slot and left the other two alone.
        EXPECT_EQ(int{fpga_isr_rx1 != nullptr} + int{fpga_isr_rx2 != nullptr} +
                      int{fpga_isr_btp_rx != nullptr},
                  1);
        MapRecord args(FPGA_AREA_BUFFERS, 0, 0, 0, 0);
        ASSERT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, args.bytes), 0);
        // The bus address tells the rings apart, so it proves which one the device serves.
        EXPECT_EQ(args[4], c.ring->buffer_bus);
        EXPECT_EQ(file->Close(), 0);
        EXPECT_EQ(*c.slot, nullptr);
    }
}

TEST_F(FpgaRxTest, RingInformationAndMapRequests) {
    Load();
    Kapi::File* file = Open(FPGA_MINOR_SCPC_RX2);
    uint8_t info[8];
    // The answer is big-endian halves: 0x0618 is 1560 and 0x0040 is 64.
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_RING_INFO, info), 0);
    // Stride 1560, 64 descriptors, one ring.
    EXPECT_EQ(Bytes(info, info + 8), (Bytes{0x06, 0x18, 0x00, 0x40, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_RING_INFO, nullptr), -EFAULT);

    // The record goes back whole, the bus address filled in.
    MapRecord args(FPGA_AREA_DESCRIPTORS, 0, 7, 0, 0x1234);
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, args.bytes), 0);
    EXPECT_EQ(args[0], 1u);
    EXPECT_EQ(args[2], 7u);
    EXPECT_EQ(args[4], fpga_rx2_ring->bds_bus);
    MapRecord other(5, 0, 0, 0, 0x1234);
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, other.bytes), 0);
    EXPECT_EQ(other[4], 0x1234u) << "another area leaves the address as written";
    // The record is copied in and then back out; the two settings make each copy fail in turn, and
    // 0 ends the faults.
    Kapi::FaultUserCopy(1);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, args.bytes), -EFAULT);
    Kapi::FaultUserCopy(2);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, args.bytes), -EFAULT);
    Kapi::FaultUserCopy(0);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_TX_QUEUED_FRAMES, args.bytes), -ENOTTY);

    // The buffer area, and nothing but it.
    MapRecord buffers(FPGA_AREA_BUFFERS, 0, 0, 0, 0);
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, buffers.bytes), 0);
    EXPECT_EQ(buffers[4], fpga_rx2_ring->buffer_bus);
    std::unique_ptr<Kapi::UserMapping> mapping;
    // The descriptor area was granted earlier on this file, but a mapping is judged by the last
    // request alone, which named the buffers.
    EXPECT_EQ(file->Mmap(fpga_rx2_ring->bds_bus, 4096, &mapping), -EINVAL);
    // 99840 bytes, not a whole number of pages: the mapping takes 25.
    EXPECT_EQ(file->Mmap(buffers[4], 64 * 1560, &mapping), 0);
}

// As the program walks a mapped ring: ring information, both mappings, then
// on each readable poll the descriptors of mask 5 from its own index, each
// handed back with the stride and status bits 0 and 3.
TEST_F(FpgaRxTest, MappedRingWalkedAsTheProgramWalksIt) {
    Load({{"num_rx1_bufs", 4}});
    Kapi::File* file = Open(FPGA_MINOR_TDMA_RX1);
    uint8_t info[8];
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_RING_INFO, info), 0);
    const uint32_t stride = kapi_get_be16(info);
    const uint32_t count = kapi_get_be16(info + 2);
    ASSERT_EQ(stride, 1560u);
    ASSERT_EQ(count, 4u);
    MapRecord args(FPGA_AREA_DESCRIPTORS, 0, 0, 0, 0);
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, args.bytes), 0);
    std::unique_ptr<Kapi::UserMapping> bds, buffers;
    ASSERT_EQ(file->Mmap(args[4], count * 16, &bds), 0);
    // The same record serves again, its old address overwritten by the answer. Each mmap has to
    // follow the request for its own area.
    args.Set(0, FPGA_AREA_BUFFERS);
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, args.bytes), 0);
    ASSERT_EQ(file->Mmap(args[4], count * stride, &buffers), 0);

    // The reader's own place in the ring, kept from one walk to the next; the device is never told
    // of it.
    uint32_t index = 0;
    std::vector<Bytes> taken;
    auto walk = [&] {
        for (;;) {
            // Descriptors are 16 bytes, so index 3 starts at byte 48.
            uint8_t* bd = bds->At(index * 16);
            uint32_t status = kapi_get_be32(bd);
            if ((status & 5u) != 5u) return;
            const uint32_t length = kapi_get_be32(bd + 4) & 0xffffu;
            // The third word is an offset into the buffer area, not a bus address, so it can index
            // the second mapping directly.
            const uint32_t offset = kapi_get_be32(bd + 8);
            const uint8_t* frame = buffers->At(offset);
            taken.emplace_back(frame, frame + length);
            // The low half held the frame's length and goes back to the full stride, the high half
            // staying as it was. This comes before the status, because the status word is what
            // gives the descriptor away.
            kapi_put_be32(bd + 4, (kapi_get_be32(bd + 4) & ~0xffffu) | stride);
            kapi_put_be32(bd, (status & ~5u) | 9u);
            index = (index + 1) % count;
        }
    };
    // Six frames round a ring of four, two at a time.
    for (uint8_t round = 0; round < 3; ++round) {
        // Frame n is 10 + n bytes of value n, so a lost, swapped or cut frame shows. Frames 4 and
        // 5 land in descriptors 0 and 1 for the second time, which works only if the walk handed
        // them back.
        for (uint8_t k = 0; k < 2; ++k)
            ASSERT_TRUE(fpga_->FillNextRx(
                Kapi::PciFpga::kRx1Base, Bytes(10 + round * 2 + k, uint8_t(round * 2 + k)), false));
        // One interrupt for two frames, hence one readable report, and the walk must take both.
        Interrupt(1u << 8);
        ASSERT_EQ(file->Poll(), kReadable);
        walk();
        EXPECT_EQ(file->Poll(), 0u);
    }
    ASSERT_EQ(taken.size(), 6u);
    for (uint8_t i = 0; i < 6; ++i) EXPECT_EQ(taken[i], Bytes(10 + i, i)) << int{i};
    // Handed back: the FPGA may fill them again.
    EXPECT_EQ(kapi_get_be32(bds->At(0)) & 0xdu, 9u);
}

TEST_F(FpgaRxTest, DetachWhileMappedLeavesThePagesToTheMapping) {
    Load({{"num_rx2_bufs", 4}});
    Kapi::File* file = Open(FPGA_MINOR_SCPC_RX2);
    MapRecord args(FPGA_AREA_BUFFERS, 0, 0, 0, 0);
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_MAP_RING, args.bytes), 0);
    std::unique_ptr<Kapi::UserMapping> buffers;
    ASSERT_EQ(file->Mmap(args[4], 4 * 1560, &buffers), 0);
    // Written through the kernel's pointer, to be found through the mapping once the ring is gone.
    fpga_rx2_ring->buffer_area[10] = 0x3c;
    EXPECT_EQ(file->Close(), 0);
    // Detaches the device, which destroys the ring while the mapping still holds its pages.
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    EXPECT_EQ(fpga_rx2_ring, nullptr);
    EXPECT_NE(Kapi::Bus(args[4], 1), nullptr);
    EXPECT_EQ(buffers->At(10)[0], 0x3c);
    // The mapping was the last holder, so with it the bus address stops leading to memory.
    buffers.reset();
    EXPECT_EQ(Kapi::Bus(args[4], 1), nullptr);
}

TEST_F(FpgaRxTest, OpenWithoutItsRingIsRefused) {
    // No FPGA is plugged in, so the load succeeds but there are no rings to open.
    Load({}, false);
    for (unsigned minor : {FPGA_MINOR_SCPC_RX1, FPGA_MINOR_SCPC_RX2, FPGA_MINOR_SCPC_BTP_RX,
                           FPGA_MINOR_TDMA_RX1, FPGA_MINOR_TDMA_RX2}) {
        std::unique_ptr<Kapi::File> file;
        EXPECT_EQ(Kapi::File::Open(major_, minor, false, &file), -ENODEV) << minor;
        // Checked after each refusal, so a leaked reference is pinned on the minor that caused it.
        EXPECT_EQ(Kapi::UseCount(), 0);
    }
}

TEST_F(FpgaRxTest, RingDebugFileShowsTheOutOfBandIndices) {
    Load();
    std::string text;
    ASSERT_GT(Kapi::ProcRead("fpga/pci/rx/debug", &text), 0);
    EXPECT_EQ(text, "  NXT DATA    NEXT BTP\n ---------  ---------\n         0         0\n");
    // Set directly, since only the printing is under test: each value is right-aligned in ten
    // columns.
    fpga_scpc_rx_head = 12;
    fpga_scpc_rx_oob_index = 3;
    ASSERT_GT(Kapi::ProcRead("fpga/pci/rx/debug", &text), 0);
    EXPECT_EQ(text, "  NXT DATA    NEXT BTP\n ---------  ---------\n        12         3\n");
    // The write is answered with its full length, two bytes.
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/rx/debug", "5\n"), 2);
}

}  // namespace
