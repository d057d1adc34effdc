// The carrier group's power control: initial powers from the C/N thresholds,
// the compensation of C/N differences, the nominal carrier and the hub's UCP
// offsets, the reference power, the below-minimum event, band codes,
// attenuation sets and Yltra's mid power with its ALC DAC word.
#include <algorithm>
#include <cmath>

#include "board/tx_mute_ctrl.h"
#include "foundation/core/report_event.h"
#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "tx/carrier/carrier_group.h"
#include "tx/carrier/carrier_hardware.h"
#include "tx/carrier/carrier_info.h"
#include "tx/carrier/carrier_numbers.h"

namespace Morvane {

namespace {

// A missing carrier or power reads as 0 dBm, which is also a real level, so a caller that must
// tell the two apart has to test the pointer itself.
float PowerOf(const CarrierInfo* carrier) {
    return carrier && carrier->m_power ? carrier->m_power->GetPower() : 0.0f;
}

// An unknown code gives 0, which makes the first notification's product 0 as well.
uint32_t BlockBytes(uint32_t code) {
    switch (code) {
        case 0:
            return 100;
        case 1:
            return 170;
        case 2:
            return 438;
        default:
            return 0;
    }
}

// Twice the whole dB of headroom, as a byte; none (or no number) gives 0.
uint8_t BandCodeOf(float max_dbm, float power_dbm) {
    // The test below is written as a negation so that NaN also ends in 0. With a maximum of 7 and
    // a power of 2.4 the headroom is 4.6, the whole part 4 and the code 8.
    double whole = std::floor(static_cast<double>(max_dbm) - power_dbm);
    if (!(whole > 0)) return 0;
    return static_cast<uint8_t>(2u * SaturatedU32(whole));
}

}  // namespace

// Works on the size of the difference, so a step up and a step down get the same extra. With alpha
// 0.5 and limit 2, thresholds of 9 and 6 differ by 3, are cut to 2 and give 1 dB.
float CarrierGroup::PowerCompensation(float cn, float cn0) const {
    float difference = std::fabs(cn - cn0);
    return static_cast<float>(Alpha() * std::min(static_cast<double>(difference), Limit()));
}

float CarrierGroup::GetUCPPowerCorrection(float cn, float cn0) const {
    float d = cn - cn0;
    // Until a nominal carrier is chosen, the plain difference is the whole correction. After that
    // the compensation is added in both directions: with the same alpha and limit, going from 6 to
    // 9 gives 4, and from 9 to 6 gives -2.
    if (m_nominal_id == 0) return d;
    float result = d + PowerCompensation(cn, cn0);
    TraceLevelPrintf(5, "GetUCPPowerCorrection cn %f cn0 %f correction %f\n",
                     static_cast<double>(cn), static_cast<double>(cn0),
                     static_cast<double>(result));
    return result;
}

float CarrierGroup::ReferenceBasedPower(float cn, float reference_cn) const {
    return PowerOf(m_reference) + (cn - reference_cn) + PowerCompensation(cn, reference_cn);
}

// The hardware answers in thousandths, so -35500 becomes -35.5. On failure the output and the
// stored beam power keep their old values, which the callers rely on.
bool CarrierGroup::BeamInitPower(float& beam_dbm) {
    int32_t thousandths = 0;
    if (!GetCarrierHardware()->GetBeamInitPower(thousandths)) {
        TraceLevelPrintf(0, "Failed to get Map and Elevation gain \n");
        return false;
    }
    m_beam_init_power = static_cast<float>(thousandths) / 1000;
    TraceLevelPrintf(0, "InitPower[%d]\n", thousandths);
    beam_dbm = m_beam_init_power;
    return true;
}

void CarrierGroup::InitialPower(CarrierInfo* carrier, float base_power, float base_cn) {
    PowerInfo* power = carrier->m_power;
    const float cn = power->m_cn_threshold;
    // Moves from the base carrier to this one: the base power, plus the difference in C/N
    // threshold, plus the compensation for it.
    float p = base_power + (cn - base_cn) + PowerCompensation(cn, base_cn);
    const bool nominal = m_nominal_id != 0;
    float q = 0;
    // Needs a reference carrier with a power object whenever a nominal id is set.
    if (nominal) q = ReferenceBasedPower(cn, m_reference->m_power->m_cn_threshold);
    float beam = 0;
    if (m_mobile && BeamInitPower(beam)) {
        // Swaps the beam's own starting power in for the base: with a base of -35 and a beam of
        // -33, both results rise by 2. If the hardware has no answer, they stay on the base.
        p += beam - base_power;
        q += beam - base_power;
    }
    power->SetUcpPower(p);
    if (nominal) power->SetUcpPowerValue(q);
    // The actual power takes p even when a nominal carrier exists; q goes to the UCP value alone.
    power->SetActualPower(p);
}

float CarrierGroup::CalculateNominalCarrierPower(float new_cn, float old_cn) {
    // With a nominal carrier already established, the new power is the old nominal power moved by
    // the C/N correction. The first choice takes the other path, from the carrier's own power.
    if (m_nominal_established || m_rebuilt_with_nominal) {
        float delta = GetUCPPowerCorrection(new_cn, old_cn);
        TraceLevelPrintf(3,
                         "CalculateNominalCarrierPower newcn %f oldcn %f delta_p %f "
                         "m_old_nominal_power %f po %f \n",
                         static_cast<double>(new_cn), static_cast<double>(old_cn),
                         static_cast<double>(delta), static_cast<double>(m_old_nominal_power),
                         static_cast<double>(m_pending_ucp_offset));
        return std::min(m_old_nominal_power + delta, m_current_max_power);
    }
    m_old_nominal_power = PowerOf(m_nominal);
    // The offset is in tenths, and only a positive one counts here. A start of -30, an offset of
    // 30, alpha 0.5 and limit 2 give -30 + 3 + 1 = -26, capped at the current maximum.
    float po = m_pending_ucp_offset > 0 ? m_pending_ucp_offset / 10 : 0;
    float alpha = static_cast<float>(Alpha());
    float x = m_old_nominal_power + po + static_cast<float>(alpha * Limit());
    TraceLevelPrintf(5, "CalculateNominalCarrierPower current_power %f ucp_po %f params %f\n",
                     static_cast<double>(m_old_nominal_power), static_cast<double>(po),
                     static_cast<double>(x));
    TraceLevelPrintf(5, "alpha %f limit %f\n", Alpha(), Limit());
    // Cleared so that the same offset cannot enter a later calculation.
    m_pending_ucp_offset = 0;
    return std::min(x, m_current_max_power);
}

// Turns false for id 0 or an unknown inroute and leaves the nominal carrier as it is;
// ApplyUcpCorrection then falls back to the reference carrier.
bool CarrierGroup::UpdateNominalCarrier(uint16_t id) {
    CarrierInfo* carrier = id ? Find(id) : nullptr;
    if (!carrier || !m_nominal) return false;
    // The same id is not enough to stop here: rebuilt carriers or new compensation values change
    // the result, so they force a recalculation.
    if (id == m_nominal_id && !m_carriers_rebuilt && !m_compensation_changed) return true;
    *m_nominal = *carrier;
    // Must come before the power is calculated, because the correction leaves out the compensation
    // while this id is 0.
    m_nominal_id = id;
    const float new_cn = m_nominal->m_power->m_cn_threshold;
    // m_nominal_cn still holds the previous carrier's threshold here. It is replaced only
    // afterwards, since the difference between old and new is what moves the power.
    m_nominal->m_power->SetPower(CalculateNominalCarrierPower(new_cn, m_nominal_cn));
    TraceLevelPrintf(5, "UpdateNominalCarrier new nominal carrier %d oldcn %f newdn %f\n",
                     static_cast<int>(id), static_cast<double>(m_nominal_cn),
                     static_cast<double>(new_cn));
    m_nominal_cn = new_cn;
    m_old_nominal_power = m_nominal->m_power->GetPower();
    // The first callback gets block bytes times m_tc times 64: code 1 and an m_tc of 10 give 170 *
    // 10 * 64 = 108800. The second gets m_tc alone.
    if (m_notify1)
        m_notify1.invoke(BlockBytes(m_nominal->m_block_size_code) * m_nominal->m_tc * 64);
    if (m_notify2) m_notify2.invoke(m_nominal->m_tc);
    // Set after the calculation, so that the very first nominal carrier takes the starting path
    // there.
    m_nominal_established = true;
    return true;
}

void CarrierGroup::ApplyUcpCorrection(float power_tenths, int32_t frequency_hz, uint32_t fsd_adjust,
                                      uint16_t nominal_id) {
    m_fsd_adjust = fsd_adjust;
    m_ucp_frequency_offset = frequency_hz;
    // Stored before UpdateNominalCarrier runs, because the starting power of a first nominal
    // carrier is calculated from it.
    m_pending_ucp_offset = power_tenths;
    // A repeat of the same carrier with no offset skips the power work, but the FSD adjustment,
    // the frequencies and the changed flag below are still handled.
    const bool unchanged = nominal_id == m_nominal_id && power_tenths == 0 && !m_carriers_rebuilt &&
                           !m_compensation_changed;
    if (!unchanged && m_reference && m_nominal) {
        float p, a, c;
        if (UpdateNominalCarrier(nominal_id)) {
            m_nominal->UpdatePowerCorrection(power_tenths);
            p = m_old_nominal_power = m_nominal->m_power->GetPower();
            a = m_nominal->m_power->GetActualPower();
            c = m_nominal->m_power->m_cn_threshold;
            // Carries the nominal power back to the reference carrier by threshold: a nominal
            // power of -20 with thresholds of 6 for the reference and 9 for the nominal gives -23.
            m_tx_reference_power = p + m_reference->m_power->m_cn_threshold - c;
            m_nominal_in_use = true;
        } else {
            ForgetNominal();
            p = m_reference->m_power->GetPower();
            m_tx_reference_power = p;
            // Replaces p only if the hardware answers. The reference power reported to callers was
            // stored just before, so it keeps the reference carrier's own value.
            if (m_mobile) BeamInitPower(p);
            c = m_reference->m_power->m_cn_threshold;
            m_rebuilt_with_nominal = false;
            m_nominal_in_use = false;
            a = p;
        }
        // Both flags are cleared only now because UpdateNominalCarrier reads them; cleared
        // earlier, an unchanged id would return there without recalculating.
        m_carriers_rebuilt = false;
        m_compensation_changed = false;
        for (auto& [id, carrier] : m_carriers) {
            PowerInfo* power = carrier->m_power;
            const float cn = power->m_cn_threshold;
            // Actual power follows the plain threshold difference, while the set power also gets
            // the compensation. From -20 at threshold 9, a carrier at 6 gets -23 actual and, with
            // alpha 0.5, limit 2 and a nominal carrier, -22 set.
            power->SetActualPower(a + cn - c);
            power->SetPower(p + GetUCPPowerCorrection(cn, c));
        }
        // Has to follow the loop, since it looks for the lowest of the actual powers just written.
        CheckMinimumPower();
    }
    GetCarrierHardware()->AdjFSD(m_fsd_adjust);
    RecomputeFrequencies();
    m_config_changed = true;
}

void CarrierGroup::UpdateInrouteCarrier(uint32_t inroute_id, float power_tenths,
                                        int32_t frequency_hz, uint32_t timing) {
    CarrierInfo* carrier = Find(inroute_id);
    if (!carrier || !m_current) {
        TraceLevelPrintf(4, "\n carrier with id=%d is not available %d \n",
                         static_cast<int>(inroute_id), 1871);
        return;
    }
    *m_current = *carrier;
    // Added in 64 bits and then clamped to the unsigned 32-bit range, so a large offset in either
    // direction stops at 0 or the maximum instead of wrapping.
    const int64_t hz = static_cast<int64_t>(m_current->m_freq->GetBaseFrequency()) + frequency_hz;
    m_current->m_freq->SetFrequency(
        hz < 0 ? 0 : (hz > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hz)));
    m_current->m_power->UpdatePowerCorrection(power_tenths);
    m_current->m_timing = timing;
}

void CarrierGroup::SetTxReferencePower(float dbm) {
    if (!m_reference) return;
    m_reference->m_power->SetPower(dbm);
    m_tx_reference_power = dbm;
    const float reference_cn = m_reference->m_power->m_cn_threshold;
    for (auto& [id, carrier] : m_carriers) {
        PowerInfo* power = carrier->m_power;
        if (m_family == 1) {
            // AdjustPowerRange narrows these limits for family 1. They go back to the group's full
            // range before the new powers are set, and are narrowed afresh after the loop.
            power->SetMaxPower(m_max_power);
            power->SetMinPower(m_min_power);
        }
        // No compensation is used here: a reference of -20 at threshold 6 puts a carrier at
        // threshold 9 on -17.
        const float q = dbm + power->m_cn_threshold - reference_cn;
        power->SetPower(q);
        power->SetUcpPower(q);
        power->SetActualPower(q);
    }
    // Forced, because a mid power worked out earlier belongs to the old levels. It also moves the
    // current minimum, so the check below must come after it.
    if (m_family == 1) AdjustPowerRange(true);
    CheckMinimumPower();
}

void CarrierGroup::GetPowerLevel(float& out) const { out = PowerOf(m_nominal); }

void CarrierGroup::ReportBelowMinimum(float dbm) {
    // The minimum in force, written as the system always wrote -35.
    ReportEvent(0, 11,
                "Unable to transmit at <%f> dBm, since it's below remote's minimum transmit "
                "power of <%g> dBm.",
                static_cast<double>(dbm), static_cast<double>(m_current_min_power));
}

void CarrierGroup::CheckMinimumPower() {
    // Starting at 0 means that carriers above 0 dBm never count, and that a group without carriers
    // reads as 0.
    float lowest = 0.0f;
    for (const auto& [id, carrier] : m_carriers) {
        float actual = carrier->m_power->GetActualPower();
        if (actual < lowest) lowest = actual;
    }
    // All carriers are back in range while the timer runs, so reporting stops and the marker
    // returns to the minimum, ready for the next drop.
    if (lowest >= m_current_min_power && m_timer->IsActive()) {
        m_timer->Deactivate();
        m_reported_lowest = 0.0f;
        m_lowest_below_minimum = m_current_min_power;
        return;
    }
    // Only a new low passes. With a minimum of -35, a first drop to -37 is reported at once and
    // starts the timer; a further drop to -39 during the interval is just recorded, for
    // OnCarrierTimer to report.
    if (lowest < m_lowest_below_minimum) {
        m_lowest_below_minimum = lowest;
        if (!m_timer->IsActive()) {
            ReportBelowMinimum(m_lowest_below_minimum);
            m_timer->Start(m_power_event_interval);
        }
    }
}

void CarrierGroup::OnCarrierTimer(unsigned int, void*) {
    if (m_lowest_below_minimum != m_current_min_power) {
        m_reported_lowest = m_lowest_below_minimum;
        ReportBelowMinimum(m_reported_lowest);
        // Back to the minimum, so that a later check can record a power that is still too low and
        // have it reported at the next expiry.
        m_lowest_below_minimum = m_current_min_power;
    }
    // Restarts whether or not something was reported; CheckMinimumPower is what ends the cycle
    // once the powers recover.
    m_timer->Start(m_power_event_interval);
}

bool CarrierGroup::ReloadPowerCompensation(Options* options) {
    Group* group = options ? options->FindGroup("REMOTE_DEFINITION") : nullptr;
    float alpha = 0, limit = 0;
    // The values in force are passed as defaults, so a push that gives just one of the two leaves
    // the other as it was.
    GroupGetFloat(group, "ucp_power_compensation_alpha", alpha, static_cast<float>(Alpha()));
    GroupGetFloat(group, "ucp_power_compensation_limit", limit, static_cast<float>(Limit()));
    if (static_cast<double>(alpha) == Alpha() && static_cast<double>(limit) == Limit()) return true;
    m_compensation.Load(group);
    // No power changes yet: the flag makes the next ApplyUcpCorrection recalculate, even with the
    // same nominal id and a zero offset.
    m_compensation_changed = true;
    // What the hub's push put in force, for whoever watches the remote.
    TraceLevelPrintf(3, "CarrierGroup::ReloadPowerCompensation alpha %f limit %f\n", Alpha(),
                     Limit());
    return true;
}

void CarrierGroup::GetCurrentBandCode(uint8_t& out) const {
    // 0xFF stands for no nominal carrier, which keeps it apart from 0, a nominal carrier without a
    // whole dB to spare.
    if (m_nominal && m_nominal_id)
        out = BandCodeOf(m_current_max_power, PowerOf(m_nominal));
    else
        out = 0xFF;
}

void CarrierGroup::GetBandCode(uint8_t& out, uint16_t inroute_id) const {
    const CarrierInfo* carrier = Find(inroute_id);
    // Here an unknown inroute gives 0, the same code as a carrier with no headroom.
    out = carrier ? BandCodeOf(m_current_max_power, PowerOf(carrier)) : 0;
}

uint8_t CarrierGroup::GetPowerHeadroom() const {
    // Also covers a current carrier that UpdateInrouteCarrier has not filled yet, whose inroute id
    // is still 0.
    if (!m_current || !m_current->m_power || m_current->m_inroute_id == 0) return kNoHeadroom;
    // Counts in half dB but from whole dB only: a maximum of 7 and a power of -3.4 leave 10.4,
    // which becomes 10 and is sent as 20.
    const float whole = std::floor(m_current_max_power - m_current->m_power->GetPower());
    if (!(whole > 0)) return 0;
    // Beyond 127 dB the byte would wrap, or read as "no carrier".
    if (whole >= kMaxHeadroom / 2) return kMaxHeadroom;
    return static_cast<uint8_t>(2 * static_cast<uint32_t>(whole));
}

bool CarrierGroup::IsPowerValid(uint32_t inroute_id) const {
    const CarrierInfo* carrier = Find(inroute_id);
    return carrier && carrier->m_power && carrier->m_power->IsValid();
}

bool CarrierGroup::GetAttenuation(uint32_t inroute_id, uint32_t& a1, uint32_t& a2,
                                  uint32_t& a3) const {
    // Id 0 means the current carrier with its hub corrections; any other id is looked up among the
    // group's carriers.
    if (inroute_id == 0) {
        if (!m_current || !m_current->m_power) return false;
        m_current->m_power->GetAttenuation(a1, a2, a3);
        return true;
    }
    const CarrierInfo* carrier = Find(inroute_id);
    if (!carrier) {
        TraceLevelPrintf(4, "\n carrier with id=%d is not available %d \n",
                         static_cast<int>(inroute_id), 966);
        return false;
    }
    // The second attenuation set is used as long as no nominal carrier is chosen or in use; from
    // then on the first set applies.
    if (m_nominal_id == 0 && !m_nominal_in_use)
        carrier->m_power->GetAttenuation2(a1, a2, a3);
    else
        carrier->m_power->GetAttenuation(a1, a2, a3);
    return true;
}

float CarrierGroup::MidPowerSetting(float mid, uint32_t frequency, float cal, uint32_t band) {
    CarrierHardware* hardware = GetCarrierHardware();
    // Works in hundredths of a dB, shifted up by 10 dB: a mid power of -5 becomes 500.
    int64_t x = SaturatedI32((static_cast<double>(mid) + 10.0) * 100.0);
    int32_t upper = 0, lower = 0;
    hardware->GetSettingsAtFrequency(frequency, band, upper, lower);
    if (x > upper) {
        x = upper;
    } else if (x < lower) {
        const double min_power = hardware->GetMinPower() * 100;
        // The step is 20 dB, shortened so that x minus the step does not go below the hardware
        // minimum. With x at 500 and a minimum of -1000 it becomes 1500.
        int64_t step = 2000;
        if (x - 2000 < min_power) step = x - SaturatedI32(min_power);
        const int64_t cal_hundredths = SaturatedI32(static_cast<double>(cal) * 100);
        // Takes the lower setting if the calibration can reach down from it to x minus the step.
        // With x 500, step 1500 and lower 800, a calibration of 20 gives -1200 against -1000 and x
        // becomes 800; a calibration of 5 gives 300, so x becomes 500 + 500 - 1500 = -500.
        if (lower - static_cast<double>(cal) * 100 <= static_cast<double>(x - step))
            x = lower;
        else
            x = x + cal_hundredths - step;
    }
    // An integer division, so the fraction of a dB is dropped towards zero: 1234 gives 12.
    return static_cast<float>(x / 100);
}

uint32_t CarrierGroup::AlcSetting(float power, uint32_t frequency, uint32_t band) {
    CarrierHardware* hardware = GetCarrierHardware();
    uint32_t word =
        hardware->GetAlcdac(frequency, SaturatedI32(static_cast<double>(power) * 100), band);
    hardware->SetAlcdac(word);
    // Asked for together with every ALC word written here; AdjustPowerRange also holds the
    // transmitter muted around this call.
    hardware->SetSkipNextFrame();
    return word;
}

void CarrierGroup::AdjustPowerRange(bool force) {
    if (m_family != 1) return;
    CarrierHardware* hardware = GetCarrierHardware();
    // Without force the mid power is worked out once. Later calls go straight to the last part,
    // which hands the stored range to the carriers.
    if (force || !m_mid_power_computed) {
        if (m_carriers.empty()) {
            TraceLevelPrintf(1,
                             "There are no carriers set while attempting to determine the mid "
                             "carrier power\n");
            // With no carriers there is nothing to average. An earlier result is kept and used
            // again; without one the method ends here.
            if (!m_mid_power_computed) return;
        } else {
            const PowerInfo* highest = m_carriers.begin()->second->m_power;
            const PowerInfo* lowest = highest;
            for (const auto& [id, carrier] : m_carriers) {
                const PowerInfo* power = carrier->m_power;
                // The two ends are chosen by UCP power, but the middle is taken from their set
                // powers: -10 and -20 give -15.
                if (power->GetUcpPower() > highest->GetUcpPower()) highest = power;
                if (power->GetUcpPower() < lowest->GetUcpPower()) lowest = power;
            }
            const float mid = (highest->GetPower() + lowest->GetPower()) * 0.5f;
            m_mid_power_computed = true;
            uint32_t band = 0;
            if (m_superframe_centre > m_band_cutoff && hardware->HasTxBandPassFilter()) band = 1;
            const float cal = hardware->GetPowerAtFrequency(m_superframe_centre, band);
            float target = MidPowerSetting(mid, m_superframe_centre, cal, band);
            target = std::min(std::max(target, m_min_power), m_max_power);
            m_target_mid_power = target;
            TxMuteCtrl* mute = hardware->MuteRequests();
            // Asks for the mute only if this group's bit is not set already, as it is while the
            // group waits for the loop to lock.
            if (!(mute->GetMask() & m_mute_bit)) mute->Mute(m_mute_bit);
            m_alc_dac = AlcSetting(target, m_superframe_centre, band);
            // A mute held until the loop locks outlasts the ALC change.
            if (!m_muted_for_fll) mute->Unmute(m_mute_bit);
            m_current_max_power = std::min(target, m_max_power);
            // The target becomes the top of the range and the calibrated span sets the bottom: a
            // target of 5 and a span of 25 allow 5 down to -20, but never below the group's own
            // minimum.
            m_current_min_power = std::max(target - cal, m_min_power);
        }
    }
    if (!m_mid_power_computed) return;
    for (auto& [id, carrier] : m_carriers) {
        // The cast holds only for family 1 carriers, which the return at the top of the method
        // ensures.
        auto* power = static_cast<YltraPowerInfo*>(carrier->m_power);
        power->SetMaxPower(m_current_max_power);
        power->SetMinPower(m_current_min_power);
        power->SetMidPower(m_target_mid_power, m_band_cutoff);
    }
    // The current carrier is an object of its own outside m_carriers, so the loop does not reach
    // it. It gets the mid power here, but not the new limits.
    if (m_current)
        static_cast<YltraPowerInfo*>(m_current->m_power)
            ->SetMidPower(m_target_mid_power, m_band_cutoff);
}

}  // namespace Morvane
