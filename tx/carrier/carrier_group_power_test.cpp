#include <gtest/gtest.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "tx/carrier/carrier_group.h"
#include "tx/carrier/carrier_group_test_support.h"
#include "tx/carrier/carrier_info.h"

namespace {

using namespace Morvane;
using Morvane::Testing::GroupHardware;
using Morvane::Testing::MakeTables;
using Morvane::Testing::TraceCapture;

struct Option {
    const char* m_group;
    const char* m_key;
    const char* m_value;
};

struct Report {
    uint32_t m_first, m_second;
    std::string m_text;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r) {
    return out << "{" << r.m_first << " " << r.m_second << " " << r.m_text << "}";
}
std::vector<Report> g_reports;

int QuietConsole(const char*, ...) { return 0; }
void Post(uint32_t first, uint32_t second, uint32_t, const char* fmt, va_list args) {
    g_reports.push_back({first, second, Morvane::Testing::VFormat(fmt, args)});
}

// Slot thresholds 170, 180 and 160 give C/N thresholds of 70, 72 and 68 dB
// (10 x log10 of 1 Msym/s adds 60), against the reference carrier's 560.
constexpr float kReferenceCn = 560.0f;

class PowerControl : public ::testing::Test {
  protected:
    void SetUp() override {
        TxMuteCtrl::ResetForTest();
        CarrierGroup::ResetHoldOverForTest();
        g_reports.clear();
        SetEventReportSinks({&QuietConsole, &Post});
        SetBoardQueries(&m_queries);
        SetClock(&m_clock);
        m_hardware.m_manager = &m_manager;
    }
    void TearDown() override {
        m_group.reset();
        SetClock(nullptr);
        ResetTickDefaults();
        ResetEventReportDefaults();
        SetBoardQueries(nullptr);
        TxMuteCtrl::ResetForTest();
    }
    // Inroutes 3, 5 and 7 at 1.1, 1.3 and 1.2 GHz.
    CarrierGroup* Make(int family, std::vector<Option> options = {}, uint32_t block_code = 1) {
        m_queries.m_family = family;
        m_options = Options();
        m_options.SetValue("FREQ_TRANS", "up_translation", "13050");
        for (const Option& o : options) m_options.SetValue(o.m_group, o.m_key, o.m_value);
        m_group = std::make_unique<CarrierGroup>();
        EXPECT_TRUE(m_group->Reload(&m_options));
        m_tables =
            MakeTables(142500000, {3, 5, 7},
                       {{3, 141500000, 10, {1}}, {5, 143500000, 20, {2}}, {7, 142500000, 30, {3}}},
                       {{1, 0, 1000000, 170, 1, 5, block_code},
                        {2, 0, 1000000, 180, 1, 5, block_code},
                        {3, 0, 1000000, 160, 1, 5, block_code}});
        Rebuild();
        return m_group.get();
    }
    void Rebuild() {
        EXPECT_TRUE(m_group->AddCarriers(&m_tables->m_sct, &m_tables->m_fct, &m_tables->m_tct));
    }
    const PowerInfo& Power(uint32_t id) { return *m_group->Carriers().at(id)->m_power; }
    float Nominal() {
        float power = 0;
        m_group->GetPowerLevel(power);
        return power;
    }
    static std::string BelowMinimum(const char* dbm, const char* minimum = "-35") {
        return std::string("Unable to transmit at <") + dbm +
               "> dBm, since it's below remote's minimum transmit power of <" + minimum + "> dBm.";
    }
    void Advance(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        m_manager.RunExpired();
    }

    Testing::FixedBoardQueries m_queries{4, 133};
    GroupHardware m_hardware;
    ManualClock m_clock;
    Testing::TestTimerManager m_manager;
    Options m_options;
    std::unique_ptr<Testing::SiTables> m_tables;
    std::unique_ptr<CarrierGroup> m_group;
};

TEST_F(PowerControl, CompensationAndTheUcpCorrection) {
    CarrierGroup* group = Make(4);
    EXPECT_FLOAT_EQ(group->PowerCompensation(8.0f, 5.0f), 1.125f);
    EXPECT_FLOAT_EQ(group->PowerCompensation(5.0f, 15.0f), 1.5f);
    EXPECT_FLOAT_EQ(group->PowerCompensation(5.0f, 5.0f), 0.0f);
    // Without a nominal carrier only the difference counts.
    EXPECT_FLOAT_EQ(group->GetUCPPowerCorrection(5.0f, 15.0f), -10.0f);
    group->ApplyUcpCorrection(0, 0, 0, 3);
    ASSERT_EQ(group->NominalCarrierId(), 3u);
    TraceCapture trace;
    // With one the compensation is added whatever the sign.
    EXPECT_FLOAT_EQ(group->GetUCPPowerCorrection(5.0f, 15.0f), -8.5f);
    EXPECT_FLOAT_EQ(group->GetUCPPowerCorrection(15.0f, 5.0f), 11.5f);
    EXPECT_TRUE(trace.Has(5,
                          "GetUCPPowerCorrection cn 5.000000 cn0 15.000000 correction "
                          "-8.500000\n"));
    // A reference-based power: the reference's -35 plus the difference and compensation.
    EXPECT_FLOAT_EQ(group->ReferenceBasedPower(562.0f, kReferenceCn), -35.0f + 2.0f + 0.75f);
}

TEST_F(PowerControl, TheFirstNominalCarrierTakesThePositiveOffsetAndAlphaTimesLimit) {
    struct Case {
        float reference;  // puts inroute 3 at reference - 490 dBm
        float offset;     // tenths
        const char* trace;
        float nominal;  // after the offset itself
    } cases[] = {
        {470.0f, 15, "current_power -20.000000 ucp_po 1.500000 params -17.000000\n", -15.5f},
        {470.0f, -15, "current_power -20.000000 ucp_po 0.000000 params -18.500000\n", -20.0f},
        // Above the maximum of 7 dBm: limited, though the offset still counts as actual.
        {497.0f, 0, "current_power 7.000000 ucp_po 0.000000 params 8.500000\n", 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        CarrierGroup* group = Make(4);
        group->SetTxReferencePower(c.reference);
        TraceCapture trace;
        group->ApplyUcpCorrection(c.offset, 0, 0, 3);
        EXPECT_TRUE(trace.Has(5, std::string("CalculateNominalCarrierPower ") + c.trace))
            << trace.text();
        EXPECT_TRUE(trace.Has(5, "alpha 0.375000 limit 4.000000\n"));
        EXPECT_TRUE(trace.Has(5,
                              "UpdateNominalCarrier new nominal carrier 3 oldcn 560.000000 "
                              "newdn 70.000000\n"));
        EXPECT_FLOAT_EQ(Nominal(), c.nominal);
        // Every carrier follows the nominal one: actual by the C/N difference,
        // power by the correction with its compensation.
        const float a = group->NominalCarrier()->m_power->GetActualPower();
        EXPECT_FLOAT_EQ(Power(3).GetActualPower(), a);
        EXPECT_FLOAT_EQ(Power(5).GetActualPower(), a + 2);
        EXPECT_FLOAT_EQ(Power(7).GetActualPower(), a - 2);
        EXPECT_FLOAT_EQ(Power(5).GetPower(), std::min(c.nominal + 2.75f, 7.0f));
        EXPECT_FLOAT_EQ(Power(7).GetPower(), c.nominal - 1.25f);
        float reference = 0;
        group->GetTxReferencePower(reference);
        EXPECT_FLOAT_EQ(reference, c.nominal + kReferenceCn - 70.0f);
    }
}

TEST_F(PowerControl, RepeatedCorrectionsWithTheSameNominalCarrier) {
    CarrierGroup* group = Make(4);
    group->SetTxReferencePower(470.0f);
    group->ApplyUcpCorrection(0, 100, 7, 3);
    ASSERT_FLOAT_EQ(Nominal(), -18.5f);
    EXPECT_EQ(m_hardware.m_fsd, (std::vector<uint32_t>{7}));
    uint32_t hz = 0;
    group->GetFrequency(3, hz);
    EXPECT_EQ(hz, 1100000100u);

    // The same message again: only the FSD and the frequencies.
    group->SetTxReferencePower(480.0f);  // moves every carrier to -10 dBm and beyond
    const float moved = Power(5).GetPower();
    group->ApplyUcpCorrection(0, 200, 8, 3);
    EXPECT_FLOAT_EQ(Power(5).GetPower(), moved);
    EXPECT_FLOAT_EQ(Nominal(), -18.5f);
    EXPECT_EQ(m_hardware.m_fsd, (std::vector<uint32_t>{7, 8}));
    group->GetFrequency(3, hz);
    EXPECT_EQ(hz, 1100000200u);

    // An offset applies on top of the nominal power, and every power follows.
    group->ApplyUcpCorrection(10, 200, 8, 3);
    EXPECT_FLOAT_EQ(Nominal(), -17.5f);
    EXPECT_FLOAT_EQ(Power(5).GetPower(), -17.5f + 2.75f);

    // After a rebuild the same id and no offset still re-derive every power,
    // from the nominal power held so far.
    Rebuild();
    EXPECT_EQ(group->NominalCarrierId(), 0u);
    // The rebuilt carriers start from the nominal carrier's actual -17.5 dBm,
    // with the reference-based value (the reference at 7 dBm) as UCP power.
    EXPECT_FLOAT_EQ(Power(5).GetActualPower(), -17.5f + 2 + 0.75f);
    EXPECT_FLOAT_EQ(Power(5).GetPower(), -17.5f + 2 + 0.75f);
    EXPECT_FLOAT_EQ(Power(5).GetUcpPower(), 7.0f + 72 - kReferenceCn + 1.5f);
    EXPECT_FLOAT_EQ(Power(3).GetUcpPower(), 7.0f + 70 - kReferenceCn + 1.5f);
    TraceCapture trace;
    group->ApplyUcpCorrection(0, 200, 8, 3);
    EXPECT_EQ(group->NominalCarrierId(), 3u);
    EXPECT_FLOAT_EQ(Nominal(), -17.5f);
    EXPECT_FLOAT_EQ(Power(5).GetPower(), -17.5f + 2.75f);
    EXPECT_EQ(trace.Count(3,
                          "CalculateNominalCarrierPower newcn 70.000000 oldcn 70.000000 delta_p "
                          "0.000000 m_old_nominal_power -17.500000 po 0.000000 \n"),
              1);

    // Another nominal carrier: the previous power plus the corrected difference.
    group->ApplyUcpCorrection(0, 200, 8, 5);
    EXPECT_FLOAT_EQ(Nominal(), -17.5f + 2.75f);
    EXPECT_FLOAT_EQ(group->NominalCn(), 72.0f);
}

TEST_F(PowerControl, UnknownNominalIdDerivesEveryPowerFromTheReference) {
    CarrierGroup* group = Make(4);
    group->SetTxReferencePower(470.0f);
    group->ApplyUcpCorrection(0, 0, 0, 3);
    ASSERT_EQ(group->NominalCarrierId(), 3u);
    group->ApplyUcpCorrection(0, 0, 0, 99);
    EXPECT_EQ(group->NominalCarrierId(), 0u);
    EXPECT_EQ(group->NominalCarrier()->m_inroute_id, 0u);
    // The reference carrier holds the 470 clamped to 7.
    float reference = 0;
    group->GetTxReferencePower(reference);
    EXPECT_FLOAT_EQ(reference, 7.0f);
    EXPECT_FLOAT_EQ(Power(3).GetActualPower(), 7.0f + 70 - kReferenceCn);
    EXPECT_FLOAT_EQ(Power(3).GetPower(), -35.0f);
    // Id 0 is no carrier either.
    group->ApplyUcpCorrection(0, 0, 0, 0);
    EXPECT_EQ(group->NominalCarrierId(), 0u);
}

TEST_F(PowerControl, NominalCarrierNotifiesItsCapacityAndTc) {
    const std::pair<uint32_t, uint32_t> codes[] = {{0, 100}, {1, 170}, {2, 438}, {3, 0}};
    for (const auto& [code, bytes] : codes) {
        SCOPED_TRACE(code);
        CarrierGroup* group = Make(4, {}, code);
        std::vector<uint32_t> first, second;
        struct Recorder {
            std::vector<uint32_t>* m_out;
            void On(unsigned int value) { m_out->push_back(value); }
        } one{&first}, two{&second};
        group->SetNotifyCallback1(new MemberCallback1<Recorder, unsigned int>(&one, &Recorder::On));
        group->SetNotifyCallback2(new MemberCallback1<Recorder, unsigned int>(&two, &Recorder::On));
        group->ApplyUcpCorrection(0, 0, 0, 5);
        group->ApplyUcpCorrection(0, 0, 0, 5);  // no change: no notification
        group->ApplyUcpCorrection(0, 0, 0, 7);
        EXPECT_EQ(first, (std::vector<uint32_t>{bytes * 20 * 64, bytes * 30 * 64}));
        EXPECT_EQ(second, (std::vector<uint32_t>{20, 30}));
        m_group.reset();
    }
}

TEST_F(PowerControl, BelowMinimumEventRepeatsOncePerInterval) {
    CarrierGroup* group = Make(4, {{"NMS", "txpower_event_interval", "1000"}});
    // Inroutes 3 and 7 at -36 and -38 dBm.
    group->SetTxReferencePower(454.0f);
    EXPECT_EQ(g_reports, (std::vector<Report>{{0, 11, BelowMinimum("-38.000000")}}));
    EXPECT_TRUE(group->TimerActive());
    g_reports.clear();
    // -37 at worst within the interval: not reported.
    group->SetTxReferencePower(455.0f);
    EXPECT_TRUE(g_reports.empty());
    Advance(999);
    EXPECT_TRUE(g_reports.empty());
    Advance(1);
    EXPECT_EQ(g_reports, (std::vector<Report>{{0, 11, BelowMinimum("-38.000000")}}));
    g_reports.clear();
    // Nothing lower seen during the next interval: no report, the timer runs on.
    Advance(1000);
    EXPECT_TRUE(g_reports.empty());
    EXPECT_TRUE(group->TimerActive());
    // A new lowest value while the timer runs waits for the expiry.
    group->SetTxReferencePower(450.0f);
    EXPECT_TRUE(g_reports.empty());
    Advance(1000);
    EXPECT_EQ(g_reports, (std::vector<Report>{{0, 11, BelowMinimum("-42.000000")}}));
    g_reports.clear();
    // Back above the minimum: the timer stops.
    group->SetTxReferencePower(470.0f);
    EXPECT_FALSE(group->TimerActive());
    Advance(5000);
    EXPECT_TRUE(g_reports.empty());
    // Powers at or above 0 dBm never count, whatever the minimum.
    group->SetTxReferencePower(500.0f);
    EXPECT_FALSE(group->TimerActive());
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(PowerControl, BelowMinimumTextStatesTheMinimumInForce) {
    CarrierGroup* group = Make(4, {{"UCP", "min_power_level_in_db", "-30.5"}});
    group->SetTxReferencePower(459.0f);  // -31 at inroute 3, -33 at 7
    EXPECT_EQ(g_reports, (std::vector<Report>{{0, 11, BelowMinimum("-33.000000", "-30.5")}}));
}

TEST_F(PowerControl, BandCodes) {
    CarrierGroup* group = Make(4);
    uint8_t code = 0;
    group->GetCurrentBandCode(code);
    EXPECT_EQ(code, 0xFF);
    // Inroute 3 at -1 dBm becomes a nominal carrier of -1 + 1.5 = 0.5 dBm.
    group->SetTxReferencePower(489.0f);
    group->ApplyUcpCorrection(0, 0, 0, 3);
    ASSERT_FLOAT_EQ(Nominal(), 0.5f);
    group->GetCurrentBandCode(code);
    EXPECT_EQ(code, 12);  // 2 x floor(7 - 0.5)
    group->GetBandCode(code, 3);
    EXPECT_EQ(code, 12);
    group->GetBandCode(code, 5);  // 3.25 dBm
    EXPECT_EQ(code, 6);
    group->GetBandCode(code, 9);
    EXPECT_EQ(code, 0);
    // No maximum to speak of: no headroom, not an undefined conversion.
    group = Make(4, {{"UCP", "max_power_level_in_db_pn", "nan"}});
    group->SetTxReferencePower(489.0f);
    group->GetBandCode(code, 3);
    EXPECT_EQ(code, 0);
}

TEST_F(PowerControl, AttenuationSetsBeforeAndAfterTheNominalCarrier) {
    CarrierGroup* group = Make(4);
    auto words = [&](uint32_t id) {
        std::vector<uint32_t> out(3, 9);
        EXPECT_TRUE(group->GetAttenuation(id, out[0], out[1], out[2]));
        return out;
    };
    auto tenths = [](int32_t value) { return static_cast<uint32_t>(value); };
    // All three at -10 dBm (set 1 and set 2 alike): word 1 is the power in tenths.
    group->SetTxReferencePower(480.0f);
    EXPECT_EQ(words(3), (std::vector<uint32_t>{tenths(-100), 2, 1}));
    // A failed correction re-derives set 1 from the reference; set 2, kept
    // from the last reference change, is the one read without a nominal carrier.
    group->ApplyUcpCorrection(0, 0, 0, 99);
    EXPECT_EQ(words(3), (std::vector<uint32_t>{tenths(-100), 2, 1}));
    uint32_t a1, a2, a3;
    group->Carriers().at(3)->m_power->GetAttenuation(a1, a2, a3);
    EXPECT_EQ(a1, tenths(-350));
    // With a nominal carrier: set 1.
    group->ApplyUcpCorrection(20, 0, 0, 3);  // its -35 + 2 + 1.5, then + 2
    EXPECT_EQ(words(3), (std::vector<uint32_t>{tenths(-295), 2, 1}));
    // Id 0 is the current carrier's set 1.
    EXPECT_EQ(words(0), (std::vector<uint32_t>{tenths(-350), 2, 1}));
}

TEST_F(PowerControl, InrouteUpdateCopiesIntoTheCurrentCarrier) {
    CarrierGroup* group = Make(4);
    group->SetTxReferencePower(480.0f);
    group->UpdateInrouteCarrier(5, 15, -5000000, 1234);
    const CarrierInfo* current = group->CurrentCarrier();
    EXPECT_EQ(current->m_inroute_id, 5u);
    EXPECT_EQ(current->m_tc, 20u);
    uint32_t hz = 0, timing = 0;
    EXPECT_TRUE(group->GetFrequency(0, hz));
    EXPECT_EQ(hz, 1295000000u);
    uint16_t ndiv = 0;
    uint32_t frac = 0;
    EXPECT_TRUE(group->GetSynthDividers(0, ndiv, frac));
    EXPECT_EQ(ndiv, 129);
    EXPECT_EQ(frac, 1u << 27);
    EXPECT_TRUE(group->GetTimingOffset(timing));
    EXPECT_EQ(timing, 1234u);
    // -8 dBm at inroute 5, plus 1.5 dB; the inroute itself is untouched.
    EXPECT_FLOAT_EQ(current->m_power->GetPower(), -6.5f);
    EXPECT_FLOAT_EQ(current->m_power->GetActualPower(), -6.5f);
    EXPECT_FLOAT_EQ(Power(5).GetPower(), -8.0f);
    uint32_t a1, a2, a3;
    group->GetAttenuation(0, a1, a2, a3);
    EXPECT_EQ(a1, static_cast<uint32_t>(-65));
    // A second update keeps nothing of the first but what it copies again.
    group->UpdateInrouteCarrier(3, 0, 0, 1);
    EXPECT_EQ(group->CurrentCarrier()->m_inroute_id, 3u);
    group->GetFrequency(0, hz);
    EXPECT_EQ(hz, 1100000000u);
}

// The ACM report's headroom: twice the whole dB from the current carrier up
// to the current maximum, none below it, 254 at most (255 is "no carrier").
TEST_F(PowerControl, PowerHeadroomOfTheCurrentCarrier) {
    struct Case {
        const char* what;
        const char* maximum;  // UCP max_power_level_in_db
        float reference;      // inroute 3 at reference - 490 dBm
        float tenths;         // the inroute update's power correction
        uint8_t headroom;
    } cases[] = {
        {"at the maximum", "7", 497, 0, 0},      {"half a dB below it", "7", 497, -5, 0},
        {"whole dB", "7", 480, 0, 34},           {"fractional", "7", 480, -5, 34},
        {"one dB and a half", "7", 497, -15, 2}, {"at the minimum", "7", 400, 0, 84},
        {"126.5 dB", "200", 563.5, 0, 252},      {"127 dB", "200", 563, 0, 254},
        {"above 127 dB", "200", 480, 0, 254},    {"no maximum to speak of", "nan", 480, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarrierGroup* group = Make(4, {{"UCP", "max_power_level_in_db_pn", c.maximum}});
        EXPECT_EQ(group->GetPowerHeadroom(), CarrierGroup::kNoHeadroom) << "no inroute is current";
        group->SetTxReferencePower(c.reference);
        group->UpdateInrouteCarrier(9, 0, 0, 0);
        EXPECT_EQ(group->GetPowerHeadroom(), CarrierGroup::kNoHeadroom) << "an unknown inroute";
        group->UpdateInrouteCarrier(3, c.tenths, 0, 0);
        EXPECT_EQ(group->GetPowerHeadroom(), c.headroom);
    }
}

TEST_F(PowerControl, HubCompensationKeys) {
    struct Case {
        const char* alpha;      // MODEM_PARAMETERS, null for the default
        const char* hub_alpha;  // REMOTE_DEFINITION, null for none
        bool changed;
        double alpha_after;
    } cases[] = {
        {nullptr, nullptr, false, 0.375},
        {nullptr, "0.375", false, 0.375},
        {nullptr, "0.5", true, 0.5},
        // 0.3 is not a float: it always reads as changed, and stays.
        {"0.3", nullptr, true, 0.3},
        {"0.3", "0.3", true, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.alpha ? c.alpha : "-") << " " << (c.hub_alpha ? c.hub_alpha : "-"));
        std::vector<Option> options;
        if (c.alpha)
            options.push_back({"MODEM_PARAMETERS", "ucp_power_compensation_alpha", c.alpha});
        CarrierGroup* group = Make(4, options);
        group->SetTxReferencePower(470.0f);
        group->ApplyUcpCorrection(0, 0, 0, 3);
        Options hub;
        if (c.hub_alpha)
            hub.SetValue("REMOTE_DEFINITION", "ucp_power_compensation_alpha", c.hub_alpha);
        TraceCapture trace;
        EXPECT_TRUE(group->ReloadPowerCompensation(&hub));
        EXPECT_DOUBLE_EQ(group->Alpha(), c.alpha_after);
        EXPECT_DOUBLE_EQ(group->Limit(), 4.0);
        // Only a change is traced, with the values now in force.
        EXPECT_EQ(trace.Count(3, Morvane::Testing::Format(
                                     "CarrierGroup::ReloadPowerCompensation alpha %f limit %f\n",
                                     c.alpha_after, 4.0)),
                  c.changed ? 1 : 0);
        // Shows whether the next correction recomputes: the reference change
        // moved inroute 5, which only a recomputation puts back.
        group->SetTxReferencePower(480.0f);
        group->ApplyUcpCorrection(0, 0, 0, 3);
        EXPECT_EQ(Power(5).GetPower() != -8.0f, c.changed) << Power(5).GetPower();
    }
}

TEST_F(PowerControl, MobileInitialPowerFromTheBeam) {
    TraceCapture trace;
    Make(4, {{"MOBILE", "is_mobile", "1"}, {"UCP", "min_power_level_in_db", "-1000"}});
    EXPECT_EQ(trace.Count(0, "Failed to get Map and Elevation gain \n"), 3);
    // The reference's -40 dBm, unclamped under this minimum.
    EXPECT_FLOAT_EQ(Power(3).GetUcpPower(), -40.0f - 490 + 1.5f);
    m_hardware.m_beam_available = true;
    m_hardware.m_beam = -5250;
    trace.ClearLines();
    Rebuild();
    EXPECT_EQ(trace.Count(0, "InitPower[-5250]\n"), 3);
    // The beam's -5.25 dBm takes the place of the reference's power.
    EXPECT_FLOAT_EQ(Power(3).GetUcpPower(), -5.25f - 490 + 1.5f);
    EXPECT_FLOAT_EQ(Power(5).GetActualPower(), -5.25f - 488 + 1.5f);
    // A failed correction puts the beam's power in place of the reference's.
    m_group->ApplyUcpCorrection(0, 0, 0, 99);
    EXPECT_FLOAT_EQ(Power(3).GetActualPower(), -5.25f + 70 - kReferenceCn);
}

class YltraRange : public PowerControl {
  protected:
    CarrierGroup* MakeYltra() {
        m_hardware.m_band_pass = true;
        m_hardware.m_cal = 20.0f;
        m_hardware.m_lower = 500;
        m_hardware.m_alcdac = 77;
        return Make(1, {{"MODEM_PARAMETERS", "tx_band_select_cutoff", "1150000000"}});
    }
};

TEST_F(YltraRange, MidPowerSettingsFromTheCalibration) {
    struct Case {
        int32_t upper, lower;
        double min_power;
        float cal;
        float target;
    } cases[] = {
        // Mid -30 dBm: x = -2000 below the lower setting, stepped down 20 dB
        // and up by the calibration.
        {100000, 500, -50.0, 20.0f, -20.0f},
        // Above the upper setting: the upper one, truncated to whole dB.
        {-2550, 500, -50.0, 20.0f, -25.0f},
        // Not below the lower setting: x itself.
        {100000, -2000, -50.0, 20.0f, -20.0f},
        // The lower setting when the calibration reaches down to the step.
        {100000, -1000, -50.0, 30.0f, -10.0f},
        // Down 20 dB with no calibration: -40, held at the minimum of -35.
        {100000, -1000, -50.0, 0.0f, -35.0f},
        // A minimum power of -30 dBm shortens the step to 10 dB.
        {100000, 500, -30.0, 20.0f, -10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.upper << " " << c.lower << " " << c.min_power << " " << c.cal);
        CarrierGroup* group = MakeYltra();
        m_hardware.m_upper = c.upper;
        m_hardware.m_lower = c.lower;
        m_hardware.m_min_power = c.min_power;
        m_hardware.m_cal = c.cal;
        m_hardware.m_alcdac_asks.clear();
        // Inroutes 5 and 7 at -28 and -32 dBm: mid -30.
        group->SetTxReferencePower(460.0f);
        EXPECT_FLOAT_EQ(group->TargetMidPower(), c.target);
        EXPECT_EQ(
            m_hardware.m_alcdac_asks,
            (std::vector<GroupHardware::Triple>{
                {1200000000, static_cast<uint32_t>(static_cast<int32_t>(c.target * 100)), 1}}));
        EXPECT_FLOAT_EQ(group->CurrentMaxPower(), c.target);
        EXPECT_FLOAT_EQ(group->CurrentMinPower(), std::max(c.target - c.cal, -35.0f));
    }
}

TEST_F(YltraRange, RangeGoesToEveryCarrierAndTheAlcWord) {
    TraceCapture trace;
    CarrierGroup* group = MakeYltra();
    // After the rebuild every power sits at the minimum: mid -35, x = -2500,
    // stepped to -2500 + 2000 - 2000.
    EXPECT_FLOAT_EQ(group->TargetMidPower(), -25.0f);
    EXPECT_EQ(group->GetAlcDacWord(), 77u);
    EXPECT_EQ(m_hardware.m_alcdac_set, (std::vector<uint32_t>{77}));
    EXPECT_EQ(m_hardware.m_skips, 1);
    EXPECT_EQ(m_hardware.m_power_at, (std::vector<std::pair<uint32_t, uint32_t>>{{1200000000, 1}}));
    EXPECT_FLOAT_EQ(group->CurrentMaxPower(), -25.0f);
    EXPECT_FLOAT_EQ(group->CurrentMinPower(), -35.0f);
    // Muted while the ALC changes, and still muted for the loop afterwards.
    EXPECT_EQ(m_hardware.m_mask_during_alc, group->MuteBit());
    EXPECT_EQ(m_hardware.m_mute.GetMask(), group->MuteBit());
    for (uint32_t id : {3u, 5u, 7u}) {
        SCOPED_TRACE(id);
        const auto& power = static_cast<const YltraPowerInfo&>(Power(id));
        EXPECT_FLOAT_EQ(power.GetMidPower(), -25.0f);
        EXPECT_FLOAT_EQ(power.GetMaxPower(), -25.0f);
        EXPECT_FLOAT_EQ(power.GetMinPower(), -35.0f);
        EXPECT_EQ(power.m_band_cutoff, 1150000000u);
        // A back-off of 10 dB, in the high band above the cutoff.
        uint32_t a1, a2, a3;
        power.GetAttenuation(a1, a2, a3);
        EXPECT_EQ(a1, 1000u + (id == 3 ? 0 : 1));
    }
    const auto& current = static_cast<const YltraPowerInfo&>(*group->CurrentCarrier()->m_power);
    EXPECT_FLOAT_EQ(current.GetMidPower(), -25.0f);
    EXPECT_FLOAT_EQ(current.GetMaxPower(), 7.0f);

    // A second rebuild keeps the range computed once.
    Rebuild();
    EXPECT_EQ(m_hardware.m_alcdac_set.size(), 1u);
    EXPECT_FLOAT_EQ(Power(5).GetMaxPower(), -25.0f);

    // Without the loop's mute the ALC change lifts its own.
    group->SetLfoCorrection(0);
    ASSERT_EQ(m_hardware.m_mute.GetMask(), 0u);
    group->SetTxReferencePower(460.0f);
    EXPECT_EQ(m_hardware.m_mask_during_alc, group->MuteBit());
    EXPECT_EQ(m_hardware.m_mute.GetMask(), 0u);

    // No carriers: a trace, and the range in force stays.
    Options empty;
    m_tables = MakeTables(142500000, {}, {}, {});
    Rebuild();
    group->SetTxReferencePower(400.0f);
    EXPECT_EQ(trace.Count(1,
                          "There are no carriers set while attempting to determine the mid "
                          "carrier power\n"),
              1);
    EXPECT_FLOAT_EQ(group->TargetMidPower(), -20.0f);
}

}  // namespace

namespace {

// The current carrier keeps the limits it was copied with: a maximum lowered
// below its power afterwards leaves no headroom, not a wrapped byte.
TEST_F(YltraRange, PowerHeadroomBelowALoweredMaximumIsNone) {
    CarrierGroup* group = MakeYltra();
    group->SetTxReferencePower(480.0f);
    ASSERT_FLOAT_EQ(group->CurrentMaxPower(), 0.0f);
    group->UpdateInrouteCarrier(3, 0, 0, 0);
    EXPECT_EQ(group->GetPowerHeadroom(), 20);  // 2 x floor(0 - -10)
    group->SetTxReferencePower(440.0f);
    ASSERT_FLOAT_EQ(group->CurrentMaxPower(), -25.0f);
    ASSERT_FLOAT_EQ(group->CurrentCarrier()->m_power->GetPower(), -10.0f);
    EXPECT_EQ(group->GetPowerHeadroom(), 0);
}

TEST_F(YltraRange, BandCodeOfANominalCarrierAboveALoweredMaximumIsZero) {
    CarrierGroup* group = MakeYltra();
    // Mid -10 dBm: a target and maximum of 0 dBm.
    group->SetTxReferencePower(480.0f);
    ASSERT_FLOAT_EQ(group->CurrentMaxPower(), 0.0f);
    group->ApplyUcpCorrection(0, 0, 0, 3);
    ASSERT_FLOAT_EQ(Nominal(), -8.5f);
    uint8_t code = 0xAA;
    group->GetCurrentBandCode(code);
    EXPECT_EQ(code, 16);  // 2 x floor(8.5)
    // Every carrier at the minimum: the maximum falls to -25 dBm, below the
    // nominal carrier's power, which leaves no headroom at all.
    group->SetTxReferencePower(440.0f);
    ASSERT_FLOAT_EQ(group->CurrentMaxPower(), -25.0f);
    ASSERT_FLOAT_EQ(Nominal(), -8.5f);
    group->GetCurrentBandCode(code);
    EXPECT_EQ(code, 0);
}

}  // namespace
