/*
 * Turns a carrier frequency into the whole and fractional divider of the synthesizer. Each setter
 * stores its frequency and at once runs the family's CalculateDividers on its own pair of fields,
 * reading the reference from the current carrier hardware. A reference that changes later has no
 * effect until a frequency is set again.
 */
#include "tx/carrier/freq_info.h"

#include <cmath>

#include "foundation/core/trace.h"
#include "tx/carrier/carrier_hardware.h"

namespace Morvane {

namespace {

// Truncates toward zero; a value outside the u32 range (or not a number)
// gives 0 rather than an undefined conversion.
uint32_t TruncU32(double value) {
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // gives 0.
    if (!(value >= 0) || value >= 4294967296.0) return 0;
    return static_cast<uint32_t>(value);
}

// The synthesizer reference, or 0 when it cannot divide (none answers, or
// nonsense), which leaves the dividers 0.
double Reference() {
    double reference = GetCarrierHardware()->DividerReference();
    return std::isfinite(reference) && reference > 0 ? reference : 0;
}

}  // namespace

// The current dividers are left out although the current frequency is copied; SetFrequency must
// follow to bring them in line. Base and alternative dividers travel with their frequencies.
FrequencyInfo& FrequencyInfo::operator=(const FrequencyInfo& other) {
    if (this == &other) return *this;
    m_frequency = other.m_frequency;
    m_base_frequency = other.m_base_frequency;
    m_alt_frequency = other.m_alt_frequency;
    m_spare = other.m_spare;
    m_base_frac_div = other.m_base_frac_div;
    m_base_ndiv = other.m_base_ndiv;
    m_alt_frac_div = other.m_alt_frac_div;
    m_alt_ndiv = other.m_alt_ndiv;
    return *this;
}

void FrequencyInfo::SetFrequency(uint32_t hz) {
    m_frequency = hz;
    CalculateDividers(hz, m_ndiv, m_frac_div);
}

void FrequencyInfo::SetBaseFrequency(uint32_t hz) {
    m_base_frequency = hz;
    CalculateDividers(hz, m_base_ndiv, m_base_frac_div);
}

void FrequencyInfo::SetAltFrequency(uint32_t hz) {
    m_alt_frequency = hz;
    CalculateDividers(hz, m_alt_ndiv, m_alt_frac_div);
}

void FrequencyInfo::GetDividers(uint16_t& ndiv, uint32_t& frac_div) const {
    ndiv = m_ndiv;
    frac_div = m_frac_div;
}

void FrequencyInfo::CalculateDividers(uint32_t, uint16_t&, uint32_t&) {}

void KelvraFreqInfo::CalculateDividers(uint32_t hz, uint16_t& ndiv, uint32_t& frac_div) {
    double reference = Reference();
    if (reference == 0) {
        ndiv = 0;
        frac_div = 0;
        TraceLevelPrintf(4, "ndiv = %d freq = %d , ref_freq=%f\n", 0, static_cast<int>(hz),
                         reference);
        return;
    }
    ndiv = static_cast<uint16_t>(TruncU32(hz / reference));
    TraceLevelPrintf(4, "ndiv = %d freq = %d , ref_freq=%f\n", ndiv, static_cast<int>(hz),
                     reference);
    // The remainder is cut to whole hertz before scaling by 2^28. Example: 1255 MHz over 10 MHz
    // gives 125 and 5000000 Hz left, half the reference, so the fraction is 2^27.
    uint32_t remainder = TruncU32(hz - ndiv * reference);
    frac_div = TruncU32(remainder / reference * 268435456.0);
}

void VornaFreqInfo::CalculateDividers(uint32_t hz, uint16_t& ndiv, uint32_t& frac_div) {
    double reference = Reference();
    if (reference == 0) {
        ndiv = 0;
        frac_div = 0;
    } else {
        // The limit itself is still doubled. The fraction below has 25 bits, so 23.1 gives 23 and
        // 3355443.
        double multiplier = hz <= kDoublingLimitHz ? 2 : 1;
        double quotient = hz * multiplier / reference;
        ndiv = static_cast<uint16_t>(TruncU32(quotient));
        frac_div = TruncU32((quotient - ndiv) * 33554432.0);
    }
    TraceLevelPrintf(4, "freq[%d] ndiv[%d] frac_div[%d]\n", static_cast<int>(hz), ndiv,
                     static_cast<int>(frac_div));
}

// The caller owns the new object. An unknown family gets the base class, which keeps frequencies
// but computes no dividers.
FrequencyInfo* CreateFrequencyInfo(int family) {
    switch (family) {
        case 4:
            return new KelvraFreqInfo;
        case 1:
            return new YltraFreqInfo;
        case 6:
            return new VornaFreqInfo;
        default:
            return new FrequencyInfo;
    }
}

}  // namespace Morvane
