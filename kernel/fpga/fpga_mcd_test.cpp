extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr unsigned kReadable = KAPI_POLLIN | KAPI_POLLRDNORM;
constexpr unsigned kLine = 26;

int foreign_calls = 0;
void ForeignHandler(int, void*) { ++foreign_calls; }

class FpgaMcdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        foreign_calls = 0;
    }
    void TearDown() override {
        files_.clear();
        if (loaded_) Kapi::Unload(kapi_module_fpga);
        if (foreign_) kapi_free_irq(kLine, &foreign_calls);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    void Load() {
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"upstream_mode", 1}}), 0);
        loaded_ = true;
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
        std::unique_ptr<Kapi::File> file;
        ASSERT_EQ(Kapi::File::Open(major_, FPGA_MINOR_MCD_INT, true, &file), 0);
        file_ = file.get();
        files_.push_back(std::move(file));
    }
    static uint32_t Reg(uint32_t offset) {
        return fpga_io_get32(fpga_platform_rec->extra->brd_ctrl, offset);
    }
    static void SetReg(uint32_t offset, uint32_t value) {
        fpga_io_put32(fpga_platform_rec->extra->brd_ctrl, offset, value);
    }
    // The FPGA raises these sources; the handler and then the tasklets run.
    void Interrupt(uint32_t status) {
        SetReg(MCD_INT_STATUS_OFFSET, status);
        ASSERT_TRUE(Kapi::RaiseIrq(kLine));
        Kapi::RunSoftirqs();
    }
    long ReadWord(uint32_t* word) {
        uint8_t bytes[4] = {0xee, 0xee, 0xee, 0xee};
        const long n = file_->Read(bytes, 4);
        *word = uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        return n;
    }
    std::string Proc(const std::string& path) {
        std::string text;
        Kapi::ProcRead(path, &text);
        return text;
    }

    std::vector<std::unique_ptr<Kapi::File>> files_;
    Kapi::File* file_ = nullptr;
    unsigned major_ = 0;
    bool loaded_ = false;
    bool foreign_ = false;
};

TEST_F(FpgaMcdTest, TheMaskRequestsPassTheirValueDirectly) {
    Load();
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_GET_INT_MASK, 0ul), 0);
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_SET_INT_MASK, 0x13ul), 0x13);
    EXPECT_EQ(Reg(MCD_INT_MASK_OFFSET), 0x13u);
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_GET_INT_MASK, 0ul), 0x13);
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_RING_INFO, 0ul), -ENOTTY);
    // The handler writes the mask copy back at each interrupt.
    SetReg(MCD_INT_MASK_OFFSET, 0);
    Interrupt(0x1);
    EXPECT_EQ(Reg(MCD_INT_MASK_OFFSET), 0x13u);
}

TEST_F(FpgaMcdTest, TheHandlerDispatchesThreeSourcesAndAcknowledgesTheRest) {
    Load();
    struct Case {
        const char* name;
        uint32_t status;
        void* cookie;
        uint32_t ack;  // 0xdead: left as it was
        uint32_t event;
        std::vector<uint32_t> counts;
    };
    int other = 0;
    const std::vector<Case> cases = {
        {"status 0", 0, nullptr, 0xdead, 0, {0, 0, 0, 0, 0, 0, 0}},
        {"a foreign cookie", 0x13, &other, 0xdead, 0, {0, 0, 0, 0, 0, 0, 0}},
        {"unhandled bits", 0x6c, nullptr, 0x6c, 0, {0, 0, 0, 0, 0, 0, 0}},
        {"the three sources", 0x17, nullptr, 0x4, 0x13, {1, 1, 0, 0, 1, 0, 0}},
    };
    uint32_t calls = 0, empty = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 7; ++i) mcd_isr_count[i] = mcd_tasklet_count[i] = 0;
        SetReg(MCD_INT_ACK_OFFSET, 0xdead);
        if (c.cookie) {
            SetReg(MCD_INT_STATUS_OFFSET, c.status);
            mcd_fpga_isr_handler(kLine, c.cookie);
            Kapi::RunSoftirqs();
        } else {
            Interrupt(c.status);
        }
        ++calls;
        empty += c.ack == 0xdead;
        EXPECT_EQ(Reg(MCD_INT_ACK_OFFSET), c.ack);
        EXPECT_EQ(std::vector<uint32_t>(mcd_isr_count, mcd_isr_count + 7), c.counts);
        EXPECT_EQ(std::vector<uint32_t>(mcd_tasklet_count, mcd_tasklet_count + 7), c.counts);
        EXPECT_EQ(file_->Poll(), c.event ? kReadable : 0u);
        uint32_t word = 0;
        EXPECT_EQ(ReadWord(&word), 4);
        EXPECT_EQ(word, c.event);
    }
    const std::string head = "mcd-interrupts               " + std::to_string(calls) + "         " +
                             std::to_string(empty) + "         0\n";
    EXPECT_EQ(Proc("fpga/mcd/mcd-interrupts").substr(0, head.size()), head);
}

TEST_F(FpgaMcdTest, EventsAreKeptAcrossPollsUntilARead) {
    Load();
    // Two FEC overflows before a poll: one report of status 1.
    Interrupt(0x1);
    Interrupt(0x1);
    EXPECT_EQ(file_->Poll(), kReadable);
    uint32_t word = 0;
    EXPECT_EQ(ReadWord(&word), 4);
    EXPECT_EQ(word, 0x1u);
    EXPECT_EQ(file_->Poll(), 0u);

    // Collected by one poll, not read, another source by the next: both read.
    Interrupt(0x1);
    EXPECT_EQ(file_->Poll(), kReadable);
    Interrupt(0x10);
    EXPECT_EQ(file_->Poll(), kReadable);
    EXPECT_EQ(file_->Read(nullptr, 4), -EFAULT);  // kept for the next read
    // Nothing is stored past a buffer too short for the word, nor taken.
    uint8_t guard[4] = {0xee, 0xee, 0xee, 0xee};
    EXPECT_EQ(file_->Read(guard, 3), -EINVAL);
    EXPECT_EQ(Bytes(guard, guard + 4), Bytes(4, 0xee));
    EXPECT_EQ(ReadWord(&word), 4);
    EXPECT_EQ(word, 0x11u);
    EXPECT_EQ(ReadWord(&word), 4);
    EXPECT_EQ(word, 0u);

    // One opener at a time.
    std::unique_ptr<Kapi::File> second;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_MCD_INT, true, &second), -EAGAIN);
}

TEST_F(FpgaMcdTest, TheCounterFiles) {
    Load();
    Interrupt(0x13);
    Interrupt(0x2);
    Interrupt(0);
    const std::string rule = "-------------------- --------- --------- ---------\n";
    EXPECT_EQ(Proc("fpga/mcd/mcd-interrupts"),
              "mcd-interrupts               3         1         0\n" + rule +
                  "fec-overflow                 1         1\n"
                  "buffer-overrun               2         2\n"
                  "bd-overrun                   0         0\n"
                  "fifo-underrun                0         0\n"
                  "missed-eop                   1         1\n"
                  "rx-dma-pkt-err               0         0\n"
                  "max-len-err                  0         0\n");
    EXPECT_EQ(Proc("fpga/mcd/interrupt/buffer-overrun"), "2\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/mcd/interrupt/buffer-overrun", "9"), 1);
    EXPECT_EQ(mcd_isr_count[1], 9u);
    EXPECT_EQ(mcd_tasklet_count[1], 2u);
    EXPECT_EQ(Kapi::ProcWrite("fpga/mcd/interrupt/buffer-overrun", "nine"), -EINVAL);
    EXPECT_EQ(Kapi::ProcWrite("fpga/mcd/mcd-interrupts", "x"), -EINVAL);
    EXPECT_EQ(Kapi::ProcWrite("fpga/mcd/mcd-interrupts", "5"), 1);
    EXPECT_EQ(std::vector<uint32_t>(mcd_isr_count, mcd_isr_count + 7), std::vector<uint32_t>(7, 5));
    EXPECT_EQ(std::vector<uint32_t>(mcd_tasklet_count, mcd_tasklet_count + 7),
              std::vector<uint32_t>(7, 5));
}

TEST_F(FpgaMcdTest, TheLineIsShared) {
    // Another device on the line: both handlers run, each with its cookie.
    ASSERT_EQ(kapi_request_shared_irq(kLine, ForeignHandler, "other", &foreign_calls), 0);
    foreign_ = true;
    Load();
    Interrupt(0x1);
    EXPECT_EQ(foreign_calls, 1);
    EXPECT_EQ(mcd_isr_count[0], 1u);
}

TEST_F(FpgaMcdTest, ALineHeldAloneFailsTheLoad) {
    ASSERT_EQ(kapi_request_irq(kLine, ForeignHandler, "other", &foreign_calls), 0);
    foreign_ = true;
    Kapi::ClearLog();
    EXPECT_NE(Kapi::Load(kapi_module_fpga, {{"upstream_mode", 1}}), 0);
    EXPECT_NE(Kapi::Log().find("<4>fpga: IRQ #26 is unavailable.\n"), std::string::npos);
}

}  // namespace
