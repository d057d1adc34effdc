/*
 * Checks the tuner controller through recorded field writes, microsecond waits and trace lines.
 * The fixture drives a family 4 device by calling HandleEvent directly, without an owning board.
 * The table tests call the static lookup functions alone, and the last test tunes on a temporary
 * simulated root and reads the field file back. Taking the port's log also empties it, which lets
 * one test compare several requests separately.
 */
#include "rx/stb6100_ctrl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_board.h"
#include "rx/rx_test_support.h"

namespace Morvane {
namespace {

using Testing::FieldWrite;
using Testing::RecordedMicroWaits;
using Testing::RecordingFieldPort;
using Testing::TraceRecorder;
using Writes = std::vector<FieldWrite>;

// Builds the full path under which the port logs a write, so it must agree with the register
// directory and the field name prefix.
std::string Field(const char* name) { return std::string("/proc/st/stb6100/RSTB6100_") + name; }

// The default gain of 12 (0x0C) ends up as 0x3C in the G register.
EventArgs::TuneRequest Request(uint32_t rx, uint32_t tune, uint32_t symbols, float rolloff,
                               const char* mode = "dvbs2", uint32_t gain = 12) {
    EventArgs::TuneRequest request;
    request.m_rx_frequency = rx;
    request.m_tune_frequency = tune;
    request.m_symbol_rate = symbols;
    request.m_bb_gain = gain;
    // Copies at most one byte less than the array holds, so a long mode text is cut and does not
    // run past it.
    std::strncpy(request.m_standard, mode, sizeof request.m_standard - 1);
    request.m_rolloff = rolloff;
    return request;
}

class Stb6100Test : public ::testing::Test {
  protected:
    // The null owner makes RegisterEvents fill the handler map alone, with no board to inform.
    // Without that call HandleEvent would refuse the tune event.
    Stb6100Test() : m_device(nullptr, DEV_RX1_STB6100, 4) {
        EXPECT_TRUE(m_device.Create(&m_options));
        EXPECT_TRUE(m_device.RegisterEvents());
    }
    // The value last written to a field, from the log.
    static std::vector<uint32_t> Values(const Writes& log, const char* name) {
        // Collects each write to the field in log order, so one accepted request gives two entries
        // for NI and three for VCO.
        std::vector<uint32_t> values;
        for (const FieldWrite& write : log)
            if (write.m_path == Field(name)) values.push_back(write.m_value);
        return values;
    }

    // Members are built in this order and destroyed in reverse, so the recorders exist before the
    // device and outlast it. The options must outlast it too, since the device keeps a pointer to
    // them.
    RecordingFieldPort m_port;
    RecordedMicroWaits m_waits;
    TraceRecorder m_trace;
    Options m_options;
    Stb6100Device m_device;
};

TEST_F(Stb6100Test, ProgramsCalibrationThenFinalSettingInOrder) {
    // The dump takes the first scripted value and the final lock query the second. Bit 1 is set as
    // well, so a result of 1 shows that the other bits are masked off.
    m_port.Script(Field("LOCK"), {0x03, 0x03});
    // 1075 MHz: low band (DIV 4, PSD2 1, R 54 MHz), oscillator band 12;
    // 4300 / 54 = 79.6296..., so NI 79 and NF round(0.6296 x 512) = 322.
    auto request = Request(1075000000, 1075000000, 5000000, 0.35f);
    ASSERT_TRUE(m_device.HandleEvent(E_Event_ProgramTuner, &request));

    // Band 12 (0x0C) turns the VCO bases 0xF0, 0x90 and 0x70 into 0xFC, 0x9C and 0x7C. NF 322 is
    // 0x142: its low byte 0x42 goes to NF, and its upper part makes K 0x38 | 0x04 | 0x01 = 0x3D.
    const Writes expected = {
        {Field("LPEN"), 0x0B}, {Field("VCO"), 0xFC},  {Field("NI"), 0x4F},
        {Field("NF"), 0x42},   {Field("K"), 0x3D},    {Field("G"), 0x3C},
        {Field("F"), 0xC0},    {Field("DLB"), 0xDC},  {Field("TEST1"), 0x8F},
        {Field("FCCK"), 0x4D}, {Field("LPEN"), 0xEB}, {Field("TEST3"), 0xDE},
        {Field("LPEN"), 0xFB}, {Field("VCO"), 0x9C},  {Field("VCO"), 0x7C},
        {Field("NI"), 0x4F},   {Field("NF"), 0x42},   {Field("K"), 0x3D},
        {Field("G"), 0x3C},    {Field("F"), 0xC0},    {Field("TEST1"), 0x8F},
        {Field("FCCK"), 0x0D},
    };
    // Comparing the whole log checks the order and the absence of extra writes as well as the
    // values.
    EXPECT_EQ(m_port.Take(), expected);
    EXPECT_EQ(request.m_result, 1);

    // 40 us before each of the 14 first writes, the first settling, 8 more
    // writes, the second settling, then the dump's 12 reads and the lock read.
    std::vector<uint32_t> waits(14, 40);
    waits.push_back(5000);
    waits.insert(waits.end(), 8, 40);
    waits.push_back(5000);
    waits.insert(waits.end(), 13, 40);
    EXPECT_EQ(RecordedMicroWaits::Waits(), waits);

    // LO = (79 + 322/512) x 13.5 MHz = 1074990234.375 Hz.
    EventArgs::PgmOffset offset;
    ASSERT_TRUE(m_device.HandleEvent(E_Event_GetPgmOffset, &offset));
    // The wanted 1075000000 Hz minus that LO. Steps of 1/512 are exact in binary, so the value can
    // be compared without a wider tolerance.
    EXPECT_DOUBLE_EQ(offset.m_offset, 9765.625);
    EXPECT_TRUE(TraceRecorder::Has(0, "mlband 1075000000\n"));
    EXPECT_TRUE(TraceRecorder::Has(3, " dvbs2 mode \n"));
    // The offset is cut to an integer for the trace, so 9765.625 shows as 9765. The filter
    // register is 0xC0, whose low five bits are 0, and 0 + 5 gives the 5 MHz shown.
    EXPECT_TRUE(TraceRecorder::Has(3,
                                   " Actual Freq = 1075.0000 MHz  Programmed LO = 1074.9902 MHz  "
                                   "lpf = 5 MHz  nco = 9765 Hz \n "));
}

TEST_F(Stb6100Test, LogsTheSettingThenTheDumpPieceByPiece) {
    // No lock value is scripted here, which is why the dump shows lock 0 and the request ends with
    // 0.
    auto request = Request(1075000000, 1075000000, 5000000, 0.35f);
    m_device.HandleEvent(E_Event_ProgramTuner, &request);
    std::vector<std::string> lines;
    bool after_mlband = false;
    // Recorded lines begin with their level and a colon. The loop keeps the level 0 lines after
    // the mlband one and drops that two-character prefix; the level 3 lines are passed over.
    for (const std::string& line : TraceRecorder::Lines()) {
        if (line == "0:mlband 1075000000\n")
            after_mlband = true;
        else if (after_mlband && line[0] == '0')
            lines.push_back(line.substr(2));
    }
    // The dump reads back what the field files hold now.
    const std::vector<std::string> expected = {
        "cal ",      "vco[0x7c]", "ni[0x4f]",   "nf[0x42]",   "k[0x3d]",    "g[0x3c]", "f[0xc0]",
        "dlb[0xdc]", "t1[0x8f]",  "fcck[0xd]",  "lpen[0xfb]", "t3[0xde]\n", "prg ",    "lock[0x0]",
        "vco[0x7c]", "ni[0x4f]",  "nf[0x42]",   "k[0x3d]",    "g[0x3c]",    "f[0xc0]", "dlb[0xdc]",
        "t1[0x8f]",  "fcck[0xd]", "lpen[0xfb]", "t2[0xde]\n",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(request.m_result, 0);  // no lock field: read as 0
}

// Steps across the two frequency edges by one hertz, where the divider or the reference changes
// and NI, NF or K must follow.
TEST_F(Stb6100Test, BandEdgesChooseDividerAndPrescaler) {
    struct Case {
        uint32_t m_hz;
        uint8_t m_first, m_cal, m_final;  // VCO writes, oscillator band included
        uint8_t m_ni;
        uint8_t m_nf_low;
        uint8_t m_k;
    };
    const Case cases[] = {
        // Low band, oscillator band 12.
        {1075000000, 0xFC, 0x9C, 0x7C, 79, 0x42, 0x3D},
        // One hertz more: high band with PSD2 0 (R 27 MHz), in no oscillator
        // range (band 2); 2150.000002 / 27 gives the same dividers.
        {1075000001, 0xE2, 0x82, 0x62, 79, 0x42, 0x39},
        // Top of the PSD2 0 range: 2650 / 27 = 98.148, NF round(75.85) = 76.
        {1325000000, 0xE2, 0x82, 0x62, 98, 0x4C, 0x38},
        // One hertz above: PSD2 1 again, 2650 / 54 = 49.074, NF 38.
        {1325000001, 0xE2, 0x82, 0x62, 49, 0x26, 0x3C},
        // 950 MHz, low band, oscillator band 10: 3800 / 54 = 70.370, NF 190.
        {950000000, 0xFA, 0x9A, 0x7A, 70, 0xBE, 0x3C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_hz);
        auto request = Request(c.m_hz, c.m_hz, 5000000, 0.35f);
        m_device.HandleEvent(E_Event_ProgramTuner, &request);
        // Empties the log, so each case sees just its own writes.
        Writes log = m_port.Take();
        EXPECT_EQ(Values(log, "VCO"), (std::vector<uint32_t>{c.m_first, c.m_cal, c.m_final}));
        // The calibration and the final pass use the same dividers, hence two equal entries for
        // each of these fields.
        EXPECT_EQ(Values(log, "NI"), (std::vector<uint32_t>{c.m_ni, c.m_ni}));
        EXPECT_EQ(Values(log, "NF"), (std::vector<uint32_t>{c.m_nf_low, c.m_nf_low}));
        EXPECT_EQ(Values(log, "K"), (std::vector<uint32_t>{c.m_k, c.m_k}));
    }
}

TEST(Stb6100Tables, OscillatorBandRangesAreInclusiveWithGapsGivingTwo) {
    // The value 2 is reached in two ways: 1369990000 is the end of a range whose band is 2, while
    // the other frequencies giving 2 match no range.
    const std::pair<uint32_t, uint8_t> cases[] = {
        {949999999, 2},   {950000000, 10},  {999990000, 10}, {999990001, 2},  {1000000000, 12},
        {1075000000, 12}, {1075005000, 2},  {1075010000, 0}, {1199990000, 0}, {1200000000, 1},
        {1369990000, 2},  {1370000000, 4},  {1530000000, 6}, {1650000000, 8}, {1949990000, 10},
        {1950000000, 12}, {2150990000, 12}, {2150990001, 2},
    };
    for (const auto& [hz, osm] : cases) EXPECT_EQ(Stb6100Ctrl::OscillatorBand(hz), osm) << hz;
}

TEST(Stb6100Tables, DelayLineAndFilterFollowTheSymbolRate) {
    // Each pair of rows stands on the two sides of one threshold, one symbol per second apart.
    const std::pair<uint32_t, uint8_t> dlb[] = {
        {5000000, 0xDC}, {4999999, 0xD4}, {3200000, 0xD4},
        {3199999, 0xCC}, {1600000, 0xCC}, {1599999, 0xC4},
    };
    for (const auto& [symbols, bits] : dlb)
        EXPECT_EQ(Stb6100Ctrl::DelayLineBits(symbols), bits) << symbols;

    struct Case {
        uint32_t m_symbols;
        float m_rolloff;
        uint8_t m_f;
    };
    // The first three rows use the 0.8 rule and the others the roll-off rule. At a roll-off of -1
    // the symbol rate drops out and just the added 1 MHz remains.
    const Case filters[] = {
        {30000000, 0.35f, 0xD3},  // 0.8 x 30 MHz: 24 - 5 = 19
        {45000000, 0.20f, 0xDF},  // 36 - 5 = 31
        {1000000, 0.35f, 0xC0},   // ceil(0.8 - 5) = -4: bit 7 set
        {20000000, 0.0f, 0xC6},   // (0 + 1) / 2 x 20 MHz + 1 MHz = 11 MHz
        {20000000, 0.05f, 0xC7},  // not above 0.05: 11.5 MHz, ceil 6.5
        {20000000, -1.0f, 0xC0},  // unknown roll-off: 1 MHz, negative
    };
    for (const Case& c : filters)
        EXPECT_EQ(Stb6100Ctrl::FilterBits(c.m_symbols, c.m_rolloff), c.m_f)
            << c.m_symbols << " " << c.m_rolloff;
}

TEST_F(Stb6100Test, AcceptsOnlyTheTwoModeTexts) {
    // Enough for the one accepted request: one read for the dump and one for the result. Refused
    // requests return before reading the lock.
    m_port.Script(Field("LOCK"), {1, 1});
    auto scpc = Request(1200000000, 1200000000, 2000000, 0.2f, "scpc");
    m_device.HandleEvent(E_Event_ProgramTuner, &scpc);
    EXPECT_EQ(scpc.m_result, 1);
    EXPECT_TRUE(TraceRecorder::Has(3, " scpc mode \n"));
    // Discards the accepted request's writes so that the comparisons in the loop start from an
    // empty log.
    m_port.Take();

    // A shortened mode, one with an extra character, one in capitals and an empty one: the match
    // is exact and depends on case.
    for (const char* mode : {"dvbs", "scpc2", "DVBS2", ""}) {
        SCOPED_TRACE(mode);
        auto request = Request(1200000000, 1200000000, 2000000, 0.2f, mode);
        // Starts at 1 so that the 0 expected below must come from the handler.
        request.m_result = 1;
        m_device.HandleEvent(E_Event_ProgramTuner, &request);
        EXPECT_EQ(request.m_result, 0);
        // Only the band's first low-power setting reaches the chip.
        EXPECT_EQ(m_port.Take(), (Writes{{Field("LPEN"), 0x0B}}));
    }
    // The message prints a fixed function text and not the mode, so the four refusals give four
    // identical lines.
    EXPECT_EQ(
        TraceRecorder::Count("Incorrect mode void Morvane::Stb6100Ctrl::ProgramTuner(void*) \n"),
        4u);
}

TEST_F(Stb6100Test, GainAndRxFrequencyShapeGainRegisterAndOffset) {
    // The tuned frequency is the LO target; the offset is taken from the
    // receive frequency, which the receive controller may place elsewhere.
    auto request = Request(1075100000, 1075000000, 5000000, 0.35f, "dvbs2", 0x0F);
    m_device.HandleEvent(E_Event_ProgramTuner, &request);
    // The gain 0x0F is ORed with 0x30, giving 0x3F in both passes.
    EXPECT_EQ(Values(m_port.Take(), "G"), (std::vector<uint32_t>{0x3F, 0x3F}));
    // The 100000 Hz between the receive and tune frequencies adds to the 9765.625 Hz left by
    // divider rounding.
    EXPECT_DOUBLE_EQ(m_device.Controller()->PgmOffset(), 109765.625);
}

TEST(Stb6100DeviceTest, OnlyKelvraGetsTheRegisterTable) {
    Options options;
    // Family 6 makes Create fail after the controller exists, so there is no table but Configure
    // still succeeds.
    Stb6100Device other(nullptr, DEV_RX1_STB6100, 6);
    EXPECT_FALSE(other.Create(&options));
    EXPECT_EQ(other.Config(), nullptr);
    ASSERT_NE(other.Controller(), nullptr);
    EXPECT_TRUE(other.Configure());
    EXPECT_TRUE(other.RegisterCommands());

    Stb6100Device kelvra(nullptr, DEV_RX1_STB6100, 4);
    EXPECT_FALSE(kelvra.Configure());  // no options yet
    EXPECT_TRUE(kelvra.Create(&options));
    EXPECT_NE(kelvra.Config(), nullptr);
    EXPECT_STREQ(kelvra.Config()->GetProcDir(), "/proc/st/stb6100/");
    EXPECT_TRUE(kelvra.RegisterEvents());
    // No handler is registered for this event, so it is refused before the null argument is looked
    // at.
    EXPECT_FALSE(kelvra.HandleEvent(E_Event_GetPLFrameLock, nullptr));
}

TEST(Stb6100SimRoot, KelvraRootTunesAndReportsLock) {
    Testing::TempSysRoot root;
    std::string error;
    ASSERT_TRUE(Sim::CreateRoot(root.Dir(), 133, 4242, &error)) << error;
    RecordedMicroWaits waits;
    Options options;
    Stb6100Device device(nullptr, DEV_RX1_STB6100, 4);
    ASSERT_TRUE(device.Create(&options));
    device.RegisterEvents();
    auto request = Request(1200000000, 1200000000, 5000000, 0.35f);
    device.HandleEvent(E_Event_ProgramTuner, &request);
    // The lock comes from the field file in the simulated root, with nothing scripted.
    EXPECT_EQ(request.m_result, 1);
    // The file holds decimal text: the final high-band base 0x60 with band 1 is 0x61, or 97.
    EXPECT_EQ(Testing::Slurp(root.Dir() + "/proc/st/stb6100/RSTB6100_VCO"), "97");  // 0x61
}

}  // namespace
}  // namespace Morvane
