/*
 * Builds the segments and the two lookup tables behind a one-byte code for values from 0 to a
 * given maximum. SetRange keeps one built set per thread and copies it into each quantizer; Build
 * derives the breaks and slopes and fills both tables from them. Encode and Decode afterwards only
 * index the tables.
 */
#include "oob/remote/log_quantizer.h"

#include <algorithm>
#include <cmath>

namespace Morvane {
namespace {

constexpr int kCodeBits = 8;
constexpr int kMaxSegments = 6;

}  // namespace

void LogQuantizer::SetRange(int max) {
    if (max <= 0) return;
    if (m_segments >= 0 && static_cast<float>(max) == m_max) return;
    // Every remote sets the same range, and the value table costs a float walk
    // per value: the last range's tables are built once and copied.
    static thread_local LogQuantizer last;
    // Filled through Build and not SetRange, so there is no recursion; one set per thread needs no
    // lock.
    if (last.m_segments < 0 || static_cast<float>(max) != last.m_max) last.Build(max);
    CopyFrom(last);
}

void LogQuantizer::CopyFrom(const LogQuantizer& other) {
    m_max = other.m_max;
    m_segments = other.m_segments;
    m_codes = other.m_codes;
    const int s = m_segments;
    const size_t values = other.m_values;
    m_values = values;
    m_codeBreaks = std::make_unique<int[]>(s + 1);
    m_valueBreaks = std::make_unique<float[]>(s + 1);
    m_slopes = std::make_unique<float[]>(s > 0 ? s : 1);
    m_valueToCode = std::make_unique<uint8_t[]>(values);
    m_codeToValue = std::make_unique<int[]>(static_cast<size_t>(m_codes));
    std::copy_n(other.m_codeBreaks.get(), s + 1, m_codeBreaks.get());
    std::copy_n(other.m_valueBreaks.get(), s + 1, m_valueBreaks.get());
    std::copy_n(other.m_slopes.get(), s > 0 ? s : 1, m_slopes.get());
    std::copy_n(other.m_valueToCode.get(), values, m_valueToCode.get());
    std::copy_n(other.m_codeToValue.get(), m_codes, m_codeToValue.get());
}

void LogQuantizer::Build(int max) {
    m_codeBreaks.reset();
    m_valueBreaks.reset();
    m_slopes.reset();
    m_valueToCode.reset();
    m_codeToValue.reset();
    // The breaks and slopes must exist before the tables, which are computed from them.
    BuildSegments(max);
    m_values = static_cast<size_t>(max) + 1;
    m_valueToCode = std::make_unique<uint8_t[]>(m_values);
    for (int v = 0; v <= max; ++v) m_valueToCode[v] = ValueToCode(v);
    m_codeToValue = std::make_unique<int[]>(static_cast<size_t>(m_codes));
    for (int c = 0; c < m_codes; ++c) m_codeToValue[c] = CodeToValue(c);
}

void LogQuantizer::BuildSegments(int max) {
    m_max = static_cast<float>(max);
    m_codes = 1 << kCodeBits;
    const int half = m_codes / 2;
    if (max < m_codes) {
        m_segments = 0;
    } else {
        // Each segment stands for one doubling above 128, so 2048 gives log2(16) = 4; the 0.5
        // rounds to the nearest count.
        const int segments = static_cast<int>(std::log2(m_max / half) + 0.5);
        m_segments = segments < kMaxSegments ? segments : kMaxSegments;
    }
    const int s = m_segments;
    m_codeBreaks = std::make_unique<int[]>(s + 1);
    m_valueBreaks = std::make_unique<float[]>(s + 1);
    m_slopes = std::make_unique<float[]>(s > 0 ? s : 1);
    m_codeBreaks[0] = half;
    // With 0 segments both writes hit the one entry, and this order leaves m_codes in it. For 2048
    // the breaks become 128, 192, 224, 240, 256.
    m_codeBreaks[s] = m_codes;
    for (int i = 0; i + 2 <= s; ++i) m_codeBreaks[i + 1] = (m_codeBreaks[i] + m_codes) / 2;
    m_valueBreaks[0] = static_cast<float>(half);
    m_valueBreaks[s] = m_max;
    // Halving down from the top stops at index 1, so the first segment, which starts at the fixed
    // 128, takes up whatever does not divide evenly.
    for (int i = s - 1; i >= 1; --i) m_valueBreaks[i] = m_valueBreaks[i + 1] * 0.5f;
    for (int i = 0; i < s; ++i) {
        m_slopes[i] = (m_valueBreaks[i + 1] - m_valueBreaks[i]) /
                      static_cast<float>(m_codeBreaks[i + 1] - m_codeBreaks[i]);
    }
}

uint8_t LogQuantizer::ValueToCode(int value) const {
    const float v = static_cast<float>(value);
    if (m_segments == 0 || v < m_valueBreaks[0]) return static_cast<uint8_t>(value);
    int i = 0;
    while (i + 1 < m_segments && v > m_valueBreaks[i + 1]) ++i;
    // The - 1 keeps the maximum at code 255; 256 would wrap to 0. For 264 in the range 2048: 8 / 8
    // + 192 - 1 = 192.
    const float code = (v - m_valueBreaks[i]) / m_slopes[i] + m_codeBreaks[i] - 1;
    return static_cast<uint8_t>(static_cast<int>(code + 0.5f));
}

int LogQuantizer::CodeToValue(int code) const {
    if (m_segments == 0 || code < m_codeBreaks[0]) return code;
    int i = 0;
    while (i + 1 < m_segments && code >= m_codeBreaks[i + 1]) ++i;
    // The + 1 mirrors the - 1 in ValueToCode: in the range 2048, code 240 gives 64 * 1 + 1024 =
    // 1088.
    const float value =
        m_slopes[i] * static_cast<float>(code - m_codeBreaks[i] + 1) + m_valueBreaks[i];
    return static_cast<int>(value + 0.5f);
}

uint8_t LogQuantizer::Encode(int value) const {
    if (!m_valueToCode) return 0;
    if (value < 0) return 0;
    const int max = static_cast<int>(m_max);
    return m_valueToCode[value > max ? max : value];
}

int LogQuantizer::Decode(int code) const {
    if (!m_codeToValue) return 0;
    // The unsigned cast makes negative codes wrap as well, so -1 reads entry 255.
    return m_codeToValue[static_cast<uint32_t>(code) % 256u];
}

}  // namespace Morvane
