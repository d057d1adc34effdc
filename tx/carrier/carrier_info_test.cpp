/*
 * Checks the carrier's frequency and power objects, the copying of a whole carrier and the receive
 * power table against hand-worked numbers. A scripted board installs itself as the carrier
 * hardware, records the calibration calls it gets and answers with fixed words, so a test can
 * compare both what was asked and what was stored. Most values are set before the power, because
 * setting a power asks the calibration at once with the frequency and modcod then present. The
 * board takes itself out again when its test ends, which the test without a board relies on.
 */
#include "tx/carrier/carrier_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/tx_chain.h"
#include "tx/carrier/carrier_hardware.h"
#include "tx/carrier/freq_info.h"
#include "tx/carrier/power_info.h"
#include "tx/carrier/rx_power.h"
#include "tx/carrier/tx_chain_install.h"

namespace {

using namespace Morvane;

// These must match the numbers CreateFrequencyInfo switches on; another number would give the
// plain base object, whose dividers stay 0.
constexpr int kKelvra = 4;
constexpr int kYltra = 1;
constexpr int kVorna = 6;

// One calibration call as the board saw it.
struct Call {
    std::string m_name;
    uint32_t m_frequency;
    double m_power;  // dBm, or the back-off in hundredths for Yltra
    uint32_t m_band;
    uint32_t m_modcod;
    // Compares the powers exactly, as doubles. That works because the expected values, such as
    // -10.0 or 1000, are held exactly by a float too.
    bool operator==(const Call&) const = default;
};
// Lets a failed comparison of call lists print the calls in readable form.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << "{" << call.m_name << " " << call.m_frequency << " " << call.m_power << " "
               << call.m_band << " " << call.m_modcod << "}";
}

// The board as the test sets it: a synthesizer reference, the band-pass
// answer, and a calibration that answers fixed words (or none at all).
class ScriptedHardware : public CarrierHardware {
  public:
    // Installing in the constructor means the object must exist before the first call that needs
    // the board. The destructor goes back to the facade, not to an earlier replacement, so two of
    // these must not overlap.
    ScriptedHardware() { SetCarrierHardware(this); }
    ~ScriptedHardware() override { SetCarrierHardware(nullptr); }

    double DividerReference() override { return m_reference; }
    bool HasTxBandPassFilter() override { return m_band_pass; }
    void ComputeAtten(uint32_t frequency, double power, uint32_t& word1, uint32_t& word2,
                      uint32_t modcod) override {
        // The call is recorded before the calibration check, so it shows up even when no words are
        // answered. The band is logged as 0 because this question has none.
        m_calls.push_back({"ComputeAtten", frequency, power, 0, modcod});
        if (!m_calibrated) return;
        word1 = m_words[0];
        word2 = m_words[1];
    }
    void OnComputeAtten(double frequency, double power, uint32_t modcod, uint32_t& word1,
                        uint32_t& word2, uint8_t& word3) override {
        // The frequency arrives as a double here and is cut to whole hertz to fit the shared
        // record.
        m_calls.push_back({"OnComputeAtten", static_cast<uint32_t>(frequency), power, 0, modcod});
        if (!m_calibrated) return;
        word1 = m_words[0];
        word2 = m_words[1];
        word3 = static_cast<uint8_t>(m_words[2]);
    }
    void GetPowerCorrection(uint32_t frequency, int32_t backoff, uint32_t band, uint32_t& word1,
                            uint32_t modcod) override {
        // The power field holds the back-off in hundredths of a dB here, and only the first word
        // is ever answered.
        m_calls.push_back({"GetPowerCorrection", frequency, double(backoff), band, modcod});
        if (m_calibrated) word1 = m_words[0];
    }

    double m_reference = 10e6;
    bool m_band_pass = false;
    bool m_calibrated = true;
    uint32_t m_words[3] = {11, 22, 33};
    std::vector<Call> m_calls;
};

struct DividerCase {
    int m_family;
    double m_reference;
    uint32_t m_frequency;
    uint16_t m_ndiv;
    uint32_t m_frac;
};

// Example for the whole-and-fraction split: 1400 MHz over 27 MHz is 51 times 27 MHz, or 1377 MHz,
// with 23 MHz left, and 23/27 of 2^28 truncates to 228667240. For Vorna, 1155 MHz is doubled to
// 2310 MHz, giving 23.1, and 0.1 of 2^25 truncates to 3355443. One hertz more is not doubled and
// gives 11.55.
TEST(FrequencyInfoTest, DividersPerFamily) {
    // Worked out by hand: Kelvra and Yltra take f / r and a 28-bit fraction of
    // the remainder; Vorna doubles up to 1155 MHz and keeps 25 bits.
    const DividerCase cases[] = {
        {kKelvra, 10e6, 1255000000, 125, 1u << 27},  // remainder half of r
        {kKelvra, 10e6, 1250000000, 125, 0},
        {kKelvra, 10e6, 1252500000, 125, 1u << 26},
        {kKelvra, 10e6, 1000000007, 100, 187},  // 7 / 1e7 * 2^28 = 187.9
        {kYltra, 10e6, 1255000000, 125, 1u << 27},
        {kYltra, 27e6, 1400000000, 51, 228667240},  // 23/27 of 2^28
        {kVorna, 100e6, 1100000000, 22, 0},         // doubled: 22.0
        {kVorna, 100e6, 1200000000, 12, 0},         // not doubled: 12.0
        {kVorna, 100e6, 1155000000, 23, 3355443},   // the limit is doubled: 23.1
        {kVorna, 100e6, 1155000001, 11, 18454937},  // just above: 11.55
        // No transmit controller answers: no division, the dividers are 0.
        {kKelvra, 0, 1255000000, 0, 0},
        {kYltra, 0, 1255000000, 0, 0},
        {kVorna, 0, 1100000000, 0, 0},
        {kVorna, -5, 1100000000, 0, 0},
    };
    for (const DividerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.m_family << " r " << c.m_reference
                                        << " f " << c.m_frequency);
        ScriptedHardware hardware;
        std::unique_ptr<FrequencyInfo> info(CreateFrequencyInfo(c.m_family));
        // Dividers left by an earlier frequency must not survive a reference of 0.
        hardware.m_reference = 10e6;
        // With the 10 MHz reference this leaves a whole divider of 130, so a later 0 can only come
        // from the second call.
        info->SetFrequency(1300000000);
        hardware.m_reference = c.m_reference;
        info->SetFrequency(c.m_frequency);
        // Both start at 1, so an expected 0 must have been written by GetDividers.
        uint16_t ndiv = 1;
        uint32_t frac = 1;
        info->GetDividers(ndiv, frac);
        EXPECT_EQ(ndiv, c.m_ndiv);
        EXPECT_EQ(frac, c.m_frac);
        EXPECT_EQ(info->GetFrequency(), c.m_frequency);
    }
}

// With a 10 MHz reference the three frequencies share the divider 125 and differ in the remainder:
// 0 MHz gives 0, 2.5 MHz a quarter of 2^28, which is 2^26, and 5 MHz half of it, 2^27. Mixing up
// two sets would therefore show in the fraction.
TEST(FrequencyInfoTest, EachFrequencyKeepsItsOwnDividersAndCopiesLeaveTheCurrentOnes) {
    ScriptedHardware hardware;
    KelvraFreqInfo source;
    source.SetBaseFrequency(1250000000);
    source.SetAltFrequency(1255000000);
    source.SetFrequency(1252500000);
    uint16_t ndiv;
    uint32_t frac;
    source.GetBaseDividers(ndiv, frac);
    EXPECT_EQ(ndiv, 125);
    EXPECT_EQ(frac, 0u);
    source.GetAltDividers(ndiv, frac);
    EXPECT_EQ(frac, 1u << 27);
    source.GetDividers(ndiv, frac);
    EXPECT_EQ(frac, 1u << 26);

    KelvraFreqInfo copy;
    // The source never sets these two limits, so finding 500 and 3000 after the assignment shows
    // that a copy leaves them alone.
    copy.SetMaxStep(500);
    copy.SetMaxCorrection(3000);
    // Gives the copy current dividers of its own, 130 and 0, that differ from the source's 125 and
    // 2^26.
    copy.SetFrequency(1300000000);
    copy = source;
    EXPECT_EQ(copy.GetFrequency(), 1252500000u);
    EXPECT_EQ(copy.GetBaseFrequency(), 1250000000u);
    EXPECT_EQ(copy.GetAltFrequency(), 1255000000u);
    copy.GetAltDividers(ndiv, frac);
    EXPECT_EQ(frac, 1u << 27);
    // The current dividers still belong to 1.3 GHz until the frequency is set.
    copy.GetDividers(ndiv, frac);
    EXPECT_EQ(ndiv, 130);
    EXPECT_EQ(frac, 0u);
    EXPECT_EQ(copy.GetMaxStep(), 500);
    EXPECT_EQ(copy.GetMaxCorrection(), 3000);

    // The base class has no arithmetic: the dividers stay 0.
    FrequencyInfo plain;
    plain.SetFrequency(1255000000);
    plain.GetDividers(ndiv, frac);
    EXPECT_EQ(ndiv, 0);
    EXPECT_EQ(frac, 0u);
}

TEST(FrequencyInfoTest, WithoutABoardTheDividersAreZero) {
    // No test hardware and no modem controller: the facade's answer is 0.
    VornaFreqInfo info;
    // Depends on no replacement being installed and no modem controller existing at this point.
    // The 7s below show that the zeros are really written.
    info.SetFrequency(1100000000);
    uint16_t ndiv = 7;
    uint32_t frac = 7;
    info.GetDividers(ndiv, frac);
    EXPECT_EQ(ndiv, 0);
    EXPECT_EQ(frac, 0u);
}

TEST(PowerInfoTest, SetsClampToTheLimitsButTheActualPowerDoesNot) {
    ScriptedHardware hardware;
    PowerInfo info;
    info.SetMaxPower(7.0f);
    info.SetMinPower(-35.0f);
    info.SetPower(9.0f);
    EXPECT_FLOAT_EQ(info.GetPower(), 7.0f);
    info.SetPower(-40.0f);
    EXPECT_FLOAT_EQ(info.GetPower(), -35.0f);
    info.SetPower2(8.0f);
    EXPECT_FLOAT_EQ(info.GetPower2(), 7.0f);
    // The requested value is kept as given, while both burst powers follow it only as far as the
    // minimum of -35.
    info.SetUcpPower(-50.0f);
    EXPECT_FLOAT_EQ(info.GetUcpPower(), -50.0f);
    EXPECT_FLOAT_EQ(info.GetPower(), -35.0f);
    EXPECT_FLOAT_EQ(info.GetPower2(), -35.0f);
    // This setter changes the stored value alone; the burst power stays at -35.
    info.SetUcpPowerValue(3.0f);
    EXPECT_FLOAT_EQ(info.GetUcpPower(), 3.0f);
    EXPECT_FLOAT_EQ(info.GetPower(), -35.0f);
    // Stored without clamping, so 12.0 stays above the maximum of 7.0 and the object counts as not
    // valid.
    info.SetActualPower(12.0f);
    EXPECT_FLOAT_EQ(info.GetActualPower(), 12.0f);
    EXPECT_FALSE(info.IsValid());
    // The base class computes no words: all three become 0.
    uint32_t w1, w2, w3;
    info.GetAttenuation(w1, w2, w3);
    EXPECT_EQ(w1 + w2 + w3, 0u);
}

// Example: 7.04 dB counts as 70 tenths and meets the maximum of 70, while 7.1 dB counts as 71 and
// fails. At the other end -35.5 equals the minimum and passes, and -35.6 fails.
TEST(PowerInfoTest, ValidityComparesTenthsOnBothSides) {
    struct Case {
        float m_actual;
        bool m_valid;
    };
    // Maximum 7.0, minimum -35.5. -35.2 lies within the limits: valid, though
    // a minimum truncated to whole dB (-35.0) would have refused it.
    const Case cases[] = {{-35.2f, true}, {-35.5f, true}, {-35.6f, false}, {7.04f, true},
                          {7.0f, true},   {7.1f, false},  {0.0f, true},    {-100.0f, false}};
    PowerInfo info;
    info.SetMaxPower(7.0f);
    info.SetMinPower(-35.5f);
    for (const Case& c : cases) {
        info.SetActualPower(c.m_actual);
        EXPECT_EQ(info.IsValid(), c.m_valid) << c.m_actual;
    }
}

TEST(PowerInfoTest, PowerCorrectionMovesTheActualPowerAndClampsThePower) {
    ScriptedHardware hardware;
    KelvraPowerInfo info;
    info.SetMaxPower(7.0f);
    info.SetMinPower(-35.0f);
    info.SetPower(-20.0f);
    // The correction is in tenths of a dB: 15 raises -20.0 by 1.5 to -18.5.
    info.UpdatePowerCorrection(15);
    EXPECT_FLOAT_EQ(info.GetActualPower(), -18.5f);
    EXPECT_FLOAT_EQ(info.GetPower(), -18.5f);
    EXPECT_TRUE(info.IsValid());

    info.SetPower(6.0f);
    // Drops the calls made by the setters above, so that the count below belongs to the correction
    // alone.
    hardware.m_calls.clear();
    info.UpdatePowerCorrection(20);
    EXPECT_FLOAT_EQ(info.GetActualPower(), 8.0f);
    EXPECT_FLOAT_EQ(info.GetPower(), 7.0f);
    EXPECT_FALSE(info.IsValid());
    // Attenuation set 1 follows the clamped power.
    ASSERT_EQ(hardware.m_calls.size(), 1u);
    EXPECT_DOUBLE_EQ(hardware.m_calls[0].m_power, 7.0);

    // Starts from the clamped power, not the actual one: 7.0 minus 50.0 is -43.0, where 8.0 would
    // have led to -42.0.
    info.UpdatePowerCorrection(-500);
    EXPECT_FLOAT_EQ(info.GetActualPower(), -43.0f);
    EXPECT_FLOAT_EQ(info.GetPower(), -35.0f);
    EXPECT_FALSE(info.IsValid());
}

TEST(PowerInfoTest, KelvraWordsComeFromTheCalibrationPerBurst) {
    ScriptedHardware hardware;
    KelvraPowerInfo info;
    // The starting power before anything is set.
    EXPECT_FLOAT_EQ(info.GetPower(), -40.0f);
    info.SetMaxPower(7.0f);
    // Frequency and modcods go in before the powers, since each power setter asks the calibration
    // straight away.
    info.m_frequency = 1450000000;
    info.m_modcod1 = 3;
    info.m_modcod2 = 9;
    info.SetPower(-10.0f);
    // New answers between the two setters tell the sets apart: the first must still hold 11 and 22
    // afterwards. The third word stays 1, because ComputeAtten does not supply one.
    hardware.m_words[0] = 50;
    hardware.m_words[1] = 60;
    info.SetPower2(-12.0f);
    EXPECT_EQ(hardware.m_calls, (std::vector<Call>{{"ComputeAtten", 1450000000, -10.0, 0, 3},
                                                   {"ComputeAtten", 1450000000, -12.0, 0, 9}}));
    uint32_t w1, w2, w3;
    info.GetAttenuation(w1, w2, w3);
    EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{11, 22, 1}));
    info.GetAttenuation2(w1, w2, w3);
    EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{50, 60, 1}));
}

// The board takes the calls but writes nothing, so the words 40, 4 and 1 are the ones each object
// started with, for both bursts and all three families.
TEST(PowerInfoTest, WithoutCalibrationTheWordsKeepTheirValues) {
    for (int family : {kKelvra, kYltra, kVorna}) {
        ScriptedHardware hardware;
        hardware.m_calibrated = false;
        std::unique_ptr<PowerInfo> info(CreatePowerInfo(family));
        info->SetPower(-10.0f);
        info->SetPower2(-10.0f);
        uint32_t w1, w2, w3;
        info->GetAttenuation(w1, w2, w3);
        EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{40, 4, 1})) << family;
        info->GetAttenuation2(w1, w2, w3);
        EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{40, 4, 1})) << family;
    }
}

// The back-off is the mid power minus the first power, cut to whole dB and given in hundredths:
// 0.0 minus -10.5 is 10.5, which becomes 10 dB, or 1000. A negative difference gives 0. Band 1
// needs both a fitted filter and a frequency strictly above the cut-off passed to SetMidPower.
TEST(PowerInfoTest, YltraBackOffAndBand) {
    struct Case {
        uint32_t m_frequency;
        bool m_band_pass;
        float m_mid;
        float m_power;
        int32_t m_backoff;  // hundredths
        uint32_t m_band;
    };
    const Case cases[] = {
        {1500000000, true, 0.0f, -10.5f, 1000, 1},   // above the cut-off, filter fitted
        {1500000000, false, 0.0f, -10.5f, 1000, 0},  // no filter: band 0
        {1400000000, true, 0.0f, -10.5f, 1000, 0},   // at the cut-off: band 0
        {1300000000, true, -5.0f, 2.0f, 0, 0},       // above the mid power: no back-off
        {1300000000, true, 3.9f, 3.0f, 0, 0},        // 0.9 dB truncates to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m_frequency << " " << c.m_power);
        ScriptedHardware hardware;
        hardware.m_band_pass = c.m_band_pass;
        YltraPowerInfo info;
        info.SetMaxPower(7.0f);
        info.m_frequency = c.m_frequency;
        info.m_modcod1 = 4;
        info.m_modcod2 = 5;
        info.SetPower(c.m_power);
        // A second power unlike the first, so the later check shows that SetMidPower replaced it
        // with the first one.
        info.SetPower2(-30.0f);
        // From here on only the calls and the word caused by SetMidPower count.
        hardware.m_calls.clear();
        hardware.m_words[0] = 77;
        info.SetMidPower(c.m_mid, 1400000000);
        EXPECT_FLOAT_EQ(info.GetMidPower(), c.m_mid);
        // Both sets are computed from the first power.
        EXPECT_EQ(hardware.m_calls,
                  (std::vector<Call>{
                      {"GetPowerCorrection", c.m_frequency, double(c.m_backoff), c.m_band, 4},
                      {"GetPowerCorrection", c.m_frequency, double(c.m_backoff), c.m_band, 5}}));
        EXPECT_FLOAT_EQ(info.GetPower2(), c.m_power);
        uint32_t w1, w2, w3;
        info.GetAttenuation2(w1, w2, w3);
        // Only the first word comes from GetPowerCorrection; 4 and 1 are still the starting
        // values.
        EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{77, 4, 1}));
    }
}

TEST(PowerInfoTest, YltraSetMidPowerUpdatesTheValidity) {
    ScriptedHardware hardware;
    YltraPowerInfo info;
    info.SetMaxPower(7.0f);
    info.SetActualPower(5.0f);
    EXPECT_TRUE(info.IsValid());
    info.SetMaxPower(4.0f);
    // The actual power of 5.0 now lies above the lowered maximum of 4.0, so the object must no
    // longer be valid after this call.
    info.SetMidPower(2.0f, 0);
    EXPECT_FALSE(info.IsValid());
}

TEST(PowerInfoTest, VornaSecondSetRepeatsTheFirst) {
    ScriptedHardware hardware;
    VornaPowerInfo info;
    info.SetMaxPower(7.0f);
    info.m_frequency = 1200000000;
    info.m_modcod1 = 2;
    info.m_modcod2 = 8;
    info.SetPower(-6.0f);
    // Changed after the first set was computed: the first keeps 33, so setting the second power
    // must not recompute it.
    hardware.m_words[2] = 0x1FF;  // a byte: only 0xFF arrives
    // The -20 does not reach the board. The second call repeats the first burst's power of -6 and
    // modcod 2, not 8.
    info.SetPower2(-20.0f);
    EXPECT_EQ(hardware.m_calls, (std::vector<Call>{{"OnComputeAtten", 1200000000, -6.0, 0, 2},
                                                   {"OnComputeAtten", 1200000000, -6.0, 0, 2}}));
    uint32_t w1, w2, w3;
    info.GetAttenuation(w1, w2, w3);
    EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{11, 22, 33}));
    info.GetAttenuation2(w1, w2, w3);
    EXPECT_EQ((std::vector<uint32_t>{w1, w2, w3}), (std::vector<uint32_t>{11, 22, 0xFF}));
}

TEST(PowerInfoTest, CopyLeavesTheSecondBurstAndTheMidPower) {
    ScriptedHardware hardware;
    YltraPowerInfo source;
    source.SetMaxPower(5.0f);
    source.SetMinPower(-30.0f);
    source.m_frequency = 1300000000;
    source.m_modcod1 = 6;
    source.m_modcod2 = 7;
    source.m_symbol_rate1 = 1000;
    source.m_symbol_rate2 = 2000;
    source.m_spreading1 = 2;
    source.m_spreading2 = 4;
    source.m_cn = 3.0f;
    source.m_cn_threshold = 9.0f;
    source.m_threshold_byte = 135.0f;
    source.SetMidPower(1.0f, 1250000000);
    // Sets both burst powers to -3; the next line then moves the second to -9, so the two can be
    // told apart in the copy.
    source.SetUcpPower(-3.0f);
    source.SetPower2(-9.0f);
    // Above the maximum of 5.0, so the source is not valid, and the copy must take that over as
    // well.
    source.SetActualPower(6.0f);

    YltraPowerInfo copy;
    // Values unlike the source's, to show that they survive the assignment. The cut-off of 0 given
    // here is overwritten, since the cut-off is copied though the mid power is not.
    copy.SetMidPower(-2.0f, 0);
    copy.SetPower2(-25.0f);
    copy = source;
    EXPECT_FLOAT_EQ(copy.GetPower(), -3.0f);
    EXPECT_FLOAT_EQ(copy.GetUcpPower(), -3.0f);
    EXPECT_FLOAT_EQ(copy.GetActualPower(), 6.0f);
    EXPECT_FALSE(copy.IsValid());
    EXPECT_FLOAT_EQ(copy.GetMaxPower(), 5.0f);
    EXPECT_FLOAT_EQ(copy.GetMinPower(), -30.0f);
    EXPECT_EQ(copy.m_frequency, 1300000000u);
    EXPECT_EQ(copy.m_band_cutoff, 1250000000u);
    EXPECT_EQ(copy.m_modcod1, 6u);
    EXPECT_FLOAT_EQ(copy.m_cn, 3.0f);
    EXPECT_FLOAT_EQ(copy.m_cn_threshold, 9.0f);
    EXPECT_FLOAT_EQ(copy.m_threshold_byte, 135.0f);
    // Not copied.
    EXPECT_FLOAT_EQ(copy.GetPower2(), -25.0f);
    EXPECT_FLOAT_EQ(copy.GetMidPower(), -2.0f);
    EXPECT_EQ(copy.m_modcod2, 0u);
    EXPECT_EQ(copy.m_symbol_rate1, 0u);
    EXPECT_EQ(copy.m_symbol_rate2, 0u);
    EXPECT_EQ(copy.m_spreading1, 0);
    EXPECT_EQ(copy.m_spreading2, 0);

    // Through the base class, as a carrier copies it: the mid power stays too.
    YltraPowerInfo other;
    // Assigning through this reference selects the base class's operator instead of Yltra's own.
    PowerInfo& base = other;
    base = source;
    EXPECT_FLOAT_EQ(other.GetMidPower(), 0.0f);
}

TEST(CarrierInfoTest, CopyTakesTheInrouteButKeepsTimingAndObjects) {
    ScriptedHardware hardware;
    // Declared before the carriers and owned by the test; a carrier holds only pointers to them
    // and does not delete them.
    KelvraFreqInfo source_freq, target_freq;
    KelvraPowerInfo source_power, target_power;
    CarrierInfo source, target;
    source.m_freq = &source_freq;
    source.m_power = &source_power;
    target.m_freq = &target_freq;
    target.m_power = &target_power;
    source.m_flag = true;
    source.m_inroute_id = 12;
    source.m_timing = 99;
    source.m_count = 3;
    source.m_modulation = 5;
    source.m_spare = 6;
    source.m_block_size_code = 2;
    source.m_tc = 8;
    source.SetFrequency(1252500000);
    source_freq.SetBaseFrequency(1250000000);
    source_power.SetMaxPower(7.0f);
    source_power.SetPower(-3.0f);
    // Differs from the source's 99, so the check below can tell a kept timing from a copied one.
    target.m_timing = 41;

    target = source;
    EXPECT_TRUE(target.m_flag);
    EXPECT_EQ(target.m_inroute_id, 12u);
    EXPECT_EQ(target.m_timing, 41u);
    EXPECT_EQ(target.m_count, 3u);
    EXPECT_EQ(target.m_modulation, 5u);
    EXPECT_EQ(target.m_spare, 6u);
    EXPECT_EQ(target.m_block_size_code, 2u);
    EXPECT_EQ(target.m_tc, 8u);
    EXPECT_EQ(target.m_freq, &target_freq);
    EXPECT_EQ(target.m_power, &target_power);
    EXPECT_EQ(target_freq.GetFrequency(), 1252500000u);
    EXPECT_EQ(target_freq.GetBaseFrequency(), 1250000000u);
    EXPECT_FLOAT_EQ(target_power.GetPower(), -3.0f);
    // The current dividers come only when the frequency is set again.
    uint16_t ndiv;
    uint32_t frac;
    target_freq.GetDividers(ndiv, frac);
    // The target never had a current frequency set, so its current divider is still 0 although the
    // frequency itself was copied.
    EXPECT_EQ(ndiv, 0);
    // Setting the copied frequency again computes the dividers: 1252.5 MHz over 10 MHz is 125 with
    // a quarter left, 2^26.
    target.SetFrequency(target_freq.GetFrequency());
    target_freq.GetDividers(ndiv, frac);
    EXPECT_EQ(ndiv, 125);
    EXPECT_EQ(frac, 1u << 26);

    target.SetAltFrequency(1255000000);
    EXPECT_EQ(target_freq.GetAltFrequency(), 1255000000u);
    // Ten tenths down from the copied power of -3.0 gives -4.0.
    target.UpdatePowerCorrection(-10);
    EXPECT_FLOAT_EQ(target_power.GetActualPower(), -4.0f);
    target.ClearId();
    EXPECT_EQ(target.m_inroute_id, 0u);
}

// The table works in hundredths of a dB with whole-number division. For a reading of 600, 600 *
// 141 / 1182 is cut to 71, and -6841 + 71 is -6770, or -67.70 dB. The readings 0 and 50000 are
// tried at two frequencies and give the same power at both.
TEST(ComputeRxPowerTest, InterpolatesTheDetectorTable) {
    struct Case {
        uint32_t m_reading;
        uint32_t m_frequency;
        double m_db;
    };
    const Case cases[] = {
        {0, 1000000000, -68.41},       {0, 2000000000, -68.41},     {65535, 1000000000, 20.58},
        {55631, 1000000000, -5.0},     {50000, 1000000000, -20.88}, {50000, 2000000000, -20.88},
        {1182, 1500000000, -67.0},     {600, 1500000000, -67.70},  // -6841 + 600 * 141 / 1182
        {0x10000, 1000000000, -68.41},                             // taken as 16 bits: 0
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ComputeRxPower(c.m_reading, c.m_frequency), c.m_db) << c.m_reading;
}

TEST(ComputeRxPowerTest, InstalledForTheFacade) {
    // Starts from an empty slot, so a chain found afterwards must come from InstallTxChain.
    SetTxChain(nullptr);
    InstallTxChain();
    // Stops the test here on null, because the next line uses the pointer. The slot is emptied
    // again at the end, so later tests do not inherit the chain.
    ASSERT_NE(GetTxChain(), nullptr);
    EXPECT_DOUBLE_EQ(GetTxChain()->ComputeRxPower(50000, 1000000000), -20.88);
    SetTxChain(nullptr);
}

}  // namespace
