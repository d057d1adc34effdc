#include "tx/calibration/yltra_calibration.h"

#include <regex.h>

#include <algorithm>
#include <limits>

#include "board/board_queries.h"
#include "foundation/core/trace.h"
#include "foundation/options/tree_options.h"
#include "tx/calibration/calibration_records.h"
#include "tx/calibration/calibration_xml.h"

namespace Morvane {

namespace {

constexpr const char* kFile = "/opt/morvane/talvor/calibration/calibration.xml";
constexpr const char* kModule = "yltra_calibration.cpp";
constexpr int32_t kCodes[YltraFrequencyRecord::kTable] = {1, 2, 4, 8, 16, 32, 63};

int32_t Sat32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t Hundredths(const TreeOptions& node) {
    return CalXml::Trunc32(CalXml::ScanFloat(CalXml::Text(node)) * 100.0);
}

void LoadFailed(int line) { TraceLevelPrintf(0, "%s:%d - load failed\n", kModule, line); }

// One measured point; a record without points answers 0 for both values.
struct Point {
    int32_t m_alcdac = 0;
    int32_t m_power = 0;
};

template <typename Set, typename Probe>
std::pair<Point, Point> PointBracket(const Set& points, const Probe& probe) {
    if (points.empty()) return {};
    auto [low, high] = ExtrapolatingBracket(points, probe);
    return {{low->m_alcdac, low->m_power}, {high->m_alcdac, high->m_power}};
}

Point Highest(const YltraFrequencyRecord& record) {
    if (record.m_powers.empty()) return {};
    return {record.m_powers.rbegin()->m_alcdac, record.m_powers.rbegin()->m_power};
}

Point Lowest(const YltraFrequencyRecord& record) {
    if (record.m_powers.empty()) return {};
    return {record.m_powers.begin()->m_alcdac, record.m_powers.begin()->m_power};
}

int32_t Key(uint32_t hz) { return static_cast<int32_t>(hz / 100000); }

YltraFrequencyRecord Probe(uint32_t hz) {
    YltraFrequencyRecord probe;
    probe.m_frequency = Key(hz);
    return probe;
}

}  // namespace

bool YltraPowerRecord::Load(const TreeOptions& node) {
    const TreeOptions* power = CalXml::Child(node, "power");
    const TreeOptions* alcdac = CalXml::Child(node, "alcdac");
    if (!power || !alcdac) {
        LoadFailed(__LINE__);
        return false;
    }
    m_power = Hundredths(*power);
    m_alcdac = static_cast<int32_t>(CalXml::HexOrDecimal(CalXml::Text(*alcdac)));
    return true;
}

string YltraPowerRecord::ToString(int indent) const {
    string out = Tabs(indent);
    out.Append("[POWER_SETTINGS]\n");
    out.Append(Tabs(indent + 1));
    out.AppendFormat("power = %d\n", static_cast<int>(m_power));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("alcdac = %d\n", static_cast<int>(m_alcdac));
    return out;
}

void YltraFrequencyRecord::InitAttenTable() {
    for (int k = 0; k < 6; ++k) m_table[k] = {1 << k, 50 << k};
    m_table[6] = {63, 3150};
}

bool YltraFrequencyRecord::LoadFrequency(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "frequency");
    if (!child) {
        LoadFailed(__LINE__);
        return false;
    }
    m_frequency = CalXml::ScanLongTimes(CalXml::Text(*child), 10);
    return true;
}

bool YltraFrequencyRecord::LoadIQOffset(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "iq_offset");
    if (!child) {
        TraceLevelPrintf(0, "\nchild not true %s:%d - load failed\n", kModule, __LINE__);
        TraceLevelPrintf(0, "\n%s:%d - load failed\n", kModule, __LINE__);
        return false;
    }
    uint32_t word = CalXml::HexOrDecimal(CalXml::Text(*child));
    m_q_offset = static_cast<int16_t>(word >> 16);
    m_i_offset = static_cast<int16_t>(word & 0xFFFF);
    return true;
}

bool YltraFrequencyRecord::LoadPowerSettings(const TreeOptions& node) {
    for (uint32_t n = 0;; ++n) {
        const TreeOptions* child = CalXml::Child(node, "power_settings", n);
        if (!child) return true;
        YltraPowerRecord point;
        if (!point.Load(*child)) return false;
        m_powers.insert(point);
        m_alcdacs.insert({point.m_alcdac, point.m_power});
    }
}

bool YltraFrequencyRecord::LoadAttenuationSettings(const TreeOptions& node) {
    const TreeOptions* settings = CalXml::Child(node, "attenuation_settings");
    if (!settings) return true;
    for (int k = 0; k < 6; ++k) {
        string name = string::Format("atten%d", k + 1);
        if (const TreeOptions* child = CalXml::Child(*settings, name.c_str()))
            m_table[k].m_atten = Hundredths(*child);
        else
            TraceLevelPrintf(3, "%s not found\n", name.c_str());
    }
    if (const TreeOptions* all = CalXml::Child(*settings, "atten_all"))
        m_table[6].m_atten = Hundredths(*all);
    else
        m_table[6].m_atten = Sat32(int64_t(m_table[5].m_atten) + 1550);
    return true;
}

bool YltraFrequencyRecord::Load(const TreeOptions& node) {
    return LoadFrequency(node) && LoadIQOffset(node) && LoadPowerSettings(node) &&
           LoadAttenuationSettings(node);
}

string YltraFrequencyRecord::ToString(int indent) const {
    string out = Tabs(indent);
    out.Append("[FREQUENCY_SETTINGS]\n");
    out.Append(Tabs(indent + 1));
    out.AppendFormat("frequency = %d\n", static_cast<int>(m_frequency));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("q_offset = %d\n", static_cast<int>(m_q_offset));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("i_offset = %d\n", static_cast<int>(m_i_offset));
    for (const YltraPowerRecord& point : m_powers) out.Append(point.ToString(indent + 1));
    return out;
}

YltraPhaseGainImbalanceData::YltraPhaseGainImbalanceData() {
    for (int b = 0; b < kBands; ++b) {
        m_phase[b] = 0;
        m_gain[b] = 16384;
    }
}

int YltraPhaseGainImbalanceData::BandIndex(uint32_t hz) {
    uint32_t mhz = hz / 1000000;
    if (mhz <= 1000) return 0;
    if (mhz >= 2000) return kBands - 1;
    uint32_t lower = (mhz - 1000) / 100;
    return static_cast<int>((mhz - 1000) % 100 >= 50 ? lower + 1 : lower);
}

void YltraPhaseGainImbalanceData::Get(uint32_t hz, int32_t& phase, int32_t& gain) const {
    int band = BandIndex(hz);
    phase = m_phase[band];
    gain = m_gain[band];
    TraceLevelPrintf(0, "Band = %d phase =0x%08X gain = 0x%08X\n", band,
                     static_cast<unsigned>(phase), static_cast<unsigned>(gain));
}

bool YltraPhaseGainImbalanceData::Load(const TreeOptions& node) {
    for (int b = 0; b < kBands; ++b) {
        string name = string::Format("%s%d", "phase_amp_comp_band", b + 1);
        const TreeOptions* child = CalXml::Child(node, name.c_str());
        if (!child) continue;
        uint32_t word = CalXml::HexPrefixOptional(CalXml::Text(*child));
        m_phase[b] = static_cast<int16_t>(word & 0xFFFF);
        m_gain[b] = static_cast<int16_t>(word >> 16);
    }
    return true;
}

YltraBoardCalibration::YltraBoardCalibration() {
    BoardQueries* queries = GetBoardQueries();
    m_margin = queries && queries->GetBoardFamily() == 1 ? 1500 : 0;
}

YltraBoardCalibration::~YltraBoardCalibration() = default;

bool YltraBoardCalibration::Reload(Options*) {
    TreeOptions root;
    string error;
    if (!ParseCalibrationFile(kFile, root, error)) {
        TraceLevelPrintf(0, "Failed to load calibration file: %s\n", error.c_str());
        return false;
    }
    if (!LoadXml(root)) return false;
    TraceLevelPrintf(0, "Loaded board Calibration\n");
    return true;
}

bool YltraBoardCalibration::LoadXml(const TreeOptions& root) {
    m_ref_clock_dac = 0x8000;
    const TreeOptions* info = CalXml::Child(root, "board_info");
    const TreeOptions* dac = info ? CalXml::Child(*info, "reference_clock_dac") : nullptr;
    if (!dac) {
        LoadFailed(__LINE__);
        return false;
    }
    m_ref_clock_dac = static_cast<uint16_t>(CalXml::AnyBase(CalXml::Text(*dac)));
    const TreeOptions* crossover = CalXml::Child(*info, "freq_band_crossover");
    m_crossover = crossover ? static_cast<uint32_t>(CalXml::AnyBase(CalXml::Text(*crossover))) : 0;
    LoadPhaseGain(*info);
    return LoadFrequencyBands(root);
}

void YltraBoardCalibration::LoadPhaseGain(const TreeOptions& node) {
    m_phase_gain = std::make_unique<YltraPhaseGainImbalanceData>();
    m_phase_gain->Load(node);
}

bool YltraBoardCalibration::LoadFrequencyBands(const TreeOptions& root) {
    for (uint32_t n = 0;; ++n) {
        const TreeOptions* node = CalXml::Child(root, "frequency_settings", n);
        if (!node) return true;
        const TreeOptions* band = CalXml::Child(*node, "frequency_band");
        const bool other = band && CalXml::AnyBase(CalXml::Text(*band)) != 0;
        YltraFrequencyRecord record;
        if (!record.Load(*node)) return false;
        (other ? m_other_band : m_band0).insert(std::move(record));
    }
}

void YltraBoardCalibration::GetBandIQOffset(uint32_t hz, int32_t& q, int32_t& i, uint8_t band) {
    const Records& records = GetBand(band);
    if (records.empty()) return;
    auto [low, high] = NearestBracket(records, Probe(hz));
    const int32_t key = Key(hz);
    q = LinearInterpolate(low->m_frequency, low->m_q_offset, high->m_frequency, high->m_q_offset,
                          key);
    i = LinearInterpolate(low->m_frequency, low->m_i_offset, high->m_frequency, high->m_i_offset,
                          key);
}

void YltraBoardCalibration::GetPhaseGain(uint32_t hz, int32_t& phase, int32_t& gain) {
    if (!m_phase_gain) {
        phase = 0;
        gain = 16384;
        return;
    }
    m_phase_gain->Get(hz, phase, gain);
}

void YltraBoardCalibration::GetSettingsAtFrequency(uint32_t hz, uint32_t band, int32_t& highest,
                                                   int32_t& lowest) {
    const Records& records = GetBand(band);
    if (records.empty()) {
        highest = lowest = 0;
        return;
    }
    auto [prev, next] = ExtrapolatingBracket(records, Probe(hz));
    highest = LinearInterpolate(prev->m_frequency, Highest(*prev).m_power, next->m_frequency,
                                Highest(*next).m_power, Key(hz));
    lowest = GetMinPowerAtFrequency(hz, band);
}

int32_t YltraBoardCalibration::GetMinPowerAtFrequency(uint32_t hz, uint32_t band) {
    const Records& records = GetBand(band);
    if (records.empty()) return 0;
    auto [prev, next] = ExtrapolatingBracket(records, Probe(hz));
    return LinearInterpolate(prev->m_frequency, Lowest(*prev).m_power, next->m_frequency,
                             Lowest(*next).m_power, Key(hz));
}

int32_t YltraBoardCalibration::FindAlcdac(uint32_t hz, uint8_t band) {
    const Records& records = GetBand(band);
    if (records.empty()) return 0;
    auto [prev, next] = ExtrapolatingBracket(records, Probe(hz));
    return LinearInterpolate(prev->m_frequency, Lowest(*prev).m_alcdac, next->m_frequency,
                             Lowest(*next).m_alcdac, Key(hz));
}

float YltraBoardCalibration::GetPowerAtFrequency(uint32_t hz, uint32_t band) {
    const Records& records = GetBand(band);
    if (records.empty()) return 0.0f;
    auto [prev, next] = ExtrapolatingBracket(records, Probe(hz));
    int32_t full = LinearInterpolate(prev->m_frequency, prev->m_table[6].m_atten, next->m_frequency,
                                     next->m_table[6].m_atten, Key(hz));
    return static_cast<float>(full / 100.0);
}

int32_t YltraBoardCalibration::GetPowerForAlcdac(uint32_t hz, int32_t alcdac, uint32_t band) {
    const Records& records = GetBand(band);
    if (records.empty()) return 0;
    auto [prev, next] = ExtrapolatingBracket(records, Probe(hz));
    const YltraAlcdacRecord probe{alcdac, 0};
    auto [lp, up] = PointBracket(prev->m_alcdacs, probe);
    auto [ln, un] = PointBracket(next->m_alcdacs, probe);
    return BilinearInterpolate(prev->m_frequency, lp.m_alcdac, lp.m_power, up.m_alcdac, up.m_power,
                               next->m_frequency, ln.m_alcdac, ln.m_power, un.m_alcdac, un.m_power,
                               Key(hz), alcdac);
}

int32_t YltraBoardCalibration::GetAlcdac(uint32_t hz, int32_t power, uint32_t band) {
    const Records& records = GetBand(band);
    if (records.empty()) return 0;
    auto [prev, next] = ExtrapolatingBracket(records, Probe(hz));
    const YltraPowerRecord probe{0, power};
    auto [lp, up] = PointBracket(prev->m_powers, probe);
    auto [ln, un] = PointBracket(next->m_powers, probe);
    return BilinearInterpolate(prev->m_frequency, lp.m_power, lp.m_alcdac, up.m_power, up.m_alcdac,
                               next->m_frequency, ln.m_power, ln.m_alcdac, un.m_power, un.m_alcdac,
                               Key(hz), power);
}

int32_t YltraBoardCalibration::GetCorrectedPowerForAlcdac(uint32_t hz, int32_t alcdac,
                                                          uint32_t band, uint32_t modulation) {
    return ApplyModulationCorrection(modulation, false, GetPowerForAlcdac(hz, alcdac, band));
}

bool YltraBoardCalibration::AttenTable(uint32_t hz, uint32_t band,
                                       int32_t (&table)[YltraFrequencyRecord::kTable]) {
    const Records& records = GetBand(band);
    if (records.empty()) return false;
    auto [prev, next] = ExtrapolatingBracket(records, Probe(hz));
    for (int k = 0; k < YltraFrequencyRecord::kTable; ++k)
        table[k] = LinearInterpolate(prev->m_frequency, prev->m_table[k].m_atten, next->m_frequency,
                                     next->m_table[k].m_atten, Key(hz));
    return true;
}

int32_t YltraBoardCalibration::GetAttenCode(uint32_t hz, uint32_t band, int32_t atten) {
    int32_t a[YltraFrequencyRecord::kTable];
    if (!AttenTable(hz, band, a)) return 0;
    int r = 0;
    while (r < YltraFrequencyRecord::kTable && atten > a[r]) ++r;
    if (r == 0) return atten < a[0] / 2 ? 0 : 1;
    if (r == 1) return atten >= Sat32((int64_t(a[0]) + a[1]) / 2) ? 2 : 1;
    if (r == YltraFrequencyRecord::kTable) return 63;
    int64_t sixteenths =
        LinearInterpolate(a[r], 16 * kCodes[r], a[r - 1], 16 * kCodes[r - 1], atten);
    // A table that is not increasing must still give a code the field takes.
    return static_cast<int32_t>(std::clamp<int64_t>((sixteenths + 8) / 16, 0, 63));
}

int32_t YltraBoardCalibration::GetAttenValue(uint32_t hz, uint32_t band, int32_t code) {
    int32_t a[YltraFrequencyRecord::kTable];
    if (!AttenTable(hz, band, a)) return 0;
    if (code == 0) return 0;
    int r = 0;
    while (r < YltraFrequencyRecord::kTable && code > kCodes[r]) ++r;
    if (r <= 1) return a[r];
    if (r == YltraFrequencyRecord::kTable) return a[6];
    return LinearInterpolate(kCodes[r], a[r], kCodes[r - 1], a[r - 1], code);
}

int32_t YltraBoardCalibration::GetCorrectedAttenValue(uint32_t hz, uint32_t band, int32_t code,
                                                      uint32_t modulation) {
    return ApplyModulationCorrection(modulation, true, GetAttenValue(hz, band, code));
}

int32_t YltraBoardCalibration::GetPowerCorrection(uint32_t hz, uint32_t band, int32_t atten,
                                                  uint32_t modulation) {
    return GetAttenCode(hz, band, ApplyModulationCorrection(modulation, true, atten));
}

bool YltraBoardCalibration::IsCorrectedAssembly() {
    BoardQueries* queries = GetBoardQueries();
    const char* part = queries ? queries->GetAssemblyPartNumber() : nullptr;
    regex_t expression;
    int rc = regcomp(&expression, "[^-]+-0*039-[^-]+", REG_EXTENDED | REG_NOSUB);
    if (rc != 0) {
        char text[128];
        regerror(rc, &expression, text, sizeof text);
        TraceLevelPrintf(4, "Regex compilation error: %s\n", text);
        return false;
    }
    bool match = part && regexec(&expression, part, 0, nullptr, 0) == 0;
    regfree(&expression);
    return match;
}

int32_t YltraBoardCalibration::ApplyModulationCorrection(uint32_t modulation, bool upwards,
                                                         int32_t value) {
    if ((modulation == 0 || modulation == 8) && IsCorrectedAssembly())
        return Sat32(int64_t(value) + (upwards ? 100 : -100));
    return value;
}

void YltraBoardCalibration::ComputeTxSettings(uint32_t hz, double power_dbm, int32_t& alcdac,
                                              int32_t& code, bool keep_alc, uint8_t band) {
    const int32_t p = CalXml::Trunc32(power_dbm * 100.0);
    if (keep_alc) {
        int32_t pa = GetPowerForAlcdac(hz, m_last_alcdac, band);
        code = pa < p ? 0 : GetAttenCode(hz, band, Sat32(int64_t(pa) - p));
        alcdac = m_last_alcdac;
        return;
    }
    int32_t highest = 0, lowest = 0;
    GetSettingsAtFrequency(hz, band, highest, lowest);
    int64_t level, atten;
    if (int64_t(p) + m_margin > highest) {
        level = highest;
        atten = std::max<int64_t>(int64_t(highest) - p, 0);
    } else if (int64_t(p) + m_margin < lowest) {
        level = lowest;
        atten = int64_t(lowest) - p;
    } else {
        level = int64_t(p) + m_margin;
        atten = m_margin;
    }
    code = atten == 0 ? 0 : GetAttenCode(hz, band, Sat32(atten));
    level = std::min<int64_t>(level + GetAttenValue(hz, band, code) - atten, highest);
    alcdac = GetAlcdac(hz, Sat32(level), band);
    m_last_alcdac = alcdac;
}

void YltraBoardCalibration::ComputeAttenAlcdac(uint32_t hz, double power_dbm, int32_t& alcdac,
                                               int32_t& code, bool keep_alc, uint8_t band,
                                               uint32_t modulation) {
    const int32_t p =
        ApplyModulationCorrection(modulation, false, CalXml::Trunc32(power_dbm * 100.0));
    if (keep_alc) {
        int32_t pa = GetCorrectedPowerForAlcdac(hz, m_last_alcdac, band, modulation);
        code = pa < p ? 0 : GetAttenCode(hz, band, Sat32(int64_t(pa) - p));
        alcdac = m_last_alcdac;
        return;
    }
    int32_t highest = 0, lowest = 0;
    GetSettingsAtFrequency(hz, band, highest, lowest);
    int64_t level = int64_t(p) + m_margin, atten = m_margin;
    if (level > highest) {
        atten = m_margin - (level - highest);
        level = highest;
    } else if (level < lowest) {
        atten = m_margin + (lowest - level);
        level = lowest;
    }
    code = GetAttenCode(hz, band, Sat32(atten));
    alcdac = GetAlcdac(hz, Sat32(level), band);
}

void YltraBoardCalibration::SetInitAtten(int32_t db) { m_margin = Sat32(int64_t(db) * 100); }

uint32_t YltraBoardCalibration::GetFreqBandCrossover() { return m_crossover; }

string YltraBoardCalibration::ToString() {
    string out("[CALIBRATION_DATA]\n");
    out.AppendFormat("\tref_clock_dac = 0x%x\n", static_cast<unsigned>(m_ref_clock_dac));
    for (const YltraFrequencyRecord& record : m_other_band) out.Append(record.ToString(0));
    for (const YltraFrequencyRecord& record : m_band0) out.Append(record.ToString(0));
    return out;
}

}  // namespace Morvane
