// The recovery entry driven in this process: each path from the checks to the
// recovery stack's loop or the error state, on a simulated board whose devices
// record what the facade sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/board_wait.h"
#include "board/device_ids.h"
#include "board/event_codes.h"
#include "board/ext_intf.h"
#include "board/mdm_ctrl.h"
#include "crypto/fips/fips_mode.h"
#include "drivers/fpga/fpga_node_seam.h"
#include "foundation/loop/event_loop.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"
#include "mgmt/telnet_console_server.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_rx.h"
#include "stack/board/board_info.h"
#include "stack/error/startup_state.h"
#include "stack/manager/manager_test_fixture.h"
#include "stack/recovery/recovery_stack_mgr.h"
#include "stack/role/modem_role.h"
#include "stack/startup/startup_services.h"

namespace Morvane {
namespace {

namespace fs = std::filesystem;
using Testing::ManagerTest;
using Testing::TraceCapture;

struct Sent {
    uint32_t device;
    uint32_t event;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> g_sent;

// Every device of the board but the facade: notes each event and takes it.
class Recorder : public Testing::QuietDevice {
  public:
    using QuietDevice::QuietDevice;
    bool HandleEvent(uint32_t event, void*) override {
        g_sent.push_back({m_id, event});
        return true;
    }
};
Device* MakeRecorder(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new Recorder(owner, id, family);
}
bool SentTo(uint32_t device, uint32_t event) {
    for (const Sent& s : g_sent)
        if (s.device == device && s.event == event) return true;
    return false;
}

// A timer of the global loop that runs a function on the next pass.
class CallTimer : public BaseTimer {
  public:
    explicit CallTimer(std::function<void()> call)
        : BaseTimer("test call", &GlobalEventLoop()), m_call(std::move(call)) {}
    void AddNow() {
        timeval now;
        GetWallClock(&now);
        m_expiry_sec = static_cast<int32_t>(now.tv_sec);
        m_expiry_usec = static_cast<int32_t>(now.tv_usec);
        Keeper()->AddTimer(this);
    }
    void Expire(const timeval&) override {
        ++m_fired;
        m_call();
    }
    std::function<void()> m_call;
    int m_fired = 0;
};

bool StartConsole(Options*, const char*) {
    StartupState& state = GetStartupState();
    if (state.m_console_server) return true;
    auto server = std::make_unique<TelnetConsoleServer>();
    if (!server->Init(0, true)) return false;
    state.m_console_server = server.release();
    return true;
}

// What the role's maker makes in these tests.
bool g_fail_init_recovery = false;
std::string g_console_name_in_loop;
bool g_stack_was_global = false;

class TestRecoveryStack : public RemoteRecoveryTalvorStackMgr {
  public:
    bool InitRecovery(const Options& options, bool load_fpgas) override {
        if (g_fail_init_recovery) return false;
        return RemoteRecoveryTalvorStackMgr::InitRecovery(options, load_fpgas);
    }
};
TalvorStackMgr* MakeTestRecovery() { return new TestRecoveryStack(); }

constexpr char kRemoteOptions[] =
    "[OPTIONS_FILE]\nmodem_type = remote\n[NMS]\ntls_mnc_server_port = 0\n"
    "NRD_server_ip = 127.0.0.1\n[CONSOLE]\nlisten_port = 0\n"
    "[ETH0]\ninterface = ixp0\naddress = 192.168.77.1\nnetmask = 255.255.255.0\n"
    "[RX1]\ndevice_name = rx1\n";
constexpr char kSat0_1[] = "[SAT0_1]\naddress = 10.9.8.7\nnetmask = 255.255.255.252\n";

class RecoveryEntryTest : public ManagerTest {
  protected:
    RecoveryEntryTest() : ManagerTest(133) {}

    void SetUp() override {
        ManagerTest::SetUp();
        m_module.Reset();
        m_module.AddNode("/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>());
        SetDefaultFpgaNodes(&m_nodes);
        ResetFipsDefaults();
        ResetStartupStateForTest();
        StartupState& state = GetStartupState();
        state.m_debug = true;
        state.m_init_console = &StartConsole;
        ConsoleClearCommands();
        SetBoardQueries(&m_queries);
        for (uint32_t id = 0; id < BoardCtrl::kDeviceSlots; ++id)
            BoardCtrl::SetDeviceCreator(id, &MakeRecorder);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &CreateExtDevice);
        SetBoardWait([](uint32_t) {});
        m_factories = GetRoleFactories();
        SetRoleFactories({nullptr, nullptr, &MakeTestRecovery});
        g_fail_init_recovery = false;
        g_sent.clear();
    }
    void TearDown() override {
        if (m_mdm) m_mdm->Release();
        m_mdm = nullptr;
        SetRoleFactories(m_factories);
        ResetStartupStateForTest();
        ResetFipsDefaults();
        Console::Manager::Instance().SetName("talvor");
        ConsoleClearCommands();
        GlobalEventLoop().Stop(false);
        SetBoardWait(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        SetBoardQueries(nullptr);
        SetDefaultFpgaNodes(nullptr);
        m_module.Reset();
        ManagerTest::TearDown();
    }

    void MakeModem() {
        m_board_options = Options();
        ASSERT_TRUE(m_board_options.Parse("[OPTIONS_FILE]\nproduct_mode = dvbs\n", false));
        m_mdm = CreateKelvraMdmCtrl(&m_board_options);
        ASSERT_NE(m_mdm, nullptr);
        g_sent.clear();
    }

    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes{&m_module};
    Testing::FixedBoardQueries m_queries{4, 133};
    Options m_board_options;
    MdmCtrl* m_mdm = nullptr;
    RoleFactories m_factories{};
};

// Every traced text, whichever way it went out.
struct Lines {
    std::string m_text;
};
bool Has(const Lines& trace, const std::string& text) {
    return trace.m_text.find(text) != std::string::npos;
}

TEST_F(RecoveryEntryTest, EachPathEndsInItsOutcomeWithItsTexts) {
    constexpr char kCallerReason[] = "Start talvor in recovery stack";
    constexpr char kCreateFailed[] = "Recovery stack: create recovery stack failed";
    constexpr char kInitOrApply[] = "Recovery Stack: failed to init or reload stack config";
    struct Case {
        const char* what;
        std::string options;
        std::function<void(RecoveryEntryTest&)> prepare;
        bool modem;
        std::vector<std::string> traces;  // each among the trace lines
        const char* error_reason;         // null: no error state
        bool ran;                         // the recovery stack's loop ran
        bool initialized = true;          // MdmCtrl::Init already ran
    };
    const std::string plain = std::string(kRemoteOptions) + kSat0_1;
    const Case cases[] = {
        {"FIPS mode",
         plain,
         [](RecoveryEntryTest&) { SetFipsMode(true); },
         true,
         {},
         kCallerReason,
         false},
        {"TRANSEC enc_flag",
         plain + "[TRANSEC]\nenc_flag = 1\n",
         nullptr,
         true,
         {"InTransecMode = Yes\n"},
         kCallerReason,
         false},
        {"no modem control",
         plain,
         nullptr,
         false,
         {"Recovery stack: create recovery stack failed\n"},
         kCreateFailed,
         false},
        {"no stack manager",
         plain,
         [](RecoveryEntryTest&) { SetRoleFactories({}); },
         true,
         {"Recovery stack: create recovery stack failed\n"},
         kCreateFailed,
         false},
        {"InitRecovery fails",
         plain,
         [](RecoveryEntryTest&) { g_fail_init_recovery = true; },
         true,
         {"Fail to initialize RecoveryStack\n"},
         kInitOrApply,
         false},
        {"ApplyOptions fails",
         kRemoteOptions,
         nullptr,
         true,
         {"Fail to set multicast package receiver target to satellite address\n",
          "Recovery Stack: failed to reload stack config\n"},
         kInitOrApply,
         false},
        {"the recovery stack runs", plain, nullptr, true, {"InTransecMode = No\n"}, nullptr, true},
        // Last: the board record stays gone.
        {"no board record",
         plain,
         [](RecoveryEntryTest& t) {
             fs::remove_all(t.Path("/proc/board_info"));
             BoardInfo::ClearForTest();
         },
         true,
         {"InTransecMode = No\n", "Recovery Stack: Failed to get board-info\n"},
         nullptr,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        ASSERT_TRUE(options.Parse(c.options.c_str(), false));
        if (c.modem) MakeModem();
        if (c.prepare) c.prepare(*this);
        g_console_name_in_loop.clear();
        g_stack_was_global = false;
        int passes = 0;
        CallTimer stop([&] {
            ++passes;
            g_console_name_in_loop = Console::Manager::Instance().GetName();
            g_stack_was_global = GetStartupState().m_stack_mgr != nullptr;
            GlobalEventLoop().Stop(true);
        });
        stop.AddNow();
        {
            // The entry puts the console's trace hooks in place, which write to
            // standard error: the lines are looked for in both.
            std::string text;
            {
                TraceCapture capture(TraceCapture::kTrace | TraceCapture::kSyslog);
                testing::internal::CaptureStderr();
                MdmCtrl* modem = m_mdm;
                EnterRecoveryStack(kCallerReason, &options, &modem, c.initialized, false, 3);
                EXPECT_EQ(modem, m_mdm);
                text = testing::internal::GetCapturedStderr();
                for (const std::string& line : capture.texts()) text += line;
            }
            const Lines trace{text};
            EXPECT_TRUE(Has(trace, "Recovery Mode Enterred\n"));
            EXPECT_TRUE(Has(trace, std::string(" initialized: ") + (c.initialized ? "1" : "0") +
                                       " loadfpga: 0 post_error_count: 3\n"));
            // Only a modem control start-up left alone is reloaded here.
            if (c.initialized) {
                EXPECT_FALSE(Has(trace, "modem_control reload returns"));
            }
            for (const std::string& text : c.traces) EXPECT_TRUE(Has(trace, text)) << text;
            const bool errored =
                c.error_reason != nullptr &&
                Has(trace, std::string("Reason to enter Error State:   ") + c.error_reason + "\n");
            EXPECT_EQ(errored, c.error_reason != nullptr);
            // The FIPS check comes before the TRANSEC line.
            if (std::strcmp(c.what, "FIPS mode") == 0) {
                EXPECT_FALSE(Has(trace, "InTransecMode = No\n"));
            }
        }
        // Either loop ran once, the recovery stack's or the error stack's.
        EXPECT_EQ(passes, c.error_reason != nullptr || c.ran ? 1 : 0);
        if (c.ran) {
            EXPECT_EQ(g_console_name_in_loop, "RecoveryStack");
            EXPECT_TRUE(g_stack_was_global);
            EXPECT_TRUE(SentTo(DEV_RX1_RXCTRL, E_Event_RxOn));
            EXPECT_TRUE(SentTo(DEV_TX_TXCTRL, E_Event_TxOff));
        }
        // The transmitter is never switched on.
        EXPECT_FALSE(SentTo(DEV_TX_TXCTRL, E_Event_TxOn));
        // Whatever the path, no manager is left behind for the caller.
        EXPECT_EQ(GetStartupState().m_stack_mgr, nullptr);

        ResetFipsDefaults();
        DeleteConsoleServer();
        ConsoleClearCommands();
        SetRoleFactories({nullptr, nullptr, &MakeTestRecovery});
        g_fail_init_recovery = false;
        GlobalEventLoop().Stop(false);
        if (m_mdm) m_mdm->Release();
        m_mdm = nullptr;
        g_sent.clear();
    }
}

// The tunables go back to their defaults, but the console's passwords are the
// configured ones while the recovery stack runs: a value set before the entry
// does not survive, and without a SECURITY group the defaults hold.
TEST_F(RecoveryEntryTest, TheConsoleKeepsTheConfiguredPasswordsWhileTheTunablesReset) {
    struct Case {
        const char* what;
        const char* security;    // the SECURITY group, or ""
        const char* user_hash;   // expected in the loop; null: the default
        const char* admin_hash;  // expected in the loop; null: the default
    };
    const Case cases[] = {
        {"configured", "[SECURITY]\npassword = user-hash\nadmin_password = admin-hash\n",
         "user-hash", "admin-hash"},
        {"admin only", "[SECURITY]\nadmin_password = admin-hash\n", nullptr, "admin-hash"},
        {"none", "", nullptr, nullptr},
    };
    ParamSet& security = GetGlobalParams(Params::kSecurity);
    ParamSet& global = GetGlobalParams(Params::kGlobal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        ASSERT_TRUE(
            options.Parse((std::string(kRemoteOptions) + kSat0_1 + c.security).c_str(), false));
        MakeModem();
        // What a running stack or an operator left in the tunables.
        ASSERT_TRUE(security.SetValue("password", Value("stale-user")));
        ASSERT_TRUE(security.SetValue("admin_password", Value("stale-admin")));
        ASSERT_TRUE(global.SetInt("debug_level", 7));

        std::string user, admin;
        int64_t debug_level = -1;
        CallTimer stop([&] {
            const char* stored = Console::StoredHashForLevel(Console::kLevelUser);
            user = stored ? stored : "(none)";
            stored = Console::StoredHashForLevel(Console::kLevelAdmin);
            admin = stored ? stored : "(none)";
            debug_level = global.GetInt("debug_level");
            GlobalEventLoop().Stop(true);
        });
        stop.AddNow();
        {
            TraceCapture capture(TraceCapture::kTrace | TraceCapture::kSyslog);
            testing::internal::CaptureStderr();
            MdmCtrl* modem = m_mdm;
            EnterRecoveryStack("Start talvor in recovery stack", &options, &modem, true, false, 0);
            testing::internal::GetCapturedStderr();
        }
        ASSERT_EQ(stop.m_fired, 1);
        auto or_default = [&](const char* expected, int i) {
            if (expected) return std::string(expected);
            const char* text = security.GetDefault(i).AsString();
            return std::string(text ? text : "(none)");
        };
        EXPECT_EQ(user, or_default(c.user_hash, Params::kPassword));
        EXPECT_EQ(admin, or_default(c.admin_hash, Params::kAdminPassword));
        EXPECT_NE(user, "stale-user");
        EXPECT_NE(admin, "stale-admin");
        EXPECT_EQ(debug_level, global.GetDefault(0).AsInt());

        DeleteConsoleServer();
        ConsoleClearCommands();
        GlobalEventLoop().Stop(false);
        m_mdm->Release();
        m_mdm = nullptr;
        g_sent.clear();
    }
    GetGlobalParamTable().ResetAll();
}

}  // namespace
}  // namespace Morvane
