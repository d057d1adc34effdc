#include "board/odu_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board/board_test_support.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::FixedBoardQueries;
using Morvane::Testing::RecordingFieldPort;
using Writes = std::vector<FieldWrite>;

const std::string kCpld = "/proc/cpld/";
const std::string kA8287 = "/sys/bus/i2c/drivers/a8287/0-0008/";
const std::string kLnb16 = "/proc/lnb16sp/";
const std::string kRx1 = "/proc/lnb9492isl/rx1/";
const std::string kRx2 = "/proc/lnb9492isl/rx2/";
const std::string kBrd = "/proc/fpga/pci/brd-ctrl/";

class OduTables : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetBoardQueries(&m_queries); }
    void TearDown() override { Morvane::SetBoardQueries(nullptr); }

    FixedBoardQueries m_queries{1, 104};
    RecordingFieldPort m_port;
};

TEST_F(OduTables, DirectoriesOfEachClassAndOfEachVornaPath) {
    struct Case {
        const char* name;
        std::function<Morvane::OduConfig*()> make;
        const char* first;
        const char* third;
        const char* fourth;
    } cases[] = {
        {"base", [] { return new Morvane::OduConfig; }, "/proc/fpga/", "", ""},
        {"Yltra", [] { return new Morvane::YltraOduConfig; }, kA8287.c_str(), "", ""},
        {"Kestrom", [] { return new Morvane::KestromOduConfig; }, "/proc/cpld/", "", ""},
        {"Kelvra", [] { return new Morvane::KelvraOduConfig; }, "/proc/lnb16sp/", "", ""},
        {"Vorna 16", [] { return new Morvane::VornaOduConfig(16); }, "/proc/cpld/", kRx1.c_str(),
         kRx2.c_str()},
        {"Vorna 32", [] { return new Morvane::VornaOduConfig(32); }, "/proc/cpld/", kRx1.c_str(),
         kRx2.c_str()},
        // The second path's table talks to the second regulator as its "own".
        {"Vorna 48", [] { return new Morvane::VornaOduConfig(48); }, "/proc/cpld/", kRx2.c_str(),
         kRx2.c_str()},
        {"Vorna 2", [] { return new Morvane::VornaOduConfig(2); }, "/proc/fpga/", kRx1.c_str(),
         kRx2.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Morvane::OduConfig> table(c.make());
        EXPECT_STREQ(table->GetProcDir(), c.first);
        EXPECT_STREQ(table->SecondDir(), "/proc/cpld/");
        EXPECT_STREQ(table->ThirdDir(), c.third);
        EXPECT_STREQ(table->FourthDir(), c.fourth);
    }
    EXPECT_STREQ(Morvane::VornaOduConfig(48).FifthDir(), kBrd.c_str());
    EXPECT_EQ(Morvane::VornaOduConfig(48).Id(), 48u);
    EXPECT_EQ(Morvane::KelvraOduConfig().Id(), 0u);
}

// The board logic's fields are the same on every family.
TEST_F(OduTables, BoardLogicFieldsOfEveryFamily) {
    for (auto* table : std::initializer_list<Morvane::OduConfig*>{new Morvane::YltraOduConfig,
                                                                  new Morvane::KestromOduConfig,
                                                                  new Morvane::KelvraOduConfig}) {
        std::unique_ptr<Morvane::OduConfig> own(table);
        table->SetTx10M(1);
        table->SetRx10M(0);
        table->SetRxOscMux(1);
        table->SetRxIflPower(1);
        table->SetSspaSwitch(5);
        table->SetTxRef10On(0);
        table->SetTxRef50On(1);
        table->SetTxIflPower(1);
        EXPECT_EQ(m_port.Take(), (Writes{{kCpld + "tx/ifl-10m-en", 1},
                                         {kCpld + "rx/ifl-10m-en", 0},
                                         {kCpld + "rx/ifl-osc-mux", 1},
                                         {kCpld + "rx/ifl-pwr-en", 1},
                                         {kCpld + "tx/sspa-sw-en", 5},
                                         {kCpld + "tx/ref-10-on", 0},
                                         {kCpld + "tx/ref-50-on", 1},
                                         {kCpld + "tx/ifl-pwr-en", 1}}));
        EXPECT_TRUE(table->GetTx10M());
        EXPECT_FALSE(table->GetRx10M());
        EXPECT_TRUE(table->GetRxIflPower());
        EXPECT_TRUE(table->GetTxIflPower());
    }
}

TEST_F(OduTables, YltraDrivesTheA8287AndNothingElse) {
    Morvane::YltraOduConfig table;
    table.SetLnbVsel(9);
    table.SetLnbOdt(0);
    table.SetLnbEnable(1);
    table.SetLnbCurrentLimit(1);
    table.SetLnbTone(1);
    // Not Yltra's: nothing written.
    table.SetSupplyTone(1);
    table.SetLnb1Registers(1, 2, 3, 4);
    table.SetTxIflTone(1);
    table.InitLeds();
    table.SetTxExternalDisable(1);  // model 104 has no such register
    EXPECT_EQ(m_port.Take(), (Writes{{kA8287 + "vsel", 9},
                                     {kA8287 + "odt", 0},
                                     {kA8287 + "enb", 1},
                                     {kA8287 + "ilimit", 1},
                                     {kA8287 + "ent", 1}}));
    m_port.Script(kA8287 + "png", {1});
    EXPECT_EQ(table.GetLnbVsel(), 9u);
    EXPECT_FALSE(table.GetLnbOdt());
    EXPECT_TRUE(table.GetLnbEnable());
    EXPECT_TRUE(table.GetLnbCurrentLimit());
    EXPECT_TRUE(table.GetLnbTone());
    EXPECT_TRUE(table.GetLnbPowerNotGood());
    EXPECT_FALSE(table.GetTxExternalDisable());
    EXPECT_FALSE(table.GetSupplyEnable());
    EXPECT_EQ(table.GetLnb1Sr4(), 0);
}

TEST_F(OduTables, YltraModel132HasNoA8287ButTheExternalDisableRegister) {
    m_queries.m_model = 132;
    Morvane::YltraOduConfig table;
    const std::string ext = "/proc/cpld/tx/external-disable";
    table.SetLnbVsel(3);
    table.SetLnbEnable(1);
    table.SetLnbTone(1);
    table.SetLnbOdt(1);
    table.SetLnbCurrentLimit(1);
    EXPECT_EQ(table.GetLnbVsel(), 0u);
    EXPECT_FALSE(table.GetLnbEnable());
    EXPECT_FALSE(table.GetLnbPowerNotGood());
    EXPECT_TRUE(m_port.m_reads.empty());
    EXPECT_TRUE(m_port.Take().empty());

    // The register holds the enable sense.
    table.SetTxExternalDisable(1);
    table.SetTxExternalDisable(0);
    EXPECT_EQ(m_port.Take(), (Writes{{ext, 0}, {ext, 1}}));
    m_port.Script(ext, {0, 1});
    EXPECT_TRUE(table.GetTxExternalDisable());
    EXPECT_FALSE(table.GetTxExternalDisable());
    m_port.Missing(ext);
    EXPECT_FALSE(table.GetTxExternalDisable());
}

TEST_F(OduTables, KestromReadsTheExternalDisableInverted) {
    Morvane::KestromOduConfig table;
    const std::string ext = kCpld + "tx/external-disable";
    m_port.Script(ext, {0, 1});
    EXPECT_TRUE(table.GetTxExternalDisable());
    EXPECT_FALSE(table.GetTxExternalDisable());
    // A missing register is no disable.
    m_port.Missing(ext);
    EXPECT_FALSE(table.GetTxExternalDisable());
    table.SetTxExternalDisable(1);
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(OduTables, KelvraSupplyFields) {
    Morvane::KelvraOduConfig table;
    table.SetSupplyVsel(1);
    table.SetSupplyLlc(0);
    table.SetSupplyEnable(1);
    table.SetSupplyTone(1);
    table.SetLnbVsel(4);  // Yltra's
    EXPECT_EQ(
        m_port.Take(),
        (Writes{
            {kLnb16 + "vsel", 1}, {kLnb16 + "llc", 0}, {kLnb16 + "en", 1}, {kLnb16 + "ent", 1}}));
    EXPECT_TRUE(table.GetSupplyVsel());
    EXPECT_FALSE(table.GetSupplyLlc());
    EXPECT_TRUE(table.GetSupplyEnable());
    EXPECT_TRUE(table.GetSupplyTone());
    EXPECT_FALSE(table.GetLnbTone());
}

TEST_F(OduTables, VornaWritesEachPathsFourRegistersInOrder) {
    Morvane::VornaOduConfig own(48);
    own.SetLnb1Registers(0x00, 0x28, 0x4A, 0x60);
    EXPECT_EQ(m_port.Take(), (Writes{{kRx2 + "sr1-status", 0},
                                     {kRx2 + "sr2-tone", 0x28},
                                     {kRx2 + "sr3-command", 0x4A},
                                     {kRx2 + "sr4-control", 0x60}}));
    Morvane::VornaOduConfig first(32);
    first.SetLnb1Registers(1, 0x30, 3, 0x7B);
    first.SetLnb2Registers(5, 0x28, 7, 0x78);
    EXPECT_EQ(m_port.Take(), (Writes{{kRx1 + "sr1-status", 1},
                                     {kRx1 + "sr2-tone", 0x30},
                                     {kRx1 + "sr3-command", 3},
                                     {kRx1 + "sr4-control", 0x7B},
                                     {kRx2 + "sr1-status", 5},
                                     {kRx2 + "sr2-tone", 0x28},
                                     {kRx2 + "sr3-command", 7},
                                     {kRx2 + "sr4-control", 0x78}}));
    EXPECT_EQ(first.GetLnb1Sr2(), 0x30);
    EXPECT_EQ(first.GetLnb1Sr4(), 0x7B);
    EXPECT_EQ(first.GetLnb2Sr2(), 0x28);
    EXPECT_EQ(first.GetLnb2Sr4(), 0x78);
    // Only the low 16 bits of a register are taken.
    m_port.Script(kRx1 + "sr4-control", {0x1007A});
    EXPECT_EQ(first.GetLnb1Sr4(), 0x7A);
}

TEST_F(OduTables, VornaBoardLogicAndLedFields) {
    Morvane::VornaOduConfig table(16);
    table.SetTxIflPower(1);
    table.SetTxIflPower(0);
    table.InitLeds();
    table.SetLnb1LedDebug(0);
    table.SetLnb2LedDebug(1);
    table.SetLnb1LedDebugAlt(1);
    table.SetLnb1Led(2);
    table.SetLnb2Led(0);
    table.SetTxIflLed(1);
    table.SetTxIfl50M(1);
    EXPECT_EQ(m_port.Take(), (Writes{{kCpld + "tx/ifl_led", 1},
                                     {kCpld + "tx/ifl-24v-pwr-en", 1},
                                     {kCpld + "led/lnb-buc/buc-tx", 0},
                                     {kCpld + "tx/ifl_led", 0},
                                     {kCpld + "tx/ifl-24v-pwr-en", 0},
                                     {kCpld + "led/lnb-buc/buc-tx", 1},
                                     {kCpld + "led/lnb-buc/rx1-led-debug-en", 1},
                                     {kCpld + "led/lnb-buc/rx2-led-debug-en", 1},
                                     {kCpld + "led/lnb-buc/buc-tx", 0},
                                     {kCpld + "led/lnb-buc/lnb-led-rx1", 0},
                                     {kCpld + "led/lnb-buc/lnb-led-rx2", 0},
                                     {kCpld + "led/lnb-buc/rx1-led-debug-en", 0},
                                     {kCpld + "led/lnb-buc/rx2-led-debug-en", 1},
                                     {kCpld + "led/lnb-buc/rx1-led-debug-en", 1},
                                     {kCpld + "led/lnb-buc/lnb-led-rx1", 2},
                                     {kCpld + "led/lnb-buc/lnb-led-rx2", 0},
                                     {kCpld + "tx/ifl_led", 1},
                                     {kCpld + "tx/ifl-50m-en", 1}}));
    // Tx power reads the 24 V enable, not the base's tx/ifl-pwr-en.
    EXPECT_FALSE(table.GetTxIflPower());
    EXPECT_TRUE(table.GetTxIfl50M());
    m_port.Script(kCpld + "power-good-status/tx-ifl-48v-sel", {0x10001});
    EXPECT_EQ(table.GetBuc48vStatus(), 1);
    // The fault lines are read and answer true whatever they hold.
    m_port.Missing(kCpld + "misc/lnb1-fault-l");
    EXPECT_TRUE(table.GetLnb1Fault());
    m_port.Script(kCpld + "misc/lnb2-fault-l", {0});
    EXPECT_TRUE(table.GetLnb2Fault());
    EXPECT_EQ(m_port.m_reads.back(), kCpld + "misc/lnb2-fault-l");
}

TEST_F(OduTables, VornaTxToneWritesEnableFirstAndReadsBack) {
    Morvane::VornaOduConfig table(16);
    struct Case {
        uint32_t mode;
        uint32_t en, value;
        uint32_t read_back;
    } cases[] = {{1, 1, 0, 1}, {0, 1, 1, 0}, {2, 0, 1, 2}, {7, 0, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        table.SetTxIflTone(c.mode);
        EXPECT_EQ(m_port.Take(),
                  (Writes{{kBrd + "ook-debug/en", c.en}, {kBrd + "ook-debug/value", c.value}}));
        EXPECT_EQ(table.GetTxIflTone(), c.read_back);
    }
}

TEST_F(OduTables, FailedReadsAnswerZeroOrFalse) {
    for (const std::string& path :
         {kA8287 + "vsel", kA8287 + "enb", kA8287 + "png", kLnb16 + "en", kLnb16 + "vsel",
          kRx1 + "sr4-control", kRx1 + "sr2-tone", kCpld + "tx/ifl-10m-en",
          kCpld + "tx/ifl-24v-pwr-en", kCpld + "power-good-status/tx-ifl-48v-sel",
          kBrd + "ook-debug/value"})
        m_port.Missing(path);
    Morvane::YltraOduConfig yltra;
    Morvane::KelvraOduConfig kelvra;
    Morvane::VornaOduConfig vorna(32);
    EXPECT_EQ(yltra.GetLnbVsel(), 0u);
    EXPECT_FALSE(yltra.GetLnbEnable());
    EXPECT_FALSE(yltra.GetLnbPowerNotGood());
    EXPECT_FALSE(kelvra.GetSupplyEnable());
    EXPECT_FALSE(kelvra.GetSupplyVsel());
    EXPECT_EQ(vorna.GetLnb1Sr4(), 0);
    EXPECT_EQ(vorna.GetLnb1Sr2(), 0);
    EXPECT_FALSE(vorna.GetTx10M());
    EXPECT_FALSE(vorna.GetTxIflPower());
    EXPECT_EQ(vorna.GetBuc48vStatus(), 0);
    // en never written reads as a failure too: 0, so the table rules.
    EXPECT_EQ(vorna.GetTxIflTone(), 2u);
    // A write to a missing field is dropped.
    yltra.SetLnbVsel(4);
    EXPECT_TRUE(m_port.Take().empty());
}

TEST_F(OduTables, FieldsByNumberStopAtTheEndOfEachTable) {
    Morvane::OduConfig base;
    Morvane::KelvraOduConfig kelvra;
    Morvane::VornaOduConfig vorna(48);
    EXPECT_TRUE(base.WriteField(7, 1));
    EXPECT_FALSE(base.WriteField(8, 1));
    EXPECT_TRUE(kelvra.WriteField(3, 1));
    EXPECT_FALSE(kelvra.WriteField(4, 1));
    EXPECT_TRUE(vorna.WriteField(3, 0x60));
    EXPECT_TRUE(vorna.WriteField(7, 1));
    EXPECT_TRUE(vorna.WriteField(16, 1));
    EXPECT_FALSE(vorna.WriteField(17, 1));
    EXPECT_EQ(m_port.Take(), (Writes{{kCpld + "tx/ref-50-on", 1},
                                     {kLnb16 + "llc", 1},
                                     {kRx2 + "sr4-control", 0x60},
                                     {kBrd + "ook-debug/en", 1},
                                     {kCpld + "misc/lnb2-fault-l", 1}}));
    uint32_t value = 0;
    EXPECT_TRUE(vorna.ReadField(3, value));
    EXPECT_EQ(value, 0x60u);
    EXPECT_FALSE(vorna.ReadField(99, value));
}

}  // namespace
