#include "stack/manager/scpc_remote_stack_mgr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "drivers/fpga/tx_fpga_driver.h"
#include "foundation/core/nmdid.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "oob/remote/oob_remote.h"
#include "oob/scpc/scpc_rtn_remote.h"
#include "platform/sim/sim_board.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "stack/manager/manager_test_fixture.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Testing::ManagerTest;

Options Parse(const std::string& text) {
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
    return options;
}

constexpr char kRemoteOptions[] =
    "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n"
    "[OPTIONS_FILE]\nproduct_mode = dvbs2\nupstream_product_mode = morvane_scpc\n";

std::string Listing() {
    Testing::RecordingWritable sink;
    Console::GlobalCommandTree().DumpAll(&sink);
    return sink.m_text;
}

class ScpcManagerTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        Testing::AddRemoteFpgaNodes(m_module);
        SetDefaultFpgaNodes(&m_nodes);
        OOB::Remote::ResetProcessValuesForTest();
    }
    void TearDown() override {
        m_stack.reset();
        ConsoleClearCommands();
        SetDefaultFpgaNodes(nullptr);
        m_module.Reset();
        OOB::Remote::ResetProcessValuesForTest();
        ManagerTest::TearDown();
    }
    ScpcRemoteTalvorStackMgr& Scpc() {
        if (!m_stack) m_stack = std::make_unique<ScpcRemoteTalvorStackMgr>();
        return static_cast<ScpcRemoteTalvorStackMgr&>(*m_stack);
    }
    bool InitScpc(const std::string& text = kRemoteOptions) {
        m_options = Parse(text);
        return Scpc().Init(m_options);
    }
    bool HasScpcUcp() const {
        return Listing().find(
                   "scpc_ucp                         0xEFFFFFFE -     SCPC UCP control - printing "
                   "on, off or toggle; \n\t\t\t\tUCP adjustment enable, disable; "
                   "\n\t\t\t\tPrints cumulative FO correction\n") != std::string::npos;
    }

    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes{&m_module};
};

TEST_F(ScpcManagerTest, ItIsAnScpcReturnRemoteBeforeAndAfterInit) {
    ScpcRemoteTalvorStackMgr& s = Scpc();
    EXPECT_EQ(s.GetModemTypeCode(), 32);
    EXPECT_EQ(s.m_tdma_upstream, 0);
    EXPECT_EQ(s.m_sat_column.FirstMode(), 1);
    EXPECT_EQ(s.m_sat_column.SecondMode(), 0);
    ASSERT_TRUE(InitScpc());
    EXPECT_NE(dynamic_cast<OOB::ScpcRtnRemote*>(s.m_oob), nullptr);
    EXPECT_TRUE(s.m_pull_engine.IsLocalQosControl());
    ASSERT_NE(s.m_tx_driver, nullptr);
    EXPECT_EQ(s.m_tx_driver->GetMode(), TxFPGADriver::kScpc);
    EXPECT_TRUE(HasScpcUcp()) << Listing();
    EXPECT_EQ(s.GetModemTypeCode(), 32);
}

TEST_F(ScpcManagerTest, InitFailuresAndTheConsoleCommand) {
    // Without a device id the layer's own start fails: the command stays.
    SetLocalNMDID(NMDID(0, 0));
    EXPECT_FALSE(InitScpc());
    EXPECT_NE(Scpc().m_oob, nullptr);
    EXPECT_TRUE(HasScpcUcp());
    m_stack.reset();
    ConsoleClearCommands();

    // The satellite stack failing first makes no layer and no command.
    fs::remove_all(Path("/pkg"));
    EXPECT_FALSE(InitScpc());
    EXPECT_EQ(Scpc().m_oob, nullptr);
    EXPECT_FALSE(HasScpcUcp());
}

TEST_F(ScpcManagerTest, TheLayerSwitchesTheMulticastFilterWithTheNetwork) {
    ASSERT_TRUE(InitScpc());
    ScpcRemoteTalvorStackMgr& s = Scpc();
    EXPECT_FALSE(s.m_mcast_filter.IsEnabled());
    s.m_oob_shared = OOB::kTxAcquired;
    s.m_oob->OnTimer100ms();
    EXPECT_TRUE(s.m_mcast_filter.IsEnabled());
    s.m_oob->EnterNetwork();
    s.m_oob->LeaveNetwork();
    EXPECT_FALSE(s.m_mcast_filter.IsEnabled());
    s.m_oob->OnTimer100ms();
    EXPECT_TRUE(s.m_mcast_filter.IsEnabled());
    s.m_oob_shared = OOB::kTxDetected;
    s.m_oob->OnTimer100ms();
    EXPECT_FALSE(s.m_mcast_filter.IsEnabled());
}

TEST_F(ScpcManagerTest, ReloadFixesThePayloadAndTheWriteLimitWhateverItAnswers) {
    ASSERT_TRUE(InitScpc(std::string(kRemoteOptions) + "[TX]\ncycle_time = 7\n"));
    ScpcRemoteTalvorStackMgr& s = Scpc();
    ParamSet& params = s.m_tx_driver->TxParams();
    s.m_sat_column.m_distributor.SetPayloadSize(98);
    // Without a satellite address the remote reload fails; the limit is set
    // from the cycle the driver just loaded all the same.
    EXPECT_FALSE(s.Reload(m_options));
    EXPECT_EQ(params.GetInt(TxFPGADriver::kCycleTime), 7);
    EXPECT_EQ(params.GetInt(TxFPGADriver::kWriteLimit), 35);
    EXPECT_EQ(s.m_sat_column.m_distributor.GetPayloadSize(),
              ScpcRemoteTalvorStackMgr::kPayloadSize);

    // A role without a transmit driver leaves the limit alone.
    TxFPGADriver* tx = s.m_tx_driver;
    s.m_tx_driver = nullptr;
    params.SetInt(TxFPGADriver::kWriteLimit, 99);
    s.Reload(m_options);
    s.m_tx_driver = tx;
    EXPECT_EQ(params.GetInt(TxFPGADriver::kWriteLimit), 99);
}

TEST_F(ScpcManagerTest, ThePullSizeChangesNothing) {
    ASSERT_TRUE(InitScpc());
    ScpcRemoteTalvorStackMgr& s = Scpc();
    const uint32_t before = s.m_pull_engine.GetSlotSize();
    s.SetPullSize(438);
    EXPECT_EQ(s.m_pull_engine.GetSlotSize(), before);
}

// A continuous return pushes its control frames (keep-alives aside: the
// features exchange's segments, the NMS reports) into the transmit shim, which
// serves its queue only while its mode word says Acquired: the word follows
// the layer's state, so such a frame goes out once the remote is in.
TEST_F(ScpcManagerTest, TheTransmitShimServesPushedFramesOnceTheReturnIsAcquired) {
    ASSERT_TRUE(InitScpc());
    ScpcRemoteTalvorStackMgr& s = Scpc();
    for (uint32_t state : {OOB::kTxDetected, OOB::kTxAcquired, OOB::kTxOff, OOB::kTxAcquired}) {
        s.m_oob->SetTxMode(state);
        EXPECT_EQ(s.m_tx_shim.GetTxMode(), state);
    }

    // Address 0x8042, the oobc segment marker, a 3-byte body.
    const uint8_t segment[] = {0x80, 0x42, 0x7F, 0xE0, 0x00, 0x00, 0x01, 0x02, 0x03};
    MssgBuf* frame = MssgBuf::Allocate("test", 128);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->Append(sizeof segment, segment));
    ASSERT_TRUE(s.m_oob->PushDown(frame));
    uint32_t length = 0;
    const uint8_t* served = s.m_tx_shim.PullTxFrame(nullptr, &length);
    ASSERT_NE(served, nullptr);
    // Behind the shim's prefix (its length word counts from byte 4 on) and
    // the demand word.
    ASSERT_EQ(length, 10u + 2u + sizeof segment);
    EXPECT_EQ(Bytes(served, served + 4), Bytes({0x00, 0x00, 0x00, 0x11}));
    EXPECT_EQ(Bytes(served + 12, served + length), Bytes(segment, segment + sizeof segment));
    s.m_tx_shim.FreeRxBuffer(const_cast<uint8_t*>(served));
}

TEST_F(ScpcManagerTest, LoadFpgasRunsTheScpcImage) {
    ScpcRemoteTalvorStackMgr& s = Scpc();
    s.m_options = Parse("[OPTIONS_FILE]\nis_mesh = 1\nproduct_mode = dvbs2\n");
    fs::remove(Path(Sim::kStubLog));
    EXPECT_TRUE(s.LoadFpgas());
    EXPECT_EQ(StubCalls(),
              "/usr/sbin/load_fpgas_remote.sh 'mesh' '0' '0' '0' '0' 'ss_disable' "
              "'tx_ss_disable' 'dvbs2' '1' 'x' 'morvane_scpc'\n");
}

}  // namespace
}  // namespace Morvane
