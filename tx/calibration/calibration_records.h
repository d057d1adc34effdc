// The two generic frequency records of the calibration files: a point of a
// power sweep and the IQ DC offsets at one frequency, each kept in a set
// ordered by frequency (10 kHz units) where the first record of a frequency
// stays.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

namespace Morvane {

class TreeOptions;

class PowerFrequencyRecord {
  public:
    PowerFrequencyRecord() = default;
    explicit PowerFrequencyRecord(uint32_t hz) : m_frequency(static_cast<int32_t>(hz / 10000)) {}

    // False when the child is missing; a text that is no number reads 0.
    bool LoadFrequency(const TreeOptions& node);
    bool LoadPowerDelta(const TreeOptions& node);
    bool Load(const TreeOptions& node);
    string ToString(int indent) const;

    bool operator<(const PowerFrequencyRecord& other) const {
        return m_frequency < other.m_frequency;
    }

    int32_t m_frequency = 10000;   // 10 kHz
    int32_t m_power_delta = -400;  // hundredths of a dB
};

class IQOffsetFrequencyRecord {
  public:
    IQOffsetFrequencyRecord() = default;
    explicit IQOffsetFrequencyRecord(uint32_t hz) : m_frequency(static_cast<int32_t>(hz / 10000)) {}

    bool LoadFrequency(const TreeOptions& node);
    // Q in bits 25..16, I in bits 9..0, each 10-bit two's complement.
    bool LoadIQOffset(const TreeOptions& node);
    bool Load(const TreeOptions& node);
    string ToString(int indent) const;

    bool operator<(const IQOffsetFrequencyRecord& other) const {
        return m_frequency < other.m_frequency;
    }

    int32_t m_frequency = 0;  // 10 kHz
    int16_t m_q_offset = 0;
    int16_t m_i_offset = 0;
};

// n tabs, for the text forms.
string Tabs(int n);

}  // namespace Morvane
