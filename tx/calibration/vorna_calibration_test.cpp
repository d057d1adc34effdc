#include "tx/calibration/vorna_calibration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "foundation/options/options.h"
#include "foundation/options/tree_options.h"
#include "foundation/testing/test_support.h"
#include "tx/calibration/calibration_xml.h"

namespace {

using Morvane::TreeOptions;
using Morvane::VornaBoardCalibration;
using Morvane::VornaFrequencyRecord;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;

constexpr uint32_t kMHz = 1000000;

std::string Fixture(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
}

class Queries : public Morvane::Testing::FixedBoardQueries {
  public:
    Queries() : FixedBoardQueries(6, 160) {}
    uint32_t GetTxBandPassCutoffDefaultFreq() const override { return 1300000000; }
    uint32_t GetTxAnalogSectionType() const override { return m_section; }
    uint32_t m_section = 4;
};

struct Codes {
    uint32_t a1, a2;
    int half;
    bool operator==(const Codes&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Codes& c) {
    return out << "{" << c.a1 << ", " << c.a2 << ", " << c.half << "}";
}

class Vorna : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::SetBoardQueries(&m_queries); }
    void TearDown() override { Morvane::SetBoardQueries(nullptr); }
    // The fixture installed and reloaded with the options given.
    void Reload(VornaBoardCalibration& cal, Options* options = nullptr) {
        std::filesystem::create_directories(m_root.Dir() + "/sysopt/factory");
        std::filesystem::copy_file(Fixture("vorna.xml"),
                                   m_root.Dir() + "/sysopt/factory/calibration.xml",
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(cal.Reload(options));
    }
    Codes Search(VornaBoardCalibration& cal, double mhz, double dbm, uint32_t modulation,
                 double* result = nullptr) {
        Codes c{99, 99, 9};
        uint8_t half = 9;
        double r = cal.GetAttenuation(mhz, dbm, c.a1, c.a2, half, modulation);
        if (result) *result = r;
        c.half = half;
        return c;
    }
    Queries m_queries;
    TempSysRoot m_root;
};

TEST_F(Vorna, ReadsTheFixture) {
    VornaBoardCalibration cal;
    EXPECT_EQ(cal.GetFreqBandCrossover(), 1300000000u);
    EXPECT_EQ(cal.GetAtten2(), -1);
    Reload(cal);
    EXPECT_EQ(cal.GetRefClockDac(), 33059);
    EXPECT_EQ(cal.GetAtten1Max(), 47);
    EXPECT_EQ(cal.GetAtten2Max(), 31);
    EXPECT_EQ(cal.GetFixedAtten2(), 4);
    EXPECT_STREQ(cal.ToString().c_str(), "Unimplemented");
    // A missing attenuator-2 bit takes its nominal value.
    VornaFrequencyRecord record = cal.GetRecordAtFrequency(1000.0, 0);
    EXPECT_EQ(record.m_atten2.at(4), 4.0);
    EXPECT_EQ(record.m_atten2.at(8), 8.0);
    EXPECT_EQ(record.m_initial_atten, 3);
    // Between records: every value on the line, the lower's initial attenuation.
    record = cal.GetRecordAtFrequency(1150.0, 0);
    EXPECT_DOUBLE_EQ(record.m_power_at_tx, 11.5);
    EXPECT_EQ(record.m_initial_atten, 3);
    EXPECT_EQ(record.m_frequency, 1150.0);
    // The CSIS points: nearest-record bracket of offsets and phase/gain.
    const struct {
        uint32_t mhz;
        int q, i, phase, gain;
    } csis[] = {{1000, 5, 3, -1, 16384},
                {1050, 3, 5, 1, 16386},
                {1200, 1, 7, 3, 16388},
                {900, 5, 3, -1, 16384}};
    for (const auto& c : csis) {
        int16_t q = 0, i = 0;
        int32_t phase = 0, gain = 0;
        cal.GetIQOffset(c.mhz * kMHz, q, i);
        cal.GetPhaseGain(c.mhz * kMHz, phase, gain);
        EXPECT_EQ((std::vector<int>{q, i, phase, gain}),
                  (std::vector<int>{c.q, c.i, c.phase, c.gain}))
            << c.mhz;
    }
}

TEST_F(Vorna, SearchCases) {
    // Attenuator 2 absent (section type 1): no minimum.
    m_queries.m_section = 1;
    VornaBoardCalibration bare;
    Reload(bare);
    {
        TraceCapture trace;
        EXPECT_EQ(Search(bare, 1000.0, 10.0, 3), (Codes{0, 0, 0}));
        EXPECT_TRUE(trace.Has(0, "******** TXCAL: Cannot calculate attenuation for 10.000 dBm\n"));
    }
    // R = 1.25: code 1 errs by 0.25 with and without the half step; the tie
    // leaves it off.
    EXPECT_EQ(Search(bare, 1000.0, 10.0, 0), (Codes{1, 0, 0}));
    // R = 0.2: no code comes closer than none.
    EXPECT_EQ(Search(bare, 1000.0, 9.8, 3), (Codes{0, 0, 0}));
    // Interpolated at 1150 MHz (11.5 dBm): 1.5 dB is code 1 with the half step,
    // and the expected output power is the request.
    double expected = 0;
    EXPECT_EQ(Search(bare, 1150.0, 10.0, 3, &expected), (Codes{1, 0, 1}));
    EXPECT_DOUBLE_EQ(expected, 10.0);

    // Attenuator 2 at its fixed code 4 (4.0 dB).
    m_queries.m_section = 4;
    VornaBoardCalibration cal;
    Reload(cal);
    {
        TraceCapture trace;
        EXPECT_EQ(Search(cal, 1000.0, 10.0, 0), (Codes{0, 4, 0}));
        EXPECT_TRUE(trace.Has(0,
                              "******** TXCAL: Required attenuation (1.250) is less than "
                              "minimum (4.000).\n"));
    }
    EXPECT_EQ(Search(cal, 1000.0, -3.5, 3, &expected), (Codes{9, 4, 1}));
    EXPECT_DOUBLE_EQ(expected, -3.5);
    // The override 0 takes attenuator 2 out of the sum.
    cal.SetAtten2(0);
    EXPECT_EQ(cal.GetAtten2(), 0);
    EXPECT_EQ(Search(cal, 1000.0, -3.5, 3), (Codes{13, 0, 1}));
    // An override above the maximum is assumed to attenuate nothing.
    cal.SetAtten2(40);
    EXPECT_EQ(Search(cal, 1000.0, -3.5, 3), (Codes{13, 40, 1}));
    cal.SetAtten2(-5);
    EXPECT_EQ(cal.GetAtten2(), -1);
    // The reload clears the override.
    cal.SetAtten2(7);
    Reload(cal);
    EXPECT_EQ(cal.GetAtten2(), -1);
}

TEST_F(Vorna, OutOfBandAndCrossover) {
    m_queries.m_section = 1;
    VornaBoardCalibration cal;
    Reload(cal);
    for (double mhz : {900.0, 1700.0}) {
        TraceCapture trace;
        double result = 0;
        EXPECT_EQ(Search(cal, mhz, 0.0, 3, &result), (Codes{47, 0, 1}));
        EXPECT_EQ(result, -100.0);
        EXPECT_TRUE(trace.Has(
            0, "******** TXCAL: Error in frequency parameter.  Setting to max attenuation\n"));
    }
    // 1299.99 MHz is band 0 (about 13 dBm there), 1300.0 band 1 (10 dBm).
    EXPECT_EQ(Search(cal, 1299.99, 10.0, 3), (Codes{3, 0, 0}));
    EXPECT_EQ(Search(cal, 1300.0, 10.0, 3), (Codes{0, 0, 0}));
    // Band edges are inside.
    EXPECT_EQ(Search(cal, 1600.0, 8.0, 3), (Codes{2, 0, 0}));
    m_queries.m_section = 6;
    VornaBoardCalibration six;
    Reload(six);
    EXPECT_EQ(Search(six, 900.0, 0.0, 3), (Codes{47, 31, 1}));
    // No file: every request takes the out-of-range path.
    std::filesystem::remove(m_root.Dir() + "/sysopt/factory/calibration.xml");
    VornaBoardCalibration empty;
    TraceCapture trace;
    EXPECT_TRUE(empty.Reload(nullptr));
    EXPECT_EQ(Search(empty, 1000.0, 0.0, 3), (Codes{47, 31, 1}));
}

TEST_F(Vorna, FixedAtten2Option) {
    const struct {
        const char* value;
        int32_t fixed;
        const char* line;
    } cases[] = {
        {nullptr, 4, nullptr},
        {"-3", 0, "TXCAL: Reload - fixed_atten_2 invalid, forced to 0\n"},
        {"12", 12, nullptr},
        {"40", 31, "TXCAL: Reload - fixed_atten_2 40 above 31, limited to 31\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        Options options;
        if (c.value) options.SetValue("MODEM_PARAMETERS", "fixed_atten_2", c.value);
        VornaBoardCalibration cal;
        TraceCapture trace;
        Reload(cal, &options);
        EXPECT_EQ(cal.GetFixedAtten2(), c.fixed);
        if (c.line) {
            EXPECT_TRUE(trace.Has(0, c.line));
        }
    }
    // Limited to 31, the search counts what the chip applies: all five bits.
    Options options;
    options.SetValue("MODEM_PARAMETERS", "fixed_atten_2", "40");
    VornaBoardCalibration cal;
    Reload(cal, &options);
    EXPECT_EQ(Search(cal, 1000.0, -30.0, 3), (Codes{9, 31, 0}));
}

TEST_F(Vorna, RejectsAreLoggedOnly) {
    m_queries.m_section = 1;
    const std::string bits =
        "<atten1-1dB>1</atten1-1dB><atten1-2dB>2</atten1-2dB><atten1-4dB>4</atten1-4dB>"
        "<atten1-8dB>8</atten1-8dB><atten1-16dB>16</atten1-16dB><atten1-32dB>32</atten1-32dB>";
    const std::string rec_head =
        "<frequency>1000</frequency><frequency_band>0</frequency_band>"
        "<initial_atten>0</initial_atten>";
    const std::string good = "<frequency_settings>" + rec_head +
                             "<power_in_dbm_at_tx>10</power_in_dbm_at_tx>" + bits +
                             "</frequency_settings>";
    auto doc = [&](const std::string& info, const std::string& atten, const std::string& csis) {
        return "<v><calibration_version>1</calibration_version>" + info + atten + csis + "</v>";
    };
    const std::string atten = "<attenuation_settings>" + good + "</attenuation_settings>";
    const std::string csis =
        "<csis_setting><frequency_settings><frequency>1000</frequency><iq_offset>1</iq_offset>"
        "<amp_phase_correction>2</amp_phase_correction></frequency_settings></csis_setting>";
    std::string no_bit = bits;
    no_bit.replace(no_bit.find("<atten1-4dB>4</atten1-4dB>"), 26, "");
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
        bool records;
    } cases[] = {
        {"version",
         "<v>" + atten + csis + "</v>",
         {"******** TXCAL: Loading at version failed\n"},
         false},
        {"model",
         doc("<board_info><serial_number>1</serial_number><ncr_pwm_dac>1</ncr_pwm_dac>"
             "</board_info>",
             atten, csis),
         {"******** TXCAL: Loading at model number failed\n"},
         false},
        {"serial",
         doc("<board_info><model_number>1</model_number><ncr_pwm_dac>1</ncr_pwm_dac>"
             "</board_info>",
             atten, csis),
         {"******** TXCAL: Loading at serial number failed\n"},
         false},
        {"ncr",
         doc("<board_info><model_number>1</model_number><serial_number>1</serial_number>"
             "</board_info>",
             atten, csis),
         {"******** TXCAL: Loading at m_ncr_pwm_dac failed\n"},
         false},
        {"attenuation_settings",
         doc("", "", csis),
         {"******** TXCAL: Loading at attenuation settings failed\n"},
         false},
        {"power",
         doc("",
             "<attenuation_settings>" + good + "<frequency_settings>" + rec_head + bits +
                 "</frequency_settings></attenuation_settings>",
             csis),
         {"******** TXCAL: Failed to load power in db at tx\n",
          "******** TXCAL: Loading VornaFrequencyRecord failed\n"},
         true},
        {"atten1-4dB",
         doc("",
             "<attenuation_settings>" + good + "<frequency_settings>" + rec_head +
                 "<power_in_dbm_at_tx>10</power_in_dbm_at_tx>" + no_bit +
                 "</frequency_settings></attenuation_settings>",
             csis),
         {"******** TXCAL: vorna_calibration.cpp:",
          "******** TXCAL: Loading VornaFrequencyRecord failed\n"},
         true},
        {"csis_setting", doc("", atten, ""), {}, true},
        {"csis iq",
         doc("", atten,
             "<csis_setting><frequency_settings><frequency>1</frequency>"
             "<amp_phase_correction>2</amp_phase_correction>"
             "</frequency_settings></csis_setting>"),
         {"******** TXCAL: Failed to load iq dc offset\n",
          "******** TXCAL: Loading VornaCsisRecord failed\n"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(m_root.Dir() + "/sysopt/factory");
        std::ofstream(m_root.Dir() + "/sysopt/factory/calibration.xml") << c.text;
        VornaBoardCalibration cal;
        TraceCapture trace;
        EXPECT_TRUE(cal.Reload(nullptr));
        std::vector<std::string> lines = trace.texts(0);
        std::vector<std::string> want = c.lines;
        want.push_back("******** TXCAL: Board Calibration not loaded\n");
        ASSERT_EQ(lines.size(), want.size());
        for (size_t n = 0; n < want.size(); ++n)
            EXPECT_EQ(lines[n].rfind(want[n], 0), 0u) << lines[n];
        // Records read before the failure stay.
        EXPECT_EQ(Search(cal, 1000.0, 8.0, 3), c.records ? (Codes{2, 0, 0}) : (Codes{47, 0, 1}));
    }
    std::ofstream(m_root.Dir() + "/sysopt/factory/calibration.xml") << "<v>";
    VornaBoardCalibration cal;
    TraceCapture trace;
    EXPECT_TRUE(cal.Reload(nullptr));
    ASSERT_EQ(trace.texts(0).size(), 1u);
    EXPECT_EQ(trace.texts(0)[0].rfind("******** TXCAL: Failed to load calibration file: ", 0), 0u);
}

}  // namespace
