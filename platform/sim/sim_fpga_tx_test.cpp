/*
 * Drives each node from both ends: as the program, through the module's file calls on a
 * descriptor, and as the hardware, through the node pointer. AddNode takes ownership of the new
 * node and returns a pointer, which each test casts back to the type it has just added. Readiness
 * is checked with poll on the descriptor, before and after the steps that should change it, so the
 * tests cover the path from a node's state to what a select or poll loop sees.
 */
#include "platform/sim/sim_fpga_tx.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/core/byte_order.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Sim {
namespace {

// The zero timeout makes this a snapshot that never waits. Both directions are asked for, so
// callers mask out the bit they mean; 0 stands for nothing ready and for a failed poll alike.
short Polled(int fd) {
    pollfd entry{fd, POLLIN | POLLOUT, 0};
    return poll(&entry, 1, 0) == 1 ? entry.revents : 0;
}

unsigned long Arg(void* record) { return reinterpret_cast<unsigned long>(record); }

class SimFpgaTxTest : public ::testing::Test {
  protected:
    void TearDown() override { m_module.Reset(); }

    uint32_t Word(int fd, unsigned long request) {
        // The filler shows up as 0xeeeeeeee if the request succeeds without writing its answer,
        // where a zeroed buffer could pass for a real count of 0.
        uint8_t word[4] = {0xee, 0xee, 0xee, 0xee};
        EXPECT_EQ(m_module.Ioctl(fd, request, Arg(word)), 0);
        return LoadBe32(word);
    }
    // Hands back the raw result instead of expecting success, because several tests use it for
    // values that must be refused.
    int SetWord(int fd, unsigned long request, uint32_t value) {
        uint8_t word[4];
        StoreBe32(word, value);
        return m_module.Ioctl(fd, request, Arg(word));
    }

    FpgaModule m_module;
};

TEST_F(SimFpgaTxTest, StreamNodeQueuesUpToItsLimitAndRefusesTheMismatchRequest) {
    auto* node = static_cast<FpgaStreamTxNode*>(
        m_module.AddNode("/dev/scpc-tx", std::make_unique<FpgaStreamTxNode>(2)));
    const int fd = m_module.Open("/dev/scpc-tx", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(Polled(fd) & POLLOUT);

    const uint8_t a[3] = {1, 2, 3}, b[5] = {4, 5, 6, 7, 8};
    EXPECT_EQ(m_module.Write(fd, a, sizeof a), 3);
    EXPECT_EQ(m_module.Write(fd, b, sizeof b), 5);
    // Two frames meet the limit of 2, so the node stops polling writable and the next write gets
    // EAGAIN.
    EXPECT_FALSE(Polled(fd) & POLLOUT);
    errno = 0;
    EXPECT_EQ(m_module.Write(fd, a, sizeof a), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(Word(fd, FPGA_IOCTL_TX_QUEUED_FRAMES), 2u);
    node->SetBacklogBytes(100);
    // The frames hold 3 + 5 = 8 bytes, and the backlog of 100 makes 108.
    EXPECT_EQ(Word(fd, FPGA_IOCTL_SCPC_QUEUE_DEPTH), 108u);

    errno = 0;
    EXPECT_EQ(SetWord(fd, FPGA_IOCTL_MISMATCH_DISCARD, 1), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(node->MismatchRequests(), 1u);

    EXPECT_EQ(node->TakeFrame(), FrameBytes({1, 2, 3}));
    EXPECT_TRUE(Polled(fd) & POLLOUT);
    // Still two: the frame taken stays in the record, and the refused third write never entered
    // it.
    EXPECT_EQ(node->Written().size(), 2u);
}

TEST_F(SimFpgaTxTest, TdmaNodeIsWritableOncePerWindowAndTakesUpToItsDepth) {
    auto* node = static_cast<FpgaTdmaTxNode*>(
        m_module.AddNode("/dev/fpga-tx", std::make_unique<FpgaTdmaTxNode>(3)));
    const int fd = m_module.Open("/dev/fpga-tx", O_WRONLY);
    ASSERT_GE(fd, 0);
    // No window has been stepped yet, so a new node starts out closed.
    EXPECT_FALSE(Polled(fd) & POLLOUT);

    node->StepWindow(0x0a0b, 0x0102);
    // Has to follow StepWindow, which sets the count to zero.
    node->SetQueuedFrames(1);
    EXPECT_TRUE(Polled(fd) & POLLOUT);
    uint8_t info[FPGA_TDMA_INFO_SIZE];
    // With this filler, the zeros expected in bytes 6 and 7 prove that the request clears the
    // record beyond the three fields it sets.
    std::memset(info, 0xee, sizeof info);
    ASSERT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_TX_TDMA_INFO, Arg(info)), 0);
    const std::vector<uint8_t> head(info, info + 8);
    // Sequence 0x0a0b, window 0x0102 and one queued frame, each as two bytes with the high byte
    // first.
    EXPECT_EQ(head, (std::vector<uint8_t>{0x0a, 0x0b, 0x01, 0x02, 0x00, 0x01, 0, 0}));

    uint8_t header[FPGA_BURST_HEADER_SIZE] = {};
    uint8_t f1[6] = {0, 0, 0, 0, 0xa1, 0xa2}, f2[5] = {0, 0, 0, 1, 0xb1}, f3[4] = {0, 0, 0, 0};
    iovec vector[4] = {{header, sizeof header}, {f1, sizeof f1}, {f2, sizeof f2}, {f3, sizeof f3}};
    // Nothing announced yet: the module refuses the vector.
    errno = 0;
    EXPECT_EQ(m_module.Writev(fd, vector, 4), -1);
    EXPECT_EQ(errno, EINVAL);
    // Zero is refused but still recorded, which is why the announcements below start with it.
    EXPECT_EQ(SetWord(fd, FPGA_IOCTL_TX_IOV_LENGTH, 0), -1);
    ASSERT_EQ(SetWord(fd, FPGA_IOCTL_TX_IOV_LENGTH, 3), 0);
    // Four elements, header included, against three announced. The refusal leaves the window open,
    // so the same vector can go through once 4 is announced.
    EXPECT_EQ(m_module.Writev(fd, vector, 4), -1);
    ASSERT_EQ(SetWord(fd, FPGA_IOCTL_TX_IOV_LENGTH, 4), 0);
    EXPECT_EQ(node->Announcements(), (std::vector<uint32_t>{0, 3, 4}));

    // One queued already, depth 3: two of the three are taken.
    EXPECT_EQ(m_module.Writev(fd, vector, 4), 2);
    EXPECT_EQ(node->QueuedFrames(), 3u);
    EXPECT_FALSE(Polled(fd) & POLLOUT);
    ASSERT_EQ(node->Bursts().size(), 1u);
    // The header is not among m_frames, so index 1 is f2, the third element of the vector.
    EXPECT_EQ(node->Bursts()[0].m_frames[1], FrameBytes({0, 0, 0, 1, 0xb1}));
    EXPECT_EQ(node->Bursts()[0].m_taken, 2u);

    EXPECT_EQ(SetWord(fd, FPGA_IOCTL_TX_WINDOW_PERIOD, 20), 0);
    EXPECT_EQ(node->WindowPeriod(), 20u);
    EXPECT_EQ(SetWord(fd, FPGA_IOCTL_MISMATCH_DISCARD, 1), 0);
    EXPECT_EQ(SetWord(fd, FPGA_IOCTL_MISMATCH_DISCARD, 2), -1);
    // The refused 2 is not recorded, unlike the refused vector length above.
    EXPECT_EQ(node->MismatchValues(), (std::vector<uint32_t>{1}));

    node->StepWindow(0x0a0b, 0x0103);
    EXPECT_TRUE(Polled(fd) & POLLOUT);
    // The three frames held count as sent once the next window begins.
    EXPECT_EQ(node->QueuedFrames(), 0u);
}

// Window after window the node opens and closes to select, and every burst
// reads back as written, however long the bursts kept from before a clear were.
TEST_F(SimFpgaTxTest, TdmaNodeKeepsEachBurstAsWrittenWindowAfterWindow) {
    auto* node = static_cast<FpgaTdmaTxNode*>(
        m_module.AddNode("/dev/fpga-tx", std::make_unique<FpgaTdmaTxNode>(64)));
    const int fd = m_module.Open("/dev/fpga-tx", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(SetWord(fd, FPGA_IOCTL_TX_IOV_LENGTH, 4), 0);
    uint8_t header[FPGA_BURST_HEADER_SIZE] = {7};
    uint8_t a[6] = {0, 0, 0, 0, 0xa1, 0xa2}, b[5] = {0, 0, 0, 1, 0xb1}, c[4] = {0, 0, 0, 2};
    uint8_t d[2] = {0xd1, 0xd2};
    // Frame counts go 3, 1, 2, 3 and frame lengths change by position, so the burst reused from
    // the window before has to shrink as well as grow. The null element of zero length must come
    // back as an empty frame.
    const std::vector<std::vector<iovec>> windows = {
        {{header, sizeof header}, {a, sizeof a}, {b, sizeof b}, {c, sizeof c}},
        {{header, sizeof header}, {d, sizeof d}},
        {{header, sizeof header}, {nullptr, 0}, {c, sizeof c}},
        {{header, sizeof header}, {b, sizeof b}, {a, sizeof a}, {d, sizeof d}},
    };
    const std::vector<std::vector<FrameBytes>> heard = {
        {FrameBytes(a, a + 6), FrameBytes(b, b + 5), FrameBytes(c, c + 4)},
        {FrameBytes(d, d + 2)},
        {FrameBytes(), FrameBytes(c, c + 4)},
        {FrameBytes(b, b + 5), FrameBytes(a, a + 6), FrameBytes(d, d + 2)},
    };
    for (size_t w = 0; w < windows.size(); ++w) {
        SCOPED_TRACE(w);
        // Closed in the first pass because no window has been stepped, and in later ones because
        // the previous pass's writev used its window up.
        EXPECT_FALSE(Polled(fd) & POLLOUT);
        node->StepWindow(1, static_cast<uint16_t>(w));
        EXPECT_TRUE(Polled(fd) & POLLOUT);
        // A null frame with bytes is refused whole, and the window stays open.
        iovec bad[3] = {{header, sizeof header}, {a, sizeof a}, {nullptr, 3}};
        errno = 0;
        EXPECT_EQ(m_module.Writev(fd, bad, 3), -1);
        EXPECT_EQ(errno, EFAULT);
        // Proves that the good frame ahead of the null one was not kept on its own.
        EXPECT_TRUE(node->Bursts().empty());
        EXPECT_TRUE(Polled(fd) & POLLOUT);
        const int count = static_cast<int>(windows[w].size());
        // Each window starts with an empty queue of depth 64, so every frame is taken and the
        // result is the count without the header.
        ASSERT_EQ(m_module.Writev(fd, windows[w].data(), count), count - 1);
        EXPECT_FALSE(Polled(fd) & POLLOUT);
        ASSERT_EQ(node->Bursts().size(), 1u);
        EXPECT_EQ(node->Bursts()[0].m_header, FrameBytes(header, header + sizeof header));
        EXPECT_EQ(node->Bursts()[0].m_frames, heard[w]);
        // Passes the burst to the node's spares, so the next window's write refills it and any
        // leftover would show in the comparisons above. It also keeps the burst count at one per
        // pass.
        node->ClearBursts();
    }
}

TEST_F(SimFpgaTxTest, EventNodeGivesOneByteAnEvent) {
    auto* node = static_cast<FpgaEventNode*>(
        m_module.AddNode("/dev/tdma-tx_sof", std::make_unique<FpgaEventNode>()));
    const int fd = m_module.Open("/dev/tdma-tx_sof", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(Polled(fd) & POLLIN);
    node->Signal(7);
    node->Signal(8);
    EXPECT_TRUE(Polled(fd) & POLLIN);
    uint8_t byte = 0;
    EXPECT_EQ(m_module.Read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 7);
    node->ReadNothingOnce();
    EXPECT_EQ(m_module.Read(fd, &byte, 1), 0);
    // The empty read took nothing, so the event with value 8 is still there.
    EXPECT_EQ(m_module.Read(fd, &byte, 1), 1);
    EXPECT_EQ(byte, 8);
    EXPECT_FALSE(Polled(fd) & POLLIN);
    errno = 0;
    EXPECT_EQ(m_module.Read(fd, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(SimFpgaTxTest, IntNodeAnswersItsMaskAndGivesBigEndianStatusWords) {
    auto* node = static_cast<FpgaIntNode*>(
        m_module.AddNode("/dev/mcd-int", std::make_unique<FpgaIntNode>(0x104)));
    const int fd = m_module.Open("/dev/mcd-int", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The mask comes back as the call's result, so no record is passed.
    EXPECT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_GET_INT_MASK, 0), 0x104);
    // The new mask goes by value, without Arg.
    EXPECT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_SET_INT_MASK, 0x113), 0);
    EXPECT_EQ(node->MaskCalls(),
              (std::vector<FpgaIntNode::MaskCall>{{false, 0x104}, {true, 0x113}}));

    node->Raise(0x01020313);
    EXPECT_TRUE(Polled(fd) & POLLIN);
    uint8_t word[4] = {};
    EXPECT_EQ(m_module.Read(fd, word, 4), 4);
    // The word 0x01020313 arrives with its highest byte first.
    EXPECT_EQ(std::vector<uint8_t>(word, word + 4), (std::vector<uint8_t>{1, 2, 3, 0x13}));
    EXPECT_FALSE(Polled(fd) & POLLIN);
    node->Raise(0x13);
    // Applies to the next read only, which reports 2 although the buffer has room for all 4 bytes.
    node->ShortReadOnce(2);
    EXPECT_EQ(m_module.Read(fd, word, 4), 2);
}

}  // namespace
}  // namespace Morvane::Sim
