extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

// A device of the character device as a sub-driver builds one: the open
// protocol, and a mapping of its receive ring.
struct TestDevice {
    // Has no initialiser here; SetUp must run common_open_init on it before the first open.
    common_open_state state;
    fpga_mmap_args args;
    // Borrowed from the mapping fixture, which creates and destroys it; null in the plain tests,
    // whose records have no mmap member.
    fpga_dma_ring* ring = nullptr;
    int opens = 0;
};
// The record's members are plain function pointers without a context argument, so the callbacks
// reach the current test's device through this global. It is valid only between SetUp and
// TearDown.
TestDevice* device;

int DeviceOpen(unsigned, kapi_file* file) {
    // Counts attempts, refused ones included, since it runs before the exclusive open decides.
    ++device->opens;
    return fpga_open_exclusive(&fpga_ms_timer_ops, &device->state, file);
}
int DeviceRelease(unsigned, kapi_file*) {
    fpga_release_exclusive(&device->state);
    return 0;
}
int DeviceMmap(kapi_file* file, kapi_vma* vma) {
    return fpga_mmap_all(file, vma, &device->args, device->ring);
}

class FpgaCharTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga), 0);
        major_ = Kapi::ChrdevMajor("fpga");
        ASSERT_GT(major_, 0);
        // Kept before a test overwrites the global record, which outlives the test and would
        // otherwise leak the callbacks into the next one.
        saved_ = fpga_ms_timer_ops;
        device = &device_;
        common_open_init(&device_.state);
        memset(&device_.args, 0, sizeof device_.args);
        // Cleared last, so whatever loading printed cannot upset the tests that compare the whole
        // log.
        Kapi::ClearLog();
    }
    void TearDown() override {
        // The real record is back before the module unloads, so its exit code never sees the
        // test's callbacks.
        fpga_ms_timer_ops = saved_;
        device = nullptr;
        // Each test must therefore have closed or released whatever it opened.
        EXPECT_EQ(Kapi::UseCount(), 0);
        Kapi::Unload(kapi_module_fpga);
    }
    // The millisecond timer's minor serves as the device under test.
    void Install(bool with_release = true, bool with_mmap = false) {
        // Starts from an empty record, so each member not set below is null and takes the
        // character device's default answer.
        fpga_ms_timer_ops = fpga_ops{};
        fpga_ms_timer_ops.open = DeviceOpen;
        if (with_release) fpga_ms_timer_ops.release = DeviceRelease;
        if (with_mmap) fpga_ms_timer_ops.mmap = DeviceMmap;
    }
    // Returns the error of the open; the tests expect the file pointer to stay null when the open
    // was interrupted.
    int Open(std::unique_ptr<Kapi::File>* file, bool nonblock = false,
             unsigned minor = FPGA_MINOR_MS_TIMER) {
        return Kapi::File::Open(static_cast<unsigned>(major_), minor, nonblock, file);
    }

    int major_ = 0;
    fpga_ops saved_{};
    TestDevice device_;
};

// Covers both kinds of refusal: 0, 15, 38 and 255 are outside the table, and 19, 20, 21 and 30 are
// null slots in it.
TEST_F(FpgaCharTest, UnassignedMinorsAreRefusedWithTheirLogLine) {
    // The low byte of the device number is the minor: 256 + 19 is 19.
    const struct {
        unsigned minor;
        unsigned logged;
    } cases[] = {{0, 0},   {15, 15}, {19, 19},   {20, 20},      {21, 21},
                 {30, 30}, {38, 38}, {255, 255}, {256 + 19, 19}};
    for (const auto& c : cases) {
        Kapi::ClearLog();
        std::unique_ptr<Kapi::File> file;
        EXPECT_EQ(Open(&file, false, c.minor), -EINVAL) << c.minor;
        EXPECT_EQ(Kapi::Log(),
                  "<3>fpga_open (329): Invalid minor ID (" + std::to_string(c.logged) + ")\n")
            << c.minor;
        // A refused open must not leave the module counted as in use.
        EXPECT_EQ(Kapi::UseCount(), 0);
    }
}

// The minor is assigned but its record is empty, so the lookup succeeds and the second check in
// fpga_open refuses. That failure has its own log text.
TEST_F(FpgaCharTest, AssignedMinorWhoseRecordLacksOpenIsRefused) {
    fpga_ms_timer_ops = fpga_ops{};
    std::unique_ptr<Kapi::File> file;
    EXPECT_EQ(Open(&file), -EINVAL);
    EXPECT_EQ(Kapi::Log(), "<3>fpga_open (338): fpga_ops for minor ID 37 lacks open operation!\n");
    EXPECT_EQ(Kapi::UseCount(), 0);
}

TEST_F(FpgaCharTest, MinorTableBindsEachRecord) {
    const struct {
        unsigned minor;
        fpga_ops* ops;
    } cases[] = {
        {16, &fpga_scpc_tx_ops},     {17, &fpga_scpc_rx1_ops},       {18, &fpga_scpc_rx2_ops},
        {22, &fpga_scpc_sof_ops},    {23, &fpga_scpc_btp_ops},       {24, &fpga_tdma_tx_ops},
        {25, &fpga_tdma_rx1_ops},    {26, &fpga_tdma_rx2_ops},       {27, &fpga_tdma_btp_req_ops},
        {28, &fpga_tdma_tx_sof_ops}, {29, &fpga_scpc_btp_rx_ops},    {31, &fpga_tdma_btp_ops},
        {32, &nios_prog_ops},        {33, &mcd_fpga_interrupts_ops}, {34, &fpga_fp_rx_ops},
        {35, &fpga_tx_hpq_ops},      {36, &fpga_rcs_mac_ops},        {37, &fpga_ms_timer_ops},
    };
    for (const auto& c : cases) EXPECT_EQ(fpga_minor_ops(c.minor), c.ops) << c.minor;
    // 15 and 38 lie just outside the two ends of the table; the others are its gaps.
    for (unsigned minor : {15u, 19u, 20u, 21u, 30u, 38u}) EXPECT_EQ(fpga_minor_ops(minor), nullptr);
}

TEST_F(FpgaCharTest, MissingMembersAnswerTheirErrors) {
    Install(false);
    // A non-zero start value proves that the exclusive open resets the field.
    fpga_ms_timer_ops.last_seen = 7;
    std::unique_ptr<Kapi::File> file;
    ASSERT_EQ(Open(&file), 0);
    EXPECT_EQ(fpga_ms_timer_ops.last_seen, 0u);
    char byte = 0;
    EXPECT_EQ(file->Read(&byte, 1), -EINVAL);
    EXPECT_EQ(file->Write(&byte, 1), -EINVAL);
    // A writev of nothing would be retried for ever, a mapping of nothing used.
    EXPECT_EQ(file->Writev({{&byte, 1}}), -EINVAL);
    std::unique_ptr<Kapi::UserMapping> mapping;
    EXPECT_EQ(file->Mmap(0, 4096, &mapping), -ENODEV);
    EXPECT_EQ(file->Poll(), 0u);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_RING_INFO, 0ul), -ENOTTY);
    EXPECT_EQ(file->Llseek(0, 0), -ESPIPE);
    // Close reports the missing release member. No release ran, so the state is still held
    // afterwards.
    EXPECT_EQ(file->Close(), -EINVAL);
    // The record had no release, so the device is still held.
    EXPECT_EQ(Kapi::UseCount(), 1);
    // Gives the device back by hand; without it the use count check in TearDown would fail.
    fpga_release_exclusive(&device_.state);
}

TEST_F(FpgaCharTest, NonBlockingSecondOpenerIsRefused) {
    Install();
    std::unique_ptr<Kapi::File> first, second;
    ASSERT_EQ(Open(&first), 0);
    EXPECT_EQ(Kapi::UseCount(), 1);
    // The second opener asks not to block, so it gets an error at once instead of sleeping, and
    // neither the use count nor the open count moves.
    EXPECT_EQ(Open(&second, true), -EAGAIN);
    EXPECT_EQ(Kapi::UseCount(), 1);
    EXPECT_EQ(device_.state.count, 1);
    EXPECT_EQ(first->Close(), 0);
    EXPECT_EQ(Kapi::UseCount(), 0);
    // The same non-blocking open succeeds once the holder has gone, so the refusal left nothing
    // behind.
    ASSERT_EQ(Open(&second, true), 0);
    EXPECT_EQ(second->Close(), 0);
}

TEST_F(FpgaCharTest, BlockingOpenerGetsInWhenTheFirstCloses) {
    Install();
    std::unique_ptr<Kapi::File> first, second;
    ASSERT_EQ(Open(&first), 0);
    // The blocking open must run in a process of its own, as it sleeps until this test closes the
    // first file.
    Kapi::Process opener([&] { return long{Open(&second)}; });
    ASSERT_TRUE(opener.WaitSleeping());
    // The sleeper already holds a use count, so the module stays in use while it waits.
    EXPECT_EQ(Kapi::UseCount(), 2);
    EXPECT_EQ(first->Close(), 0);
    ASSERT_TRUE(opener.WaitDone());
    EXPECT_EQ(opener.Result(), 0);
    // The open count is still one: ownership passed from the first file to the second and was not
    // added up.
    EXPECT_EQ(device_.state.count, 1);
    EXPECT_EQ(Kapi::UseCount(), 1);
    EXPECT_EQ(second->Close(), 0);
}

TEST_F(FpgaCharTest, SignalEndsTheWaitAndDropsTheUseCount) {
    Install();
    std::unique_ptr<Kapi::File> first, second;
    ASSERT_EQ(Open(&first), 0);
    Kapi::Process opener([&] { return long{Open(&second)}; });
    ASSERT_TRUE(opener.WaitSleeping());
    opener.Signal();
    ASSERT_TRUE(opener.WaitDone());
    // An interrupted wait must give back its own use count but leave the holder's open count
    // alone, as the next checks show.
    EXPECT_EQ(opener.Result(), -ERESTARTSYS);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(Kapi::UseCount(), 1);
    EXPECT_EQ(device_.state.count, 1);
    EXPECT_EQ(first->Close(), 0);
}

// A sleeper has to test the state again after each wake-up. Here the queue is woken while the
// device is still held, and the opener must go back to sleep instead of entering.
TEST_F(FpgaCharTest, WakeUpOtherThanTheReleaseLeavesTheSleeperWaiting) {
    Install();
    std::unique_ptr<Kapi::File> first, second;
    ASSERT_EQ(Open(&first), 0);
    Kapi::Process opener([&] { return long{Open(&second)}; });
    ASSERT_TRUE(opener.WaitSleeping());
    // Taken before the wake-up, so that the wait below can demand one sleep more and cannot be
    // satisfied by the sleep already in progress.
    const unsigned sleeps = opener.Sleeps();
    {
        // The wake-up is sent with the kernel lock held, and the inner block drops the lock before
        // the test waits for the opener to run.
        Kapi::KernelLock hold;
        kapi_wake_up(&device_.state.queue);
    }
    // Back asleep on the same count, not in a busy device.
    ASSERT_TRUE(opener.WaitSleeping(5000, sleeps + 1));
    EXPECT_FALSE(opener.Done());
    EXPECT_EQ(device_.state.count, 1);
    EXPECT_EQ(first->Close(), 0);
    ASSERT_TRUE(opener.WaitDone());
    EXPECT_EQ(opener.Result(), 0);
    EXPECT_EQ(second->Close(), 0);
}

TEST_F(FpgaCharTest, OfTwoBlockedOpenersExactlyOneGetsIn) {
    Install();
    std::unique_ptr<Kapi::File> first, a, b;
    ASSERT_EQ(Open(&first), 0);
    Kapi::Process opener_a([&] { return long{Open(&a)}; });
    ASSERT_TRUE(opener_a.WaitSleeping());
    Kapi::Process opener_b([&] { return long{Open(&b)}; });
    ASSERT_TRUE(opener_b.WaitSleeping());
    // One holder and two sleepers, each of them counted.
    EXPECT_EQ(Kapi::UseCount(), 3);

    EXPECT_EQ(first->Close(), 0);
    // Whichever got in, the other sleeps on until it closes.
    Kapi::Process* in = nullptr;
    Kapi::Process* out = nullptr;
    // Either opener may win, so both are polled. The first round gives each 100 ms; the second
    // gives the first opener 5000 ms in case the machine is slow.
    for (int round = 0; round < 2 && !in; ++round) {
        if (opener_a.WaitDone(round ? 5000 : 100))
            in = &opener_a, out = &opener_b;
        else if (opener_b.WaitDone(100))
            in = &opener_b, out = &opener_a;
    }
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Result(), 0);
    // Woken with the other, it found the device taken and slept again.
    ASSERT_TRUE(out->WaitSleeping(5000, 2));
    EXPECT_EQ(device_.state.count, 1);
    // The holder and the remaining sleeper are left; the first file's count went with its close.
    EXPECT_EQ(Kapi::UseCount(), 2);

    // The winner's file has to be closed before the loser can finish, so the file is chosen by
    // which opener got in.
    std::unique_ptr<Kapi::File>& held = in == &opener_a ? a : b;
    EXPECT_EQ(held->Close(), 0);
    ASSERT_TRUE(out->WaitDone());
    EXPECT_EQ(out->Result(), 0);
    std::unique_ptr<Kapi::File>& last = out == &opener_a ? a : b;
    EXPECT_EQ(last->Close(), 0);
    // After three opens and three closes the state is back to free.
    EXPECT_EQ(device_.state.count, 0);
}

// The ring mapping, on a ring of four descriptors and buffers of 1552 bytes.
class FpgaMmapTest : public FpgaCharTest {
  protected:
    static constexpr uint32_t kCount = 4;
    static constexpr uint32_t kMtu = 1536;
    // The ring must exist and be set in the device before the file is opened and mapped. The log
    // is cleared again at the end so that the messages of this setup are not compared.
    void SetUp() override {
        FpgaCharTest::SetUp();
        ring_ = fpga_dma_ring_create_mmap_rx(nullptr, kCount, kMtu);
        ASSERT_NE(ring_, nullptr);
        device_.ring = ring_;
        Install(true, true);
        ASSERT_EQ(Open(&file_), 0);
        Kapi::ClearLog();
    }
    void TearDown() override {
        // Order matters: the mapping goes first, so that destroying the ring frees it at once
        // instead of only marking it orphaned, and the file goes before the base class checks the
        // use count.
        mapping_.reset();
        file_.reset();
        // Null when a test has already destroyed the ring itself.
        if (ring_) fpga_dma_ring_destroy_mmap_rx(ring_);
        FpgaCharTest::TearDown();
    }
    // What the ring-map request leaves in the device's record.
    void Ask(uint32_t flags, uint32_t kind = FPGA_DIR_RECEIVE) {
        device_.args.flags = flags;
        device_.args.kind = kind;
        // Any flag other than the descriptor one gets the buffer address, so the invalid-flag test
        // fails on its flags alone.
        device_.args.bus_address =
            flags == FPGA_AREA_DESCRIPTORS ? ring_->bds_bus : ring_->buffer_bus;
    }
    int Map(uint32_t offset, unsigned long length) {
        return file_->Mmap(offset, length, &mapping_);
    }

    fpga_dma_ring* ring_ = nullptr;
    std::unique_ptr<Kapi::File> file_;
    std::unique_ptr<Kapi::UserMapping> mapping_;
};

TEST_F(FpgaMmapTest, DescriptorAreaIsMappedInPlace) {
    Ask(FPGA_AREA_DESCRIPTORS);
    ASSERT_EQ(Map(ring_->bds_bus, 4096), 0);
    EXPECT_TRUE(mapping_->Uncached());
    // fpga_mmap_all records the user address of the area in the ring.
    EXPECT_EQ(ring_->user_bds, static_cast<uint32_t>(mapping_->Start()));
    uint8_t* bytes = mapping_->At(0);
    ASSERT_NE(bytes, nullptr);
    // The last descriptor: wrap bit, length 1552, in the FPGA's byte order.
    const uint8_t last[8] = {0x00, 0x00, 0x00, 0x0b, 0x00, 0x00, 0x06, 0x10};
    // Descriptor 3 starts at byte 48. Its status is 0x0b, which is 0x09 plus the wrap bit, and its
    // length 1552 is 0x0610.
    EXPECT_EQ(memcmp(bytes + 3 * 16, last, sizeof last), 0);
    // Written in place, seen by the module.
    bytes[0 * 16 + 3] = 0x09;
    // The kernel reads the byte the mapping wrote, which proves that both sides see the same
    // memory and not a copy.
    EXPECT_EQ(fpga_bd_get(&ring_->bds[0], FPGA_BDW_STATUS), 0x09u);
}

TEST_F(FpgaMmapTest, BufferAreaMarksEveryDescriptorWithItsOffset) {
    Ask(FPGA_AREA_BUFFERS);
    // 4 x 1552 bytes are two pages.
    ASSERT_EQ(Map(ring_->buffer_bus, 8192), 0);
    EXPECT_EQ(ring_->user_buffers, static_cast<uint32_t>(mapping_->Start()));
    const uint8_t* bds = reinterpret_cast<const uint8_t*>(ring_->bds);
    // Status bits 0 and 3 set (the wrap bit kept), word 2 the buffer's offset.
    const uint8_t expected[4][12] = {
        {0, 0, 0, 0x09, 0, 0, 0x06, 0x10, 0, 0, 0x00, 0x00},
        {0, 0, 0, 0x09, 0, 0, 0x06, 0x10, 0, 0, 0x06, 0x10},
        {0, 0, 0, 0x09, 0, 0, 0x06, 0x10, 0, 0, 0x0c, 0x20},
        {0, 0, 0, 0x0b, 0, 0, 0x06, 0x10, 0, 0, 0x12, 0x30},
    };
    for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(memcmp(bds + 16 * i, expected[i], 12), 0) << i;
    // Word 3 stays the FPGA's bus address.
    EXPECT_EQ(fpga_bd_get(&ring_->bds[2], FPGA_BDW_ADDR_B), ring_->buffer_bus + 2 * 1552);
    // A frame the FPGA wrote is read in place at that offset.
    ring_->buffer_area[2 * 1552] = 0x5a;
    EXPECT_EQ(mapping_->At(2 * 1552)[0], 0x5a);
}

TEST_F(FpgaMmapTest, MappingOutsideTheNamedAreaIsRefused) {
    // The rounded size of the buffer area: 6208 bytes take two pages.
    const uint32_t pages = 2 * 4096;
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t kind;
        int64_t offset;  // from the area's bus address
        unsigned long length;
        int result;
    } cases[] = {
        {"whole area", FPGA_AREA_BUFFERS, FPGA_DIR_RECEIVE, 0, pages, 0},
        {"second page alone", FPGA_AREA_BUFFERS, FPGA_DIR_RECEIVE, 4096, 4096, 0},
        {"a page too long", FPGA_AREA_BUFFERS, FPGA_DIR_RECEIVE, 0, pages + 4096, -EINVAL},
        {"a page past the end", FPGA_AREA_BUFFERS, FPGA_DIR_RECEIVE, pages, 4096, -EINVAL},
        {"a page before", FPGA_AREA_BUFFERS, FPGA_DIR_RECEIVE, -4096, 4096, -EINVAL},
        {"transmit marking", FPGA_AREA_BUFFERS, FPGA_DIR_TRANSMIT, 0, pages, -EINVAL},
        {"descriptors, one page", FPGA_AREA_DESCRIPTORS, FPGA_DIR_RECEIVE, 0, 4096, 0},
        {"descriptors, two pages", FPGA_AREA_DESCRIPTORS, FPGA_DIR_RECEIVE, 0, pages, -EINVAL},
    };
    // The first row maps successfully and so rewrites the descriptors; the check after the loop
    // relies on that.
    for (const Case& c : cases) {
        Ask(c.flags, c.kind);
        // Computed in 64 bits, so the row that starts a page before the area is a plain
        // subtraction.
        const int64_t at = int64_t{device_.args.bus_address} + c.offset;
        // The previous row's mapping is dropped before the next is tried, so no row depends on an
        // earlier one's mapping.
        mapping_.reset();
        EXPECT_EQ(Map(static_cast<uint32_t>(at), c.length), c.result) << c.name;
    }
    // A record not filled by a ring-map request of this ring names nothing.
    Ask(FPGA_AREA_BUFFERS);
    // The flag names the buffers but the address is that of the descriptors, so the comparison
    // with the ring's own address must refuse the request.
    device_.args.bus_address = ring_->bds_bus;
    EXPECT_EQ(Map(ring_->bds_bus, 4096), -EINVAL);
    // Refusals leave the descriptors alone: kind 1 marked nothing.
    EXPECT_EQ(fpga_bd_get(&ring_->bds[1], FPGA_BDW_ADDR_A), 1552u);
}

TEST_F(FpgaMmapTest, AreaValueOtherThanOneOrTwoIsAFault) {
    // Zero, the value after the last valid one, and a valid low bit with the top bit set; the last
    // shows that the flags are not tested as a mask.
    for (uint32_t flags : {0u, 3u, 0x80000001u}) {
        Kapi::ClearLog();
        Ask(FPGA_AREA_BUFFERS);
        device_.args.flags = flags;
        EXPECT_EQ(Map(ring_->buffer_bus, 4096), -EFAULT);
        char line[80];
        snprintf(line, sizeof line, "<3>fpga_mmap_all: invalid mmap_args flags (0x%X)\n", flags);
        EXPECT_EQ(Kapi::Log(), line);
    }
}

TEST_F(FpgaMmapTest, PagesTheRemapSkippedComeFromTheFaultHandler) {
    // Makes the remap report success without entering pages, so the reads below have to go through
    // vm_nopage.
    Kapi::RemapSkipsPages(true);
    Ask(FPGA_AREA_BUFFERS);
    ASSERT_EQ(Map(ring_->buffer_bus + 4096, 4096), 0);
    // The mapping's first page is the area's second.
    EXPECT_EQ(mapping_->At(0), ring_->buffer_area + 4096);
    EXPECT_EQ(mapping_->At(100), ring_->buffer_area + 4196);
    // Offset 4096 in this mapping is 8192 in the area, which is its size, so there is no page to
    // give.
    EXPECT_EQ(mapping_->At(4096), nullptr);
    Kapi::RemapSkipsPages(false);
}

TEST_F(FpgaMmapTest, RingDestroyedWhileMappedKeepsItsPagesUntilTheLastHolderGoes) {
    Ask(FPGA_AREA_BUFFERS);
    ASSERT_EQ(Map(ring_->buffer_bus, 8192), 0);
    std::unique_ptr<Kapi::UserMapping> forked = mapping_->Share();
    EXPECT_EQ(Kapi::MappingsOpened(), 2);
    // The original mapping and its copy each hold the ring.
    EXPECT_EQ(ring_->maps, 2u);
    const uint32_t bus = ring_->buffer_bus;
    ring_->buffer_area[100] = 0x77;

    // The ring goes (a detach or a reload); what user space maps stays.
    fpga_dma_ring_destroy_mmap_rx(ring_);
    // The pointer is kept because the ring record itself stays allocated while it is mapped;
    // clearing ring_ stops TearDown from destroying it a second time.
    fpga_dma_ring* gone = ring_;
    ring_ = nullptr;
    EXPECT_NE(Kapi::Bus(bus, 8192), nullptr);
    EXPECT_EQ(mapping_->At(100)[0], 0x77);
    mapping_.reset();
    EXPECT_EQ(Kapi::MappingsClosed(), 1);
    // The record may be read here only because one mapping remains. After the last one goes it is
    // freed, so the final check looks at the bus address instead.
    EXPECT_EQ(gone->maps, 1u);
    EXPECT_EQ(forked->At(100)[0], 0x77);
    forked.reset();
    EXPECT_EQ(Kapi::MappingsClosed(), 2);
    EXPECT_EQ(Kapi::Bus(bus, 1), nullptr);
}

}  // namespace
