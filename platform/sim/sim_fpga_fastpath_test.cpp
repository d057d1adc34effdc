/*
 * Drives a fast-path node through the module as the program would, then looks at the node directly
 * to see what arrived. The fixture registers and opens a new node for each test, so counters and
 * tallies start at zero. One test covers the stored requests, the refusals and poll, the other the
 * counter record.
 */
#include "platform/sim/sim_fpga_fastpath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace Morvane::Sim {
namespace {

unsigned long Ptr(void* p) { return reinterpret_cast<unsigned long>(p); }

class SimFastPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The module takes ownership; m_node is a borrowed pointer for looking inside, of use
        // while the module keeps the node.
        m_node = static_cast<FpgaFastPathNode*>(
            m_module.AddNode("/dev/mcast-fp-rx", std::make_unique<FpgaFastPathNode>()));
        m_fd = m_module.Open("/dev/mcast-fp-rx", O_RDONLY);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override { m_module.Reset(); }

    FpgaModule m_module;
    FpgaFastPathNode* m_node = nullptr;
    int m_fd = -1;
};

TEST_F(SimFastPathTest, RecordsTheRequestsAndIsNeverReady) {
    EXPECT_EQ(m_module.Ioctl(m_fd, FASTPATH_IOCTL_SNDBUF, 112640), 0);
    EXPECT_EQ(m_node->SendBufferSize(), 112640u);

    uint8_t record[FASTPATH_IFINDEX_SIZE] = {0,    0,    0, 3, 0,    0,    0, 1, 0, 0,
                                             0x0f, 0xa0, 2, 0, 0x5e, 0x10, 0, 1, 0, 0};
    EXPECT_EQ(m_module.Ioctl(m_fd, FASTPATH_IOCTL_IFINDEX_ADD, Ptr(record)), 0);
    ASSERT_EQ(m_node->InterfaceRecords().size(), 1u);
    EXPECT_EQ(0, std::memcmp(m_node->InterfaceRecords()[0].data(), record, sizeof record));

    // A null address is refused before anything is stored.
    EXPECT_EQ(m_module.Ioctl(m_fd, FASTPATH_IOCTL_IFINDEX_ADD, 0), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(m_module.Ioctl(m_fd, FPGA_IOCTL_RING_INFO, Ptr(record)), -1);
    EXPECT_EQ(errno, EINVAL);

    pollfd entry{m_fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0);
}

TEST_F(SimFastPathTest, CountersAreWrittenBigEndianAndCleared) {
    m_node->SetCounter(0, 0x0102030405060708ull);
    m_node->SetCounter(5, 0xff);
    uint8_t record[FASTPATH_COUNTERS_SIZE];
    // Filled with a non-zero pattern, so the zeros expected for unset counters must have been
    // written by the node.
    std::memset(record, 0xee, sizeof record);
    ASSERT_EQ(m_module.Ioctl(m_fd, FASTPATH_IOCTL_GET_COUNTERS, Ptr(record)), 0);
    const uint8_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(record, first, 8));
    const uint8_t zero[8] = {};
    EXPECT_EQ(0, std::memcmp(record + 8, zero, 8));
    // Counter 5 starts at byte 5 * 8 = 40.
    const uint8_t last[8] = {0, 0, 0, 0, 0, 0, 0, 0xff};
    EXPECT_EQ(0, std::memcmp(record + 40, last, 8));

    ASSERT_EQ(m_module.Ioctl(m_fd, FASTPATH_IOCTL_CLEAR_COUNTERS, 0), 0);
    EXPECT_EQ(m_node->Counter(0), 0u);
    EXPECT_EQ(m_node->CounterClears(), 1u);
    // Clearing zeroes the counters but leaves the tally of reads.
    EXPECT_EQ(m_node->CounterReads(), 1u);
}

}  // namespace
}  // namespace Morvane::Sim
