#include "tx/calibration/kelvra_calibration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/options/tree_options.h"
#include "foundation/testing/test_support.h"
#include "tx/calibration/calibration_xml.h"

namespace {

using Morvane::KelvraBoardCalibration;
using Morvane::KelvraPhaseGainData;
using Morvane::TreeOptions;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;

constexpr uint32_t kMHz = 1000000;

std::string Fixture(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Load(KelvraBoardCalibration& cal, const std::string& text) {
    TreeOptions root;
    Morvane::string error;
    return Morvane::ParseCalibrationText(text.c_str(), root, error) && cal.LoadXml(root);
}

// A flat sweep around the midband codes given.
std::string Flat(int a1m, int a2m) {
    return "<k><power_sweep><midband_attenuation_settings><atten1>" + std::to_string(a1m) +
           "</atten1><atten2>" + std::to_string(a2m) +
           "</atten2></midband_attenuation_settings><frequency_settings><frequency>1000"
           "</frequency><power_delta>0</power_delta></frequency_settings></power_sweep></k>";
}

TEST(Kelvra, ReadsTheFixture) {
    KelvraBoardCalibration cal;
    TraceCapture trace;
    ASSERT_TRUE(Load(cal, ReadAll(Fixture("kelvra.xml"))));
    EXPECT_EQ(cal.GetRefClockDac(), 33059);
    EXPECT_TRUE(trace.Has(0, "\n mod_error : 0.500000\n"));
    // Bands 1 and 3 given, 2 missing: reading stops there.
    bool warned = false;
    for (const std::string& line : trace.texts(0))
        warned |=
            line.find(" - Warning: Missing Phase Gain Imbalance entries\n") != std::string::npos;
    EXPECT_TRUE(warned);
    int32_t phase = 0, gain = 0;
    cal.GetPhaseGain(1050 * kMHz, phase, gain);
    EXPECT_EQ((std::vector<int32_t>{phase, gain}), (std::vector<int32_t>{-2, 16385}));
    cal.GetPhaseGain(1350 * kMHz, phase, gain);
    EXPECT_EQ((std::vector<int32_t>{phase, gain}), (std::vector<int32_t>{0, 16384}));
    // The 10-bit IQ words; the repeated 1200 MHz point was dropped.
    int16_t q = 9, i = 9;
    cal.GetIQOffset(1000 * kMHz, q, i);
    EXPECT_EQ((std::vector<int>{q, i}), (std::vector<int>{-1, -511}));
    cal.GetIQOffset(1300 * kMHz, q, i);
    EXPECT_EQ((std::vector<int>{q, i}), (std::vector<int>{1, 1}));
    cal.GetIQOffset(1100 * kMHz, q, i);
    EXPECT_EQ((std::vector<int>{q, i}), (std::vector<int>{0, -255}));
    EXPECT_STREQ(cal.ToString().c_str(),
                 "[CALIBRATION_DATA]\n"
                 "\tncr_pwm_dac = 0x8123\n"
                 "\t[FREQUENCY_SETTINGS]\n"
                 "\t\tfrequency = 100000\n"
                 "\t\tq_offset = -1\n"
                 "\t\ti_offset = -511\n"
                 "\t[FREQUENCY_SETTINGS]\n"
                 "\t\tfrequency = 120000\n"
                 "\t\tq_offset = 1\n"
                 "\t\ti_offset = 1\n"
                 "\t\t\t atten1 = 20\n"
                 "\t\t\t atten2 = 0\n"
                 "\t\t\t[FREQUENCY_SETTINGS]\n"
                 "\t\t\t\tfrequency = 100000\n"
                 "\t\t\t\tpower_delta = 0\n"
                 "\t\t\t[FREQUENCY_SETTINGS]\n"
                 "\t\t\t\tfrequency = 145050\n"
                 "\t\t\t\tpower_delta = -100\n");
}

TEST(Kelvra, DefaultsWithoutBoardInfo) {
    KelvraBoardCalibration cal;
    TraceCapture trace;
    ASSERT_TRUE(Load(cal, "<k/>"));
    EXPECT_EQ(cal.GetRefClockDac(), 0x8000);
    EXPECT_EQ(cal.GetMaxPower(), 7.0);
    EXPECT_TRUE(trace.Has(0, "\n WARNING: mod_error entry is not available\n"));
    // An empty sweep gives -400: D = (-400 - (-1000)) / 50 = 12.
    uint32_t a1 = 0, a2 = 0;
    cal.ComputeAtten(1200 * kMHz, -10.0, a1, a2, 3);
    EXPECT_EQ((std::vector<uint32_t>{a1, a2}), (std::vector<uint32_t>{12, 0}));
}

TEST(Kelvra, RejectsAndKeepsWhatWasRead) {
    const std::string iq =
        "<frequency_settings><frequency>1000</frequency><iq_offset>65537</iq_offset>"
        "</frequency_settings>";
    const struct {
        const char* name;
        std::string doc;
        const char* line;
    } cases[] = {
        {"ncr_pwm_dac", "<k><board_info/>" + iq + "</k>", "Loading at m_ncr_pwm_dac failed\n"},
        {"iq frequency",
         "<k>" + iq + "<frequency_settings><iq_offset>1</iq_offset></frequency_settings></k>",
         "Loading IQOffsetFrequencyRecord failed\n"},
        {"iq_offset",
         "<k>" + iq + "<frequency_settings><frequency>1</frequency></frequency_settings></k>",
         "Loading IQOffsetFrequencyRecord failed\n"},
        {"atten1",
         "<k>" + iq +
             "<power_sweep><midband_attenuation_settings><atten2>1</atten2>"
             "</midband_attenuation_settings></power_sweep></k>",
         "Loading atten1 failed\n"},
        {"atten2",
         "<k>" + iq +
             "<power_sweep><midband_attenuation_settings><atten1>1</atten1>"
             "</midband_attenuation_settings></power_sweep></k>",
         "Loading atten2 failed\n"},
        {"sweep frequency",
         "<k>" + iq +
             "<power_sweep><frequency_settings><power_delta>1</power_delta>"
             "</frequency_settings></power_sweep></k>",
         "Loading PowerFrequencyRecord failed\n"},
        {"power_delta",
         "<k>" + iq +
             "<power_sweep><frequency_settings><frequency>1</frequency>"
             "</frequency_settings></power_sweep></k>",
         "Loading PowerFrequencyRecord failed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KelvraBoardCalibration cal;
        TraceCapture trace;
        EXPECT_FALSE(Load(cal, c.doc));
        EXPECT_TRUE(trace.Has(0, c.line));
        int16_t q = 0, i = 0;
        cal.GetIQOffset(1000 * kMHz, q, i);
        const bool read = std::string(c.name) != "ncr_pwm_dac";
        EXPECT_EQ((std::vector<int>{q, i}),
                  read ? (std::vector<int>{1, 1}) : (std::vector<int>{0, 0}));
    }
}

TEST(Kelvra, ComputeAttenFirstAlgorithm) {
    const struct {
        int a1m, a2m;
        double dbm;
        uint32_t a1, a2;
    } cases[] = {
        {20, 0, -10.0, 40, 0},
        {20, 0, -25.0, 63, 7},
        {20, 0, 5.0, 10, 0},
        {20, 10, 2.0, 20, 6},
        {20, 10, 10.0, 10, 0},
        // pd - P100 = -49: D truncates to 0.
        {20, 0, 0.49, 20, 0},
        // Far below: a1 stays at 63 and a2 at most 63.
        {20, 0, -200.0, 63, 63},
        // Far above: a1 at least 0.
        {20, 0, 100.0, 0, 0},
    };
    for (const auto& c : cases) {
        KelvraBoardCalibration cal;
        ASSERT_TRUE(Load(cal, Flat(c.a1m, c.a2m)));
        uint32_t a1 = 99, a2 = 99;
        TraceCapture trace;
        cal.ComputeAtten(1000 * kMHz, c.dbm, a1, a2, 3);
        EXPECT_EQ((std::vector<uint32_t>{a1, a2}), (std::vector<uint32_t>{c.a1, c.a2}))
            << c.a1m << " " << c.a2m << " " << c.dbm;
        char line[200];
        std::snprintf(line, sizeof line,
                      "KelvraBoardCalibration::ComputeAtten - freq: 1000000000  power: %lf  "
                      "modulation: 3  atten1: %d  atten2: %d\n",
                      c.dbm, int(c.a1), int(c.a2));
        EXPECT_TRUE(trace.Has(4, line)) << line;
    }
    // The modulation offset moves the power: code 0 lowers it by 1.25 dB.
    KelvraBoardCalibration cal;
    ASSERT_TRUE(Load(cal, Flat(20, 0)));
    uint32_t a1 = 0, a2 = 0;
    cal.ComputeAtten(1000 * kMHz, -10.0, a1, a2, 0);
    EXPECT_EQ(a1, 42u);
}

TEST(Kelvra, ComputeAttenAlternativeAlgorithm) {
    // a1m = 20, flat sweep, maximum 7.0: A = 700, S = 1000 - 700 = 300,
    // room = 2850, c1 = 6.
    const struct {
        double dbm;
        uint32_t a1, a2;
    } cases[] = {
        {7.0, 6, 0},      // at A: the first rule
        {-3.0, 6, 20},    // at A - 1000: still the first rule
        {-3.5, 7, 20},    // below: the second rule
        {-31.5, 63, 20},  // exactly A - 1000 - room: still the second rule
        {-32.0, 63, 21},  // below that: the third
        {-40.0, 63, 37},
    };
    for (const auto& c : cases) {
        KelvraBoardCalibration cal;
        ASSERT_TRUE(Load(cal, Flat(20, 0)));
        cal.SetCalAlgo(true);
        uint32_t a1 = 99, a2 = 99;
        cal.ComputeAtten(1000 * kMHz, c.dbm, a1, a2, 3);
        EXPECT_EQ((std::vector<uint32_t>{a1, a2}), (std::vector<uint32_t>{c.a1, c.a2})) << c.dbm;
    }
}

TEST(Kelvra, ModErrorAndBands) {
    KelvraBoardCalibration cal;
    ASSERT_TRUE(Load(cal,
                     "<k><board_info><ncr_pwm_dac>1</ncr_pwm_dac><mod_error>0.5</mod_error>"
                     "</board_info></k>"));
    EXPECT_FLOAT_EQ(cal.GetModError(0), 2.5f);
    EXPECT_FLOAT_EQ(cal.GetModError(2), 1.8f);
    EXPECT_FLOAT_EQ(cal.GetModError(1), -0.5f);
    const struct {
        uint32_t mhz;
        int band;
    } bands[] = {{1124, 0}, {1125, 1}, {1700, 4}, {1050, 0}, {1424, 2}, {1425, 3}, {1650, 4}};
    for (const auto& b : bands)
        EXPECT_EQ(KelvraPhaseGainData::GetBandIndex(b.mhz * kMHz), b.band) << b.mhz;
}

TEST(Kelvra, SettersAndTheirReset) {
    KelvraBoardCalibration cal;
    ASSERT_TRUE(Load(cal, Flat(20, 0)));
    cal.SetMaxPower(3.5, 15.0);
    cal.SetCalAlgo(true);
    EXPECT_EQ(cal.GetMaxPower(), 3.5);
    EXPECT_TRUE(cal.GetCalAlgo());
    ASSERT_TRUE(Load(cal, Flat(20, 0)));
    EXPECT_EQ(cal.GetMaxPower(), 7.0);
    EXPECT_FALSE(cal.GetCalAlgo());
}

// /tmp first, but only a file this user alone could have written.
class KelvraFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(m_root.Dir() + "/tmp");
        std::filesystem::create_directories(m_root.Dir() + "/opt/morvane/talvor/calibration");
    }
    void Write(const std::string& path, const std::string& dac) {
        std::ofstream(path) << "<k><board_info><ncr_pwm_dac>" << dac
                            << "</ncr_pwm_dac></board_info></k>";
    }
    std::string Local() const { return m_root.Dir() + "/tmp/calibration.xml"; }
    std::string Installed() const {
        return m_root.Dir() + "/opt/morvane/talvor/calibration/calibration.xml";
    }
    TempSysRoot m_root;
};

TEST_F(KelvraFiles, TmpFirstThenTheInstalledFile) {
    {
        KelvraBoardCalibration cal;
        TraceCapture trace;
        EXPECT_FALSE(cal.Reload(nullptr));
        EXPECT_EQ(trace.texts(0).size(), 1u);
        EXPECT_EQ(trace.texts(0)[0].rfind("Failed to load calibration file: ", 0), 0u);
    }
    Write(Installed(), "2");
    {
        KelvraBoardCalibration cal;
        TraceCapture trace;
        EXPECT_TRUE(cal.Reload(nullptr));
        EXPECT_TRUE(trace.Has(0, "Loaded board Calibration\n"));
        EXPECT_EQ(cal.GetRefClockDac(), 2);
    }
    Write(Local(), "1");
    ::chmod(Local().c_str(), 0644);
    KelvraBoardCalibration cal;
    EXPECT_TRUE(cal.Reload(nullptr));
    EXPECT_EQ(cal.GetRefClockDac(), 1);
    // A /tmp file that does not parse leaves the installed one.
    std::ofstream(Local()) << "<k>";
    KelvraBoardCalibration broken;
    EXPECT_TRUE(broken.Reload(nullptr));
    EXPECT_EQ(broken.GetRefClockDac(), 2);
    // Both broken: the installed file's parser error, and false.
    std::ofstream(Installed()) << "<k";
    KelvraBoardCalibration none;
    EXPECT_FALSE(none.Reload(nullptr));
}

TEST_F(KelvraFiles, TmpFileOthersCouldWriteIsIgnored) {
    Write(Installed(), "2");
    Write(m_root.Dir() + "/tmp/elsewhere.xml", "1");
    const char* kIgnored = "Ignoring /tmp/calibration.xml: not a regular file owned by this user\n";
    {
        // A link, even to a good file.
        std::filesystem::create_symlink(m_root.Dir() + "/tmp/elsewhere.xml", Local());
        KelvraBoardCalibration cal;
        TraceCapture trace;
        EXPECT_TRUE(cal.Reload(nullptr));
        EXPECT_TRUE(trace.Has(0, kIgnored));
        EXPECT_EQ(cal.GetRefClockDac(), 2);
        std::filesystem::remove(Local());
    }
    for (mode_t mode : {0666, 0620}) {
        Write(Local(), "1");
        ::chmod(Local().c_str(), mode);
        KelvraBoardCalibration cal;
        TraceCapture trace;
        EXPECT_TRUE(cal.Reload(nullptr));
        EXPECT_TRUE(trace.Has(0, kIgnored)) << mode;
        EXPECT_EQ(cal.GetRefClockDac(), 2) << mode;
        std::filesystem::remove(Local());
    }
    {
        std::filesystem::create_directory(Local());
        KelvraBoardCalibration cal;
        TraceCapture trace;
        EXPECT_TRUE(cal.Reload(nullptr));
        EXPECT_TRUE(trace.Has(0, kIgnored));
        EXPECT_EQ(cal.GetRefClockDac(), 2);
    }
}

}  // namespace
