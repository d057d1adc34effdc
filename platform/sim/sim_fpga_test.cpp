/*
 * Exercises the module's open, close, error injection and readiness together with the receive
 * node's two modes, seen from the program's side. MapRing does the request and mmap sequence a
 * driver would, after which the ring test reads and writes descriptor words directly to play the
 * program's half of the hand-over, while InjectFrame plays the other half. Expected bytes are
 * spelled out as literals, so a changed layout shows up.
 */
#include "platform/sim/sim_fpga.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/core/byte_order.h"
#include "platform/sim/sim_fpga_rx.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane::Sim {
namespace {

// What the program's select would see, without waiting.
short Polled(int fd) {
    pollfd entry{fd, POLLIN | POLLOUT, 0};
    // A zero timeout returns at once, and 0 stands for nothing ready; callers mask the direction
    // they care about.
    return poll(&entry, 1, 0) == 1 ? entry.revents : 0;
}

class SimFpgaTest : public ::testing::Test {
  protected:
    void TearDown() override { m_module.Reset(); }

    // Maps both areas of ring 0 the way the receive driver does.
    struct Mapped {
        uint8_t* descriptors = nullptr;
        uint8_t* buffers = nullptr;
        size_t descriptor_length = 0;
        size_t buffer_length = 0;
    };
    Mapped MapRing(int fd) {
        Mapped m;
        uint8_t info[FPGA_RING_INFO_SIZE] = {};
        EXPECT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_RING_INFO, reinterpret_cast<unsigned long>(info)),
                  0);
        const uint16_t size = LoadBe16(info);
        const uint16_t count = LoadBe16(info + 2);
        // Exact lengths, not rounded to pages: a 2-entry ring of 256-byte buffers asks for 32 and
        // 512 bytes. The node accepts any non-zero length up to that of the area.
        m.descriptor_length = size_t{count} * FPGA_BD_SIZE;
        m.buffer_length = size_t{count} * size;
        for (uint32_t area : {1u, 2u}) {
            uint8_t request[FPGA_MAP_SIZE] = {};
            // The other fields stay zero, which the node takes as the receive direction and ring
            // 0.
            StoreBe32(request, area);
            EXPECT_EQ(
                m_module.Ioctl(fd, FPGA_IOCTL_MAP_RING, reinterpret_cast<unsigned long>(request)),
                0);
            const size_t length = area == 1 ? m.descriptor_length : m.buffer_length;
            // The node has written the offset into the request record, so the ioctl must come
            // first.
            void* at = m_module.Mmap(length, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                                     LoadBe32(request + FPGA_MAP_OFFSET));
            EXPECT_NE(at, MAP_FAILED);
            (area == 1 ? m.descriptors : m.buffers) = static_cast<uint8_t*>(at);
        }
        return m;
    }

    FpgaModule m_module;
};

TEST_F(SimFpgaTest, OpenGivesARealDescriptorAndRefusesWhatIsNotThere) {
    m_module.AddNode("/dev/fpga-rx1", std::make_unique<FpgaRxNode>());
    EXPECT_EQ(m_module.Open("/dev/fpga-rx9", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    const int fd = m_module.Open("/dev/fpga-rx1", O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Polled(fd) & POLLIN, 0);
    // One open at a time: a second is refused, with EAGAIN in place of EBUSY when it asks not to
    // block.
    EXPECT_EQ(m_module.Open("/dev/fpga-rx1", O_RDWR), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(m_module.Open("/dev/fpga-rx1", O_RDWR | O_NONBLOCK), -1);
    EXPECT_EQ(errno, EAGAIN);

    // The injected error waits for its own request: the ring info call in between succeeds, the
    // first map request fails and the repeat goes through.
    m_module.FailNext(FpgaModule::kIoctl, EIO, FPGA_IOCTL_MAP_RING);
    uint8_t info[FPGA_RING_INFO_SIZE];
    EXPECT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_RING_INFO, reinterpret_cast<unsigned long>(info)), 0);
    uint8_t request[FPGA_MAP_SIZE] = {0, 0, 0, 1};
    EXPECT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_MAP_RING, reinterpret_cast<unsigned long>(request)),
              -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_MAP_RING, reinterpret_cast<unsigned long>(request)), 0);

    EXPECT_EQ(m_module.Close(fd), 0);
    // The descriptor is already closed, so the module no longer accepts it.
    EXPECT_EQ(m_module.Close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(SimFpgaTest, ReceiveRingIsSharedAndPlayedByTheFpga) {
    // Two descriptors make the ring full after two frames and bring the wrap round quickly.
    auto* node = static_cast<FpgaRxNode*>(
        m_module.AddNode("/dev/fpga-rx1", std::make_unique<FpgaRxNode>(256, 2)));
    const int fd = m_module.Open("/dev/fpga-rx1", O_RDWR);
    ASSERT_GE(fd, 0);

    uint8_t info[FPGA_RING_INFO_SIZE];
    ASSERT_EQ(m_module.Ioctl(fd, FPGA_IOCTL_RING_INFO, reinterpret_cast<unsigned long>(info)), 0);
    const uint8_t expected_info[] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(info, expected_info, sizeof(info)), 0);

    Mapped ring = MapRing(fd);
    ASSERT_NE(ring.descriptors, nullptr);
    // Both descriptors the FPGA's, the second the last, word 2 the offset.
    const uint8_t expected[] = {
        0, 0, 0, 0x09, 0, 0, 0x01, 0x00, 0, 0, 0, 0,    0x80, 0, 0, 0,
        0, 0, 0, 0x0b, 0, 0, 0x01, 0x00, 0, 0, 1, 0x00, 0x80, 0, 1, 0,
    };
    EXPECT_EQ(std::memcmp(ring.descriptors, expected, sizeof(expected)), 0);

    const uint8_t frame[3] = {0xaa, 0xbb, 0xcc};
    ASSERT_TRUE(node->InjectFrame(frame, sizeof(frame)));
    // Status 0x09 has turned into 0x05, and the length field from 256 into the 3 bytes of the
    // frame.
    const uint8_t ready[] = {0, 0, 0, 0x05, 0, 0, 0, 0x03};
    EXPECT_EQ(std::memcmp(ring.descriptors, ready, sizeof(ready)), 0);
    EXPECT_EQ(std::memcmp(ring.buffers, frame, sizeof(frame)), 0);
    EXPECT_NE(Polled(fd) & POLLIN, 0);

    // Fills descriptor 1, so the index wraps to 0, which the program has not handed back.
    ASSERT_TRUE(node->InjectFrame(frame, 1));
    EXPECT_FALSE(node->InjectFrame(frame, 1));  // the ring is full
    EXPECT_EQ(node->Overruns(), 1u);

    // The program hands the first back correctly and the second wrongly.
    StoreBe32(ring.descriptors, 0x09);
    StoreBe32(ring.descriptors + 4, 256);
    StoreBe32(ring.descriptors + 16, 0x0b);
    // The status bits are right, but the length is 1 where the node expects 256.
    StoreBe32(ring.descriptors + 20, 1);
    // A hand-back is judged when the FPGA reaches that descriptor again, so it takes one injection
    // for each.
    ASSERT_TRUE(node->InjectFrame(frame, 2));
    ASSERT_TRUE(node->InjectFrame(frame, 2));
    EXPECT_EQ(node->GoodHandBacks(), 1u);
    EXPECT_EQ(node->BadHandBacks(), 1u);
    // The last-descriptor bit stays where it was.
    EXPECT_EQ(LoadBe32(ring.descriptors + 16), 0x07u);

    munmap(ring.descriptors, ring.descriptor_length);
    munmap(ring.buffers, ring.buffer_length);
    EXPECT_EQ(m_module.Close(fd), 0);
}

TEST_F(SimFpgaTest, ReadModeGivesWholeRecordsOrEagain) {
    auto* node =
        static_cast<FpgaRxNode*>(m_module.AddNode("/dev/fpga-sof", std::make_unique<FpgaRxNode>()));
    const int fd = m_module.Open("/dev/fpga-sof", O_RDWR);
    ASSERT_GE(fd, 0);
    uint8_t out[16];
    EXPECT_EQ(m_module.Read(fd, out, sizeof(out)), -1);
    EXPECT_EQ(errno, EAGAIN);

    const uint8_t a[] = {1, 2, 3};
    const uint8_t b[] = {4, 5, 6, 7, 8, 9};
    node->InjectFrame(a, sizeof(a));
    node->InjectFrame(b, sizeof(b));
    EXPECT_NE(Polled(fd) & POLLIN, 0);
    // Only the first fits beside it: 7 + 10 > 16.
    ASSERT_EQ(m_module.Read(fd, out, sizeof(out)), 7);
    const uint8_t first[] = {0, 0, 0, 3, 1, 2, 3};
    EXPECT_EQ(std::memcmp(out, first, sizeof(first)), 0);
    // The frame that did not fit stayed queued whole.
    ASSERT_EQ(m_module.Read(fd, out, sizeof(out)), 10);
    const uint8_t second[] = {0, 0, 0, 6, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(std::memcmp(out, second, sizeof(second)), 0);
    // The read that emptied the queue also cleared the readiness.
    EXPECT_EQ(Polled(fd) & POLLIN, 0);

    // An injected read error does not consume the frame: the next read still returns its 4 + 3 = 7
    // bytes.
    m_module.FailNext(FpgaModule::kRead, EIO);
    node->InjectFrame(a, sizeof(a));
    EXPECT_EQ(m_module.Read(fd, out, sizeof(out)), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(m_module.Read(fd, out, sizeof(out)), 7);
}

// A node that takes data: writable only when it says so.
class TakingNode : public FpgaNode {
  public:
    TakingNode() : FpgaNode(kFromProgram) {}
};

TEST_F(SimFpgaTest, TakingNodeIsWritableOnlyWhenReady) {
    auto* node = m_module.AddNode("/dev/fpga-tx", std::make_unique<TakingNode>());
    const int fd = m_module.Open("/dev/fpga-tx", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Polled(fd) & (POLLOUT | POLLIN), 0);
    // The test stands in for the device here, since TakingNode has no code that sets readiness
    // itself.
    node->SetReady(true);
    EXPECT_NE(Polled(fd) & POLLOUT, 0);
    node->SetReady(false);
    EXPECT_EQ(Polled(fd) & POLLOUT, 0);
}

}  // namespace
}  // namespace Morvane::Sim
