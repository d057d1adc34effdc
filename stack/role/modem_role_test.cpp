#include "stack/role/modem_role.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "board/mdm_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "stack/board/board_info.h"
#include "stack/manager/boot_stack_mgr.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {
namespace {

using Testing::Put;
using Testing::TempSysRoot;
using Testing::TraceCapture;

// Which factories ran, in order: "yltra", "kelvra", "vorna" for modem
// controls, "tdma", "scpc", "recovery" for stack managers.
std::string g_calls;
bool g_modem_factory_fails = false;

MdmCtrl* MakeModem(const char* which) {
    g_calls += std::string(g_calls.empty() ? "" : " ") + which;
    return g_modem_factory_fails ? nullptr : MdmCtrl::GetInstance();
}
MdmCtrl* MakeYltra(Options*) { return MakeModem("yltra"); }
MdmCtrl* MakeKelvra(Options*) { return MakeModem("kelvra"); }
MdmCtrl* MakeVorna(Options*) { return MakeModem("vorna"); }

// A stack manager that says which role made it and records the reboot the
// invalid-configuration timer asks for.
class MarkedStack : public TalvorStackMgr {
  public:
    explicit MarkedStack(const char* role) : m_role(role) {
        g_calls += std::string(g_calls.empty() ? "" : " ") + role;
    }
    void OSLevelReset(bool force) override { m_resets.push_back(force); }

    std::string m_role;
    std::vector<bool> m_resets;
};
TalvorStackMgr* MakeTdma() { return new MarkedStack("tdma"); }
TalvorStackMgr* MakeScpc() { return new MarkedStack("scpc"); }
TalvorStackMgr* MakeRecovery() { return new MarkedStack("recovery"); }

// A board root whose record answers the given model (and the family that
// follows from it).
class Board {
  public:
    Board() {
        Put(m_root.Dir() + "/proc/board_info/assembly_part_number", "ASSY\n");
        Put(m_root.Dir() + "/proc/board_info/board_revision", "1\n");
        Put(m_root.Dir() + "/proc/board_info/cpu_type", "cpu\n");
        Put(m_root.Dir() + "/proc/board_info/serial_number", "7\n");
        Put(m_root.Dir() + "/proc/board_info/sub_functional_id", "0\n");
        Put(m_root.Dir() + "/proc/board_info/tx_analog_section_type", "1\n");
    }
    ~Board() { BoardInfo::ClearForTest(); }
    void SetModel(uint32_t model) {
        Put(m_root.Dir() + "/proc/board_info/model_number", std::to_string(model) + "\n");
        ASSERT_TRUE(BoardInfo::Load());
        ASSERT_EQ(BoardInfo::GetModelNumber(), model);
    }

  private:
    TempSysRoot m_root;
};

Options Parse(const std::string& text) {
    Options options;
    EXPECT_TRUE(options.Parse(text.c_str(), false)) << text;
    return options;
}

// Every name of the type table, in a case the table does not use.
TEST(ModemTypeTest, NamesAndCodes) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"BOOT", 8},
        {"hub_rxtx_solo", 1},
        {"HUB_RXTX_MASTER", 1},
        {"hub_rx_slave", 1},
        {"HUB_RX_SLAVE_WITH_TXNOISE", 1},
        {"hub_tx_master", 1},
        {"HUB_RX_SLAVE_FS_REPEATER", 1},
        {"hub_standby", 1},
        {"REMOTE", 2},
        {"remote_rx", 2},
        {"PNT_TO_PNT", 4},
        {"loopback", 16},
        {"ERROR", 0},
        {"Remote ", 0},
        {"Hub", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModemTypeCode(c.name), c.code) << (c.name ? c.name : "(null)");
}

// Every model number up to 255 against the board-model rows as listed.
TEST(BoardModelTest, MasksOfEveryModel) {
    const struct {
        uint32_t mask;
        std::set<uint32_t> models;
    } rows[] = {
        {0x7, {1}},
        {0x6,
         {0, 20, 21, 23, 24, 25, 26, 29, 40, 49, 104, 105, 129, 132, 133, 146, 147, 156, 157, 160}},
        {0x5, {22, 32, 33, 34, 35, 36, 42, 47, 50, 100, 101, 102, 134, 135}},
        {0x4, {37}},
        {0x2, {19, 31, 44, 45, 128}},
        {0x0, {18}},
    };
    for (uint32_t model = 0; model < 256; ++model) {
        bool listed = false;
        uint32_t expected = 0;
        for (const auto& row : rows) {
            if (row.models.count(model)) {
                listed = true;
                expected = row.mask;
            }
        }
        uint32_t mask = 0xFFFFFFFF;
        EXPECT_EQ(BoardModelMask(model, &mask), listed) << model;
        EXPECT_EQ(mask, expected) << model;
    }
}

class ModemRoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_modem_factory_fails = false;
        MdmCtrlFactories factories;
        factories.m_yltra = &MakeYltra;
        factories.m_kelvra = &MakeKelvra;
        factories.m_vorna = &MakeVorna;
        SetMdmCtrlFactories(factories);
        SetRoleFactories({&MakeTdma, &MakeScpc, &MakeRecovery});
    }
    void TearDown() override {
        SetMdmCtrlFactories({});
        SetRoleFactories({nullptr, nullptr, nullptr});
    }

    Board m_board;
};

const char* const kWarnRemote =
    "[-1]talvor Warning: This board is incapable of being a 'Remote'!\n";
const char* const kAllowing = "[-1]talvor Warning: Allowing three hour run with invalid config!\n";
const char* const kNoModem = "[0]Failed to create Remote modem control\n";

struct RoleCase {
    const char* label;
    uint32_t model;       // family: 104 -> 1, 133 and 128 -> 4, 146 -> 6, 100 -> 2, 1 -> 0
    const char* options;  // option text
    bool recovery;
    bool existing_modem;  // the caller passes a modem control in
    int result;
    int code;
    const char* name;    // "???" when left as the caller set it
    const char* calls;   // factories run, in order
    bool modem_out;      // a modem control comes back
    std::string traces;  // every trace line, tagged with its level
};

#define OPT(body) "[OPTIONS_FILE]\n" body
#define DVBS2 "product_mode = dvbs2\n"
#define ALLOW "[cause_problems]\nallow_invalid_config =\n"

TEST_F(ModemRoleTest, TypeByModelAndOptions) {
    const RoleCase cases[] = {
        // Names in any case; the product and upstream texts compared whole.
        {"Remote", 133, OPT("modem_type = Remote\n" DVBS2), false, false, 4, 2, "RMT",
         "kelvra tdma", true, ""},
        {"remote", 133, OPT("modem_type = remote\n" DVBS2), false, false, 4, 2, "RMT",
         "kelvra tdma", true, ""},
        {"REMOTE scpc", 133,
         OPT("modem_type = REMOTE\n" DVBS2 "upstream_product_mode = morvane_scpc\n"), false, false,
         4, 2, "RMT", "kelvra scpc", true, ""},
        {"scpc prefix only", 133,
         OPT("modem_type = Remote\n" DVBS2 "upstream_product_mode = morvane_scpcx\n"), false, false,
         4, 2, "RMT", "kelvra tdma", true, ""},
        {"scpc without dvbs2", 133,
         OPT("modem_type = Remote\nupstream_product_mode = morvane_scpc\n"), false, false, 3, 2,
         "RMT", "", false, kNoModem},
        {"dvbs2 prefix only", 133, OPT("modem_type = Remote\nproduct_mode = dvbs2x\n"), false,
         false, 3, 2, "RMT", "", false, kNoModem},
        {"empty product", 133, OPT("modem_type = Remote\nproduct_mode =\n"), false, false, 3, 2,
         "RMT", "", false, kNoModem},
        {"Remote_Rx on a remote-only model", 128, OPT("modem_type = Remote_Rx\n" DVBS2), false,
         false, 4, 2, "RMT", "kelvra tdma", true, ""},
        // The family picks the modem control.
        {"family 1", 104, OPT("modem_type = Remote\n" DVBS2), false, false, 4, 2, "RMT",
         "yltra tdma", true, ""},
        {"family 6", 146, OPT("modem_type = Remote\n" DVBS2), false, false, 4, 2, "RMT",
         "vorna tdma", true, ""},
        {"family 0", 1, OPT("modem_type = Remote\n" DVBS2), false, false, 3, 2, "RMT", "", false,
         kNoModem},
        {"factory fails", 133, OPT("modem_type = Remote\n" DVBS2), false, false, 3, 2, "RMT",
         "kelvra", false, kNoModem},
        // A passed-in modem control stays where no factory applies.
        {"existing, no dvbs2", 133, OPT("modem_type = Remote\n"), false, true, 4, 2, "RMT", "tdma",
         true, ""},
        // Spread-spectrum reception.
        {"spread factor, family 1", 104,
         OPT("modem_type = Remote\n" DVBS2) "[MODEM_PARAMETERS]\nrx_spreading_factor = 2\n", false,
         false, 4, 2, "RMT", "yltra tdma", true, ""},
        {"spread factor, family 4", 133,
         OPT("modem_type = Remote\n" DVBS2) "[MODEM_PARAMETERS]\nrx_spreading_factor = 4\n", false,
         false, 3, 2, "RMT", "", false, kNoModem},
        {"spread enable, no dvbs2, family 1", 104,
         OPT("modem_type = Remote\n") "[MODEM_PARAMETERS]\nrx_spread_enable = 1\n", false, false, 3,
         2, "RMT", "", false, std::string("[0]SCPC SS (Yltra Remote) - TDMA Mode\n") + kNoModem},
        {"spread enable, no dvbs2, family 4", 133,
         OPT("modem_type = Remote\n") "[MODEM_PARAMETERS]\nrx_spread_enable = 1\n", false, false, 3,
         2, "RMT", "", false, std::string("[0]SCPC SS (pellorin Remote) - TDMA Mode\n") + kNoModem},
        {"no spread at factor 1 and enable 0", 133,
         OPT("modem_type = Remote\n" DVBS2) "[MODEM_PARAMETERS]\nrx_spreading_factor = "
                                            "1\nrx_spread_enable = 0\n",
         false, false, 4, 2, "RMT", "kelvra tdma", true, ""},
        // Hub types run the remote's path on the models that take them.
        {"hub, family 0", 1, OPT("modem_type = Hub_Rx_Slave\n" DVBS2), false, false, 3, 1, "RMT",
         "", false, kNoModem},
        {"hub refused", 133, OPT("modem_type = hub_standby\n" DVBS2), false, false, 0, 1, "???", "",
         false, "[-1]talvor Warning: This board is incapable of being a 'hub_standby'!\n"},
        {"hub allowed", 104, OPT("modem_type = Hub_RxTx_Solo\n" DVBS2) ALLOW, false, false, 4, 1,
         "RMT", "yltra tdma", true,
         std::string("[-1]talvor Warning: This board is incapable of being a 'Hub_RxTx_Solo'!\n") +
             kAllowing},
        // The board check.
        {"remote on a hub model", 100, OPT("modem_type = Remote\n" DVBS2), false, false, 0, 2,
         "???", "", false, kWarnRemote},
        {"remote on family 2 allowed", 100, OPT("modem_type = Remote\n" DVBS2) ALLOW, false, false,
         3, 2, "RMT", "", false, std::string(kWarnRemote) + kAllowing + kNoModem},
        {"model that runs nothing", 18, OPT("modem_type = Remote\n" DVBS2), false, false, 0, 2,
         "???", "", false, kWarnRemote},
        {"model not in the table", 200, OPT("modem_type = Remote\n" DVBS2), false, false, 0, 2,
         "???", "", false, kWarnRemote},
        {"model 99 ends the table", 99, OPT("modem_type = Remote\n" DVBS2), false, false, 0, 2,
         "???", "", false, kWarnRemote},
        {"Boot refused", 133, OPT("modem_type = Boot\n"), false, false, 0, 8, "???", "", false,
         "[-1]talvor Warning: This board is incapable of being a 'Boot'!\n"},
        {"boot allowed", 133, OPT("modem_type = boot\n") ALLOW, false, false, 4, 8, "DEV", "",
         false,
         std::string("[-1]talvor Warning: This board is incapable of being a 'boot'!\n") +
             kAllowing},
        {"Boot allowed, model absent", 200,
         OPT("modem_type = Boot\n") "[cause_problems]\nallow_invalid_config = 1\n", false, false, 4,
         8, "DEV", "", false,
         std::string("[-1]talvor Warning: This board is incapable of being a 'Boot'!\n") +
             kAllowing},
        {"Pnt_To_Pnt", 133, OPT("modem_type = Pnt_To_Pnt\n"), false, false, 1, 4, "ERR", "", false,
         ""},
        {"Pnt_To_Pnt, point-to-point model", 37, OPT("modem_type = pnt_to_pnt\n"), false, false, 1,
         4, "ERR", "", false, ""},
        {"Pnt_To_Pnt on a remote-only model", 128, OPT("modem_type = Pnt_To_Pnt\n"), false, false,
         0, 4, "???", "", false,
         "[-1]talvor Warning: This board is incapable of being a 'Pnt_To_Pnt'!\n"},
        {"Error", 133, OPT("modem_type = Error\n"), false, false, 0, 0, "???", "", false,
         "[-1]talvor Warning: This board is incapable of being a 'Error'!\n"},
        {"Error allowed", 133, OPT("modem_type = Error\n") ALLOW, false, false, 1, 0, "ERR", "",
         false,
         std::string("[-1]talvor Warning: This board is incapable of being a 'Error'!\n") +
             kAllowing},
        {"Loopback allowed", 1, OPT("modem_type = Loopback\n") ALLOW, false, false, 1, 16, "ERR",
         "", false,
         std::string("[-1]talvor Warning: This board is incapable of being a 'Loopback'!\n") +
             kAllowing},
        {"misspelt", 133, OPT("modem_type = Remot\n" DVBS2), false, false, 0, 0, "???", "", false,
         "[-1]talvor Warning: This board is incapable of being a 'Remot'!\n"},
        {"empty type", 133, OPT("modem_type =\n"), false, false, 0, 0, "???", "", false,
         "[-1]talvor Warning: This board is incapable of being a ''!\n"},
        {"absent", 133, OPT(DVBS2), false, false, 0, 0, "???", "", false,
         "[-1]talvor Warning: This board is incapable of being a '<UNKNOWN_TYPE>'!\n"},
        {"absent, no options at all", 133, "", false, false, 0, 0, "???", "", false,
         "[-1]talvor Warning: This board is incapable of being a '<UNKNOWN_TYPE>'!\n"},
        // Recovery: its own stack manager, spread counts as not configured, and
        // an existing modem control is kept.
        {"recovery", 133, OPT("modem_type = Remote\n" DVBS2), true, false, 4, 2, "RMT",
         "kelvra recovery", true, ""},
        {"recovery, scpc", 133,
         OPT("modem_type = Remote\n" DVBS2 "upstream_product_mode = morvane_scpc\n"), true, false,
         4, 2, "RMT", "kelvra recovery", true, ""},
        {"recovery ignores spread", 133,
         OPT("modem_type = Remote\n" DVBS2) "[MODEM_PARAMETERS]\nrx_spread_enable = 1\n", true,
         false, 4, 2, "RMT", "kelvra recovery", true, ""},
        {"recovery with a modem control", 133, OPT("modem_type = Remote\n" DVBS2), true, true, 4, 2,
         "RMT", "recovery", true, ""},
        {"recovery with a modem control, no dvbs2", 104, OPT("modem_type = Remote\n"), true, true,
         4, 2, "RMT", "recovery", true, ""},
        {"recovery without one, no dvbs2", 104, OPT("modem_type = Remote\n"), true, false, 3, 2,
         "RMT", "", false, kNoModem},
        {"boot in recovery", 133, OPT("modem_type = Boot\n") ALLOW, true, false, 4, 8, "DEV", "",
         false,
         std::string("[-1]talvor Warning: This board is incapable of being a 'Boot'!\n") +
             kAllowing},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.label);
        m_board.SetModel(c.model);
        Options options = Parse(c.options);
        g_calls.clear();
        g_modem_factory_fails = std::string(c.label) == "factory fails";
        MdmCtrl* existing = c.existing_modem ? MdmCtrl::GetInstance() : nullptr;
        MdmCtrl* modem = existing;
        TalvorStackMgr* stack = nullptr;
        const char* name = "???";
        int code = -1;
        int result;
        {
            TraceCapture trace;
            result = CreateModemAndStack(options, &stack, &modem, &name, &code, c.recovery);
            EXPECT_EQ(trace.tagged(), c.traces);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(modem != nullptr, c.modem_out);
        if (c.existing_modem) {
            EXPECT_EQ(modem, existing);
        }
        // A stack manager exactly on result 4: a boot one for the boot type,
        // else the one the role factory made.
        EXPECT_EQ(stack != nullptr, result == 4);
        if (result == 4 && code == 8) {
            EXPECT_NE(dynamic_cast<BootTalvorStackMgr*>(stack), nullptr);
        } else if (result == 4) {
            EXPECT_NE(dynamic_cast<MarkedStack*>(stack), nullptr);
        }
        TraceCapture quiet;
        delete stack;
        // The modem control is the caller's: one release per reference.
        if (modem && modem != existing) modem->Release();
        if (existing) existing->Release();
    }
}

// Without the remote roles' makers the creation fails with result 2, and the
// modem control made on the way stays with the caller.
TEST_F(ModemRoleTest, MissingRoleFactoryGivesNoStack) {
    m_board.SetModel(133);
    Options options =
        Parse(OPT("modem_type = Remote\n" DVBS2 "upstream_product_mode = morvane_scpc\n"));
    const struct {
        RoleFactories factories;
        bool recovery;
    } cases[] = {
        {{&MakeTdma, nullptr, &MakeRecovery}, false},
        {{nullptr, &MakeScpc, nullptr}, true},
    };
    for (const auto& c : cases) {
        SetRoleFactories(c.factories);
        g_calls.clear();
        TalvorStackMgr* stack = nullptr;
        MdmCtrl* modem = nullptr;
        const char* name = "???";
        int code = -1;
        TraceCapture trace;
        EXPECT_EQ(CreateModemAndStack(options, &stack, &modem, &name, &code, c.recovery), 2);
        EXPECT_TRUE(trace.empty()) << trace.tagged();
        EXPECT_EQ(stack, nullptr);
        EXPECT_STREQ(name, "RMT");
        EXPECT_EQ(g_calls, "kelvra");
        ASSERT_NE(modem, nullptr);
        trace.Clear();
        modem->Release();
    }
}

TEST_F(ModemRoleTest, AllowInvalidConfigTimer) {
    const struct {
        uint32_t model;
        int code;
        bool allow;
        bool armed;
    } cases[] = {
        {133, 8, true, true},    // boot is never in a mask
        {133, 8, false, false},  // not allowed: no timer
        {133, 2, true, false},   // the board takes the type
        {1, 1, true, false},    {37, 4, true, false}, {128, 4, true, true},
        {100, 2, true, true},   {18, 2, true, true},  {200, 2, true, true},
        {99, 2, true, true},    {1, 16, true, true},  {133, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "model " << c.model << " code " << c.code << (c.allow ? " allowed" : ""));
        m_board.SetModel(c.model);
        Options options = Parse(c.allow ? "[cause_problems]\nallow_invalid_config =\n"
                                        : "[cause_problems]\nother = 1\n");
        TraceCapture trace;
        EXPECT_EQ(AllowInvalidConfigTimer(options, c.code), c.armed);
        EXPECT_EQ(trace.tagged(), c.armed ? kAllowing : "");
    }
}

TEST_F(ModemRoleTest, InvalidConfigTimerRebootsWithoutForce) {
    MarkedStack stack("boot");
    {
        TraceCapture trace;
        OnInvalidConfigTimer(&stack);
        EXPECT_EQ(trace.tagged(),
                  "[-1]Talvor: Resetting modem because of invalid modem type for hardware\n");
    }
    EXPECT_EQ(stack.m_resets, std::vector<bool>{false});
    // Nothing to reboot through: only the line.
    TraceCapture trace;
    OnInvalidConfigTimer(nullptr);
    EXPECT_EQ(trace.tagged(),
              "[-1]Talvor: Resetting modem because of invalid modem type for hardware\n");
}

}  // namespace
}  // namespace Morvane
