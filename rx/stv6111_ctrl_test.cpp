#include "rx/stv6111_ctrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/rx_test_support.h"
#include "rx/sim_stv6111.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Testing::RecordingFieldPort;
using Testing::TraceRecorder;
using Writes = std::vector<FieldWrite>;

std::string Field(const char* name, int path = 1) {
    return "/proc/stv6111/rx" + std::to_string(path) + "/" + name;
}

EventArgs::StvTuneRequest Request(uint32_t hz, int32_t symbols, float rolloff) {
    EventArgs::StvTuneRequest request;
    request.m_rx_frequency = hz;
    request.m_symbol_rate = symbols;
    std::strcpy(request.m_standard, "dvbs2");
    request.m_rolloff = rolloff;
    return request;
}

uint8_t Program(Stv6111Device& device, EventArgs::StvTuneRequest request) {
    request.m_result = 7;
    EXPECT_TRUE(device.HandleEvent(E_Event_ProgramStvTuner, &request));
    return request.m_result;
}

class Stv6111Test : public ::testing::Test {
  protected:
    Stv6111Test() : m_device(nullptr, DEV_RX1_STV6111, 6), m_second(nullptr, DEV_RX2_STV6111, 6) {
        EXPECT_TRUE(m_device.Create(&m_options));
        EXPECT_TRUE(m_device.RegisterEvents());
        EXPECT_TRUE(m_device.Configure());
        EXPECT_TRUE(m_second.Create(&m_options));
        EXPECT_TRUE(m_second.RegisterEvents());
        EXPECT_TRUE(m_second.Configure());
    }
    void Set(const char* key, const char* value) {
        m_options.GetGroup("MODEM_PARAMETERS", true)->SetValue(key, value);
    }
    // The values a field took, in order.
    std::vector<uint32_t> Values(const Writes& log, const char* name, int path = 1) {
        std::vector<uint32_t> values;
        for (const FieldWrite& write : log)
            if (write.m_path == Field(name, path)) values.push_back(write.m_value);
        return values;
    }

    RecordingFieldPort m_port;
    TraceRecorder m_trace;
    Options m_options;
    Stv6111Device m_device;
    Stv6111Device m_second;
};

TEST_F(Stv6111Test, NarrowCarrierProgramsInitThenPllInOrder) {
    testing::internal::CaptureStdout();
    // 1200 MHz at 2 Msym/s: 3 MHz of NCO, LO 1197 MHz, divider 4, VCO
    // 4788000 kHz (charge pump 6); 4788 / 13.5 = 354.6667: N 354, F 174760.
    EXPECT_EQ(Program(m_device, Request(1200000000, 2000000, 0.0f)), 1);
    const Writes expected = {
        {Field("RSTV6111_CTRL1"), 100},
        {Field("RSTV6111_CTRL2"), 0x41},
        {Field("RSTV6111_CTRL3"), 0x8F},
        {Field("RSTV6111_CTRL11"), 0x11},
        {Field("RSTV6111_TEST1"), 0},
        {Field("RSTV6111_TEST2"), 0},
        {Field("RSTV6111_TEST3"), 0},
        {Field("RSTV6111_TEST4"), 0},
        {Field("RSTV6111_TEST5"), 0x80},
        {Field("FSTV6111_N_LSB"), 98},
        {Field("FSTV6111_N_MSB"), 1},
        {Field("FSTV6111_F_L"), 40},
        {Field("FSTV6111_F_M"), 85},
        {Field("FSTV6111_F_H"), 5},
        {Field("FSTV6111_PLL_ICP"), 6},
        // 1 MHz + 0.8 MHz guard + 3 MHz NCO = 4.8 MHz: ceil(4.8 - 6) in 8 bits.
        {Field("FSTV6111_BB_FILT_SEL"), 255},
        {Field("FSTV6111_LO_DIV"), 1},
        {Field("FSTV6111_LNA_AGC_REF"), 2},
        {Field("FSTV6111_TCAL"), 1},
        {Field("FSTV6111_VCO_CAL_START"), 1},
        {Field("FSTV6111_BB_CAL_START"), 1},
        {Field("FSTV6111_ID"), 5},
    };
    EXPECT_EQ(m_port.Take(), expected);
    // The control word read back for the operator, as the shell's cat printed it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100\n");
    EXPECT_TRUE(TraceRecorder::Has(
        3,
        "Stv6111Ctrl::ProgramTuner : SYMBOL_RATE = 2000000 TUNER_LO = 1197000000.000000 "
        "ACQ_GUARD = 800000.000000 NCO_LO = 3000000.000000 ADJUSTED_FREQ = 1197000000 "
        "LPF_CUTOFF = 4800000.000000\n"));
    EXPECT_TRUE(TraceRecorder::Has(3,
                                   "***** Program Tuner Stv6111_ctrl *****: Writing fields: "
                                   "vco_div_int = 354, vco_div_frac = 174760, pll_icp = 6, lpf = "
                                   "255,  programmed_offset=4***.\n"));
    // LO = (354 x 13.5 MHz + 174760 x 13.5 MHz / 2^18) / 4 = 1196999965.67 Hz.
    EventArgs::PgmOffset offset;
    m_device.HandleEvent(E_Event_GetStvPgmOffset, &offset);
    EXPECT_EQ(offset.m_offset, 3000034.0);

    EventArgs::StvLastProgramming last;
    m_port.Script(Field("FSTV6111_BB_FILT_SEL"), {255});
    m_device.HandleEvent(E_Event_SetLNA_ADC, &last);
    EXPECT_EQ(last.m_bb_filt_sel, 255u);
    EXPECT_EQ(last.m_rx_frequency, 1200000000u);
    EXPECT_EQ(last.m_adjusted_frequency, 1197000000u);
    EXPECT_EQ(last.m_symbol_rate, 2000000);
    EXPECT_FLOAT_EQ(last.m_rolloff, 0.0f);
}

TEST_F(Stv6111Test, FrequencyAndRateEdges) {
    struct Case {
        const char* m_what;
        uint32_t m_hz;
        int32_t m_symbols;
        float m_rolloff;
        uint8_t m_result;
        const char* m_refusal;  // level-1 line, or null
        uint32_t m_lo_div;
        uint32_t m_lpf;
    };
    const Case cases[] = {
        {"slowest", 1200000000, 1000000, 0.2f, 1, nullptr, 1, 255},
        {"too slow", 1200000000, 999999, 0.2f, 0, "symRate out of range!\n", 0, 0},
        {"fastest", 1200000000, 45000000, 0.2f, 1, nullptr, 1, 30},
        {"too fast", 1200000000, 45000001, 0.2f, 0, "symRate out of range!\n", 0, 0},
        // Wide carriers: 0.8 x 30 MHz = 24 MHz, or 1.05 / 2 x 30 + 2 MHz of guard.
        {"roll-off 0.2", 1500000000, 30000000, 0.2f, 1, nullptr, 0, 18},
        {"roll-off 0.05", 1500000000, 30000000, 0.05f, 1, nullptr, 0, 12},
        {"top of the band", 2150000000, 10000000, 0.2f, 1, nullptr, 0, 2},
        {"above the band", 2150000001, 10000000, 0.2f, 0, "Desired freq out of range!\n", 0, 0},
        {"below the band", 949999999, 10000000, 0.2f, 0, "Desired freq out of range!\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        TraceRecorder::Lines().clear();
        EXPECT_EQ(Program(m_device, Request(c.m_hz, c.m_symbols, c.m_rolloff)), c.m_result);
        const Writes log = m_port.Take();
        if (c.m_refusal) {
            EXPECT_TRUE(TraceRecorder::Has(1, c.m_refusal));
            EXPECT_TRUE(log.empty());
            continue;
        }
        EXPECT_EQ(Values(log, "FSTV6111_LO_DIV"), std::vector<uint32_t>{c.m_lo_div});
        EXPECT_EQ(Values(log, "FSTV6111_BB_FILT_SEL"), std::vector<uint32_t>{c.m_lpf});
    }
}

TEST_F(Stv6111Test, LowCarrierKeepsTheLoAtTheBandEdge) {
    // 952 MHz - 3 MHz is below 950 MHz: LO 950 MHz, NCO 2 MHz.
    EXPECT_EQ(Program(m_device, Request(952000000, 2000000, 0.2f)), 1);
    EXPECT_TRUE(TraceRecorder::Count("TUNER_LO = 950000000.000000 ACQ_GUARD = 800000.000000 "
                                     "NCO_LO = 2000000.000000 ADJUSTED_FREQ = 950000000") == 1);
    // The IF mode 0 takes 500 kHz of NCO; a guard of 0 is no guard at all.
    Set("rx_if_mode", "0");
    Set("rx_acq_guard", "0");
    EXPECT_EQ(Program(m_device, Request(1200000000, 2000000, 0.2f)), 1);
    EXPECT_EQ(TraceRecorder::Count("TUNER_LO = 1199500000.000000 ACQ_GUARD = 0.000000 "
                                   "NCO_LO = 500000.000000"),
              1u);
    // At and above 10 Msym/s the automatic guard is 2 MHz.
    Set("rx_acq_guard", "-1");
    Program(m_device, Request(1200000000, 10000000, 0.05f));
    EXPECT_EQ(TraceRecorder::Count("ACQ_GUARD = 2000000.000000"), 1u);
}

TEST_F(Stv6111Test, ChargePumpFollowsTheVcoFrequency) {
    // Divider 4 up to 1300 MHz, 2 above (wide carriers: LO = F).
    const std::pair<uint32_t, uint32_t> clear[] = {
        {1200000000, 7}, {1199999000, 6}, {1050000000, 6}, {1049999000, 5},
        {950000000, 5},  {1350000000, 1}, {1300000001, 0},
    };
    for (const auto& [hz, icp] : clear) {
        Program(m_device, Request(hz, 10000000, 0.2f));
        EXPECT_EQ(Values(m_port.Take(), "FSTV6111_PLL_ICP"), std::vector<uint32_t>{icp}) << hz;
    }
}

TEST_F(Stv6111Test, SecondPathHasItsDirectoryAndControlWord) {
    testing::internal::CaptureStdout();
    m_port.Script(Field("RSTV6111_CTRL1"), {100});
    Program(m_second, Request(1200000000, 2000000, 0.2f));
    const Writes log = m_port.Take();
    EXPECT_EQ(Values(log, "RSTV6111_CTRL2", 2), std::vector<uint32_t>{0x45});
    EXPECT_TRUE(Values(log, "RSTV6111_CTRL2", 1).empty());
    // The echo always reads the first path's word.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "100\n");
}

TEST_F(Stv6111Test, RfGainAndInputPort) {
    m_port.Script(Field("RSTV6111_CTRL3"), {0xEE});
    EventArgs::Word gain;
    m_device.HandleEvent(E_Event_GetRegRF, &gain);
    EXPECT_EQ(gain.m_value, 0x0Eu);
    EventArgs::PaddedByte port{1, {}};
    m_device.HandleEvent(E_Event_GetRegBB, &port);
    m_device.HandleEvent(E_Event_SetRegRF, nullptr);
    EXPECT_EQ(m_port.Take(), (Writes{{Field("RSTV6111_CTRL3"), 0xAF},
                                     {Field("FSTV6111_GPOUT"), 1},
                                     {Field("RSTV6111_CTRL3"), 0xAF}}));
}

TEST(Stv6111Tables, SixtyEightFieldsInOrderAndOnlyVornaGetsThem) {
    EXPECT_STREQ(VornaStv6111Config::FieldName(0), "RSTV6111_CTRL1");
    EXPECT_STREQ(VornaStv6111Config::FieldName(15), "RSTV6111_TEST5");
    EXPECT_STREQ(VornaStv6111Config::FieldName(16), "FSTV6111_K");
    EXPECT_STREQ(VornaStv6111Config::FieldName(67), "FSTV6111_MIXER_CMFB_PWD");
    EXPECT_EQ(VornaStv6111Config::FieldName(68), nullptr);
    Options options;
    Stv6111Device kelvra(nullptr, DEV_RX1_STV6111, 4);
    EXPECT_FALSE(kelvra.Create(&options));
    EXPECT_EQ(kelvra.Config(), nullptr);
    EventArgs::StvTuneRequest request = Request(1200000000, 2000000, 0.2f);
    kelvra.RegisterEvents();
    request.m_result = 9;
    EXPECT_TRUE(kelvra.HandleEvent(E_Event_ProgramStvTuner, &request));
    EXPECT_EQ(request.m_result, 9);  // nothing without the table
}

TEST(Stv6111SimRoot, VornaRootHoldsBothTunersAndAnswersTheRfGain) {
    Testing::TempSysRoot root;
    std::string error;
    ASSERT_TRUE(Sim::CreateRoot(root.Dir(), 160, 4242, &error)) << error;
    SimStv6111Chip chip;
    ChipFieldPort port;
    port.AddChip(&chip);
    SetFieldPort(&port);
    Options options;
    Stv6111Device second(nullptr, DEV_RX2_STV6111, 6);
    ASSERT_TRUE(second.Create(&options));
    second.RegisterEvents();
    second.Configure();
    Testing::Put(root.Dir() + "/var/lib/simboard/tuner/rx2/rf_gain", "17\n");
    EventArgs::Word gain;
    second.HandleEvent(E_Event_GetRegRF, &gain);
    EXPECT_EQ(gain.m_value, 17u);  // a plain file would answer 0xAF's low bits, 15
    testing::internal::CaptureStdout();
    EXPECT_EQ(Program(second, Request(1200000000, 2000000, 0.0f)), 1);
    // The echo reads the first path's word, which this root still holds at 0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n");
    EXPECT_EQ(Testing::Slurp(root.Dir() + "/proc/stv6111/rx2/RSTV6111_CTRL1"), "100");
    for (int path : {1, 2})
        for (uint32_t field = 0; field < VornaStv6111Config::kFieldCount; ++field)
            EXPECT_TRUE(std::filesystem::exists(root.Dir() + "/proc/stv6111/rx" +
                                                std::to_string(path) + "/" +
                                                VornaStv6111Config::FieldName(field)))
                << field;
    SetFieldPort(nullptr);
}

}  // namespace
}  // namespace Morvane
