// The simulated monitor chip driven through ProcEntry as the diagnostics
// drive it: the set-up's write and read-back commands, a converter register
// selected by address, and a silent chip.
#include "board/sim_adt7411.h"

#include <gtest/gtest.h>

#include "board/field_port.h"
#include "board/proc_entry.h"

namespace {

const char kDir[] = "/proc/fpga/pci/brd-ctrl/";

class SimAdt7411 : public ::testing::Test {
  protected:
    void SetUp() override {
        m_port.AddChip(&m_chip);
        Morvane::SetFieldPort(&m_port);
    }
    void TearDown() override { Morvane::SetFieldPort(nullptr); }

    uint32_t Get(const char* name) {
        uint32_t value = 0xDEAD;
        EXPECT_TRUE(ProcEntry(name).Get(kDir, value)) << name;
        return value;
    }
    void Set(const char* name, uint32_t value) {
        EXPECT_TRUE(ProcEntry(name).Set(kDir, value)) << name;
    }

    Morvane::SimAdt7411Chip m_chip;
    Morvane::ChipFieldPort m_port;
};

TEST_F(SimAdt7411, WriteCommandThenReadCommandReadsTheValueBack) {
    // Register 0x18 gets 0x29: strobe 1 with 0x1829, then the read command.
    Set("diag-adc-ctrl1/write", 1);
    Set("diag-adc-ctrl1/ctrl1-lsb", 0x1829);
    Set("diag-adc-ctrl1/write", 0);
    Set("diag-adc-ctrl1/ctrl1-lsb", 0x1800);
    EXPECT_EQ(Get("diag-adc-conv/adc-data-valid"), 1u);
    EXPECT_EQ(Get("diag-adc-conv/adt7411-rd-data"), 0x29u);
    EXPECT_EQ(m_chip.Register(0x18), 0x29);
    // A command word given with strobe 0 stores nothing.
    Set("diag-adc-ctrl1/ctrl1-lsb", 0x1977);
    EXPECT_EQ(m_chip.Register(0x19), 0);
    EXPECT_EQ(Get("diag-adc-conv/adt7411-rd-data"), 0u);
}

TEST_F(SimAdt7411, AddressSelectsAPresetRegisterAndSilenceReadsNothing) {
    m_chip.SetRegister(0x04, 0x0C);
    m_chip.SetRegister(0x09, 0xA5);
    Set("diag-adc-ctrl1/address", 0x09);
    EXPECT_EQ(Get("diag-adc-conv/adt7411-rd-data"), 0xA5u);
    Set("diag-adc-ctrl1/address", 0x04);
    EXPECT_EQ(Get("diag-adc-conv/adt7411-rd-data"), 0x0Cu);
    EXPECT_EQ(Get("diag-adc-ctrl1/address"), 0x04u);

    m_chip.SetSilent(true);
    EXPECT_EQ(Get("diag-adc-conv/adc-data-valid"), 0u);
    EXPECT_EQ(Get("diag-adc-conv/adt7411-rd-data"), 0u);

    // The enable field is not the chip's, nor is any other directory's.
    EXPECT_FALSE(m_chip.Owns("/proc/fpga/pci/brd-ctrl/common-control/diag-adc-en"));
    EXPECT_FALSE(m_chip.Owns("/proc/fpga/pcibrd/diag-adc-ctrl1/address"));
    EXPECT_FALSE(m_chip.Owns(nullptr));

    m_chip.Reset();
    EXPECT_EQ(Get("diag-adc-conv/adc-data-valid"), 1u);
    EXPECT_EQ(m_chip.Register(0x09), 0);
}

}  // namespace
