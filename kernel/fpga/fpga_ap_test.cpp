extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

constexpr uint32_t kTickBit = 1u << 23;

class FpgaApTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"modem_type", 1}}), 0);
    }
    void TearDown() override {
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    // The power bit after each of n ticks, as '1' and '0'.
    std::string Run(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(fpga_->Raise(kTickBit));
            Kapi::RunSoftirqs();
            out += Power() ? '1' : '0';
        }
        return out;
    }
    static bool Power() {
        return (fpga_io_get16(fpga_platform_rec->extra->brd_ctrl, 0x2) & 0x20) != 0;
    }
    static std::string Proc(const std::string& path) {
        std::string text;
        Kapi::ProcRead(path, &text);
        return text;
    }
    void Set(uint32_t period, uint32_t width) {
        ASSERT_EQ(Kapi::ProcWrite("fpga/ap/period", std::to_string(period)), 1);
        ASSERT_EQ(Kapi::ProcWrite("fpga/ap/width", std::to_string(width)), 1);
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
};

TEST_F(FpgaApTest, ThePowerPulsesOverARunOfTicks) {
    struct Case {
        uint32_t period, width;
        std::string power;  // after each tick from switching on
    };
    const std::vector<Case> cases = {
        // Off at the reload, on for the last W of every P + 1 ticks.
        {4, 2, "000110001100011"},
        {3, 3, "011101110111"},
        {5, 7, "0000000000000"},  // wider than the period: never on
        {4, 0, "0000000000"},     // never compared with 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.period) + "/" + std::to_string(c.width));
        Set(c.period, c.width);
        ASSERT_EQ(Kapi::ProcWrite("fpga/ap/active", "1"), 1);
        EXPECT_NE(fpga_isr_enabled & 0x800000u, 0u);
        EXPECT_EQ(Run(int(c.power.size())), c.power);
        ASSERT_EQ(Kapi::ProcWrite("fpga/ap/active", "0"), 1);
        EXPECT_FALSE(Power());
        EXPECT_EQ(fpga_isr_pointing, nullptr);
        EXPECT_EQ(fpga_isr_enabled & 0x800000u, 0u);
        // The countdown goes on from where it stopped at the next switch-on:
        // start each case from a reload.
        Set(0, 0);
        ASSERT_EQ(Kapi::ProcWrite("fpga/ap/active", "1"), 1);
        Run(1);
        ASSERT_EQ(Kapi::ProcWrite("fpga/ap/active", "0"), 1);
    }
}

TEST_F(FpgaApTest, TheFiles) {
    EXPECT_EQ(Proc("fpga/ap/period"), "0\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/ap/period", "25"), 2);
    EXPECT_EQ(Proc("fpga/ap/period"), "25\n");
    EXPECT_EQ(Kapi::ProcWrite("fpga/ap/width", "x"), -EINVAL);
    EXPECT_EQ(Kapi::ProcWrite("fpga/ap/active", "x"), -EINVAL);
    EXPECT_EQ(Kapi::ProcWrite("fpga/ap/active", "5"), 1);
    EXPECT_EQ(Proc("fpga/ap/active"), "1\n");
    fpga_isr_pointing = nullptr;  // a second switch-on would put it back
    EXPECT_EQ(Kapi::ProcWrite("fpga/ap/active", "1"), 1);
    EXPECT_EQ(fpga_isr_pointing, nullptr);
    EXPECT_EQ(Kapi::ProcWrite("fpga/ap/active", "0"), 1);

    // Switching off while the power is on leaves it off.
    Set(2, 2);
    ASSERT_EQ(Kapi::ProcWrite("fpga/ap/active", "1"), 1);
    EXPECT_EQ(Run(2), "01");
    ASSERT_EQ(Kapi::ProcWrite("fpga/ap/active", "0"), 1);
    EXPECT_FALSE(Power());
}

}  // namespace
