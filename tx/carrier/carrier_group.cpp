/*
 * Keeps one carrier object per inroute, with its power and frequency parts, plus three special
 * ones: reference, current and nominal. Reload reads the settings and builds the special carriers,
 * and AddCarriers then builds the inroute map from the hub's tables, so Reload has to come first.
 * Drift updates enter through SetLfoCorrection, which decides what drift is applied, while
 * RecomputeFrequencies turns it into carrier frequencies. When local frequency control is on,
 * Reload mutes the transmitter and the first drift update unmutes it. The Get and Show methods
 * only report this state.
 */
#include "tx/carrier/carrier_group.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/board_queries.h"
#include "board/tx_mute_ctrl.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "messages/records/si_tables.h"
#include "rx/phy/phy_tables.h"
#include "tx/carrier/carrier_hardware.h"
#include "tx/carrier/carrier_info.h"
#include "tx/carrier/carrier_numbers.h"

namespace Morvane {

namespace {

// The order matters: entry 0 is alpha and entry 1 the limit, the same indexes Reload uses when it
// writes m_compensation_values.
const ParamDef kCompensationDefs[2] = {
    {"ucp_power_compensation_alpha", Value(0.0)},
    {"ucp_power_compensation_limit", Value(0.0)},
};

// Shared by every carrier group of the process: a reload keeps it.
bool g_hold_over = false;

// The families NewCarrier can build parts for. BoardFamily answers 0 when no queries are
// installed, which is not among them, so Reload then fails.
bool KnownFamily(int family) { return family == 1 || family == 4 || family == 6; }

int BoardFamily() {
    BoardQueries* queries = GetBoardQueries();
    return queries ? queries->GetBoardFamily() : 0;
}

// Null options give a null group, so Reload can hand the result straight to the GroupGet calls,
// each with its default.
Group* FindGroup(Options* options, const char* name) {
    return options ? options->FindGroup(name) : nullptr;
}

// Sizes 438 and 100 have codes of their own; every other size, including Reload's default of 170,
// becomes code 1.
uint32_t ReferenceBlockSizeCode(uint16_t fec_block_size) {
    switch (fec_block_size) {
        case 438:
            return 2;
        case 100:
            return 0;
        default:
            return 1;
    }
}

}  // namespace

bool CarrierGroup::HoldOver() { return g_hold_over; }
// The flag outlives any single object, so a test that set it would otherwise influence the next
// one.
void CarrierGroup::ResetHoldOverForTest() { g_hold_over = false; }

// The parameter set works on the m_compensation_values array inside this object, so writing the
// array changes the parameters. The carrier hardware must already be installed, because a mute
// requester is allocated from it here.
CarrierGroup::CarrierGroup() : m_compensation(2, m_compensation_values, kCompensationDefs) {
    m_compensation.ResetToDefaults();
    m_mute_bit = GetCarrierHardware()->MuteRequests()->AllocRequester();
    m_timer = new Timer::CallbackTimer("CARRIER_TIMER",
                                       new MemberCallback2<CarrierGroup, unsigned int, void*>(
                                           this, &CarrierGroup::OnCarrierTimer));
}

// Gives back what the constructor took. The special carriers may still be null if Reload never
// ran, which DeleteCarrier accepts. The requester bit goes last, so it stays reserved until the
// timer is gone.
CarrierGroup::~CarrierGroup() {
    ClearCarriers();
    DeleteCarrier(m_reference);
    DeleteCarrier(m_current);
    DeleteCarrier(m_nominal);
    delete m_timer;
    m_notify1.Release();
    m_notify2.Release();
    GetCarrierHardware()->MuteRequests()->FreeRequester(m_mute_bit);
}

// Returns null for an unknown family or when memory runs out. The caller owns the result and must
// free it with DeleteCarrier, since a plain delete here is always paired with deleting the two
// parts.
CarrierInfo* CarrierGroup::NewCarrier(int family) {
    if (!KnownFamily(family)) return nullptr;
    CarrierInfo* carrier = new (std::nothrow) CarrierInfo;
    if (!carrier) return nullptr;
    carrier->m_power = CreatePowerInfo(family);
    carrier->m_freq = CreateFrequencyInfo(family);
    return carrier;
}

// The parts go first because the carrier holds the only pointers to them used here.
void CarrierGroup::DeleteCarrier(CarrierInfo* carrier) {
    if (!carrier) return;
    delete carrier->m_power;
    delete carrier->m_freq;
    delete carrier;
}

// Any pointer obtained from Find is dangling after this.
void CarrierGroup::ClearCarriers() {
    for (auto& [id, carrier] : m_carriers) DeleteCarrier(carrier);
    m_carriers.clear();
}

// Null when the inroute is not in the current map. The pointer stays owned by the map and is valid
// until the next rebuild.
CarrierInfo* CarrierGroup::Find(uint32_t inroute_id) const {
    auto found = m_carriers.find(inroute_id);
    return found == m_carriers.end() ? nullptr : found->second;
}

bool CarrierGroup::TimerActive() const { return m_timer && m_timer->IsActive(); }

bool CarrierGroup::Reload(Options* options) {
    CarrierHardware* hardware = GetCarrierHardware();
    BoardQueries* queries = GetBoardQueries();
    // Read first, because defaults further down and the type of the special carriers depend on it.
    m_family = BoardFamily();
    Group* lfc = FindGroup(options, "LOCAL_FREQ_CTRL");
    Group* modem = FindGroup(options, "MODEM_PARAMETERS");
    Group* mobile = FindGroup(options, "MOBILE");
    Group* ucp = FindGroup(options, "UCP");

    uint32_t accepted = 0;
    GroupGetUInt(lfc, "freq_update_timeout", accepted, 120000);
    GroupGetUInt(lfc, "ncr_delta_limit", accepted, 500);
    GroupGetDouble(FindGroup(options, "FREQ_TRANS"), "up_translation", m_up_translation, 0.0);
    GroupGetBool(FindGroup(options, "ODU"), "odu_tx_10_mhz", m_odu_tx_10mhz, false);
    GroupGetUInt(modem, "tx_band_select_cutoff", m_band_cutoff,
                 queries ? queries->GetTxBandPassCutoffDefaultFreq() : 0);
    GroupGetUInt(FindGroup(options, "NMS"), "txpower_event_interval", m_power_event_interval,
                 300000);
    int32_t specinv = 0;
    GroupGetInt(modem, "tx_specinv", specinv, 0);
    // A factor of +1 or -1, so an inverted spectrum turns the sign of the translation part of a
    // drift update.
    m_spectral_sign = specinv ? -1 : 1;
    GroupGetBool(mobile, "is_mobile", m_mobile, false);

    m_step_limit = hardware->GetLFO();
    if (lfc) {
        // With the group present, local control is on by default only for family 4; without the
        // group it is on for every family.
        GroupGetBool(lfc, "enable_algo", m_local_control, m_family == 4);
        GroupGetUShort(lfc, "lfo_correction_algo", m_correction_algo, 1);
    } else {
        // Types 2 to 4 correct the frequency at acquisition only.
        uint32_t type = queries ? queries->GetMobileRemoteType() : 0;
        m_local_control = true;
        m_correction_algo = type >= 2 && type <= 4 ? 2 : 1;
    }
    // -1 switches the per-call step limit off in RecomputeFrequencies; 0 would be a real limit
    // that allows no movement. The limit is kept only for algorithm 1 under local control.
    if (m_correction_algo != 1 || !m_local_control) m_step_limit = -1;

    TxMuteCtrl* mute = hardware->MuteRequests();
    // Withdraws the request of an earlier Reload that no drift update has answered yet. Without
    // this, a reload that turns local control off would leave the transmitter muted.
    if (m_muted_for_fll) mute->Unmute(m_mute_bit);
    m_muted_for_fll = false;
    m_last_fll_update = 0;

    GroupGetFloat(ucp, "min_power_level_in_db", m_min_power, -35.0f);
    GroupGetFloat(ucp, "max_power_level_in_db_pn", m_max_power, -99.0f);
    // -99 marks the first key as absent, and only then is the general key tried, with 7 as its
    // default. The exact comparison holds because both places use the same literal.
    if (m_max_power == -99.0f) GroupGetFloat(ucp, "max_power_level_in_db", m_max_power, 7.0f);
    m_lowest_below_minimum = m_min_power;
    m_current_min_power = m_min_power;
    m_current_max_power = m_max_power;

    if (m_local_control) {
        m_muted_for_fll = true;
        mute->Mute(m_mute_bit);
        TraceLevelPrintf(0, "CarrierGroup::Reload - Tx Muted:Waiting for NCR-10M fll to lock\n");
    }

    // Replaces the carriers of an earlier Reload. An unknown family fails on the first of them,
    // after the old m_reference has been deleted and set to null.
    for (CarrierInfo** special : {&m_reference, &m_current, &m_nominal}) {
        DeleteCarrier(*special);
        *special = NewCarrier(m_family);
        if (!*special) return false;
    }

    const bool low_alpha = m_family == 6;
    double alpha = 0, limit = 0;
    // Family 6 runs without compensation unless configured; the others default to alpha 0.375 and
    // a limit of 4.0.
    GroupGetDouble(modem, "ucp_power_compensation_alpha", alpha, low_alpha ? 0.0 : 0.375);
    GroupGetDouble(modem, "ucp_power_compensation_limit", limit, low_alpha ? 0.0 : 4.0);
    m_compensation_values[0] = Value(alpha);
    m_compensation_values[1] = Value(limit);

    for (CarrierInfo* special : {m_reference, m_current, m_nominal}) {
        special->m_power->SetMaxPower(m_max_power);
        special->m_power->SetMinPower(m_min_power);
    }
    hardware->OnSetMaxPower(m_max_power, m_pending_ucp_offset);

    float tx_power = -40.0f;
    int32_t symbol_rate = 1000000;
    uint16_t coding_rate = 7;
    uint8_t modulation = 1;
    uint8_t spread = 0;
    uint16_t fec_block_size = 170;
    float init_offset = 0;
    GroupGetFloat(modem, "tx_power_in_dbm", tx_power, -40.0f);
    GroupGetInt(modem, "ref_carrier_symbol_rate", symbol_rate, 1000000);
    GroupGetUShort(modem, "ref_carrier_modcod_coding_rate", coding_rate, 7);
    GroupGetUInt8(modem, "ref_carrier_modcod_modulation", modulation, 1);
    GroupGetUInt8(modem, "ref_carrier_spread_factor", spread, 0);
    GroupGetUShort(modem, "ref_carrier_fec_block_size", fec_block_size, 170);
    GroupGetFloat(mobile, "init_tx_power_offset", init_offset, -99.0f);
    m_tx_reference_power = tx_power;

    const uint32_t code = ReferenceBlockSizeCode(fec_block_size);
    m_reference->m_block_size_code = code;
    // The table answers in tenths, so 95 becomes 9.5.
    m_reference->m_power->m_cn_threshold = static_cast<float>(AtdmaModcodCnThreshold(
                                               static_cast<int32_t>(code), modulation, coding_rate,
                                               spread, static_cast<uint32_t>(symbol_rate))) /
                                           10.0f;
    // m_nominal is left out: it gets no frequency or power until a nominal carrier is chosen.
    for (CarrierInfo* special : {m_reference, m_current}) {
        special->m_power->m_frequency = 950000000;
        special->m_power->SetPower(tx_power);
    }
    m_timer->SetManager(hardware->GetMgr());
    // Saved from the reference carrier, so this has to follow the threshold and power set just
    // above.
    m_nominal_cn = m_reference->m_power->m_cn_threshold;
    m_old_nominal_power = m_reference->m_power->GetPower();
    return true;
}

// Takes and returns units of 100 Hz, while the translation is in MHz. For 295000000, or 29500 MHz,
// and a translation of 28050, the result is 1450 MHz, that is 14500000. The absolute value covers
// a translation above the carrier frequency.
double CarrierGroup::IntermediateFrequency(double x) const {
    return std::fabs(x / 10000 - m_up_translation) * 10000;
}

bool CarrierGroup::AddCarriers(SCT* sct, FCT* fct, TCT* tct) {
    // Checked before anything is touched, so a missing table leaves the old carriers in place.
    if (!sct || !fct || !tct) return false;
    m_superframe_centre = SaturatedU32(IntermediateFrequency(sct->m_superframeCenterFreq) * 100);
    ClearCarriers();
    m_carriers_rebuilt = true;

    float base_power = 0, base_cn = 0;
    // The base for the new carriers' power is the nominal carrier if one is chosen, otherwise the
    // reference. It must be read before ForgetNominal below clears the id. m_nominal is a separate
    // object, so clearing the map did not free it.
    if (m_nominal_id && m_nominal && m_nominal->m_power) {
        base_power = m_nominal->m_power->GetActualPower();
        base_cn = m_nominal->m_power->m_cn_threshold;
        m_rebuilt_with_nominal = true;
    } else if (m_reference && m_reference->m_power) {
        base_power = m_reference->m_power->GetPower();
        base_cn = m_reference->m_power->m_cn_threshold;
    }

    for (uint16_t id : sct->m_inroutes) {
        // An inroute without a frame in the FCT gets no carrier, and Find later returns null for
        // it.
        const FCT::Frame* frame = fct->FindInroute(id);
        // An id listed twice names the same inroute: built once.
        if (!frame || m_carriers.count(id)) continue;
        CarrierInfo* carrier = NewCarrier(m_family);
        if (!carrier) {
            TraceLevelPrintf(0, " %s::%d power %p freq %p \n",
                             "bool Morvane::CarrierGroup::AddCarriers(Morvane::SCT*, "
                             "Morvane::FCT*, Morvane::TCT*)",
                             467, static_cast<void*>(nullptr), static_cast<void*>(nullptr));
            return false;
        }
        m_carriers[id] = carrier;
        PowerInfo* power = carrier->m_power;
        FrequencyInfo* freq = carrier->m_freq;
        power->SetMaxPower(m_current_max_power);
        power->SetMinPower(m_current_min_power);
        carrier->m_tc = frame->m_tc;

        const size_t slots = frame->m_groups.size();
        for (size_t n = 0; n < slots; ++n) {
            const TCT::TimeslotEntry* slot = tct->FindTimeslot(frame->m_groups[n].m_timeslotId);
            // A TCT that lacks a referenced slot is not one the hub sends.
            if (!slot) continue;
            carrier->m_inroute_id = id;
            carrier->m_modulation = slot->m_modulation;
            // Truncated to whole units of 100 Hz before scaling to Hz; the result saturates at 32
            // bits instead of wrapping.
            const uint32_t hz = SaturatedU32(std::trunc(IntermediateFrequency(frame->m_cf)) * 100);
            power->m_frequency = hz;
            freq->SetBaseFrequency(hz);
            freq->SetFrequency(hz);
            // The factor is the code's low 16 bits; none means unspread.
            uint16_t spreading = static_cast<uint16_t>(slot->m_spread & 0xFFFF);
            if (spreading == 0) spreading = 1;
            const uint32_t type = slot->m_upstreamModeType;
            // One carrier can hold both payload kinds: types 1 and 3 fill the second set of rate,
            // spreading and modcod, type 0 the first. When several slots are of one kind, the last
            // one wins.
            if (type == 1 || type == 3) {
                power->m_symbol_rate2 = slot->m_symbolRate;
                power->m_spreading2 = spreading;
                power->m_modcod2 = slot->m_modulation;
            } else if (type == 0) {
                power->m_symbol_rate1 = slot->m_symbolRate;
                power->m_spreading1 = spreading;
                power->m_threshold_byte = static_cast<float>(slot->m_threshold_c_n & 0xFF);
                // Steps of 0.2 dB with 120 as zero: a byte of 170 gives (170 - 120) / 5 = 10 dB.
                power->m_cn = (power->m_threshold_byte - 120) / 5;
                // Adds the chip rate in dB: 10 dB at 1000000 symbols per second unspread becomes
                // 10 + 60 = 70. The cast to double keeps the product of spreading and rate from
                // wrapping at 32 bits.
                power->m_cn_threshold = static_cast<float>(
                    power->m_cn +
                    10 * std::log10(static_cast<double>(spreading) * slot->m_symbolRate));
                power->m_modcod1 = slot->m_modulation;
                carrier->m_block_size_code = slot->m_blockSize;
            } else {
                TraceLevelPrintf(0, "Unknown payload type\n");
                // Leaves the slot loop, so later slots of this inroute are ignored, but the
                // carrier stays in the map with what was already set.
                break;
            }
        }
        const double base = freq->GetBaseFrequency();
        // A quarter of a part per million per step and 50 parts per million in total, rounded: at
        // 1000000000 Hz that is 250 Hz and 50000 Hz.
        freq->SetMaxStep(static_cast<int32_t>(base * 2.5e-7 + 0.5));
        freq->SetMaxCorrection(static_cast<int32_t>(base * 5e-5 + 0.5));
        // Called after the slot loop, when the carrier's own frequency, rate and threshold are in
        // place next to the base values.
        InitialPower(carrier, base_power, base_cn);
    }

    if (m_family == 1) {
        AdjustPowerRange(false);
    } else {
        for (auto& [id, carrier] : m_carriers) {
            carrier->m_power->SetMaxPower(m_current_max_power);
            carrier->m_power->SetMinPower(m_current_min_power);
            carrier->m_power->UpdateValidity();
        }
    }
    ForgetNominal();
    // Set before the call, so that RecomputeFrequencies keeps the previous correction as its
    // starting point even when no drift update has arrived yet.
    m_recompute_after_rebuild = true;
    RecomputeFrequencies();
    return true;
}

// An id of 0 means no nominal carrier. The object itself is kept for reuse, with only its id
// cleared.
void CarrierGroup::ForgetNominal() {
    m_nominal_id = 0;
    if (m_nominal) m_nominal->ClearId();
    m_nominal_established = false;
}

// Reading clears the flag, so one change is reported to one caller only.
void CarrierGroup::TakeConfigChanged(uint8_t& out) {
    out = m_config_changed ? 1 : 0;
    m_config_changed = false;
}

// Drift in parts per billion times the median frequency, plus the translation share. The shift by
// 17 and the division by 7630 together divide by about 1000079000, close to 1e9. A drift of 1000
// at 1450000000 Hz gives 1000 * 11062 / 7630 = 1449 Hz.
int32_t CarrierGroup::Correction(int32_t drift, int32_t translation) const {
    // The drift is clamped, so the product stays within 32 bits; the sum
    // saturates rather than wraps.
    int64_t share = (static_cast<int64_t>(drift) * (m_median_frequency >> 17)) / 7630;
    return SaturatedI32(share + translation);
}

void CarrierGroup::RecomputeFrequencies() {
    uint32_t lowest = 3000000000u, highest = 0;
    for (auto& [id, carrier] : m_carriers) {
        uint32_t base = carrier->m_freq->GetBaseFrequency();
        // A base of 0 means no frequency was set; counting it would drag the lowest value to 0.
        if (base == 0) continue;
        if (base < lowest) lowest = base;
        if (base > highest) highest = base;
    }
    // With no usable carrier the old median stays and the hardware is not told.
    if (highest) {
        m_median_frequency = static_cast<uint32_t>(lowest + highest) / 2;
        GetCarrierHardware()->SetMedianFreq(m_median_frequency);
    }
    // Has to follow the median update, since Correction scales the drift by it.
    const int32_t c = Correction(m_applied_drift, m_applied_translation);
    for (auto& [id, carrier] : m_carriers) {
        FrequencyInfo* freq = carrier->m_freq;
        // Before the first drift update there is no earlier correction to move from, so the new
        // one counts as already applied and the change is 0.
        if (m_fll_updates == 0 && !m_recompute_after_rebuild) m_local_correction = c;
        const int64_t p = m_local_correction;
        int64_t delta = c - p;
        int64_t value = c;
        // A jump larger than the carrier's step is not taken: with a maximum of 250, going from
        // 1000 to 1400 leaves the value at 1000.
        if (std::llabs(delta) > freq->GetMaxStep()) {
            value = p;
            delta = 0;
        }
        // Both signs: a large negative correction is as far off as a positive one.
        if (std::llabs(static_cast<int64_t>(c)) > freq->GetMaxCorrection()) value = 0;
        // Moves towards the target by at most the limit: from 100 towards 160 with a limit of 20
        // gives 120. A limit of -1 skips this.
        if (m_step_limit >= 0) {
            int64_t step = std::llabs(delta) < m_step_limit ? std::llabs(delta) : m_step_limit;
            value = delta < 0 ? p - step : p + step;
        }
        // Summed in 64 bits so a negative or oversized total can be seen and clamped below. It
        // starts from the base frequency, not the last tuned one, so repeated calls do not
        // accumulate.
        const int64_t f =
            static_cast<int64_t>(freq->GetBaseFrequency()) + m_ucp_frequency_offset + value;
        const uint32_t hz = f < 0 ? 0 : (f > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(f));
        TraceLevelPrintf(4, "freq_n %d ucp %d lfo %d up_t freq %d\n",
                         static_cast<int>(freq->GetBaseFrequency()), m_ucp_frequency_offset,
                         static_cast<int>(SaturatedI32(value)), static_cast<int>(hz));
        freq->SetFrequency(hz);
    }
    // With no carriers left, the next rebuild starts from a correction of 0.
    m_local_correction = m_carriers.empty() ? 0 : c;
    m_recompute_after_rebuild = false;
}

// Changes the applied drift but tunes nothing: carriers move when RecomputeFrequencies next runs.
void CarrierGroup::SetLfoCorrection(int32_t drift_ppb) {
    m_drift = drift_ppb;
    ApplyFllUpdate();
}

void CarrierGroup::ApplyFllUpdate() {
    ++m_fll_updates;
    // From the unclamped drift, saturated at 32 bits.
    m_translation =
        m_odu_tx_10mhz
            ? SaturatedI32(m_up_translation * static_cast<double>(m_drift) * m_spectral_sign) / 1000
            : 0;
    // Keeps the product in Correction small, so this must happen before the drift is applied.
    if (m_drift > 65536) m_drift = 65536;
    if (m_drift < -65536) m_drift = -65536;
    m_last_fll_update = GetTickMs();
    if (m_correction_algo == 1) {
        m_applied_drift = m_drift;
        m_applied_translation = m_translation;
    } else {
        // Outside traffic the new drift is recorded in m_drift but not applied, so the correction
        // stays steady.
        if (m_traffic_mode) {
            // Saved before the overwrite, so it is the drift applied one update earlier: after
            // traffic updates of 10 and 20 it holds 10.
            m_previous_applied_drift = m_applied_drift;
            m_applied_drift = m_drift;
            m_applied_translation = m_translation;
        }
        // An update just after traffic ended may carry the drift of the
        // switch itself: keep the last one from traffic.
        if (g_hold_over && !m_traffic_mode && m_last_fll_update - m_traffic_end <= 500) {
            m_applied_drift = m_previous_applied_drift;
            m_applied_translation =
                SaturatedI32(m_up_translation * static_cast<double>(m_previous_applied_drift)) /
                1000;
        }
        // Holds the mode at this update, so just the first update after traffic ends finds it
        // true; the one after that sees false.
        g_hold_over = m_traffic_mode;
    }
    // The flag pairs each Mute from Reload with one Unmute, so later updates leave the requester
    // alone.
    if (m_muted_for_fll) {
        m_muted_for_fll = false;
        GetCarrierHardware()->MuteRequests()->Unmute(m_mute_bit);
        TraceLevelPrintf(0, "Tx UnMuted:NCR-10M FLL Locked\n");
    }
}

void CarrierGroup::SetTrafficMode(bool on) {
    // Stamped only on the change from on to off; repeated calls with false do not extend the 500
    // ms window.
    if (m_traffic_mode && !on) m_traffic_end = GetTickMs();
    m_traffic_mode = on;
}

// Applied at once to all carriers, and flagged so that TakeConfigChanged reports it.
void CarrierGroup::SetFrequencyOffset(int32_t hz) {
    m_ucp_frequency_offset = hz;
    RecomputeFrequencies();
    m_config_changed = true;
}

bool CarrierGroup::GetSynthDividers(uint32_t inroute_id, uint16_t& ndiv, uint32_t& frac_div) const {
    // Id 0 means the current carrier, which does not live in the map. On failure the outputs are
    // left untouched.
    const CarrierInfo* carrier = inroute_id ? Find(inroute_id) : m_current;
    if (!carrier || !carrier->m_freq) {
        TraceLevelPrintf(4, "\n carrier with id=%d is not available %d \n",
                         static_cast<int>(inroute_id), 937);
        return false;
    }
    carrier->m_freq->GetDividers(ndiv, frac_div);
    return true;
}

bool CarrierGroup::GetFrequency(uint32_t inroute_id, uint32_t& hz) const {
    const CarrierInfo* carrier = inroute_id ? Find(inroute_id) : m_current;
    if (!carrier || !carrier->m_freq) {
        TraceLevelPrintf(4, "\n carrier with id=%d is not available %d \n",
                         static_cast<int>(inroute_id), 992);
        return false;
    }
    hz = carrier->m_freq->GetFrequency();
    return true;
}

bool CarrierGroup::GetTimingOffset(uint32_t& out) const {
    // Answers 0 before Reload has made a current carrier, and reports success either way.
    out = m_current ? m_current->m_timing : 0;
    return true;
}

bool CarrierGroup::GetIQCalibration(uint32_t frequency_hz, uint8_t high_band, uint16_t& i,
                                    uint16_t& q, uint16_t& phase, uint16_t& gain) {
    GetCarrierHardware()->GetBurstCalibrationParams(frequency_hz, high_band, i, q, phase, gain);
    return true;
}

void CarrierGroup::ShowInroutePower(Writable* out, int argc, const char* const argv[]) const {
    if (!out) return;
    // Only the exact word power is accepted; anything else prints the usage line and no table.
    if (argc != 2 || std::strcmp(argv[1], "power") != 0) {
        out->Printf("usage: inroute power\n");
        return;
    }
    out->Printf("\r\n");
    out->Printf("Inroute ID   Frequency   Init Power  UCP Power Actual Power  Validity\r\n");
    out->Printf("----------   ---------   ----------  --------- ------------  --------\r\n");
    for (const auto& [id, carrier] : m_carriers) {
        const PowerInfo* power = carrier->m_power;
        out->Printf("%10d%11d%10.1f%12.1f%10.1f%15s\r\n", static_cast<int>(id),
                    static_cast<int>(carrier->m_freq->GetFrequency()),
                    static_cast<double>(power->GetUcpPower()),
                    static_cast<double>(power->GetActualPower()),
                    static_cast<double>(power->GetPower()), power->IsValid() ? "Valid" : "Invalid");
    }
    out->Printf("-------------------------------------------------------------------\r\n");
    out->Printf("Nominal Carrier id = %d\r\n", static_cast<int>(m_nominal_id));
    out->Printf("Reference carrier init power = %f\r\n",
                m_reference && m_reference->m_power
                    ? static_cast<double>(m_reference->m_power->GetPower())
                    : 0.0);
    out->Printf(
        "Estimated reference carrier power = %f\r\nCurrent Max Power: %f\nCurrent Min Power: %f\n",
        static_cast<double>(m_tx_reference_power), static_cast<double>(m_current_max_power),
        static_cast<double>(m_current_min_power));
}

void CarrierGroup::ShowLfo(Writable* out) const {
    if (!out) return;
    out->Printf("Local Freq Offset Correction Applied: %d\r\n", m_local_correction);
    // Computed from the latest drift, applied or not. With algorithm 2 outside traffic it can
    // therefore differ from the applied correction printed above.
    out->Printf("Running Freq Offset: %d\r\n", Correction(m_drift, m_translation));
    out->Printf("Tx Mute State: %s\n", m_muted_for_fll ? "Muted" : "Unmuted");
    out->Printf("Last FLL Update time: %u\n", m_last_fll_update);
    out->Printf("Current Time: %u\n", GetTickMs());
    out->Printf("Freq Offset Correction: %s",
                m_correction_algo == 1 ? "Continuous\r\n" : "LFO @Acquisition\r\n");
    // Prints -1 when the step limit is switched off.
    out->Printf("Local Freq Offset Correction Limit: %d\r\n", m_step_limit);
    out->Printf("Spectral Inversion: %s\r\n", m_spectral_sign < 0 ? "True" : "False");
}

}  // namespace Morvane
