// CompressionCounters: what a packet compression layer counts of the packets
// its Compress object sees, with the time each success took.
//
// A layer calls StartTiming before the compressor, then CountCompression or
// CountDecompression with the compressor's result. Times read the wall clock
// through the clock seam (Morvane::GetClock), so a test with its own clock
// gets exact figures. Event-loop thread only.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "foundation/options/param_set.h"

class CompressionCounters {
  public:
    enum Stat : int {
        kSmallPackets = 0,
        kCompressed,
        kDecompressed,
        kFailedToCompress,
        kNotCompressed,
        kFailedToDecompress,
        kUncompressible,
        kCompressedBytes,
        kClearTextBytes,
        kCompressEfficiency,
        kCompressTimeMin,
        kCompressTimeMax,
        kCompressTimeAverage,
        kDecompressTimeMin,
        kDecompressTimeMax,
        kDecompressTimeAverage,
        kPushthruRefused,
        kPushthruFailed,
        kStatCount
    };

    // Every counter at its default (the minimum times 100.0 ms).
    CompressionCounters();
    CompressionCounters(const CompressionCounters&) = delete;
    CompressionCounters& operator=(const CompressionCounters&) = delete;

    ParamSet& Stats() { return m_stats; }
    const ParamSet& Stats() const { return m_stats; }

    void StartTiming();
    // A CompressPacket result of a buffer clear bytes long before and after
    // bytes long after (its header included).
    void CountCompression(int result, uint32_t clear, uint32_t after);
    // A DecompressPacket result.
    void CountDecompression(int result);

  private:
    void StopTiming(Stat min, Stat max, Stat average, Stat counter);
    double Double(Stat stat) const { return m_stat_values[stat].AsDouble(); }
    void SetDouble(Stat stat, double value) { m_stats.SetValue(stat, Value(value)); }

    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    timeval m_start{};
};
