extern "C" {
#include "kernel/fpga/fpga.h"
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
constexpr uint32_t kTickBit = 1u << 23;

class FpgaSmallDevicesTest : public ::testing::Test {
  protected:
    void TearDown() override { Stop(); }
    void Start(int modem_type) {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(
            Kapi::Load(kapi_module_fpga, {{"modem_type", modem_type}, {"num_tx_hpq_bufs", 2}}), 0);
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
        started_ = true;
    }
    void Stop() {
        if (!started_) return;
        files_.clear();
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
        started_ = false;
    }
    int Open(unsigned minor, Kapi::File** out) {
        std::unique_ptr<Kapi::File> file;
        const int r = Kapi::File::Open(major_, minor, true, &file);
        if (file) {
            *out = file.get();
            files_.push_back(std::move(file));
        }
        return r;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(fpga_->Raise(kTickBit));
            Kapi::RunSoftirqs();
        }
    }
    uint32_t Count(Kapi::File* file) {
        uint8_t word[4] = {0xee, 0xee, 0xee, 0xee};
        EXPECT_EQ(file->Ioctl(FPGA_IOCTL_MS_TIMER_COUNT, word), 0);
        return uint32_t(word[0]) << 24 | word[1] << 16 | word[2] << 8 | word[3];
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::vector<std::unique_ptr<Kapi::File>> files_;
    unsigned major_ = 0;
    bool started_ = false;
};

TEST_F(FpgaSmallDevicesTest, TheHighPriorityQueueExistsInTdmaOnly) {
    Start(0);
    Kapi::File* file = nullptr;
    EXPECT_EQ(Open(FPGA_MINOR_TX_HPQ, &file), -ENODEV);
    Stop();

    Start(1);
    ASSERT_EQ(Open(FPGA_MINOR_TX_HPQ, &file), 0);
    EXPECT_EQ(fpga_->Reg(0x94) & 0xff, 9u);
    Kapi::File* second = nullptr;
    EXPECT_EQ(Open(FPGA_MINOR_TX_HPQ, &second), -EAGAIN);

    // A record: its length word, the 6-byte header, the frame.
    const Bytes frame = {0x11, 0x22, 0x33, 0x44, 0x55};
    Bytes record = {0, 0, 0, 11, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5};
    record.insert(record.end(), frame.begin(), frame.end());
    EXPECT_EQ(file->Write(record.data(), record.size()), long(record.size()));
    const Bytes sent = fpga_->TakeNextTx(Kapi::PciFpga::kBtpBase);
    ASSERT_GE(sent.size(), frame.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + long(frame.size())), frame);
    // Errors below -1 are reported as -1: a fault, a record too short.
    EXPECT_EQ(file->Write(nullptr, record.size()), -1);
    EXPECT_EQ(file->Write(record.data(), 9), -1);
    // The sent descriptor is reclaimed before the next record.
    EXPECT_EQ(file->Write(record.data(), record.size()), long(record.size()));
    fpga_->TakeNextTx(Kapi::PciFpga::kBtpBase);
    EXPECT_EQ(file->Write(record.data(), record.size()), long(record.size()));
    EXPECT_EQ(file->Write(record.data(), record.size()), long(record.size()));
}

TEST_F(FpgaSmallDevicesTest, TheTimerCountsTicksThroughItsDivider) {
    Start(1);
    Kapi::File* file = nullptr;
    ASSERT_EQ(Open(FPGA_MINOR_MS_TIMER, &file), 0);
    Kapi::File* second = nullptr;
    EXPECT_EQ(Open(FPGA_MINOR_MS_TIMER, &second), -EAGAIN);

    // The default: a step every four ticks.
    Ticks(7);
    EXPECT_EQ(Count(file), 1u);
    Ticks(1);
    EXPECT_EQ(Count(file), 2u);

    struct Case {
        unsigned long tick;
        int ticks;
        uint32_t steps;
    };
    for (const Case& c : {Case{1, 5, 5}, Case{0, 5, 5}, Case{101, 3, 3}, Case{100, 199, 1},
                          Case{100, 1, 1}, Case{3, 9, 3}}) {
        SCOPED_TRACE(c.tick);
        const uint32_t before = Count(file);
        EXPECT_EQ(file->Ioctl(FPGA_IOCTL_MS_TIMER_TICK, c.tick), 0);
        Ticks(c.ticks);
        EXPECT_EQ(Count(file) - before, c.steps);
    }
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_MS_TIMER_COUNT, nullptr), -EFAULT);
    EXPECT_EQ(file->Ioctl(FPGA_IOCTL_GET_INT_MASK, 0ul), -ENOTTY);

    // Closed, it stops; reopened, it goes on from where it was.
    const uint32_t kept = Count(file);
    files_.clear();
    EXPECT_EQ(fpga_isr_ms_timer, nullptr);
    Ticks(6);
    ASSERT_EQ(Open(FPGA_MINOR_MS_TIMER, &file), 0);
    EXPECT_EQ(Count(file), kept);
    Ticks(3);
    EXPECT_EQ(Count(file), kept + 1);
}

}  // namespace
