/*
 * Loads calibration XML, from a fixture file or built inline, into a calibration object and checks
 * the numbers it then answers with. Most expectations come from two band 0 records, at 1000 and
 * 1100 MHz, each with a low and a high power point, so a query at 1050 MHz lands on their
 * midpoint. The fixture class installs fake board queries before each test, because the object
 * reads the board family when it is constructed. Trace output is captured where a failure or a
 * default shows only in the log.
 */
#include "tx/calibration/yltra_calibration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "foundation/options/tree_options.h"
#include "foundation/testing/test_support.h"
#include "tx/calibration/calibration_xml.h"

namespace {

using Morvane::TreeOptions;
using Morvane::YltraBoardCalibration;
using Morvane::Testing::TempSysRoot;
using Morvane::Testing::TraceCapture;

// Found relative to this source file, so the testdata directory must sit beside it and the path
// compiled into __FILE__ must still resolve when the test runs.
std::string Fixture(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
}

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty string; nothing is thrown here.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Yltra : public ::testing::Test {
  protected:
    // The queries are installed globally, so TearDown has to clear the pointer before the
    // m_queries member it refers to is destroyed.
    void SetUp() override { Morvane::SetBoardQueries(&m_queries); }
    void TearDown() override { Morvane::SetBoardQueries(nullptr); }
    bool Load(YltraBoardCalibration& cal, const std::string& text) {
        // The parsed tree lives only for this call, so the calibration must take what it needs
        // during LoadXml. False can mean either that the text did not parse or that LoadXml
        // refused it.
        TreeOptions root;
        Morvane::string error;
        if (!Morvane::ParseCalibrationText(text.c_str(), root, error)) return false;
        return cal.LoadXml(root);
    }
    bool LoadFixture(YltraBoardCalibration& cal) {
        return Load(cal, ReadAll(Fixture("yltra.xml")));
    }
    // The first value is the board family, 1 here, which gives the 1500 margin the power tests
    // rely on.
    Morvane::Testing::FixedBoardQueries m_queries{1, 104};
};

constexpr uint32_t kMHz = 1000000;

TEST_F(Yltra, ReadsTheFixture) {
    YltraBoardCalibration cal;
    // Margin and last level are checked before the load, since both are set at construction and
    // not by the XML.
    EXPECT_EQ(cal.GetMargin(), 1500);
    EXPECT_EQ(cal.GetLastAlcdac(), 0xA000);
    TraceCapture trace;
    ASSERT_TRUE(LoadFixture(cal));
    EXPECT_EQ(cal.GetRefClockDac(), 33059);
    EXPECT_EQ(cal.GetFreqBandCrossover(), 1450000000u);
    // The missing sixth bit is only logged; the others were read.
    EXPECT_TRUE(trace.Has(3, "atten6 not found\n"));
    EXPECT_EQ(trace.texts(3).size(), 1u);
    // Band 0: the nearest-record bracket of the IQ offsets; the repeated
    // 1100 MHz record was dropped.
    int32_t q = 99, i = 99;
    // The records hold q 5, i 3 at 1000 MHz and q -1, i 7 at 1100 MHz. Halfway, q is (5 - 1) / 2 =
    // 2 and i is (3 + 7) / 2 = 5. Outside the records the offsets stay at the nearest one, unlike
    // the powers, which are extrapolated.
    const struct {
        uint32_t mhz;
        int32_t q, i;
    } iq[] = {{1000, 5, 3}, {1050, 2, 5}, {1100, -1, 7}, {1200, -1, 7}, {900, 5, 3}};
    for (const auto& c : iq) {
        cal.GetBandIQOffset(c.mhz * kMHz, q, i, 0);
        EXPECT_EQ((std::vector<int32_t>{q, i}), (std::vector<int32_t>{c.q, c.i})) << c.mhz;
    }
    // frequency_band 7 is the other band, its word read as decimal.
    cal.GetBandIQOffset(1000 * kMHz, q, i, 1);
    EXPECT_EQ((std::vector<int32_t>{q, i}), (std::vector<int32_t>{1, 1}));
    // Its measured first bit: code 1 is worth 0.6 dB there.
    EXPECT_EQ(cal.GetAttenValue(1500 * kMHz, 1, 1), 60);
    // Code 63 has its own table entry, so it answers 3150 and not the 3160 that the single bits
    // would add up to with the first one at 60.
    EXPECT_EQ(cal.GetAttenValue(1500 * kMHz, 1, 63), 3150);
}

TEST_F(Yltra, ReferenceClockDacInEveryBase) {
    // The same number three ways: 0x8123 is 33059, and the leading zero makes 0100443 octal, 32768
    // + 256 + 32 + 3.
    for (const char* text : {"0x8123", "33059", "0100443"}) {
        YltraBoardCalibration cal;
        std::string doc = std::string("<c><board_info><reference_clock_dac>") + text +
                          "</reference_clock_dac></board_info></c>";
        ASSERT_TRUE(Load(cal, doc)) << text;
        EXPECT_EQ(cal.GetRefClockDac(), 33059) << text;
        // This document has nothing that sets the crossover, so it keeps its initial 0.
        EXPECT_EQ(cal.GetFreqBandCrossover(), 0u);
    }
}

TEST_F(Yltra, RejectsAndKeepsWhatWasRead) {
    // The offset word packs q in the high 16 bits and i in the low 16, so 0x00010002 reads as q 1,
    // i 2.
    const std::string good =
        "<frequency_settings><frequency>1000</frequency><iq_offset>0x00010002</iq_offset>"
        "</frequency_settings>";
    const std::string info =
        "<board_info><reference_clock_dac>1</reference_clock_dac></board_info>";
    // Each line entry is only the start of an expected message, in order. The missing iq_offset
    // case expects two, because the failure is logged at two levels.
    const struct {
        const char* name;
        std::string doc;
        std::vector<std::string> lines;
    } cases[] = {
        {"no board_info", "<c>" + good + "</c>", {"yltra_calibration.cpp:"}},
        {"no reference_clock_dac", "<c><board_info/>" + good + "</c>", {"yltra_calibration.cpp:"}},
        {"no frequency",
         "<c>" + info + good +
             "<frequency_settings><iq_offset>1</iq_offset></frequency_settings></c>",
         {"yltra_calibration.cpp:"}},
        {"no iq_offset",
         "<c>" + info + good +
             "<frequency_settings><frequency>900</frequency></frequency_settings></c>",
         {"\nchild not true yltra_calibration.cpp:", "\nyltra_calibration.cpp:"}},
        {"no power",
         "<c>" + info + good +
             "<frequency_settings><frequency>900</frequency><iq_offset>1</iq_offset>"
             "<power_settings><alcdac>1</alcdac></power_settings></frequency_settings></c>",
         {"yltra_calibration.cpp:"}},
        {"no alcdac",
         "<c>" + info + good +
             "<frequency_settings><frequency>900</frequency><iq_offset>1</iq_offset>"
             "<power_settings><power>1</power></power_settings></frequency_settings></c>",
         {"yltra_calibration.cpp:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YltraBoardCalibration cal;
        TraceCapture trace;
        EXPECT_FALSE(Load(cal, c.doc));
        std::vector<std::string> lines = trace.texts(0);
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t n = 0; n < lines.size(); ++n) {
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // rest of the line is left free.
            EXPECT_EQ(lines[n].rfind(c.lines[n], 0), 0u) << lines[n];
            EXPECT_NE(lines[n].find(" - load failed\n"), std::string::npos) << lines[n];
        }
        // The record read before the failure stays.
        int32_t q = 0, i = 0;
        cal.GetBandIQOffset(1000 * kMHz, q, i, 0);
        // Only documents with a filled board_info get as far as the frequency records. Without one
        // the load stops earlier, so even the good record is not stored and the offsets read 0.
        bool had_good = c.doc.find("board_info><ref") != std::string::npos;
        EXPECT_EQ((std::vector<int32_t>{q, i}),
                  had_good ? (std::vector<int32_t>{1, 2}) : (std::vector<int32_t>{0, 0}));
    }
}

TEST_F(Yltra, AttenuatorCodesAndValuesOverTheNominalTable) {
    YltraBoardCalibration cal;
    ASSERT_TRUE(LoadFixture(cal));
    // Codes round to the nearest 50 with halves going up: 74 is still code 1 and 75 becomes code
    // 2. A request past the table's 3150 is held at code 63.
    const struct {
        int32_t atten, code;
    } codes[] = {{24, 0}, {25, 1}, {74, 1}, {75, 2}, {100, 2}, {150, 3}, {1050, 21}, {3151, 63}};
    for (const auto& c : codes)
        EXPECT_EQ(cal.GetAttenCode(1050 * kMHz, 0, c.atten), c.code) << c.atten;
    // Codes add up by bits: 21 is 16 + 4 + 1, hence 800 + 200 + 50 = 1050. A code above 63, such
    // as 70, answers as 63 does.
    const struct {
        int32_t code, atten;
    } values[] = {{0, 0}, {1, 50}, {2, 100}, {3, 150}, {21, 1050}, {63, 3150}, {70, 3150}};
    for (const auto& c : values)
        EXPECT_EQ(cal.GetAttenValue(1050 * kMHz, 0, c.code), c.atten) << c.code;
    // An empty band answers 0.
    YltraBoardCalibration empty;
    EXPECT_EQ(empty.GetAttenCode(1050 * kMHz, 0, 500), 0);
    EXPECT_EQ(empty.GetAttenValue(1050 * kMHz, 0, 5), 0);
}

TEST_F(Yltra, PowerRangeIsExtrapolatedFromTheOutermostRecords) {
    YltraBoardCalibration cal;
    ASSERT_TRUE(LoadFixture(cal));
    // The top power is 500 at 1000 MHz and 600 at 1100 MHz, which gives 550 between them. The same
    // slope carried outwards gives 700 at 1200 MHz and 400 at 900 MHz. The bottom runs from -1000
    // to -900 in the same way.
    const struct {
        uint32_t mhz;
        int32_t highest, lowest;
    } cases[] = {{1050, 550, -950}, {1200, 700, -800}, {900, 400, -1100}};
    for (const auto& c : cases) {
        int32_t highest = 0, lowest = 0;
        cal.GetSettingsAtFrequency(c.mhz * kMHz, 0, highest, lowest);
        EXPECT_EQ((std::vector<int32_t>{highest, lowest}),
                  (std::vector<int32_t>{c.highest, c.lowest}))
            << c.mhz;
    }
    EXPECT_EQ(cal.FindAlcdac(1050 * kMHz, 0), 1000);
    EXPECT_EQ(cal.GetPowerAtFrequency(1050 * kMHz, 0), 31.5f);
    // One record, one point: its own values, no fault.
    int32_t highest = 9, lowest = 9;
    // The only record of this band is at 1500 MHz, so there is no slope and it answers for any
    // frequency. With a single power point, any power maps to level 2000 and any level to power
    // 150.
    cal.GetSettingsAtFrequency(1000 * kMHz, 1, highest, lowest);
    EXPECT_EQ((std::vector<int32_t>{highest, lowest}), (std::vector<int32_t>{150, 150}));
    EXPECT_EQ(cal.GetAlcdac(1000 * kMHz, 900, 1), 2000);
    EXPECT_EQ(cal.GetPowerForAlcdac(1000 * kMHz, 77, 1), 150);
    // An empty band has limits of 0.
    YltraBoardCalibration empty;
    empty.GetSettingsAtFrequency(1050 * kMHz, 0, highest, lowest);
    EXPECT_EQ((std::vector<int32_t>{highest, lowest}), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(empty.GetAlcdac(1050 * kMHz, 100, 0), 0);
    EXPECT_EQ(empty.FindAlcdac(1050 * kMHz, 0), 0);
}

TEST_F(Yltra, ComputeTxSettings) {
    YltraBoardCalibration cal;
    ASSERT_TRUE(LoadFixture(cal));
    // At 1050 MHz the range is -950 at level 1000 to 550 at level 5000, and P is the request in
    // hundredths. For -12.0 dBm, P + 1500 is 300, which lies 1250 / 1500 of the way up: 1000 +
    // 3333 = 4333. The attenuator removes the other 1500, code 30.
    const struct {
        const char* name;
        double dbm;
        int32_t alcdac, code;
    } cases[] = {
        // P + m above the range: the level at max, X = max - P.
        {"above", -5.0, 5000, 21},
        // Inside: the margin is left to the attenuator.
        {"inside", -12.0, 4333, 30},
        // Below: the level at min, X = min - P.
        {"below", -30.0, 1000, 41},
        // P above max: X = 0, code 0.
        {"over max", 8.0, 5000, 0},
    };
    // One object runs all the cases, and the last one must leave level 5000 behind, because the
    // keep-ALC checks below start from it.
    for (const auto& c : cases) {
        int32_t alcdac = -1, code = -1;
        cal.ComputeTxSettings(1050 * kMHz, c.dbm, alcdac, code, false, 0);
        EXPECT_EQ((std::vector<int32_t>{alcdac, code}), (std::vector<int32_t>{c.alcdac, c.code}))
            << c.name;
        EXPECT_EQ(cal.GetLastAlcdac(), c.alcdac) << c.name;
    }
    // Keep-ALC: the last value's power is below the request: code 0, the
    // value unchanged; above it: the difference is attenuated.
    int32_t alcdac = -1, code = -1;
    cal.ComputeTxSettings(1050 * kMHz, 10.0, alcdac, code, true, 0);
    EXPECT_EQ((std::vector<int32_t>{alcdac, code}), (std::vector<int32_t>{5000, 0}));
    // Level 5000 gives 550 here and the request is 0, so 550 is attenuated: 550 / 50 = code 11.
    cal.ComputeTxSettings(1050 * kMHz, 0.0, alcdac, code, true, 0);
    EXPECT_EQ((std::vector<int32_t>{alcdac, code}), (std::vector<int32_t>{5000, 11}));
}

TEST_F(Yltra, ComputeAttenAlcdacKeepsTheLastAlcdac) {
    YltraBoardCalibration cal;
    ASSERT_TRUE(LoadFixture(cal));
    const struct {
        double dbm;
        int32_t alcdac, code;
    } cases[] = {{-5.0, 5000, 21}, {-12.0, 4333, 30}, {-30.0, 1000, 41}};
    for (const auto& c : cases) {
        int32_t alcdac = -1, code = -1;
        cal.ComputeAttenAlcdac(1050 * kMHz, c.dbm, alcdac, code, false, 0, 3);
        EXPECT_EQ((std::vector<int32_t>{alcdac, code}), (std::vector<int32_t>{c.alcdac, c.code}))
            << c.dbm;
    }
    // Still the initial value after three computed levels, which shows that this method does not
    // store its result.
    EXPECT_EQ(cal.GetLastAlcdac(), 0xA000);
    // Keep-ALC from the initial 40960, far above the records: full attenuation.
    int32_t alcdac = -1, code = -1;
    // The power line is extended past its last point rather than clamped: level 40960 comes to
    // about 14035, some 13035 above the request, far more than the 3150 of code 63.
    cal.ComputeAttenAlcdac(1050 * kMHz, 10.0, alcdac, code, true, 0, 3);
    EXPECT_EQ((std::vector<int32_t>{alcdac, code}), (std::vector<int32_t>{40960, 63}));
}

TEST_F(Yltra, ModulationCorrectionOnTheCorrectedAssemblyOnly) {
    // The number 039 has to appear inside a longer part number: on its own it is not enough, and
    // 0920 does not contain it.
    const struct {
        const char* part;
        bool corrected;
    } parts[] = {{"1234-039-01", true},
                 {"1000-0039-01", true},
                 {"1000-0920-01", false},
                 {"039", false},
                 {"", false}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.part);
        m_queries.m_part = p.part;
        EXPECT_EQ(YltraBoardCalibration::IsCorrectedAssembly(), p.corrected);
        YltraBoardCalibration cal;
        // Modulations 0 and 8 are corrected by 100, up or down as asked; 3 is passed through even
        // on a corrected assembly.
        for (uint32_t modulation : {0u, 8u, 3u}) {
            const bool applies = p.corrected && modulation != 3;
            EXPECT_EQ(cal.ApplyModulationCorrection(modulation, true, 500), applies ? 600 : 500);
            EXPECT_EQ(cal.ApplyModulationCorrection(modulation, false, 500), applies ? 400 : 500);
        }
        ASSERT_TRUE(LoadFixture(cal));
        int32_t alcdac = 0, code = 0;
        // Downwards by 1 dB on QPSK: 0.5 dB more to attenuate.
        cal.ComputeAttenAlcdac(1050 * kMHz, -5.0, alcdac, code, false, 0, 0);
        EXPECT_EQ(code, p.corrected ? 23 : 21);
        // Asking for 1050 yields code 23 on a corrected assembly, which is 1150 on the nominal
        // table, 100 more than requested. Elsewhere it stays at 21.
        EXPECT_EQ(cal.GetPowerCorrection(1050 * kMHz, 0, 1050, 0), p.corrected ? 23 : 21);
    }
}

TEST_F(Yltra, PhaseGainBands) {
    YltraBoardCalibration cal;
    int32_t phase = 9, gain = 9;
    // Before a load made the table.
    cal.GetPhaseGain(1500 * kMHz, phase, gain);
    EXPECT_EQ((std::vector<int32_t>{phase, gain}), (std::vector<int32_t>{0, 16384}));
    ASSERT_TRUE(LoadFixture(cal));
    // 1050 MHz is exactly halfway between two centres and goes to the upper one. The last two rows
    // lie outside the table and take its end bands.
    const struct {
        uint32_t mhz;
        int band;
        int32_t phase, gain;
    } cases[] = {
        {1049, 0, -2, 16385}, {1050, 1, 3, 16386}, {500, 0, -2, 16385}, {2500, 10, 0, 16384}};
    for (const auto& c : cases) {
        TraceCapture trace;
        cal.GetPhaseGain(c.mhz * kMHz, phase, gain);
        EXPECT_EQ((std::vector<int32_t>{phase, gain}), (std::vector<int32_t>{c.phase, c.gain}));
        char line[80];
        // Negative phases are logged as their 32-bit pattern, so -2 must appear as 0xFFFFFFFE.
        std::snprintf(line, sizeof line, "Band = %d phase =0x%08X gain = 0x%08X\n", c.band,
                      unsigned(c.phase), unsigned(c.gain));
        EXPECT_TRUE(trace.Has(0, line)) << line;
    }
}

TEST_F(Yltra, TextForm) {
    YltraBoardCalibration cal;
    ASSERT_TRUE(LoadFixture(cal));
    // The other band is printed before band 0. Within a band the sets fix the order, by rising
    // frequency and then by rising power, whatever the order in the XML. Frequencies stay in 100
    // kHz units, so 15000 is 1500 MHz.
    EXPECT_STREQ(cal.ToString().c_str(),
                 "[CALIBRATION_DATA]\n"
                 "\tref_clock_dac = 0x8123\n"
                 "[FREQUENCY_SETTINGS]\n"
                 "\tfrequency = 15000\n"
                 "\tq_offset = 1\n"
                 "\ti_offset = 1\n"
                 "\t[POWER_SETTINGS]\n"
                 "\t\tpower = 150\n"
                 "\t\talcdac = 2000\n"
                 "[FREQUENCY_SETTINGS]\n"
                 "\tfrequency = 10000\n"
                 "\tq_offset = 5\n"
                 "\ti_offset = 3\n"
                 "\t[POWER_SETTINGS]\n"
                 "\t\tpower = -1000\n"
                 "\t\talcdac = 1000\n"
                 "\t[POWER_SETTINGS]\n"
                 "\t\tpower = 500\n"
                 "\t\talcdac = 5000\n"
                 "[FREQUENCY_SETTINGS]\n"
                 "\tfrequency = 11000\n"
                 "\tq_offset = -1\n"
                 "\ti_offset = 7\n"
                 "\t[POWER_SETTINGS]\n"
                 "\t\tpower = -900\n"
                 "\t\talcdac = 1000\n"
                 "\t[POWER_SETTINGS]\n"
                 "\t\tpower = 600\n"
                 "\t\talcdac = 5000\n");
}

TEST_F(Yltra, ReloadReadsTheInstalledFile) {
    TempSysRoot root;
    // The root is still empty at this point, so this first reload has no file to find; the fixture
    // is copied in only afterwards.
    YltraBoardCalibration missing;
    {
        TraceCapture trace;
        EXPECT_FALSE(missing.Reload(nullptr));
        ASSERT_EQ(trace.texts(0).size(), 1u);
        EXPECT_EQ(trace.texts(0)[0].rfind("Failed to load calibration file: ", 0), 0u);
    }
    std::filesystem::create_directories(root.Dir() + "/opt/morvane/talvor/calibration");
    std::filesystem::copy_file(Fixture("yltra.xml"),
                               root.Dir() + "/opt/morvane/talvor/calibration/calibration.xml");
    YltraBoardCalibration cal;
    TraceCapture trace;
    EXPECT_TRUE(cal.Reload(nullptr));
    EXPECT_TRUE(trace.Has(0, "Loaded board Calibration\n"));
    EXPECT_EQ(cal.GetRefClockDac(), 33059);
}

TEST_F(Yltra, MarginFollowsTheBoardFamilyAndInitAtten) {
    // Must be set before the object is built, since the margin is taken from the family in the
    // constructor.
    m_queries.m_family = 4;
    YltraBoardCalibration other;
    EXPECT_EQ(other.GetMargin(), 0);
    // Replaces the margin the family chose: 7 dB becomes 700.
    other.SetInitAtten(7);
    EXPECT_EQ(other.GetMargin(), 700);
}

}  // namespace
