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
using Params = std::vector<std::pair<std::string, int>>;
constexpr unsigned kWritable = KAPI_POLLOUT | KAPI_POLLWRNORM;
constexpr uint32_t kBufs = 2;  // descriptors per sub-ring
constexpr uint32_t kRings = 3;

Bytes Control(uint32_t frames) {
    Bytes out(20, 0);
    out[12] = uint8_t(frames >> 24);
    out[13] = uint8_t(frames >> 16);
    out[14] = uint8_t(frames >> 8);
    out[15] = uint8_t(frames);
    return out;
}

// A frame as the burst writer hands it over: the sub-ring number, the 6-byte
// header, the payload.
Bytes Frame(uint32_t sub_ring, size_t payload, uint8_t fill) {
    Bytes out = {uint8_t(sub_ring >> 24),
                 uint8_t(sub_ring >> 16),
                 uint8_t(sub_ring >> 8),
                 uint8_t(sub_ring),
                 0xb0,
                 0xb1,
                 0xb2,
                 0xb3,
                 0xb4,
                 0xb5};
    out.insert(out.end(), payload, fill);
    return out;
}

// Ring update: numbers to deactivate, then to activate, as the program
// writes them (each number minus 1 in its list).
Bytes RingUpdate(const std::vector<uint8_t>& del, const std::vector<uint8_t>& add) {
    Bytes out(68, 0);
    out[1] = uint8_t(del.size());
    for (size_t i = 0; i < del.size(); ++i) out[2 + i] = del[i];
    out[35] = uint8_t(add.size());
    for (size_t i = 0; i < add.size(); ++i) out[36 + i] = add[i];
    return out;
}

// A word request's big-endian record.
struct Word {
    uint8_t bytes[4];
    explicit Word(uint32_t value = 0xdeadbeef) { kapi_put_be32(bytes, value); }
    uint32_t value() const { return kapi_get_be32(bytes); }
};

class FpgaTdmaTxTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
    void Start(const Params& extra = {}, uint32_t rings = kRings) {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        Params params = {
            {"modem_type", 1}, {"num_tx_bufs", int(kBufs)}, {"num_tx_rings", int(rings)}};
        params.insert(params.end(), extra.begin(), extra.end());
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, params), 0);
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
        ASSERT_NE(fpga_tx_ring, nullptr);
        ASSERT_EQ(fpga_tx_ring->size, kBufs * rings);
        file_ = Open();
        ASSERT_NE(file_, nullptr);
        Kapi::ClearLog();
    }
    void Stop() {
        files_.clear();
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    Kapi::File* Open(bool nonblock = true) {
        std::unique_ptr<Kapi::File> file;
        EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_TDMA_TX, nonblock, &file), 0);
        if (!file) return nullptr;
        files_.push_back(std::move(file));
        return files_.back().get();
    }
    // One writev of the control record and the frames.
    long Burst(const Bytes& control, const std::vector<Bytes>& frames) {
        std::vector<kapi_iovec> vector = {{control.data(), control.size()}};
        for (const Bytes& f : frames) vector.push_back({f.data(), f.size()});
        return file_->Writev(vector);
    }
    int Update(const Bytes& record) {
        return file_->Ioctl(FPGA_IOCTL_TX_RING_UPDATE, const_cast<uint8_t*>(record.data()));
    }
    Bytes Status() {
        Bytes record(72, 0xee);
        EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_TX_TDMA_INFO, record.data()), 0);
        return record;
    }
    uint32_t LastBdNumField() const { return (fpga_->Reg(0x20) >> 8) & 0x1f; }
    std::string Proc(const std::string& path) {
        std::string text;
        Kapi::ProcRead(path, &text);
        return text;
    }
    // The frame the FPGA finds in descriptor i of sub-ring n.
    Bytes Sent(uint32_t n, uint32_t i, size_t length) {
        const Bytes sent = fpga_->TakeTx(Kapi::PciFpga::kTxBase, n * kBufs + i);
        if (sent.size() < length) return sent;
        return Bytes(sent.begin(), sent.begin() + long(length));
    }
    uint32_t Status(uint32_t n, uint32_t i) {
        const uint8_t* bd = fpga_->Descriptor(Kapi::PciFpga::kTxBase, n * kBufs + i);
        return bd ? uint32_t(bd[0] << 24 | bd[1] << 16 | bd[2] << 8 | bd[3]) : 0xdeadbeef;
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::vector<std::unique_ptr<Kapi::File>> files_;
    Kapi::File* file_ = nullptr;
    unsigned major_ = 0;
};

TEST_F(FpgaTdmaTxTest, WritevCases) {
    const std::string count_message = "<4>fpga_tdma_tx_writev (453) Exit because count = ";
    const std::string frame_message = "<4>fpga_tdma_tx_writev:490 Exit\n";
    struct Case {
        const char* name;
        Bytes control;
        std::vector<Bytes> frames;
        long result;
        std::string log;
        uint32_t depth0;  // frames then waiting on sub-ring 0
    };
    const Bytes one = Frame(0, 5, 1);
    const std::vector<Case> cases = {
        {"the control record alone", Control(0), {}, 0, "", 0},
        {"31 frames' room, none named", Control(0), std::vector<Bytes>(31, one), 0, "", 0},
        {"33 vectors", Control(0), std::vector<Bytes>(32, one), -EINVAL, count_message + "33\n", 0},
        {"a short control record",
         Bytes(19, 0),
         {},
         -EINVAL,
         "<4>fpga_tdma_tx_writev:460 Exit because iov_len = 19\n",
         0},
        {"a long control record",
         Bytes(24, 0),
         {one},
         -EINVAL,
         "<4>fpga_tdma_tx_writev:460 Exit because iov_len = 24\n",
         0},
        {"more frames counted than given",
         Control(3),
         {one, one},
         -EINVAL,
         count_message + "3\n",
         0},
        {"fewer frames counted than given", Control(1), {one, one}, 1, "", 1},
        {"two frames", Control(2), {one, Frame(0, 7, 2)}, 2, "", 2},
        {"the third finds its sub-ring full", Control(3), {one, one, one}, 2, frame_message, 2},
        {"a sub-ring not active", Control(2), {one, Frame(1, 5, 1)}, 1, frame_message, 1},
        {"a sub-ring beyond the limit", Control(1), {Frame(kRings, 5, 1)}, 0, frame_message, 0},
        {"a sub-ring beyond the table", Control(1), {Frame(0xffffffff, 5, 1)}, 0, frame_message, 0},
        {"a frame without its sub-ring number", Control(1), {Bytes{0, 0, 0}}, 0, frame_message, 0},
        {"a frame without its header", Control(1), {Bytes{0, 0, 0, 0, 1}}, 0, frame_message, 0},
        {"a payload beyond the buffer", Control(1), {Frame(0, 1600, 1)}, 0, frame_message, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        Start();
        EXPECT_EQ(Burst(c.control, c.frames), c.result);
        EXPECT_EQ(Kapi::Log(), c.log);
        Word queued;
        ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_TX_QUEUED_FRAMES, queued.bytes), 0);
        EXPECT_EQ(queued.value(), c.depth0);
        // Nothing reached another sub-ring's descriptors or counters.
        EXPECT_EQ(Status(1, 0), 0u);
        EXPECT_EQ(Status(2, 0), 0u);
    }

    // An empty vector and an unreadable control record.
    EXPECT_EQ(file_->Writev({}), -EINVAL);
    Kapi::ClearLog();
    EXPECT_EQ(file_->Writev({{nullptr, 20}}), -EFAULT);
    EXPECT_EQ(Kapi::Log(), "<4>fpga_tdma_tx_writev:465 Exit\n");
    // A frame that cannot be read ends the burst there.
    const Bytes control = Control(2);
    EXPECT_EQ(file_->Writev({{control.data(), 20}, {one.data(), one.size()}, {nullptr, 15}}), 1);
    // Plain writes are never taken.
    EXPECT_EQ(file_->Write(one.data(), one.size()), -EAGAIN);
}

TEST_F(FpgaTdmaTxTest, FramesGoIntoTheirSubRingsDescriptors) {
    ASSERT_EQ(Update(RingUpdate({}, {1})), 0);  // sub-ring 2
    // Cleared: free, the last of each sub-ring also wrapping.
    EXPECT_EQ(Status(0, 0), 0x4u);
    EXPECT_EQ(Status(0, 1), 0x6u);
    EXPECT_EQ(Status(2, 0), 0x4u);
    EXPECT_EQ(Status(2, 1), 0x6u);
    EXPECT_EQ(Status(1, 0), 0x0u);  // never activated

    EXPECT_EQ(Burst(Control(3), {Frame(2, 4, 0x21), Frame(0, 3, 0x10), Frame(2, 2, 0x22)}), 3);
    // Handed over: loaded and go, the wrap bit kept.
    EXPECT_EQ(Status(2, 0), 0x9u);
    EXPECT_EQ(Status(2, 1), 0xbu);
    EXPECT_EQ(Status(0, 0), 0x9u);
    EXPECT_EQ(Status(0, 1), 0x6u);
    EXPECT_EQ(Sent(2, 0, 4), (Bytes{0x21, 0x21, 0x21, 0x21}));
    EXPECT_EQ(Sent(2, 1, 2), (Bytes{0x22, 0x22}));
    EXPECT_EQ(Sent(0, 0, 3), (Bytes{0x10, 0x10, 0x10}));

    // With loopback the header goes too.
    loopback = 1;
    EXPECT_EQ(Burst(Control(1), {Frame(0, 2, 0x30)}), 1);
    EXPECT_EQ(Sent(0, 1, 8), (Bytes{0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0x30, 0x30}));
}

TEST_F(FpgaTdmaTxTest, RingUpdatesMoveTheLastBdNumField) {
    EXPECT_EQ(LastBdNumField(), 0u);
    ASSERT_EQ(Update(RingUpdate({}, {1, 0})), 0);  // sub-rings 2 and 1
    EXPECT_EQ(LastBdNumField(), 2u);
    // Activating again gives the same record and counts it once.
    fpga_dma_ring* two = fpga_dma_ring_add(fpga_tx_ring, 2);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(fpga_dma_ring_add(fpga_tx_ring, 2), two);
    EXPECT_EQ(two->size, kBufs);
    EXPECT_EQ(two->bds, fpga_tx_ring->bds + 2 * kBufs);
    ASSERT_EQ(Update(RingUpdate({1}, {})), 0);
    EXPECT_EQ(LastBdNumField(), 1u);
    EXPECT_EQ(two->size, 0u);
    EXPECT_EQ(fpga_dma_ring_del(fpga_tx_ring, 2), 0);  // already inactive
    ASSERT_EQ(Update(RingUpdate({0}, {})), 0);
    EXPECT_EQ(LastBdNumField(), 0u);
    // The other fields of the register are left as they were.
    EXPECT_EQ(fpga_->Reg(0x20) & 0x3u, 0x3u);

    // Out of range: the earlier steps stay done.
    EXPECT_EQ(Update(RingUpdate({}, {0, kRings - 1})), -ENOMEM);
    EXPECT_EQ(LastBdNumField(), 1u);
    // Lists longer than 32 and numbers past the table are refused before
    // anything changes.
    Bytes record = RingUpdate({0}, {1});
    record[1] = 33;
    EXPECT_EQ(Update(record), -EINVAL);
    record = RingUpdate({0}, {1});
    record[35] = 33;
    EXPECT_EQ(Update(record), -EINVAL);
    EXPECT_EQ(Update(RingUpdate({0, 32}, {1})), -EINVAL);
    EXPECT_EQ(LastBdNumField(), 1u);
    // 32 is in the table, though not active.
    EXPECT_EQ(Update(RingUpdate({0, 31}, {1})), 0);
    EXPECT_EQ(LastBdNumField(), 2u);
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_TX_RING_UPDATE, nullptr), -EFAULT);

    // Sub-ring 0 stays active after release, the others as the updates left them.
    EXPECT_EQ(file_->Close(), 0);
    const Bytes frame = Frame(2, 1, 1);
    file_ = Open();
    EXPECT_EQ(Burst(Control(1), {frame}), 1);
}

// The FPGA learns the highest sub-ring in use from the 5-bit last_bd_num
// field: 31 is the last it can be told of. Sub-ring 32, in the table when the
// ring is made for 33, would read there as 0 and leave the FPGA serving
// sub-ring 0 alone, so it is never activated.
TEST_F(FpgaTdmaTxTest, SubRing31IsTheLastTheLastBdNumFieldCanName) {
    Stop();
    Start({}, 33);
    ASSERT_EQ(Update(RingUpdate({}, {30})), 0);  // sub-ring 31
    EXPECT_EQ(LastBdNumField(), 31u);
    EXPECT_EQ(Burst(Control(1), {Frame(31, 3, 0x31)}), 1);
    EXPECT_EQ(Sent(31, 0, 3), (Bytes{0x31, 0x31, 0x31}));

    // Sub-ring 32: refused with its reason, the steps before it done.
    Kapi::ClearLog();
    EXPECT_EQ(Update(RingUpdate({}, {0, 31})), -ENOMEM);
    EXPECT_EQ(Kapi::Log(),
              "<4>fpga_dma_ring_add: sub-ring 32 refused: last_bd_num names sub-rings 0 to 31\n");
    EXPECT_EQ(LastBdNumField(), 31u);
    EXPECT_EQ(Status(32, 0), 0u);  // never cleared for the FPGA
    Kapi::ClearLog();
    EXPECT_EQ(Burst(Control(1), {Frame(32, 3, 0x32)}), 0);
    EXPECT_EQ(Kapi::Log(), "<4>fpga_tdma_tx_writev:490 Exit\n");
    const std::string count = Proc("fpga/pci/tx/bd_ring_count");
    EXPECT_EQ(count.find(" 32 "), std::string::npos) << count;
    const Bytes status = Status();
    EXPECT_EQ(status[4 + 2 * 32], 0);
    EXPECT_EQ(status[5 + 2 * 32], 0);

    // Deactivating 31 hands the field to the next below it: sub-ring 1.
    ASSERT_EQ(Update(RingUpdate({30}, {})), 0);
    EXPECT_EQ(LastBdNumField(), 1u);

    // Sub-rings 0 to 31 make the 32 that may be active together.
    std::vector<uint8_t> all;
    for (uint8_t b = 0; b < 31; ++b) all.push_back(b);
    ASSERT_EQ(Update(RingUpdate({}, all)), 0);
    EXPECT_EQ(LastBdNumField(), 31u);
}

TEST_F(FpgaTdmaTxTest, StatusRecordCleansAndCarriesTheWindow) {
    ASSERT_EQ(Update(RingUpdate({}, {1})), 0);
    ASSERT_NE(fpga_isr_tx_1ms, nullptr);
    fpga_isr_tx_1ms((0x35u << 16) | 0x27u);  // sequence and window are 4 bits each
    EXPECT_EQ(Burst(Control(3), {Frame(0, 4, 1), Frame(2, 4, 2), Frame(2, 4, 3)}), 3);
    fpga_->TakeTx(Kapi::PciFpga::kTxBase, 2 * kBufs);
    Bytes want(72, 0);
    want[1] = 0x05;
    want[3] = 0x07;
    want[5] = 1;  // sub-ring 0
    want[9] = 1;  // sub-ring 2, one of two cleaned
    EXPECT_EQ(Status(), want);
    uint8_t seq[4] = {};
    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_TX_FRAME_SEQ, seq), 0);
    EXPECT_EQ(Bytes(seq, seq + 4), (Bytes{0, 5, 0, 7}));
    // The cleaned descriptor takes the next frame.
    EXPECT_EQ(Burst(Control(1), {Frame(2, 4, 4)}), 1);
    EXPECT_EQ(Sent(2, 0, 4), Bytes(4, 4));

    // Depths above the highest active sub-ring read 0.
    ASSERT_EQ(Update(RingUpdate({1}, {})), 0);
    want = Bytes(72, 0);
    want[1] = 0x05;
    want[3] = 0x07;
    want[5] = 1;
    EXPECT_EQ(Status(), want);
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_TX_TDMA_INFO, nullptr), -EFAULT);
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_TX_FRAME_SEQ, nullptr), -EFAULT);
}

TEST_F(FpgaTdmaTxTest, PollReportsWritableOnceAfterOpenAndAfterEachDelivery) {
    std::vector<kapi_wait_queue*> queues;
    EXPECT_EQ(file_->Poll(&queues), kWritable);
    EXPECT_EQ(queues.size(), 2u);
    EXPECT_EQ(file_->Poll(), 0u);
    EXPECT_EQ(file_->Poll(), 0u);
    fpga_isr_tx_1ms(0);
    EXPECT_EQ(file_->Poll(), kWritable);
    EXPECT_EQ(file_->Poll(), 0u);
    fpga_isr_tx_1ms(1);
    fpga_isr_tx_1ms(2);
    EXPECT_EQ(file_->Poll(), kWritable);
    EXPECT_EQ(file_->Poll(), 0u);
    // A new opener starts afresh.
    EXPECT_EQ(file_->Close(), 0);
    EXPECT_EQ(fpga_isr_tx_1ms, nullptr);
    EXPECT_EQ(fpga_isr_frame, nullptr);
    file_ = Open();
    EXPECT_EQ(file_->Poll(), kWritable);
    EXPECT_EQ(file_->Poll(), 0u);
}

TEST_F(FpgaTdmaTxTest, OpenInstallsTheHooksAndActivatesSubRingZero) {
    // Opened in SetUp: sub-ring 0 active, the hooks in, tx-bd-irq out.
    EXPECT_NE(fpga_isr_tx_1ms, nullptr);
    EXPECT_NE(fpga_isr_frame, nullptr);
    EXPECT_EQ(fpga_isr_enabled & (1u << 6), 0u);
    fpga_isr_frame(0x1234);
    std::unique_ptr<Kapi::File> second;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_TDMA_TX, true, &second), -EAGAIN);
    EXPECT_EQ(Kapi::UseCount(), 1);

    // A blocking second opener gets in when the first closes.
    Kapi::Process opener([&] {
        std::unique_ptr<Kapi::File> file;
        int r = Kapi::File::Open(major_, FPGA_MINOR_TDMA_TX, false, &file);
        if (file) file->Close();
        return long(r);
    });
    ASSERT_TRUE(opener.WaitSleeping());
    EXPECT_EQ(file_->Close(), 0);
    ASSERT_TRUE(opener.WaitDone());
    EXPECT_EQ(opener.Result(), 0);
    EXPECT_EQ(Kapi::UseCount(), 0);

    // Without the transmit ring there is nothing to open.
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    Kapi::UnplugPci(0x78);
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_TDMA_TX, true, &second), -ENODEV);
    EXPECT_EQ(Kapi::UseCount(), 0);
}

TEST_F(FpgaTdmaTxTest, RequestsOfTheDevice) {
    Word word(31);
    // 31 allows 32 frames a burst: 33 vectors.
    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_TX_IOV_LENGTH, word.bytes), 0);
    EXPECT_EQ(Burst(Control(0), std::vector<Bytes>(32, Frame(0, 1, 1))), 0);
    EXPECT_EQ(Burst(Control(0), std::vector<Bytes>(33, Frame(0, 1, 1))), -EINVAL);

    word = Word(9);
    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_TX_WINDOW_PERIOD, word.bytes), 0);
    EXPECT_EQ(wake_up_time_in_ms, 9);

    // Mismatch discard: set until the FPGA reports it, then cleared.
    fpga_->ClearWrites();
    fpga_->SetReg(0x00, 0x100);
    word = Word(1);
    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_MISMATCH_DISCARD, word.bytes), 0);
    const uint32_t control = fpga_->Reg(0x20) & ~0x40u;
    EXPECT_EQ(fpga_->Writes(),
              (std::vector<Kapi::PciFpga::Write>{{0x20, control | 0x40}, {0x20, control}}));
    fpga_->ClearWrites();
    word = Word(0);
    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_MISMATCH_DISCARD, word.bytes), 0);
    EXPECT_EQ(fpga_->Writes(), (std::vector<Kapi::PciFpga::Write>{{0x20, control}}));
    // Never reported: 999 reads, then cleared all the same.
    fpga_->SetReg(0x00, 0);
    const size_t before = Kapi::PciLog().size();
    word = Word(1);
    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_MISMATCH_DISCARD, word.bytes), 0);
    EXPECT_EQ(Kapi::PciLog().size() - before, 999u + 2u);
    EXPECT_EQ(fpga_->Reg(0x20) & 0x40u, 0u);

    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_SCPC_QUEUE_DEPTH, word.bytes), 0);
    EXPECT_EQ(word.value(), 0u);
    ASSERT_EQ(file_->Ioctl(FPGA_IOCTL_SCPC_BYTE_COUNT_ERRORS, word.bytes), 0);
    EXPECT_EQ(word.value(), 0u);
    EXPECT_EQ(file_->Ioctl(FPGA_IOCTL_RING_INFO, word.bytes), -ENOTTY);
    for (unsigned request : {FPGA_IOCTL_TX_QUEUED_FRAMES, FPGA_IOCTL_TX_IOV_LENGTH,
                             FPGA_IOCTL_TX_WINDOW_PERIOD, FPGA_IOCTL_MISMATCH_DISCARD,
                             FPGA_IOCTL_SCPC_QUEUE_DEPTH, FPGA_IOCTL_SCPC_BYTE_COUNT_ERRORS})
        EXPECT_EQ(file_->Ioctl(request, nullptr), -EFAULT) << std::hex << request;
}

TEST_F(FpgaTdmaTxTest, BdRingCountReadsWholeAndWritesEveryCounter) {
    ASSERT_EQ(Update(RingUpdate({}, {1})), 0);
    EXPECT_EQ(Burst(Control(3), {Frame(0, 4, 1), Frame(2, 4, 2), Frame(2, 4, 3)}), 3);
    fpga_->TakeTx(Kapi::PciFpga::kTxBase, 2 * kBufs);
    Status();
    const std::string header =
        "  BD RING     NUM WR   NUM SNT  NXT ADDR   CLR ADDR RNG_DEPTH\n"
        " ---------  ---------  -------  ----------  ---------- ---------\n";
    EXPECT_EQ(Proc("fpga/pci/tx/bd_ring_count"),
              header +
                  "         0         1         0   0x00000001  0x00000000         1\n"
                  "         1     N.A.       N.A.      N.A.      N.A.      N.A.\n"
                  "         2         2         0   0x00000000  0x00000001         1\n");
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/tx/bd_ring_count", "0x10002\n"), 8);
    EXPECT_EQ(Proc("fpga/pci/tx/bd_ring_count"),
              header +
                  "         0         2         2   0x00000002  0x00000002         1\n"
                  "         1     N.A.       N.A.      N.A.      N.A.      N.A.\n"
                  "         2         2         2   0x00000002  0x00000002         1\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/tx/bd_ring_count", "x"), -EINVAL);
}

TEST_F(FpgaTdmaTxTest, DumpFlagPrintsEachFrameInWords) {
    EXPECT_EQ(Proc("fpga/pci/debug-tx-buf"), "0\n");
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/debug-tx-buf", "7"), 1);
    EXPECT_EQ(Proc("fpga/pci/debug-tx-buf"), "1\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/debug-tx-buf", "on"), -EINVAL);
    Kapi::ClearLog();
    EXPECT_EQ(Burst(Control(1), {Frame(0, 9, 0xcd)}), 1);
    EXPECT_EQ(Kapi::Log(),
              "\n"
              "\n0000: 0000 0000 B0B1 B2B3 B4B5 CDCD CDCD CDCD "
              "\n0010: CDCD "
              "\n");
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/debug-tx-buf", "0"), 1);
    Kapi::ClearLog();
    EXPECT_EQ(Burst(Control(1), {Frame(0, 9, 0xcd)}), 1);
    EXPECT_EQ(Kapi::Log(), "");
}

// The sub-rings are slices of the transmit ring: a detach takes them down
// with it, and the reattached ring serves them afresh.
TEST_F(FpgaTdmaTxTest, DetachDeactivatesTheSubRings) {
    ASSERT_EQ(Update(RingUpdate({}, {1})), 0);
    EXPECT_EQ(Burst(Control(2), {Frame(0, 4, 1), Frame(2, 4, 2)}), 2);
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    EXPECT_EQ(Burst(Control(1), {Frame(0, 4, 1)}), 0);
    EXPECT_EQ(Burst(Control(1), {Frame(2, 4, 1)}), 0);
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "1"), 1);
    ASSERT_NE(fpga_tx_ring, nullptr);
    EXPECT_EQ(file_->Close(), 0);
    file_ = Open();
    EXPECT_EQ(Burst(Control(2), {Frame(0, 4, 5), Frame(2, 4, 6)}), 1);
    EXPECT_EQ(Sent(0, 0, 4), Bytes(4, 5));
}

// Before the attach the PCI port has no FPGA to reach: the load's writes
// stay in the shadows, and the attach carries them out whole.
TEST(FpgaTdmaTxLoadTest, LoadWritesNothingToTheBusBeforeTheAttach) {
    Kapi::Reset();
    ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"modem_type", 1}}), 0);
    for (const Kapi::PciAccess& access : Kapi::PciLog())
        EXPECT_FALSE(access.write) << access.address;
    Kapi::Unload(kapi_module_fpga);
    EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
}

}  // namespace
