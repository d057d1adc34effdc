/*
 * Turns XML nodes into frequency records and prints them as indented text. Each Load reads the
 * frequency first and stops at the first missing child, so a failed load can leave a record partly
 * filled. A power record keeps a fractional frequency while an IQ record reads whole numbers, so
 * one text can give the two different keys.
 */
#include "tx/calibration/calibration_records.h"

#include "foundation/options/tree_options.h"
#include "tx/calibration/calibration_xml.h"

namespace Morvane {

namespace {

// Masks to ten bits, then takes off 0x400 when bit 9 is set: 0x201 is 513 and becomes -511, while
// 0x1FF stays 511.
int16_t SignExtend10(uint32_t bits) {
    bits &= 0x3FF;
    return static_cast<int16_t>((bits & 0x200) ? int32_t(bits) - 0x400 : int32_t(bits));
}

}  // namespace

string Tabs(int n) {
    string out;
    for (int k = 0; k < n; ++k) out.Append("\t");
    return out;
}

bool PowerFrequencyRecord::LoadFrequency(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "frequency");
    if (!child) return false;
    // The text is in MHz: 1450.5 becomes 145050, the same key a probe built from 1450500000 Hz
    // gets.
    m_frequency = CalXml::Trunc32(CalXml::ScanDouble(CalXml::Text(*child)) * 100.0);
    return true;
}

bool PowerFrequencyRecord::LoadPowerDelta(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "power_delta");
    if (!child) return false;
    float db = CalXml::ScanFloat(CalXml::Text(*child));
    m_power_delta = CalXml::Trunc32(db * 100.0);
    return true;
}

bool PowerFrequencyRecord::Load(const TreeOptions& node) {
    return LoadFrequency(node) && LoadPowerDelta(node);
}

string PowerFrequencyRecord::ToString(int indent) const {
    string out = Tabs(indent);
    out.Append("[FREQUENCY_SETTINGS]\n");
    out.Append(Tabs(indent + 1));
    out.AppendFormat("frequency = %ld\n", static_cast<long>(m_frequency));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("power_delta = %d\n", static_cast<int>(m_power_delta));
    return out;
}

bool IQOffsetFrequencyRecord::LoadFrequency(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "frequency");
    if (!child) return false;
    // The integer scan stops at the decimal point, so 1450.5 gives 145000; the product saturates
    // at the 32-bit limits.
    m_frequency = CalXml::ScanLongTimes(CalXml::Text(*child), 100);
    return true;
}

bool IQOffsetFrequencyRecord::LoadIQOffset(const TreeOptions& node) {
    const TreeOptions* child = CalXml::Child(node, "iq_offset");
    if (!child) return false;
    uint32_t word = CalXml::HexOrDecimal(CalXml::Text(*child));
    m_q_offset = SignExtend10(word >> 16);
    m_i_offset = SignExtend10(word);
    return true;
}

bool IQOffsetFrequencyRecord::Load(const TreeOptions& node) {
    return LoadFrequency(node) && LoadIQOffset(node);
}

string IQOffsetFrequencyRecord::ToString(int indent) const {
    string out = Tabs(indent);
    out.Append("[FREQUENCY_SETTINGS]\n");
    out.Append(Tabs(indent + 1));
    out.AppendFormat("frequency = %d\n", static_cast<int>(m_frequency));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("q_offset = %d\n", static_cast<int>(m_q_offset));
    out.Append(Tabs(indent + 1));
    out.AppendFormat("i_offset = %d\n", static_cast<int>(m_i_offset));
    return out;
}

}  // namespace Morvane
