// LogQuantizer packs a non-negative value of a known range into one byte and
// back: exact below 128, then in segments whose steps double while their codes
// halve. The remote puts its demand into the low byte of the demand word with
// one. Both directions are tables built when the range is set, so Encode and
// Decode are single reads on the demand tick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Morvane {

class LogQuantizer {
  public:
    LogQuantizer() = default;
    LogQuantizer(const LogQuantizer&) = delete;
    LogQuantizer& operator=(const LogQuantizer&) = delete;

    // Builds the segments and both tables; the range already set does nothing.
    // A range of 0 or less leaves no tables.
    void SetRange(int max);
    void SetDefaultRange() { SetRange(kDefaultRange); }

    // Values above the range count as its top; without tables the code is 0.
    // A negative value encodes as 0.
    uint8_t Encode(int value) const;
    // The code is taken modulo 256; without tables the value is 0.
    int Decode(int code) const;

    static constexpr int kDefaultRange = 2048;

    int SegmentsForTest() const { return m_segments; }
    int CodeBreakForTest(int i) const { return m_codeBreaks[i]; }
    float ValueBreakForTest(int i) const { return m_valueBreaks[i]; }
    float SlopeForTest(int i) const { return m_slopes[i]; }
    const uint8_t* ValueTableForTest() const { return m_valueToCode.get(); }

  private:
    void Build(int max);
    void CopyFrom(const LogQuantizer& other);
    void BuildSegments(int max);
    uint8_t ValueToCode(int value) const;
    int CodeToValue(int code) const;

    float m_max = 0;
    // -1 until a range is set.
    int m_segments = -1;
    int m_codes = 0;
    // The length of the value table: the range asked for + 1.
    size_t m_values = 0;
    std::unique_ptr<int[]> m_codeBreaks;       // m_segments + 1; the last is m_codes
    std::unique_ptr<float[]> m_valueBreaks;    // m_segments + 1; the last is m_max
    std::unique_ptr<float[]> m_slopes;         // m_segments
    std::unique_ptr<uint8_t[]> m_valueToCode;  // m_values
    std::unique_ptr<int[]> m_codeToValue;      // m_codes
};

}  // namespace Morvane
