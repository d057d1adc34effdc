#include "drivers/packet/packet_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "drivers/framework/devices.h"

namespace {

using Morvane::PacketDriver;

// Hands out a few frames to send and counts what comes back.
class FramesToSend : public Morvane::Devices::Interface {
  public:
    uint8_t* AllocRxBuffer(uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void FreeRxBuffer(uint8_t* data) override { m_freed.push_back(data); }
    bool ReceiveFrame(uint8_t*, uint32_t) override { return false; }
    uint8_t* PullTxFrame(void*, uint32_t* length) override {
        if (m_pulled == 3) return nullptr;
        *length = 60;
        return &m_frames[m_pulled++];
    }
    uint8_t m_frames[3] = {};
    int m_pulled = 0;
    std::vector<uint8_t*> m_freed;
};

// A driver that is not built yet must still give back every frame it is
// kicked for, or the shim's queue would fill and its buffers leak.
TEST(PacketDriverTest, KickedItPullsEveryFrameAndGivesEachBack) {
    PacketDriver driver;
    PacketDriver& base = driver;
    base.EnableTx();  // no interface: nothing to pull

    FramesToSend frames;
    base.SetInterface(&frames);
    frames.SetDriver(&base);
    frames.KickDriver();
    EXPECT_EQ(frames.m_pulled, 3);
    EXPECT_EQ(frames.m_freed, (std::vector<uint8_t*>{&frames.m_frames[0], &frames.m_frames[1],
                                                     &frames.m_frames[2]}));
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
