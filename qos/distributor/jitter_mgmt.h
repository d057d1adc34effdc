// JitterMgmt: the layer of the satellite column's down path that marks the
// packets of jitter-managed service levels, so that the far end can smooth
// out the jitter of those flows.
//
// A marked packet has the high nibble of its IP version byte (data offset 4)
// set to 0xE and a 2-byte big-endian trailer appended:
//   bits 15-14 jitter buffer id 0..3, bits 13-12 zero, bits 11-0 the low 12
//   bits of the arrival timestamp.
// A packet without an arrival timestamp takes the last one seen. A packet too
// short to hold an IP version byte, or without room for the trailer in the
// data area, passes unmarked.
//
// The map from service level to jitter buffer and the last timestamp are
// process-wide: every Reload of any instance rebuilds the map. Reload also
// sets the tick of the hardware millisecond timer. Event-loop thread only.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class Options;
class Writable;

namespace Morvane {

class JitterMgmt : public Protocol {
  public:
    enum StatIndex : int {
        kPacketsBufId0 = 0,
        kPacketsBufId1,
        kPacketsBufId2,
        kPacketsBufId3,
        kPktOutOfOrder,
        kStatCount
    };
    enum ParamIndex : int { kEnable = 0, kTimestampGranularityMs, kParamCount };

    JitterMgmt();

    bool PushDown(MssgBuf* buffer) override;
    // Always true.
    virtual bool Reload(Options* options);

    void ResetStats() { m_stats.Reset(); }
    void ResetParams() { m_params.Reset(); }
    void PrintStats(Writable* session) const;
    ParamSet& GetStats() { return m_stats; }
    ParamSet& GetParams() { return m_params; }

    // The service level's entry becomes buffer_id; a negative service level
    // is refused with a trace.
    static void AddToMap(int32_t service_level, int32_t buffer_id);
    // The process-wide map and last timestamp.
    static const std::map<int32_t, int32_t>& GetMap();
    static uint32_t GetLastTimestamp();
    // Back to the state at start: empty map, last timestamp 0 (for tests).
    static void ResetShared();

  private:
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Value m_param_values[kParamCount];
    ParamSet m_params;
};

// The console command "jittermgmt": context is the layer (or null), argv[0]
// the command's own word. Returns 0.
int JitterMgmtCommand(void* context, Writable* session, int argc, const char* const argv[]);

}  // namespace Morvane
