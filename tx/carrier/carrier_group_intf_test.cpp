/*
 * Checks the static access layer to the carrier group with no group, across reloads, through the
 * console commands and through the installed transmit chain. The fixture resets the process-wide
 * state (group, commands, mute requests, board queries) around each test, since the code under
 * test keeps it in globals. Tests that need a group call GetInstance, then Reload, then
 * AddCarriers with small made-up tables. Console output is compared as whole text, so a change of
 * spacing or line ends in a command shows up here.
 */
#include "tx/carrier/carrier_group_intf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/tx_chain.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "tx/carrier/carrier_group_test_support.h"
#include "tx/carrier/carrier_info.h"
#include "tx/carrier/tx_chain_install.h"

namespace {

using Morvane::Testing::GroupHardware;
using Morvane::Testing::MakeTables;

// The board queries and the hardware are members, so they outlive TearDown, which deletes the
// group that may still use them.
class AccessPoint : public ::testing::Test {
  protected:
    void SetUp() override {
        TxMuteCtrl::ResetForTest();
        // The tests count on starting without a group, so one left by an earlier test in the same
        // process must go before the body runs.
        CarrierGroupIntf::ResetForTest();
        ConsoleClearCommands();
        Morvane::SetBoardQueries(&m_queries);
    }
    void TearDown() override {
        // The group goes first, while the mute control and the board queries it may need are still
        // in place.
        CarrierGroupIntf::ResetForTest();
        ConsoleClearCommands();
        Morvane::SetTxChain(nullptr);
        Morvane::SetBoardQueries(nullptr);
        TxMuteCtrl::ResetForTest();
    }
    // The whole screen text of one command line, as an administrator in
    // debug mode.
    std::string Run(const std::string& line, uint32_t level = Console::kLevelAdmin) {
        Morvane::Testing::RecordingWritable out;
        Console::Caller caller;
        caller.m_out = &out;
        caller.m_level = level;
        caller.m_debug = true;
        // Runs through the global command tree instead of calling a handler directly, so the
        // access level and the debug flag take part in the result.
        Console::GlobalCommandTree().Execute(Console::CommandTree::SplitWords(line), caller);
        return out.Take();
    }
    static std::vector<std::string> Commands() {
        std::vector<std::string> list;
        // The lambda captures nothing and receives the list through the void pointer. Each command
        // becomes one line, such as "tx/refpower: Tx Reference Power 0x4", with " debug" added for
        // a debug-only one.
        Console::GlobalCommandTree().ForEach(
            [](const std::string& path, const Console::Command& command, void* arg) {
                static_cast<std::vector<std::string>*>(arg)->push_back(Morvane::Testing::Format(
                    "%s: %s %#x%s", path.c_str(), command.m_help.c_str(), command.m_access,
                    command.m_debug_only ? " debug" : ""));
            },
            &list);
        return list;
    }

    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
    GroupHardware m_hardware;
    Options m_options;
};

TEST_F(AccessPoint, WithoutACarrierGroupEveryOperationAnswersItsDefault) {
    EXPECT_EQ(CarrierGroupIntf::Current(), nullptr);
    // Reload fails here yet still registers the three commands, which the next check lists.
    EXPECT_FALSE(CarrierGroupIntf::Reload(&m_options));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"inroute: inroute Info 0xeffffffe",
                                                    "tx/lfo: Tx Local Frequency Offset 0x4 debug",
                                                    "tx/refpower: Tx Reference Power 0x4"}));
    EXPECT_EQ(CarrierGroupIntf::Current(), nullptr);

    auto tables = MakeTables(0, {1}, {{1, 11000000, 10, {1}}}, {{1, 0}});
    EXPECT_FALSE(CarrierGroupIntf::AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    // 7 is an arbitrary marker: an output that still holds it afterwards was not written.
    uint8_t byte = 7;
    CarrierGroupIntf::TakeConfigChanged(byte);
    EXPECT_EQ(byte, 7);
    // The one bool operation that reports success without a group.
    EXPECT_TRUE(CarrierGroupIntf::ReloadPowerCompensation(&m_options));
    CarrierGroupIntf::SetLfoCorrection(5);
    CarrierGroupIntf::SetFrequencyOffset(5);
    CarrierGroupIntf::SetTrafficMode(false);
    CarrierGroupIntf::SetNotifyCallback1(nullptr);
    CarrierGroupIntf::SetNotifyCallback2(nullptr);
    EXPECT_FALSE(CarrierGroupIntf::ApplyUcpCorrection(1, 2, 3, 4));
    EXPECT_FALSE(CarrierGroupIntf::UpdateInrouteCarrier(1, 2, 3, 4));
    uint16_t i = 7, q = 7, phase = 7, gain = 7, ndiv = 7;
    uint32_t frac = 7, hz = 7, a1 = 7, a2 = 7, a3 = 7, timing = 7;
    float power = 7;
    EXPECT_FALSE(CarrierGroupIntf::GetIQCalibration(1, 1, i, q, phase, gain));
    EXPECT_FALSE(CarrierGroupIntf::IsPowerValid(1));
    EXPECT_FALSE(CarrierGroupIntf::GetSynthDividers(0, ndiv, frac));
    EXPECT_FALSE(CarrierGroupIntf::GetAttenuation(0, a1, a2, a3));
    EXPECT_FALSE(CarrierGroupIntf::GetFrequency(0, hz));
    EXPECT_FALSE(CarrierGroupIntf::GetTimingOffset(timing));
    EXPECT_FALSE(CarrierGroupIntf::GetCurrentBandCode(byte));
    EXPECT_FALSE(CarrierGroupIntf::GetBandCode(byte, 1));
    EXPECT_FALSE(CarrierGroupIntf::GetPowerLevel(power));
    EXPECT_EQ(CarrierGroupIntf::GetPowerHeadroom(), 255);
    EXPECT_FALSE(CarrierGroupIntf::GetTxReferencePower(power));
    EXPECT_FALSE(CarrierGroupIntf::SetTxReferencePower(1));
    EXPECT_EQ(CarrierGroupIntf::GetAlcDacWord(), 0u);
    EXPECT_EQ(CarrierGroupIntf::GetLocalFreqCorrection(), 0u);
    EXPECT_EQ(CarrierGroupIntf::GetLfoCorrectionAlgo(), 0);
    EXPECT_FALSE(CarrierGroupIntf::IsTxMutedForFll());
    // Gathers the twelve integer outputs into one comparison; the float is checked by itself just
    // after.
    EXPECT_EQ(std::vector<uint32_t>({i, q, phase, gain, ndiv, frac, hz, a1, a2, a3, timing, byte}),
              std::vector<uint32_t>(12, 7));
    EXPECT_EQ(power, 7.0f);

    // Of the three commands only tx/refpower says that the group is missing; the other two print
    // nothing.
    EXPECT_EQ(Run("tx/refpower 2.5"), "ProcessTxReferencePower: NULL Object\n");
    EXPECT_EQ(Run("inroute power"), "");
    EXPECT_EQ(Run("tx/lfo"), "");
}

TEST_F(AccessPoint, EachReloadMakesANewGroupWithoutTheOldCallbacks) {
    CarrierGroupIntf* handle = CarrierGroupIntf::GetInstance();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(CarrierGroupIntf::GetInstance(), handle);
    Morvane::CarrierGroup* first = CarrierGroupIntf::Current();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(CarrierGroupIntf::Reload(&m_options));
    // The first group's mute request went with it; the new one holds its own.
    EXPECT_EQ(m_hardware.m_mute.GetMask(), CarrierGroupIntf::Current()->MuteBit());
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), CarrierGroupIntf::Current()->MuteBit());

    // The second number of a carrier row counts in units of 100 Hz: 12000000 comes back below as
    // 1200000000 Hz. The third is the value the second callback reports, 10 for inroute 1.
    auto tables = MakeTables(0, {1, 2}, {{1, 11000000, 10, {1}}, {2, 12000000, 20, {1}}}, {{1, 0}});
    std::vector<uint32_t> notified;
    struct Recorder {
        std::vector<uint32_t>* m_out;
        void On(unsigned int value) { m_out->push_back(value); }
    } recorder{&notified};
    CarrierGroupIntf::SetNotifyCallback2(
        new MemberCallback1<Recorder, unsigned int>(&recorder, &Recorder::On));
    ASSERT_TRUE(CarrierGroupIntf::AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    // The power offset is zero, but inroute 1 is not yet the nominal carrier, so the group does
    // the full update and calls the second callback.
    EXPECT_TRUE(CarrierGroupIntf::ApplyUcpCorrection(0, 0, 0, 1));
    EXPECT_EQ(notified, (std::vector<uint32_t>{10}));
    uint8_t changed = 0;
    CarrierGroupIntf::TakeConfigChanged(changed);
    EXPECT_EQ(changed, 1);

    ASSERT_TRUE(CarrierGroupIntf::Reload(&m_options));
    uint32_t hz = 0;
    // The carriers went with the old group, so inroute 1 stays unknown until the tables are added
    // again.
    EXPECT_FALSE(CarrierGroupIntf::GetFrequency(1, hz));
    ASSERT_TRUE(CarrierGroupIntf::AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    EXPECT_TRUE(CarrierGroupIntf::ApplyUcpCorrection(0, 0, 0, 2));
    // Inroute 2 has just become nominal and would have added 20. The list still holds the single
    // 10, so the old callback did not carry over.
    EXPECT_EQ(notified, (std::vector<uint32_t>{10}));
    EXPECT_TRUE(CarrierGroupIntf::GetFrequency(2, hz));
    EXPECT_EQ(hz, 1200000000u);
    float power = 0;
    EXPECT_TRUE(CarrierGroupIntf::GetPowerLevel(power));
    EXPECT_EQ(power, CarrierGroupIntf::Current()->NominalCarrier()->m_power->GetPower());
    EXPECT_EQ(CarrierGroupIntf::GetLfoCorrectionAlgo(), 1);
    EXPECT_TRUE(CarrierGroupIntf::IsTxMutedForFll());
    // Even a drift of zero counts as a correction and ends the mute that a fresh group holds.
    CarrierGroupIntf::SetLfoCorrection(0);
    EXPECT_FALSE(CarrierGroupIntf::IsTxMutedForFll());
}

TEST_F(AccessPoint, ReferencePowerTranscript) {
    CarrierGroupIntf::GetInstance();
    ASSERT_TRUE(CarrierGroupIntf::Reload(&m_options));
    // A fresh group reads -40 before anything is set.
    EXPECT_EQ(Run("tx/refpower"), "Tx Reference Power    = -40.00 dbm\n");
    EXPECT_EQ(Run("tx/refpower 2.5"), "Tx Reference Power    =   2.50 dbm\n");
    EXPECT_EQ(Run("tx/refpower 2,5"), "Invalid character in input: 2,5\n");
    // Two decimals are for display only: the check further down finds -12.345 stored, not the
    // rounded value.
    EXPECT_EQ(Run("tx/refpower -12.345"), "Tx Reference Power    = -12.35 dbm\n");
    // Two arguments are not taken as a setting, so the former power is printed unchanged.
    EXPECT_EQ(Run("tx/refpower 1 2"), "Tx Reference Power    = -12.35 dbm\n");
    EXPECT_EQ(Run("tx/refpower 1e3"), "Invalid character in input: 1e3\n");
    float power = 0;
    EXPECT_TRUE(CarrierGroupIntf::GetTxReferencePower(power));
    EXPECT_FLOAT_EQ(power, -12.345f);
    // Only privileged sessions have it.
    EXPECT_EQ(Run("tx/refpower 3", Console::kLevelUser).find("Tx Reference Power"),
              std::string::npos);
}

TEST_F(AccessPoint, InrouteTranscriptBeforeAnySiTables) {
    CarrierGroupIntf::GetInstance();
    ASSERT_TRUE(CarrierGroupIntf::Reload(&m_options));
    // A plain user may run this one, unlike tx/refpower. With no carriers the table has a heading
    // and no rows, and the nominal id reads 0.
    EXPECT_EQ(Run("inroute power", Console::kLevelUser),
              "\r\n"
              "Inroute ID   Frequency   Init Power  UCP Power Actual Power  Validity\r\n"
              "----------   ---------   ----------  --------- ------------  --------\r\n"
              "-------------------------------------------------------------------\r\n"
              "Nominal Carrier id = 0\r\n"
              "Reference carrier init power = -35.000000\r\n"
              "Estimated reference carrier power = -40.000000\r\n"
              "Current Max Power: 7.000000\n"
              "Current Min Power: -35.000000\n");
    EXPECT_EQ(Run("inroute"), "usage: inroute power\n");
    EXPECT_NE(Run("tx/lfo").find("Tx Mute State: Muted\n"), std::string::npos);
}

TEST_F(AccessPoint, TheInstalledChainReachesTheGroup) {
    // The chain is installed before any group exists. The calls below first fail and later succeed
    // through the same pointer, so the chain has to look the group up at call time.
    Morvane::InstallTxChain();
    Morvane::TxChain* chain = Morvane::GetTxChain();
    ASSERT_NE(chain, nullptr);
    uint8_t code = 0;
    EXPECT_FALSE(chain->SetTxReferencePower(1));
    EXPECT_FALSE(chain->GetCurrentBandCode(code));

    CarrierGroupIntf::GetInstance();
    ASSERT_TRUE(CarrierGroupIntf::Reload(&m_options));
    auto tables = MakeTables(0, {1, 2}, {{1, 11000000, 10, {1}}, {2, 13000000, 20, {1}}}, {{1, 0}});
    ASSERT_TRUE(CarrierGroupIntf::AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    // A newly reloaded group stays muted until the first frequency correction arrives.
    EXPECT_TRUE(chain->IsTxMutedForFll());
    chain->SetLfoCorrection(1000);
    EXPECT_FALSE(chain->IsTxMutedForFll());
    chain->SetFrequencyOffset(0);
    chain->SetFrequencyOffset(0);
    EXPECT_EQ(chain->GetLocalFreqCorrection(), 1199u);
    EXPECT_EQ(chain->GetLfoCorrectionAlgo(), 1);
    EXPECT_TRUE(chain->SetTxReferencePower(-20));
    // Makes inroute 1 nominal, without which the band code would stay 0xFF.
    EXPECT_TRUE(chain->ApplyUcpCorrection(0, 0, 0, 1));
    EXPECT_TRUE(chain->GetCurrentBandCode(code));
    EXPECT_NE(code, 0xFF);
    // The headroom follows the current carrier, which UpdateInrouteCarrier fills; choosing a
    // nominal carrier does not set it.
    EXPECT_EQ(CarrierGroupIntf::GetPowerHeadroom(), 255) << "no inroute is current yet";
    EXPECT_TRUE(chain->UpdateInrouteCarrier(2, 0, 1000, 5));
    EXPECT_NE(CarrierGroupIntf::GetPowerHeadroom(), 255);
    EXPECT_EQ(CarrierGroupIntf::GetPowerHeadroom(),
              CarrierGroupIntf::Current()->GetPowerHeadroom());
    uint32_t hz = 0, timing = 0;
    EXPECT_TRUE(CarrierGroupIntf::GetFrequency(0, hz));
    // Id 0 asks for the current carrier: 13000000 times 100 Hz plus the offset of 1000 Hz.
    EXPECT_EQ(hz, 1300001000u);
    EXPECT_TRUE(CarrierGroupIntf::GetTimingOffset(timing));
    EXPECT_EQ(timing, 5u);
    Options hub;
    // Only the limit is given, so alpha falls back to the value already in force.
    hub.SetValue("REMOTE_DEFINITION", "ucp_power_compensation_limit", "2");
    EXPECT_TRUE(chain->ReloadPowerCompensation(&hub));
    EXPECT_DOUBLE_EQ(CarrierGroupIntf::Current()->Limit(), 2.0);
}

}  // namespace
