/*
 * Turns raw SNR samples into averages, a delta over about five seconds and a slope over the last
 * three averages, in hundredths of a decibel. Samples and averages sit in two rings of kSlots
 * entries. For each new reading the steps build on one another: AddSample(), UpdateAverage(), then
 * UpdateDelta() and UpdateSlope(), which read the averages just stored. Reload() picks the
 * averaging method from the options and the board family, and Reset() empties both rings.
 */
#include "link/acm/acm_snr_estimator.h"

#include <sys/time.h>

#include <cmath>
#include <cstdint>

#include "foundation/core/nmdid.h"
#include "foundation/core/trace.h"
#include "foundation/loop/tick.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

struct CorrectionRow {
    float m_bound;
    float m_correction;
};

// Ascending bounds: the first row at or above d applies.
constexpr CorrectionRow kCorrections[] = {
    {-2.76f, -0.24f}, {-2.27f, -0.23f}, {-1.78f, -0.22f}, {-1.26f, -0.24f}, {-0.78f, -0.22f},
    {-0.27f, -0.23f}, {0.22f, -0.22f},  {0.72f, -0.22f},  {1.21f, -0.21f},  {1.71f, -0.21f},
    {2.21f, -0.21f},  {2.71f, -0.21f},  {3.22f, -0.22f},  {3.71f, -0.21f},  {4.20f, -0.20f},
    {4.71f, -0.21f},  {5.21f, -0.21f},  {5.70f, -0.20f},  {6.21f, -0.21f},  {6.71f, -0.21f},
    {7.20f, -0.20f},  {7.69f, -0.19f},  {8.20f, -0.20f},  {8.69f, -0.19f},  {9.18f, -0.18f},
    {9.69f, -0.19f},  {10.16f, -0.16f}, {10.67f, -0.17f}, {11.16f, -0.16f}, {11.66f, -0.16f},
    {12.15f, -0.15f}, {12.64f, -0.14f}, {13.13f, -0.13f}, {13.62f, -0.12f}, {14.10f, -0.10f},
    {14.59f, -0.09f}, {15.06f, -0.06f}, {15.56f, -0.06f}, {16.04f, -0.04f}, {16.51f, -0.01f},
    {16.99f, 0.01f},
};
// Adding or removing a row means changing this count too.
static_assert(sizeof kCorrections / sizeof kCorrections[0] == 41);

int16_t Next(int16_t index) { return index >= ACMSnrEstimator::kSlots - 1 ? 0 : index + 1; }
int16_t Back(int16_t index, int by) {
    // Adding kSlots first keeps the remainder from going negative: one step back from slot 0 is
    // kSlots - 1. This holds for steps of up to kSlots.
    return static_cast<int16_t>((index - by + ACMSnrEstimator::kSlots) % ACMSnrEstimator::kSlots);
}

// Truncation toward zero, held to the 32-bit range (NaN reads as 0) so that
// an option or a reading out of all proportion cannot overflow.
int32_t Truncate(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

uint32_t WallClockMs() {
    timeval now{};
    GetWallClock(&now);
    // The cast lets the value wrap at 32 bits, so times may only be compared through their
    // unsigned difference.
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_usec) / 1000u);
}

// Single-precision decibels of a linear ratio given in hundredths.
float LinearToDbFloat(int32_t hundredths) {
    // A logarithm needs a positive ratio, so zero and negative readings get a fixed value.
    if (hundredths <= 0) return static_cast<float>(ACMSnrEstimator::kNonPositiveLinearDb) / 100.0f;
    const float ratio = static_cast<float>(static_cast<double>(hundredths) / 100.0);
    return log10f(ratio) * 10.0f;
}

}  // namespace

ACMSnrEstimator::ACMSnrEstimator() { Reset(); }

void ACMSnrEstimator::Reload(Options* options, bool second_receiver) {
    m_second_receiver = second_receiver;
    int32_t did = 0;
    GroupGetInt(options ? options->FindGroup("OPTIONS_FILE") : nullptr, "did", &did, 0);
    m_board_family = NMDID(static_cast<uint32_t>(did)).GetFamily();

    Group* group = options ? options->FindGroup(second_receiver ? "DVBS2_RX2" : "DVBS2") : nullptr;
    m_moving_average = false;
    m_alpha = kDefaultAlpha;
    if (group) {
        m_adjustment_present = GroupGetFloat(group, "rolloff_snr_adjust", &m_rolloff_adjustment, 0);
        // The moving average can be switched on for family 1 alone; other boards keep the
        // four-sample method set above.
        if (m_board_family == 1) {
            GroupGetBool(group, "ma_sample_average", &m_moving_average, false);
            GroupGetInt(group, "ma_alpha", &m_alpha, kDefaultAlpha);
        }
    } else {
        m_rolloff_adjustment = 0;
        m_adjustment_present = false;
    }
    Reset();
}

void ACMSnrEstimator::Reset() {
    for (int i = 0; i < kSlots; ++i) {
        m_samples[i] = 0;
        m_averages[i] = Average();
    }
    // The indices start on the last slot, so the first Next() lands on slot 0.
    m_sample_index = kSlots - 1;
    m_average_index = kSlots - 1;
    m_reference_index = kSlots - 1;
    m_slope = 0;
    m_delta = 0;
    m_have_four_samples = false;
    m_have_three_averages = false;
    m_first_delta = true;
}

void ACMSnrEstimator::AddSample(int32_t value) {
    m_sample_index = Next(m_sample_index);
    m_samples[m_sample_index] = value;
    // Index 3 is reached with the fourth sample after a reset. The flag then stays set while the
    // ring wraps.
    if (!m_have_four_samples && m_sample_index == 3) m_have_four_samples = true;
}

int32_t ACMSnrEstimator::LinearToDb(int32_t hundredths) {
    // The fraction is cut off: 2000 is a ratio of 20, or 13.0103 dB, and gives 1301.
    return static_cast<int32_t>(static_cast<double>(LinearToDbFloat(hundredths)) * 100.0);
}

float ACMSnrEstimator::Correction(float d) {
    for (const CorrectionRow& row : kCorrections)
        if (row.m_bound >= d) return row.m_correction;
    // Above the last bound of 16.99 no correction applies. Within the table, 13.01 stops at the
    // 13.13 row and gets -0.13.
    return 0.0f;
}

void ACMSnrEstimator::UpdateAverage() {
    if (!m_have_four_samples) return;
    int32_t average = 0;
    if (!m_moving_average) {
        const bool linear = m_board_family == 1 && m_algorithm != 1;
        // Four 32-bit samples can exceed 32 bits, so the sum is wide. Samples 1400, 1400, 1400 and
        // 1300 add up to 5500 and average 1375.
        int64_t sum = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t sample = m_samples[Back(m_sample_index, k)];
            sum += linear ? LinearToDb(sample) : sample;
        }
        average = static_cast<int32_t>(sum / 4);
    } else {
        const double alpha = static_cast<double>(m_alpha) / 100.0;
        int32_t m;
        if (m_ma_first_use) {
            // There is no previous result to blend with yet, so slots 2 and 3 seed it; they are
            // the two newest samples when the fourth has just arrived.
            m = Truncate((1.0 - alpha) * m_samples[2] + alpha * m_samples[3]);
            m_ma_first_use = false;
        } else {
            m = Truncate((1.0 - alpha) * m_ma_previous + alpha * m_samples[m_sample_index]);
        }
        float d = LinearToDbFloat(m);
        d += Correction(d);
        average = static_cast<int32_t>(static_cast<double>(d) * 100.0);
        // Keeps the linear value from before the conversion and correction, so the correction does
        // not build up from one average to the next.
        m_ma_previous = m;
    }
    m_average_index = Next(m_average_index);
    Average& slot = m_averages[m_average_index];
    slot.m_value = average;
    slot.m_time = WallClockMs();
    // Rounds the adjustment to whole hundredths, so 0.25 adds 25. It is applied in the slot
    // itself, so delta and slope see the adjusted value.
    if (m_adjustment_present)
        slot.m_value =
            Truncate(static_cast<double>(slot.m_value) +
                     std::floor(static_cast<double>(m_rolloff_adjustment) * 100.0 + 0.5));
    if (!m_have_three_averages && m_average_index == 2) m_have_three_averages = true;
}

void ACMSnrEstimator::UpdateDelta() {
    if (m_first_delta) {
        // If this runs before an average exists, the reference is the last slot as Reset() left
        // it, and the first average is then compared with that empty entry.
        m_reference_index = m_average_index;
        m_first_delta = false;
    }
    const Average& newest = m_averages[m_average_index];
    const Average& reference = m_averages[m_reference_index];
    if (newest.m_time - reference.m_time >= 5000u) {
        m_delta = static_cast<int32_t>(static_cast<int64_t>(newest.m_value) - reference.m_value);
        // The reference moves on one slot per delta and so trails the newest average by about 5000
        // ms. With averages 250 ms apart that is 20 slots, which the ring must exceed.
        m_reference_index = Next(m_reference_index);
    } else {
        m_delta = 0;
    }
}

void ACMSnrEstimator::UpdateSlope() {
    if (!m_have_three_averages) return;
    // The weights 2, 1 and -3 cancel out, so a constant level gives 0. A steady fall of 25 per
    // average gives 8 * -125 / 10 = -100, four times the step.
    const int32_t a0 = m_averages[m_average_index].m_value;
    const int32_t a1 = m_averages[Back(m_average_index, 1)].m_value;
    const int32_t a2 = m_averages[Back(m_average_index, 2)].m_value;
    // Wide, so that extreme readings wrap as 32-bit words instead of overflowing.
    m_slope = static_cast<int32_t>((8 * (2 * int64_t{a0} + a1 - 3 * int64_t{a2})) / 10);
}

void ACMSnrEstimator::PrintSamples(Writable* out) const {
    // The index counts from 0 and the rows below from 1, so "Last sample = 3" means row 4. Rows
    // follow slot order, not age.
    out->Printf("\tLast sample = %d\n", m_sample_index);
    for (int i = 0; i < kSlots; ++i) out->Printf("\t%2d\t%.2lf\n", i + 1, m_samples[i] / 100.0);
}

void ACMSnrEstimator::PrintAverages(Writable* out) const {
    out->Printf("\tLast Ave = %d[%s]\n", m_average_index,
                m_moving_average ? "Moving Average Algo" : "4-Sample Algo");
    for (int i = 0; i < kSlots; ++i)
        out->Printf("\t%2d\t%.2lf\n", i + 1, m_averages[i].m_value / 100.0);
    out->Printf("\tCurrent Fade Slope = %.2lf\n", m_slope / 100.0);
}

}  // namespace Morvane
