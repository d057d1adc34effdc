/*
 * Turns the results of a compressor into counters, byte totals, an efficiency percentage and
 * timing figures, all kept in one ParamSet. StartTiming stores a start time that a later
 * successful count reads, so it must run before each compressor call. Both count methods raise the
 * success counter before StopTiming, because the running average divides by it.
 */
#include "messages/xdr/compression_counters.h"

#include "foundation/loop/tick.h"
#include "messages/xdr/compress.h"

namespace {

// Rows are matched to the Stat enum by position, so a new counter must be inserted at the same
// place in both. The minimum times start high and the maximum times at zero, so that measured
// times can replace them.
const ParamDef kStatDefs[CompressionCounters::kStatCount] = {
    {"SmallPackets", Value(uint32_t{0})},    {"Compressed", Value(uint32_t{0})},
    {"Decompressed", Value(uint32_t{0})},    {"FailedToCompress", Value(uint32_t{0})},
    {"NotCompressed", Value(uint32_t{0})},   {"FailedToDecompress", Value(uint32_t{0})},
    {"Uncompressible", Value(uint32_t{0})},  {"CompressedBytes", Value(uint32_t{0})},
    {"ClearTextBytes", Value(uint32_t{0})},  {"CompressEfficiency", Value(0.0)},
    {"CompressTimeMin", Value(100.0)},       {"CompressTimeMax", Value(0.0)},
    {"CompressTimeAverage", Value(0.0)},     {"DecompressTimeMin", Value(100.0)},
    {"DecompressTimeMax", Value(0.0)},       {"DecompressTimeAverage", Value(0.0)},
    {"PushthruRefused", Value(uint32_t{0})}, {"PushthruFailed", Value(uint32_t{0})},
};

}  // namespace

CompressionCounters::CompressionCounters() : m_stats(kStatCount, m_stat_values, kStatDefs) {
    m_stats.Reset();
}

void CompressionCounters::StartTiming() { Morvane::GetWallClock(&m_start); }

void CompressionCounters::StopTiming(Stat min, Stat max, Stat average, Stat counter) {
    timeval now{};
    Morvane::GetWallClock(&now);
    // The microsecond part may be negative and still comes out right: from 1.9 s to 2.1 s it is
    // 1000 - 800 = 200 ms.
    const double elapsed = static_cast<double>(now.tv_sec - m_start.tv_sec) * 1000.0 +
                           static_cast<double>(now.tv_usec - m_start.tv_usec) / 1000.0;
    if (elapsed > Double(max)) SetDouble(max, elapsed);
    if (elapsed < Double(min)) SetDouble(min, elapsed);
    const uint32_t count = m_stats.GetUInt(counter);
    // Updates the mean without keeping samples; count already includes this one. With an average
    // of 2.0 over two and a new time of 5.0, (2.0 * 2 + 5.0) / 3 gives 3.0.
    if (count > 0) SetDouble(average, (Double(average) * (count - 1) + elapsed) / count);
}

void CompressionCounters::CountCompression(int result, uint32_t clear, uint32_t after) {
    m_stats.IncUInt(kClearTextBytes, clear);
    switch (result) {
        case Compress::kOk:
            m_stats.IncUInt(kCompressed);
            break;
        case Compress::kTooSmall:
            m_stats.IncUInt(kSmallPackets);
            break;
        case Compress::kNotSmaller:
            m_stats.IncUInt(kUncompressible);
            break;
        default:
            m_stats.IncUInt(kFailedToCompress);
            break;
    }
    m_stats.IncUInt(kCompressedBytes, after);
    const uint32_t total = m_stats.GetUInt(kClearTextBytes);
    if (total > 0) {
        // The share of bytes saved over all packets so far, whatever their results: 1000 bytes
        // that became 250 give 75.0. It goes negative when the output is larger in total, as 100
        // becoming 108 gives -8.0.
        SetDouble(kCompressEfficiency,
                  100.0 - 100.0 * static_cast<double>(m_stats.GetUInt(kCompressedBytes)) / total);
    }
    if (result == Compress::kOk)
        StopTiming(kCompressTimeMin, kCompressTimeMax, kCompressTimeAverage, kCompressed);
}

void CompressionCounters::CountDecompression(int result) {
    if (result == Compress::kOk) {
        m_stats.IncUInt(kDecompressed);
        StopTiming(kDecompressTimeMin, kDecompressTimeMax, kDecompressTimeAverage, kDecompressed);
    } else if (result == Compress::kNotCompressed) {
        m_stats.IncUInt(kNotCompressed);
    } else {
        m_stats.IncUInt(kFailedToDecompress);
    }
}
