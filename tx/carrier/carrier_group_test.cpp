/*
 * Checks how a carrier group reads its options, builds carriers from the SI tables, follows drift
 * reports and prints its console pages. The fixture installs a fake board, a manual clock and
 * recording hardware, then Make loads the options into a fresh group through Reload. Tests go on
 * to AddCarriers, which fills the carrier map, and to SetLfoCorrection, which stores a drift that
 * SetFrequencyOffset later turns into carrier frequencies. The mute masks and the hold-over flag
 * outlive a group, so they are reset around each test. Expected numbers are worked out from the
 * inputs, so a change of rounding, clamping or order shows up as a different value.
 */
#include "tx/carrier/carrier_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/test_support.h"
#include "tx/carrier/carrier_group_test_support.h"
#include "tx/carrier/carrier_info.h"

namespace {

using namespace Morvane;
using Morvane::Testing::GroupHardware;
using Morvane::Testing::Inroute;
using Morvane::Testing::MakeTables;
using Morvane::Testing::Slot;
using Morvane::Testing::TraceCapture;

// Values stay text, as the option store receives them, so a case can exercise the parsing too:
// "-99" and "-99.0" have to count as the same number.
struct Option {
    const char* m_group;
    const char* m_key;
    const char* m_value;
};

// The installed objects are members of the fixture and are registered by address, so they have to
// outlive the group that reads them. A test that installs its own board queries must put m_queries
// back.
class CarrierGroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Requester bits live in process-wide masks. A bit left by an earlier test would change
        // the exact mask values compared below.
        TxMuteCtrl::ResetForTest();
        // The flag belongs to the class, not to an object, so a new group does not clear it.
        CarrierGroup::ResetHoldOverForTest();
        SetBoardQueries(&m_queries);
        SetClock(&m_clock);
        // The hardware registers itself in its constructor, but it hands out this pointer through
        // GetMgr, so it must be set before a group is loaded.
        m_hardware.m_manager = &m_manager;
    }
    void TearDown() override {
        // The group goes first, while clock, board and hardware are still installed: its
        // destructor gives back its mute bit, which has to happen before the masks are reset.
        m_group.reset();
        SetClock(nullptr);
        ResetTickDefaults();
        SetBoardQueries(nullptr);
        TxMuteCtrl::ResetForTest();
        CarrierGroup::ResetHoldOverForTest();
    }
    // The returned pointer is owned by the fixture and is valid until the next Make or
    // m_group.reset(). Options pile up in m_options from one call to the next, so a test that
    // needs a key to be absent again must assign a fresh Options first.
    CarrierGroup* Make(int family, std::vector<Option> options = {}) {
        m_queries.m_family = family;
        for (const Option& o : options) m_options.SetValue(o.m_group, o.m_key, o.m_value);
        // The new group is constructed before the assignment destroys the old one, so both exist
        // for a moment; Reload runs when the new one is alone.
        m_group = std::make_unique<CarrierGroup>();
        // A fatal ASSERT would need a void function, so a failed Reload is recorded and the caller
        // still receives the group.
        EXPECT_TRUE(m_group->Reload(&m_options));
        return m_group.get();
    }
    // Two carriers at 1.1 and 1.3 GHz on a Ku superframe, up-translated by
    // 13050 MHz; inroute 9 of the SCT is missing from the FCT.
    std::unique_ptr<Testing::SiTables> TwoCarriers() {
        // Frequencies are in units of 100 Hz: 141500000 is 14.15 GHz, and less 13.05 GHz it gives
        // 1.1 GHz; 143500000 gives 1.3 GHz the same way. Inroute 3 lists slot 2 before slot 1, and
        // inroute 5 puts SCPC slot 4 ahead of slot 3, so the order in which slots are walked
        // affects the results.
        return MakeTables(142500000, {3, 9, 5},
                          {{3, 141500000, 10, {2, 1}}, {5, 143500000, 20, {1, 4, 3}}},
                          {{1, 0, 1000000, 170, 1, 5, 1},
                           {2, 1, 500000, 100, 0, 6, 0},
                           {3, 3, 250000, 100, 0x20004, 7, 2},
                           {4, 2}});
    }
    // An unknown id records a failure and yields 0, so a comparison made with the result fails as
    // well.
    uint32_t Frequency(uint32_t id) {
        uint32_t hz = 0;
        EXPECT_TRUE(m_group->GetFrequency(id, hz));
        return hz;
    }
    const PowerInfo& Power(uint32_t id) { return *m_group->Carriers().at(id)->m_power; }

    Testing::FixedBoardQueries m_queries{4, 133};
    GroupHardware m_hardware;
    ManualClock m_clock;
    Testing::TestTimerManager m_manager;
    Options m_options;
    // Declared last, so it is also destroyed first, ahead of the options, timers, clock and
    // hardware it was built with.
    std::unique_ptr<CarrierGroup> m_group;
};

// The defaults depend on three inputs: family, mobile type and whether the option group exists.
// Mobile type 3 gives algorithm 2 without the group, yet algorithm 1 once an empty group is
// present, and then family 4 alone keeps local control on.
TEST_F(CarrierGroupTest, ReloadWithoutOptionsTakesEachFamilysDefaults) {
    struct Case {
        int family;
        uint32_t mobile_type;
        bool lfc_group;  // an empty LOCAL_FREQ_CTRL group
        bool local;
        uint16_t algo;
        // The 50 is the limit that GroupHardware answers through GetLFO; -1 stands for no limit
        // and appears with algorithm 2 or with local control off.
        int32_t step_limit;
        double alpha, limit;
    } cases[] = {
        {1, 0, false, true, 1, 50, 0.375, 4.0},
        {4, 0, false, true, 1, 50, 0.375, 4.0},
        {6, 0, false, true, 1, 50, 0.0, 0.0},
        // Mobile types 2 to 4 correct at acquisition only: no step limit.
        {1, 2, false, true, 2, -1, 0.375, 4.0},
        {4, 4, false, true, 2, -1, 0.375, 4.0},
        {6, 5, false, true, 1, 50, 0.0, 0.0},
        // The group present: "enable_algo" defaults to Kelvra's own.
        {1, 3, true, false, 1, -1, 0.375, 4.0},
        {4, 3, true, true, 1, 50, 0.375, 4.0},
        {6, 0, true, false, 1, -1, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " type " << c.mobile_type
                                        << " group " << c.lfc_group);
        TxMuteCtrl::ResetForTest();
        // An option group created for one case would otherwise still exist in the next, and its
        // mere presence changes the defaults.
        m_options = Options();
        // The flag makes the look-up create the group, giving one that exists without holding a
        // key; SetValue could not do that.
        if (c.lfc_group) m_options.GetGroup("LOCAL_FREQ_CTRL", true);
        struct TypedQueries : Testing::FixedBoardQueries {
            using FixedBoardQueries::FixedBoardQueries;
            uint32_t GetMobileRemoteType() const override { return m_type; }
            uint32_t GetTxBandPassCutoffDefaultFreq() const override { return 1650000000; }
            uint32_t m_type = 0;
        } queries(c.family, 104);
        queries.m_type = c.mobile_type;
        // Make writes the family into m_queries, which is not the installed object here. The group
        // sees the family passed to the constructor of queries.
        SetBoardQueries(&queries);
        // The hardware records across cases, while the check below expects exactly one pair per
        // Reload.
        m_hardware.m_max_power_pairs.clear();
        CarrierGroup* group = Make(c.family);
        EXPECT_EQ(group->LocalControlEnabled(), c.local);
        EXPECT_EQ(group->GetLfoCorrectionAlgo(), c.algo);
        EXPECT_EQ(group->StepLimit(), c.step_limit);
        EXPECT_EQ(group->IsTxMutedForFll(), c.local);
        // Comparing with c.local tests both outcomes. Where local control is off the mask must
        // differ from the group's bit, so the group has to own a non-zero bit even when it does
        // not mute.
        EXPECT_EQ(m_hardware.m_mute.GetMask() == group->MuteBit(), c.local);
        EXPECT_DOUBLE_EQ(group->Alpha(), c.alpha);
        EXPECT_DOUBLE_EQ(group->Limit(), c.limit);
        EXPECT_DOUBLE_EQ(group->UpTranslation(), 0.0);
        EXPECT_FLOAT_EQ(group->MinPower(), -35.0f);
        EXPECT_FLOAT_EQ(group->MaxPower(), 7.0f);
        EXPECT_FLOAT_EQ(group->CurrentMinPower(), -35.0f);
        EXPECT_FLOAT_EQ(group->CurrentMaxPower(), 7.0f);
        EXPECT_EQ(group->BandCutoff(), 1650000000u);
        EXPECT_EQ(group->PowerEventInterval(), 300000u);
        EXPECT_EQ(group->SpectralSign(), 1);
        EXPECT_FALSE(group->Mobile());
        EXPECT_FALSE(group->Tx10MhzOnOdu());
        float reference = 0;
        group->GetTxReferencePower(reference);
        EXPECT_FLOAT_EQ(reference, -40.0f);
        // The pointer is dereferenced by the checks that follow, so a null has to end the test
        // here.
        const CarrierInfo* ref = group->ReferenceCarrier();
        ASSERT_NE(ref, nullptr);
        EXPECT_EQ(ref->m_block_size_code, 1u);
        // 5000 without a modcod row plus (int)(100 x log10(1 x 1000000)), in dB.
        EXPECT_FLOAT_EQ(ref->m_power->m_cn_threshold, 560.0f);
        // -40 dBm lies below the minimum the power object was given.
        EXPECT_FLOAT_EQ(ref->m_power->GetPower(), -35.0f);
        EXPECT_EQ(ref->m_power->m_frequency, 950000000u);
        EXPECT_FLOAT_EQ(group->CurrentCarrier()->m_power->GetPower(), -35.0f);
        EXPECT_FLOAT_EQ(group->NominalCn(), 560.0f);
        EXPECT_EQ(m_hardware.m_max_power_pairs, (std::vector<GroupHardware::Pair>{{7.0f, 0.0f}}));
        // Destroyed inside the loop, while the board queries of this iteration still exist and
        // before the masks are checked for leftovers.
        m_group.reset();
        // The requester bit goes back with the group.
        EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), 0u);
        EXPECT_EQ(m_hardware.m_mute.GetMask(), 0u);
    }
    // The last queries object ended with the loop body, so the fixture's own must be installed
    // again in place of a dangling pointer.
    SetBoardQueries(&m_queries);
}

// In family 1 a present LOCAL_FREQ_CTRL group turns local control off by default, so the enabled
// state below can come only from "enable_algo". The power limits, reference power and band cutoff
// also differ from their defaults, so an ignored key is noticed.
TEST_F(CarrierGroupTest, ReloadReadsEveryKey) {
    CarrierGroup* group = Make(1, {{"LOCAL_FREQ_CTRL", "enable_algo", "1"},
                                   {"LOCAL_FREQ_CTRL", "lfo_correction_algo", "1"},
                                   {"LOCAL_FREQ_CTRL", "freq_update_timeout", "5"},
                                   {"FREQ_TRANS", "up_translation", "13050.5"},
                                   {"ODU", "odu_tx_10_mhz", "1"},
                                   {"MODEM_PARAMETERS", "tx_band_select_cutoff", "1500000000"},
                                   {"NMS", "txpower_event_interval", "60000"},
                                   {"MODEM_PARAMETERS", "tx_specinv", "2"},
                                   {"MOBILE", "is_mobile", "1"},
                                   {"UCP", "min_power_level_in_db", "-30"},
                                   {"UCP", "max_power_level_in_db_pn", "5"},
                                   {"UCP", "max_power_level_in_db", "6"},
                                   {"MODEM_PARAMETERS", "ucp_power_compensation_alpha", "0.5"},
                                   {"MODEM_PARAMETERS", "ucp_power_compensation_limit", "3"},
                                   {"MODEM_PARAMETERS", "tx_power_in_dbm", "-20"},
                                   {"MODEM_PARAMETERS", "ref_carrier_symbol_rate", "2000000"},
                                   {"MODEM_PARAMETERS", "ref_carrier_spread_factor", "4"},
                                   {"MODEM_PARAMETERS", "ref_carrier_fec_block_size", "438"},
                                   {"MOBILE", "init_tx_power_offset", "3"}});
    EXPECT_TRUE(group->LocalControlEnabled());
    EXPECT_EQ(group->StepLimit(), 50);
    EXPECT_DOUBLE_EQ(group->UpTranslation(), 13050.5);
    EXPECT_TRUE(group->Tx10MhzOnOdu());
    EXPECT_EQ(group->BandCutoff(), 1500000000u);
    EXPECT_EQ(group->PowerEventInterval(), 60000u);
    // The option value 2 counts as inverted, just as 1 does in the drift and page tests.
    EXPECT_EQ(group->SpectralSign(), -1);
    EXPECT_TRUE(group->Mobile());
    EXPECT_FLOAT_EQ(group->MinPower(), -30.0f);
    // Both maximum keys are set; the "_pn" value of 5 wins over 6.
    EXPECT_FLOAT_EQ(group->MaxPower(), 5.0f);
    EXPECT_DOUBLE_EQ(group->Alpha(), 0.5);
    EXPECT_DOUBLE_EQ(group->Limit(), 3.0);
    float reference = 0;
    group->GetTxReferencePower(reference);
    EXPECT_FLOAT_EQ(reference, -20.0f);
    const CarrierInfo* ref = group->ReferenceCarrier();
    EXPECT_EQ(ref->m_block_size_code, 2u);
    // (int)(100 x log10(4 x 2000000)) = 690.
    EXPECT_FLOAT_EQ(ref->m_power->m_cn_threshold, 569.0f);
    // -20 lies within -30 to 5, so the reference power is kept as configured, unlike the default
    // of -40 that is raised to the minimum.
    EXPECT_FLOAT_EQ(ref->m_power->GetPower(), -20.0f);
    // The three special carriers are built by Reload itself, before there are tables, and each
    // must have received the configured limits.
    for (const CarrierInfo* special :
         {group->ReferenceCarrier(), group->CurrentCarrier(), group->NominalCarrier()}) {
        EXPECT_FLOAT_EQ(special->m_power->GetMaxPower(), 5.0f);
        EXPECT_FLOAT_EQ(special->m_power->GetMinPower(), -30.0f);
    }
    // The second value stays 0 although "init_tx_power_offset" is 3: that offset is not passed on
    // with the maximum.
    EXPECT_EQ(m_hardware.m_max_power_pairs, (std::vector<GroupHardware::Pair>{{5.0f, 0.0f}}));
}

// The "_pn" key decides unless it is absent or equals -99 as a number; then the plain key is used,
// and without that 7. The match is exact: -98.9 is taken as a real maximum, even below the default
// minimum of -35.
TEST_F(CarrierGroupTest, MaximumPowerAndReferenceBlockSizeRules) {
    struct Case {
        const char* pn;   // null: key absent
        const char* max;  // null: key absent
        float expected;
    } limits[] = {
        {nullptr, nullptr, 7.0f}, {"-99", "6", 6.0f}, {"-99.0", nullptr, 7.0f},
        {nullptr, "6", 6.0f},     {"3", "6", 3.0f},   {"-98.9", "6", -98.9f},
    };
    for (const Case& c : limits) {
        SCOPED_TRACE(testing::Message() << (c.pn ? c.pn : "-") << " " << (c.max ? c.max : "-"));
        // A null in the table means that the key is missing, which holds only if the previous
        // case's keys are gone.
        m_options = Options();
        std::vector<Option> options;
        if (c.pn) options.push_back({"UCP", "max_power_level_in_db_pn", c.pn});
        if (c.max) options.push_back({"UCP", "max_power_level_in_db", c.max});
        EXPECT_FLOAT_EQ(Make(4, options)->MaxPower(), c.expected);
    }
    // Sizes 200 and 0 share code 1 with 170, which is also the code obtained with no size
    // configured.
    const std::pair<const char*, uint32_t> codes[] = {
        {"170", 1}, {"438", 2}, {"100", 0}, {"200", 1}, {"0", 1}};
    for (const auto& [size, code] : codes) {
        SCOPED_TRACE(size);
        m_options = Options();
        EXPECT_EQ(Make(4, {{"MODEM_PARAMETERS", "ref_carrier_fec_block_size", size}})
                      ->ReferenceCarrier()
                      ->m_block_size_code,
                  code);
    }
}

TEST_F(CarrierGroupTest, UnknownFamilyBuildsNothing) {
    // The group is made by hand here because Make expects Reload to succeed.
    m_queries.m_family = 2;
    CarrierGroup group;
    EXPECT_FALSE(group.Reload(&m_options));
    EXPECT_EQ(group.ReferenceCarrier(), nullptr);
    auto tables = TwoCarriers();
    TraceCapture trace;
    // The tables are valid, so the refusal comes from the group itself: the failed Reload left no
    // power or frequency objects to build carriers with.
    EXPECT_FALSE(group.AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    EXPECT_TRUE(group.Carriers().empty());
    EXPECT_TRUE(trace.Has(0,
                          " bool Morvane::CarrierGroup::AddCarriers(Morvane::SCT*, "
                          "Morvane::FCT*, Morvane::TCT*)::467 power (nil) freq (nil) \n"));
    // The look-ups answer false without an object to read.
    uint32_t hz = 0;
    // Id 0 stands for the current carrier and succeeds after a good Reload, but here not even that
    // one exists.
    EXPECT_FALSE(group.GetFrequency(0, hz));
}

TEST_F(CarrierGroupTest, MutedFromReloadUntilTheFirstDriftUpdate) {
    // Capturing starts before Make because the mute message is traced during Reload.
    TraceCapture trace;
    CarrierGroup* group = Make(4);
    const uint32_t bit = group->MuteBit();
    // A zero bit would let the mask comparisons below pass with nothing muted.
    ASSERT_NE(bit, 0u);
    EXPECT_EQ(m_hardware.m_mute.GetMask(), bit);
    EXPECT_TRUE(trace.Has(0, "CarrierGroup::Reload - Tx Muted:Waiting for NCR-10M fll to lock\n"));
    group->SetLfoCorrection(10);
    EXPECT_FALSE(group->IsTxMutedForFll());
    EXPECT_EQ(m_hardware.m_mute.GetMask(), 0u);
    EXPECT_EQ(trace.Count(0, "Tx UnMuted:NCR-10M FLL Locked\n"), 1);
    // The message belongs to the change from muted to unmuted, so a further drift update must not
    // trace it again.
    group->SetLfoCorrection(20);
    EXPECT_EQ(trace.Count(0, "Tx UnMuted:NCR-10M FLL Locked\n"), 1);
    // Another requester's mute is not lifted by ours.
    uint32_t other = m_hardware.m_mute.AllocRequester();
    m_hardware.m_mute.Mute(other);
    // Destroying the group may clear and free its own bit alone; the other requester's mute and
    // allocation have to survive.
    m_group.reset();
    EXPECT_EQ(m_hardware.m_mute.GetMask(), other);
    EXPECT_EQ(TxMuteCtrl::AllocatedForTest(), other);
}

// Each pointer is null in turn after a good load. All three must be checked before the carrier map
// is touched, otherwise a refused call would lose the two existing carriers.
TEST_F(CarrierGroupTest, MissingTablesChangeNothing) {
    CarrierGroup* group = Make(4, {{"FREQ_TRANS", "up_translation", "13050"}});
    auto tables = TwoCarriers();
    ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    EXPECT_FALSE(group->AddCarriers(nullptr, &tables->m_fct, &tables->m_tct));
    EXPECT_FALSE(group->AddCarriers(&tables->m_sct, nullptr, &tables->m_tct));
    EXPECT_FALSE(group->AddCarriers(&tables->m_sct, &tables->m_fct, nullptr));
    EXPECT_EQ(group->Carriers().size(), 2u);
}

TEST_F(CarrierGroupTest, AddCarriersTakesEachInrouteOfTheTables) {
    TraceCapture trace;
    CarrierGroup* group = Make(4, {{"FREQ_TRANS", "up_translation", "13050"}});
    auto tables = TwoCarriers();
    ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    // 14.25 GHz less 13050 MHz.
    EXPECT_EQ(group->SuperframeCentre(), 1200000000u);
    ASSERT_EQ(group->Carriers().size(), 2u);
    // An inroute listed in the SCT without a frame in the FCT is skipped, and the call still
    // succeeds for the others.
    EXPECT_EQ(group->Carriers().count(9), 0u);

    const CarrierInfo& three = *group->Carriers().at(3);
    EXPECT_EQ(three.m_inroute_id, 3u);
    EXPECT_EQ(three.m_tc, 10u);
    EXPECT_EQ(three.m_modulation, 5u);  // the last slot applied
    EXPECT_EQ(three.m_block_size_code, 1u);
    EXPECT_EQ(three.m_freq->GetBaseFrequency(), 1100000000u);
    EXPECT_EQ(three.m_freq->GetFrequency(), 1100000000u);
    EXPECT_EQ(three.m_freq->GetMaxStep(), 275);          // 1.1e9 x 2.5e-7, rounded
    EXPECT_EQ(three.m_freq->GetMaxCorrection(), 55000);  // 1.1e9 x 5e-5
    const PowerInfo& p3 = *three.m_power;
    EXPECT_EQ(p3.m_frequency, 1100000000u);
    // The slot type picks the set of fields: TDMA slot 1 fills the first, ACQ slot 2 the second,
    // although slot 2 is walked first.
    EXPECT_EQ(p3.m_symbol_rate1, 1000000u);
    EXPECT_EQ(p3.m_spreading1, 1u);
    EXPECT_EQ(p3.m_modcod1, 5u);
    EXPECT_EQ(p3.m_symbol_rate2, 500000u);
    EXPECT_EQ(p3.m_spreading2, 1u);  // a spread code of 0 counts as 1
    EXPECT_EQ(p3.m_modcod2, 6u);
    EXPECT_FLOAT_EQ(p3.m_threshold_byte, 170.0f);
    EXPECT_FLOAT_EQ(p3.m_cn, 10.0f);            // (170 - 120) / 5
    EXPECT_FLOAT_EQ(p3.m_cn_threshold, 70.0f);  // + 10 x log10(1 x 1000000)

    // Inroute 5: the SCPC slot stops the walk, so the super-burst slot after
    // it is never applied.
    const CarrierInfo& five = *group->Carriers().at(5);
    EXPECT_EQ(five.m_tc, 20u);
    EXPECT_EQ(five.m_freq->GetBaseFrequency(), 1300000000u);
    EXPECT_EQ(five.m_freq->GetMaxStep(), 325);
    EXPECT_EQ(five.m_freq->GetMaxCorrection(), 65000);
    EXPECT_EQ(five.m_power->m_symbol_rate1, 1000000u);
    // Slot 1 is the one slot applied to this inroute and no ACQ slot is listed, so the second set
    // stays zero.
    EXPECT_EQ(five.m_power->m_symbol_rate2, 0u);
    EXPECT_EQ(trace.Count(0, "Unknown payload type\n"), 1);

    // Without a nominal carrier the powers start from the reference carrier:
    // -35 (its -40 clamped) + (70 - 560) + 0.375 x min(490, 4).
    EXPECT_FLOAT_EQ(p3.GetUcpPower(), -523.5f);
    EXPECT_FLOAT_EQ(p3.GetActualPower(), -523.5f);
    // The UCP and actual powers keep the computed -523.5; GetPower returns it limited to the
    // carrier's minimum.
    EXPECT_FLOAT_EQ(p3.GetPower(), -35.0f);
    EXPECT_FALSE(p3.IsValid());
    EXPECT_FLOAT_EQ(p3.GetMaxPower(), 7.0f);
    EXPECT_FLOAT_EQ(p3.GetMinPower(), -35.0f);

    EXPECT_EQ(group->MedianFrequency(), 1200000000u);
    // The hardware is told the median once per load, not once per carrier: the midpoint of 1.1 and
    // 1.3 GHz.
    EXPECT_EQ(m_hardware.m_medians, (std::vector<uint32_t>{1200000000}));
    EXPECT_EQ(group->NominalCarrierId(), 0u);
}

TEST_F(CarrierGroupTest, AnInrouteListedTwiceIsBuiltOnce) {
    CarrierGroup* group = Make(6, {{"FREQ_TRANS", "up_translation", "13050"}});
    auto tables = TwoCarriers();
    // Each id appears twice with another between, so a check against the previous entry alone
    // would not catch the repeat.
    tables->m_sct.m_inroutes = {5, 3, 5, 3};
    ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    EXPECT_EQ(group->Carriers().size(), 2u);
    EXPECT_EQ(Frequency(5), 1300000000u);
}

// The centre is an absolute difference: 14250 - 13050 and 15450 - 14250 are both 1200 MHz, so the
// translation may lie on either side.
TEST_F(CarrierGroupTest, SuperframeCentreIsTheDistanceToTheUpTranslation) {
    for (const char* up : {"13050", "15450"}) {
        SCOPED_TRACE(up);
        m_options = Options();
        CarrierGroup* group = Make(6, {{"FREQ_TRANS", "up_translation", up}});
        auto tables = TwoCarriers();
        ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
        EXPECT_EQ(group->SuperframeCentre(), 1200000000u);
    }
    // Out of the 32-bit range: saturated, not undefined.
    m_options = Options();
    // -1e9 MHz puts the difference at about 1e15 Hz, far past the 4294967295 that 32 bits hold.
    // The carrier frequency saturates in the same way as the centre.
    CarrierGroup* group = Make(6, {{"FREQ_TRANS", "up_translation", "-1e9"}});
    auto tables = TwoCarriers();
    ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    EXPECT_EQ(group->SuperframeCentre(), UINT32_MAX);
    EXPECT_EQ(Frequency(3), UINT32_MAX);
}

// A correction is computed for the median, then each carrier accepts or refuses it by its own
// limits. For drift 200, 200 x 9155 / 7630 = 239.97, cut to 239 Hz. At 1.1 GHz the limits are a
// step of 275 Hz and a total of 55000 Hz, at 1.3 GHz 325 and 65000.
TEST_F(CarrierGroupTest, RecomputationLimitsEachCarriersCorrection) {
    struct Case {
        // -1 lets an accepted correction apply in full; 0 freezes it, so 239 Hz of wanted change
        // moves nothing.
        int32_t lfo;  // the transmit controller's step limit
        // At 65536 the result is 78634 Hz, above both carriers' maximum, while 30000 gives 35996
        // Hz and passes.
        int32_t drift;
        // A second pass with the same drift is what tells a lasting change from a single jump.
        int recomputes;
        int32_t three, five;  // Hz added to each base (1.1 and 1.3 GHz)
    } cases[] = {
        // Median 1.2 GHz: (drift x 9155) / 7630 Hz.
        {-1, 200, 1, 239, 239},
        // 299 Hz is beyond the first carrier's step of 275 Hz, not the second's 325.
        {-1, 250, 1, 0, 299},
        // 1199 Hz jumps: the previous correction stays once, then it applies.
        {-1, 1000, 1, 0, 0},
        {-1, 1000, 2, 1199, 1199},
        // Beyond the maximum correction on either side: none.
        {-1, 65536, 2, 0, 0},
        {-1, -65536, 2, 0, 0},
        {-1, 30000, 2, 35996, 35996},
        {-1, -30000, 2, -35996, -35996},
        // A step limit moves the correction by at most that much; a jump
        // beyond the carrier's step does not move it at all.
        {50, 200, 1, 50, 50},
        {50, -200, 1, -50, -50},
        {50, 1000, 1, 0, 0},
        {0, 200, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "lfo " << c.lfo << " drift " << c.drift << " x" << c.recomputes);
        // Set before Make, since Reload is where the group takes over the step limit.
        m_hardware.m_lfo = c.lfo;
        CarrierGroup* group = Make(4);
        // With no up-translation configured and a centre of 0, the FCT values are the carrier
        // frequencies themselves: 11000000 x 100 Hz is 1.1 GHz.
        auto tables =
            MakeTables(0, {3, 5}, {{3, 11000000, 10, {1}}, {5, 13000000, 10, {1}}}, {{1, 0}});
        ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
        group->SetLfoCorrection(c.drift);
        // A drift update alone moves no frequency.
        EXPECT_EQ(Frequency(3), 1100000000u);
        // The offset of 300 Hz replaces the previous one, so after two calls it is still added
        // once.
        for (int n = 0; n < c.recomputes; ++n) group->SetFrequencyOffset(300);
        EXPECT_EQ(Frequency(3), static_cast<uint32_t>(1100000300 + c.three));
        EXPECT_EQ(Frequency(5), static_cast<uint32_t>(1300000300 + c.five));
        uint8_t changed = 0;
        group->TakeConfigChanged(changed);
        EXPECT_EQ(changed, 1);
        // Taking the flag also clears it, so one change is reported to one reader.
        group->TakeConfigChanged(changed);
        EXPECT_EQ(changed, 0);
    }
}

// Drift is the last report after clamping; AppliedDrift is the one in use. Algorithm 1 applies
// each report whatever the traffic mode. Algorithm 2 applies reports during traffic, and the first
// report after traffic ends may instead restore an older drift.
TEST_F(CarrierGroupTest, DriftUpdatesPerAlgorithmAcrossTrafficModes) {
    const std::vector<Option> ku = {{"FREQ_TRANS", "up_translation", "13050"},
                                    {"ODU", "odu_tx_10_mhz", "1"},
                                    {"LOCAL_FREQ_CTRL", "enable_algo", "1"}};
    {
        SCOPED_TRACE("continuous");
        std::vector<Option> options = ku;
        options.push_back({"LOCAL_FREQ_CTRL", "lfo_correction_algo", "1"});
        CarrierGroup* group = Make(4, options);
        // Traffic is switched off first to show that the continuous algorithm does not depend on
        // it.
        group->SetTrafficMode(false);
        group->SetLfoCorrection(100);
        EXPECT_EQ(group->AppliedDrift(), 100);
        EXPECT_EQ(group->AppliedTranslationTerm(), 1305);  // 13050 x 100 / 1000
        EXPECT_FALSE(CarrierGroup::HoldOver());
        // Clamped for the drift, not for its translation term.
        group->SetLfoCorrection(100000);
        EXPECT_EQ(group->Drift(), 65536);
        EXPECT_EQ(group->AppliedDrift(), 65536);
        // From the unclamped 100000: 13050 x 100000 / 1000 = 1305000. The clamped 65536 would have
        // given 855244.
        EXPECT_EQ(group->TranslationTerm(), 1305000);
        group->SetLfoCorrection(-100000);
        EXPECT_EQ(group->Drift(), -65536);
        EXPECT_EQ(group->TranslationTerm(), -1305000);
        // A drift whose term passes 32 bits saturates before the division.
        group->SetLfoCorrection(INT32_MAX);
        // The product stops at 2147483647 and is then divided, giving 2147483; the negative side
        // mirrors it.
        EXPECT_EQ(group->TranslationTerm(), INT32_MAX / 1000);
        group->SetLfoCorrection(INT32_MIN);
        EXPECT_EQ(group->TranslationTerm(), INT32_MIN / 1000);
    }
    {
        SCOPED_TRACE("at acquisition");
        std::vector<Option> options = ku;
        options.push_back({"LOCAL_FREQ_CTRL", "lfo_correction_algo", "2"});
        m_options = Options();
        CarrierGroup* group = Make(4, options);
        group->SetLfoCorrection(100);  // in traffic
        EXPECT_EQ(group->AppliedDrift(), 100);
        // An update applied during traffic arms the hold-over, which the first update after
        // traffic uses up.
        EXPECT_TRUE(CarrierGroup::HoldOver());
        group->SetLfoCorrection(120);
        EXPECT_EQ(group->AppliedDrift(), 120);
        // The end of traffic is timed from this call, and exactly 500 ms later still counts as
        // inside the window.
        group->SetTrafficMode(false);
        // Within 500 ms of the end of traffic: back to the drift before the last.
        m_clock.AdvanceMs(500);
        group->SetLfoCorrection(300);
        EXPECT_EQ(group->Drift(), 300);
        // The last two drifts applied in traffic were 100 and 120. The report of 300 is stored,
        // but the group returns to the earlier 100, and the translation term goes back with it.
        EXPECT_EQ(group->AppliedDrift(), 100);
        EXPECT_EQ(group->AppliedTranslationTerm(), 1305);
        EXPECT_FALSE(CarrierGroup::HoldOver());
        // Outside traffic nothing more is applied.
        group->SetLfoCorrection(400);
        EXPECT_EQ(group->AppliedDrift(), 100);
        group->SetTrafficMode(true);
        group->SetLfoCorrection(500);
        EXPECT_EQ(group->AppliedDrift(), 500);
        EXPECT_EQ(group->AppliedTranslationTerm(), 6525);
        // 501 ms after the end: no hold-over.
        group->SetTrafficMode(false);
        m_clock.AdvanceMs(501);
        group->SetLfoCorrection(600);
        // The window has passed, so neither the new 600 nor the earlier drift is taken; the last
        // one applied stays.
        EXPECT_EQ(group->AppliedDrift(), 500);
    }
    {
        SCOPED_TRACE("the flag outlives the group");
        std::vector<Option> options = ku;
        options.push_back({"LOCAL_FREQ_CTRL", "lfo_correction_algo", "2"});
        m_options = Options();
        Make(4, options)->SetLfoCorrection(100);
        EXPECT_TRUE(CarrierGroup::HoldOver());
        m_options = Options();
        CarrierGroup* group = Make(4, options);
        EXPECT_TRUE(CarrierGroup::HoldOver());
        group->SetTrafficMode(false);
        group->SetLfoCorrection(200);
        // The flag was armed by the previous group, but this one has no earlier drift of its own,
        // so the hold-over restores its initial 0 and not the reported 200.
        EXPECT_EQ(group->AppliedDrift(), 0);
        EXPECT_FALSE(CarrierGroup::HoldOver());
    }
    {
        SCOPED_TRACE("inverted spectrum and no Tx 10 MHz");
        m_options = Options();
        CarrierGroup* group = Make(4, {{"FREQ_TRANS", "up_translation", "13050"},
                                       {"ODU", "odu_tx_10_mhz", "1"},
                                       {"MODEM_PARAMETERS", "tx_specinv", "1"}});
        group->SetLfoCorrection(100);
        EXPECT_EQ(group->AppliedTranslationTerm(), -1305);
        // Without fresh options "odu_tx_10_mhz" would remain set from the Make above, and the term
        // would not be 0.
        m_options = Options();
        group = Make(4, {{"FREQ_TRANS", "up_translation", "13050"}});
        group->SetLfoCorrection(100);
        EXPECT_EQ(group->AppliedTranslationTerm(), 0);
    }
}

TEST_F(CarrierGroupTest, LookUpsOfUnknownInroutesTraceTheirNumber) {
    CarrierGroup* group = Make(4, {{"FREQ_TRANS", "up_translation", "13050"}});
    auto tables = TwoCarriers();
    ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    TraceCapture trace;
    uint16_t ndiv = 9;
    // All six outputs start at 9, so the sum of 54 further down shows that the failed look-ups
    // left them alone.
    uint32_t frac = 9, hz = 9, a1 = 9, a2 = 9, a3 = 9;
    EXPECT_FALSE(group->GetSynthDividers(7, ndiv, frac));
    EXPECT_FALSE(group->GetFrequency(7, hz));
    EXPECT_FALSE(group->GetAttenuation(7, a1, a2, a3));
    group->UpdateInrouteCarrier(7, 0, 0, 0);
    EXPECT_EQ(ndiv + frac + hz + a1 + a2 + a3, 54u);
    // Each of the four calls traces its own number after the same text, which tells them apart in
    // a trace.
    for (int number : {937, 992, 966, 1871})
        EXPECT_TRUE(
            trace.Has(4, "\n carrier with id=7 is not available " + std::to_string(number) + " \n"))
            << number;
    // Id 0 is the current carrier; the dividers are those of 10 MHz steps.
    EXPECT_TRUE(group->GetSynthDividers(5, ndiv, frac));
    // 1300000000 / 10000000 is 130 with no remainder, so the fraction is 0.
    EXPECT_EQ(ndiv, 130);
    EXPECT_EQ(frac, 0u);
    EXPECT_TRUE(group->GetFrequency(0, hz));
    // The current carrier has no frequency yet: loading the tables fills the map but does not
    // select a carrier.
    EXPECT_EQ(hz, 0u);
    uint32_t timing = 9;
    EXPECT_TRUE(group->GetTimingOffset(timing));
    EXPECT_EQ(timing, 0u);
    uint16_t i = 0, q = 0, phase = 0, gain = 0;
    EXPECT_TRUE(group->GetIQCalibration(1450000000, 1, i, q, phase, gain));
    // The fake hardware derives i from the frequency in MHz and q from the band flag, so four
    // different values reveal a swapped argument or result.
    EXPECT_EQ(std::vector<uint16_t>({i, q, phase, gain}), std::vector<uint16_t>({1450, 1, 7, 8}));
}

TEST_F(CarrierGroupTest, InroutePowerPage) {
    CarrierGroup* group = Make(4, {{"MODEM_PARAMETERS", "tx_power_in_dbm", "-20"},
                                   {"FREQ_TRANS", "up_translation", "13050"}});
    auto tables = TwoCarriers();
    ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    Testing::RecordingWritable out;
    const char* power[] = {"inroute", "power"};
    group->ShowInroutePower(&out, 2, power);
    // Powers from the reference's -20: -20 + (70 - 560) + 1.5.
    EXPECT_EQ(out.Take(),
              "\r\n"
              "Inroute ID   Frequency   Init Power  UCP Power Actual Power  Validity\r\n"
              "----------   ---------   ----------  --------- ------------  --------\r\n"
              "         3 1100000000    -508.5      -508.5     -35.0        Invalid\r\n"
              "         5 1300000000    -508.5      -508.5     -35.0        Invalid\r\n"
              "-------------------------------------------------------------------\r\n"
              "Nominal Carrier id = 0\r\n"
              "Reference carrier init power = -20.000000\r\n"
              "Estimated reference carrier power = -20.000000\r\n"
              "Current Max Power: 7.000000\n"
              "Current Min Power: -35.000000\n");
    // The second word must match in full, and the count must be exactly two; a longer word, an
    // extra argument and a missing one each print the usage line and no table.
    const char* plural[] = {"inroute", "powers"};
    const char* two[] = {"inroute", "power", "x"};
    const char* none[] = {"inroute"};
    group->ShowInroutePower(&out, 2, plural);
    group->ShowInroutePower(&out, 3, two);
    group->ShowInroutePower(&out, 1, none);
    EXPECT_EQ(out.Take(), "usage: inroute power\nusage: inroute power\nusage: inroute power\n");
}

TEST_F(CarrierGroupTest, LfoPage) {
    m_clock.SetTime(1000, 0);
    ResetTickDefaults();
    SetClock(&m_clock);
    CarrierGroup* group = Make(4, {{"MODEM_PARAMETERS", "tx_specinv", "1"}});
    Testing::RecordingWritable out;
    group->ShowLfo(&out);
    // The manual clock stands still between the two calls, so this reading equals the time already
    // printed on the page.
    const uint32_t now = GetTickMs();
    EXPECT_EQ(out.Take(),
              "Local Freq Offset Correction Applied: 0\r\n"
              "Running Freq Offset: 0\r\n"
              "Tx Mute State: Muted\n"
              "Last FLL Update time: 0\n"
              "Current Time: " +
                  std::to_string(now) +
                  "\n"
                  "Freq Offset Correction: Continuous\r\n"
                  "Local Freq Offset Correction Limit: 50\r\n"
                  "Spectral Inversion: True\r\n");
    auto tables = MakeTables(0, {3, 5}, {{3, 11000000, 10, {1}}, {5, 13000000, 10, {1}}}, {{1, 0}});
    ASSERT_TRUE(group->AddCarriers(&tables->m_sct, &tables->m_fct, &tables->m_tct));
    // Moves the clock so that the update time on the next page can be told from the tick read
    // above.
    m_clock.AdvanceMs(20);
    group->SetLfoCorrection(1000);
    // The page reports the correction computed for the median, 1000 x 9155 / 7630 = 1199. With the
    // step limit of 50 the carriers themselves refuse that jump on a first pass, so the page and
    // the carrier frequencies can differ.
    group->SetFrequencyOffset(0);
    group->ShowLfo(&out);
    std::string page = out.Take();
    EXPECT_NE(page.find("Local Freq Offset Correction Applied: 1199\r\n"
                        "Running Freq Offset: 1199\r\n"
                        "Tx Mute State: Unmuted\n"
                        "Last FLL Update time: " +
                        std::to_string(now + 20) + "\n"),
              std::string::npos)
        << page;

    m_options = Options();
    // Setting this key creates the LOCAL_FREQ_CTRL group, and in family 6 that leaves local
    // control off by default. Hence the page shows Unmuted and a limit of -1 before a single drift
    // update has arrived.
    group = Make(6, {{"LOCAL_FREQ_CTRL", "lfo_correction_algo", "2"}});
    group->ShowLfo(&out);
    page = out.Take();
    EXPECT_NE(page.find("Tx Mute State: Unmuted\n"), std::string::npos);
    EXPECT_NE(page.find("Freq Offset Correction: LFO @Acquisition\r\n"
                        "Local Freq Offset Correction Limit: -1\r\n"
                        "Spectral Inversion: False\r\n"),
              std::string::npos)
        << page;
}

}  // namespace
