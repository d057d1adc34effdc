#include "tx/calibration/vorna_calibration.h"

#include <cmath>

#include "board/board_queries.h"
#include "foundation/core/trace.h"
#include "foundation/options/tree_options.h"
#include "tx/calibration/calibration_records.h"
#include "tx/calibration/calibration_xml.h"

namespace Morvane {

namespace {

constexpr const char* kModule = "vorna_calibration.cpp";

// What a search or an interpolation needs of a record: every bit present.
void FillBits(std::map<int32_t, double>& bits, int32_t highest) {
    for (int32_t bit = 1; bit <= highest; bit <<= 1) bits[bit] = double(bit);
}

double ModulationOffset(uint32_t modulation) {
    if (modulation == 0 || modulation == 1) return -1.25;
    if (modulation == 2) return 1.07;
    if (modulation == 6) return -3.75;
    return 0.0;
}

}  // namespace

VornaFrequencyRecord::VornaFrequencyRecord() {
    FillBits(m_atten1, 32);
    FillBits(m_atten2, 16);
}

bool VornaFrequencyRecord::Load(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "frequency");
    if (!child) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load frequency\n");
        return false;
    }
    m_frequency = CalXml::ScanDouble(CalXml::Text(*child));
    if (!(child = CalXml::Child(node, "frequency_band"))) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load frequency band\n");
        return false;
    }
    m_band = static_cast<int32_t>(CalXml::Decimal(CalXml::Text(*child)));
    if (!(child = CalXml::Child(node, "initial_atten"))) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load initial attenuation\n");
        return false;
    }
    m_initial_atten = static_cast<int32_t>(CalXml::ScanLong(CalXml::Text(*child)));
    if (!(child = CalXml::Child(node, "power_in_dbm_at_tx"))) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load power in db at tx\n");
        return false;
    }
    m_power_at_tx = CalXml::ScanDouble(CalXml::Text(*child));
    for (auto& [bit, db] : m_atten1) {
        string name = string::Format("atten1-%ddB", static_cast<int>(bit));
        if (!(child = CalXml::Child(node, name.c_str()))) {
            TraceLevelPrintf(0, "******** TXCAL: %s:%d - load failed no <%s>\n", kModule, __LINE__,
                             name.c_str());
            return false;
        }
        db = CalXml::ScanFloat(CalXml::Text(*child));
    }
    for (auto& [bit, db] : m_atten2) {
        string name = string::Format("atten2-%ddB", static_cast<int>(bit));
        child = CalXml::Child(node, name.c_str());
        db = child ? CalXml::ScanFloat(CalXml::Text(*child)) : double(bit);
    }
    return true;
}

VornaFrequencyRecord VornaFrequencyRecord::Interpolate(const VornaFrequencyRecord& lower,
                                                       const VornaFrequencyRecord& upper,
                                                       double f) {
    const double x1 = lower.m_frequency, x2 = upper.m_frequency;
    auto line = [&](double y1, double y2) {
        const double slope = (y2 - y1) / (x2 - x1);
        return slope * f + (y1 - slope * x1);
    };
    VornaFrequencyRecord out;
    out.m_frequency = f;
    out.m_band = 0;
    out.m_initial_atten = lower.m_initial_atten;
    out.m_power_at_tx = line(lower.m_power_at_tx, upper.m_power_at_tx);
    for (auto& [bit, db] : out.m_atten1) db = line(lower.m_atten1.at(bit), upper.m_atten1.at(bit));
    for (auto& [bit, db] : out.m_atten2) db = line(lower.m_atten2.at(bit), upper.m_atten2.at(bit));
    return out;
}

bool VornaCsisRecord::Load(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "frequency");
    if (!child) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load frequency\n");
        return false;
    }
    m_frequency = CalXml::ScanLongTimes(CalXml::Text(*child), 100);
    if (!(child = CalXml::Child(node, "iq_offset"))) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load iq dc offset\n");
        return false;
    }
    uint32_t word = static_cast<uint32_t>(CalXml::AnyBaseU(CalXml::Text(*child)));
    m_i = static_cast<int16_t>(word >> 16);
    m_q = static_cast<int16_t>(word & 0xFFFF);
    if (!(child = CalXml::Child(node, "amp_phase_correction"))) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load amplitude/phase correction\n");
        return false;
    }
    word = static_cast<uint32_t>(CalXml::AnyBaseU(CalXml::Text(*child)));
    m_gain = static_cast<int16_t>(word >> 16);
    m_phase = static_cast<int16_t>(word & 0xFFFF);
    return true;
}

string VornaCsisRecord::ToString(int indent) const {
    string out = Tabs(indent);
    out.Append("[CSIS_SETTINGS]\n");
    out.Append(Tabs(indent + 1));
    out.AppendFormat("frequency = %d\n", static_cast<int>(m_frequency));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("i = %d q = %d\n", int(m_i), int(m_q));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("phase = %d gain = %d\n", int(m_phase), int(m_gain));
    return out;
}

VornaBoardCalibration::VornaBoardCalibration() {
    BoardQueries* queries = GetBoardQueries();
    m_crossover = queries ? queries->GetTxBandPassCutoffDefaultFreq() : 0;
}

bool VornaBoardCalibration::LoadCalibrationFile(const char* board_path) {
    TreeOptions root;
    string error;
    if (!ParseCalibrationFile(board_path, root, error)) {
        TraceLevelPrintf(0, "******** TXCAL: Failed to load calibration file: %s\n", error.c_str());
        return false;
    }
    if (!LoadXml(root)) {
        TraceLevelPrintf(0, "******** TXCAL: Board Calibration not loaded\n");
        return false;
    }
    return true;
}

bool VornaBoardCalibration::Reload(Options* options) {
    LoadCalibrationFile(kFile);
    // The search would assume 0.0 dB for a code the chip does not have.
    m_fixed_atten2 = FixedAtten2Option(options);
    m_atten1_max = 47;
    BoardQueries* queries = GetBoardQueries();
    uint32_t section = queries ? queries->GetTxAnalogSectionType() : 0;
    m_atten2_max = section == 4 || section == 6 ? kAtten2MaxCode : 0;
    m_override = -1;
    return true;
}

bool VornaBoardCalibration::LoadXml(const TreeOptions& root) {
    const TreeOptions* child = CalXml::Child(root, "calibration_version");
    if (!child) {
        TraceLevelPrintf(0, "******** TXCAL: Loading at version failed\n");
        return false;
    }
    m_version = static_cast<uint16_t>(CalXml::AnyBase(CalXml::Text(*child)));
    m_ncr_pwm_dac = 0x8000;
    if (const TreeOptions* info = CalXml::Child(root, "board_info")) {
        if (!(child = CalXml::Child(*info, "model_number"))) {
            TraceLevelPrintf(0, "******** TXCAL: Loading at model number failed\n");
            return false;
        }
        m_model = static_cast<uint16_t>(CalXml::AnyBase(CalXml::Text(*child)));
        if (!(child = CalXml::Child(*info, "serial_number"))) {
            TraceLevelPrintf(0, "******** TXCAL: Loading at serial number failed\n");
            return false;
        }
        m_serial = static_cast<uint32_t>(CalXml::AnyBase(CalXml::Text(*child)));
        if (!(child = CalXml::Child(*info, "ncr_pwm_dac"))) {
            TraceLevelPrintf(0, "******** TXCAL: Loading at m_ncr_pwm_dac failed\n");
            return false;
        }
        m_ncr_pwm_dac = static_cast<uint16_t>(CalXml::AnyBase(CalXml::Text(*child)));
    }
    const TreeOptions* atten = CalXml::Child(root, "attenuation_settings");
    if (!atten) {
        TraceLevelPrintf(0, "******** TXCAL: Loading at attenuation settings failed\n");
        return false;
    }
    for (uint32_t n = 0;; ++n) {
        const TreeOptions* node = CalXml::Child(*atten, "frequency_settings", n);
        if (!node) break;
        VornaFrequencyRecord record;
        if (!record.Load(*node)) {
            TraceLevelPrintf(0, "******** TXCAL: Loading VornaFrequencyRecord failed\n");
            return false;
        }
        // A NaN frequency could never be found again and breaks the map's order.
        if (std::isnan(record.m_frequency)) continue;
        m_bands[record.m_band][record.m_frequency] = record;
    }
    const TreeOptions* csis = CalXml::Child(root, "csis_setting");
    if (!csis) return false;
    for (uint32_t n = 0;; ++n) {
        const TreeOptions* node = CalXml::Child(*csis, "frequency_settings", n);
        if (!node) break;
        VornaCsisRecord record;
        if (!record.Load(*node)) {
            TraceLevelPrintf(0, "******** TXCAL: Loading VornaCsisRecord failed\n");
            return false;
        }
        m_csis.insert(record);
    }
    return true;
}

bool VornaBoardCalibration::IsUpperBand(double mhz) const { return mhz >= m_crossover / 1000000.0; }

double VornaBoardCalibration::GetBandMinFrequency(int32_t band) const {
    auto found = m_bands.find(band);
    return found == m_bands.end() || found->second.empty() ? 0.0 : found->second.begin()->first;
}

double VornaBoardCalibration::GetBandMaxFrequency(int32_t band) const {
    auto found = m_bands.find(band);
    return found == m_bands.end() || found->second.empty() ? 0.0 : found->second.rbegin()->first;
}

bool VornaBoardCalibration::IsFrequencyInBand(double mhz, int32_t band) const {
    auto found = m_bands.find(band);
    if (found == m_bands.end() || found->second.empty()) return false;
    return mhz >= GetBandMinFrequency(band) && mhz <= GetBandMaxFrequency(band);
}

VornaFrequencyRecord VornaBoardCalibration::GetRecordAtFrequency(double mhz, int32_t band) const {
    const auto& records = m_bands.at(band);
    auto exact = records.find(mhz);
    if (exact != records.end()) return exact->second;
    auto upper = records.upper_bound(mhz);
    if (upper == records.end()) return records.rbegin()->second;
    if (upper == records.begin()) return upper->second;
    auto lower = std::prev(upper);
    return VornaFrequencyRecord::Interpolate(lower->second, upper->second, mhz);
}

double VornaBoardCalibration::DecomposeAttenCode(int32_t code,
                                                 const std::map<int32_t, double>& bits) {
    double sum = 0.0;
    for (int32_t bit : {32, 16, 8, 4, 2, 1}) {
        if (!(code & bit)) continue;
        auto found = bits.find(bit);
        if (found != bits.end()) sum += found->second;
    }
    return sum;
}

void VornaBoardCalibration::SearchAttenuation(const VornaFrequencyRecord& record, double power,
                                              uint32_t& atten1, uint32_t& atten2,
                                              uint8_t& half_db) const {
    atten1 = atten2 = 0;
    half_db = 0;
    double required = record.m_power_at_tx - power;
    if (!(required > 0.0)) {
        TraceLevelPrintf(0, "******** TXCAL: Cannot calculate attenuation for %0.3f dBm\n", power);
        return;
    }
    double minimum = 0.0;
    if (m_atten2_max > 0) {
        int32_t code = m_override >= 0 ? m_override : m_fixed_atten2;
        atten2 = static_cast<uint32_t>(code);
        if (code > 0 && code <= m_atten2_max) minimum = DecomposeAttenCode(code, record.m_atten2);
    }
    if (minimum > required) {
        TraceLevelPrintf(
            0, "******** TXCAL: Required attenuation (%0.3f) is less than minimum (%0.3f).\n",
            required, minimum);
        required = minimum;
    }
    const double remaining = required - minimum;
    double best = remaining;
    for (int32_t k = 1; k <= m_atten1_max && best > 0.0; ++k) {
        const double s1 = DecomposeAttenCode(k, record.m_atten1);
        const double e0 = std::fabs(remaining - s1);
        const double e1 = std::fabs(remaining - s1 - 0.5);
        const bool half = e1 < e0;
        const double candidate = half ? e1 : e0;
        if (candidate < best) {
            atten1 = static_cast<uint32_t>(k);
            half_db = half ? 1 : 0;
            best = candidate;
        }
    }
}

double VornaBoardCalibration::GetAttenuation(double mhz, double power_dbm, uint32_t& atten1,
                                             uint32_t& atten2, uint8_t& half_db,
                                             uint32_t modulation) {
    const int32_t band = IsUpperBand(mhz) ? 1 : 0;
    if (!IsFrequencyInBand(mhz, band)) {
        atten1 = static_cast<uint32_t>(m_atten1_max);
        atten2 = static_cast<uint32_t>(m_atten2_max);
        half_db = 1;
        TraceLevelPrintf(
            0, "******** TXCAL: Error in frequency parameter.  Setting to max attenuation\n");
        return -100.0;
    }
    const double offset = ModulationOffset(modulation);
    const VornaFrequencyRecord record = GetRecordAtFrequency(mhz, band);
    SearchAttenuation(record, power_dbm + offset, atten1, atten2, half_db);
    // The power these codes are expected to give.
    double expected = record.m_power_at_tx - offset - 0.5 * half_db -
                      DecomposeAttenCode(static_cast<int32_t>(atten1), record.m_atten1);
    if (m_atten2_max > 0 && static_cast<int32_t>(atten2) <= m_atten2_max)
        expected -= DecomposeAttenCode(static_cast<int32_t>(atten2), record.m_atten2);
    return expected;
}

void VornaBoardCalibration::GetIQOffset(uint32_t hz, int16_t& q, int16_t& i) {
    if (m_csis.empty()) return;
    VornaCsisRecord probe;
    probe.m_frequency = static_cast<int32_t>(hz / 10000);
    auto [low, high] = NearestBracket(m_csis, probe);
    q = static_cast<int16_t>(LinearInterpolate(low->m_frequency, low->m_q, high->m_frequency,
                                               high->m_q, probe.m_frequency));
    i = static_cast<int16_t>(LinearInterpolate(low->m_frequency, low->m_i, high->m_frequency,
                                               high->m_i, probe.m_frequency));
}

void VornaBoardCalibration::GetPhaseGain(uint32_t hz, int32_t& phase, int32_t& gain) {
    if (m_csis.empty()) return;
    VornaCsisRecord probe;
    probe.m_frequency = static_cast<int32_t>(hz / 10000);
    auto [low, high] = NearestBracket(m_csis, probe);
    phase = LinearInterpolate(low->m_frequency, low->m_phase, high->m_frequency, high->m_phase,
                              probe.m_frequency);
    gain = LinearInterpolate(low->m_frequency, low->m_gain, high->m_frequency, high->m_gain,
                             probe.m_frequency);
}

uint32_t VornaBoardCalibration::GetFreqBandCrossover() { return m_crossover; }

uint16_t VornaBoardCalibration::GetRefClockDac() { return m_ncr_pwm_dac; }

void VornaBoardCalibration::SetAtten2(int32_t code) { m_override = code < 0 ? -1 : code; }

int32_t VornaBoardCalibration::GetAtten2() { return m_override; }

}  // namespace Morvane
