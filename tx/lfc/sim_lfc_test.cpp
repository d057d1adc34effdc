// The simulated clock counters on a simulated root of each family: not valid
// at reset, then one second of the reference and of an oscillator off by the
// root's ppb file in the family's encoding, and the clock error the local
// frequency control takes from them.
#include "tx/lfc/sim_lfc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "board/event_codes.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "tx/lfc/lfc_ctrl.h"

namespace Morvane {
namespace {

// Any model other than 104 and 133 gets the Vorna config; among the suite's parameters that is
// 160.
std::unique_ptr<LFCConfig> MakeConfig(int model) {
    if (model == 104) return std::make_unique<YltraLFCConfig>(21);
    if (model == 133) return std::make_unique<KelvraLFCConfig>(21);
    return std::make_unique<VornaLFCConfig>(21);
}

class SimLfcTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes gtest skip the test body, so no case runs against a root that
        // was not created.
        ASSERT_TRUE(Sim::CreateRoot(m_root.Dir(), GetParam(), 7, &error)) << error;
        m_port.AddChip(&m_chip);
        SetFieldPort(&m_port);
    }
    // The port is a member of the fixture, so the global pointer has to be cleared before the
    // fixture and its port are destroyed.
    void TearDown() override { SetFieldPort(nullptr); }
    void WriteFile(const std::string& board_path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the new text is in the file
        // before the next counter read.
        std::ofstream(m_root.Dir() + board_path) << text;
    }
    std::string ReadFile(const std::string& board_path) {
        std::ifstream file(m_root.Dir() + board_path);
        std::string text;
        std::getline(file, text);
        return text;
    }
    std::string Dir() const {
        return GetParam() == 104 ? "/proc/fpga/pcibrd/" : "/proc/fpga/pci/brd-ctrl/";
    }

    // Members are destroyed in reverse order: the port goes before the chip it points to, and the
    // root's directory goes last.
    Testing::TempSysRoot m_root;
    SimLfcChip m_chip;
    ChipFieldPort m_port;
};

TEST_P(SimLfcTest, CountersReadValidOnceAMeasurementIsEnabled) {
    auto config = MakeConfig(GetParam());
    EXPECT_EQ(ReadFile(kSimFllPpbPath), "0");
    uint32_t ref = 1;
    uint32_t fro = 1;
    // Nothing is enabled yet, so these reads come from the root's own files, which must not pass
    // as a valid count.
    EXPECT_FALSE(config->GetRefCount(ref));
    EXPECT_FALSE(config->GetFroCount(fro));
    config->StartMeasurement();
    EXPECT_EQ(ReadFile(Dir() + "fast-fll/fast-fll-measure-en"), "1");
    EXPECT_TRUE(config->GetRefCount(ref));
    EXPECT_TRUE(config->GetFroCount(fro));
    EXPECT_EQ(ref, 10000000u);
    EXPECT_EQ(fro, 10000000u);

    // The FRO count is the reference plus reference * ppb / 1e9: 1000 ppb adds 10 to 10000000 and
    // 50 to 50000000. Two cases pin the rounding: -30 ppb at 50 MHz is -1.5 counts and must give
    // 49999998, while 149 ppb at 10 MHz is 1.49 counts and must give 10000001. Text that is not a
    // number counts as 0 ppb.
    struct Case {
        const char* ppb;
        bool fifty;
        uint32_t ref, fro;
    } cases[] = {
        {"1000", false, 10000000, 10000010}, {"-2500", false, 10000000, 9999975},
        {"1000", true, 50000000, 50000050},  {"-30", true, 50000000, 49999998},
        {"junk", false, 10000000, 10000000}, {"149", false, 10000000, 10000001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ppb << (c.fifty ? " at 50 MHz" : ""));
        WriteFile(kSimFllPpbPath, std::string(c.ppb) + "\n");
        WriteFile("/proc/cpld/tx/ref-50-on", c.fifty ? "1" : "0");
        // The chip takes the reference rate from the ref-50-on file and the config is told it
        // here, so the two change together. The measurement is not started again, as the enable
        // stays at 1 through all the cases.
        config->SetRefClock(c.fifty ? 50000000 : 10000000);
        EXPECT_TRUE(config->GetRefCount(ref));
        EXPECT_TRUE(config->GetFroCount(fro));
        EXPECT_EQ(ref, c.ref);
        EXPECT_EQ(fro, c.fro);
    }
    // Cleared by hand, the counters are their files again.
    WriteFile(Dir() + "fast-fll/fast-fll-measure-en", "0");
    EXPECT_FALSE(config->GetRefCount(ref));
    EXPECT_FALSE(config->GetFroCount(fro));
}

// 10000000 is 0x989680 and 10000010 is 0x98968A. Model 104 holds the count in one word with bit 31
// as the valid flag, 133 splits it into two 16-bit words with the flag in bit 15 of the upper one,
// and 160 has a separate valid field.
TEST_P(SimLfcTest, EncodesTheFamilysFields) {
    WriteFile(kSimFllPpbPath, "1000\n");
    // The config is a temporary and is gone after this line; the enable it wrote remains in force
    // for the reads below.
    MakeConfig(GetParam())->StartMeasurement();
    struct Field {
        int model;
        const char* name;
        uint32_t value;
    } fields[] = {
        {104, "fast-fll/fast-fll-ref-count", 0x80989680u},
        {104, "fast-fll/fast-fll-fro-count", 0x8098968Au},
        {133, "fast-fll/fast-fll-ref-msw", 0x8098u},
        {133, "fast-fll/fast-fll-ref-lsw", 0x9680u},
        {133, "fast-fll/fast-fll-fro-msw", 0x8098u},
        {133, "fast-fll/fast-fll-fro-lsw", 0x968Au},
        {160, "fast-fll/fast-fll-ref-msw-valid", 1},
        {160, "fast-fll/fast-fll-ref-msw", 0x98u},
        {160, "fast-fll/fast-fll-ref-lsw", 0x9680u},
        {160, "fast-fll/fast-fll-fro-msw-valid", 1},
        {160, "fast-fll/fast-fll-fro-msw-meas-cnt", 0x98u},
        {160, "fast-fll/fast-fll-fro-lsw", 0x968Au},
        {160, "50m-fro/msw-valid", 1},
        {160, "50m-fro/msw-meas-cnt", 0x98u},
        {160, "50m-fro/lsw", 0x968Au},
    };
    for (const Field& field : fields) {
        if (field.model != GetParam()) continue;
        SCOPED_TRACE(field.name);
        uint32_t value = 0;
        // Reading through the port instead of a config shows the raw words, with the valid bits
        // still in them.
        EXPECT_TRUE(GetFieldPort().Read((Dir() + field.name).c_str(), 10, value));
        EXPECT_EQ(value, field.value);
    }
    // A field the family lacks stays missing.
    uint32_t value = 0;
    // Each side is asked for a name from the other layout: the single word or the split one.
    const char* other =
        GetParam() == 104 ? "fast-fll/fast-fll-ref-msw" : "fast-fll/fast-fll-ref-count";
    EXPECT_FALSE(GetFieldPort().Read((Dir() + other).c_str(), 10, value));
}

// The whole loop on the simulated counters: locked at once, windows converge
// on a still NCR count, and the measurement gives the root's error.
class AlwaysLocked : public YltraLFCCtrl {
  public:
    using YltraLFCCtrl::YltraLFCCtrl;
    bool GetNcrLockStatus() override { return true; }
};

TEST_P(SimLfcTest, TheLoopMeasuresTheRootsError) {
    if (GetParam() != 104) GTEST_SKIP() << "one family is enough for the whole loop";
    // The control keeps state for the whole process, so it is reset here and again at the end to
    // keep this test apart from others.
    LFCCtrl::ResetProcessState();
    WriteFile(kSimFllPpbPath, "-1200\n");
    auto config = MakeConfig(104);
    AlwaysLocked ctrl(nullptr, 21);
    ctrl.SetConfig(config.get());
    ctrl.RegisterEvents();
    uint8_t sync = 1;
    ctrl.HandleEvent(E_Event_SetTimeSyncLFO, &sync);
    uint32_t clock = 10000000;
    ctrl.HandleEvent(E_Event_LFC_SetTxRefClock, &clock);
    for (uint32_t tick = 1; tick <= 12; ++tick) ctrl.Poll(tick * 1000);
    // At 10 MHz, -1200 ppb is 12 counts too few, so the FRO counter reads 9999988 and the loop has
    // to turn that back into -1200.
    EXPECT_EQ(ctrl.Stats().GetInt("last_ppb"), -1200);
    LFCCtrl::ResetProcessState();
}

INSTANTIATE_TEST_SUITE_P(Families, SimLfcTest, ::testing::Values(104, 133, 160));

}  // namespace
}  // namespace Morvane
