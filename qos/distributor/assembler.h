// Assembler: puts together the packets one sender's distributor chopped.
//
// Process walks the segments of a received frame: whole packets (packet id 0)
// go straight to the core's upper layer, segments of chopped packets are
// collected by one PacketAssembler per packet id until the packet is complete,
// and the joined packet goes up. A key bit that differs from the one held, a
// segment id held twice or one past the announced last segment drops what was
// held for that id and starts over with the new segment; a missing segment or
// a bad length drops the whole packet. Incomplete packets are dropped once
// when the sender stays silent for obsolete_timeout ms.
//
// Every buffer released here carries the name of its step, so a leak report
// names it. Process consumes the frame. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/options/param_set.h"

class MssgBuf;
class Protocol;
class Writable;

namespace Morvane::QoS::Distributor {

class Assembler;
class Header;

// What an assembler uses of the distributor core that owns it.
class AssemblerCore {
  public:
    virtual ~AssemblerCore() = default;
    // The core's chop statistics (chop_stats.h).
    virtual ParamSet& GetChopStats() = 0;
    // Where joined packets go; null when there is none.
    virtual Protocol* GetUpperLayer() const = 0;
};

class PacketAssembler {
  public:
    static constexpr int kSegments = 64;

    PacketAssembler(int packet_id, Assembler* owner);
    PacketAssembler(const PacketAssembler&) = delete;
    PacketAssembler& operator=(const PacketAssembler&) = delete;
    virtual ~PacketAssembler();

    // Takes the segment (header included at its data start) and returns the
    // joined packet when it completes one, else null.
    virtual MssgBuf* Assemble(MssgBuf* segment, const Header& header);
    // Every slot empty without releasing anything.
    virtual void Init();
    // Releases what is held.
    virtual void Reset();
    virtual bool IsEmpty() const { return m_max_segment_id < 0; }
    // False, nothing printed, while nothing was received.
    virtual bool PrintStatus(Writable* out) const;

    int32_t m_num_recv = 0;
    int32_t m_to_recv = -1;
    int32_t m_current_key = -1;
    int32_t m_max_segment_id = -1;

  private:
    void TraceError(const char* error, const MssgBuf* segment) const;
    MssgBuf* Join();

    int m_packet_id;
    Assembler* m_owner;
    MssgBuf* m_segments[kSegments];
    uint32_t m_timestamps[kSegments];
};

class Assembler {
  public:
    enum ParamIndex : int { kObsoleteTimeout = 0, kTrace, kHexdump, kTraceError, kParamCount };
    enum StatIndex : int {
        kNumNoChop = 0,
        kNumAssembleSucceed,
        kNumFailKeyMatch,
        kNumSegmentIdConflict,
        kNumSegmentIdInvalid,
        kNumSegmentMissing,
        kNumSegmentLengthInvalid,
        kNumPacketIdInvalid,
        kNumDropReset,
        kNumAssembleFailOther,
        kStatCount
    };
    static constexpr int kPacketIds = 128;

    Assembler();
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;

    virtual ParamSet& GetParams() { return m_params; }
    virtual ParamSet& GetStats() { return m_stats; }
    virtual ~Assembler();
    virtual void Process(MssgBuf* frame, AssemblerCore* core);
    virtual void CountKeyMismatch() { m_stats.IncUInt(kNumFailKeyMatch); }
    virtual void CountSegmentIdConflict() { m_stats.IncUInt(kNumSegmentIdConflict); }
    virtual void CountSegmentIdInvalid() { m_stats.IncUInt(kNumSegmentIdInvalid); }
    virtual void CountSegmentMissing() { m_stats.IncUInt(kNumSegmentMissing); }
    virtual void CountSegmentLengthInvalid() { m_stats.IncUInt(kNumSegmentLengthInvalid); }
    virtual void CountFailOther() { m_stats.IncUInt(kNumAssembleFailOther); }
    virtual void PrintStatus(Writable* out) const;
    // Drops every incomplete packet, counting num_drop_reset for each.
    virtual void ResetIncomplete();
    // elapsed ms since the previous tick.
    virtual void Tick(uint32_t elapsed);
    // "params ...", "stats ...", "status", "reset"; words after the command.
    virtual int Console(Writable* out, int argc, const char* const argv[]);

    bool TraceErrors() const { return m_params.GetInt(kTraceError) != 0; }
    int32_t GetCountdown() const { return m_countdown; }
    const PacketAssembler* GetPacketAssembler(int id) const {
        return id > 0 && id < kPacketIds ? m_assemblers[id] : nullptr;
    }

  private:
    // Hands a packet up; a refusal is counted and the packet released.
    void Deliver(MssgBuf* packet, AssemblerCore* core, const char* releaser);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    PacketAssembler* m_assemblers[kPacketIds] = {};
    int32_t m_countdown = 0;
};

}  // namespace Morvane::QoS::Distributor
