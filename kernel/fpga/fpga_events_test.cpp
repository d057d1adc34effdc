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
constexpr unsigned kReadable = KAPI_POLLIN | KAPI_POLLRDNORM;
constexpr unsigned kWritable = KAPI_POLLOUT | KAPI_POLLWRNORM;
constexpr uint32_t kBtpBit = 1u << 16;

class FpgaEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"modem_type", 1}}), 0);
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    }
    void TearDown() override {
        files_.clear();
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    Kapi::File* Open(unsigned minor, bool nonblock = true) {
        std::unique_ptr<Kapi::File> file;
        EXPECT_EQ(Kapi::File::Open(major_, minor, nonblock, &file), 0);
        if (!file) return nullptr;
        files_.push_back(std::move(file));
        return files_.back().get();
    }
    void Close(Kapi::File* file) {
        for (auto it = files_.begin(); it != files_.end(); ++it)
            if (it->get() == file) {
                files_.erase(it);
                return;
            }
    }
    // One byte read: the byte, or the negative result.
    long ReadByte(Kapi::File* file) {
        uint8_t byte = 0xee;
        const long n = file->Read(&byte, 1);
        return n == 1 ? byte : n;
    }
    void Interrupt(uint32_t status) {
        ASSERT_TRUE(fpga_->Raise(status));
        Kapi::RunSoftirqs();
    }
    static std::string Report() {
        std::string text;
        Kapi::ProcRead("fpga/pci/btp/btp-buf-info", &text);
        return text;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Interrupt(kBtpBit);
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::vector<std::unique_ptr<Kapi::File>> files_;
    unsigned major_ = 0;
};

TEST_F(FpgaEventsTest, ScpcStartOfFrameCountsReadsAndWraps) {
    Kapi::File* file = Open(FPGA_MINOR_SCPC_SOF);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Poll(), 0u);
    EXPECT_EQ(ReadByte(file), -EAGAIN);

    // Three frames: poll reports them and consumes nothing; one read does.
    Frames(3);
    EXPECT_EQ(file->Poll(), kReadable);
    EXPECT_EQ(file->Poll(), kReadable);
    uint8_t none = 0xee;
    EXPECT_EQ(file->Read(&none, 0), -EINVAL);  // a read of no bytes takes nothing
    EXPECT_EQ(none, 0xee);
    EXPECT_EQ(ReadByte(file), 3);
    EXPECT_EQ(file->Poll(), 0u);
    EXPECT_EQ(ReadByte(file), -EAGAIN);

    // The byte is the count's low 8 bits: 256 events since load read 0.
    Frames(253);
    EXPECT_EQ(ReadByte(file), 0);
    Frames(1);
    EXPECT_EQ(ReadByte(file), 1);

    // A blocking read waits for the next frame; a signal ends the wait.
    Close(file);
    Kapi::File* blocking = Open(FPGA_MINOR_SCPC_SOF, false);
    ASSERT_NE(blocking, nullptr);
    EXPECT_EQ(ReadByte(blocking), 1);  // the open starts from nothing seen
    Kapi::Process reader([&] { return ReadByte(blocking); });
    ASSERT_TRUE(reader.WaitSleeping());
    Frames(1);
    ASSERT_TRUE(reader.WaitDone());
    EXPECT_EQ(reader.Result(), 2);
    Kapi::Process interrupted([&] { return ReadByte(blocking); });
    ASSERT_TRUE(interrupted.WaitSleeping());
    interrupted.Signal();
    ASSERT_TRUE(interrupted.WaitDone());
    EXPECT_EQ(interrupted.Result(), -ERESTARTSYS);

    // Closed, the hook is gone and frames count nowhere.
    Close(blocking);
    EXPECT_EQ(fpga_isr_tx_sof, nullptr);
    EXPECT_EQ(ReadByte(Open(FPGA_MINOR_SCPC_SOF)), 2);
}

TEST_F(FpgaEventsTest, TdmaEventDevicesReadTheFlagAndPollConsumes) {
    struct Device {
        unsigned minor;
        unsigned request;
        fpga_isr_hook** slot;
    };
    for (const Device& d :
         {Device{FPGA_MINOR_TDMA_TX_SOF, FPGA_IOCTL_TDMA_TX_SOF_ACCEPT, &fpga_isr_tdma_tx_sof},
          Device{FPGA_MINOR_TDMA_BTP_REQ, FPGA_IOCTL_BTP_REQ_ACCEPT, &fpga_isr_btp_req}}) {
        SCOPED_TRACE(d.minor);
        Kapi::File* file = Open(d.minor);
        ASSERT_NE(file, nullptr);
        ASSERT_NE(*d.slot, nullptr);
        EXPECT_EQ(ReadByte(file), 1);  // at once, with no event
        EXPECT_EQ(ReadByte(file), 1);
        EXPECT_EQ(file->Poll(), 0u);

        // A poll that reports the events consumes them; reads never do.
        (*d.slot)(0);
        (*d.slot)(0);
        EXPECT_EQ(ReadByte(file), 1);
        EXPECT_EQ(file->Poll(), kReadable);
        EXPECT_EQ(file->Poll(), 0u);

        uint8_t word[4] = {0xee, 0xee, 0xee, 0xee};
        EXPECT_EQ(file->Ioctl(d.request, word), 0);
        EXPECT_EQ(Bytes(word, word + 4), (Bytes{0, 0, 0, 1}));
        EXPECT_EQ(file->Ioctl(d.request, nullptr), -EFAULT);
        EXPECT_EQ(file->Ioctl(FPGA_IOCTL_TDMA_TX_SOF_ACCEPT ^ FPGA_IOCTL_BTP_REQ_ACCEPT ^ d.request,
                              word),
                  -ENOTTY);
        EXPECT_EQ(file->Read(nullptr, 1), -EFAULT);
        uint8_t none = 0xee;
        EXPECT_EQ(file->Read(&none, 0), -EINVAL);
        EXPECT_EQ(none, 0xee);
        Close(file);
        EXPECT_EQ(*d.slot, nullptr);
    }
}

TEST_F(FpgaEventsTest, TheBtpDevicesMoveThePlansOn) {
    Kapi::File* table = Open(FPGA_MINOR_TDMA_BTP);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Poll(), kWritable);
    Bytes plan(64, 0x11);
    plan[0] = 0x34;
    plan[1] = 0x12;
    EXPECT_EQ(table->Write(plan.data(), 3), -EINVAL);
    EXPECT_EQ(table->Write(plan.data(), plan.size()), 64);
    EXPECT_EQ(table->Write(nullptr, 2), -EFAULT);
    std::unique_ptr<Kapi::File> second;  // one opener at a time
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_TDMA_BTP, true, &second), -EAGAIN);

    // The request applies the plan; the device reads the active one back.
    Kapi::File* request = Open(FPGA_MINOR_TDMA_BTP_REQ);
    ASSERT_NE(request, nullptr);
    const std::string freq = {0, 0, 0, 0x34};
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/freq-data", freq), 4);
    fpga_->SetReg(0x90, 0x1234);
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/freq-data", std::string{0, 0, 0x12, 0x34}), 4);
    fpga_isr_btp_req(0);
    EXPECT_EQ(request->Poll(), kReadable);
    EXPECT_EQ(btp_put_to_port, 1u);
    Bytes out(100, 0);
    EXPECT_EQ(table->Read(out.data(), out.size()), 64);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 64), plan);

    // The completions still come after the request device closed: the BTP
    // one as its hook is called, the frequency one by status bit 22.
    Close(request);
    EXPECT_EQ(fpga_isr_btp_req, nullptr);
    ASSERT_NE(fpga_isr_btp_done, nullptr);
    fpga_isr_btp_done(0);
    EXPECT_EQ(btp_put_to_port, 0u);
    EXPECT_EQ(fpga_btp_table->slot[0].free, 1);
    EXPECT_EQ(freq_put_to_port, 1u);
    Interrupt(1u << 22);
    EXPECT_EQ(freq_put_to_port, 0u);
    EXPECT_EQ(fpga_freq_table->slot[gFreqInx].free, 1);

    // The table device's hook on the BTP tasklet does nothing.
    ASSERT_NE(fpga_isr_btp, nullptr);
    Interrupt(kBtpBit);
    Close(table);
    EXPECT_EQ(fpga_isr_btp, nullptr);
}

// The FPGA asks for the next plan only once it holds the one it was given, so
// the tick that serves a request frees that one and applies the next: plan
// after plan goes through the same two buffers, and nothing is allocated.
TEST_F(FpgaEventsTest, EveryRequestServedByTheTickFreesThePlanBeforeAndAppliesTheNext) {
    constexpr uint32_t kRequestAndTick = (1u << 21) | (1u << 23);
    Kapi::File* table = Open(FPGA_MINOR_TDMA_BTP);
    Kapi::File* request = Open(FPGA_MINOR_TDMA_BTP_REQ);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(request, nullptr);
    const size_t allocations = Kapi::Leftovers().size();

    // Two plans ahead: the first request applies the first, the second
    // request frees it and applies the second.
    Bytes plan(40, 0x77);
    plan[1] = 0;
    for (uint8_t seq : {1, 2}) {
        plan[0] = seq;
        ASSERT_EQ(table->Write(plan.data(), plan.size()), 40);
    }
    Interrupt(kRequestAndTick);
    EXPECT_EQ(debug_last_seq_num_applied, 1);
    EXPECT_EQ(btp_put_to_port, 1u);
    EXPECT_EQ(request->Poll(), kReadable);
    Interrupt(kRequestAndTick);
    EXPECT_EQ(debug_last_seq_num_applied, 2);
    EXPECT_NE(Report().find("BTP Update Complete (Buf Freed): 1\n"), std::string::npos);
    EXPECT_EQ(fpga_btp_table->slot[0].free, 1);

    // Then one plan a frame, as a running remote writes them.
    Bytes out(64);
    for (uint32_t seq = 3; seq < 10003; ++seq) {
        plan[0] = uint8_t(seq);
        plan[1] = uint8_t(seq >> 8);
        ASSERT_EQ(table->Write(plan.data(), plan.size()), 40);
        fpga_->SetReg(0x90, seq);
        Interrupt(kRequestAndTick);
        ASSERT_EQ(debug_last_seq_num_applied, uint16_t(seq));
        ASSERT_EQ(table->Read(out.data(), out.size()), 40);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + 40), plan);
        ASSERT_EQ(fpga_btp_table->slot[1 - gBtpSlotInx].free, 1) << seq;
    }
    const std::string report = Report();
    EXPECT_NE(report.find("BTP Count to FW: 10002\n"), std::string::npos) << report;
    EXPECT_NE(report.find("BTP Update Complete (Buf Freed): 10001\n"), std::string::npos);
    EXPECT_EQ(debug_btp_unavailable_count, 0u);
    EXPECT_EQ(fpga_tasklet_count[21], 10002u);
    EXPECT_EQ(Kapi::Leftovers().size(), allocations);

    // A request waits for the tick that serves it.
    ASSERT_EQ(table->Write(plan.data(), plan.size()), 40);
    Interrupt(1u << 21);
    EXPECT_EQ(fpga_tasklet_count[21], 10002u);
    Interrupt(1u << 23);
    EXPECT_EQ(fpga_tasklet_count[21], 10003u);
    EXPECT_NE(Report().find("BTP Count to FW: 10003\n"), std::string::npos);
}

TEST_F(FpgaEventsTest, TheTableDeviceNeedsTheTables) {
    files_.clear();
    Kapi::Unload(kapi_module_fpga);
    fpga_.reset();
    Kapi::Reset();
    ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"modem_type", 1}}), 0);
    major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    ASSERT_EQ(fpga_btp_table, nullptr);
    std::unique_ptr<Kapi::File> file;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_TDMA_BTP, true, &file), -ENODEV);
}

}  // namespace
