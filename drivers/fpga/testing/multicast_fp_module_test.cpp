// The fast path's control against the fpga module itself, loaded in user
// space: what the program tells the module reaches its socket, the frames it
// forwards come out with the interface's address, the console's counters are
// the module's, and the second receiver, which has no node on the module,
// stays closed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fastpath/multicast_fp.h"
#include "drivers/fpga/testing/kernel_fpga_nodes.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using FpgaTesting::KernelFpgaNodes;

class QuietHardware : public MulticastFpHardware {
  public:
    bool SetMcastCtrl(bool, uint32_t, uint32_t, bool) override { return true; }
    bool SetMcastCtrlQueue(bool, bool) override { return true; }
    uint32_t GetMcastTotalCnt(bool) override { return 0; }
    uint32_t GetMcastRmtCnt(bool) override { return 0; }
    uint32_t ResetMcastTotalCnt(bool) override { return 0; }
    uint32_t ResetMcastRmtCnt(bool) override { return 0; }
    void SetMcFpEncryption(bool, bool) override {}
    uint32_t GetProductMode() override { return MulticastFpEncryption::kDvbS2ProductMode; }
    int GetBoardFamily() override { return 6; }
    bool IsDemod2Active() override { return true; }
};

class OneInterface : public LanInterfaceLookup {
  public:
    bool Find(const char* name, uint32_t* index, uint8_t mac[6]) override {
        if (std::strcmp(name, "ixp0") != 0) return false;
        *index = 7;
        const uint8_t address[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
        std::memcpy(mac, address, sizeof address);
        return true;
    }
};

struct NoKeys : MulticastFpKeyHolder {
    void SetMulticastFpKey(MulticastFpEncryption*, MulticastFpToTransecCtrlTx*) override {}
};

// A ring frame with that tag control word: an IPv4 header to 239.16.0.9 at
// TTL 9 and 4 bytes of payload.
Bytes RingFrame(uint16_t tag) {
    return {0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(tag >> 8),
            uint8_t(tag),
            0x45,
            0,
            0,
            24,
            0,
            0,
            0,
            0,
            9,
            17,
            0,
            0,
            10,
            0,
            0,
            1,
            239,
            0x10,
            0,
            9,
            'a',
            'b',
            'c',
            'd'};
}

class MulticastFpModuleTest : public ::testing::Test {
  protected:
    void TearDown() override {
        m_fp.clear();
        EXPECT_EQ(m_nodes.Unload(), std::vector<std::string>{});
    }
    MulticastFP& Make(bool second) {
        m_fp.push_back(std::make_unique<MulticastFP>(&m_keys, second, &m_hardware, nullptr,
                                                     &m_nodes, &m_lookup));
        m_fp.back()->SetTimerManager(&m_timers);
        return *m_fp.back();
    }
    std::string Stats(MulticastFP& fp, const char* reset = nullptr) {
        Testing::RecordingWritable out;
        std::vector<const char*> words = {"mcastfp/rx1", "stats"};
        if (reset) words.push_back(reset);
        MulticastFP::Command(&fp, &out, int(words.size()), words.data());
        return out.Take();
    }
    void Forward(const Bytes& frame) {
        ASSERT_TRUE(m_nodes.Fpga().FillNextRx(Kapi::PciFpga::kFpRxBase, frame, true));
        ASSERT_TRUE(m_nodes.Interrupt(1u << 30));
    }

    KernelFpgaNodes m_nodes{{{"num_fp_rx_bufs", 4}}};
    QuietHardware m_hardware;
    OneInterface m_lookup;
    NoKeys m_keys;
    Testing::TestTimerManager m_timers;
    std::vector<std::unique_ptr<MulticastFP>> m_fp;
};

TEST_F(MulticastFpModuleTest, TheModuleForwardsOnTheInterfaceTheProgramNamed) {
    ASSERT_TRUE(m_nodes.Loaded());
    Testing::TraceCapture trace;
    Options options;
    ASSERT_TRUE(
        options.Parse("[ETH0]\ninterface = ixp0\n[VLAN]\nmode = 1\nvid = 4000\n"
                      "[FASTPATH]\nbase = 100\nbitmap = 3\n"
                      "[FASTPATH_RX2]\nbase = 200\nbitmap = 1\n",
                      false));
    MulticastFP& rx1 = Make(false);
    MulticastFP& rx2 = Make(true);
    rx1.Reload(&options);
    rx2.Reload(&options);
    ASSERT_TRUE(rx1.IsOpen());
    EXPECT_FALSE(rx2.IsOpen());
    EXPECT_NE(trace.text().find("Fatal Error - Could not open device /dev/mcast-fp-rx2: 19 "),
              std::string::npos);

    ASSERT_EQ(Kapi::SocketsLive(), 1u);
    const Kapi::PacketSocket& sock = *Kapi::Socket();
    EXPECT_TRUE(sock.bound);
    EXPECT_EQ(sock.address.ifindex, 7);
    EXPECT_NE(Kapi::Log().find("Socket Buffers: Receive = 212992\t Send = 112640\n"),
              std::string::npos);

    // Tagging on: VLAN 1 goes out untagged, any other with its tag.
    Forward(RingFrame(0x0001));
    Forward(RingFrame(0x6005));
    ASSERT_EQ(sock.sends.size(), 2u);
    const Bytes untagged = {0x01, 0x00, 0x5e, 0x10, 0x00, 0x09, 0x02,
                            0x00, 0x5e, 0x10, 0x00, 0x01, 0x08, 0x00};
    Bytes tagged = untagged;
    tagged[12] = 0x81;
    tagged.insert(tagged.end(), {0x60, 0x05, 0x08, 0x00});
    EXPECT_EQ(sock.sends[0].pieces[0], untagged);
    EXPECT_EQ(sock.sends[1].pieces[0], tagged);
    EXPECT_EQ(sock.sends[1].pieces[1][8], 8);  // the TTL

    Forward(Bytes(12, 0));  // too short: a send error
    EXPECT_EQ(Stats(rx1),
              "num_tx_fp_pkts = 2\nnum_tx_fp_bytes = 80\nnum_drop_fp_pkts = 1\n"
              "num_drop_pkts_ttl_exceeded = 0\nfastpath_total_count_hestral = 0\n"
              "fastpath_match_count_hestral = 0\n");
    // The program clears by value, with no record.
    EXPECT_EQ(Stats(rx1, "reset"),
              "num_tx_fp_pkts = 0\nnum_tx_fp_bytes = 0\nnum_drop_fp_pkts = 0\n"
              "num_drop_pkts_ttl_exceeded = 0\nfastpath_total_count_hestral = 0\n"
              "fastpath_match_count_hestral = 0\n");
}

}  // namespace
}  // namespace Morvane
