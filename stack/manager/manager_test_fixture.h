// Morvane::Testing::ManagerTest: the fixture of the stack manager's tests. It
// makes a simulated board of the given model with what Init and Reload need
// (the board-support version, the local key and certificate, the LAN device
// ixp0 and the folders the LAN settings are written to) and builds a boot
// stack on it.
//
// Only *_test.cpp files include it. Its operations are defined in
// talvor_stack_mgr_test.cpp, beside the test-only helpers they stand on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "board/board_test_support.h"
#include "board/mdm_ctrl.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane::Testing {

class TempSysRoot;

inline constexpr uint32_t kManagerTestSerial = 4242;
inline constexpr char kBaseOptions[] =
    "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n";

// The heartbeat file is relative to the working folder, as on the board, so
// the test works inside the root.
class ManagerTest : public ::testing::Test {
  public:
    explicit ManagerTest(int model = 133);
    ~ManagerTest() override;

    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string& board_path) const;
    std::string StubCalls() const;

    // A new boot stack, Init run with options.
    TalvorStackMgr& Stack();
    bool Init(const std::string& text = kBaseOptions);
    bool Apply(const std::string& text = kBaseOptions);
    bool InitAndApply(const std::string& text = kBaseOptions);

    int m_model;
    std::unique_ptr<TempSysRoot> m_root;
    ManualClock m_clock;
    std::filesystem::path m_old_cwd;
    Options m_options;
    std::unique_ptr<TalvorStackMgr> m_stack;
};

// A Kelvra modem control with the real facade over fixed board queries
// (family 4, model 133): Install at set-up, Make in a test, Remove at
// teardown once the stack that used it is gone.
struct TestModem {
    void Install();
    void Make(const std::string& text);
    // Releases the modem control (again after a Make in the same test).
    void Release();
    void Remove();

    FixedBoardQueries m_queries{4, 133};
    Options m_options;
    MdmCtrl* m_mdm = nullptr;
};

// The fpga module's nodes a remote's drivers open (both receivers, the BTP
// receiver and request, the start of frame and both transmitters), on an
// emptied module.
inline void AddRemoteFpgaNodes(Sim::FpgaModule& module) {
    module.Reset();
    module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>());
    module.AddNode("/dev/fpga-rx2", std::make_unique<Sim::FpgaRxNode>());
    module.AddNode("/dev/scpc-btp-rx", std::make_unique<Sim::FpgaRxNode>());
    module.AddNode("/dev/tdma-btp_req", std::make_unique<Sim::FpgaEventNode>());
    module.AddNode("/dev/tdma-tx_sof", std::make_unique<Sim::FpgaEventNode>());
    module.AddNode("/dev/fpga-tx", std::make_unique<Sim::FpgaTdmaTxNode>());
    module.AddNode("/dev/tx-hpq", std::make_unique<Sim::FpgaStreamTxNode>());
}

}  // namespace Morvane::Testing
