extern "C" {
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned kWritable = KAPI_POLLOUT | KAPI_POLLWRNORM;
constexpr uint32_t kTxInterrupt = 1u << 6;
constexpr uint32_t kBtpInterrupt = 1u << 16;

// A record as the program writes it: the length of header and frame, the
// 6-byte header, the frame.
Bytes Record(size_t size, uint8_t fill) {
    const uint32_t length = uint32_t(size + 6);
    Bytes out = {uint8_t(length >> 24),
                 uint8_t(length >> 16),
                 uint8_t(length >> 8),
                 uint8_t(length),
                 0xa0,
                 0xa1,
                 0xa2,
                 0xa3,
                 0xa4,
                 0xa5};
    out.insert(out.end(), size, fill);
    return out;
}

class FpgaScpcTxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"num_tx_bufs", 2}}), 0);
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
        ASSERT_NE(fpga_tx_ring, nullptr);
        ASSERT_NE(fpga_btp_ring, nullptr);
    }
    void TearDown() override {
        files_.clear();
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    Kapi::File* Open(unsigned minor, bool nonblock = false) {
        std::unique_ptr<Kapi::File> file;
        EXPECT_EQ(Kapi::File::Open(major_, minor, nonblock, &file), 0) << minor;
        files_.push_back(std::move(file));
        return files_.back().get();
    }
    long Write(Kapi::File* file, const Bytes& bytes) {
        return file->Write(bytes.data(), bytes.size());
    }
    // A word request's big-endian record.
    uint32_t Word(Kapi::File* file, unsigned request) {
        uint8_t word[4] = {0xde, 0xad, 0xbe, 0xef};
        EXPECT_EQ(file->Ioctl(request, word), 0);
        return kapi_get_be32(word);
    }
    // Non-blocking writes of big records until the ring and the aggregation
    // buffer are full: how many went in.
    int Fill(Kapi::File* file) {
        int n = 0;
        for (; n < 100; ++n) {
            long r = Write(file, Record(700, uint8_t(n)));
            if (r == -EAGAIN) return n;
            EXPECT_EQ(r, 710);
        }
        return n;
    }
    bool DoorbellRung() {
        for (const auto& w : fpga_->Writes())
            if (w.offset == 0x20 && (w.value & 0x4)) return true;
        return false;
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::vector<std::unique_ptr<Kapi::File>> files_;
    unsigned major_ = 0;
};

TEST_F(FpgaScpcTxTest, WritesRingTheDoorbellAndWaitForCleaning) {
    Kapi::File* file = Open(FPGA_MINOR_SCPC_TX, true);
    EXPECT_EQ(fpga_isr_tx != nullptr, true);
    fpga_->ClearWrites();
    EXPECT_EQ(Write(file, Record(5, 1)), 15);
    EXPECT_TRUE(DoorbellRung());
    EXPECT_EQ(Word(file, FPGA_IOCTL_TX_QUEUED_FRAMES), 1u);
    const int kept = Fill(file);
    EXPECT_GT(kept, 1);
    EXPECT_EQ(Word(file, FPGA_IOCTL_TX_QUEUED_FRAMES), 2u);
    EXPECT_EQ(file->Poll(), 0u);
    // Still full until the byte-count request has cleaned what the FPGA sent.
    EXPECT_EQ(Write(file, Record(700, 2)), -EAGAIN);
    const Bytes first = fpga_->TakeNextTx(Kapi::PciFpga::kTxBase);
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 5), Bytes(5, 1));
    EXPECT_EQ(Write(file, Record(700, 2)), -EAGAIN);
    EXPECT_EQ(Word(file, FPGA_IOCTL_SCPC_QUEUE_DEPTH), 700u);
    // The poll flushes a kept record into the freed descriptor.
    EXPECT_EQ(file->Poll(), 0u);
    EXPECT_EQ(Word(file, FPGA_IOCTL_TX_QUEUED_FRAMES), 2u);
    EXPECT_EQ(Word(file, FPGA_IOCTL_SCPC_BYTE_COUNT_ERRORS), 0u);
}

TEST_F(FpgaScpcTxTest, BlockingWriterSleepsUntilCleaningAndTheTransmitInterrupt) {
    Kapi::File* probe = Open(FPGA_MINOR_SCPC_TX, true);
    Fill(probe);
    EXPECT_EQ(probe->Close(), 0);
    Kapi::File* file = Open(FPGA_MINOR_SCPC_TX);
    const Bytes last = Record(700, 9);
    Kapi::Process writer([&] { return Write(file, last); });
    ASSERT_TRUE(writer.WaitSleeping());
    fpga_->TakeNextTx(Kapi::PciFpga::kTxBase);
    fpga_->TakeNextTx(Kapi::PciFpga::kTxBase);
    {
        uint32_t bytes = 0;
        EXPECT_EQ(file->Ioctl(FPGA_IOCTL_SCPC_QUEUE_DEPTH, &bytes), 0);
    }
    ASSERT_TRUE(fpga_->Raise(kTxInterrupt));
    Kapi::RunSoftirqs();
    ASSERT_TRUE(writer.WaitDone());
    EXPECT_EQ(writer.Result(), 710);

    Kapi::Process interrupted([&] {
        long r;
        do r = Write(file, Record(700, 1));
        while (r > 0);
        return r;
    });
    ASSERT_TRUE(interrupted.WaitSleeping());
    interrupted.Signal();
    ASSERT_TRUE(interrupted.WaitDone());
    EXPECT_EQ(interrupted.Result(), -ERESTARTSYS);
}

TEST_F(FpgaScpcTxTest, LoopbackSendsTheHeaderAndByteCountReadsWhole) {
    Kapi::File* file = Open(FPGA_MINOR_SCPC_TX);
    uint8_t on[4] = {0, 0, 0, 1};
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_SCPC_LOOPBACK, on), 0);
    EXPECT_EQ(loopback, 1);
    EXPECT_EQ(Write(file, Record(4, 0x33)), 14);
    const Bytes sent = fpga_->TakeNextTx(Kapi::PciFpga::kTxBase);
    ASSERT_GE(sent.size(), 10u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 10),
              (Bytes{0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0x33, 0x33, 0x33, 0x33}));
    on[3] = 0;
    ASSERT_EQ(file->Ioctl(FPGA_IOCTL_SCPC_LOOPBACK, on), 0);
    EXPECT_EQ(Write(file, Record(5, 0x44)), 15);
    fpga_->TakeNextTx(Kapi::PciFpga::kTxBase);
    EXPECT_EQ(Word(file, FPGA_IOCTL_SCPC_QUEUE_DEPTH), 0u);

    std::string text;
    ASSERT_GT(Kapi::ProcRead("fpga/scpc/tx/byte_count", &text), 0);
    EXPECT_EQ(text, "Count:0, Added:15, Cleaned:15, Err:0\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/scpc/tx/byte_count", "7\n"), 0);

    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_SCPC_LOOPBACK, nullptr), -EFAULT);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_TX_QUEUED_FRAMES, nullptr), -EFAULT);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_RING_INFO, on), -ENOTTY);
    // Errors of the aggregated write come back unchanged.
    EXPECT_EQ(Write(file, Bytes(9, 0)), -EINVAL);
}

TEST_F(FpgaScpcTxTest, RepeatedOpensKeepTheBuffers) {
    Kapi::File* file = Open(FPGA_MINOR_SCPC_TX, true);
    EXPECT_EQ(Write(file, Record(5, 1)), 15);
    void* in_flight = fpga_tx_ring->buffers[0].tx;
    void* idle = fpga_tx_ring->buffers[1].tx;
    ASSERT_NE(in_flight, nullptr);
    const size_t objects = Kapi::CacheObjects("fpga_tx_cache");
    // A second opener, refused, and the first's buffers as they were.
    std::unique_ptr<Kapi::File> second;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_SCPC_TX, true, &second), -EAGAIN);
    EXPECT_EQ(fpga_tx_ring->buffers[0].tx, in_flight);
    EXPECT_EQ(fpga_tx_ring->buffers[1].tx, idle);
    EXPECT_EQ(Kapi::CacheObjects("fpga_tx_cache"), objects);
    EXPECT_EQ(file->Close(), 0);
    // The frame in flight is still sent whole.
    const Bytes sent = fpga_->TakeNextTx(Kapi::PciFpga::kTxBase);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), Bytes(5, 1));
}

TEST_F(FpgaScpcTxTest, AttachFailingHalfWayLeavesAUsableRing) {
    // The second buffer's allocation fails: the open is refused, the first
    // buffer stays attached, and the next open attaches only the second.
    Kapi::FailCall(2);
    std::unique_ptr<Kapi::File> refused;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_SCPC_TX, true, &refused), -ENOMEM);
    EXPECT_EQ(Kapi::UseCount(), 0);
    void* first = fpga_tx_ring->buffers[0].tx;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(fpga_tx_ring->buffers[1].tx, nullptr);
    Kapi::File* file = Open(FPGA_MINOR_SCPC_TX, true);
    EXPECT_EQ(fpga_tx_ring->buffers[0].tx, first);
    EXPECT_NE(fpga_tx_ring->buffers[1].tx, nullptr);
    EXPECT_EQ(Write(file, Record(5, 2)), 15);
    EXPECT_EQ(Write(file, Record(5, 3)), 15);
    EXPECT_EQ(Word(file, FPGA_IOCTL_TX_QUEUED_FRAMES), 2u);
}

TEST_F(FpgaScpcTxTest, BtpRingIsCleanedByTheBtpInterrupt) {
    Kapi::File* file = Open(FPGA_MINOR_SCPC_BTP, true);
    EXPECT_NE(fpga_isr_btp, nullptr);
    EXPECT_EQ(file->Poll(), kWritable);
    fpga_->ClearWrites();
    EXPECT_EQ(Write(file, Record(5, 7)), 15);
    EXPECT_FALSE(DoorbellRung());
    EXPECT_EQ(Word(file, FPGA_IOCTL_TX_QUEUED_FRAMES), 1u);
    fpga_->TakeNextTx(Kapi::PciFpga::kBtpBase);
    ASSERT_TRUE(fpga_->Raise(kBtpInterrupt));
    Kapi::RunSoftirqs();
    EXPECT_EQ(Word(file, FPGA_IOCTL_TX_QUEUED_FRAMES), 0u);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_SCPC_QUEUE_DEPTH, &file), -ENOTTY);
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(fpga_isr_btp, nullptr);
}

}  // namespace
