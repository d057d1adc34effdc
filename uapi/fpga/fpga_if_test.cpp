/*
 * Takes request codes apart with the kernel's _IOC_* macros and compares the fields with literals,
 * so an accidental change to a listed code's direction, number or size fails here.
 */
#include "uapi/fpga/fpga_if.h"

#include <gtest/gtest.h>

namespace {

// Direction, number and size of every request, as the module decodes them.
TEST(FpgaIfTest, RequestsCarryTheirDirectionNumberAndSize) {
    struct Case {
        unsigned long request;
        unsigned direction;
        unsigned number;
        unsigned size;
    };
    // Only requests with a row are checked. On x86 the first is 0x8008710b: read (2) in the top
    // two bits, size 8, 'q' (0x71), number 11.
    const Case cases[] = {
        {FPGA_IOCTL_RING_INFO, _IOC_READ, 11, 8},
        {FPGA_IOCTL_MAP_RING, _IOC_WRITE, 9, 20},
        {FPGA_IOCTL_TX_QUEUED_FRAMES, _IOC_READ, 1, 4},
        {FPGA_IOCTL_SCPC_QUEUE_DEPTH, _IOC_READ, 22, 4},
        {FPGA_IOCTL_MISMATCH_DISCARD, _IOC_WRITE, 12, 4},
        {FPGA_IOCTL_TX_TDMA_INFO, _IOC_READ, 3, 72},
        {FPGA_IOCTL_TX_IOV_LENGTH, _IOC_WRITE, 5, 4},
        {FPGA_IOCTL_TX_WINDOW_PERIOD, _IOC_WRITE, 19, 4},
        {FPGA_IOCTL_GET_INT_MASK, _IOC_READ, 17, 4},
        {FPGA_IOCTL_SET_INT_MASK, _IOC_WRITE, 18, 4},
        {FASTPATH_IOCTL_SNDBUF, _IOC_WRITE, 25, 4},
        {FASTPATH_IOCTL_IFINDEX_ADD, _IOC_WRITE, 13, 4},
        {FASTPATH_IOCTL_GET_COUNTERS, _IOC_WRITE, 14, 4},
        {FASTPATH_IOCTL_CLEAR_COUNTERS, _IOC_WRITE, 16, 4},
    };
    for (const Case& c : cases) {
        // A failed EXPECT_EQ doesn't stop the loop, so the number tells which row failed.
        SCOPED_TRACE(c.number);
        // RCS_MAC_IOCTL_INFO (0xAA) can't be a row: its type byte is 0.
        EXPECT_EQ(_IOC_TYPE(c.request), static_cast<unsigned>('q'));
        EXPECT_EQ(_IOC_DIR(c.request), c.direction);
        EXPECT_EQ(_IOC_NR(c.request), c.number);
        EXPECT_EQ(_IOC_SIZE(c.request), c.size);
    }
}

}  // namespace
