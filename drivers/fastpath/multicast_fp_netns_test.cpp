// The LAN interface lookup on a real kernel, in a network namespace of the
// test's own: loopback is the one interface there.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "drivers/fastpath/multicast_fp.h"
#include "foundation/options/options.h"
#include "foundation/testing/ci_skip.h"
#include "foundation/testing/netns.h"
#include "net/os/interface_seam.h"
#include "platform/sim/sim_fpga_fastpath.h"

namespace Morvane {
namespace {

// The body's answer when the kernel (or qemu-user) offers no packet socket.
constexpr int kNoPacketSocket = 78;

// Fixed answers that let the path open; nothing is recorded, as the test looks at the lookup and
// the interface record alone.
struct NoHardware : MulticastFpHardware {
    bool SetMcastCtrl(bool, uint32_t, uint32_t, bool) override { return true; }
    bool SetMcastCtrlQueue(bool, bool) override { return true; }
    uint32_t GetMcastTotalCnt(bool) override { return 0; }
    uint32_t GetMcastRmtCnt(bool) override { return 0; }
    uint32_t ResetMcastTotalCnt(bool) override { return 0; }
    uint32_t ResetMcastRmtCnt(bool) override { return 0; }
    void SetMcFpEncryption(bool, bool) override {}
    uint32_t GetProductMode() override { return 1; }
    int GetBoardFamily() override { return 6; }
    bool IsDemod2Active() override { return false; }
};

// The body reports through its return value: 0 for success, 1 to 6 for the step that failed, 78
// when there is no packet socket.
TEST(MulticastFpNetns, OpenFindsTheInterfaceIndexAndMacThroughAPacketSocket) {
    const int status = Testing::RunInNetworkNamespace([] {
        // Tried first, so that a kernel without packet sockets leads to a skip and not to a failed
        // lookup in step 1.
        const int probe = OpenInterfaceSocket(AF_PACKET, SOCK_RAW, 0);
        if (probe < 0) return kNoPacketSocket;
        ::close(probe);

        OsLanInterfaceLookup lookup;
        uint32_t index = 0;
        // Filled with ones because loopback's address is all zeros: zeros afterwards prove that
        // Find wrote it.
        uint8_t mac[6] = {1, 1, 1, 1, 1, 1};
        if (!lookup.Find("lo", &index, mac)) return 1;
        const uint8_t zeros[6] = {};
        if (index != 1 || std::memcmp(mac, zeros, 6) != 0) return 2;
        if (lookup.Find("nosuch0", &index, mac)) return 3;

        Sim::FpgaModule module;
        // The module owns the node; this pointer only observes it.
        auto* node = static_cast<Sim::FpgaFastPathNode*>(
            module.AddNode("/dev/mcast-fp-rx", std::make_unique<Sim::FpgaFastPathNode>()));
        SimFpgaNodes nodes(&module);
        NoHardware hardware;
        MulticastFP fp(nullptr, false, &hardware, nullptr, &nodes);
        Options options;
        if (!options.Parse("[ETH0]\ninterface = lo\n[VLAN]\nmode = 0\nvid = 0\n"
                           "[FASTPATH]\nbase = 1\nbitmap = 1\n",
                           false)) {
            return 4;
        }
        fp.Reload(&options);
        if (!fp.IsOpen() || node->InterfaceRecords().size() != 1) return 5;
        // Index 1 stands big-endian in the first four bytes; VLAN mode, VLAN id and loopback's MAC
        // leave the other 16 at zero.
        const uint8_t expected[20] = {0, 0, 0, 1};
        if (std::memcmp(node->InterfaceRecords()[0].data(), expected, 20) != 0) return 6;
        return 0;
    });
    // Both skips come before the check of status, since neither value names a failed step.
    if (status == Testing::kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
    if (status == kNoPacketSocket) MRV_SKIP_UNLESS_CI() << "no packet socket in the namespace";
    EXPECT_EQ(status, 0) << "the step that failed";
}

}  // namespace
}  // namespace Morvane
