#include "drivers/packet/packet_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "drivers/packet/vossel_driver.h"
#include "foundation/core/mssg_buf.h"

namespace {

using Morvane::PacketDriver;
using Morvane::VosselDriver;

// A driver that is not built yet must still take every buffer it is handed,
// or the shim above would leak it.
TEST(PacketDriverTest, TakesAndReleasesEveryBufferInBothDirections) {
    VosselDriver driver;
    PacketDriver& base = driver;
    MssgBuf* down = MssgBuf::Allocate("packet_driver_test", 128);
    ASSERT_NE(down, nullptr);
    uint32_t free_with_one_out = MssgBuf::FreeCount();
    EXPECT_TRUE(base.PushDown(down));
    EXPECT_EQ(MssgBuf::FreeCount(), free_with_one_out + 1);

    MssgBuf* up = MssgBuf::Allocate("packet_driver_test", 128);
    ASSERT_NE(up, nullptr);
    EXPECT_TRUE(base.PushUp(up));
    EXPECT_EQ(MssgBuf::FreeCount(), free_with_one_out + 1);
}

TEST(PacketDriverTest, KeepsMeshModeVirtualMacAndParamsHookCalls) {
    PacketDriver driver;
    EXPECT_FALSE(driver.IsMeshMode());
    driver.SetMeshMode(true);
    EXPECT_TRUE(driver.IsMeshMode());

    const uint8_t vmac[6] = {0x00, 0x00, 0x5E, 0x00, 0x01, 0x07};
    driver.ModifyVirtualMac(vmac, true);
    driver.ModifyVirtualMac(vmac, false);
    EXPECT_EQ(memcmp(driver.m_virtual_mac, vmac, sizeof vmac), 0);
    EXPECT_FALSE(driver.m_virtual_mac_added);
    EXPECT_EQ(driver.m_virtual_mac_changes, 2);

    EXPECT_EQ(driver.Params().Count(), 0u);
    driver.RunParamsChangeHook();
    EXPECT_EQ(driver.m_params_changes, 1);
}

}  // namespace
