#include "drivers/fpga/bd_ring.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_rx.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {
namespace {

using FpgaTesting::Bench;
using Testing::TraceCapture;

TEST(BDRingTest, RingInfoIsFourBigEndianWords) {
    const uint8_t bytes[8] = {0x06, 0x20, 0x00, 0x40, 0x00, 0x01, 0xff, 0xff};
    const RingInfo info = RingInfo::FromBytes(bytes);
    EXPECT_EQ(info.m_buffer_size, 1568u);
    EXPECT_EQ(info.m_count, 64u);
    EXPECT_EQ(info.m_rings, 1u);
    EXPECT_EQ(info.m_unused, 0xffffu);
}

TEST(BDRingTest, MapRingRefusesWhatItCannotMap) {
    Bench bench;
    bench.module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>(256, 4));
    const int fd = bench.nodes.Open("/dev/fpga-rx1", O_RDWR);
    ASSERT_GE(fd, 0);
    TraceCapture trace;
    BDRing ring(&bench.nodes);
    RingInfo info;
    info.m_buffer_size = 256;
    info.m_count = 4;
    info.m_rings = 1;

    EXPECT_FALSE(ring.MapRing(fd, 1, FPGA_DIR_RECEIVE, FPGA_AREA_DESCRIPTORS, info));
    EXPECT_EQ(trace.tagged(), "[0]Error : Wrong ring number \n");
    trace.Clear();
    EXPECT_FALSE(ring.MapRing(fd, 0, FPGA_DIR_RECEIVE, 3, info));
    EXPECT_TRUE(trace.empty());
    // The module refuses the transmit direction of a receive node.
    EXPECT_FALSE(ring.MapRing(fd, 0, FPGA_DIR_TRANSMIT, FPGA_AREA_DESCRIPTORS, info));
    EXPECT_EQ(trace.tagged(), "[0]Error Mmapping ring \n");
    trace.Clear();
    // A ring without descriptors maps nothing.
    RingInfo empty = info;
    empty.m_count = 0;
    EXPECT_FALSE(ring.MapRing(fd, 0, FPGA_DIR_RECEIVE, FPGA_AREA_DESCRIPTORS, empty));
    EXPECT_FALSE(ring.DescriptorsMapped());
    EXPECT_FALSE(ring.Ready());
    uint8_t out[8];
    EXPECT_EQ(ring.RingRead(out, 4), 0u);

    ASSERT_TRUE(ring.MapRing(fd, 0, FPGA_DIR_RECEIVE, FPGA_AREA_DESCRIPTORS, info));
    ASSERT_TRUE(ring.MapRing(fd, 0, FPGA_DIR_RECEIVE, FPGA_AREA_BUFFERS, info));
    EXPECT_TRUE(ring.UnmapBuffers());
    EXPECT_TRUE(ring.UnmapDescriptors());
    bench.nodes.Close(fd);
}

}  // namespace
}  // namespace Morvane
