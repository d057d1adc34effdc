// The outdoor unit's console commands as an operator sees them: whole
// transcripts through the console's command tree, from a privileged (admin)
// and an unprivileged (user) session, with the fields each line writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_ctrl.h"
#include "board/board_test_support.h"
#include "board/device_ids.h"
#include "board/ext_intf.h"
#include "board/odu_ctrl.h"
#include "foundation/options/options.h"
#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"

namespace {

using Console::Testing::FakeTransport;
using Morvane::Testing::FieldWrite;
using Morvane::Testing::RecordedWaits;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;

std::string C(const char* name) { return std::string("/proc/cpld/") + name; }
std::string A(const char* name) { return std::string("/sys/bus/i2c/drivers/a8287/0-0008/") + name; }
std::string L(const char* name) { return std::string("/proc/lnb16sp/") + name; }
std::string R1(const char* name) { return std::string("/proc/lnb9492isl/rx1/") + name; }
std::string R2(const char* name) { return std::string("/proc/lnb9492isl/rx2/") + name; }
std::string F(const char* name) { return std::string("/proc/fpga/pci/brd-ctrl/") + name; }

Writes Regs(std::string (*dir)(const char*), uint32_t sr2, uint32_t sr4) {
    return {{dir("sr1-status"), 0},
            {dir("sr2-tone"), sr2},
            {dir("sr3-command"), 0x4A},
            {dir("sr4-control"), sr4}};
}
Writes operator+(Writes a, const Writes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kRxIflDcUsage =
    "Usage: rx iflDC on [voltage]  - Turn on, set to [voltage]\n"
    "       rx iflDC [voltage]     - Ditto.\n"
    "       rx iflDC on            - Turn on, set to last voltage setting\n"
    "       rx iflDC off           - Turn off\n";
const std::string kRx2IflDcUsage =
    "Usage: rx2 iflDC on [voltage]  - Turn on, set to [voltage]\n"
    "       rx2 iflDC [voltage]     - Ditto.\n"
    "       rx2 iflDC on            - Turn on, set to last voltage setting\n"
    "       rx2 iflDC off           - Turn off\n";

class Capabilities : public Morvane::Testing::FixedBoardQueries {
  public:
    using FixedBoardQueries::FixedBoardQueries;
    bool IsTxIflDcSupported() const override { return m_tx_dc; }
    bool IsTenMhzCapable() const override { return true; }
    bool Is27MhzCapable() const override { return true; }
    bool IsRxIflDcSupported() const override { return m_rx_dc; }
    bool m_tx_dc = true, m_rx_dc = true;
};

struct Step {
    const char* who;  // "admin" or "user"
    const char* line;
    std::string out;
    Writes writes;
};

class OduCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        Console::Testing::AcceptEveryLogin();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_caps);
        BoardCtrl::SetDeviceCreator(DEV_COMMON_EXT, &Morvane::CreateExtDevice);
        for (uint32_t id : {DEV_TX_ODU, DEV_RX1_ODU, DEV_RX2_ODU})
            BoardCtrl::SetDeviceCreator(id, &Morvane::CreateOduDevice);
    }
    void TearDown() override {
        m_sessions.clear();
        if (m_board) m_board->Release();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        BoardCtrl::ResetDeviceCreatorsForTest();
        Morvane::SetBoardQueries(nullptr);
    }

    void Start(int family, int model) {
        m_caps.m_family = family;
        m_caps.m_model = model;
        m_caps.m_demod2 = family == 6;
        m_board = BoardCtrl::GetInstance(nullptr);
        ASSERT_TRUE(m_board->Init(&m_options));
        ASSERT_TRUE(m_board->ReloadDevices());
        ASSERT_TRUE(m_board->RegisterCommands());
        m_port.Take();
        LogIn("admin");
        LogIn("user");
    }
    void LogIn(const std::string& who) {
        auto transport = std::make_unique<FakeTransport>();
        auto session = std::make_unique<Console::Session>(nullptr, transport.get(),
                                                          Console::Mode::kPlain, true, who);
        session->Start();
        Console::Testing::Type(*session, who + "\nx\n");
        transport->Take();
        m_sessions[who] = {std::move(transport), std::move(session)};
    }
    std::string Run(const std::string& who, const std::string& line) {
        auto& [transport, session] = m_sessions.at(who);
        return Console::Testing::RunLine(*session, *transport, line);
    }
    void Play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.who) + "> " + step.line);
            EXPECT_EQ(Run(step.who, step.line), step.out);
            EXPECT_EQ(m_port.Take(), step.writes);
        }
    }
    // The outdoor unit's commands in the tree, as "path: help".
    static std::vector<std::string> OduCommandList() {
        std::vector<std::string> list;
        Console::GlobalCommandTree().ForEach(
            [](const std::string& path, const Console::Command& command, void* arg) {
                if (path.rfind("tx/", 0) == 0 || path.rfind("rx", 0) == 0)
                    static_cast<std::vector<std::string>*>(arg)->push_back(
                        path + ": " + command.m_help + " " + std::to_string(command.m_access));
            },
            &list);
        return list;
    }

    Capabilities m_caps{1, 104};
    Options m_options;
    RecordingFieldPort m_port;
    RecordedWaits m_waits;
    BoardCtrl* m_board = nullptr;
    std::map<std::string,
             std::pair<std::unique_ptr<FakeTransport>, std::unique_ptr<Console::Session>>>
        m_sessions;
};

TEST_F(OduCommands, EachFamilyRegistersItsInstancesCommands) {
    struct Case {
        int family, model;
        bool rx_dc;
        std::vector<std::string> commands;
    } cases[] = {
        {1,
         104,
         true,
         {"rx/ifl10: Rx IFL 10M 4026531838", "rx/iflDC: Rx IFL DC 4026531838",
          "rx/ifltone: Rx IFL 22k Tone 4026531838",
          "tx/ext_disable: Tx External Disable 4026531838", "tx/iflDC: Tx IFL DC 4026531838",
          "tx/iflref: Tx IFL 10M 4026531838"}},
        // Without the capabilities the DC commands are not offered.
        {1,
         104,
         false,
         {"rx/ifl10: Rx IFL 10M 4026531838", "rx/ifltone: Rx IFL 22k Tone 4026531838",
          "tx/ext_disable: Tx External Disable 4026531838", "tx/iflref: Tx IFL 10M 4026531838"}},
        {1,
         129,
         true,
         {"rx/ifl10: Rx IFL 10M 4026531838", "tx/ext_disable: Tx External Disable 4026531838",
          "tx/ifl10: Tx IFL 10M 4026531838"}},
        {4,
         133,
         true,
         {"rx/iflDC: Rx IFL DC 4026531838", "rx/ifltone: Rx IFL 22k Tone 4026531838",
          "tx/iflDC: Tx IFL DC 4026531838", "tx/iflref: Tx IFL 10M 4026531838"}},
        {6,
         160,
         true,
         {"rx/iflDC: Rx IFL DC 4026531838", "rx/ifltone: Rx IFL 22k Tone 4026531838",
          "rx2/iflDC: Rx2 IFL DC 4026531838", "rx2/ifltone: Rx2 IFL 22k Tone 4026531838",
          "tx/iflDC: Tx IFL DC 4026531838", "tx/iflref: Tx IFL 10M 4026531838",
          "tx/ifltone: Tx IFL 27M Tone - on|off|restore 4026531838"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        m_caps.m_tx_dc = m_caps.m_rx_dc = c.rx_dc;
        Start(c.family, c.model);
        EXPECT_EQ(OduCommandList(), c.commands);
        m_sessions.clear();
        m_board->Release();
        m_board = nullptr;
        // The objects take their commands with them.
        EXPECT_TRUE(OduCommandList().empty());
    }
}

TEST_F(OduCommands, YltraTranscript) {
    Start(1, 104);
    Play({
        {"user", "tx iflDC", "State: tx iflDC is Off\n", {}},
        {"user", "tx iflDC on", "Usage: tx iflDC\n", {}},
        {"admin", "tx iflDC on", "", {{C("tx/ifl-pwr-en"), 1}}},
        {"admin", "tx iflDC", "State: tx iflDC is On\n", {}},
        {"admin", "tx iflDC help", "Usage: tx iflDC on/off\n", {}},
        {"admin", "tx iflDC off", "", {{C("tx/ifl-pwr-en"), 0}}},
        {"user", "tx iflref", "State: tx iflref(10MHz) is Off\n", {}},
        {"user", "tx iflref on", "Usage: tx iflref on/off\n", {}},
        {"admin", "tx iflref on", "", {{C("tx/ifl-10m-en"), 1}}},
        {"admin", "tx iflref", "State: tx iflref(10MHz) is On\n", {}},
        {"admin", "tx iflref maybe", "Usage: tx iflref on/off\n", {}},
        {"admin", "tx ext_disable", "tx external_disable is Off\n", {}},
        {"admin", "tx ext_disable on", "", {}},
        {"user", "tx ext_disable", "tx external_disable is On\n", {}},
        {"admin", "tx ext_disable maybe", "", {}},
        {"admin", "tx ext_disable off now", "Usage: tx external_disable <status>\n", {}},
        {"admin", "tx ext_disable off", "", {}},
        {"admin", "tx ext_disable", "tx external_disable is Off\n", {}},
        {"user", "rx ifl10", "State: rx2 ifl10 is Off\n", {}},
        {"user", "rx ifl10 on", "Usage: rx2 ifl10 on/off\n", {}},
        {"admin", "rx ifl10 on", "", {{C("rx/ifl-osc-mux"), 0}, {C("rx/ifl-10m-en"), 1}}},
        {"admin", "rx ifl10", "State: rx2 ifl10 is On\n", {}},
        {"admin", "rx ifl10 of", "Usage: rx2 ifl10 on/off\n", {}},
        {"user", "rx ifltone", "State: rx iflTone is Off\n", {}},
        {"user", "rx ifltone on", "Usage: rx iflTone on/off\n", {}},
        {"admin", "rx ifltone on", "", {{A("ent"), 1}}},
        {"admin", "rx ifltone", "State: rx iflTone is On\n", {}},
        {"admin", "rx ifltone loud", "Usage: rx iflTone on/off\n", {}},
        {"user", "rx iflDC", "State: rx iflDC=Off Voltage=12.709\n", {}},
        {"user", "rx iflDC on", "Usage: rx iflDC\nState: rx iflDC=Off Voltage=12.709\n", {}},
        // The float as typed sets the step, its integer part the stored voltage.
        {"admin",
         "rx iflDC 13.2 on",
         "State: rx iflDC=On Voltage=13.042\n",
         {{A("vsel"), 1},
          {A("odt"), 0},
          {A("ilimit"), 1},
          {A("vsel"), 1},
          {A("enb"), 1},
          {A("odt"), 1}}},
        {"admin",
         "rx iflDC 21",
         "Error: Voltage MUST be between 12.709 and 20.375\n" + kRxIflDcUsage +
             "State: rx iflDC=On Voltage=13.042\n",
         {}},
        {"admin",
         "rx iflDC on 12.5",
         "Error: Voltage MUST be between 12.709 and 20.375\n" + kRxIflDcUsage +
             "State: rx iflDC=On Voltage=13.042\n",
         {}},
        {"admin", "rx iflDC up", kRxIflDcUsage + "State: rx iflDC=On Voltage=13.042\n", {}},
        {"admin", "rx iflDC 19", "State: rx iflDC=On Voltage=19.042\n", {{A("vsel"), 11}}},
        {"admin", "rx iflDC off", "State: rx iflDC=Off Voltage=19.042\n", {{A("enb"), 0}}},
    });
    EXPECT_EQ(Morvane::Testing::RecordedWaits::Waits().back(), 10u);
}

TEST_F(OduCommands, KestromTranscript) {
    Start(1, 129);
    m_port.Script(C("tx/external-disable"), {0, 1});
    Play({
        {"user", "tx ifl10", "State: tx iflref(10MHz) is Off\n", {}},
        {"user", "tx ifl10 on", "Usage: tx iflref on/off\n", {}},
        {"admin", "tx ifl10 on", "", {{C("tx/ifl-10m-en"), 1}}},
        {"admin", "tx ifl10", "State: tx iflref(10MHz) is On\n", {}},
        {"user", "tx ext_disable", "tx external_disable is On\n", {}},
        {"admin", "tx ext_disable", "tx external_disable is Off\n", {}},
        {"admin", "tx ext_disable on", "Usage: tx external_disable <status>\n", {}},
        {"admin", "rx ifl10 off", "", {{C("rx/ifl-osc-mux"), 0}, {C("rx/ifl-10m-en"), 0}}},
        {"admin", "rx ifl10", "State: rx2 ifl10 is Off\n", {}},
    });
}

TEST_F(OduCommands, KelvraTranscript) {
    Start(4, 133);
    Play({
        {"admin",
         "rx iflDC 13 on",
         "State: rx iflDC=On Voltage=13.000\n",
         {{L("vsel"), 0}, {L("llc"), 0}, {L("vsel"), 0}, {L("llc"), 0}, {L("en"), 1}}},
        {"admin",
         "rx iflDC 12",
         "Error: Voltage MUST be one of: 13 14 18 19\n" + kRxIflDcUsage +
             "State: rx iflDC=On Voltage=13.000\n",
         {}},
        {"admin",
         "rx iflDC 18.7",
         "State: rx iflDC=On Voltage=18.000\n",
         {{L("vsel"), 1}, {L("llc"), 0}}},
        {"admin",
         "rx iflDC -14",
         "Error: Voltage MUST be one of: 13 14 18 19\n" + kRxIflDcUsage +
             "State: rx iflDC=On Voltage=18.000\n",
         {}},
        {"admin",
         "rx iflDC off",
         "State: rx iflDC=Off Voltage=18.000\n",
         {{L("vsel"), 1}, {L("llc"), 0}, {L("en"), 0}}},
        {"user", "rx iflDC 19", "Usage: rx iflDC\nState: rx iflDC=Off Voltage=18.000\n", {}},
        {"user", "rx ifltone", "State: rx iflTone is Off\n", {}},
        {"user", "rx ifltone on", "Usage: rx iflTone on/off\n", {}},
        {"admin", "rx ifltone on", "", {{L("ent"), 1}}},
        {"admin", "tx iflDC on", "", {{C("tx/ifl-pwr-en"), 1}}},
        {"user", "tx iflDC", "State: tx iflDC is On\n", {}},
        {"admin", "tx iflref off", "", {{C("tx/ifl-10m-en"), 0}}},
    });
}

TEST_F(OduCommands, VornaTranscript) {
    m_options.SetValue("ODU", "odu_tx_clk_ref", "50");
    Start(6, 160);
    m_port.Script(R1("sr4-control"), {0x55, 0x55});
    Play({
        {"user", "rx iflDC", "Invalid DC Voltage obtained from rx LNB!\n", {}},
        {"user", "tx iflref", "State: tx iflref(50MHz) is Off\n", {}},
        {"user", "tx iflref on", "Usage: tx iflref on/off\n", {}},
        {"admin", "tx iflref on", "", {{C("tx/ifl-10m-en"), 0}, {C("tx/ifl-50m-en"), 1}}},
        {"admin", "tx iflref", "State: tx iflref(50MHz) is On\n", {}},
        {"user", "tx ifltone", "State: tx ifltone is Off\n", {}},
        {"user", "tx ifltone restore", "Usage: tx ifltone on|off|restore\n", {}},
        {"admin",
         "tx ifltone restore",
         "Restored to honor what is there in the burst event table\n",
         {{F("ook-debug/en"), 0}, {F("ook-debug/value"), 1}}},
        {"admin", "tx ifltone", "State: tx ifltone is Restored per Burst Event Table\n", {}},
        {"admin", "tx ifltone on", "", {{F("ook-debug/en"), 1}, {F("ook-debug/value"), 0}}},
        {"user", "tx ifltone", "State: tx ifltone is On\n", {}},
        {"admin", "tx ifltone of", "Usage: tx ifltone on|off|restore\n", {}},
        {"user", "rx ifltone", "State: rx ifltone is Off\n", {}},
        {"user", "rx ifltone on", "Usage: rx ifltone\n", {}},
        {"admin", "rx ifltone", "State: rx iflTone is Off\n", {}},
        {"admin", "rx ifltone on", "", Regs(R1, 0x30, 0x60)},
        {"user", "rx ifltone", "State: rx ifltone is On\n", {}},
        {"admin", "rx ifltone x", "Usage: rx iflTone on/off\n", {}},
        {"admin", "rx2 ifltone on", "", Regs(R2, 0x30, 0x60)},
        {"admin", "rx iflDC", "State: rx iflDC=Off Voltage=0.000\n", {}},
        {"admin", "rx2 iflDC 18 on", "State: rx2 iflDC=On Voltage=18.000\n",
         Writes{{C("led/lnb-buc/rx2-led-debug-en"), 0}, {C("led/lnb-buc/lnb-led-rx2"), 2}} +
             Regs(R2, 0x30, 0x7A) +
             Writes{{C("led/lnb-buc/lnb-led-rx2"), 0},
                    {C("led/lnb-buc/lnb-led-rx2"), 2},
                    {C("led/lnb-buc/rx2-led-debug-en"), 0},
                    {C("led/lnb-buc/lnb-led-rx2"), 2}} +
             Regs(R2, 0x30, 0x7A) +
             Writes{{C("led/lnb-buc/lnb-led-rx2"), 0}, {C("led/lnb-buc/lnb-led-rx2"), 2}}},
        {"admin",
         "rx2 iflDC 12",
         "Error: Voltage MUST be one of: 13 14 18 19\n" + kRx2IflDcUsage +
             "State: rx2 iflDC=On Voltage=18.000\n",
         {}},
        {"user", "rx2 iflDC off", "Usage: rx2 iflDC\nState: rx2 iflDC=On Voltage=18.000\n", {}},
        {"admin", "rx2 iflDC off", "State: rx2 iflDC=Off Voltage=0.000\n",
         Regs(R2, 0x30, 0x60) +
             Writes{{C("led/lnb-buc/rx2-led-debug-en"), 1}, {C("led/lnb-buc/lnb-led-rx2"), 0}}},
        {"admin",
         "tx iflDC on",
         "",
         {{C("tx/ifl_led"), 1}, {C("tx/ifl-24v-pwr-en"), 1}, {C("led/lnb-buc/buc-tx"), 0}}},
        {"user", "tx iflDC", "State: tx iflDC is On\n", {}},
    });
}

}  // namespace
